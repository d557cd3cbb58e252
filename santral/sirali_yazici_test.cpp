#include "santral/sirali_yazici.h"

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "santral/temel/dosya.h"
#include "santral/temel/kilit.h"

namespace santral {
namespace {

// Jobs queued while the writer thread is held up by a first job, as "<key><n>" for a
// whole-file snapshot of file <key> (a letter) or "+<n>" for an append; the jobs that run,
// in the order they run.
TEST(SiraliYaziciTest, EskiAnlikGoruntuYeniyiEzmez) {
  struct Durum {
    std::vector<std::string> konan, yapilan;
  };
  const Durum durumlar[] = {
      {{"a1", "a2"}, {"a2"}},
      {{"a1", "b1", "a2"}, {"b1", "a2"}},
      {{"a1", "a2", "b1", "a3", "b2"}, {"a3", "b2"}},
      {{"+1", "+2", "+3"}, {"+1", "+2", "+3"}},
      {{"a1", "+1", "a2", "+2"}, {"+1", "a2", "+2"}},
      {{"+1", "a1", "+2"}, {"+1", "a1", "+2"}},
  };
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(::testing::PrintToString(d.konan));
    std::vector<std::string> yapilan;
    std::promise<void> ac;
    std::shared_future<void> acildi = ac.get_future().share();
    {
      SiraliYazici y;
      y.koy({}, 0, [acildi] { acildi.wait(); });
      std::uint64_t son = 0;
      for (const std::string& is : d.konan) {
        const std::string anahtar = is[0] == '+' ? std::string() : is.substr(0, 1);
        const std::uint64_t sira = y.koy(anahtar, 1, [&yapilan, is] { yapilan.push_back(is); });
        EXPECT_GT(sira, son);  // numbers grow in queueing order
        son = sira;
      }
      EXPECT_EQ(y.biten(), 0u);
      ac.set_value();
      y.bekle();
      EXPECT_EQ(y.biten(), son);
    }
    EXPECT_EQ(yapilan, d.yapilan);
  }
}

// A notice asked for a job not done yet comes when it is done, one for a done job at once;
// a full queue drops the job and says so.
TEST(SiraliYaziciTest, HaberVeSinir) {
  std::uint64_t dusen = 0;
  std::promise<void> ac;
  std::shared_future<void> acildi = ac.get_future().share();
  SiraliYazici y([&](std::uint64_t n) { dusen = n; }, 10);
  const std::uint64_t ilk = y.koy({}, 8, [acildi] { acildi.wait(); });
  EXPECT_EQ(y.koy({}, 4, [] {}), 0u);  // 8 + 4 bytes > 10
  EXPECT_EQ(dusen, 1u);
  const std::uint64_t ikinci = y.koy({}, 2, [] {});
  std::promise<std::uint64_t> haber;
  y.haberVer(ikinci, [&] { haber.set_value(y.biten()); });
  ac.set_value();
  EXPECT_GE(haber.get_future().get(), ikinci);
  bool hemen = false;
  y.haberVer(ilk, [&] { hemen = true; });
  EXPECT_TRUE(hemen);
}

#ifndef NDEBUG
// Every file helper stops a debug build when it runs under an exchange's lock.
TEST(SiraliYaziciDeathTest, DiskIslemiKilitAltindaDurur) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  SantralKilidi mu;
  EXPECT_DEATH(
      {
        std::lock_guard k(mu);
        (void)atomikYaz("/tmp/kvx-olmayan/dosya", "x");
      },
      "santral kilidi altında: atomikYaz");
  EXPECT_DEATH(
      {
        std::lock_guard k(mu);
        (void)dosyaOku("/tmp/kvx-olmayan/dosya");
      },
      "santral kilidi altında: dosyaOku");
}
#endif

}  // namespace
}  // namespace santral
