// The sealer's master key file on Linux: where the user's home and XDG_DATA_HOME put it, and
// what another user's (another file's) key opens.
#include "santral/yz_kasa.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "santral/gecici_klasor.h"
#include "santral/test_sistemi.h"
#include "santral/yz_kasa_testi.h"

namespace santral {
namespace {

// The default place of the master key follows the user's home; a vault file carried to
// another home reads as no key. XDG_DATA_HOME wins over HOME.
TEST(YzKasa, AnaAnahtarKullanicininEvKlasorunde) {
  struct Ortam {
    const char* ad;
    std::optional<std::string> eski;
    explicit Ortam(const char* a) : ad(a) {
      if (const char* v = std::getenv(a)) eski = v;
    }
    ~Ortam() {
      if (eski) ::setenv(ad, eski->c_str(), 1);
      else ::unsetenv(ad);
    }
  } home("HOME"), xdg("XDG_DATA_HOME");
  GeciciKlasor ev1, ev2, xdgKlasor, veri, kopya;
  ::unsetenv("XDG_DATA_HOME");
  ::setenv("HOME", ev1.yol().c_str(), 1);
  {
    YzKasa k(veri.yol(), kullaniciMuhru({"", false}));
    ASSERT_FALSE(k.yaz("openai", "ev1"));
  }
  EXPECT_EQ(test::kipi(ev1 / ".local/share/VemtarSantral/kasa_ana_anahtari").value_or(0600u), 0600u);
  EXPECT_EQ(test::kipi(ev1 / ".local/share/VemtarSantral").value_or(0700u), 0700u);
  std::filesystem::copy_file(veri / "yz_anahtar.json", kopya / "yz_anahtar.json");

  ::setenv("HOME", ev2.yol().c_str(), 1);
  EXPECT_EQ(YzKasa(kopya.yol(), kullaniciMuhru({"", false})).anahtar("openai"), "");
  ::setenv("HOME", ev1.yol().c_str(), 1);
  EXPECT_EQ(YzKasa(kopya.yol(), kullaniciMuhru({"", false})).anahtar("openai"), "ev1");

  ::setenv("XDG_DATA_HOME", xdgKlasor.yol().c_str(), 1);
  YzKasa x(veri.yol(), kullaniciMuhru({"", false}));
  ASSERT_FALSE(x.yaz("retell", "xdg"));
  EXPECT_EQ(test::kipi(xdgKlasor / "VemtarSantral/kasa_ana_anahtari").value_or(0600u), 0600u);
  EXPECT_EQ(x.anahtar("openai"), "");  // sealed under HOME's key
}

// A vault copied to another user (another master key) keeps its members and gives no key.
TEST(YzKasa, BaskaKullaniciyaKopyalananKasaAnahtarVermez) {
  Kasa t;
  ASSERT_FALSE(t.k->yaz("retell", "benim"));
  GeciciKlasor baskasi;
  YzKasa kopya(t.veri.yol(), kullaniciMuhru({baskasi.yol(), false}));
  EXPECT_TRUE(kopya.varMi("retell"));
  EXPECT_EQ(kopya.anahtar("retell"), "");
  EXPECT_EQ(t.k->anahtar("retell"), "benim");
}

TEST(KullaniciMuhru, BosVeriVeBozukAnaAnahtar) {
  GeciciKlasor kullanici;
  auto m = kullaniciMuhru({kullanici.yol(), false});
  EXPECT_EQ(m->muhurle({}).error().mesaj, "boş veri");
  EXPECT_EQ(m->ac({}).error().mesaj, "boş veri");
  EXPECT_FALSE(std::filesystem::exists(kullanici / "kasa_ana_anahtari"));  // nothing made for nothing
  const std::string ornek = "abc";
  auto muhurlu = m->muhurle(baytlar(ornek));
  ASSERT_TRUE(muhurlu);
  EXPECT_EQ((*muhurlu)[0], 2);  // sealed with the file's key
  yaz(kullanici / "kasa_ana_anahtari", "kisa");
  EXPECT_FALSE(m->ac(*muhurlu));
  EXPECT_FALSE(m->muhurle(baytlar(ornek)));  // a damaged master key is not replaced
  EXPECT_EQ(oku(kullanici / "kasa_ana_anahtari"), "kisa");
}

}  // namespace
}  // namespace santral
