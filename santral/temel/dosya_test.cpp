// The file helpers on every system: only what temel/dosya.h and std::filesystem offer.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "santral/temel/dosya.h"
#include "santral/temel/kodlama.h"

namespace santral {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty folder of its own under the system's temporary one. The 9 random bytes
// become 12 base64url characters, which hold no slash, so the name stays one path element and
// parallel runs do not meet.
class DosyaKlasoru : public ::testing::Test {
 protected:
  void SetUp() override {
    klasor = yolMetni(fs::temp_directory_path() / yolDan("kvx-dosya-" + base64Url(rastgeleBaytlar(9))));
    // A fatal failure here keeps the test body from running, so the tests can take the folder as
    // given.
    ASSERT_FALSE(klasorYap(klasor));
  }
  void TearDown() override {
    // With an error code remove_all reports instead of throwing; a folder that cannot be cleaned
    // up leaves the test's result as it is.
    std::error_code ec;
    fs::remove_all(yolDan(klasor), ec);
  }
  std::string klasor;
};

std::span<const std::uint8_t> bayt(std::string_view s) {
  return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// Names outside ASCII go through every helper unchanged, and std::filesystem sees the
// same file through yolDan.
TEST_F(DosyaKlasoru, TurkceAdlarGidipGelir) {
  const std::string ad = "çağrı kaydı ÜŞİ.json";
  const std::string yol = klasor + "/" + ad;
  EXPECT_EQ(yolMetni(yolDan(yol)), yol);
  ASSERT_FALSE(atomikYaz(yol, "içerik"));
  EXPECT_TRUE(fs::is_regular_file(yolDan(yol)));
  EXPECT_EQ(yolMetni(yolDan(yol).filename()), ad);
  EXPECT_EQ(dosyaOku(yol).value_or(""), "içerik");
  std::vector<std::string> adlar;
  ASSERT_FALSE(klasoruGez(klasor, [&](std::string_view a) { adlar.emplace_back(a); }));
  // The whole list is compared, so a helper file left behind by atomikYaz or a reported "." would
  // fail here too.
  EXPECT_EQ(adlar, std::vector<std::string>{ad});
  const std::string yeni = klasor + "/şarkı ğ.wav";
  ASSERT_FALSE(yenidenAdlandir(yol, yeni));
  auto st = dosyaDurumu(yeni);
  ASSERT_TRUE(st) << st.error().mesaj;
  EXPECT_EQ(st->tur, DosyaTuru::duzenli);
  // Counted in bytes: six letters, but ç takes two in UTF-8, so 7.
  EXPECT_EQ(st->boy, std::string("içerik").size());
  EXPECT_EQ(dosyaDurumu(yol).error().tur(), HataTuru::yok);
  // Neither level exists yet, so klasorYap has to make the parent as well.
  ASSERT_FALSE(klasorYap(klasor + "/ölçü/ığdır"));
  EXPECT_TRUE(fs::is_directory(yolDan(klasor + "/ölçü/ığdır")));
}

// The open modes and offset operations of Dosya, each on a file of its own.
TEST_F(DosyaKlasoru, AcmaKipleriVeKonumlar) {
  // An ASSERT in a case returns from that lambda alone, which is why it returns void; the loop
  // below goes on with the next case.
  struct {
    const char* ad;
    std::function<void()> dene;
  } durumlar[] = {
      {"ekle hep sona yazar",
       [&] {
         const std::string yol = klasor + "/ek";
         ASSERT_FALSE(dosyayaEkle(yol, "bir\n"));
         ASSERT_FALSE(dosyayaEkle(yol, "iki\n"));
         EXPECT_EQ(dosyaOku(yol).value_or(""), "bir\niki\n");
       }},
      {"konumda yazma, okuma ve boy",
       [&] {
         // "abcdef" becomes "abXYef" with two bytes written at 2, then "abXYe" when cut to 5;
         // reading up to 8 bytes from 1 gives the remaining 4, "bXYe".
         auto d = Dosya::ac(klasor + "/konum", Acma::oku | Acma::yaz | Acma::olustur | Acma::kes);
         ASSERT_TRUE(d) << d.error().mesaj;
         ASSERT_FALSE(d->yaz("abcdef"));
         ASSERT_FALSE(d->yazKonumda(bayt("XY"), 2));
         ASSERT_FALSE(d->boyKoy(5));
         std::uint8_t t[8] = {};
         auto n = d->okuKonumda(t, 1);
         ASSERT_TRUE(n) << n.error().mesaj;
         EXPECT_EQ(std::string(reinterpret_cast<const char*>(t), *n), "bXYe");
         EXPECT_EQ(d->durum().value_or(DosyaDurumu{}).boy, 5u);
         EXPECT_FALSE(d->kapat());
         EXPECT_FALSE(d->acik());
         EXPECT_FALSE(d->kapat());  // again: nothing to do
       }},
      {"kes eski içeriği siler, satır sonları olduğu gibi kalır",
       [&] {
         const std::string yol = klasor + "/kesik";
         ASSERT_FALSE(atomikYaz(yol, "uzun eski içerik"));
         // Without olustur the file has to exist already. The new text is shorter than the old, so
         // a missing cut would show as a leftover tail.
         auto d = Dosya::ac(yol, Acma::yaz | Acma::kes);
         ASSERT_TRUE(d) << d.error().mesaj;
         ASSERT_FALSE(d->yaz("yeni\r\n\n"));
         ASSERT_FALSE(d->kapat());
         EXPECT_EQ(dosyaOku(yol).value_or(""), "yeni\r\n\n");
       }},
      {"klasör açılır ama düzenli sayılmaz",
       [&] {
         auto d = Dosya::ac(klasor, Acma::oku | Acma::beklemeden);
         ASSERT_TRUE(d) << d.error().mesaj;
         EXPECT_EQ(d->durum().value_or(DosyaDurumu{}).tur, DosyaTuru::klasor);
       }},
      {"olmayan dosya yok türüyle",
       [&] {
         auto d = Dosya::ac(klasor + "/olmayan", Acma::oku);
         ASSERT_FALSE(d);
         EXPECT_EQ(d.error().tur(), HataTuru::yok) << d.error().mesaj;
         EXPECT_EQ(dosyaSil(klasor + "/olmayan").tur(), HataTuru::yok);
         EXPECT_EQ(klasorOlustur(klasor).tur(), HataTuru::var);
       }},
      {"benzersiz adlar çakışmaz",
       [&] {
         // The files must exist on return, not just the names: both are looked up below though
         // nothing has been written to them.
         auto a = benzersizDosya(klasor, "deneme-");
         auto b = benzersizDosya(klasor, "deneme-");
         ASSERT_TRUE(a && b);
         EXPECT_NE(*a, *b);
         EXPECT_TRUE(dosyaDurumu(*a) && dosyaDurumu(*b));
         EXPECT_FALSE(dosyaSil(*a));
         EXPECT_FALSE(dosyaDurumu(*a));
       }},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    d.dene();
  }
}

TEST(Yol, Birlestir) {
  // Taken from the temporary folder so that it is absolute on the system running the test; joined
  // to "v" it must come back without the "v".
  const std::string mutlak = yolMetni(fs::temp_directory_path() / "a.json");
  struct {
    std::string klasor, ad, beklenen;
  } durumlar[] = {
      {"v", "a.json", "v/a.json"},
      {"v/", "a.json", "v/a.json"},
      {"v", mutlak, mutlak},
      {"", "a.json", "a.json"},
      {"göreli", "ç.wav", "göreli/ç.wav"},
  };
  for (const auto& d : durumlar) EXPECT_EQ(yolBirlestir(d.klasor, d.ad), d.beklenen) << d.klasor << " + " << d.ad;
}

}  // namespace
}  // namespace santral
