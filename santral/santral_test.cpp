#include "santral/santral.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "santral/santral_testi.h"
#include "santral/temel/dosya.h"
#include "santral/temel/zaman.h"
#include "santral/test_sistemi.h"

namespace santral {
namespace {

class SantralTest : public ::testing::Test {
 protected:
  // Another exchange on the data folder; nullptr (and a failure) when it does not start.
  std::unique_ptr<Santral> yeni() {
    std::unique_ptr<Santral> s;
    EXPECT_TRUE(santralAc(s, veri));
    return s;
  }
  static std::string kapisi(const std::string& adres) { return adres.substr(adres.rfind(':') + 1); }

  GeciciKlasor klasor;
  std::string veri = klasor.yol();
};

TEST_F(SantralTest, YeniBosKlasordeDosyalariKurar) {
  veri += "/alt/klasor";
  auto s = yeni();
  ASSERT_TRUE(s);
  EXPECT_TRUE(std::filesystem::exists(veri + "/ayar.json"));
  EXPECT_TRUE(std::filesystem::exists(veri + "/santral.anahtar"));
  EXPECT_EQ(s->sesAlani.muzik, varsayilanMuzik());
  EXPECT_TRUE(s->sesAlani.karsilama->empty());
}

TEST_F(SantralTest, BozukAyarYeniyiDurdurur) {
  ASSERT_FALSE(atomikYaz(veri + "/ayar.json", "{\"kayit\":"));
  auto s = Santral::Yeni(veri);
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().mesaj.find("JSON çözülemedi"), std::string::npos) << s.error().mesaj;
}

// The in-process fixture on a data folder whose settings file was cut short: its start
// fails, and kur, which would use the exchange, must not run.
class BozukAyarliSantral : public SantralTesti {
 public:
  void acKapat() {
    SetUp();
    TearDown();
  }

 private:
  void TestBody() override {}
  void hazirla() override { ASSERT_FALSE(atomikYaz(veri + "/ayar.json", "{\"kayit\":")); }
  void kur() override { ADD_FAILURE() << "kur ran after a failed start"; }
};

void bozukAyarlaAc() { BozukAyarliSantral().acKapat(); }

TEST(SantralTestiAcilisi, BasarisizAcilisTestiHataMetniyleDurdurur) {
  EXPECT_FATAL_FAILURE(bozukAyarlaAc(), "santral açılamadı: ayar.json okunamadı: JSON çözülemedi");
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
  EXPECT_EQ(test::kipi(veri + "/yonetim.jeton").value_or(0600u), 0600u);

  // A second exchange on the same ports fails; on free ports it gets a new token.
  auto ikinci = yeni();
  ASSERT_TRUE(ikinci);
  Hata h = ikinci->Dinle(a.cihazTcp, a.cihazTcp, "127.0.0.1:0");
  EXPECT_NE(h.mesaj.find("listen tcp"), std::string::npos) << h.mesaj;
  auto ucuncu = yeni();
  ASSERT_TRUE(ucuncu);
  ASSERT_FALSE(ucuncu->Dinle("127.0.0.1:0", "127.0.0.1:0", "127.0.0.1:0"));
  EXPECT_NE(ucuncu->yonetimJetonu(), s->yonetimJetonu());
}

TEST_F(SantralTest, BozukAdresler) {
  auto s = yeni();
  ASSERT_TRUE(s);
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
  std::vector<std::string> satirlar;
  auto y = Santral::Yeni(veri, [&](const std::string& satir) { satirlar.push_back(satir); });
  ASSERT_TRUE(y) << y.error().mesaj;
  auto& s = *y;
  KilitTut k(s->mu);
  ASSERT_EQ(satirlar.size(), 1u);
  EXPECT_EQ(satirlar[0], "bekletme müziği okunamadı: WAV değil");
  EXPECT_EQ(s->sesAlani.muzik, varsayilanMuzik());
}

std::string gecmisSatiri(const std::string& kimden) {
  GecmisKaydi k;
  k.zaman = "2026-01-01T00:00:00Z";
  k.yon = "gelen";
  k.kimden = kimden;
  k.sonuc = "cevapsiz";
  return jsonYaz(k);
}

// Ends a call from `kimden` at once: one history record.
void gecmiseYaz(Santral& s, const std::string& kimden) {
  KilitTut k(s.mu);
  Cagri& c = s.yeniCagriKilitli(CagriTuru::normal);
  c.kimden = kimden;
  c.basla = SistemSaati::now();
  s.bitirKilitli(c);
}

std::vector<std::string> arayanlar(const std::vector<GecmisKaydi>& g) {
  std::vector<std::string> a;
  for (const auto& k : g) a.push_back(k.kimden);
  return a;
}

// A crash cut the last history line: the next call's record is on a line of its own and
// listed at once.
TEST_F(SantralTest, YarimKalanGecmisSatiriSonrakiKaydiYutmaz) {
  ASSERT_FALSE(atomikYaz(veri + "/gecmis.jsonl", gecmisSatiri("eski") + "\n" + gecmisSatiri("kesik").substr(0, 25)));
  std::vector<std::string> satirlar;
  auto y = Santral::Yeni(veri, [&](const std::string& satir) { satirlar.push_back(satir); });
  ASSERT_TRUE(y) << y.error().mesaj;
  gecmiseYaz(**y, "yeni");
  EXPECT_EQ(arayanlar((*y)->gecmis(10)), (std::vector<std::string>{"yeni", "eski"}));
  EXPECT_NE(std::find(satirlar.begin(), satirlar.end(), "yarım kalan son satır kapatıldı: gecmis.jsonl"),
            satirlar.end());
}

// A settings save killed before its rename leaves ayar.json.yeni beside the settings: it
// goes at the next start, said in the log, and the settings are those of ayar.json.
TEST_F(SantralTest, YarimKalanAyarKaydiAcilistaSilinir) {
  Ayar a;
  a.gunlukSms = 7;
  ASSERT_FALSE(ayarYaz(veri, a));
  ASSERT_FALSE(atomikYaz(veri + "/ayar.json.yeni", "{\"gunluk_sms\": 9, \"cihazl"));
  std::vector<std::string> satirlar;
  auto y = Santral::Yeni(veri, [&](const std::string& satir) { satirlar.push_back(satir); });
  ASSERT_TRUE(y) << y.error().mesaj;
  EXPECT_FALSE(std::filesystem::exists(veri + "/ayar.json.yeni"));
  EXPECT_NE(std::find(satirlar.begin(), satirlar.end(), "yarım kalan ayar kaydı silindi: ayar.json.yeni"),
            satirlar.end());
  KilitTut k((*y)->mu);
  EXPECT_EQ((*y)->ayarAlani.ayar.gunlukSms, 7);
}

// An overlong line is skipped in either file; the records around it still count.
TEST_F(SantralTest, GecmisUzunSatiriAtlar) {
  const std::string uzun(70'000, 'x');
  ASSERT_FALSE(atomikYaz(veri + "/gecmis.jsonl", gecmisSatiri("a1") + "\n" + uzun + "\n" + gecmisSatiri("a2") + "\n"));
  ASSERT_FALSE(atomikYaz(veri + "/gecmis.1.jsonl", gecmisSatiri("b1") + "\n" + uzun + "\n" + gecmisSatiri("b2") + "\n"));
  auto s = yeni();
  ASSERT_TRUE(s);
  EXPECT_EQ(arayanlar(s->gecmis(10)), (std::vector<std::string>{"a2", "a1", "b2", "b1"}));
}

// Reading while the history rotates: a record is never listed twice. Each round the test
// makes gecmis.jsonl just over the rotation size (sparse, with one record "r<i>" at its
// end), then a call ends and rotates it; meanwhile another thread reads the two newest.
TEST_F(SantralTest, GecmisDonerkenOkumaKaydiIkiKezVermez) {
  if (test::wineAltinda())
    GTEST_SKIP() << "Wine has no rename with POSIX semantics, so a file open elsewhere cannot be replaced there";
  auto s = yeni();
  ASSERT_TRUE(s);
  std::atomic<bool> bitti{false};
  std::thread yazici([&] {
    for (int i = 0; i < 2000; ++i) {
      const std::string gecici = veri + "/hazir", satir = "\n" + gecmisSatiri("r" + std::to_string(i)) + "\n";
      auto d = Dosya::ac(gecici, Acma::yaz | Acma::olustur | Acma::kes);
      Hata h = d ? d->yazKonumda(baytlar(satir), 2'097'152) : d.error();
      if (!h) h = d->kapat();
      if (!h) h = yenidenAdlandir(gecici, veri + "/gecmis.jsonl");
      if (h) {
        ADD_FAILURE() << "round " << i << ": " << h.mesaj;
        break;
      }
      gecmiseYaz(*s, "k" + std::to_string(i));
      s->siraliYazici().bekle();  // appended (and rotated) by the writer thread
    }
    bitti = true;
  });
  int okuma = 0, ikiKez = 0;
  while (!bitti) {
    auto g = s->gecmis(2);
    ++okuma;
    if (g.size() == 2 && g[0].kimden == g[1].kimden) ++ikiKez;
  }
  yazici.join();
  EXPECT_EQ(ikiKez, 0) << "in " << okuma << " reads";
  EXPECT_EQ(arayanlar(s->gecmis(2)), (std::vector<std::string>{"k1999", "r1999"}));
}

// Recordings left half-written by a crash are recovered or removed at start, wherever
// the exchange writes them, one log line each.
TEST_F(SantralTest, YarimKayitlarAcilistaToparlanir) {
  const std::string kayitlar = veri + "/baska_kayitlar";
  Ayar a;
  a.kayitKlasor = kayitlar;
  ASSERT_FALSE(ayarYaz(veri, a));
  const Ornekler ses(500, 1200);
  const auto baslik = wavBaslik(0);
  const Baytlar tam = wavBaytlari(ses);
  std::string yarim(baslik.begin(), baslik.end());
  yarim.append(tam.begin() + 44, tam.end());
  yarim.push_back('\x01');  // half a sample
  for (const std::string& k : {kayitlar, veri + "/sesli_mesajlar"}) ASSERT_FALSE(klasorYap(k));
  const std::string kayit = kayitlar + "/2026-01-01_10-00-00_0532_c3.wav";
  const std::string sesli = veri + "/sesli_mesajlar/2026-01-01_10-00-00_0532_hat1.wav";
  const std::string tani = veri + "/ivr_tani.wav";
  const std::string bos = veri + "/sesli_mesajlar/2026-01-01_11-00-00_0532_hat1.wav";
  for (const std::string& y : {kayit, sesli, tani}) ASSERT_FALSE(atomikYaz(y + ".yaziliyor", yarim));
  ASSERT_FALSE(atomikYaz(bos + ".yaziliyor", yarim.substr(0, 44)));
  ASSERT_FALSE(atomikYaz(kayitlar + "/not.txt.yaziliyor", "başkasının"));

  std::vector<std::string> satirlar;
  auto y = Santral::Yeni(veri, [&](const std::string& satir) { satirlar.push_back(satir); });
  ASSERT_TRUE(y) << y.error().mesaj;
  for (const std::string& yol : {kayit, sesli, tani}) {
    SCOPED_TRACE(yol);
    EXPECT_EQ(wavOku(yol).value_or(Ornekler{}), ses);
    EXPECT_FALSE(std::filesystem::exists(yol + ".yaziliyor"));
    EXPECT_NE(std::find(satirlar.begin(), satirlar.end(), "yarım kalan kayıt kurtarıldı: " + yol + " (500 örnek)"),
              satirlar.end());
  }
  EXPECT_FALSE(std::filesystem::exists(bos + ".yaziliyor"));
  EXPECT_FALSE(std::filesystem::exists(bos));
  EXPECT_NE(std::find(satirlar.begin(), satirlar.end(), "yarım kalan kayıt silindi: " + bos + ".yaziliyor"),
            satirlar.end());
  EXPECT_TRUE(std::filesystem::exists(kayitlar + "/not.txt.yaziliyor"));  // not a recording
}

}  // namespace
}  // namespace santral
