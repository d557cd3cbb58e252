// The audit trail: the log past its rate limiter, and denetim.jsonl through the ordered
// writer.
#include "santral/denetim.h"

#include <mutex>

#include <fmt/format.h>

#include "santral/santral.h"
#include "santral/temel/bicim.h"
#include "santral/temel/dosya.h"
#include "santral/temel/satir_dosyasi.h"
#include "santral/temel/zaman.h"

namespace santral {
namespace {

constexpr std::size_t kEnUzunDenetimSatiri = 8192;

// Orders the rotation denetim.jsonl -> denetim.1.jsonl against a reader opening both
// files, as Santral::gecmisMu does for the history. Never taken with `mu` held by a
// reader; the writer thread holds nothing else. One for every exchange in the process:
// it is held only for a rename or two opens.
std::mutex& dosyaKilidi() {
  static std::mutex mu;
  return mu;
}

// Outside text as it may stand in a record: at most `n` characters, control characters
// and invalid bytes escaped as the log escapes them.
std::string temiz(std::string_view metin, std::size_t n) { return gunlukMetni(ilkKarakterler(metin, n)); }

}  // namespace

std::string ajanKimligi(std::string_view ad) { return "ajan:" + std::string(ad); }

std::string denetimSonucu(const Hata& h) { return h ? h.mesaj : "tamam"; }

void denetimYaz(Santral& s, std::string_view kim, std::string_view ne, std::string_view sonuc) {
  DenetimKaydi k{rfc3339(s.saat()), temiz(kim, kDenetimKimSiniri), temiz(ne, kDenetimNeSiniri),
                 temiz(sonuc, kDenetimSonucSiniri)};
  // Straight to the host's log: Santral::gunluk's limiter would drop a burst.
  s.Gunluk(fmt::format("denetim: {} · {} · {}", k.kim, k.ne, k.sonuc));
  std::string satir = jsonYaz(k) + "\n";
  const std::size_t boy = satir.size();
  s.siraliYazici().koy({}, boy, [&s, satir = std::move(satir)] {
    const std::string yol = yolBirlestir(s.veriKlasoru(), std::string(kDenetimDosyasi));
    diskteKilitYok("denetim ekle", yol.c_str());
    {
      std::lock_guard kilit(dosyaKilidi());
      if (auto st = dosyaDurumu(yol); st && st->boy + satir.size() > kDenetimSiniri)
        (void)yenidenAdlandir(yol, yolBirlestir(s.veriKlasoru(), std::string(kEskiDenetimDosyasi)));
    }
    if (Hata h = dosyayaEkle(yol, satir)) s.gunluk("denetim kaydı yazılamadı: {}", h.mesaj);
  });
}

std::string ayarAnahtarlari(const Json& ayar) {
  if (!ayar.is_object() || ayar.empty()) return {};
  std::string adlar;
  int n = 0;
  for (const auto& [k, v] : ayar.items()) {
    if (n++ == 12) {
      adlar += ", …";
      break;
    }
    if (!adlar.empty()) adlar += ", ";
    adlar += ilkKarakterler(k, 32);
  }
  return " (" + adlar + ")";
}

void tasimaDenetimi(Santral& s, std::string_view ne, const Hata& sonuc) {
  denetimYaz(s, "sahip (ana telefon)", "taşıma: " + std::string(ne), denetimSonucu(sonuc));
}

std::vector<DenetimKaydi> denetimKayitlari(Santral& s, std::size_t n) {
  s.siraliYazici().bekle();
  return sonKayitlar<DenetimKaydi>(yolBirlestir(s.veriKlasoru(), std::string(kDenetimDosyasi)),
                                   yolBirlestir(s.veriKlasoru(), std::string(kEskiDenetimDosyasi)), dosyaKilidi(),
                                   kEnUzunDenetimSatiri, n);
}

}  // namespace santral
