#include "santral/ajan_anahtari.h"
#include "santral/denetim.h"
#include "santral/kayit.h"
#include "santral/santral.h"
#include "santral/yz_kasa.h"

#include "santral/karsilama_ses.h"
#include "santral/sms_hat.h"
#include "santral/temel/dosya.h"
#include "santral/temel/kodlama.h"

namespace santral {
namespace {

// Longest voicemail greeting read back: the longest recording ("sesli_sure" is at most
// 3600 s) plus one header.
constexpr std::uint64_t kKarsilamaSiniri = 3600ull * kOrnekHizi * 2 + 44;

// Files the exchange appends lines to; their tails are repaired at start.
constexpr const char* kSatirDosyalari[] = {"sms.jsonl", "gecmis.jsonl", "gecmis.1.jsonl"};

// Start-up lines about half-written recordings: one per file up to this many, then a
// summary, so that a folder full of them cannot flood the log.
constexpr int kYarimKayitSatiri = 20;

// Recovers or removes every "*.wav.yaziliyor" file left in `klasorler` by writers that a
// crash never let close.
void yarimKayitlariToparla(const Santral& s, const std::vector<std::string>& klasorler) {
  int kurtarilan = 0, silinen = 0, satir = 0;
  for (const std::string& klasor : klasorler) {
    std::vector<std::string> adlar;
    (void)klasoruGez(klasor, [&](std::string_view ad) {
      if (ad.ends_with(".wav.yaziliyor")) adlar.emplace_back(ad);
    });
    for (const std::string& ad : adlar) {
      const std::string yol = yolBirlestir(klasor, ad);
      std::uint32_t n = 0;
      switch (yarimWavKurtar(yol, &n)) {
        case YarimWav::kurtarildi:
          ++kurtarilan;
          if (satir++ < kYarimKayitSatiri)
            s.gunluk("yarım kalan kayıt kurtarıldı: {} ({} örnek)", yol.substr(0, yol.size() - 10), n);
          break;
        case YarimWav::silindi:
          ++silinen;
          if (satir++ < kYarimKayitSatiri) s.gunluk("yarım kalan kayıt silindi: {}", yol);
          break;
        case YarimWav::birakildi:
          break;
      }
    }
  }
  if (satir > kYarimKayitSatiri)
    s.gunluk("yarım kalan kayıtlar: {} kurtarıldı, {} silindi", kurtarilan, silinen);
}

}  // namespace

Sonuc<std::unique_ptr<Santral>> Santral::Yeni(const std::string& veri, std::function<void(const std::string&)> gunluk) {
  if (Hata h = klasorYap(veri)) return basarisiz(h);
  auto ayar = ayarOku(veri);
  if (!ayar) return basarisiz(ayar.error());
  std::unique_ptr<Santral> s(new Santral(veri));
  // Called from the mixing pass, under the lock; the log line is rate-limited.
  s->kayitYazici_ = std::make_unique<KayitYazici>(
      [p = s.get()](std::uint64_t n) { p->gunluk("kayıt kuyruğu dolu: {} kare yazılamadı", n); });
  s->siraliYazici_ = std::make_unique<SiraliYazici>(
      [p = s.get()](std::uint64_t n) { p->gunluk("yazma kuyruğu dolu: {} yazma yapılamadı", n); });
  if (gunluk) s->Gunluk = std::move(gunluk);
  // A settings save cut short (the process killed between writing the new text and putting
  // it in place) leaves it beside ayar.json, which still holds the settings before it.
  if (const std::string yarim = yolBirlestir(veri, "ayar.json.yeni"); dosyaDurumu(yarim, false)) {
    if (Hata h = dosyaSil(yarim)) s->gunluk("yarım kalan ayar kaydı silinemedi: {}", h.mesaj);
    else s->gunluk("yarım kalan ayar kaydı silindi: ayar.json.yeni");
  }
  Kullanim kullanim = kullanimOku(veri);
  // A key file that cannot be read opens nothing: the exchange starts without agent keys
  // and sets the file aside (so that a new key does not overwrite what the owner may want
  // to look at), and says so in the log and the audit trail.
  auto ajanlar = ajanAnahtarlariniOku(veri);
  if (!ajanlar) {
    const std::string yol = yolBirlestir(veri, std::string(kAjanAnahtarDosyasi));
    const Hata ayrildi = yenidenAdlandir(yol, yol + ".bozuk");
    denetimYaz(*s, "santral", "ajan anahtarları yüklenemedi; ajanlar bağlanamaz (anahtarları yeniden oluşturun)",
               ajanlar.error().mesaj + (ayrildi ? "" : "; dosya " + yol + ".bozuk olarak ayrıldı"));
  }
  std::string kayitKlasoru, muzikAyari;
  {
    // Nobody else holds the object yet, so the lock costs nothing; it is taken all the
    // same so that the guarded fields are only ever touched under it.
    KilitTut kilit(s->mu);
    s->ayarAlani.ayar = std::move(*ayar);
    s->ayarAlani.kullanim = std::move(kullanim);
    if (ajanlar) s->ayarAlani.ajanAnahtarlari = std::move(*ajanlar);
    kayitKlasoru = kayitKlasoruKilitli(*s);
    muzikAyari = s->ayarAlani.ayar.muzik;
  }
  s->yzKasa = std::make_shared<YzKasa>(veri, kullaniciMuhru());
  auto kimlik = santralKimligi(veri);
  if (!kimlik) return basarisiz(kimlik.error());
  s->kimlik_ = std::move(*kimlik);
  s->kimlikPkix_ = base64(pkixBaytlari(s->kimlik_.get()));

  // Nobody else holds the object yet: the disk work runs before the lock is taken.
  for (const char* ad : kSatirDosyalari) {
    auto onarildi = sonSatiriKapat(yolBirlestir(veri, ad));
    if (!onarildi) s->gunluk("yarım satır onarılamadı: {}", onarildi.error().mesaj);
    else if (*onarildi) s->gunluk("yarım kalan son satır kapatıldı: {}", ad);
  }
  yarimKayitlariToparla(*s, {veri, yolBirlestir(veri, "sesli_mesajlar"), kayitKlasoru});
  auto muzik = s->muzikOku(muzikAyari);
  Ornekler selam = s->karsilamaOku();
  SmsDeposu depo = smsOku(veri);
  for (int hat = 1; hat <= kHatSayisi; ++hat) karsilamaSesleriniYukle(*s, hat);

  KilitTut kilit(s->mu);
  s->muzikKoyKilitli(std::move(muzik));
  s->sesAlani.karsilama = std::make_shared<const Ornekler>(std::move(selam));
  s->hatAlani.smsler = std::move(depo.smsler);
  s->hatAlani.smsSayac = depo.sayac;
  return s;
}

std::optional<Sonuc<Ornekler>> Santral::muzikOku(const std::string& muzikAyari) const {
  if (muzikAyari.empty()) return std::nullopt;
  return wavOkuSinirli(yolBirlestir(veri_, muzikAyari), kMuzikSiniri);
}

void Santral::muzikKoyKilitli(std::optional<Sonuc<Ornekler>> okunan) {
  if (okunan && *okunan && !(*okunan)->empty()) {
    sesAlani.muzik = std::move(**okunan);
    return;
  }
  sesAlani.muzik = varsayilanMuzik();
  if (!okunan) return;
  if (!*okunan) gunluk("bekletme müziği okunamadı: {}", okunan->error().mesaj);
  else gunluk("bekletme müziği okunamadı: {}", "ses yok");
}

Ornekler Santral::karsilamaOku() const {
  auto selam = wavOkuSinirli(yolBirlestir(veri_, "karsilama.wav"), kKarsilamaSiniri);
  return selam ? std::move(*selam) : Ornekler{};
}

}  // namespace santral
