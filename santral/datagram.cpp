// Accepting audio datagrams from devices (the socket loop is in santral_ag.cpp).
#include "santral/santral.h"

namespace santral {

bool Santral::sesAlKilitli(std::span<const std::uint8_t> d, const UdpAdres& kaynak) {
  if (d.size() <= 33 || d[0] != 'A' || d[1] != 'S') return false;
  std::uint32_t jeton = (std::uint32_t{d[2]} << 24) | (std::uint32_t{d[3]} << 16) | (std::uint32_t{d[4]} << 8) | d[5];
  std::uint64_t sayac = 0;
  for (int i = 6; i < 14; ++i) sayac = (sayac << 8) | d[static_cast<std::size_t>(i)];

  auto it = cihazAlani.jetonlar.find(jeton);
  if (it == cihazAlani.jetonlar.end()) return false;
  Bacak& bacak = *it->second;
  if (!bacak.baglanti || !bacak.baglanti->sifre || !(bacak.baglanti->ip == kaynak.ip)) return false;
  if (sayac <= bacak.sonSira) return false;

  std::array<std::int16_t, kCerceveOrnek> ornekler;
  AcilanSes acilan = sesAc(*bacak.baglanti->sifre->cihazdan, kSesCihazdan, d, ornekler);
  if (!acilan.kabul) return false;

  bacak.sonSira = sayac;
  bacak.udp = kaynak;
  if (acilan.ornekSayisi == kCerceveOrnek) {
    if (bacak.gelen.size() >= kGelenSiniri) bacak.gelen.pop_front();
    bacak.gelen.emplace_back(ornekler.begin(), ornekler.end());
  }
  return true;
}

}  // namespace santral
