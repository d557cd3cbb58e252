/*
 * Builds a status snapshot by copying settings, device connections, waiting entries, calls, usage
 * and lines out of the shared Santral object into one Durum, which it returns by value.
 */
#include "santral/arama.h"
#include "santral/dis_hat.h"
#include "santral/durum.h"

#include "santral/santral.h"
#include "santral/yz_kasa.h"

namespace santral {

Durum durumKilitli(Santral& s) {
  Durum d;
  for (const Cihaz& c : s.ayarAlani.ayar.cihazlar) {
    CihazDurum cd;
    // Assigns the whole configured device to the base part of cd, key included, so the clear has
    // to come after it.
    static_cast<Cihaz&>(cd) = c;
    cd.anahtar.clear();  // a device's key never leaves the exchange
    cd.bagli = s.cihazAlani.baglar.contains(c.id);
    d.cihazlar.push_back(std::move(cd));
  }
  for (const auto& [parmak, b] : s.cihazAlani.bekleyen) d.bekleyen.push_back({b->parmak, b->ad, b->ipYazi, b->sozcuk});
  const auto simdi = SistemSaati::now();
  for (Cagri* c : s.cagriListesiKilitli()) {
    CagriDurum cd{c->no, std::string(metin(c->tur)), c->yer, c->kimden, cihazAdiKilitli(s, c->kimden), c->hedef, c->hat};
    // An unset acildi equals the epoch, so such a call is timed from basla; with basla 10:00:00,
    // acildi 10:00:20 and now 10:01:00, sure is 40, not 60.
    auto referans = c->acildi != SistemSaati::time_point{} ? c->acildi : c->basla;
    cd.sure = std::chrono::duration<double>(simdi - referans).count();
    // The cihazBacagi() test comes before baglanti is dereferenced; other legs get an empty device
    // id.
    for (const auto& b : c->bacaklar)
      cd.bacaklar.push_back({b->cihazBacagi() ? b->baglanti->cihazId : "", b->gsm, std::string(metin(b->durum))});
    d.cagrilar.push_back(std::move(cd));
  }
  d.bugunDisDk = bugunKullanimKilitli(s) / 60;
  d.bugunSms = s.ayarAlani.kullanim.sms;
  d.muzik = s.ayarAlani.ayar.muzik;
  d.kayit = s.ayarAlani.ayar.kayit;
  d.surum = kSurum;
  d.hatlar = s.hatAlani.hatlar;
  d.telefonda = s.Telefonda;
  // Without a yzKasa, each provider still gets an entry, set to false.
  for (std::string_view p : kYzSaglayicilar) d.yz.anahtar[std::string(p)] = s.yzKasa && s.yzKasa->varMi(p);
  return d;
}

}  // namespace santral
