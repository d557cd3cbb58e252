#pragma once
// The mixing pass as it first was: every talking listener adds up the other talking legs'
// frames one by one (one pass over the call per listener, so a room costs the square of
// its size). Kept as the reference the optimised pass is checked and measured against.
#include <algorithm>
#include <array>
#include <deque>

#include "santral/karistirici.h"
#include "santral/santral.h"

namespace santral::referans {


using Toplam = std::array<std::int32_t, kCerceveOrnek>;

inline void kirpVeYaz(const Toplam& t, Cerceve& cikti) {
  for (std::size_t i = 0; i < kCerceveOrnek; ++i) cikti[i] = static_cast<std::int16_t>(std::clamp(t[i], -32768, 32767));
}

template <class Hedef>
void onundenAl(std::deque<std::int16_t>& kaynak, Hedef& hedef) {
  std::size_t n = std::min(kaynak.size(), kCerceveOrnek);
  for (std::size_t i = 0; i < n; ++i) hedef[i] += kaynak[i];
  kaynak.erase(kaynak.begin(), kaynak.begin() + static_cast<std::ptrdiff_t>(n));
}

inline void tekTekKaristir(Santral& s, std::uint32_t zamanDamgasi) {
  s.gidenSesSayisi = 0;
  s.gidenZaman = zamanDamgasi;
  Cerceve muzikKaresi;
  Cerceve cikti;
  for (auto& [no, cp] : s.cagriAlani.cagrilar) {
    Cagri& c = *cp;
    for (const auto& b : c.bacaklar) {
      b->kare.reset();
      if (b->durum != BacakDurumu::konusuyor) {
        b->gelen.clear();
        b->gelenDolu = 0;
        continue;
      }
      if (b->baglanti) gelenKaresiniAl(*b);  // the queue's policy is not what this compares
      if (!b->baglanti && !b->oynat.empty()) {
        Cerceve k;
        b->oynat.al(k);
        b->kare = k;
      }
    }
    bool muzikHazir = false;
    for (const auto& dinleyen : c.bacaklar) {
      if (dinleyen->durum != BacakDurumu::konusuyor) continue;
      Toplam t{};
      bool baskaKonusan = false;
      for (const auto& b : c.bacaklar) {
        if (b == dinleyen || b->durum != BacakDurumu::konusuyor) continue;
        baskaKonusan = true;
        if (b->kare)
          for (std::size_t i = 0; i < kCerceveOrnek; ++i) t[i] += (*b->kare)[i];
      }
      if (!baskaKonusan && c.muzikGerek()) {
        if (!muzikHazir) {
          for (std::size_t i = 0; i < kCerceveOrnek; ++i) muzikKaresi[i] = s.sesAlani.muzik[(c.muzikPos + i) % s.sesAlani.muzik.size()];
          c.muzikPos = (c.muzikPos + kCerceveOrnek) % s.sesAlani.muzik.size();
          muzikHazir = true;
        }
        for (std::size_t i = 0; i < kCerceveOrnek; ++i) t[i] += muzikKaresi[i];
      }
      if (!dinleyen->ek.empty()) onundenAl(dinleyen->ek, t);
      kirpVeYaz(t, cikti);
      if (dinleyen->baglanti) {
        Baglanti& bag = *dinleyen->baglanti;
        if (bag.ses) {
          ++dinleyen->sira;
          bag.ses(dinleyen->jeton, cikti);
        } else if (dinleyen->udp && bag.sifre) {
          s.gidenSesKoy(*dinleyen, cikti);
        }
      } else if (dinleyen->kayit && dinleyen->oynat.empty()) {
        dinleyen->kayit->yaz(cikti);
      }
    }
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

}  // namespace santral::referans
