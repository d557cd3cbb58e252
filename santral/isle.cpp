// Dispatch of device commands.
#include <map>
#include <string_view>

#include "santral/arama.h"
#include "santral/cagri_islemleri.h"
#include "santral/dis_hat.h"
#include "santral/karsilama_ses.h"
#include "santral/kayit.h"
#include "santral/santral.h"
#include "santral/sms_hat.h"
#include "santral/temel/bicim.h"
#include "santral/yapayzeka.h"

namespace santral {
namespace {

// A command handler; runs with the exchange's lock held and answers failures with an error.
using Isleyici = Hata (*)(Santral& s, const std::shared_ptr<Baglanti>& b, const Mesaj& m);

// Commands only the main phone may send.
Hata anaTelefon(Santral& s, const Baglanti& b) REQUIRES(s.mu) {
  const Cihaz* c = s.cihazBulKilitli(b.cihazId);
  return c && c->ana ? Hata{} : Hata{"yalnız ana telefon"};
}

// The commands of logged-in devices. Each area of the exchange adds its own here.
const std::map<std::string_view, Isleyici>& komutlar() {
  static const std::map<std::string_view, Isleyici> tablo{
      {"ara", [](Santral& s, const auto& b, const Mesaj& m) { s.mu.tutuldu(); return araKilitli(s, b, m.hedef, m.hat); }},
      {"al", [](Santral& s, const auto& b, const Mesaj& m) { s.mu.tutuldu(); return alKilitli(s, b, m.cagri); }},
      {"cevapla", [](Santral& s, const auto& b, const Mesaj& m) { s.mu.tutuldu(); return cevaplaKilitli(s, b, m.cagri); }},
      {"kapat", [](Santral& s, const auto& b, const Mesaj& m) { s.mu.tutuldu(); return kapatKilitli(s, b, m.cagri); }},
      {"kaydet", [](Santral& s, const auto& b, const Mesaj& m) { s.mu.tutuldu(); return kayitDegistirKilitli(s, b, m.cagri, true); }},
      {"kaydi_durdur",
       [](Santral& s, const auto& b, const Mesaj& m) { s.mu.tutuldu(); return kayitDegistirKilitli(s, b, m.cagri, false); }},
      {"gsm_gelen",
       [](Santral& s, const auto& b, const Mesaj& m) {
         s.mu.tutuldu();
         if (Hata h = anaTelefon(s, *b)) return h;
         return gsmGelenKilitli(s, b, m.numara, m.hat);
       }},
      {"gsm_durum", [](Santral& s, const auto& b, const Mesaj& m) { s.mu.tutuldu(); return gsmDurumKilitli(s, b, m.cagri, m.durum); }},
      {"beklet", [](Santral& s, const auto& b, const Mesaj& m) { s.mu.tutuldu(); return bekletKilitli(s, b, m.cagri, true); }},
      {"devam", [](Santral& s, const auto& b, const Mesaj& m) { s.mu.tutuldu(); return bekletKilitli(s, b, m.cagri, false); }},
      {"aktar", [](Santral& s, const auto& b, const Mesaj& m) { s.mu.tutuldu(); return aktarKilitli(s, b, m.cagri, m.hedef, m.hat); }},
      {"danis", [](Santral& s, const auto& b, const Mesaj& m) { s.mu.tutuldu(); return danisKilitli(s, b, m.cagri, m.hedef, m.hat); }},
      {"aktar_tamam",
       [](Santral& s, const auto& b, const Mesaj& m) { s.mu.tutuldu(); return aktarTamamKilitli(s, b, m.cagri, m.diger); }},
      {"birlestir", [](Santral& s, const auto& b, const Mesaj& m) { s.mu.tutuldu(); return birlestirKilitli(s, b, m.cagri, m.diger); }},
      {"tus", [](Santral& s, const auto& b, const Mesaj& m) { s.mu.tutuldu(); return tusKilitli(s, b, m.cagri, m.numara); }},
      {"yz_ac", [](Santral& s, const auto& b, const Mesaj& m) { s.mu.tutuldu(); return yzAcKilitli(s, b, m.cagri); }},
      {"yz_devret", [](Santral& s, const auto& b, const Mesaj& m) { s.mu.tutuldu(); return yzDevretKilitli(s, b, m.cagri); }},
      {"rehber",
       [](Santral& s, const auto& b, const Mesaj&) {
         s.mu.tutuldu();
         Mesaj r = mesaj("rehber");
         r.liste = rehberKilitli(s);
         b->gonder(std::move(r));
         return Hata{};
       }},
      {"sms_gelen", [](Santral& s, const auto& b, const Mesaj& m) { s.mu.tutuldu(); return smsGelenKilitli(s, b, m); }},
      {"sms_sonuc", [](Santral& s, const auto& b, const Mesaj& m) { s.mu.tutuldu(); return smsSonucKilitli(s, b, m.id, m.durum); }},
      {"sms_gonder",
       [](Santral& s, const auto& b, const Mesaj& m) { s.mu.tutuldu(); return smsGonderKilitli(s, b, m.hat, m.numara, m.metin); }},
      {"sms_liste",
       [](Santral& s, const auto& b, const Mesaj&) {
         s.mu.tutuldu();
         Mesaj r = mesaj("sms_liste");
         r.smsler = smsListeKilitli(s, b->cihazId, 300);
         b->gonder(std::move(r));
         return Hata{};
       }},
      {"hatlar", [](Santral& s, const auto& b, const Mesaj& m) { s.mu.tutuldu(); return hatlarBildirKilitli(s, b, m.hatlar); }},
      {"ayar_al",
       [](Santral& s, const auto& b, const Mesaj&) {
         s.mu.tutuldu();
         const Cihaz* c = s.cihazBulKilitli(b->cihazId);
         if (!c || !c->ana) return Hata{"hat ayarını yalnız ana telefon okur"};
         b->gonder(hatAyariMesajiKilitli(s));
         return Hata{};
       }},
  };
  return tablo;
}

// The error answer to a command.
void hataBildir(Baglanti& b, const Mesaj& m, const Hata& hata) {
  Mesaj h = mesaj("hata");
  h.cagri = m.cagri;
  h.hata = hata.mesaj;
  b.gonder(std::move(h));
}

}  // namespace

void Santral::isle(const std::shared_ptr<Baglanti>& b, const Mesaj& m) {
  // Work on the disk comes before the lock: a call arriving on a line has the sounds its
  // greeting may play loaded, and a settings change saves ayar.json between two holds of
  // the lock (hatAyariYaz takes them itself).
  if (m.t == "gsm_gelen" && m.hat >= 1 && m.hat <= kHatSayisi) karsilamaSesleriniYukle(*this, m.hat);
  if (m.t == "ayar_yaz") {
    {
      KilitTut kilit(mu);
      if (b->ayrildi) return;
      if (b->cihazId.empty()) return hataBildir(*b, Mesaj{}, "cihaz sahibin onayını bekliyor");
    }
    if (Hata h = hatAyariYaz(*this, b, m.ayar.metin)) hataBildir(*b, m, h);
    return;
  }
  KilitTut kilit(mu);
  // A released link (replaced by a newer one, or its device deleted) may still have lines
  // in its buffer; none of them acts any more.
  if (b->ayrildi) return;
  if (m.t == "nabiz") {
    b->gonder(mesaj("nabiz"));
    return;
  }
  if (b->cihazId.empty()) {
    Mesaj h = mesaj("hata");
    h.hata = "cihaz sahibin onayını bekliyor";
    b->gonder(std::move(h));
    return;
  }
  Hata hata;
  if (auto k = komutlar().find(m.t); k == komutlar().end()) hata = "bilinmeyen komut " + tirnakla(m.t);
  else if (!(hata = sinirDenetleKilitli(*this, *b, m.t)) && !(hata = k->second(*this, b, m)))
    sinirHarcaKilitli(*this, *b, m.t);
  if (hata) hataBildir(*b, m, hata);
}

}  // namespace santral
