#include "santral/dtmf.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "santral/wav.h"

namespace santral {
namespace {

constexpr double kIkiPi = 6.283185307179586;

// Low group (rows) then high group (columns), ITU-T Q.23.
constexpr std::array<double, 8> kFrekans{697, 770, 852, 941, 1209, 1336, 1477, 1633};
constexpr char kTablo[] = "123A456B789C*0#D";  // row by row

constexpr std::int64_t kEnAzOrtalamaKare = 40000;  // RMS 200
constexpr double kGrupEnAz = 0.15;                  // each group's best, of the reference power
constexpr double kToplamEnAz = 0.6;                 // both bests together
constexpr double kGrupUstunluk = 6.0;               // best over the group's second

double katsayi(double frekans) { return 2.0 * std::cos(kIkiPi * frekans / static_cast<double>(kOrnekHizi)); }

// The eight filter coefficients, computed on first use rather than per frame.
const std::array<double, 8>& katsayilar() {
  static const std::array<double, 8> k = [] {
    std::array<double, 8> c{};
    for (std::size_t i = 0; i < c.size(); ++i) c[i] = katsayi(kFrekans[i]);
    return c;
  }();
  return k;
}

double sonGuc(double s1, double s2, double c) { return s1 * s1 + s2 * s2 - c * s1 * s2; }

struct GrupSecimi {
  int en = -1;  // index of the best frequency inside the group
  double iyi = -std::numeric_limits<double>::infinity();
  double ikinci = -std::numeric_limits<double>::infinity();
};

// Best and second-best of four powers in order; a tie keeps the earlier frequency.
GrupSecimi sec(const double* guc) {
  GrupSecimi g;
  for (int i = 0; i < 4; ++i) {
    if (guc[i] > g.iyi) {
      g.ikinci = g.iyi;
      g.iyi = guc[i];
      g.en = i;
    } else {
      g.ikinci = std::max(g.ikinci, guc[i]);
    }
  }
  return g;
}

void artir(int& n) {
  if (n < std::numeric_limits<int>::max()) ++n;  // a call could outlive the counter
}

}  // namespace

double goertzel(std::span<const std::int16_t> ornekler, double frekans) {
  const double c = katsayi(frekans);
  double s1 = 0.0, s2 = 0.0;
  for (const std::int16_t x : ornekler) {
    const double s0 = x + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return sonGuc(s1, s2, c);
}

char dtmfKare(std::span<const std::int16_t> ornekler) {
  const std::size_t n = ornekler.size();
  if (n == 0) return 0;

  std::int64_t enerji = 0;
  for (const std::int16_t x : ornekler) enerji += static_cast<std::int64_t>(x) * x;
  if (enerji < kEnAzOrtalamaKare * static_cast<std::int64_t>(n)) return 0;  // silence stops here

  // All eight filters in one pass over the frame; each still runs exactly the
  // sample-by-sample recurrence of goertzel().
  const auto& c = katsayilar();
  std::array<double, 8> s1{}, s2{};
  for (const std::int16_t x : ornekler) {
    const double v = x;
    for (std::size_t k = 0; k < 8; ++k) {
      const double s0 = v + c[k] * s1[k] - s2[k];
      s2[k] = s1[k];
      s1[k] = s0;
    }
  }

  // The power a single pure tone holding all of the frame's energy would give.
  const double referans = static_cast<double>(enerji) * static_cast<double>(n) / 2.0;

  std::array<double, 8> guc;
  for (std::size_t k = 0; k < 8; ++k) guc[k] = sonGuc(s1[k], s2[k], c[k]);
  const GrupSecimi alt = sec(&guc[0]), ust = sec(&guc[4]);

  if (alt.iyi < kGrupEnAz * referans || ust.iyi < kGrupEnAz * referans) return 0;
  if (alt.iyi + ust.iyi < kToplamEnAz * referans) return 0;
  if (alt.iyi < kGrupUstunluk * alt.ikinci || ust.iyi < kGrupUstunluk * ust.ikinci) return 0;
  return kTablo[alt.en * 4 + ust.en];
}

char dtmfOkuyucu::oku(std::span<const std::int16_t, kCerceveOrnek> kare) {
  const char tus = dtmfKare(kare);
  if (tus == 0) {
    artir(bos);
    if (bos >= 2) {
      aday = 0;
      sayi = 0;
      bildi = false;
    }
    return 0;
  }
  bos = 0;
  if (tus != aday) {
    aday = tus;
    sayi = 1;
    bildi = false;
    return 0;
  }
  artir(sayi);
  if (sayi >= 2 && !bildi) {
    bildi = true;
    return tus;
  }
  return 0;
}

}  // namespace santral
