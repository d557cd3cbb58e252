// The watchdog as the executable runs it (its requests to a running exchange are in
// oturum_al_test.cpp).
#include <csignal>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "masaustu_yardimci.h"
#include "santral/temel/dosya.h"
#include "yardimci.h"

namespace santral::test {
namespace {

pid_t cocukNo(const std::string& satir) {
  std::smatch m;
  if (!std::regex_search(satir, m, std::regex(R"(santral başlatıldı \(süreç (\d+)\))"))) return -1;
  return std::stoi(m[1]);
}

TEST(BekciSureci, OldurulenCocukYenidenBaslarSinyalHepsiniKapatir) {
  GeciciKlasor k;
  const std::string veri = k / "veri";
  Surec b({"-veri", veri, "-cihaz", "127.0.0.1:0", "-yonetim", "127.0.0.1:0", "-pencere=false"});
  auto ilk = b.satirBekle("santral başlatıldı");
  ASSERT_TRUE(ilk) << b.hataCiktisi();
  pid_t cocuk1 = cocukNo(*ilk);
  ASSERT_GT(cocuk1, 0);
  ASSERT_TRUE(gunlukteBekle(veri, "hazır"));

  ::kill(cocuk1, SIGKILL);
  EXPECT_TRUE(b.satirBekle("santral kapandı (signal: killed); 1s sonra yeniden başlıyor")) << b.hataCiktisi();
  auto ikinci = b.satirBekle("santral başlatıldı");
  ASSERT_TRUE(ikinci) << b.hataCiktisi();
  pid_t cocuk2 = cocukNo(*ikinci);
  EXPECT_NE(cocuk2, cocuk1);
  ASSERT_TRUE(gunlukteBekle(veri, "hazır", 2));

  ::kill(b.pid(), SIGTERM);
  EXPECT_EQ(b.bitisBekle(), 0);
  EXPECT_NE(b.hataCiktisi().find("kapatıldı"), std::string::npos);
  // The child left on its closed input, before the watchdog's last line.
  std::string gunluk = dosyaOku(veri + "/gunluk.log").value_or("");
  auto gitti = gunluk.find("bekçi gitti, santral kapanıyor");
  ASSERT_NE(gitti, std::string::npos) << gunluk;
  EXPECT_LT(gitti, gunluk.rfind("kapatıldı"));
  EXPECT_NE(::kill(cocuk2, 0), 0);  // gone, and reaped by the watchdog
}

TEST(BekciSureci, IkinciAcilisYeniSantralBaslatmaz) {
  GeciciKlasor k;
  const std::string veri = k / "veri";
  const std::string yonetim = "127.0.0.1:" + std::to_string(bosKapi());
  std::vector<std::string> arg{"-veri", veri, "-cihaz", "127.0.0.1:0", "-yonetim", yonetim, "-pencere=false"};
  Surec ilk(arg);
  ASSERT_TRUE(gunlukteBekle(veri, "hazır")) << ilk.hataCiktisi();

  {
    Surec ikinci(arg);
    EXPECT_EQ(ikinci.bitisBekle(), 0) << ikinci.hataCiktisi();
    EXPECT_EQ(gunlukteKac(veri, "santral başlatıldı"), 1);
  }
  // A stale token file: the running exchange refuses it, so a watchdog starts, and its
  // child finds the ports busy.
  ASSERT_FALSE(atomikYaz(veri + "/yonetim.jeton", std::string(32, 'A')));
  Surec ucuncu(arg);
  EXPECT_EQ(ucuncu.bitisBekle(), 3) << ucuncu.hataCiktisi();
  EXPECT_NE(ucuncu.hataCiktisi().find("kapılar dolu; ikinci kopya açılmadı"), std::string::npos);
  EXPECT_EQ(gunlukteKac(veri, "santral başlatıldı"), 2);
}

}  // namespace
}  // namespace santral::test
