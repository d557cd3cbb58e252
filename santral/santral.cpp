#include "santral/santral.h"

#include "santral/sms_hat.h"
#include "santral/temel/dosya.h"
#include "santral/temel/kodlama.h"

namespace santral {

Sonuc<std::unique_ptr<Santral>> Santral::Yeni(const std::string& veri) {
  if (Hata h = klasorYap(veri)) return basarisiz(h);
  auto ayar = ayarOku(veri);
  if (!ayar) return basarisiz(ayar.error());
  std::unique_ptr<Santral> s(new Santral(veri));
  s->ayar = std::move(*ayar);
  s->kullanim = kullanimOku(veri);
  auto kimlik = santralKimligi(veri);
  if (!kimlik) return basarisiz(kimlik.error());
  s->kimlik_ = std::move(*kimlik);
  s->kimlikPkix_ = base64(pkixBaytlari(s->kimlik_.get()));
  std::lock_guard kilit(s->mu);
  s->sesleriYukleKilitli();
  smsYukleKilitli(*s);
  return s;
}

void Santral::sesleriYukleKilitli() {
  muzik = varsayilanMuzik();
  if (!ayar.muzik.empty()) {
    auto okunan = wavOku(yolBirlestir(veri_, ayar.muzik));
    if (!okunan) gunluk("bekletme müziği okunamadı: {}", okunan.error().mesaj);
    else if (okunan->empty()) gunluk("bekletme müziği okunamadı: {}", "ses yok");
    else muzik = std::move(*okunan);
  }
  auto selam = wavOku(yolBirlestir(veri_, "karsilama.wav"));
  karsilama = selam ? std::move(*selam) : Ornekler{};
}

}  // namespace santral
