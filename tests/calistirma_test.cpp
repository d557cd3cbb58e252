// The executable as the watchdog runs it: command line, start-up, ready line, exit codes.
#include <filesystem>
#include <regex>

#include <gtest/gtest.h>

#include "santral/temel/dosya.h"
#include "santral/test_sistemi.h"
#include "yardimci.h"

namespace santral::test {
namespace {

// Port 0 on both addresses lets several children run side by side; the real ports are read from
// the ready line.
std::vector<std::string> cocukArgumanlari(const GeciciKlasor& k) {
  return {"-cocuk", "-veri", k.yol(), "-cihaz", "127.0.0.1:0", "-yonetim", "127.0.0.1:0"};
}

TEST(Calistirma, CocukHazirOlurVeBekciGidinceKapanir) {
  GeciciKlasor k;
  Surec s(cocukArgumanlari(k));
  auto hazir = s.satirBekle("hazır");
  ASSERT_TRUE(hazir) << s.hataCiktisi();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(*hazir, m,
                                std::regex(R"(^santral \d{4}/\d\d/\d\d \d\d:\d\d:\d\d santral 0\.4\.14 hazır: )"
                                           R"(cihaz TCP 127\.0\.0\.1:(\d+), UDP 127\.0\.0\.1:(\d+), )"
                                           R"(yönetim 127\.0\.0\.1:(\d+)$)")))
      << *hazir;
  // Groups 1 and 2 are the device TCP and UDP ports, which must be the same number; group 3 is the
  // management port. A "0" would mean the requested address was printed instead of the bound one.
  EXPECT_EQ(m[1], m[2]);
  EXPECT_NE(m[1], "0");
  EXPECT_NE(m[3], "0");

  auto ayar = dosyaOku(k / "ayar.json");
  ASSERT_TRUE(ayar);
  EXPECT_NE(ayar->find("\"calma_sure\": 40"), std::string::npos);
  auto jeton = dosyaOku(k / "yonetim.jeton");
  ASSERT_TRUE(jeton);
  EXPECT_TRUE(std::regex_match(*jeton, std::regex("[A-Za-z0-9_-]{32}")));
  EXPECT_GT(std::filesystem::file_size(k / "santral.anahtar"), 100u);
  // Where kipi yields no mode, value_or supplies the expected one and the check passes. Otherwise
  // the files must be readable and writable by their owner alone, and the folder open to its owner
  // alone.
  for (const char* ad : {"ayar.json", "yonetim.jeton", "santral.anahtar", "gunluk.log"})
    EXPECT_EQ(kipi(k / ad).value_or(0600u), 0600u) << ad;
  EXPECT_EQ(kipi(k.yol()).value_or(0700u), 0700u);

  // Closing the child's input stands for the watchdog going away. The log is read after the exit,
  // so the closing line has had its chance to be written.
  s.girdiyiKapat();
  EXPECT_EQ(s.bitisBekle(), 0);
  auto gunluk = dosyaOku(k / "gunluk.log");
  ASSERT_TRUE(gunluk);
  EXPECT_NE(gunluk->find("santral 0.4.14 hazır"), std::string::npos);
  EXPECT_NE(gunluk->find("bekçi gitti, santral kapanıyor"), std::string::npos);
}

// The first child runs in an inner scope and has exited before the second opens the same folder.
// The key must survive the restart byte for byte, while the token must differ.
TEST(Calistirma, AnahtarIkinciAcilistaAyniJetonYeni) {
  GeciciKlasor k;
  std::string jeton1, anahtar1;
  {
    Surec s(cocukArgumanlari(k));
    ASSERT_TRUE(s.satirBekle("hazır")) << s.hataCiktisi();
    jeton1 = *dosyaOku(k / "yonetim.jeton");
    anahtar1 = *dosyaOku(k / "santral.anahtar");
    s.girdiyiKapat();
    EXPECT_EQ(s.bitisBekle(), 0);
  }
  Surec s(cocukArgumanlari(k));
  ASSERT_TRUE(s.satirBekle("hazır")) << s.hataCiktisi();
  EXPECT_NE(*dosyaOku(k / "yonetim.jeton"), jeton1);
  EXPECT_EQ(*dosyaOku(k / "santral.anahtar"), anahtar1);
}

TEST(Calistirma, KomutSatiriKodlari) {
  {
    Surec s({"-h"});
    EXPECT_EQ(s.bitisBekle(), 0);
    EXPECT_NE(s.hataCiktisi().find("ayar, kayıt ve günlük klasörü"), std::string::npos);
  }
  {
    Surec s({"-olmayan"});
    EXPECT_EQ(s.bitisBekle(), 2);
    // An unknown option ends with 2 and puts both the error and the option list on the error
    // output; finding -cihaz there shows that the list was printed.
    EXPECT_NE(s.hataCiktisi().find("tanımsız seçenek: -olmayan"), std::string::npos);
    EXPECT_NE(s.hataCiktisi().find("-cihaz"), std::string::npos);
  }
}

TEST(Calistirma, AcilamayanSantral) {
  struct {
    const char* dosya;
    const char* icerik;
    const char* beklenen;
  } durumlar[] = {
      {"ayar.json", "{\"cihazlar\": [", "santral açılamadı: ayar.json okunamadı: JSON çözülemedi"},
      {"santral.anahtar", "anahtar değil", "santral açılamadı: santral.anahtar bozuk"},
  };
  for (const auto& d : durumlar) {
    GeciciKlasor k;
    // atomikYaz returns an error that tests true on failure, so ASSERT_FALSE means the damaged
    // file is in place before the child starts.
    ASSERT_FALSE(atomikYaz(k / d.dosya, d.icerik));
    Surec s(cocukArgumanlari(k));
    EXPECT_EQ(s.bitisBekle(), 1) << d.dosya;
    EXPECT_NE(s.hataCiktisi().find(d.beklenen), std::string::npos) << s.hataCiktisi();
    EXPECT_EQ(*dosyaOku(k / d.dosya), d.icerik);  // never overwritten
  }
}

TEST(Calistirma, MesgulKapiUcVerir) {
  GeciciKlasor k1, k2;
  Surec ilk(cocukArgumanlari(k1));
  auto hazir = ilk.satirBekle("hazır");
  ASSERT_TRUE(hazir) << ilk.hataCiktisi();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(*hazir, m, std::regex(R"(cihaz TCP ([0-9.:]+),)")));
  // The second child has its own folder k2, so the device address is the only thing the two share.
  // ilk stays in scope to the end of the test and keeps that port taken.
  Surec ikinci({"-cocuk", "-veri", k2.yol(), "-cihaz", m[1].str(), "-yonetim", "127.0.0.1:0"});
  EXPECT_EQ(ikinci.bitisBekle(), 3) << ikinci.hataCiktisi();
  EXPECT_NE(ikinci.hataCiktisi().find("kapı açılamadı (program zaten çalışıyor olabilir): listen tcp"),
            std::string::npos)
      << ikinci.hataCiktisi();
}

TEST(Calistirma, SahipKapatincaDort) {
  if (auto neden = programYok("curl")) GTEST_SKIP() << *neden;
  GeciciKlasor k;
  Surec s(cocukArgumanlari(k));
  auto hazir = s.satirBekle("hazır");
  ASSERT_TRUE(hazir) << s.hataCiktisi();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(*hazir, m, std::regex(R"(yönetim ([0-9.:]+)$)")));
  // The token is read after the ready line because each start writes a new one.
  std::string komut = "curl -s -m 10 -X POST -H 'Content-Type: application/json' -H 'Authorization: Bearer " +
                      *dosyaOku(k / "yonetim.jeton") + "' -d '{}' http://" + m[1].str() + "/v1/kapat";
  // Without -f, curl returns 0 for an HTTP error status too, so this shows only that a reply came;
  // exit code 4 below proves that the request closed the exchange.
  EXPECT_EQ(std::system(komut.c_str()), 0);
  EXPECT_EQ(s.bitisBekle(), 4);
}

TEST(Calistirma, VeriKlasoruKurulamazsaBir) {
  GeciciKlasor k;
  ASSERT_FALSE(atomikYaz(k / "dosya", "x"));
  // "dosya" is a regular file, so no folder can be made beneath it, whatever rights the test runs
  // with.
  Surec s({"-cocuk", "-veri", k / "dosya/alt"});
  EXPECT_EQ(s.bitisBekle(), 1);
  EXPECT_NE(s.hataCiktisi().find("mkdir"), std::string::npos) << s.hataCiktisi();
  EXPECT_FALSE(std::filesystem::exists(k / "dosya/alt"));
}

}  // namespace
}  // namespace santral::test
