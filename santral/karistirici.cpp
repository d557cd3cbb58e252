// One pass of the 20 ms mixing clock: gather one frame per talking leg, build what each
// talking leg hears (the others, hold music, beeps), clip, deliver, record.
// Runs with the exchange's lock held; it allocates only what the design calls for (one
// new frame per device leg's received audio) and never waits.
#include <algorithm>

#include "santral/santral.h"

namespace santral {
namespace {

using Toplam = std::array<std::int32_t, kCerceveOrnek>;

void kirpVeYaz(const Toplam& t, Cerceve& cikti) {
  for (std::size_t i = 0; i < kCerceveOrnek; ++i) cikti[i] = static_cast<std::int16_t>(std::clamp(t[i], -32768, 32767));
}

// Moves up to 320 samples from the front of `kaynak` into `hedef` (added), zeros after.
template <class Hedef>
void onundenAl(std::deque<std::int16_t>& kaynak, Hedef& hedef, bool ekle) {
  std::size_t n = std::min(kaynak.size(), kCerceveOrnek);
  for (std::size_t i = 0; i < n; ++i) {
    if (ekle) hedef[i] += kaynak[i];
    else hedef[i] = kaynak[i];
  }
  if (!ekle)
    for (std::size_t i = n; i < kCerceveOrnek; ++i) hedef[i] = 0;
  kaynak.erase(kaynak.begin(), kaynak.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace

void Santral::tikKilitli(std::uint32_t zamanDamgasi) {
  gidenSesSayisi = 0;
  Cerceve muzikKaresi;
  Cerceve cikti;
  for (auto& [no, cp] : cagrilar) {
    Cagri& c = *cp;
    // Gather.
    for (const auto& b : c.bacaklar) {
      b->kare.reset();
      if (b->durum != durum::konusuyor) {
        b->gelen.clear();  // audio of ringing and held legs is thrown away
        continue;
      }
      if (b->baglanti && !b->gelen.empty()) {
        Cerceve k;
        std::copy_n(b->gelen.front().begin(), kCerceveOrnek, k.begin());
        b->kare = k;
        b->gelen.pop_front();
      }
      if (!b->baglanti && !b->oynat.empty()) {
        Cerceve k;
        onundenAl(b->oynat, k, false);
        b->kare = k;
      }
    }
    // Mix for every talking listener.
    bool muzikHazir = false;
    for (const auto& dinleyen : c.bacaklar) {
      if (dinleyen->durum != durum::konusuyor) continue;
      Toplam t{};
      bool baskaKonusan = false;
      for (const auto& b : c.bacaklar) {
        if (b == dinleyen || b->durum != durum::konusuyor) continue;
        baskaKonusan = true;
        if (b->kare)
          for (std::size_t i = 0; i < kCerceveOrnek; ++i) t[i] += (*b->kare)[i];
      }
      if (!baskaKonusan && c.muzikGerek()) {
        if (!muzikHazir) {
          for (std::size_t i = 0; i < kCerceveOrnek; ++i) muzikKaresi[i] = muzik[(c.muzikPos + i) % muzik.size()];
          c.muzikPos = (c.muzikPos + kCerceveOrnek) % muzik.size();
          muzikHazir = true;
        }
        for (std::size_t i = 0; i < kCerceveOrnek; ++i) t[i] += muzikKaresi[i];
      }
      if (!dinleyen->ek.empty()) onundenAl(dinleyen->ek, t, true);
      kirpVeYaz(t, cikti);
      // Deliver.
      if (dinleyen->baglanti) {
        Baglanti& bag = *dinleyen->baglanti;
        if (bag.ses) {
          ++dinleyen->sira;
          bag.ses(dinleyen->jeton, cikti);
        } else if (dinleyen->udp && bag.sifre) {
          if (gidenSesSayisi == gidenSes.size()) gidenSes.emplace_back();
          GidenSes& g = gidenSes[gidenSesSayisi++];
          g.adres = *dinleyen->udp;
          bag.sifre->sesMuhurle(dinleyen->jeton, zamanDamgasi, cikti, g.datagram);
        }
      } else if (dinleyen->kayit && dinleyen->oynat.empty()) {
        dinleyen->kayit->yaz(cikti);
      }
    }
    // Record the whole call.
    if (c.kayitta()) {
      Toplam t{};
      for (const auto& b : c.bacaklar)
        if (b->kare)
          for (std::size_t i = 0; i < kCerceveOrnek; ++i) t[i] += (*b->kare)[i];
      kirpVeYaz(t, cikti);
      c.kayit->yaz(cikti);
    }
  }
}

}  // namespace santral
