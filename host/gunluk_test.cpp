/*
 * Checks the log through the bytes it leaves in a temporary folder or on standard error. Writing
 * happens on the log's own thread, so a test must call bosalt, or destroy the log, before it looks
 * at the result.
 */
#include "gunluk.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "santral/gecici_klasor.h"
#include "santral/temel/dosya.h"
#include "santral/test_sistemi.h"

namespace santral {
namespace {

class GunlukTest : public ::testing::Test {
 protected:
  // Opening the stream truncates the file, so each call leaves exactly `boyut` bytes, whatever the
  // case before it wrote.
  void boyutluYaz(long long boyut) {
    std::ofstream(veri + "/gunluk.log", std::ios::binary) << std::string(static_cast<std::size_t>(boyut), 'x');
  }
  GeciciKlasor klasor;
  std::string veri = klasor.yol();
};

TEST_F(GunlukTest, SatirBicimiVeKip) {
  auto g = Gunlukcu::ac(veri, kBekciOneki, false);
  g->yaz("merhaba");
  g->yaz("iki\n");
  g->bosalt();
  auto metin = dosyaOku(veri + "/gunluk.log");
  ASSERT_TRUE(metin);
  std::regex satir(R"(bekçi   \d{4}/\d\d/\d\d \d\d:\d\d:\d\d merhaba\nbekçi   \d{4}/\d\d/\d\d \d\d:\d\d:\d\d iki\n)");
  EXPECT_TRUE(std::regex_match(*metin, satir)) << *metin;
  // The mode is compared only where kipi gives one; without a value the expectation holds by
  // default.
  EXPECT_EQ(test::kipi(veri + "/gunluk.log").value_or(0600u), 0600u);
}

// Covers both sides of the size limit, and a large file opened without `dondur`, which must stay
// in place.
TEST_F(GunlukTest, DondurmeSiniriVeCocukDondurmez) {
  struct {
    long long boyut;
    bool dondur;
    bool dondu;
  } durumlar[] = {
      {kGunlukSiniri, true, false},
      {kGunlukSiniri + 1, true, true},
      {kGunlukSiniri + 1, false, false},
  };
  for (const auto& d : durumlar) {
    // Clears the result of the previous case, which would otherwise count as a rotation in this
    // one.
    std::filesystem::remove(veri + "/gunluk.1.log");
    boyutluYaz(d.boyut);
    // The temporary log dies at the end of this statement, and its destructor joins the writer, so
    // the line is on disk before the sizes are read.
    Gunlukcu::ac(veri, kSantralOneki, d.dondur)->yaz("x");
    EXPECT_EQ(std::filesystem::exists(veri + "/gunluk.1.log"), d.dondu) << d.boyut << " " << d.dondur;
    auto boyut = std::filesystem::file_size(veri + "/gunluk.log");
    // After a rotation the file holds just the new line: 8 bytes of prefix, 19 of time, a blank,
    // "x" and the line break, 30 in all. Without one it keeps its 5 MiB.
    EXPECT_EQ(boyut < 100, d.dondu);
  }
}

TEST_F(GunlukTest, EszamanliSatirlarKarismaz) {
  auto g = Gunlukcu::ac(veri, kSantralOneki, false);
  std::vector<std::thread> is;
  for (int t = 0; t < 4; ++t)
    is.emplace_back([&, t] {
      // Each thread repeats its own letter, so a line mixing two writers fails the pattern. The
      // 800 lines together stay below kKuyrukSiniri, so none is dropped.
      for (int i = 0; i < 200; ++i) g->yaz(std::string(100, static_cast<char>('a' + t)));
    });
  for (auto& i : is) i.join();
  g->bosalt();
  std::ifstream f(veri + "/gunluk.log");
  std::string satir;
  int sayi = 0;
  std::regex bicim(R"(santral \d{4}/\d\d/\d\d \d\d:\d\d:\d\d (a{100}|b{100}|c{100}|d{100}))");
  while (std::getline(f, satir)) {
    EXPECT_TRUE(std::regex_match(satir, bicim)) << satir;
    ++sayi;
  }
  EXPECT_EQ(sayi, 800);
}

TEST_F(GunlukTest, AcilamayanDosyadaStandartHataya) {
  std::filesystem::create_directory(veri + "/gunluk.log");  // a folder in the file's place
  auto g = Gunlukcu::ac(veri, kSantralOneki, false);
  // Capture starts before the line is queued, since the writer may print it at once.
  testing::internal::CaptureStderr();
  g->yaz("yalnız ekrana");
  g->bosalt();
  std::string cikti = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(std::regex_match(cikti, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d yalnız ekrana\n)"))) << cikti;
}

// A name or number from the network must not be able to forge a log line of its own.
TEST_F(GunlukTest, DenetimKarakterleriKacislanir) {
  auto g = Gunlukcu::ac(veri, kSantralOneki, false);
  g->yaz("cihaz bağlandı: 1001 Ali\nsantral 2026/01/01 00:00:00 sahte\r\x1b[2J\x01\n");
  g->bosalt();
  auto metin = dosyaOku(veri + "/gunluk.log");
  ASSERT_TRUE(metin);
  // The final line break is removed and added back as the line's own end; the one inside the text
  // becomes a backslash and "n". One real line break is left.
  EXPECT_EQ(std::count(metin->begin(), metin->end(), '\n'), 1) << *metin;
  EXPECT_TRUE(metin->ends_with(" cihaz bağlandı: 1001 Ali\\nsantral 2026/01/01 00:00:00 sahte\\r\\x1b[2J\\x01\n"))
      << *metin;
}

}  // namespace
}  // namespace santral
