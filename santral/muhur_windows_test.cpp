// Sealing through the Windows data-protection service: what is sealed opens again, an
// altered blob does not, empty input never reaches the service.
#include "santral/muhur.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace santral {
namespace {

TEST(MuhurWindows, MuhurlenenAcilir) {
  auto m = kullaniciMuhru();
  const std::string ornekler[] = {"k", "sk-proj-0123456789abcdef", std::string(512, 'x'), std::string("a\0b", 3),
                                  "anahtar-ğüşiöç"};
  for (const std::string& ornek : ornekler) {
    auto muhurlu = m->muhurle(baytlar(ornek));
    ASSERT_TRUE(muhurlu) << muhurlu.error().mesaj;
    // The blob does not carry the key in the clear.
    if (ornek.size() > 4) {
      EXPECT_EQ(std::search(muhurlu->begin(), muhurlu->end(), ornek.begin(), ornek.end()), muhurlu->end());
    }
    auto acik = m->ac(*muhurlu);
    ASSERT_TRUE(acik) << acik.error().mesaj;
    EXPECT_EQ(std::string(acik->begin(), acik->end()), ornek);
  }
}

TEST(MuhurWindows, BozulanMuhurAcilmaz) {
  auto m = kullaniciMuhru();
  auto muhurlu = m->muhurle(baytlar(std::string("sk-gizli-anahtar")));
  ASSERT_TRUE(muhurlu);
  // A flipped bit near the end (the sealed data and its check) and a cut blob.
  Baytlar degisik = *muhurlu;
  degisik[degisik.size() - 8] ^= 0x01;
  EXPECT_FALSE(m->ac(degisik));
  Baytlar kisa(muhurlu->begin(), muhurlu->end() - 1);
  EXPECT_FALSE(m->ac(kisa));
  EXPECT_FALSE(m->ac(baytlar(std::string("muhurlu degil"))));
}

TEST(MuhurWindows, BosVeri) {
  auto m = kullaniciMuhru();
  EXPECT_EQ(m->muhurle({}).error().mesaj, "boş veri");
  EXPECT_EQ(m->ac({}).error().mesaj, "boş veri");
}

}  // namespace
}  // namespace santral
