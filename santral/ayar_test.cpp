/*
 * Checks how the settings and usage records are loaded, saved and encoded. The fixture gives each
 * test a folder, where most tests plant a file and read it back through ayarOku or kullanimOku. A
 * returned Hata is true on failure, so ASSERT_FALSE around a write means that it succeeded.
 */
#include "santral/ayar.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "santral/gecici_klasor.h"
#include "santral/temel/dosya.h"
#include "santral/test_sistemi.h"

namespace santral {
namespace {

class AyarTest : public ::testing::Test {
 protected:
  std::string yol(const char* ad) const { return veri + "/" + ad; }
  GeciciKlasor klasor;
  // klasor must stay declared above this member: members are initialised in declaration order, and
  // this one calls it.
  std::string veri = klasor.yol();
};

TEST_F(AyarTest, IlkAcilistaVarsayilanlarYazilir) {
  auto a = ayarOku(veri);
  ASSERT_TRUE(a) << a.error().mesaj;
  EXPECT_EQ(*a, Ayar{});
  EXPECT_EQ(a->calmaSure, 40);
  EXPECT_EQ(a->mesai.gunler, (std::vector<int>{1, 2, 3, 4, 5}));

  auto metin = dosyaOku(yol("ayar.json"));
  ASSERT_TRUE(metin);
  Json j = Json::parse(*metin);
  std::vector<std::string> anahtarlar;
  for (const auto& [k, v] : j.items()) anahtarlar.push_back(k);
  // The keys follow the order of Ayar::alanlar. Empty members marked BosAtla, such as sira and
  // muzik, are absent, while ajan_hatlar has no such mark and is written even as an empty list.
  EXPECT_EQ(anahtarlar, (std::vector<std::string>{"cihazlar", "kayit", "calma_sure", "park_sure", "park_herkes_sure",
                                                   "sesli_sure", "gunluk_dis_dk", "gunluk_sms", "hat_adlari",
                                                   "ajan_hatlar", "mesai", "yapay_zeka", "pencere_ses"}));
  EXPECT_NE(metin->find("\n  \"calma_sure\": 40,\n"), std::string::npos) << *metin;
  EXPECT_NE(metin->find("\"bas\": \"09:00\""), std::string::npos);
  // value_or lets the check pass where kipi gives no mode.
  EXPECT_EQ(test::kipi(yol("ayar.json")).value_or(0600u), 0600u);
}

TEST_F(AyarTest, HatAdlariVarsayilanlaBirlesir) {
  // "Calma_Sure" differs from the field name in case only and must still set calmaSure to 25.
  ASSERT_FALSE(atomikYaz(yol("ayar.json"), R"({"hat_adlari":{"3":"Yedek","1":"Ana hat"},"Calma_Sure":25})"));
  auto a = ayarOku(veri);
  ASSERT_TRUE(a) << a.error().mesaj;
  EXPECT_EQ(a->hatAdlari, (std::map<std::string, std::string>{{"1", "Ana hat"}, {"2", "Hat 2"}, {"3", "Yedek"}}));
  EXPECT_EQ(a->calmaSure, 25);
  EXPECT_EQ(a->parkSure, 180);
}

TEST_F(AyarTest, BozukDosyaHataVeDokunulmaz) {
  // One text is cut short, one is not JSON, and one is valid JSON with a string where a number
  // belongs.
  for (const char* bozuk : {R"({"cihazlar": [)", "bu json değil", R"({"calma_sure":"kırk"})"}) {
    ASSERT_FALSE(atomikYaz(yol("ayar.json"), bozuk));
    auto a = ayarOku(veri);
    ASSERT_FALSE(a) << bozuk;
    EXPECT_NE(a.error().mesaj.find("ayar.json"), std::string::npos) << a.error().mesaj;
    EXPECT_EQ(*dosyaOku(yol("ayar.json")), bozuk);
  }
}

TEST_F(AyarTest, YarimKalanKayitEskiyiBozmaz) {
  Ayar a;
  a.calmaSure = 15;
  a.cihazlar.push_back(Cihaz{"1001", "Ali", "QUJD", true, false, Izin{true, false, false, true, {1}}});
  ASSERT_FALSE(ayarYaz(veri, a));
  // A crash after writing the temporary file and before the rename.
  ASSERT_FALSE(atomikYaz(yol("ayar.json.yeni.x"), "{"));
  // The leftover holds "{", which would fail to decode, so equality below shows that ayarOku
  // ignored it.
  std::filesystem::rename(yol("ayar.json.yeni.x"), yol("ayar.json.yeni"));
  auto okunan = ayarOku(veri);
  ASSERT_TRUE(okunan) << okunan.error().mesaj;
  EXPECT_EQ(*okunan, a);
}

TEST_F(AyarTest, CihazBosAlanlariYazmaz) {
  Cihaz c{"1002", "Ayşe", "QUJD", false, false, Izin{false, false, false, true, {}}};
  // dis_arama is false yet written, because it lacks the BosAtla mark that drops ana, yerel and
  // yurt_disi.
  EXPECT_EQ(jsonYaz(c), R"({"id":"1002","ad":"Ayşe","anahtar":"QUJD","izin":{"dis_arama":false,"sms":true}})");
  EXPECT_EQ(artiV(c.izin), "{dis_arama:false yurt_disi:false ozel_numara:false sms:true hatlar:[]}");
}

TEST_F(AyarTest, KullanimHosgorulu) {
  EXPECT_EQ(kullanimOku(veri).gun, "");
  ASSERT_FALSE(atomikYaz(yol("kullanim.json"), "{bozuk"));
  EXPECT_EQ(kullanimOku(veri).sn, 0);
  ASSERT_FALSE(atomikYaz(yol("kullanim.json"), R"({"gun":"2026-12-15","sn":61.5,"sms":3})"));
  Kullanim k = kullanimOku(veri);
  EXPECT_EQ(k.gun, "2026-12-15");
  EXPECT_EQ(k.sn, 61.5);
  EXPECT_EQ(k.sms, 3);
}

}  // namespace
}  // namespace santral
