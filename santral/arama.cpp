// Internal calls: the number plan, ringing devices and ring sequences, answering, picking
// up and hanging up. Everything here runs with the exchange's lock held.
#include <algorithm>
#include <chrono>

#include "santral/cagri_islemleri.h"
#include "santral/karsilama.h"
#include "santral/santral.h"
#include "santral/temel/desen.h"

namespace santral {
namespace {

std::chrono::milliseconds saniyeden(double sn) {
  return std::chrono::milliseconds(static_cast<long long>(sn * 1000.0));
}

std::shared_ptr<Bacak> cihazBacagi(const Cagri& c, const Baglanti& b) {
  for (const auto& bacak : c.bacaklar)
    if (bacak->cihazBacagi() && bacak->baglanti.get() == &b) return bacak;
  return nullptr;
}

}  // namespace

std::string Santral::cihazAdiKilitli(const std::string& id) const {
  if (id == "yz") return "Yapay zekâ";
  const Cihaz* c = cihazBulKilitli(id);
  return c ? c->ad : "";
}

Hata Santral::araKilitli(const std::shared_ptr<Baglanti>& b, const std::string& hedef, int hat) {
  if (parkYeriMi(hedef)) return parkAlKilitli(*this, b, hedef);
  if (odaMi(hedef)) {
    odayaGirKilitli(*this, b, hedef);
    return {};
  }
  if (hedef == "*99") return karsilamaKaydiKilitli(b);
  if (cihazBulKilitli(hedef)) {
    if (hedef == b->cihazId) return "kendinizi arayamazsınız";
    Cagri& c = yeniCagriKilitli(CagriTuru::normal);
    c.kimden = b->cihazId;
    c.hedef = hedef;
    c.ilkCalma = true;
    auto bacak = bacakEkleKilitli(c, b, BacakDurumu::konusuyor);
    Mesaj m = mesaj("cagri");
    m.cagri = c.no;
    m.jeton = bacak->jeton;
    m.hedef = hedef;
    b->gonder(std::move(m));
    siraBaslatKilitli(c, {SiraAdimi{{hedef}, ayarAlani.ayar.calmaSure}}, 0, hedef);
    return {};
  }
  if (uyar(Desen::DisNumara, hedef)) return disAraKilitli(b, nullptr, hedef, hat);
  return hedef + " diye bir numara yok";
}

int Santral::caldirKilitli(Cagri& c, const std::vector<std::string>& numaralar) {
  std::vector<std::shared_ptr<Baglanti>> calacak;
  for (const std::string& no : numaralar) {
    auto g = cihazAlani.baglar.find(no);
    if (g == cihazAlani.baglar.end() || cihazBacagi(c, *g->second) || !hatAcikKilitli(no, c.hat)) continue;
    if (std::find(calacak.begin(), calacak.end(), g->second) == calacak.end()) calacak.push_back(g->second);
  }
  for (const auto& b : calacak) {
    std::string diger;
    for (const auto& o : calacak) {
      if (o == b) continue;
      if (!diger.empty()) diger += ", ";
      diger += o->cihazId + " " + cihazAdiKilitli(o->cihazId);
    }
    auto bacak = bacakEkleKilitli(c, b, BacakDurumu::caliyor);
    Mesaj m = mesaj("caliyor");
    m.cagri = c.no;
    m.kimden = c.kimden;
    m.ad = cihazAdiKilitli(c.kimden);
    m.diger = diger;
    m.jeton = bacak->jeton;
    m.hat = c.hat;
    b->gonder(std::move(m));
  }
  return static_cast<int>(calacak.size());
}

void Santral::siraBaslatKilitli(Cagri& c, std::vector<SiraAdimi> adimlar, std::size_t i, std::string sahip) {
  calanlariSusturKilitli(c, false);
  for (; i < adimlar.size(); ++i)
    if (caldirKilitli(c, adimlar[i].idler) > 0) break;
  if (i >= adimlar.size()) {
    sesliMesajKilitli(c, sahip, false);
    return;
  }
  auto sure = saniyeden(adimlar[i].sure);
  zamanlaKilitli(c, sure, [this, adimlar = std::move(adimlar), i, sahip = std::move(sahip)](Cagri& c) {
    mu.tutuldu();
    siraBaslatKilitli(c, adimlar, i + 1, sahip);
  });
}

void Santral::hatSirasiKilitli(Cagri& c) {
  std::vector<SiraAdimi> adimlar;
  if (auto s = ayarAlani.ayar.sira.find(std::to_string(c.hat)); s != ayarAlani.ayar.sira.end()) adimlar = s->second;
  if (adimlar.empty()) {
    SiraAdimi herkes{{}, ayarAlani.ayar.calmaSure};
    for (const Cihaz& d : ayarAlani.ayar.cihazlar) herkes.idler.push_back(d.id);
    std::sort(herkes.idler.begin(), herkes.idler.end());
    adimlar.push_back(std::move(herkes));
  }
  siraBaslatKilitli(c, std::move(adimlar), 0, "hat" + std::to_string(c.hat));
}

Hata Santral::cevaplaKilitli(const std::shared_ptr<Baglanti>& b, const std::string& no) {
  auto it = cagriAlani.cagrilar.find(no);
  if (it == cagriAlani.cagrilar.end()) return "böyle bir görüşme yok";
  Cagri& c = *it->second;
  auto bacak = cihazBacagi(c, *b);
  if (!bacak || bacak->durum != BacakDurumu::caliyor) return "bu görüşme sizde çalmıyor";
  zamaniDurdurKilitli(c);
  bacak->durum = BacakDurumu::konusuyor;
  if (c.acan.empty()) {
    c.acan = b->cihazId;
    c.acildi = SistemSaati::now();
  }
  calanlariSusturKilitli(c, true);
  gsmCevaplaKilitli(c);
  c.ilkCalma = false;
  if (c.tur == CagriTuru::park) {
    c.tur = CagriTuru::normal;
    c.yer.clear();
  } else if (c.tur == CagriTuru::ivr) {
    ivrBitirKilitli(*this, c);
  }
  kayitBaslatKilitli(c);
  baglandiBildirKilitli(c);
  return {};
}

Hata Santral::alKilitli(const std::shared_ptr<Baglanti>& b, const std::string& no) {
  auto it = cagriAlani.cagrilar.find(no);
  if (it == cagriAlani.cagrilar.end()) return "böyle bir görüşme yok";
  Cagri& c = *it->second;
  if (auto bacak = cihazBacagi(c, *b)) {
    if (bacak->durum == BacakDurumu::caliyor) return cevaplaKilitli(b, no);
    return "bu görüşmede zaten varsınız";
  }
  bool calan = std::any_of(c.bacaklar.begin(), c.bacaklar.end(),
                           [](const auto& g) { return g->durum == BacakDurumu::caliyor; });
  if (!calan) return "bu görüşme çalmıyor";
  auto bacak = bacakEkleKilitli(c, b, BacakDurumu::caliyor);
  Mesaj m = mesaj("caliyor");
  m.cagri = c.no;
  m.kimden = c.kimden;
  m.ad = cihazAdiKilitli(c.kimden);
  m.jeton = bacak->jeton;
  m.hat = c.hat;
  b->gonder(std::move(m));
  return cevaplaKilitli(b, no);
}

Hata Santral::kapatKilitli(const std::shared_ptr<Baglanti>& b, const std::string& no) {
  auto it = cagriAlani.cagrilar.find(no);
  if (it == cagriAlani.cagrilar.end()) return "böyle bir görüşme yok";
  Cagri& c = *it->second;
  auto bacak = cihazBacagi(c, *b);
  if (!bacak) return "bu görüşmede değilsiniz";
  cikarKilitli(bacak, true);
  if (c.tur == CagriTuru::oda) {
    Ornekler sinyal = bip();
    for (const auto& g : c.bacaklar) g->ek.insert(g->ek.end(), sinyal.begin(), sinyal.end());
  }
  toparlaKilitli(c);
  return {};
}

}  // namespace santral
