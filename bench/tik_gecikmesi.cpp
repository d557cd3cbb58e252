// Tick lateness of the mixing clock while phones talk: runs an exchange in this process on
// loopback, waits until an outside load (kvx-telefon -yuk) has CAGRI calls talking, then
// prints the percentiles of the clock's wake-up lateness and of how long its passes held
// the lock over the next SANIYE seconds.
// Usage: tik_gecikmesi VERI_KLASORU SANIYE [CAGRI]   (writes the device address to VERI/adres)
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <thread>

#include "santral/santral.h"

namespace {

// Calls in progress, and whether every leg of every call talks.
std::pair<std::size_t, bool> cagrilar(santral::Santral& s) {
  santral::KilitTut k(s.mu);
  bool hepsi = true;
  for (const auto& [_, c] : s.cagriAlani.cagrilar)
    for (const auto& b : c->bacaklar) hepsi = hepsi && b->durum == santral::BacakDurumu::konusuyor;
  return {s.cagriAlani.cagrilar.size(), hepsi};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "kullanım: tik_gecikmesi VERI SANIYE [CAGRI]\n");
    return 2;
  }
  const int saniye = std::atoi(argv[2]);
  const std::size_t hedef = argc == 4 ? static_cast<std::size_t>(std::atoi(argv[3])) : 0;
  auto s = santral::Santral::Yeni(argv[1]);
  if (!s) {
    std::fprintf(stderr, "%s\n", s.error().mesaj.c_str());
    return 1;
  }
  (*s)->Gunluk = [](const std::string& satir) { std::fprintf(stderr, "%s\n", satir.c_str()); };
  if (auto h = (*s)->Dinle("127.0.0.1:0", "127.0.0.1:0", "127.0.0.1:0")) {
    std::fprintf(stderr, "%s\n", h.mesaj.c_str());
    return 1;
  }
  std::ofstream(std::string(argv[1]) + "/adres") << (*s)->Adresler().cihazTcp;
  std::thread sun([&] { (*s)->Sun(); });
  // The phones connect and call first; only the talking is measured: from when every leg
  // talks, or 5 s after the last call was made.
  for (int i = 0, tamam = 0; i < 3000 && tamam < 50; ++i) {
    auto [n, hepsi] = cagrilar(**s);
    if (n >= hedef && hepsi) break;
    if (n >= hedef) ++tamam;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::this_thread::sleep_for(std::chrono::seconds(saniye));
  const auto [cagri, hepsi] = cagrilar(**s);
  const std::size_t tikler = static_cast<std::size_t>(saniye) * 50;
  auto yaz = [&](const char* ad, std::vector<std::uint32_t> v) {
    if (v.size() > tikler) v.erase(v.begin(), v.end() - static_cast<std::ptrdiff_t>(tikler));  // the window only
    std::sort(v.begin(), v.end());
    auto yuzde = [&](double q) { return v.empty() ? 0u : v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))]; };
    std::printf("%zu tik, %zu çağrı%s: %s p50 %u µs, p99 %u µs, en çok %u µs (p99 20 ms'nin %%%.1f'i)\n", v.size(),
                cagri, hepsi ? "" : " (konuşmayan bacak var)", ad, yuzde(0.5), yuzde(0.99), v.empty() ? 0u : v.back(),
                yuzde(0.99) / 200.0);
  };
  yaz("gecikme", (*s)->tikGecikmeleri());
  yaz("geçiş süresi", (*s)->tikSureleri());
  std::fflush(stdout);
  (*s)->Durdur("ölçüm bitti");
  sun.join();
  return 0;
}
