#include "santral/kayit_yazici.h"

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "santral/gecici_klasor.h"
#include "santral/temel/dosya.h"
#include "santral/temel/kilit.h"

namespace santral {
namespace {

namespace fs = std::filesystem;

class KayitYaziciTest : public ::testing::Test {
 protected:
  std::string yol(const std::string& ad) const { return klasor / ad; }
  static KayitYazici::Cerceve kare(std::int16_t deger) {
    KayitYazici::Cerceve k;
    k.fill(deger);
    return k;
  }

  GeciciKlasor klasor;
};

// Frames queued by a thread holding the exchange's lock reach the file in order; opening
// and finishing happen on the recording thread (the disk helpers would abort here).
TEST_F(KayitYaziciTest, KareleriSirayla) {
  KayitYazici y;
  KayitSonu son;
  {
    SantralKilidi mu;
    KilitTut kilit(mu);
    auto k = y.ac(yol("a/b/kayit.wav"), yol("a/b"));
    for (std::int16_t i = 1; i <= 3; ++i) EXPECT_TRUE(k->yaz(kare(i)));
    y.kapat(k, [&](KayitSonu s) { son = std::move(s); });
  }
  y.bekle();
  EXPECT_TRUE(son.acildi);
  EXPECT_FALSE(son.hata);
  auto okunan = wavOku(yol("a/b/kayit.wav"));
  ASSERT_TRUE(okunan) << okunan.error().mesaj;
  ASSERT_EQ(okunan->size(), 3 * kCerceveOrnek);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ((*okunan)[i * kCerceveOrnek], static_cast<std::int16_t>(i + 1));
  EXPECT_FALSE(fs::exists(yol("a/b/kayit.wav.yaziliyor")));
}

// A full queue drops frames (counted, reported) and never waits; the file holds the
// frames that were queued, and closing still comes after them.
TEST_F(KayitYaziciTest, DoluKuyrukKareDusurur) {
  std::vector<std::uint64_t> dusenler;
  KayitYazici y([&](std::uint64_t n) { dusenler.push_back(n); }, 4);
  // The recording thread is held inside a callback until the frames are queued.
  std::promise<void> birak;
  auto tutucu = y.ac(yol("tutucu.wav"));
  y.kapat(tutucu, [f = birak.get_future().share()](KayitSonu) { f.wait(); });
  auto k = y.ac(yol("kayit.wav"));
  int kabul = 0;
  for (std::int16_t i = 0; i < 6; ++i) kabul += k->yaz(kare(i)) ? 1 : 0;
  KayitSonu son;
  y.kapat(k, [&](KayitSonu s) { son = std::move(s); });
  EXPECT_EQ(kabul, 4);
  EXPECT_EQ(dusenler, (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(y.dusen(), 2u);
  birak.set_value();
  y.bekle();
  EXPECT_FALSE(son.hata);
  auto okunan = wavOku(yol("kayit.wav"));
  ASSERT_TRUE(okunan) << okunan.error().mesaj;
  EXPECT_EQ(okunan->size(), 4 * kCerceveOrnek);
  EXPECT_EQ(okunan->back(), 3);
}

// With `sessizseSil` a file of zeros is removed; one with sound is kept and its samples
// handed back. A file that cannot be opened reports it, and its close says so.
TEST_F(KayitYaziciTest, SessizVeAcilamayan) {
  KayitYazici y;
  struct Durum {
    std::int16_t deger;
    bool silinir;
  } durumlar[] = {{0, true}, {7, false}};
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.deger);
    auto k = y.ac(yol("selam.wav"), {}, true);
    k->yaz(kare(d.deger));
    KayitSonu son;
    y.kapat(k, [&](KayitSonu s) { son = std::move(s); }, true);
    y.bekle();
    EXPECT_EQ(son.vazgecildi, d.silinir);
    EXPECT_EQ(fs::exists(yol("selam.wav")), !d.silinir);
    EXPECT_FALSE(fs::exists(yol("selam.wav.yaziliyor")));
    EXPECT_EQ(son.ornekler, d.silinir ? Ornekler(kCerceveOrnek, 0) : Ornekler(kCerceveOrnek, d.deger));
    fs::remove(yol("selam.wav"));
  }

  Hata acilamadi;
  auto k = y.ac(yol("yok/kayit.wav"), {}, false, [&](Hata h) { acilamadi = std::move(h); });
  k->yaz(kare(1));
  KayitSonu son;
  son.acildi = true;
  y.kapat(k, [&](KayitSonu s) { son = std::move(s); });
  y.bekle();
  EXPECT_TRUE(acilamadi);
  EXPECT_FALSE(son.acildi);
  EXPECT_FALSE(fs::exists(yol("yok")));
}

// The check the recording thread exists for: a WAV file opened on a thread holding the
// exchange's lock stops a debug build.
TEST_F(KayitYaziciTest, KilitAltindaDiskDurdurur) {
#ifdef NDEBUG
  GTEST_SKIP() << "only debug builds check";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        SantralKilidi mu;
        KilitTut kilit(mu);
        (void)WavYazici::ac(yol("kilitli.wav"));
      },
      "santral kilidi altında: WAV aç");
  EXPECT_FALSE(fs::exists(yol("kilitli.wav.yaziliyor")));
#endif
}

// Destroying the writer finishes what was queued.
TEST_F(KayitYaziciTest, YikilirkenBitirir) {
  {
    KayitYazici y;
    auto k = y.ac(yol("kayit.wav"));
    k->yaz(kare(5));
    y.kapat(k);
  }
  auto okunan = wavOku(yol("kayit.wav"));
  ASSERT_TRUE(okunan) << okunan.error().mesaj;
  EXPECT_EQ(okunan->size(), kCerceveOrnek);
}

}  // namespace
}  // namespace santral
