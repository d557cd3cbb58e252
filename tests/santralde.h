#pragma once
// An exchange running in process with simulated phones paired as extensions, and what the
// call tests need to look at them: message waits, received frames, tone levels.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "calisan_santral.h"
#include "test_telefonu.h"
#include "tools/telefon/telefon.h"

namespace santral::test {

using namespace std::chrono_literals;
using Saat = std::chrono::steady_clock;
using telefon::Telefon;
using Cerceveler = std::vector<std::vector<std::int16_t>>;

inline constexpr double kDuyulur = 3000;  // a tone of amplitude 6000 is in the frame
inline constexpr double kDuyulmaz = 300;  // no more than leakage
inline constexpr auto kBekle = 3s;        // generous bound for a message that must come

// Amplitude of the `hz` component of a frame: Goertzel over a Hann window, scaled so that
// a sine of amplitude A that fills the frame gives about A.
inline double ton(std::span<const std::int16_t> x, double hz) {
  const double k = 2 * std::cos(2 * std::numbers::pi * hz / 16000.0);
  double s1 = 0, s2 = 0, pencere = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(x.size() - 1));
    pencere += w;
    const double s = w * x[i] + k * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return 2 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - k * s1 * s2)) / pencere;
}

inline int tepe(std::span<const std::int16_t> x) {
  int t = 0;
  for (auto o : x) t = std::max(t, std::abs(static_cast<int>(o)));
  return t;
}

// The next `n` frames (keep-alives skipped) the phone receives for `jeton`; with `sesli`,
// only frames that carry sound. Fewer when the time runs out.
inline Cerceveler gelenCerceveler(Telefon& t, std::uint32_t jeton, std::size_t n, bool sesli, Saat::duration sure = kBekle) {
  Cerceveler c;
  const auto son = Saat::now() + sure;
  while (c.size() < n && Saat::now() < son) {
    auto g = t.sesBekle(jeton, std::chrono::duration_cast<std::chrono::milliseconds>(son - Saat::now()));
    if (!g) break;
    if (g->ornekler.empty() || (sesli && tepe(g->ornekler) < 1000)) continue;
    c.push_back(std::move(g->ornekler));
  }
  return c;
}

inline Mesaj komut(const std::string& t, const std::string& cagri) {
  Mesaj m = mesaj(t);
  m.cagri = cagri;
  return m;
}

// The first queued message of type `t` about call `cagri`.
inline std::optional<Mesaj> bekle(Telefon& tel, const std::string& t, const std::string& cagri,
                           std::chrono::milliseconds sure = kBekle) {
  return tel.bekle([&](const Mesaj& m) { return m.t == t && m.cagri == cagri; }, sure);
}

// An exchange with phones paired as extensions.
class Santralde {
 public:
  explicit Santralde(const std::function<void(Santral&)>& hazirla = {}) : st(hazirla) {}

  // Pairs a new phone as extension `id` (not yet connected).
  Telefon& ekle(const std::string& id, bool ana = false) {
    auto t = yeniTelefon();
    st.cihazEkle(cihaz(id, *t, ana));
    return *(tel[id] = std::move(t));
  }

  testing::AssertionResult baglan(std::initializer_list<const char*> idler) {
    for (const char* id : idler) {
      Telefon& t = *tel.at(id);
      if (Hata h = t.baglan(ayarlar(st))) return testing::AssertionFailure() << id << ": " << h.mesaj;
      auto k = t.kayitBekle(5s);
      if (!k) return testing::AssertionFailure() << id << ": " << k.error().mesaj;
      if (k->t != "hosgeldin") return testing::AssertionFailure() << id << ": " << k->t;
    }
    return testing::AssertionSuccess();
  }

  // Waits until call `no` has ended (and its history record is written: both happen under
  // the lock).
  testing::AssertionResult bitti(const std::string& no) {
    for (auto son = Saat::now() + kBekle; Saat::now() < son; std::this_thread::sleep_for(10ms)) {
      KilitTut k(st.s().mu);
      if (!st.s().cagriAlani.cagrilar.contains(no)) return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << no << " bitmedi\n" << st.gunlukMetni();
  }

  // No call and no audio token left behind.
  testing::AssertionResult bos() {
    KilitTut k(st.s().mu);
    if (!st.s().cagriAlani.cagrilar.empty()) return testing::AssertionFailure() << st.s().cagriAlani.cagrilar.size() << " görüşme kaldı";
    if (!st.s().cihazAlani.jetonlar.empty()) return testing::AssertionFailure() << st.s().cihazAlani.jetonlar.size() << " jeton kaldı";
    return testing::AssertionSuccess();
  }

  // The only history record.
  std::optional<GecmisKaydi> tekKayit() {
    auto g = st.s().gecmis(10);
    EXPECT_EQ(g.size(), 1u) << "geçmişte tek kayıt beklenirdi";
    if (g.empty()) return std::nullopt;
    return g.front();
  }

  CalisanSantral st;
  std::map<std::string, std::unique_ptr<Telefon>> tel;  // after st: the phones leave first
};

}  // namespace santral::test
