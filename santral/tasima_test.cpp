// Unpacking a moved exchange: which names are carried over, how entry names are read, what
// an archive may make the exchange write, and installing it over a data folder.
#include "santral/tasima.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "santral/arsiv_testi.h"
#include "santral/ayar.h"
#include "santral/gecici_klasor.h"
#include "santral/sifre.h"
#include "santral/temel/bicim.h"
#include "santral/temel/dosya.h"
#include "santral/test_sistemi.h"

namespace santral {
namespace {

namespace fs = std::filesystem;

// The rows pair each excluded name with near misses. A shared beginning is not always enough:
// pencereler, eski, tasindi2 and yonetim.jeton.yeni are carried over, while gunlukler/x is not.
// Only the first element counts, so kayitlar/gunluk.wav travels although gunluk.log stays behind.
TEST(Tasima, TasinmazAdlar) {
  struct Durum {
    const char* ad;
    bool tasinmaz;
  } durumlar[] = {
      {"gunluk.log", true},        {"gunluk.1.log", true},       {"gunlukler/x", true},
      {"yonetim.jeton", true},     {"yonetim.jeton.yeni", false}, {"pencere", true},
      {"pencere/Default/x", true}, {"pencereler", false},         {"eski_20260101-101010/a", true},
      {"eski", false},             {"tasima.zip", true},          {"tasima_yeni/ayar.json", true},
      {"tasindi", true},           {"tasindi2", false},           {"ayar.json", false},
      {"kayitlar/gunluk.wav", false}, {"santral.anahtar", false}, {"denetim.jsonl", true},
      {"denetim.1.jsonl", true},      {"kayitlar/denetim.wav", false},
  };
  for (const auto& d : durumlar) EXPECT_EQ(tasinmaz(d.ad), d.tasinmaz) << d.ad;
}

// Resolution is judged on the whole path: a/b/../../c comes back to the top and gives c, while
// a/../../x goes one step above it and is refused. The length bound is inclusive, so 1024 bytes
// pass and 1025 fail. The NUL row gives its length of 3 explicitly, because a plain C string would
// end at the NUL and become the valid name "a".
TEST(Tasima, ArsivAdlari) {
  struct Durum {
    std::string saklanan;
    std::string temiz;  // empty: refused
  } durumlar[] = {
      {"ayar.json", "ayar.json"},
      {"kayitlar\\a.wav", "kayitlar/a.wav"},
      {"./kayitlar//b/../a.wav", "kayitlar/a.wav"},
      {"a/b/../../c", "c"},
      {"..\\x", ""},
      {"../x", ""},
      {"a/../../x", ""},
      {"..", ""},
      {".", ""},
      {"a/..", ""},
      {"/etc/x", ""},
      {"\\etc\\x", ""},
      {"/../x", ""},
      {"C:x", ""},
      {"C:\\x", ""},
      {"a/b:c", ""},
      {std::string("a\0b", 3), ""},
      {std::string(1025, 'a'), ""},
      {std::string(1024, 'a'), std::string(1024, 'a')},
  };
  for (const auto& d : durumlar) {
    auto a = arsivAdi(d.saklanan);
    if (d.temiz.empty()) {
      // ASSERT stops the test here because the next line reads the error, which exists only on a
      // refusal. The streamed *a is evaluated only when the assertion fails, that is, when there
      // is a value.
      ASSERT_FALSE(a) << d.saklanan << " -> " << *a;
      EXPECT_EQ(a.error().mesaj, "geçersiz dosya adı: " + tirnakla(d.saklanan));
    } else {
      ASSERT_TRUE(a) << d.saklanan << ": " << a.error().mesaj;
      EXPECT_EQ(*a, d.temiz);
    }
  }
  // The stored name is quoted as it was, backslash escaped.
  EXPECT_EQ(arsivAdi("..\\x").error().mesaj, "geçersiz dosya adı: \"..\\\\x\"");
}

// Folders and excluded names are skipped; files come out 0600 in 0700 folders.
TEST(Tasima, ArsivCikarYalnizTasinabilirDosyalariYazar) {
  GeciciKlasor k;
  const std::string arsiv = ZipYapici()
                                .ekle("ayar.json", "{}")
                                .klasor("kayitlar/")
                                .ekle("kayitlar\\ic/a.wav", "RIFF", 0100644)
                                .ekle("gunluk.log", "telefonun günlüğü")
                                .ekle("pencere/Default/Cookies", "c")
                                .ekle("eski_20250101-000000/ayar.json", "eski")
                                .ekle("tasindi", "")
                                .ekle("./sms.jsonl", "x\n", 0100777, false)
                                .bitir();
  // A Hata converts to true when it carries an error, so ASSERT_FALSE means the unpacking
  // succeeded.
  ASSERT_FALSE(arsivCikar(bayt(arsiv), k.yol(), ArsivSinirlari{}));
  // The whole tree is compared, so a skipped entry may not even leave an empty folder such as
  // pencere/ behind. kayitlar/ is here as a parent of ic/a.wav, since folder entries themselves
  // are skipped.
  EXPECT_EQ(icerik(k.yol()), (std::map<std::string, std::string>{
                                 {"ayar.json", "{}"}, {"kayitlar/", ""}, {"kayitlar/ic/", ""},
                                 {"kayitlar/ic/a.wav", "RIFF"}, {"sms.jsonl", "x\n"}}));
  // The entry was stored with mode 0777, so 0600 shows that the archive's own permissions are not
  // taken over. Where no mode can be read, value_or supplies the expected one and the check
  // passes.
  EXPECT_EQ(test::kipi(k / "sms.jsonl").value_or(0600u), 0600u);
  EXPECT_EQ(test::kipi(k / "kayitlar/ic/a.wav").value_or(0600u), 0600u);
  EXPECT_EQ(test::kipi(k / "kayitlar/ic").value_or(0700u), 0700u);
}

// What one archive may make the exchange do, each bound on its own; sizes are counted as
// the bytes come out.
TEST(Tasima, ArsivSinirlari) {
  const std::string sifirlar(1 << 20, '\0');
  // An archive whose entry declares 1,000 bytes but holds a mebibyte of zeros.
  std::string yalanci = ZipYapici().ekle("a", sifirlar).bitir();
  {
    // The size in the local header (offset 22) and in the central directory (offset 24).
    const std::uint32_t beyan = 1000;
    // The fixed offsets below hold only if the archive starts with a local file header.
    ASSERT_EQ(std::memcmp(yalanci.data(), "PK\x03\x04", 4), 0);
    std::memcpy(yalanci.data() + 22, &beyan, 4);
    // With a single entry, the last such signature belongs to its central directory record. Both
    // copies of the size are changed so that they agree on the false 1,000 bytes.
    const auto merkez = yalanci.rfind(std::string("PK\x01\x02", 4));
    ASSERT_NE(merkez, std::string::npos);
    std::memcpy(yalanci.data() + merkez + 24, &beyan, 4);
  }
  // Each row sets at most one bound and leaves the others at their defaults, so the message shows
  // which one stopped the archive. The bounds sit one byte below the content: two entries of
  // 1,048,576 bytes make 2,097,152 against a limit of 2,097,151. The last row begins with an
  // excluded name yet must fail, so a bad name is refused before the exclusion could skip it.
  struct Durum {
    const char* ad;
    std::string arsiv;
    ArsivSinirlari sinir;
    std::string hata;
  } durumlar[] = {
      {"girdi sayısı", ZipYapici().ekle("a", "1").ekle("b", "2").ekle("c", "3").bitir(),
       ArsivSinirlari{.girdi = 2}, "arşivde çok fazla girdi (en çok 2)"},
      {"bir dosya", ZipYapici().ekle("a", "1").ekle("b", sifirlar).bitir(),
       ArsivSinirlari{.tekDosya = (1 << 20) - 1}, "arşivde çok büyük dosya: \"b\""},
      {"hepsi", ZipYapici().ekle("a", sifirlar).ekle("b", sifirlar).bitir(),
       ArsivSinirlari{.toplam = (2 << 20) - 1}, "arşiv açılınca çok büyük (en çok 2097151 bayt)"},
      {"beyandan büyük", yalanci, ArsivSinirlari{.tekDosya = 100'000}, "arşivde çok büyük dosya: \"a\""},
      {"beyandan büyük, hepsi", yalanci, ArsivSinirlari{.toplam = 100'000},
       "arşiv açılınca çok büyük (en çok 100000 bayt)"},
      {"bağlantı", ZipYapici().ekle("bag", "/etc/passwd", 0120777).bitir(), ArsivSinirlari{},
       "arşivde dosya ya da klasör olmayan girdi: \"bag\""},
      {"aygıt", ZipYapici().ekle("fifo", "", 0010600).bitir(), ArsivSinirlari{},
       "arşivde dosya ya da klasör olmayan girdi: \"fifo\""},
      {"tırmanan", ZipYapici().ekle("ayar.json", "{}").ekle("..\\x", "1").bitir(), ArsivSinirlari{},
       "geçersiz dosya adı: \"..\\\\x\""},
      {"sürücü harfi", ZipYapici().ekle("C:x", "1").bitir(), ArsivSinirlari{}, "geçersiz dosya adı: \"C:x\""},
      {"tırmanan, taşınmaz adlı", ZipYapici().ekle("gunluk/../../x", "1").bitir(), ArsivSinirlari{},
       "geçersiz dosya adı: \"gunluk/../../x\""},
  };
  for (const auto& d : durumlar) {
    GeciciKlasor k;
    Hata h = arsivCikar(bayt(d.arsiv), k.yol(), d.sinir);
    EXPECT_EQ(h.mesaj, d.hata) << d.ad;
    // Nothing past a bound reaches the disk.
    std::uint64_t yazilan = 0;
    for (const auto& g : fs::recursive_directory_iterator(k.yol())) {
      EXPECT_TRUE(g.is_regular_file() || g.is_directory()) << d.ad << ": " << g.path();
      if (g.is_regular_file()) yazilan += g.file_size();
    }
    // Files written before the failure may remain, so the limit is not zero. For the understated
    // entry with tekDosya at 100,000 it is at most 200,000 bytes, far below the 1,048,576 the
    // entry really holds.
    EXPECT_LE(yazilan, std::min(d.sinir.toplam, 2 * d.sinir.tekDosya)) << d.ad;
  }
  // Within the bounds the same archives come out whole.
  GeciciKlasor k;
  // The two entries add up to exactly the total allowed, so reaching a bound is accepted and only
  // passing it fails.
  EXPECT_FALSE(arsivCikar(bayt(ZipYapici().ekle("a", sifirlar).ekle("b", sifirlar).bitir()), k.yol(),
                          ArsivSinirlari{.toplam = 2 << 20}));
  EXPECT_FALSE(arsivCikar(bayt("PK bozuk"), k.yol(), ArsivSinirlari{}).mesaj.empty());
}

// A received archive is unpacked into tasima_yeni and summed up; installing it moves the
// old folder into a backup. A refusal of its settings leaves the data folder as it was.
TEST(Tasima, HazirlaVeKur) {
  GeciciKlasor telefon, veri, is;
  // This must run before the archive is built, which reads santral.anahtar from the same folder.
  auto kimlik = santralKimligi(telefon.yol());
  ASSERT_TRUE(kimlik);
  // The archive lies outside the data folder, so it does not show up in the before and after
  // comparisons.
  const std::string arsiv = is / "tasima.zip";
  ASSERT_FALSE(atomikYaz(arsiv, ZipYapici()
                                    .ekle("santral.anahtar", *dosyaOku(telefon / "santral.anahtar"))
                                    .ekle("ayar.json", R"({"hat_adlari": {"3": "Üç"}, "ajan_hatlar": [2]})")
                                    .ekle("sms.jsonl", "{}\n{}\n")
                                    .ekle("gecmis.jsonl", "{}\n{}\n{}\n")
                                    .ekle("gecmis.1.jsonl", "{}\n")
                                    .ekle("kayitlar/a.wav", "RIFF")
                                    .ekle("kayitlar/b.wav", "RIFF")
                                    .ekle("kayitlar/not.txt", "x")
                                    .bitir()));
  ASSERT_FALSE(atomikYaz(veri / "ayar.json", "{}"));
  const auto onceki = icerik(veri.yol());

  TasimaOzeti o;
  Hata h = tasimaHazirla(veri.yol(), arsiv, ArsivSinirlari{}, [](const Ayar& a, const std::string&) -> Hata {
    return a.ajanHatlar == std::vector<int>{2} ? Hata("olmaz") : Hata();
  }, o);
  EXPECT_EQ(h.mesaj, "ayar.json geçersiz: olmaz");
  // Equality with the earlier listing also shows that tasima_yeni was removed after the refusal.
  EXPECT_EQ(icerik(veri.yol()), onceki);

  // An empty checker is accepted and no settings check is called. The same archive is used again,
  // so the failed attempt must have left it intact.
  ASSERT_FALSE(tasimaHazirla(veri.yol(), arsiv, ArsivSinirlari{}, {}, o));
  EXPECT_EQ(o.parmak, KimlikParmak(pkixBaytlari(kimlik->get())));
  EXPECT_EQ(o.hatAdlari, (std::map<std::string, std::string>{{"1", "Hat 1"}, {"2", "Hat 2"}, {"3", "Üç"}}));
  EXPECT_EQ(o.ajanHatlar, std::vector<int>{2});
  EXPECT_EQ(o.sms, 2);
  // History is summed over the rotated files: 3 records in gecmis.jsonl and 1 in gecmis.1.jsonl.
  EXPECT_EQ(o.gecmis, 4);
  // Only the two .wav files count as recordings; not.txt is unpacked but not counted.
  EXPECT_EQ(o.kayit, 2);
  std::int64_t boyut = 0;
  for (const auto& g : fs::recursive_directory_iterator(veri / std::string(kTasimaHazirlik)))
    if (g.is_regular_file()) boyut += static_cast<std::int64_t>(g.file_size());
  EXPECT_EQ(o.boyut, boyut);
  // Prepared, nothing of the data folder has moved yet.
  for (const auto& [ad, metin] : onceki) EXPECT_EQ(icerik(veri.yol())[ad], metin) << ad;

  ASSERT_FALSE(tasimaKur(veri.yol()));
  auto simdi = icerik(veri.yol());
  EXPECT_FALSE(simdi.contains(std::string(kTasimaHazirlik) + "/"));
  EXPECT_EQ(simdi["sms.jsonl"], "{}\n{}\n");
  // The marker is empty, so its presence is tested with contains; operator[] would give an empty
  // string for a missing file too.
  EXPECT_TRUE(simdi.contains("tasindi"));
  // The backup folder's name holds the time of the install, so it is found by its prefix. The
  // content "{}" identifies the old settings, which must be in exactly one backup.
  EXPECT_EQ(std::count_if(simdi.begin(), simdi.end(), [](const auto& g) { return g.first.starts_with("eski_") && g.first.ends_with("/ayar.json") && g.second == "{}"; }), 1);
}

// A 1,000-byte archive would get 100,000 bytes from the factor of 100, so the 16 MiB floor
// applies; 1 MiB gets 100 MiB. An archive as large as kTasimaSiniri is held to that cap instead of
// 100 times its size.
TEST(Tasima, SinirlarArsivBoyunaGore) {
  EXPECT_EQ(arsivSinirlari(1000).toplam, 16u << 20);
  EXPECT_EQ(arsivSinirlari(1 << 20).toplam, 100u << 20);
  EXPECT_EQ(arsivSinirlari(kTasimaSiniri).toplam, kTasimaSiniri);
  EXPECT_EQ(arsivSinirlari(kTasimaSiniri).tekDosya, kTasimaSiniri);
  // The exchange's own cap, when lower, bounds them.
  EXPECT_EQ(arsivSinirlari(1000, 5000).toplam, 5000u);
  // The lower cap of 5,000 wins over the 16 MiB floor, for a single entry as well as for the
  // total.
  EXPECT_EQ(arsivSinirlari(1000, 5000).tekDosya, 5000u);
}

}  // namespace
}  // namespace santral
