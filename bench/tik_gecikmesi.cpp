// Tick lateness of the mixing clock while phones talk: runs an exchange in this process on
// loopback, waits while an outside load (kvx-telefon -yuk) calls through it, then prints
// the lateness percentiles of the clock's wake-ups.
// Usage: tik_gecikmesi VERI_KLASORU SANIYE   (writes the device address to VERI/adres)
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <thread>

#include "santral/santral.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "kullanım: tik_gecikmesi VERI SANIYE\n");
    return 2;
  }
  auto s = santral::Santral::Yeni(argv[1]);
  if (!s) {
    std::fprintf(stderr, "%s\n", s.error().mesaj.c_str());
    return 1;
  }
  if (auto h = (*s)->Dinle("127.0.0.1:0", "127.0.0.1:0", "127.0.0.1:0")) {
    std::fprintf(stderr, "%s\n", h.mesaj.c_str());
    return 1;
  }
  std::ofstream(std::string(argv[1]) + "/adres") << (*s)->Adresler().cihazTcp;
  std::thread sun([&] { (*s)->Sun(); });
  std::this_thread::sleep_for(std::chrono::seconds(std::atoi(argv[2])));
  auto g = (*s)->tikGecikmeleri();
  std::size_t cagri;
  {
    std::lock_guard k((*s)->mu);
    cagri = (*s)->cagrilar.size();
  }
  std::sort(g.begin(), g.end());
  auto yuzde = [&](double p) { return g.empty() ? 0u : g[static_cast<std::size_t>(p * (g.size() - 1))]; };
  std::printf("%zu tik, %zu çağrı: gecikme p50 %u µs, p99 %u µs, en çok %u µs\n", g.size(), cagri, yuzde(0.5),
              yuzde(0.99), g.empty() ? 0u : g.back());
  (*s)->Durdur("ölçüm bitti");
  sun.join();
  return 0;
}
