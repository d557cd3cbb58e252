// Accepting audio datagrams from devices (the socket loop is in santral_ag.cpp).
#include <array>
#include <optional>

#include "santral/santral.h"

namespace santral {

// The lock is held only to find the leg and to hand it the frame; the frame is opened in
// between, without it (the connection in `bag` keeps its key alive, and a key never
// changes). A leg that went, or a newer frame that came, meanwhile wins.
bool Santral::sesAl(std::span<const std::uint8_t> d, const UdpAdres& kaynak) {
  if (d.size() <= 33 || d[0] != 'A' || d[1] != 'S') return false;
  std::uint32_t jeton = (std::uint32_t{d[2]} << 24) | (std::uint32_t{d[3]} << 16) | (std::uint32_t{d[4]} << 8) | d[5];
  std::uint64_t sayac = 0;
  for (int i = 6; i < 14; ++i) sayac = (sayac << 8) | d[static_cast<std::size_t>(i)];

  std::shared_ptr<Baglanti> bag;
  {
    KilitTut kilit(mu);
    Bacak* bacak = sesBacagiKilitli(jeton, sayac, kaynak);
    if (!bacak) return false;
    bag = bacak->baglanti;
  }
  std::array<std::int16_t, kCerceveOrnek> ornekler;
  AcilanSes acilan = sesAc(*bag->sifre->cihazdan, kSesCihazdan, d, ornekler);
  if (!acilan.kabul) return false;
  std::optional<Ornekler> kare;
  if (acilan.ornekSayisi == kCerceveOrnek) kare.emplace(ornekler.begin(), ornekler.end());

  std::optional<Ornekler> atilan;  // freed after the lock
  KilitTut kilit(mu);
  Bacak* bacak = sesBacagiKilitli(jeton, sayac, kaynak);
  if (!bacak || bacak->baglanti != bag) return false;
  bacak->sonSira = sayac;
  bacak->udp = kaynak;
  if (kare) {
    if (bacak->gelen.size() >= kGelenSiniri) {
      atilan = std::move(bacak->gelen.front());
      bacak->gelen.pop_front();
    }
    bacak->gelen.push_back(std::move(*kare));
  }
  return true;
}

Bacak* Santral::sesBacagiKilitli(std::uint32_t jeton, std::uint64_t sayac, const UdpAdres& kaynak) {
  auto it = cihazAlani.jetonlar.find(jeton);
  if (it == cihazAlani.jetonlar.end()) return nullptr;
  Bacak& bacak = *it->second;
  if (!bacak.baglanti || !bacak.baglanti->sifre || !(bacak.baglanti->ip == kaynak.ip)) return nullptr;
  if (sayac <= bacak.sonSira) return nullptr;
  return &bacak;
}

}  // namespace santral
