// Hold and resume, blind transfer, consultation, completing a consulted transfer, merging
// two calls into one, and keypad tones into an outside call. Everything here runs with the
// exchange's lock held.
#include <algorithm>

#include "santral/arama.h"
#include "santral/cagri_bul.h"
#include "santral/cagri_islemleri.h"
#include "santral/dis_hat.h"
#include "santral/kayit.h"
#include "santral/temel/desen.h"

namespace santral {
namespace {

constexpr const char* kGorusmedeDegil = "bu görüşmede değilsiniz";

bool konusuyorYaDaBekliyor(const Bacak& b) {
  return b.durum == BacakDurumu::konusuyor || b.durum == BacakDurumu::bekletti;
}

bool gsmBacagiVar(const Cagri& c) {
  return std::any_of(c.bacaklar.begin(), c.bacaklar.end(), [](const auto& g) { return g->gsm; });
}

bool anaTelefonBagli(const Santral& s) REQUIRES(s.mu) {
  for (const auto& [id, bag] : s.cihazAlani.baglar)
    if (const Cihaz* d = s.cihazBulKilitli(id); d && d->ana) return true;
  return false;
}

// Is a SIM line in use by any call other than `haric`?
bool hatMesgul(const Santral& s, const Cagri* haric) REQUIRES(s.mu) {
  for (const auto& [no, c] : s.cagriAlani.cagrilar)
    if (c.get() != haric && gsmBacagiVar(*c)) return true;
  return false;
}

// Everything a blind transfer checks before it changes anything. Besides the target check
// this includes the two reasons the outside dial itself would refuse (no main phone, line
// in use): found only after the transferring leg has left, they would silently drop the
// remaining party. `haric` is a call about to be ended whose SIM line does not count.
Hata aktarDenetle(Santral& s, const Baglanti& b, const Cagri& c, const std::string& hedef, int hat,
                  const Cagri* haric) REQUIRES(s.mu) {
  auto bacak = cihazBacagiKilitli(c, b);
  if (!bacak || !konusuyorYaDaBekliyor(*bacak)) return kGorusmedeDegil;
  if (c.ilkCalma || c.bacaklar.size() <= 1) return "önce görüşme bağlanmalı";
  if (Hata h = hedefDenetleKilitli(s, b, c, hedef, hat)) return h;
  if (!parkYeriMi(hedef) && !odaMi(hedef) && !s.cihazBulKilitli(hedef)) {
    if (!anaTelefonBagli(s)) return "ana telefon bağlı değil";
    if (hatMesgul(s, haric)) return "hat meşgul (aynı anda tek dış görüşme)";
  }
  return {};
}

// Moves the parties of `ikinci` into `birinci` and drops `ikinci` from the call table without
// a history record. Legs without a connection (a voicemail or greeting recorder) belong to
// what `ikinci` was doing: they are removed, which completes their files as a hang-up does,
// rather than moved, where they would record `birinci` and keep it from ever ending.
void icineAl(Santral& s, Cagri& birinci, Cagri& ikinci) REQUIRES(s.mu) {
  auto kopya = ikinci.bacaklar;
  for (const auto& g : kopya) {
    if (g->baglanti) s.tasiKilitli(g, birinci);
    else s.cikarKilitli(g, false);
  }
  kayitKapatKilitli(s, ikinci.kayit);
  const std::string no = ikinci.no;
  s.cagriAlani.cagrilar.erase(no);
}

}  // namespace

std::shared_ptr<Bacak> cihazBacagiKilitli(const Cagri& c, const Baglanti& b) {
  for (const auto& g : c.bacaklar)
    if (g->cihazBacagi() && g->baglanti.get() == &b) return g;
  return nullptr;
}

Hata bekletKilitli(Santral& s, const std::shared_ptr<Baglanti>& b, const std::string& no, bool ac) {
  auto c = cagriBulKilitli(s, no);
  if (!c) return kGorusmeYok;
  auto bacak = cihazBacagiKilitli(*c, *b);
  if (!bacak || !konusuyorYaDaBekliyor(*bacak)) return kGorusmedeDegil;
  bacak->durum = ac ? BacakDurumu::bekletti : BacakDurumu::konusuyor;
  for (const auto& g : c->bacaklar) {
    if (!g->cihazBacagi()) continue;
    Mesaj m = mesaj("bekletme");
    m.cagri = c->no;
    m.bekletme = ac;
    m.kimden = b->cihazId;
    Santral::gonder(*g, std::move(m));
  }
  return {};
}

Hata hedefDenetleKilitli(Santral& s, const Baglanti& b, const Cagri& c, const std::string& hedef, int hat) {
  if (parkYeriMi(hedef)) return yerdekiCagriKilitli(s, CagriTuru::park, hedef) ? Hata(hedef + " dolu") : Hata{};
  if (odaMi(hedef)) return {};
  if (s.cihazBulKilitli(hedef)) return hedef == b.cihazId ? Hata("kendinize aktaramazsınız") : Hata{};
  if (uyar(Desen::DisNumara, hedef)) {
    if (gsmBacagiVar(c))
      return "görüşme zaten dış hatta; aynı anda tek dış görüşme olduğu için dışarıya aktarılamaz";
    const Cihaz* cihaz = s.cihazBulKilitli(b.cihazId);
    if (!cihaz) return "bu cihazın dış arama izni yok";
    return disIzinKilitli(s, *cihaz, hat, hedef);
  }
  return hedef + " diye bir numara yok";
}

Hata aktarKilitli(Santral& s, const std::shared_ptr<Baglanti>& b, const std::string& no, const std::string& hedef,
                  int hat) {
  auto c = cagriBulKilitli(s, no);
  if (!c) return kGorusmeYok;
  if (Hata h = aktarDenetle(s, *b, *c, hedef, hat, nullptr)) return h;
  auto bacak = cihazBacagiKilitli(*c, *b);
  s.zamaniDurdurKilitli(*c);
  s.calanlariSusturKilitli(*c, true);
  s.cikarKilitli(bacak, true);
  c->hedef = hedef;
  if (parkYeriMi(hedef)) {
    c->tur = CagriTuru::park;
    c->yer = hedef;
    parkZamanlaKilitli(s, *c);
  } else if (odaMi(hedef)) {
    odayaTasiKilitli(s, *c, hedef);
  } else if (s.cihazBulKilitli(hedef)) {
    siraBaslatKilitli(s, *c, {SiraAdimi{{hedef}, s.ayarAlani.ayar.calmaSure}}, 0, hedef);
  } else if (Hata h = disAraKilitli(s, b, c.get(), hedef, hat)) {
    s.gunluk("aktarma dış arama: {}", h.mesaj);
  }
  s.toparlaKilitli(*c);
  return {};
}

Hata danisKilitli(Santral& s, const std::shared_ptr<Baglanti>& b, const std::string& no, const std::string& hedef,
                  int hat) {
  auto c = cagriBulKilitli(s, no);
  if (!c) return kGorusmeYok;
  auto bacak = cihazBacagiKilitli(*c, *b);
  if (!bacak || !konusuyorYaDaBekliyor(*bacak)) return kGorusmedeDegil;
  const BacakDurumu onceki = bacak->durum;
  bacak->durum = BacakDurumu::bekletti;
  if (Hata h = araKilitli(s, b, hedef, hat)) {
    bacak->durum = onceki;
    return h;
  }
  return {};
}

Sonuc<IkiGorusme> ikiGorusmeKilitli(Santral& s, const Baglanti& b, const std::string& birinci,
                                    const std::string& ikinci) {
  IkiGorusme g;
  g.birinci = cagriBulKilitli(s, birinci);
  if (!g.birinci) return basarisiz(kGorusmeYok);
  g.ikinci = cagriBulKilitli(s, ikinci);
  if (!g.ikinci) return basarisiz(kGorusmeYok);
  g.birinciBacak = cihazBacagiKilitli(*g.birinci, b);
  g.ikinciBacak = cihazBacagiKilitli(*g.ikinci, b);
  if (!g.birinciBacak || !g.ikinciBacak || g.birinci == g.ikinci) return basarisiz("iki görüşmede de olmalısınız");
  return g;
}

Hata aktarTamamKilitli(Santral& s, const std::shared_ptr<Baglanti>& b, const std::string& birinci,
                       const std::string& ikinci) {
  auto g = ikiGorusmeKilitli(s, *b, birinci, ikinci);
  if (!g) return g.error();
  Cagri& bir = *g->birinci;
  Cagri& iki = *g->ikinci;

  if (iki.ilkCalma) {
    // The consulted party has not answered: ring it again from the first call instead. The
    // transfer is checked before the consultation is ended, so a refusal leaves both calls
    // as they were. The consultation's own line is kept for an outside target.
    const std::string hedef = iki.hedef;
    const int hat = iki.hat;
    if (Hata h = aktarDenetle(s, *b, bir, hedef, hat, &iki)) return h;
    s.bitirKilitli(iki);
    g->birinciBacak->durum = BacakDurumu::konusuyor;
    return aktarKilitli(s, b, bir.no, hedef, hat);
  }

  s.zamaniDurdurKilitli(iki);
  s.cikarKilitli(g->birinciBacak, true);
  s.cikarKilitli(g->ikinciBacak, true);
  icineAl(s, bir, iki);
  bir.ilkCalma = false;
  kayitBaslatKilitli(s, bir);
  s.baglandiBildirKilitli(bir);
  s.toparlaKilitli(bir);
  return {};
}

Hata birlestirKilitli(Santral& s, const std::shared_ptr<Baglanti>& b, const std::string& birinci,
                      const std::string& ikinci) {
  auto g = ikiGorusmeKilitli(s, *b, birinci, ikinci);
  if (!g) return g.error();
  Cagri& bir = *g->birinci;
  Cagri& iki = *g->ikinci;
  if (iki.ilkCalma) return "önce karşı taraf açmalı";
  s.zamaniDurdurKilitli(iki);
  s.cikarKilitli(g->ikinciBacak, true);
  icineAl(s, bir, iki);
  g->birinciBacak->durum = BacakDurumu::konusuyor;
  s.baglandiBildirKilitli(bir);
  return {};
}

Hata tusKilitli(Santral& s, const std::shared_ptr<Baglanti>& b, const std::string& no, const std::string& tuslar) {
  auto c = cagriBulKilitli(s, no);
  if (!c) return kGorusmeYok;
  if (!uyar(Desen::Tuslar, tuslar)) return "geçersiz tuş";
  bool konusuyor = std::any_of(c->bacaklar.begin(), c->bacaklar.end(), [&](const auto& g) {
    return g->cihazBacagi() && g->baglanti == b && g->durum == BacakDurumu::konusuyor;
  });
  if (!konusuyor) return "bu görüşmede konuşmuyorsunuz";
  for (const auto& g : c->bacaklar) {
    if (!g->gsm || !g->baglanti) continue;
    Mesaj m = mesaj("gsm_tus");
    m.cagri = c->no;
    m.numara = tuslar;
    m.jeton = g->jeton;
    Santral::gonder(*g, std::move(m));
  }
  return {};
}

}  // namespace santral
