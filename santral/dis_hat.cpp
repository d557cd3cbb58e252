// Outside lines through the main phone: number classes, permissions, the daily limit,
// outgoing and incoming SIM calls. Everything here runs with the exchange's lock held.
#include <algorithm>
#include <chrono>

#include "santral/arama.h"
#include "santral/cagri_bul.h"
#include "santral/dis_hat.h"
#include "santral/karsilama.h"
#include "santral/kayit.h"
#include "santral/santral.h"
#include "santral/sms_hat.h"
#include "santral/temel/dosya.h"
#include "santral/temel/bicim.h"
#include "santral/temel/zaman.h"
#include "santral/yapayzeka.h"

namespace santral {

// Sorts by prefix and length alone, and the order of the tests matters: +90 is rewritten to the
// domestic form before other + or 00 numbers count as foreign. So +902120000000 becomes
// 02120000000, eleven characters, and is normal, as is 2120000000 once its 0 is added. 0900
// numbers and other lengths end as ozel.
std::string numaraTuru(std::string numara) {
  if (numara == "112") return "acil";
  if (numara.starts_with("+90")) {
    numara = "0" + numara.substr(3);
  } else {
    if (numara.starts_with("+") || numara.starts_with("00")) return "yurt_disi";
    if (numara.size() == 10 && numara[0] != '0') numara = "0" + numara;
  }
  if (numara.size() == 11 && numara[0] == '0' && !numara.starts_with("0900")) return "normal";
  return "ozel";
}

// One else-if chain, so the first rule broken gives the message; an empty error means permitted.
// An empty izin.hatlar sets no limit on the line, but hatAcikKilitli must still agree. The daily
// limit is in minutes and the usage in seconds: with gunlukDisDk at 10, calls are refused from 600
// seconds on, and 0 switches the limit off.
Hata disIzinKilitli(Santral& s, const Cihaz& c, int hat, const std::string& numara) {
  Hata h;
  const std::string sinif = numaraTuru(numara);
  if (!c.izin.disArama) h = "bu cihazın dış arama izni yok";
  else if ((!c.izin.hatlar.empty() && std::find(c.izin.hatlar.begin(), c.izin.hatlar.end(), hat) == c.izin.hatlar.end()) ||
           !s.hatAcikKilitli(c.id, hat))
    h = "bu cihaz " + std::to_string(hat) + ". hattan arama yapamaz";
  else if (sinif == "ozel" && !c.izin.ozelNumara) h = "bu cihazın 0900'lü ve kısa numaraları arama izni yok";
  else if (sinif == "yurt_disi" && !c.izin.yurtDisi) h = "bu cihazın yurt dışı arama izni yok";
  else if (s.ayarAlani.ayar.gunlukDisDk > 0 && bugunKullanimKilitli(s) >= 60 * s.ayarAlani.ayar.gunlukDisDk) h = "günlük dış arama sınırı doldu";
  if (h) s.gunluk("dış arama reddedildi: {} → {} (hat {}): {}", c.id, numara, hat, h.mesaj);
  return h;
}

// The day changes lazily: the first ten characters of the RFC 3339 time are the date, and when
// they differ from the stored day the counters restart at zero. Reading the usage can therefore
// change it.
double bugunKullanimKilitli(Santral& s) {
  std::string bugun = rfc3339(s.saat()).substr(0, 10);
  if (s.ayarAlani.kullanim.gun != bugun) s.ayarAlani.kullanim = Kullanim{bugun, 0, 0};
  return s.ayarAlani.kullanim.sn;
}

void kullanimEkleKilitli(Santral& s, double saniye) {
  // Called for its day change alone, so that the seconds are not added on top of an earlier day's
  // total.
  bugunKullanimKilitli(s);
  s.ayarAlani.kullanim.sn += saniye;
  kullanimYazKilitli(s);
}

void kullanimYazKilitli(Santral& s) {
  std::string yol = yolBirlestir(s.veriKlasoru(), "kullanim.json");
  // The text is made here, under the lock; the queued job owns its path and text and does not read
  // the exchange's state later.
  std::string veri = jsonYaz(s.ayarAlani.kullanim);
  const std::size_t boy = veri.size();
  s.siraliYazici().koy(yol, boy, [yol, veri = std::move(veri)] { (void)atomikYaz(yol, veri, kSahipDosya); });  // failures ignored
}

bool gsmMesgulKilitli(const Santral& s) {
  for (const auto& [no, c] : s.cagriAlani.cagrilar)
    for (const auto& b : c->bacaklar)
      if (b->gsm) return true;
  return false;
}

// Each refusal comes before a call or leg is made, so an error leaves nothing to undo. With `c`
// null a new call is opened for the asking device; otherwise the outside leg joins the call given.
Hata disAraKilitli(Santral& s, const std::shared_ptr<Baglanti>& b, Cagri* c, const std::string& numara, int hat) {
  const Cihaz* cihaz = s.cihazBulKilitli(b->cihazId);
  if (!cihaz) return "bu cihazın dış arama izni yok";
  if (Hata h = disIzinKilitli(s, *cihaz, hat, numara)) return h;
  std::shared_ptr<Baglanti> ana;
  for (const auto& [id, bag] : s.cihazAlani.baglar) {
    const Cihaz* d = s.cihazBulKilitli(id);
    if (d && d->ana) {
      ana = bag;
      break;
    }
  }
  if (!ana) return "ana telefon bağlı değil";
  if (gsmMesgulKilitli(s)) return "hat meşgul (aynı anda tek dış görüşme)";
  if (!c) {
    c = &s.yeniCagriKilitli(CagriTuru::normal);
    c->kimden = b->cihazId;
    c->hedef = numara;
    c->ilkCalma = true;
    auto bacak = s.bacakEkleKilitli(*c, b, BacakDurumu::konusuyor);
    Mesaj m = mesaj("cagri");
    m.cagri = c->no;
    m.jeton = bacak->jeton;
    m.hedef = numara;
    b->gonder(std::move(m));
  }
  c->hat = hat;
  auto gsm = s.bacakEkleKilitli(*c, ana, BacakDurumu::ariyor);
  // From this flag on gsmMesgulKilitli reports the line busy, and gsmDurumKilitli finds the leg by
  // it.
  gsm->gsm = true;
  gsm->giden = true;
  Mesaj m = mesaj("gsm_ara");
  m.cagri = c->no;
  m.numara = numara;
  m.hat = hat;
  m.jeton = gsm->jeton;
  ana->gonder(std::move(m));
  return {};
}

Hata gsmGelenKilitli(Santral& s, const std::shared_ptr<Baglanti>& b, const std::string& numara, int hat) {
  const Cihaz* cihaz = s.cihazBulKilitli(b->cihazId);
  if (!cihaz || !cihaz->ana) return "yalnız ana telefon";
  if (gsmMesgulKilitli(s)) return "hat meşgul (aynı anda tek dış görüşme)";
  Cagri& c = s.yeniCagriKilitli(CagriTuru::normal);
  // The number goes into file names, history lines and the log: bounded and cleaned here.
  c.kimden = gelenNumara(numara);
  c.ilkCalma = true;
  c.hat = hat;
  auto gsm = s.bacakEkleKilitli(c, b, BacakDurumu::gelen);
  gsm->gsm = true;
  Mesaj m = mesaj("gsm_kabul");
  m.cagri = c.no;
  m.jeton = gsm->jeton;
  b->gonder(std::move(m));
  if (!ivrBaslatKilitli(s, c, gsm)) hatSirasiKilitli(s, c);
  return {};
}

Hata gsmDurumKilitli(Santral& s, const std::shared_ptr<Baglanti>& b, const std::string& no, const std::string& d) {
  const auto bulunan = cagriBulKilitli(s, no);
  if (!bulunan) return kGorusmeYok;
  Cagri& c = *bulunan;
  auto gsm = std::find_if(c.bacaklar.begin(), c.bacaklar.end(), [](const auto& g) { return g->gsm; });
  // Only the connection that carries the outside leg may report on it.
  if (gsm == c.bacaklar.end() || (*gsm)->baglanti != b) return "bu görüşmede GSM ucu yok";
  // A copy of the pointer, so the leg stays valid while it is being taken out of the call.
  auto bacak = *gsm;
  if (d == "bitti") {
    s.cikarKilitli(bacak, false);
    s.toparlaKilitli(c);
    return {};
  }
  if (d == "baglandi") {
    bacak->durum = BacakDurumu::konusuyor;
    bacak->basla = SistemSaati::now();
    // acan and acildi are set once: a call that already has an opener keeps it and its time.
    if (c.acan.empty()) {
      c.acan = c.hedef;
      c.acildi = SistemSaati::now();
    }
    c.ilkCalma = false;
    if (!c.yz.empty()) yzBaglanKilitli(s, c);
    kayitBaslatKilitli(s, c);
    s.baglandiBildirKilitli(c);
    return {};
  }
  return "bilinmeyen GSM durumu " + tirnakla(d);
}

}  // namespace santral
