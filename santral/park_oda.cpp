// Park slots 71-73, conference rooms 81-83 and the directory. Everything here runs with the
// exchange's lock held.
#include <algorithm>
#include <chrono>

#include "santral/arama.h"
#include "santral/cagri_islemleri.h"
#include "santral/kayit.h"

namespace santral {
namespace {

// The number checks and the directory both read these two arrays, and rehberKilitli lists the
// places in the order given here.
constexpr const char* kParkYerleri[] = {"71", "72", "73"};
constexpr const char* kOdalar[] = {"81", "82", "83"};

// The cast cuts off what is below a millisecond: 1.5 gives 1500 ms, 0.0004 gives 0.
std::chrono::milliseconds saniyeden(double sn) {
  return std::chrono::milliseconds(static_cast<long long>(sn * 1000.0));
}

// One beep into what every leg of the call hears: someone came or went.
void bipEkle(Cagri& c) {
  const Ornekler sinyal = bip();
  // The samples go behind whatever already waits in ek, so an earlier addition is not overwritten.
  for (const auto& g : c.bacaklar) g->ek.insert(g->ek.end(), sinyal.begin(), sinyal.end());
}

}  // namespace

bool parkYeriMi(const std::string& no) { return std::ranges::find(kParkYerleri, no) != std::end(kParkYerleri); }

bool odaMi(const std::string& no) { return std::ranges::find(kOdalar, no) != std::end(kOdalar); }

// A place has no record of its own: it is taken while some call carries both its type and its
// number, and null means it is free. The pointer is borrowed from the call table, so use it only
// under the lock and while that call exists.
Cagri* yerdekiCagriKilitli(const Santral& s, CagriTuru tur, const std::string& yer) {
  for (const auto& [no, c] : s.cagriAlani.cagrilar)
    if (c->tur == tur && c->yer == yer) return c.get();
  return nullptr;
}

void parkZamanlaKilitli(Santral& s, Cagri& c) {
  s.zamanlaKilitli(c, saniyeden(s.ayarAlani.ayar.parkSure), [&s](Cagri& c) { s.mu.tutuldu(); parkSuresiDolduKilitli(s, c); });
}

void parkSuresiDolduKilitli(Santral& s, Cagri& c) {
  // parkAlKilitli turns a collected call into a normal one, and ringing every device for it would
  // then be wrong.
  if (c.tur != CagriTuru::park) return;
  SiraAdimi herkes{{}, s.ayarAlani.ayar.parkHerkesSure};
  for (const Cihaz& d : s.ayarAlani.ayar.cihazlar) herkes.idler.push_back(d.id);
  std::sort(herkes.idler.begin(), herkes.idler.end());
  // The call stays parked while everyone rings, so its caller keeps hearing the music.
  siraBaslatKilitli(s, c, {std::move(herkes)}, 0, c.yer);
}

Hata parkAlKilitli(Santral& s, const std::shared_ptr<Baglanti>& b, const std::string& yer) {
  Cagri* p = yerdekiCagriKilitli(s, CagriTuru::park, yer);
  if (!p) return yer + " boş";
  Cagri& c = *p;
  // The park timer, or the ringing of every device that follows it, may still be running. Both
  // stop before the new leg joins.
  s.zamaniDurdurKilitli(c);
  s.calanlariSusturKilitli(c, true);
  auto bacak = s.bacakEkleKilitli(c, b, BacakDurumu::konusuyor);
  // Changing the type and clearing the place is what frees the slot, since yerdekiCagriKilitli
  // matches on both.
  c.tur = CagriTuru::normal;
  c.yer.clear();
  c.ilkCalma = false;
  Mesaj m = mesaj("cagri");
  m.cagri = c.no;
  m.jeton = bacak->jeton;
  m.hedef = yer;
  b->gonder(std::move(m));
  kayitBaslatKilitli(s, c);
  s.baglandiBildirKilitli(c);
  return {};
}

void odayaGirKilitli(Santral& s, const std::shared_ptr<Baglanti>& b, const std::string& oda) {
  Cagri* c = yerdekiCagriKilitli(s, CagriTuru::oda, oda);
  if (!c) {
    c = &s.yeniCagriKilitli(CagriTuru::oda);
    c->yer = oda;
    c->kimden = b->cihazId;
  }
  // The beep comes before the new leg is added, so it reaches those already in the room and not
  // the one entering.
  bipEkle(*c);
  auto bacak = s.bacakEkleKilitli(*c, b, BacakDurumu::konusuyor);
  Mesaj m = mesaj("cagri");
  m.cagri = c->no;
  m.jeton = bacak->jeton;
  m.hedef = oda;
  b->gonder(std::move(m));
}

void odayaTasiKilitli(Santral& s, Cagri& c, const std::string& oda) {
  Cagri* hedef = yerdekiCagriKilitli(s, CagriTuru::oda, oda);
  if (hedef == &c) {
    // A room sent to itself: its parties are already there.
  } else if (hedef) {
    // The loop walks a copy, so moving a leg may change c.bacaklar without upsetting it. The call
    // is ended only after its legs have been handed over.
    auto kopya = c.bacaklar;
    for (const auto& g : kopya) s.tasiKilitli(g, *hedef);
    s.bitirKilitli(c);
  } else {
    // With the room free no leg has to move: the call itself becomes the room and keeps its legs.
    hedef = &c;
    c.tur = CagriTuru::oda;
    c.yer = oda;
    kayitKapatKilitli(s, c.kayit);  // rooms are not recorded
  }
  bipEkle(*hedef);
}

std::vector<Kisi> rehberKilitli(const Santral& s) {
  std::vector<Kisi> liste;
  const std::vector<Cagri*> cagrilar = s.cagriListesiKilitli();
  for (const Cihaz& d : s.ayarAlani.ayar.cihazlar) {
    Kisi k{d.id, d.ad, "sube", "kapali", ""};
    if (auto bag = s.cihazAlani.baglar.find(d.id); bag != s.cihazAlani.baglar.end()) {
      k.durum = "bosta";
      for (Cagri* c : cagrilar) {
        auto bacak = cihazBacagiKilitli(*c, *bag->second);
        if (!bacak) continue;
        // Talking outranks ringing whatever the order of the calls: a device that rings in one
        // call and talks in another is shown as "gorusmede", because "caliyor" replaces only
        // "bosta".
        if (bacak->durum != BacakDurumu::caliyor) k.durum = "gorusmede";
        else if (k.durum == "bosta") k.durum = "caliyor";
      }
    }
    liste.push_back(std::move(k));
  }
  for (const char* yer : kParkYerleri) {
    Kisi k{yer, "", "park", "bos", ""};
    if (const Cagri* c = yerdekiCagriKilitli(s, CagriTuru::park, yer)) {
      k.durum = "dolu";
      k.bilgi = c->kimden;
    }
    liste.push_back(std::move(k));
  }
  for (const char* oda : kOdalar) {
    Kisi k{oda, "", "oda", "bos", ""};
    if (const Cagri* c = yerdekiCagriKilitli(s, CagriTuru::oda, oda)) {
      k.durum = "dolu";
      k.bilgi = std::to_string(c->bacaklar.size()) + " kişi";
    }
    liste.push_back(std::move(k));
  }
  return liste;
}

}  // namespace santral
