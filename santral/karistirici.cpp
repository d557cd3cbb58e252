// One pass of the 20 ms mixing clock: gather one frame per talking leg, build what each
// talking leg hears (the others, hold music, beeps), clip, deliver, record; then hand the
// keys heard in greeting calls to the greeting.
// Runs with the exchange's lock held, in parts (karistirKilitli) so the clock can let the
// lock go between them; it allocates only what the design calls for (one new frame per
// device leg's received audio) and never waits.
#include <algorithm>
#include <cassert>
#include <optional>

#include "santral/karistirici.h"
#include "santral/karsilama.h"
#include "santral/santral.h"
#include "santral/yz_uc.h"

namespace santral {
namespace {

using Toplam = std::array<std::int32_t, kCerceveOrnek>;

void kirpVeYaz(const Toplam& t, Cerceve& cikti) {
  for (std::size_t i = 0; i < kCerceveOrnek; ++i) cikti[i] = static_cast<std::int16_t>(std::clamp(t[i], -32768, 32767));
}

// t minus `eksi`, clipped; without `eksi` just t clipped.
void farkKirpYaz(const Toplam& t, const std::optional<Cerceve>& eksi, Cerceve& cikti) {
  if (!eksi) return kirpVeYaz(t, cikti);
  for (std::size_t i = 0; i < kCerceveOrnek; ++i)
    cikti[i] = static_cast<std::int16_t>(std::clamp(t[i] - (*eksi)[i], -32768, 32767));
}

// Moves up to 320 samples from the front of `kaynak` into `hedef`, added to what it holds.
template <class Hedef>
void onundenAl(std::deque<std::int16_t>& kaynak, Hedef& hedef) {
  std::size_t n = std::min(kaynak.size(), kCerceveOrnek);
  for (std::size_t i = 0; i < n; ++i) hedef[i] += kaynak[i];
  kaynak.erase(kaynak.begin(), kaynak.begin() + static_cast<std::ptrdiff_t>(n));
}

std::int64_t enerji(const Ornekler& k) {
  std::int64_t e = 0;
  for (std::int16_t o : k) e += std::int32_t{o} * o;
  return e;
}

}  // namespace

// A backlog left by a burst, or by a phone whose clock runs fast, would otherwise keep its
// delay for the rest of the call. A second of patience lets a short burst drain by itself
// when the phone falls behind again; after that the backlog goes a frame every 100 ms
// (a 100 ms burst is gone well within 2 s), and the frame lost is the one whose loss is
// least heard.
void gelenKaresiniAl(Bacak& b) {
  if (b.gelen.size() <= kGelenHedef) {
    b.gelenDolu = 0;
  } else if (++b.gelenDolu >= kGelenSabir) {
    b.gelen.erase(std::min_element(b.gelen.begin(), b.gelen.end(),
                                   [](const Ornekler& x, const Ornekler& y) { return enerji(x) < enerji(y); }));
    b.gelenDolu = kGelenSabir - kGelenAra;
  }
  if (b.gelen.empty()) return;
  Cerceve& k = b.kare.emplace();
  std::copy_n(b.gelen.front().begin(), kCerceveOrnek, k.begin());
  b.gelen.pop_front();
}

void Santral::gidenSesKoy(const Bacak& dinleyen, const Cerceve& kare) {
  if (gidenSesSayisi == gidenSes.size()) gidenSes.emplace_back();
  GidenSes& g = gidenSes[gidenSesSayisi++];
  g.adres = *dinleyen.udp;
  g.bag = dinleyen.baglanti;
  g.jeton = dinleyen.jeton;
  g.kare = kare;
}

void Santral::gidenSesiMuhurle() {
  for (std::size_t i = 0; i < gidenSesSayisi; ++i) {
    GidenSes& g = gidenSes[i];
    g.bag->sifre->sesMuhurle(g.jeton, gidenZaman, g.kare, g.datagram);
    g.bag.reset();
  }
}

void Santral::tikKilitli(std::uint32_t zamanDamgasi) {
  tikBaslaKilitli(zamanDamgasi);
  std::string sonraki;
  (void)karistirKilitli(sonraki, std::chrono::steady_clock::time_point::max());
  tikBitirKilitli();
}

void Santral::tikBaslaKilitli(std::uint32_t zamanDamgasi) {
  assert(cagriAlani.saatIsi == std::thread::id() || cagriAlani.saatIsi == std::this_thread::get_id());
  gidenSesSayisi = 0;
  gidenZaman = zamanDamgasi;
  cagriAlani.tuslar.clear();
  ++cagriAlani.gecis;
}

bool Santral::karistirKilitli(std::string& sonraki, std::chrono::steady_clock::time_point bitis) {
  assert(cagriAlani.saatIsi == std::thread::id() || cagriAlani.saatIsi == std::this_thread::get_id());
  const std::uint64_t gecis = cagriAlani.gecis;
  // A leg this pass already delivered to was moved here from a call mixed before: it
  // neither speaks nor hears again until the next pass.
  auto konusuyor = [&](const Bacak& b) { return b.durum == BacakDurumu::konusuyor && b.gecis != gecis; };
  Cerceve muzikKaresi;
  Cerceve cikti;
  Toplam toplam;
  Toplam t;
  bool ilk = true;  // a part mixes at least one call, so the pass always ends
  for (auto it = cagriAlani.cagrilar.lower_bound(sonraki); it != cagriAlani.cagrilar.end(); ++it, ilk = false) {
    if (!ilk && std::chrono::steady_clock::now() >= bitis) {
      sonraki = it->first;
      return false;
    }
    const std::shared_ptr<Cagri>& cp = it->second;
    Cagri& c = *cp;
    // Gather, and add up everything said in the call once.
    toplam.fill(0);
    std::size_t konusan = 0;
    for (const auto& b : c.bacaklar) {
      b->kare.reset();
      if (!konusuyor(*b)) {
        if (b->durum != BacakDurumu::konusuyor) {
          b->gelen.clear();  // audio of ringing and held legs is thrown away
          b->gelenDolu = 0;
        }
        continue;
      }
      ++konusan;
      if (b->baglanti) gelenKaresiniAl(*b);
      if (!b->baglanti && !b->oynat.empty()) b->oynat.al(b->kare.emplace());
      if (b->yz)
        if (auto k = b->yz->q.kare()) b->kare = *k;
      if (!b->kare) continue;
      for (std::size_t i = 0; i < kCerceveOrnek; ++i) toplam[i] += (*b->kare)[i];
      // The caller of a greeting call: keys are handled once every call is mixed, since
      // handling one may add, move or end calls.
      if (c.ivr && b->gsm)
        if (char tus = c.ivr->arayanKaresi(*b->kare)) cagriAlani.tuslar.emplace_back(cp, tus);
    }
    // Mix for every talking listener: the call's sum minus what the listener said. The
    // sums are exact 32-bit integers until clipping, so this is the same as adding up the
    // other legs one by one, at one pass per leg instead of one per pair.
    const bool muzikle = konusan < 2 && c.muzikGerek();  // nobody else talks
    bool muzikHazir = false;
    for (const auto& dinleyen : c.bacaklar) {
      if (!konusuyor(*dinleyen)) continue;
      if (!muzikle && dinleyen->ek.empty()) {
        farkKirpYaz(toplam, dinleyen->kare, cikti);  // the usual case: nothing to add
      } else {
        if (dinleyen->kare)
          for (std::size_t i = 0; i < kCerceveOrnek; ++i) t[i] = toplam[i] - (*dinleyen->kare)[i];
        else
          t = toplam;
        if (muzikle) {
          if (!muzikHazir) {
            for (std::size_t i = 0; i < kCerceveOrnek; ++i) muzikKaresi[i] = sesAlani.muzik[(c.muzikPos + i) % sesAlani.muzik.size()];
            c.muzikPos = (c.muzikPos + kCerceveOrnek) % sesAlani.muzik.size();
            muzikHazir = true;
          }
          for (std::size_t i = 0; i < kCerceveOrnek; ++i) t[i] += muzikKaresi[i];
        }
        if (!dinleyen->ek.empty()) onundenAl(dinleyen->ek, t);
        kirpVeYaz(t, cikti);
      }
      // Deliver.
      dinleyen->gecis = gecis;
      if (dinleyen->baglanti) {
        Baglanti& bag = *dinleyen->baglanti;
        if (bag.ses) {
          ++dinleyen->sira;
          bag.ses(dinleyen->jeton, cikti);
        } else if (dinleyen->udp && bag.sifre) {
          gidenSesKoy(*dinleyen, cikti);
        }
      } else if (dinleyen->yz) {
        (void)dinleyen->yz->gidenKoy(cikti);  // a full queue drops the frame: the AI's link lags
      } else if (dinleyen->kayit && dinleyen->oynat.empty()) {
        dinleyen->kayit->yaz(cikti);
      }
    }
    // Record the whole call: only talking legs have a frame, so this is the call's sum.
    if (c.kayitta()) {
      kirpVeYaz(toplam, cikti);
      c.kayit->yaz(cikti);
    }
  }
  return true;
}

void Santral::tikBitirKilitli() {
  for (auto& [c, tus] : cagriAlani.tuslar)
    if (kayitliMiKilitli(*c)) ivrTusKilitli(*this, *c, tus);
  cagriAlani.tuslar.clear();
}


}  // namespace santral
