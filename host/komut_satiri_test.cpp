/*
 * Feeds argument lists to the parser and checks the resulting fields, exit code and text. No
 * process is started and no environment is read, since the default data folder is passed in.
 */
#include "komut_satiri.h"

#include <gtest/gtest.h>

namespace santral {
namespace {

TEST(KomutSatiri, BicimlerVeAnahtarlar) {
  // Mixes both ways of giving a value, one and two dashes, and switches with and without "=".
  // "-pencere=false" matters most, because that switch is on by default.
  auto k = komutSatiriniAyristir({"-veri", "/tmp/v", "-cihaz=:0", "--yonetim", "127.0.0.1:9", "-cocuk",
                                  "-pencere=false", "-telefon=true", "-sessiz=0"},
                                 "varsayilan");
  ASSERT_EQ(k.cikis, -1) << k.cikti;
  const Secenekler& s = k.secenekler;
  EXPECT_EQ(s.veri, "/tmp/v");
  EXPECT_EQ(s.cihaz, ":0");
  EXPECT_EQ(s.yonetim, "127.0.0.1:9");
  EXPECT_TRUE(s.cocuk);
  EXPECT_FALSE(s.pencere);
  EXPECT_TRUE(s.telefon);
  EXPECT_FALSE(s.sessiz);
  EXPECT_FALSE(s.kur);
}

TEST(KomutSatiri, Varsayilanlar) {
  auto k = komutSatiriniAyristir({}, "/ev/.config/VemtarSantral");
  ASSERT_EQ(k.cikis, -1);
  EXPECT_EQ(k.secenekler.veri, "/ev/.config/VemtarSantral");
  EXPECT_EQ(k.secenekler.cihaz, ":17200");
  EXPECT_EQ(k.secenekler.yonetim, "127.0.0.1:17201");
  EXPECT_TRUE(k.secenekler.pencere);
  EXPECT_FALSE(k.secenekler.cocuk);
}

TEST(KomutSatiri, YardimVeHatalar) {
  for (const char* yardim : {"-h", "-help", "--help"}) {
    auto k = komutSatiriniAyristir({yardim}, "v");
    EXPECT_EQ(k.cikis, 0);
    // Samples of the usage: option names, and help texts that must come through word for word.
    for (const char* metin : {"-cocuk", "bekçinin başlattığı santral süreci (elle kullanılmaz)", "-veri",
                              "ayar, kayıt ve günlük klasörü", "yönetim kapısı (yalnız bu bilgisayar)",
                              "ana telefonun içinde çalışır (APK başlatır, -cocuk ile): simge ve pencere yok"})
      EXPECT_NE(k.cikti.find(metin), std::string::npos) << metin;
  }
  // One case for each way to fail: unknown name, bad switch value, missing value and too many
  // dashes.
  struct {
    std::vector<std::string> argumanlar;
    const char* neden;
  } hatalar[] = {
      {{"-bilinmez"}, "tanımsız seçenek: -bilinmez"},
      {{"-cocuk=belki"}, "-cocuk için geçersiz değer \"belki\""},
      {{"-veri"}, "-veri seçeneği bir değer ister"},
      {{"---veri=x"}, "hatalı seçenek biçimi"},
  };
  for (const auto& h : hatalar) {
    auto k = komutSatiriniAyristir(h.argumanlar, "v");
    EXPECT_EQ(k.cikis, 2);
    // rfind with position 0 matches only at the start, so the reason must be the first thing
    // printed.
    EXPECT_EQ(k.cikti.rfind(h.neden, 0), 0u) << k.cikti;
    EXPECT_NE(k.cikti.find("-yonetim"), std::string::npos);  // the usage follows the reason
  }
}

TEST(KomutSatiri, SecenekOlmayanArgumandaDurur) {
  // "-bilinmez" would give exit code 2 if it were read; -1 shows that parsing stopped at "dosya",
  // with the earlier switch kept.
  auto k = komutSatiriniAyristir({"-cocuk", "dosya", "-bilinmez"}, "v");
  EXPECT_EQ(k.cikis, -1);
  EXPECT_TRUE(k.secenekler.cocuk);
}

}  // namespace
}  // namespace santral
