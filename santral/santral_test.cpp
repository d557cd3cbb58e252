#include "santral/santral.h"

#include <filesystem>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "santral/temel/dosya.h"

namespace santral {
namespace {

class SantralTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char sablon[] = "/tmp/kvx-santral-XXXXXX";
    veri = mkdtemp(sablon);
  }
  void TearDown() override { std::filesystem::remove_all(veri); }

  std::unique_ptr<Santral> yeni() {
    auto s = Santral::Yeni(veri);
    EXPECT_TRUE(s) << s.error().mesaj;
    return s ? std::move(*s) : nullptr;
  }
  static std::string kapisi(const std::string& adres) { return adres.substr(adres.rfind(':') + 1); }

  std::string veri;
};

TEST_F(SantralTest, YeniBosKlasordeDosyalariKurar) {
  veri += "/alt/klasor";
  auto s = yeni();
  ASSERT_TRUE(s);
  EXPECT_TRUE(std::filesystem::exists(veri + "/ayar.json"));
  EXPECT_TRUE(std::filesystem::exists(veri + "/santral.anahtar"));
  EXPECT_EQ(s->muzik, varsayilanMuzik());
  EXPECT_TRUE(s->karsilama.empty());
}

TEST_F(SantralTest, BozukAyarYeniyiDurdurur) {
  ASSERT_FALSE(atomikYaz(veri + "/ayar.json", "{\"kayit\":"));
  auto s = Santral::Yeni(veri);
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().mesaj.find("JSON çözülemedi"), std::string::npos) << s.error().mesaj;
}

TEST_F(SantralTest, DinleKapiSifirdaGercekKapiyiVeJetonuVerir) {
  auto s = yeni();
  ASSERT_TRUE(s);
  ASSERT_FALSE(s->Dinle("127.0.0.1:0", "127.0.0.1:0", "127.0.0.1:0"));
  BagliAdresler a = s->Adresler();
  EXPECT_EQ(a.cihazTcp.rfind("127.0.0.1:", 0), 0u) << a.cihazTcp;
  EXPECT_NE(kapisi(a.cihazTcp), "0");
  EXPECT_EQ(kapisi(a.cihazUdp), kapisi(a.cihazTcp));  // one port number for both
  EXPECT_NE(kapisi(a.yonetim), kapisi(a.cihazTcp));

  auto jeton = dosyaOku(veri + "/yonetim.jeton");
  ASSERT_TRUE(jeton);
  EXPECT_EQ(*jeton, s->yonetimJetonu());
  ASSERT_EQ(jeton->size(), 32u);
  EXPECT_EQ(jeton->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  struct stat st{};
  ASSERT_EQ(stat((veri + "/yonetim.jeton").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A second exchange on the same ports fails; on free ports it gets a new token.
  auto ikinci = yeni();
  Hata h = ikinci->Dinle(a.cihazTcp, a.cihazTcp, "127.0.0.1:0");
  EXPECT_NE(h.mesaj.find("listen tcp"), std::string::npos) << h.mesaj;
  auto ucuncu = yeni();
  ASSERT_FALSE(ucuncu->Dinle("127.0.0.1:0", "127.0.0.1:0", "127.0.0.1:0"));
  EXPECT_NE(ucuncu->yonetimJetonu(), s->yonetimJetonu());
}

TEST_F(SantralTest, BozukAdresler) {
  auto s = yeni();
  for (const char* adres : {"127.0.0.1", "127.0.0.1:99999", "1.2.3:4:5", "127.0.0.1:x"}) {
    Hata h = s->Dinle(adres, adres, "127.0.0.1:0");
    EXPECT_TRUE(h) << adres;
  }
}

TEST_F(SantralTest, BozukMuzikGunlugeYazilirVarsayilanKalir) {
  ASSERT_FALSE(atomikYaz(veri + "/kotu.wav", "RIFF ama WAV değil"));
  Ayar a;
  a.muzik = "kotu.wav";
  ASSERT_FALSE(ayarYaz(veri, a));
  auto s = yeni();
  ASSERT_TRUE(s);
  std::vector<std::string> satirlar;
  s->Gunluk = [&](const std::string& satir) { satirlar.push_back(satir); };
  std::lock_guard k(s->mu);
  s->sesleriYukleKilitli();
  ASSERT_EQ(satirlar.size(), 1u);
  EXPECT_EQ(satirlar[0], "bekletme müziği okunamadı: WAV değil");
  EXPECT_EQ(s->muzik, varsayilanMuzik());
}

}  // namespace
}  // namespace santral
