// Cost of the AI legs' audio per 20 ms mixing tick: for each leg, the exchange's frame
// down to 8 kHz G.711 (g711Indir), one 160-byte packet from the provider up to 16 kHz
// (g711Yukselt) and into the leg's queue (ekle), and the mixer's frame out of it (kare).
// `pay_yuzde` is what 8 AI legs cost the tick, in percent.
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/tik_payi.h"
#include "santral/yz_ses.h"

namespace santral {
namespace {

constexpr int kBacak = 8;

void BM_YzSesTik(benchmark::State& st) {
  const auto yuk = static_cast<std::uint8_t>(st.range(0));
  std::array<std::int16_t, kCerceveOrnek> kare{};
  for (std::size_t i = 0; i < kare.size(); ++i)
    kare[i] = static_cast<std::int16_t>(9000 * std::sin(0.2 * static_cast<double>(i)));
  std::array<std::uint8_t, kCerceveOrnek / 2> paket{};
  std::array<std::int16_t, kCerceveOrnek> genis{};
  std::vector<std::unique_ptr<YzKuyruk>> kuyruklar;
  std::vector<std::int16_t> tasinan(kBacak, 0);
  for (int i = 0; i < kBacak; ++i) kuyruklar.push_back(std::make_unique<YzKuyruk>(kYzSinirKonusma));
  for (auto _ : st) {
    for (int b = 0; b < kBacak; ++b) {
      benchmark::DoNotOptimize(g711Indir(kare, yuk, paket));
      benchmark::DoNotOptimize(g711Yukselt(paket, yuk, tasinan[static_cast<std::size_t>(b)], genis));
      kuyruklar[static_cast<std::size_t>(b)]->ekle(genis);
      auto c = kuyruklar[static_cast<std::size_t>(b)]->kare();
      benchmark::DoNotOptimize(c);
    }
  }
  tikPayiYaz(st);
}
BENCHMARK(BM_YzSesTik)->ArgName("yuk")->Arg(0)->Arg(8);

}  // namespace
}  // namespace santral
