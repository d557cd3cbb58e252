// The greeting's sound files: naming, upload, serving, deletion, listing, and the
// out-of-hours message assembled from them.
#include "santral/karsilama_ses.h"

#include <charconv>

#include <fmt/format.h>

#include "santral/dosyalar.h"
#include "santral/karsilama.h"
#include "santral/santral.h"
#include "santral/temel/bicim.h"
#include "santral/temel/dosya.h"

namespace santral {
namespace {

constexpr const char* kAnonsDosyasi = "kayit_anonsu.wav";
constexpr const char* kSayiKlasoru = "sayilar";
// Goes to 24 rather than 23 because closing at midnight is spoken as 24.
constexpr int kEnBuyukSayi = 24;

// The six per-line kinds, in listing order.
constexpr const char* kHatTurleri[] = {sesTuru::ici,  sesTuru::aktarma, sesTuru::ulasilamiyor,
                                       sesTuru::kvkk, sesTuru::disi,    sesTuru::disiSon};

// The recording notice and the number words are tested apart from the table, because they belong
// to no line and must stay out of the per-line loops.
bool turGecerli(std::string_view tur) {
  for (const char* t : kHatTurleri)
    if (tur == t) return true;
  return tur == sesTuru::anons || tur == sesTuru::sayi;
}

std::string sayiYolu(const Santral& s, std::string_view kelime) {
  return yolBirlestir(yolBirlestir(s.veriKlasoru(), kSayiKlasoru), std::string(kelime) + ".wav");
}

// Seconds of a file of `boy` bytes with the 44-byte header; a shorter file lasts 0 s.
double saniyesi(std::uint64_t boy) { return boy <= 44 ? 0.0 : static_cast<double>(boy - 44) * 0.5 / 16000.0; }

// A file that does not exist is left out of the list instead of being shown with length 0.
void varsaEkle(std::vector<std::pair<std::string, double>>& liste, std::string ad, const std::string& yol) {
  if (auto st = dosyaDurumu(yol)) liste.emplace_back(std::move(ad), saniyesi(st->boy));
}

}  // namespace

std::string karsilamaDosyasi(const Santral& s, int hat, std::string_view tur) {
  // The line is ignored for this kind, which is why callers without one pass 0.
  if (tur == sesTuru::anons) return yolBirlestir(s.veriKlasoru(), kAnonsDosyasi);
  return yolBirlestir(s.veriKlasoru(), fmt::format("karsilama_{}_{}.wav", hat, tur));
}

PaylasilanSes hatSesi(const Santral& s, int hat, std::string_view tur) {
  return s.sesler.bul(karsilamaDosyasi(s, hat, tur));
}

void karsilamaSesleriniYukle(const Santral& s, int hat) {
  for (const char* tur : kHatTurleri) s.sesler.yukle(karsilamaDosyasi(s, hat, tur));
  s.sesler.yukle(karsilamaDosyasi(s, 0, sesTuru::anons));
  for (int n = 0; n <= kEnBuyukSayi; ++n) s.sesler.yukle(sayiYolu(s, std::to_string(n)));
  s.sesler.yukle(sayiYolu(s, "ile"));
}

bool sayiAdi(std::string_view kelime) {
  if (kelime == "ile") return true;
  int n = -1;
  auto [son, ec] = std::from_chars(kelime.data(), kelime.data() + kelime.size(), n);
  // The whole word must be consumed, and printing the number must give the word back: "07" parses
  // as 7 but prints "7", and "-0" prints "0", so both are refused.
  return ec == std::errc() && son == kelime.data() + kelime.size() && n >= 0 && n <= kEnBuyukSayi &&
         std::to_string(n) == kelime;
}

Sonuc<std::string> karsilamaSesYolu(const Santral& s, std::string_view ilk, std::string_view tur) {
  // The kind is checked first because it becomes part of the file name, and karsilamaDosyasi does
  // not validate it.
  if (!turGecerli(tur)) return basarisiz("ses türü geçersiz");
  if (tur == sesTuru::sayi) {
    if (!sayiAdi(ilk)) return basarisiz(fmt::format("sesli sayı {} olamaz (0-24 ya da ile)", tirnakla(ilk)));
    if (Hata h = klasorYap(yolBirlestir(s.veriKlasoru(), kSayiKlasoru))) return basarisiz(h);
    return sayiYolu(s, ilk);
  }
  if (tur == sesTuru::anons) return karsilamaDosyasi(s, 0, tur);
  if (!hatAnahtariGecerli(ilk)) return basarisiz(hatYok(ilk));
  // std::stoi throws on text that is not a number, so the line key has to pass the check above
  // first.
  return karsilamaDosyasi(s, std::stoi(std::string(ilk)), tur);
}

Hata karsilamaSesYukle(Santral& s, std::string_view ilk, std::string_view tur, std::string_view govde) {
  auto yol = karsilamaSesYolu(s, ilk, tur);
  if (!yol) return yol.error();
  // A refused upload returns before the reload, so calls go on playing the samples already loaded.
  if (Hata h = wavYukle(*yol, metindenOku(govde), "karşılama sesi")) return h;
  s.sesler.yukle(*yol);  // plays from the next use on
  s.gunluk("karşılama sesi değişti: hat {} {}", ilk, tur);
  return {};
}

Sonuc<std::optional<Baytlar>> karsilamaSesWAV(const Santral& s, std::string_view ilk, std::string_view tur) {
  auto yol = karsilamaSesYolu(s, ilk, tur);
  if (!yol) return basarisiz(yol.error());
  auto ornekler = wavOku(*yol);
  // An unreadable file is a success with an empty value, so callers can tell it from a wrongly
  // named sound, which is an error.
  if (!ornekler) return std::optional<Baytlar>{};
  return std::optional<Baytlar>{wavBaytlari(*ornekler)};
}

Hata karsilamaSesSil(const Santral& s, std::string_view ilk, std::string_view tur) {
  auto yol = karsilamaSesYolu(s, ilk, tur);
  if (!yol) return yol.error();
  // A file already gone still reaches the unut call, which drops its cached samples. Any other
  // failure keeps the cache, since the file may still be there.
  if (Hata h = dosyaSil(*yol); h && h.tur() != HataTuru::yok) return h;
  s.sesler.unut(*yol);
  return {};
}

std::vector<std::pair<std::string, double>> karsilamaSesleri(const Santral& s) {
  std::vector<std::pair<std::string, double>> liste;
  for (int hat = 1; hat <= kHatSayisi; ++hat)
    for (const char* tur : kHatTurleri) varsaEkle(liste, fmt::format("{}_{}", hat, tur), karsilamaDosyasi(s, hat, tur));
  varsaEkle(liste, sesTuru::anons, karsilamaDosyasi(s, 0, sesTuru::anons));
  for (int n = 0; n <= kEnBuyukSayi; ++n) varsaEkle(liste, fmt::format("sayi_{}", n), sayiYolu(s, std::to_string(n)));
  varsaEkle(liste, "sayi_ile", sayiYolu(s, "ile"));
  return liste;
}

std::optional<SesKuyrugu> mesaiDisiSesiKilitli(const Santral& s, int hat) {
  auto disi = hatSesi(s, hat, sesTuru::disi);
  if (!disi) return std::nullopt;
  SesKuyrugu ses(std::move(disi));
  auto son = hatSesi(s, hat, sesTuru::disiSon);
  // Without the closing part the hours are not spoken either; the message is then "disi" alone.
  if (!son) return ses;
  // Only full hours are spoken: 09:30 is 570 minutes, and 570 / 60 gives 9.
  const int acilis = saatDk(s.ayarAlani.ayar.mesai.bas) / 60;
  const int kapanis = saatDk(s.ayarAlani.ayar.mesai.bit) / 60;
  std::vector<PaylasilanSes> saatler;
  // 09:00 to 00:00 becomes "9", "ile", "24". Only the closing hour is changed this way; opening at
  // midnight stays "0".
  const std::string kelimeler[] = {std::to_string(acilis), "ile", std::to_string(kapanis == 0 ? 24 : kapanis)};
  for (const std::string& kelime : kelimeler) {
    auto sayi = s.sesler.bul(sayiYolu(s, kelime));
    if (!sayi || sayi->empty()) {
      // One missing word discards those already collected, so the caller never hears half of the
      // phrase.
      saatler.clear();
      break;
    }
    saatler.push_back(std::move(sayi));
  }
  for (PaylasilanSes& parca : saatler) ses.ekle(std::move(parca));
  ses.ekle(std::move(son));
  return ses;
}

}  // namespace santral
