#include "santral/yz_kasa.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>

#include <gtest/gtest.h>

#include "santral/gecici_klasor.h"
#include "santral/test_sistemi.h"
#include "santral/yz_kasa_testi.h"
#include "santral/temel/kodlama.h"

namespace santral {
namespace {


TEST(YzKasa, DosyaBicimiSiraliIkiBoslukluVeSahibine) {
  Kasa t;
  std::vector<std::pair<std::string, bool>> gunluk;
  auto g = [&](std::string_view p, bool sil) { gunluk.emplace_back(std::string(p), sil); };
  ASSERT_FALSE(t.k->yaz("retell", "  key_retell\n", g));
  ASSERT_FALSE(t.k->yaz("openai", "sk-proj-1", g));
  const std::string yol = t.veri / "yz_anahtar.json";
  const std::string metin = oku(yol);
  const auto kasa = t.k->oku();
  ASSERT_EQ(kasa.size(), 2u);
  EXPECT_EQ(metin, "{\n  \"openai\": \"" + kasa.at("openai") + "\",\n  \"retell\": \"" + kasa.at("retell") + "\"\n}\n");
  EXPECT_EQ(test::kipi(yol).value_or(0600u), 0600u);
  EXPECT_FALSE(std::filesystem::exists(yol + ".yeni"));
  EXPECT_EQ(metin.find("key_retell"), std::string::npos);
  EXPECT_EQ(metin.find("sk-proj-1"), std::string::npos);
  EXPECT_EQ(t.k->anahtar("retell"), "key_retell");  // stored trimmed
  EXPECT_EQ(t.k->anahtar("openai"), "sk-proj-1");
  EXPECT_TRUE(t.k->varMi("openai") && t.k->varMi("retell"));
  // The master key stays in the user's folder, out of the data folder.
  EXPECT_EQ(test::kipi(t.kullanici / "kasa_ana_anahtari").value_or(0600u), 0600u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(t.veri.yol()), {}), 1);

  ASSERT_FALSE(t.k->yaz("openai", " \t\n", g));  // empty after trimming: deleted
  EXPECT_EQ(t.k->oku().count("openai"), 0u);
  EXPECT_EQ(t.k->anahtar("retell"), "key_retell");
  EXPECT_FALSE(t.k->varMi("openai"));
  EXPECT_EQ(oku(yol), "{\n  \"retell\": \"" + kasa.at("retell") + "\"\n}\n");
  EXPECT_EQ(gunluk, (std::vector<std::pair<std::string, bool>>{{"retell", false}, {"openai", false}, {"openai", true}}));

  ASSERT_FALSE(t.k->yaz("retell", ""));
  EXPECT_EQ(oku(yol), "{}\n");
}

TEST(YzKasa, GecersizIstekDosyayaDokunmaz) {
  Kasa t;
  ASSERT_FALSE(t.k->yaz("retell", "ilk"));
  const std::string once = oku(t.veri / "yz_anahtar.json");
  struct D {
    const char* saglayici;
    std::string anahtar;
    const char* hata;
  };
  const D tablo[] = {
      {"Retell", "x", "bilinmeyen sağlayıcı \"Retell\""},
      {"", "x", "bilinmeyen sağlayıcı \"\""},
      {"retell", "iki parça", "anahtar geçersiz görünüyor"},
      {"retell", "a\rb", "anahtar geçersiz görünüyor"},
      {"retell", "a\nb", "anahtar geçersiz görünüyor"},
      {"retell", std::string(513, 'k'), "anahtar geçersiz görünüyor"},
  };
  for (const D& d : tablo) {
    bool cagrildi = false;
    EXPECT_EQ(t.k->yaz(d.saglayici, d.anahtar, [&](auto, bool) { cagrildi = true; }).mesaj, d.hata) << d.saglayici;
    EXPECT_FALSE(cagrildi);
  }
  EXPECT_EQ(oku(t.veri / "yz_anahtar.json"), once);
  EXPECT_EQ(t.k->anahtar("retell"), "ilk");
  ASSERT_FALSE(t.k->yaz("retell", std::string(512, 'k')));  // the longest accepted
  EXPECT_EQ(t.k->anahtar("retell"), std::string(512, 'k'));
}

// The new vault is written beside the old one and renamed over it: when the write fails
// the old vault is whole and in use.
TEST(YzKasa, YazilamayanKasaEskisiniBozmaz) {
  Kasa t;
  ASSERT_FALSE(t.k->yaz("openai", "eski"));
  const std::string once = oku(t.veri / "yz_anahtar.json");
  std::filesystem::create_directory(t.veri / "yz_anahtar.json.yeni");  // the temporary file cannot be made
  EXPECT_TRUE(t.k->yaz("openai", "yeni"));
  EXPECT_TRUE(t.k->yaz("retell", "r"));
  EXPECT_EQ(oku(t.veri / "yz_anahtar.json"), once);
  EXPECT_EQ(t.k->anahtar("openai"), "eski");
  EXPECT_FALSE(t.k->varMi("retell"));
}

TEST(YzKasa, OkunamayanKasaBosSayilir) {
  struct D {
    const char* ad;
    std::string metin;
  };
  const D tablo[] = {
      {"not JSON", "{\"openai\": "},
      {"an array", "[\"x\"]"},
      {"a member that is not text", "{\"openai\": 5, \"retell\": \"AAAA\"}"},
      {"too large", "{\"openai\": \"" + std::string(kYzKasaDosyaSiniri, 'A') + "\"}"},
      {"nested too deep", std::string(10000, '[')},
  };
  for (const D& d : tablo) {
    GeciciKlasor veri, kullanici;
    yaz(veri / "yz_anahtar.json", d.metin);
    YzKasa k(veri.yol(), kullaniciMuhru({kullanici.yol(), false}));
    EXPECT_TRUE(k.oku().empty()) << d.ad;
    EXPECT_FALSE(k.varMi("openai")) << d.ad;
    EXPECT_EQ(k.anahtar("openai"), "") << d.ad;
  }
}

// Presence is judged by a non-empty member; whether it opens is another matter.
TEST(YzKasa, AcilmayanUyeYokSayilirAmaVarGorunur) {
  Kasa t;
  ASSERT_FALSE(t.k->yaz("openai", "gizli"));
  const std::string gercek = t.k->oku().at("openai");
  Baytlar bozuk = *base64Coz(gercek);
  bozuk.back() ^= 1;
  struct D {
    const char* ad;
    std::string uye;
  };
  const D tablo[] = {
      {"not Base64", "***"},
      {"altered", base64(bozuk)},
      {"too short", "AQID"},
      {"unknown source", base64(Baytlar(40, 9))},
  };
  for (const D& d : tablo) {
    yaz(t.veri / "yz_anahtar.json", "{\"openai\": \"" + d.uye + "\"}");
    auto k = t.yeni();
    EXPECT_TRUE(k->varMi("openai")) << d.ad;
    EXPECT_EQ(k->anahtar("openai"), "") << d.ad;
  }
}

// The same key sealed again, by the same sealer or a new one over the same master key, is
// never the same blob: each seal takes a fresh nonce (a repeated nonce under one key gives
// GCM's key stream and tag away).
TEST(YzKasa, AyniAnahtarHerMuhurdeBaskaNonce) {
  Kasa t;
  std::set<std::string> muhurler;
  for (int i = 0; i < 3; ++i) {
    if (i == 2) t.k = t.yeni();  // a fresh sealer, as after a restart
    ASSERT_FALSE(t.k->yaz("openai", "sk-ayni"));
    EXPECT_TRUE(muhurler.insert(t.k->oku().at("openai")).second) << i;
    EXPECT_EQ(t.k->anahtar("openai"), "sk-ayni") << i;
  }
}

// Run by the ctest entry yz_kasa_sistem_kasasi inside a private D-Bus session with an
// unlocked GNOME Keyring (KVX_SISTEM_KASASI=1); skipped elsewhere.
TEST(YzKasaSistemKasasi, AnaAnahtarOturumunDeposunda) {
  if (std::getenv("KVX_SISTEM_KASASI") == nullptr) GTEST_SKIP() << "needs the yz_kasa_sistem_kasasi ctest entry";
  GeciciKlasor veri, kullanici;
  YzKasa k(veri.yol(), kullaniciMuhru({kullanici.yol(), true}));
  ASSERT_FALSE(k.yaz("retell", "depodaki"));
  const Baytlar muhurlu = *base64Coz(k.oku().at("retell"));
  EXPECT_EQ(muhurlu[0], 1);  // sealed with the store's key
  EXPECT_FALSE(std::filesystem::exists(kullanici / "kasa_ana_anahtari"));
  // Another sealer in the same session finds the same master key.
  EXPECT_EQ(YzKasa(veri.yol(), kullaniciMuhru({kullanici.yol(), true})).anahtar("retell"), "depodaki");
  ASSERT_FALSE(k.yaz("openai", "ikinci"));
  EXPECT_EQ(k.anahtar("openai"), "ikinci");
  // Without the store the blob does not open, and a file key does not stand in for it.
  EXPECT_EQ(YzKasa(veri.yol(), kullaniciMuhru({kullanici.yol(), false})).anahtar("retell"), "");
}

}  // namespace
}  // namespace santral
