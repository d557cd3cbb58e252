// The POSIX sides of the shared helpers: the TZ variable, owner-only modes, refused
// access, links and FIFOs.
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "santral/gecici_klasor.h"
#include "santral/temel/dosya.h"
#include "santral/temel/zaman.h"

namespace santral {
namespace {

TEST(Zaman, YerelOfsetVeKesir) {
  const char* eski = std::getenv("TZ");
  // The text is copied because the setenv below may overwrite or free what getenv returned; later
  // the old pointer only tells whether TZ was set.
  std::string eskiTz = eski ? eski : "";
  // POSIX counts TZ offsets westwards, so "-3" means three hours east of UTC; the zone is named
  // "+03" and has no summer time.
  setenv("TZ", "<+03>-3", 1);
  tzset();
  using namespace std::chrono;
  SistemZamani t = sys_days{2026y / 12 / 15} + 6h + 4min + 5s + 120ms;
  EXPECT_EQ(rfc3339(t), "2026-12-15T09:04:05.12+03:00");
  // 21:00 UTC on 2 January is midnight on the 3rd at +03:00, so the date must roll over, and a
  // whole second gets no fraction at all.
  EXPECT_EQ(rfc3339(sys_days{2026y / 1 / 2} + 21h), "2026-01-03T00:00:00+03:00");
  EXPECT_EQ(dosyaZamani(t), "2026-12-15_09-04-05");
  EXPECT_EQ(gunlukZamani(t), "2026/12/15 09:04:05");
  setenv("TZ", "UTC0", 1);
  tzset();
  EXPECT_EQ(rfc3339(t), "2026-12-15T06:04:05.12Z");
  // An unset TZ is unset again rather than left empty, since the two can mean different zones to
  // the tests that follow in this process.
  if (eski) setenv("TZ", eskiTz.c_str(), 1); else unsetenv("TZ");
  tzset();
}

class PosixDosya : public ::testing::Test {
 protected:
  GeciciKlasor gecici_;
  // Must stay below gecici_: members are initialised in declaration order and this one reads it.
  const std::string klasor = gecici_.yol();
};

// The permission bits alone. The ~0u of a failed stat lies outside 0777, so it can equal no
// expected mode.
unsigned kipi(const std::string& yol) {
  struct stat st{};
  if (::stat(yol.c_str(), &st) != 0) return ~0u;
  return st.st_mode & 0777;
}

TEST_F(PosixDosya, YazilanlarSahibineOzel) {
  ASSERT_FALSE(atomikYaz(klasor + "/a.json", "eski"));
  // The second write replaces an existing file, so the mode check below covers the replacement and
  // not only a first creation.
  ASSERT_FALSE(atomikYaz(klasor + "/a.json", "yeni"));
  EXPECT_EQ(kipi(klasor + "/a.json"), 0600u);
  ASSERT_FALSE(klasorYap(klasor + "/a/b/c"));
  // The parents made on the way to c are checked too, not just the last folder.
  EXPECT_EQ(kipi(klasor + "/a"), 0700u);
  EXPECT_EQ(kipi(klasor + "/a/b/c"), 0700u);
  ASSERT_FALSE(dosyayaEkle(klasor + "/ek", "bir\n"));
  ASSERT_FALSE(dosyayaEkle(klasor + "/ek", "iki\n"));
  EXPECT_EQ(dosyaOku(klasor + "/ek").value_or(""), "bir\niki\n");
  EXPECT_EQ(kipi(klasor + "/ek"), 0600u);
}

// Turns a result into a bare error so that readers and writers fit one table; success becomes an
// empty Hata, which tests false.
template <class T>
Hata hatasi(const Sonuc<T>& s) {
  return s ? Hata() : s.error();
}

// A folder its owner may not enter: each helper fails with kind izin.
TEST_F(PosixDosya, KapaliKlasorIzinHatasi) {
  if (::geteuid() == 0) GTEST_SKIP() << "root passes the permission checks";
  const std::string kapali = klasor + "/kapali";
  ASSERT_FALSE(klasorYap(kapali));
  // Made while the folder is still open, so that the later failures come from the refused access
  // and not from a missing file.
  ASSERT_FALSE(atomikYaz(kapali + "/icinde", "x"));
  ASSERT_EQ(::chmod(kapali.c_str(), 0), 0);
  struct {
    const char* ad;
    std::function<Hata()> islem;
  } durumlar[] = {
      {"kapalı klasörde okuma", [&] { return hatasi(dosyaOku(kapali + "/icinde")); }},
      {"kapalı klasöre yazma", [&] { return atomikYaz(kapali + "/yeni", "x"); }},
      {"kapalı klasörde satır kapatma", [&] { return hatasi(sonSatiriKapat(kapali + "/icinde")); }},
      {"kapalı klasörde klasör", [&] { return klasorYap(kapali + "/alt"); }},
  };
  for (const auto& d : durumlar) {
    const Hata h = d.islem();
    EXPECT_TRUE(h) << d.ad;
    EXPECT_EQ(h.tur(), HataTuru::izin) << d.ad << ": " << h.mesaj;
  }
  ::chmod(kapali.c_str(), 0700);  // so that the folder can be removed
}

// Dosya's open modes with links and FIFOs (the rest is in dosya_test.cpp, which runs on
// every system).
TEST_F(PosixDosya, BagVeFifo) {
  ASSERT_FALSE(atomikYaz(klasor + "/hedef", "hedefin içi"));
  // The truncating open in the first case would empty hedef if this link were followed, which is
  // why that case reads hedef back.
  ASSERT_EQ(::symlink((klasor + "/hedef").c_str(), (klasor + "/bag").c_str()), 0);
  ASSERT_EQ(::mkfifo((klasor + "/boru").c_str(), 0600), 0);
  struct {
    const char* ad;
    std::function<void()> dene;
  } durumlar[] = {
      {"bağ izlenmeden açılmaz, dokunulmaz",
       [&] {
         auto d = Dosya::ac(klasor + "/bag", Acma::yaz | Acma::kes | Acma::bagIzleme);
         ASSERT_FALSE(d);
         EXPECT_EQ(d.error().tur(), HataTuru::gecersiz) << d.error().mesaj;
         EXPECT_EQ(dosyaOku(klasor + "/hedef").value_or(""), "hedefin içi");
         EXPECT_TRUE(Dosya::ac(klasor + "/bag", Acma::oku));
       }},
      {"durum bağı izlemeden kendisini söyler",
       [&] {
         EXPECT_EQ(dosyaDurumu(klasor + "/bag", false).value_or(DosyaDurumu{}).tur, DosyaTuru::diger);
         auto izlenen = dosyaDurumu(klasor + "/bag");
         ASSERT_TRUE(izlenen);
         EXPECT_EQ(izlenen->tur, DosyaTuru::duzenli);
         // Equal dugum values show that following the link reached hedef itself, not merely some
         // regular file.
         EXPECT_EQ(izlenen->dugum, dosyaDurumu(klasor + "/hedef").value_or(DosyaDurumu{}).dugum);
         EXPECT_EQ(dosyaDurumu(klasor).value_or(DosyaDurumu{}).tur, DosyaTuru::klasor);
       }},
      {"FIFO beklemeden açılır ve düzenli sayılmaz",
       [&] {
         // Without beklemeden, a read-only open of a FIFO waits for a writer, and none ever comes
         // here.
         auto d = Dosya::ac(klasor + "/boru", Acma::oku | Acma::beklemeden);
         ASSERT_TRUE(d) << d.error().mesaj;
         EXPECT_EQ(d->durum().value_or(DosyaDurumu{}).tur, DosyaTuru::diger);
       }},
      {"FIFO'nun son satırı kapatılmaz, beklenmez",
       [&] {
         auto boru = sonSatiriKapat(klasor + "/boru");
         ASSERT_TRUE(boru) << boru.error().mesaj;
         EXPECT_FALSE(*boru);
       }},
  };
  for (const auto& d : durumlar) {
    // An ASSERT inside a case leaves only its lambda, so the remaining cases still run; the trace
    // says which one failed.
    SCOPED_TRACE(d.ad);
    d.dene();
  }
}

}  // namespace
}  // namespace santral
