// Dispatch of device commands.
#include <map>
#include <string_view>

#include "santral/santral.h"
#include "santral/temel/bicim.h"

namespace santral {
namespace {

// A command handler; runs with the exchange's lock held and answers failures with an error.
using Isleyici = Hata (*)(Santral& s, const std::shared_ptr<Baglanti>& b, const Mesaj& m);

// Commands only the main phone may send.
Hata anaTelefon(Santral& s, const Baglanti& b) {
  const Cihaz* c = s.cihazBulKilitli(b.cihazId);
  return c && c->ana ? Hata{} : Hata{"yalnız ana telefon"};
}

// The commands of logged-in devices. Each area of the exchange adds its own here.
const std::map<std::string_view, Isleyici>& komutlar() {
  static const std::map<std::string_view, Isleyici> tablo{
      {"ara", [](Santral& s, const auto& b, const Mesaj& m) { return s.araKilitli(b, m.hedef, m.hat); }},
      {"al", [](Santral& s, const auto& b, const Mesaj& m) { return s.alKilitli(b, m.cagri); }},
      {"cevapla", [](Santral& s, const auto& b, const Mesaj& m) { return s.cevaplaKilitli(b, m.cagri); }},
      {"kapat", [](Santral& s, const auto& b, const Mesaj& m) { return s.kapatKilitli(b, m.cagri); }},
      {"kaydet", [](Santral& s, const auto& b, const Mesaj& m) { return s.kayitDegistirKilitli(b, m.cagri, true); }},
      {"kaydi_durdur",
       [](Santral& s, const auto& b, const Mesaj& m) { return s.kayitDegistirKilitli(b, m.cagri, false); }},
      {"gsm_gelen",
       [](Santral& s, const auto& b, const Mesaj& m) {
         if (Hata h = anaTelefon(s, *b)) return h;
         return s.gsmGelenKilitli(b, m.numara, m.hat);
       }},
      {"gsm_durum", [](Santral& s, const auto& b, const Mesaj& m) { return s.gsmDurumKilitli(b, m.cagri, m.durum); }},
  };
  return tablo;
}

}  // namespace

void Santral::isle(const std::shared_ptr<Baglanti>& b, const Mesaj& m) {
  std::lock_guard kilit(mu);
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
  if (auto k = komutlar().find(m.t); k != komutlar().end()) hata = k->second(*this, b, m);
  else hata = "bilinmeyen komut " + tirnakla(m.t);
  if (hata) {
    Mesaj h = mesaj("hata");
    h.cagri = m.cagri;
    h.hata = hata.mesaj;
    b->gonder(std::move(h));
  }
}

}  // namespace santral
