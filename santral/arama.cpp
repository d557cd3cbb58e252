// Internal calls: the number plan, ringing devices and ring sequences, answering, picking
// up and hanging up. Everything here runs with the exchange's lock held.
#include <algorithm>
#include <chrono>

#include "santral/arama.h"
#include "santral/cagri_bul.h"
#include "santral/cagri_islemleri.h"
#include "santral/dis_hat.h"
#include "santral/karsilama.h"
#include "santral/kayit.h"
#include "santral/santral.h"
#include "santral/temel/desen.h"

namespace santral {
namespace {

// The fraction below a millisecond is cut off, not rounded: 2.5 becomes 2500 ms, 0.0019 becomes 1
// ms.
std::chrono::milliseconds saniyeden(double sn) {
  return std::chrono::milliseconds(static_cast<long long>(sn * 1000.0));
}

// Matches on the connection object itself, not on the device id. When a device has several legs in
// the call, the first one in the list is returned; null means it has none.
std::shared_ptr<Bacak> cihazBacagi(const Cagri& c, const Baglanti& b) {
  for (const auto& bacak : c.bacaklar)
    if (bacak->cihazBacagi() && bacak->baglanti.get() == &b) return bacak;
  return nullptr;
}

// `acilis` and `arama` spend from the same bucket; `acilis` is additionally held to the open call
// count.
enum class Sinir { yok, arama, acilis, tus, gsmGelen };

// A command not listed here gets `yok` and is neither checked nor charged.
Sinir komutSiniri(std::string_view komut) {
  if (komut == "ara" || komut == "danis" || komut == "al") return Sinir::acilis;
  if (komut == "aktar" || komut == "aktar_tamam") return Sinir::arama;
  if (komut == "tus") return Sinir::tus;
  if (komut == "gsm_gelen") return Sinir::gsmGelen;
  return Sinir::yok;
}

}  // namespace

// Walks the legs of every call, so the result covers held calls and rooms too. A caller's own leg
// counts from the moment of dialling, because araKilitli adds it as `konusuyor`.
int acikGorusmeKilitli(const Santral& s, const Baglanti& b) {
  int n = 0;
  for (const auto& [no, c] : s.cagriAlani.cagrilar)
    n += static_cast<int>(std::count_if(c->bacaklar.begin(), c->bacaklar.end(), [&](const auto& g) {
      return g->cihazBacagi() && g->baglanti.get() == &b && g->durum != BacakDurumu::caliyor;
    }));
  return n;
}

namespace {

// The device's bounds, made on first use. Entries of devices no longer configured go
// before a new one comes.
CihazSinirlari& sinirlariKilitli(Santral& s, const std::string& id) REQUIRES(s.mu) {
  auto& sinirlar = s.cihazAlani.sinirlar;
  auto it = sinirlar.find(id);
  if (it != sinirlar.end()) return it->second;
  // Sweeping only when there are at least as many entries as configured devices keeps the map
  // small without a scan on each new device. With 4 devices configured, the fifth id triggers it.
  if (sinirlar.size() >= s.ayarAlani.ayar.cihazlar.size())
    std::erase_if(sinirlar, [&](const auto& g) { s.mu.tutuldu(); return !s.cihazBulKilitli(g.first); });
  return sinirlar.emplace(id, CihazSinirlari{}).first->second;
}

JetonKovasi* kovasi(CihazSinirlari& d, Sinir sinir) {
  switch (sinir) {
    case Sinir::yok: return nullptr;
    case Sinir::tus: return &d.tus;
    case Sinir::gsmGelen: return &d.gsmGelen;
    default: return &d.arama;
  }
}

}  // namespace

Hata sinirDenetleKilitli(Santral& s, const Baglanti& b, std::string_view komut) {
  const Sinir sinir = komutSiniri(komut);
  if (sinir == Sinir::yok) return {};
  CihazSinirlari& d = sinirlariKilitli(s, b.cihazId);
  Hata h;
  // The count is tested before the bucket, so a device with 3 open calls hears about that limit
  // even if its tokens are spent too. With 2 open it goes on to the bucket, which is only looked
  // at here, not charged.
  if (sinir == Sinir::acilis && acikGorusmeKilitli(s, b) >= kEnCokAcikGorusme)
    h = "aynı anda en çok " + std::to_string(kEnCokAcikGorusme) + " görüşme açılabilir";
  else if (!kovasi(d, sinir)->var(std::chrono::steady_clock::now()))
    h = sinir == Sinir::tus        ? "çok sık tuş; biraz bekleyip yeniden deneyin"
        : sinir == Sinir::gsmGelen ? "çok sık gelen arama bildirimi"
                                   : "çok sık arama; biraz bekleyip yeniden deneyin";
  if (h && !d.reddediyor) {
    d.reddediyor = true;
    s.gunluk("cihaz sınırı: {} {} reddedildi: {}", b.cihazId, komut, h.mesaj);
  }
  return h;
}

void sinirHarcaKilitli(Santral& s, const Baglanti& b, std::string_view komut) {
  const Sinir sinir = komutSiniri(komut);
  if (sinir == Sinir::yok) return;
  CihazSinirlari& d = sinirlariKilitli(s, b.cihazId);
  (void)kovasi(d, sinir)->al(std::chrono::steady_clock::now());
  // Ends the run of refusals, so the next one is logged again.
  d.reddediyor = false;
}

std::string cihazAdiKilitli(const Santral& s, const std::string& id) {
  // This id is answered before the configured devices are searched. An id found in neither place
  // gives an empty name.
  if (id == "yz") return "Yapay zekâ";
  const Cihaz* c = s.cihazBulKilitli(id);
  return c ? c->ad : "";
}

// The order of the tests decides what a number means: parking place, room, `*99`, configured
// extension, and only then an outside number. An extension that also looks like an outside number
// therefore rings internally.
Hata araKilitli(Santral& s, const std::shared_ptr<Baglanti>& b, const std::string& hedef, int hat) {
  if (parkYeriMi(hedef)) return parkAlKilitli(s, b, hedef);
  if (odaMi(hedef)) {
    odayaGirKilitli(s, b, hedef);
    return {};
  }
  if (hedef == "*99") return karsilamaKaydiKilitli(s, b);
  // Being configured is enough; the device need not be connected. If it is not, the call is still
  // made and the sequence below runs straight through to the voice message step.
  if (s.cihazBulKilitli(hedef)) {
    if (hedef == b->cihazId) return "kendinizi arayamazsınız";
    Cagri& c = s.yeniCagriKilitli(CagriTuru::normal);
    c.kimden = b->cihazId;
    c.hedef = hedef;
    c.ilkCalma = true;
    auto bacak = s.bacakEkleKilitli(c, b, BacakDurumu::konusuyor);
    Mesaj m = mesaj("cagri");
    m.cagri = c.no;
    m.jeton = bacak->jeton;
    m.hedef = hedef;
    b->gonder(std::move(m));
    // An internal call is a sequence of one step, so it shares timeout and voice message handling
    // with incoming lines.
    siraBaslatKilitli(s, c, {SiraAdimi{{hedef}, s.ayarAlani.ayar.calmaSure}}, 0, hedef);
    return {};
  }
  if (uyar(Desen::DisNumara, hedef)) return disAraKilitli(s, b, nullptr, hedef, hat);
  return hedef + " diye bir numara yok";
}

// Works in two passes, since each device is told who else is ringing and that list must be
// complete before the first message goes out. Returns how many devices were rung; 0 makes
// siraBaslatKilitli try the next step.
int caldirKilitli(Santral& s, Cagri& c, const std::vector<std::string>& numaralar) {
  std::vector<std::shared_ptr<Baglanti>> calacak;
  for (const std::string& no : numaralar) {
    auto g = s.cihazAlani.baglar.find(no);
    // Skips numbers with no connection, devices that already have a leg in this call, and devices
    // for which the call's line is not open.
    if (g == s.cihazAlani.baglar.end() || cihazBacagi(c, *g->second) || !s.hatAcikKilitli(no, c.hat)) continue;
    if (std::find(calacak.begin(), calacak.end(), g->second) == calacak.end()) calacak.push_back(g->second);
  }
  for (const auto& b : calacak) {
    std::string diger;
    // If 11, 12 and 13 ring, 12 is sent "11 name, 13 name".
    for (const auto& o : calacak) {
      if (o == b) continue;
      if (!diger.empty()) diger += ", ";
      diger += o->cihazId + " " + cihazAdiKilitli(s, o->cihazId);
    }
    auto bacak = s.bacakEkleKilitli(c, b, BacakDurumu::caliyor);
    Mesaj m = mesaj("caliyor");
    m.cagri = c.no;
    m.kimden = c.kimden;
    m.ad = cihazAdiKilitli(s, c.kimden);
    m.diger = diger;
    m.jeton = bacak->jeton;
    m.hat = c.hat;
    b->gonder(std::move(m));
  }
  return static_cast<int>(calacak.size());
}

void siraBaslatKilitli(Santral& s, Cagri& c, std::vector<SiraAdimi> adimlar, std::size_t i, std::string sahip) {
  // Must come before ringing: caldirKilitli passes over a device that still has a leg in the call.
  s.calanlariSusturKilitli(c, false);
  // A step that rings nobody costs no waiting time. With three steps and nobody reachable in step
  // 0, step 1 rings at once and its timer continues with step 2; after that, index 3 is past the
  // end and the voice message takes over.
  for (; i < adimlar.size(); ++i)
    if (caldirKilitli(s, c, adimlar[i].idler) > 0) break;
  if (i >= adimlar.size()) {
    sesliMesajKilitli(s, c, sahip, false);
    return;
  }
  // Read before the lambda below takes `adimlar` by move; afterwards the vector could no longer be
  // indexed.
  auto sure = saniyeden(adimlar[i].sure);
  // The call arrives as the callback's parameter instead of being captured, so the timer holds no
  // reference to it.
  s.zamanlaKilitli(c, sure, [&s, adimlar = std::move(adimlar), i, sahip = std::move(sahip)](Cagri& c) {
    s.mu.tutuldu();
    siraBaslatKilitli(s, c, adimlar, i + 1, sahip);
  });
}

void hatSirasiKilitli(Santral& s, Cagri& c) {
  std::vector<SiraAdimi> adimlar;
  if (auto it = s.ayarAlani.ayar.sira.find(std::to_string(c.hat)); it != s.ayarAlani.ayar.sira.end()) adimlar = it->second;
  // A line without a sequence and one with an empty sequence are treated alike: all configured
  // devices ring together for the default time, in id order.
  if (adimlar.empty()) {
    SiraAdimi herkes{{}, s.ayarAlani.ayar.calmaSure};
    for (const Cihaz& d : s.ayarAlani.ayar.cihazlar) herkes.idler.push_back(d.id);
    std::sort(herkes.idler.begin(), herkes.idler.end());
    adimlar.push_back(std::move(herkes));
  }
  siraBaslatKilitli(s, c, std::move(adimlar), 0, "hat" + std::to_string(c.hat));
}

Hata cevaplaKilitli(Santral& s, const std::shared_ptr<Baglanti>& b, const std::string& no) {
  const auto bulunan = cagriBulKilitli(s, no);
  if (!bulunan) return kGorusmeYok;
  Cagri& c = *bulunan;
  auto bacak = cihazBacagi(c, *b);
  if (!bacak || bacak->durum != BacakDurumu::caliyor) return "bu görüşme sizde çalmıyor";
  // Stopped first, so the pending timer cannot move the sequence on and ring further devices in an
  // answered call.
  s.zamaniDurdurKilitli(c);
  // Set before the ringing legs are silenced, so that this leg is no longer one of them.
  bacak->durum = BacakDurumu::konusuyor;
  // Only the first answer is recorded; taking the call back from a parking place keeps the
  // original device and time.
  if (c.acan.empty()) {
    c.acan = b->cihazId;
    c.acildi = SistemSaati::now();
  }
  s.calanlariSusturKilitli(c, true);
  s.gsmCevaplaKilitli(c);
  c.ilkCalma = false;
  // A parked call gives up its place on being answered and is an ordinary call from then on.
  if (c.tur == CagriTuru::park) {
    c.tur = CagriTuru::normal;
    c.yer.clear();
  } else if (c.tur == CagriTuru::ivr) {
    ivrBitirKilitli(s, c);
  }
  kayitBaslatKilitli(s, c);
  s.baglandiBildirKilitli(c);
  return {};
}

Hata alKilitli(Santral& s, const std::shared_ptr<Baglanti>& b, const std::string& no) {
  const auto bulunan = cagriBulKilitli(s, no);
  if (!bulunan) return kGorusmeYok;
  Cagri& c = *bulunan;
  // If the call is already ringing at this device, picking up is plain answering and no second leg
  // is added.
  if (auto bacak = cihazBacagi(c, *b)) {
    if (bacak->durum == BacakDurumu::caliyor) return cevaplaKilitli(s, b, no);
    return "bu görüşmede zaten varsınız";
  }
  bool calan = std::any_of(c.bacaklar.begin(), c.bacaklar.end(),
                           [](const auto& g) { return g->durum == BacakDurumu::caliyor; });
  if (!calan) return "bu görüşme çalmıyor";
  // The leg is added as ringing because cevaplaKilitli accepts only a ringing leg. Picking up thus
  // goes through the same steps as answering, including silencing the devices that were rung.
  auto bacak = s.bacakEkleKilitli(c, b, BacakDurumu::caliyor);
  Mesaj m = mesaj("caliyor");
  m.cagri = c.no;
  m.kimden = c.kimden;
  m.ad = cihazAdiKilitli(s, c.kimden);
  m.jeton = bacak->jeton;
  m.hat = c.hat;
  b->gonder(std::move(m));
  return cevaplaKilitli(s, b, no);
}

Hata kapatKilitli(Santral& s, const std::shared_ptr<Baglanti>& b, const std::string& no) {
  const auto bulunan = cagriBulKilitli(s, no);
  if (!bulunan) return kGorusmeYok;
  Cagri& c = *bulunan;
  auto bacak = cihazBacagi(c, *b);
  if (!bacak) return "bu görüşmede değilsiniz";
  s.cikarKilitli(bacak, true);
  // In a room the others hear a beep when someone leaves. It is appended to each leg's `ek`,
  // behind samples already waiting there.
  if (c.tur == CagriTuru::oda) {
    Ornekler sinyal = bip();
    for (const auto& g : c.bacaklar) g->ek.insert(g->ek.end(), sinyal.begin(), sinyal.end());
  }
  s.toparlaKilitli(c);
  return {};
}

}  // namespace santral
