#pragma once
// Counters for a benchmark whose every iteration is one 20 ms mixing tick's worth of work:
// `tik_ns`, the time per tick, and `pay_yuzde`, that time as a share of the tick in percent.
#include <benchmark/benchmark.h>

namespace santral {

inline void tikPayiYaz(benchmark::State& st) {
  constexpr double kTik = 0.020;  // seconds
  const auto n = static_cast<double>(st.iterations());
  st.counters["tik_ns"] = benchmark::Counter(n * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  st.counters["pay_yuzde"] =
      benchmark::Counter(n * kTik / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace santral
