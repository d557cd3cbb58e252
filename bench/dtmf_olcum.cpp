// Cost of reading keys in a greeting call: dtmfKare on one 320-sample frame against two
// floors over the same frame, with the coefficients computed beforehand:
//   - `oran`: over eight bare Goertzel passes, one filter after the other (target: within 1.2);
//   - `oran_birlikte`: over the eight bare filters run together in one pass over the samples,
//     the same loop shape dtmfKare uses, so this is what the tests around the filters cost.
// All three are timed in the same benchmark, alternating in batches, so the machine's noise
// hits them alike. `pay_yuzde` is what 8 simultaneous greeting callers cost the 20 ms mixing
// tick, in percent.
// Frames: a key tone (every test runs to the end), white noise at speech level (fails the
// power tests after all eight filters) and silence (fails the level test at once).
#include <array>
#include <chrono>
#include <cmath>
#include <numbers>
#include <random>

#include <benchmark/benchmark.h>

#include "santral/dtmf.h"

namespace santral {
namespace {

using Saat = std::chrono::steady_clock;
using Kare = std::array<std::int16_t, kCerceveOrnek>;
constexpr double kTik = 0.020;  // seconds
constexpr int kCagri = 8;
constexpr int kParti = 2000;  // frames per timed batch
constexpr std::array<double, 8> kFrekans{697, 770, 852, 941, 1209, 1336, 1477, 1633};

Kare kareUret(int tur) {
  Kare k{};
  std::mt19937 r(7);
  std::uniform_int_distribution<int> gurultu(-3000, 3000);
  for (std::size_t i = 0; i < k.size(); ++i) {
    const double t = static_cast<double>(i) / 16000.0;
    if (tur == 0)
      k[i] = static_cast<std::int16_t>(6000 * std::sin(2 * std::numbers::pi * 770 * t) + 6000 * std::sin(2 * std::numbers::pi * 1336 * t));
    else if (tur == 1) k[i] = static_cast<std::int16_t>(gurultu(r));
  }
  return k;
}

// The floors are kept out of line, as dtmfKare is in its library: inlined into the timing
// loop, the compiler schedules them worse and the floor is no longer one.

// Eight Goertzel filters and nothing else.
[[gnu::noinline]] double sekizGoertzel(const Kare& k, const std::array<double, 8>& c) {
  double toplam = 0;
  for (double ci : c) {
    double s1 = 0, s2 = 0;
    for (std::int16_t x : k) {
      const double s0 = x + ci * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    toplam += s1 * s1 + s2 * s2 - ci * s1 * s2;
  }
  return toplam;
}

// The same eight filters advanced together, sample by sample.
[[gnu::noinline]] double sekizBirlikte(const Kare& k, const std::array<double, 8>& katsayi) {
  const std::array<double, 8> c = katsayi;  // a local copy: the loop need not reload it
  std::array<double, 8> s1{}, s2{};
  for (std::int16_t x : k) {
    const double v = x;
    for (std::size_t i = 0; i < 8; ++i) {
      const double s0 = v + c[i] * s1[i] - s2[i];
      s2[i] = s1[i];
      s1[i] = s0;
    }
  }
  double toplam = 0;
  for (std::size_t i = 0; i < 8; ++i) toplam += s1[i] * s1[i] + s2[i] * s2[i] - c[i] * s1[i] * s2[i];
  return toplam;
}

void BM_DtmfKareTabanaKarsi(benchmark::State& st) {
  const Kare kare = kareUret(static_cast<int>(st.range(0)));
  std::array<double, 8> c{};
  for (std::size_t i = 0; i < c.size(); ++i) c[i] = 2 * std::cos(6.283185307179586 * kFrekans[i] / 16000.0);
  double dtmfSn = 0, tabanSn = 0, birlikteSn = 0;
  std::int64_t n = 0;
  for (auto _ : st) {
    auto t0 = Saat::now();
    for (int i = 0; i < kParti; ++i) benchmark::DoNotOptimize(dtmfKare(kare));
    auto t1 = Saat::now();
    for (int i = 0; i < kParti; ++i) benchmark::DoNotOptimize(sekizGoertzel(kare, c));
    auto t2 = Saat::now();
    for (int i = 0; i < kParti; ++i) benchmark::DoNotOptimize(sekizBirlikte(kare, c));
    auto t3 = Saat::now();
    dtmfSn += std::chrono::duration<double>(t1 - t0).count();
    tabanSn += std::chrono::duration<double>(t2 - t1).count();
    birlikteSn += std::chrono::duration<double>(t3 - t2).count();
    n += kParti;
  }
  const double kareBasina = dtmfSn / static_cast<double>(n);
  st.counters["dtmf_ns"] = kareBasina * 1e9;
  st.counters["taban_ns"] = tabanSn / static_cast<double>(n) * 1e9;
  st.counters["oran"] = tabanSn > 0 ? dtmfSn / tabanSn : 0.0;
  st.counters["oran_birlikte"] = birlikteSn > 0 ? dtmfSn / birlikteSn : 0.0;
  st.counters["pay_yuzde"] = kCagri * kareBasina / kTik * 100.0;
}
BENCHMARK(BM_DtmfKareTabanaKarsi)->ArgName("kare")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace santral
