// The host's Windows facilities: the default data folder, the log file shared by the
// watchdog and the exchange, non-ASCII paths.
#include "sistem.h"

#include <gtest/gtest.h>

#include "komut_satiri.h"
#include "santral/temel/dosya.h"
#include "test_cocugu_windows.h"

namespace santral {
namespace {

using test_cocugu::GeciciWinKlasor;

std::string oku(const std::string& yol) {
  std::ifstream f(std::filesystem::path(*genis(yol)), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}

TEST(SistemWindows, VarsayilanVeriKlasoruDolasanUygulamaVerisinde) {
  const std::string veri = varsayilanVeriKlasoru();
  ASSERT_TRUE(veri.ends_with("\\VemtarSantral")) << veri;
  ASSERT_GE(veri.size(), 3u);
  EXPECT_EQ(veri.substr(1, 2), ":\\") << veri;  // absolute, never the relative fallback
  const std::string ust = veri.substr(0, veri.size() - std::string("\\VemtarSantral").size());
  const DWORD nitelik = ::GetFileAttributesW(genis(ust)->c_str());
  EXPECT_TRUE(nitelik != INVALID_FILE_ATTRIBUTES && (nitelik & FILE_ATTRIBUTE_DIRECTORY)) << ust;
}

// Watchdog and exchange append to one log through handles of their own.
TEST(SistemWindows, IkiKolAyniGunlugeEkler) {
  GeciciWinKlasor k;
  const std::string yol = k / "gunluk.log";
  test_cocugu::dosyaYaz(yol, "eski\n");
  Tanitici a = ekleyerekAc(yol), b = ekleyerekAc(yol);
  ASSERT_NE(a, kTaniticiYok);
  ASSERT_NE(b, kTaniticiYok);
  hepsiniYaz(a, "bekçi 1\n");
  hepsiniYaz(b, "santral 1\n");
  hepsiniYaz(a, "bekçi 2\n");
  EXPECT_EQ(oku(yol), "eski\nbekçi 1\nsantral 1\nbekçi 2\n");
  // The watchdog rotates the log while the other process still holds it open.
  ASSERT_FALSE(yenidenAdlandir(yol, k / "gunluk.1.log"));
  hepsiniYaz(b, "santral 2\n");
  EXPECT_EQ(oku(k / "gunluk.1.log"), "eski\nbekçi 1\nsantral 1\nbekçi 2\nsantral 2\n");
  EXPECT_FALSE(dosyaDurumu(yol));
  taniticiKapat(a);
  taniticiKapat(b);
}

TEST(SistemWindows, TurkceYollar) {
  GeciciWinKlasor k;
  const std::string yol = k / "günlük şçğı İ.log";
  Tanitici t = ekleyerekAc(yol);
  ASSERT_NE(t, kTaniticiYok);
  hepsiniYaz(t, "satır\n");
  taniticiKapat(t);
  ASSERT_TRUE(dosyaDurumu(yol));
  EXPECT_EQ(dosyaDurumu(yol)->boy, 7u);
  EXPECT_FALSE(yenidenAdlandir(yol, k / "eski ğ.log"));
  EXPECT_EQ(oku(k / "eski ğ.log"), "satır\n");
  EXPECT_FALSE(dosyaSil(k / "eski ğ.log"));
  EXPECT_TRUE(dosyaSil(k / "eski ğ.log"));
  EXPECT_EQ(ekleyerekAc(k / "yok\\klasör\\x.log"), kTaniticiYok);
}

}  // namespace
}  // namespace santral
