/*
 * Checks the shared helpers that behave alike on every system: JSON records, text formats, file
 * access, encodings, patterns and rate limits. Most tests are a local table of inputs and expected
 * results run by one loop, whose failure message names the row. The file tests get a temporary
 * folder from their fixture and build what they need in it. The limiter tests hand in their own
 * clock times, so they never sleep, but their steps depend on the state left by the steps before.
 */
#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "santral/gecici_klasor.h"
#include "santral/temel/bicim.h"
#include "santral/temel/desen.h"
#include "santral/temel/dosya.h"
#include "santral/temel/json.h"
#include "santral/temel/kaynak_siniri.h"
#include "santral/temel/kodlama.h"
#include "santral/temel/siklik.h"
#include "santral/temel/zaman.h"

namespace santral {
namespace {

struct Ic {
  std::string ad;
  int sayi = 0;
  // Only sayi carries BosAtla: a zero sayi is left out of the JSON, while an empty ad is still
  // written, so a default Ic becomes {"ad":""}.
  static constexpr auto alanlar() { return std::make_tuple(alan("ad", &Ic::ad), alan("sayi", &Ic::sayi, BosAtla)); }
};

struct Ornek {
  std::string metin;
  double sure = 0;
  bool bayrak = false;
  std::vector<int> liste;
  std::map<std::string, Ic> harita;
  HamJson ham;
  Ic ic;
  // The order here is the order of the written keys. sure and ic lack BosAtla, so they appear even
  // in a default record.
  static constexpr auto alanlar() {
    return std::make_tuple(alan("metin", &Ornek::metin, BosAtla), alan("sure", &Ornek::sure),
                           alan("bayrak", &Ornek::bayrak, BosAtla), alan("liste", &Ornek::liste, BosAtla),
                           alan("harita", &Ornek::harita, BosAtla), alan("ham", &Ornek::ham, BosAtla),
                           alan("ic", &Ornek::ic));
  }
};

TEST(JsonTablosu, YazarkenSiraBoslukVeSayilar) {
  Ornek o;
  o.sure = 40;
  // A double with a whole value is written without a fraction: 40, not 40.0.
  EXPECT_EQ(jsonYaz(o), R"({"sure":40,"ic":{"ad":""}})");

  o.sure = 1.5;
  o.metin = "ş\"";
  // "b" goes in before "a" on purpose: std::map iterates in key order, so the output must list "a"
  // first.
  o.harita["b"] = Ic{"y", 2};
  o.harita["a"] = Ic{"x", 0};
  // Raw JSON keeps its own key order, with z before a, where sorting would swap them.
  o.ham.metin = R"({"z":1,"a":[true,null]})";
  EXPECT_EQ(jsonYaz(o),
            R"({"metin":"ş\"","sure":1.5,"harita":{"a":{"ad":"x"},"b":{"ad":"y","sayi":2}},)"
            R"("ham":{"z":1,"a":[true,null]},"ic":{"ad":""}})");
}

TEST(JsonTablosu, OkurkenHarfBuyuklugunuVeBilinmeyenleriAtlar) {
  Ornek o;
  // Values set beforehand tell replacing from merging: the 9s must vanish, while "eski" and the 7
  // must survive.
  o.liste = {9, 9};
  o.harita["eski"] = Ic{"kalir", 0};
  o.ic.sayi = 7;
  ASSERT_FALSE(jsonOku(R"({"METIN":"a","Sure":2,"yok":{"x":1},"liste":[1,2],"harita":{"yeni":{"ad":"b"}},)"
                       R"("ham":{"k" : [1, 2.50]},"ic":{"AD":"c"}})",
                       o));
  EXPECT_EQ(o.metin, "a");
  EXPECT_EQ(o.sure, 2);
  EXPECT_EQ(o.liste, (std::vector<int>{1, 2}));                // lists are replaced
  EXPECT_EQ(o.harita.size(), 2u);                              // maps gain entries
  EXPECT_EQ(o.harita["yeni"].ad, "b");
  EXPECT_EQ(o.ic.ad, "c");
  EXPECT_EQ(o.ic.sayi, 7);                                     // nested records keep what the input lacks
  // Raw JSON is not kept byte for byte: blanks go and 2.50 becomes 2.5.
  EXPECT_EQ(o.ham.metin, R"({"k":[1,2.5]})");

  // null empties a list but leaves a string as it was.
  ASSERT_FALSE(jsonOku(R"({"liste":null,"metin":null})", o));
  EXPECT_TRUE(o.liste.empty());
  EXPECT_EQ(o.metin, "a");
}

// A wrong type is reported with the dotted path of its field, such as "ic.sayi". 1e999 is valid
// JSON syntax but beyond the range of a double, so it must fail rather than become infinity.
TEST(JsonTablosu, HatalarYoluSoyler) {
  struct Durum {
    const char* girdi;
    const char* parca;
  } durumlar[] = {
      {R"({"sure":"uzun"})", "\"sure\" için sayı"},
      {R"({"ic":{"sayi":1.5}})", "\"ic.sayi\" için tam sayı"},
      {R"({"liste":[1,"iki"]})", "\"liste\" için tam sayı"},
      {R"({"bayrak":1})", "true ya da false"},
      {R"({"metin":"a")", "JSON çözülemedi: parse error"},
      {R"([])", "nesne beklenirken liste"},
      {R"({"sure":1e999})", "JSON çözülemedi: number overflow"},
  };
  for (const auto& d : durumlar) {
    // A fresh record for each row, since a failed read might leave some fields filled in.
    Ornek o;
    Hata h = jsonOku(d.girdi, o);
    EXPECT_NE(h.mesaj.find(d.parca), std::string::npos) << d.girdi << " -> " << h.mesaj;
  }
}

TEST(JsonTablosu, DerinIcIceBelgeReddedilir) {
  // n opening brackets followed by n closing ones: listeler(2) is "[[]]".
  auto listeler = [](int n) { return std::string(static_cast<std::size_t>(n), '[') + std::string(static_cast<std::size_t>(n), ']'); };
  std::string nesneler;
  // Builds kJsonEnDerin nested objects around a 1; the record's own braces then make it one level
  // too many.
  for (int i = 0; i < kJsonEnDerin; ++i) nesneler += R"({"a":)";
  nesneler += "1" + std::string(kJsonEnDerin, '}');
  // The record's outer object counts as a level, so "ham" may hold kJsonEnDerin - 1 lists: with
  // the limit of 64, 1 + 63 passes and 1 + 64 fails. In the last row the brackets sit inside a
  // string after an escaped quote; a counter that took that quote for the string's end would
  // wrongly refuse it.
  struct Durum {
    const char* ad;
    std::string girdi;
    bool kabul;
  } durumlar[] = {
      {"sınırda", R"({"ham":)" + listeler(kJsonEnDerin - 1) + "}", true},
      {"bir düzey fazla", R"({"ham":)" + listeler(kJsonEnDerin) + "}", false},
      {"iç içe nesneler", R"({"ham":)" + nesneler + "}", false},
      {"yüz bin düzey", R"({"ham":)" + listeler(100'000) + "}", false},
      {"metindeki ayraçlar sayılmaz", R"({"metin":"\")" + std::string(1000, '[') + R"(","ham":[]})", true},
  };
  for (const auto& d : durumlar) {
    Ornek o;
    Hata h = jsonOku(d.girdi, o);
    // A Hata tests true on failure, so !h means that the text was accepted.
    EXPECT_EQ(!h, d.kabul) << d.ad << ": " << h.mesaj;
    if (!d.kabul) {
      EXPECT_NE(h.mesaj.find("iç içe en çok 64"), std::string::npos) << d.ad << ": " << h.mesaj;
    }
  }
}

TEST(JsonTablosu, ArtiV) {
  Ornek o;
  o.liste = {1, 2};
  o.sure = 2.5;
  o.harita["k"] = Ic{"v", 3};
  // Unlike jsonYaz, this form prints every field, empty ones included; BosAtla has no effect on
  // it.
  EXPECT_EQ(artiV(o), "{metin: sure:2.5 bayrak:false liste:[1 2] harita:map[k:{ad:v sayi:3}] ham: ic:{ad: sayi:0}}");
}

TEST(Bicim, Tirnakla) {
  struct {
    std::string girdi, beklenen;
  } durumlar[] = {
      {"abc", R"("abc")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\t\r", R"("\n\t\r")"},
      {std::string("\x01\x7f", 2), R"("\x01\x7f")"},
      {"Şifre ğüı", R"("Şifre ğüı")"},
      {"\xff", R"("\xff")"},
      {"\xc3", R"("\xc3")"},
      {"\u200b", R"("\u200b")"},
  };
  for (const auto& d : durumlar) EXPECT_EQ(tirnakla(d.girdi), d.beklenen);
}

// From the largest unit present, the smaller ones down to seconds are written even when zero, so
// 2h gives "2h0m0s". Below one second the unit itself shrinks: 1500us is "1.5ms".
TEST(Bicim, SureYazi) {
  using namespace std::chrono;
  struct {
    nanoseconds girdi;
    const char* beklenen;
  } durumlar[] = {
      {0s, "0s"},         {4s, "4s"},           {1500ms, "1.5s"},          {250ms, "250ms"},
      {90s, "1m30s"},     {2h, "2h0m0s"},       {1h + 2min + 3500ms, "1h2m3.5s"}, {1500us, "1.5ms"},
      {-1500ms, "-1.5s"}, {nanoseconds(7), "7ns"},
  };
  for (const auto& d : durumlar) EXPECT_EQ(sureYazi(d.girdi), d.beklenen);
}

// Small and large values switch to an exponent: 0.0001 and 123456 stay plain, 0.00001 and 1e6 do
// not. Digits are not cut to six as printf's %g would do, so 1234567 keeps all seven.
TEST(Bicim, GSayi) {
  struct {
    double girdi;
    const char* beklenen;
  } durumlar[] = {
      {40, "40"}, {1.5, "1.5"}, {0.1, "0.1"}, {10, "10"}, {0, "0"}, {-2.25, "-2.25"},
      {123456, "123456"}, {1e6, "1e+06"}, {1234567, "1.234567e+06"}, {0.0001, "0.0001"}, {0.00001, "1e-05"},
  };
  for (const auto& d : durumlar) EXPECT_EQ(gSayi(d.girdi), d.beklenen) << d.girdi;
}

class DosyaYardimcilari : public ::testing::Test {
 protected:
  GeciciKlasor gecici_;
  const std::string klasor = gecici_.yol();
};

// Owner-only modes are checked in temel_linux_test.cpp.
TEST_F(DosyaYardimcilari, AtomikYazmaYerindeDegistirir) {
  const std::string yol = klasor + "/a.json";
  ASSERT_FALSE(atomikYaz(yol, "eski"));
  ASSERT_FALSE(atomikYaz(yol, "yeni"));
  EXPECT_EQ(*dosyaOku(yol), "yeni");
  // The new content goes through a ".yeni" file beside the target; none may be left after a
  // successful write.
  EXPECT_FALSE(std::filesystem::exists(yolDan(yol + ".yeni")));

  // The temporary name is taken by a folder: the write fails and the old file stays.
  std::filesystem::create_directory(yolDan(yol + ".yeni"));
  // True means an error here: the helper returns a Hata, which is empty on success.
  EXPECT_TRUE(atomikYaz(yol, "bozuk"));
  EXPECT_EQ(*dosyaOku(yol), "yeni");

  auto yok = dosyaOku(klasor + "/yok");
  ASSERT_FALSE(yok.has_value());
  EXPECT_EQ(yok.error().tur(), HataTuru::yok);
}

TEST_F(DosyaYardimcilari, KlasorYapAnneBabasiyla) {
  const std::string yol = klasor + "/a/b/c";
  ASSERT_FALSE(klasorYap(yol));
  ASSERT_FALSE(klasorYap(yol));  // again: nothing to do
  EXPECT_EQ(dosyaDurumu(yol).value_or(DosyaDurumu{}).tur, DosyaTuru::klasor);
  ASSERT_FALSE(atomikYaz(klasor + "/dosya", "x"));
  // A regular file stands where a parent folder is needed, so nothing can be made below it.
  EXPECT_TRUE(klasorYap(klasor + "/dosya/alt"));
}

template <class T>
Hata hatasi(const Sonuc<T>& s) {
  return s ? Hata() : s.error();
}

// Callers act on the kind (a missing key file is made, a refused file answered 403), so
// each helper's failures carry the right one. Refused access is in temel_linux_test.cpp.
TEST_F(DosyaYardimcilari, DosyaHatalarininTuru) {
  // The last two rows need a regular file in the way: once at the wanted folder's own place, once
  // as its parent. Both must report var.
  ASSERT_FALSE(atomikYaz(klasor + "/dosya", "x"));
  struct {
    const char* ad;
    std::function<Hata()> islem;
    HataTuru tur;
  } durumlar[] = {
      {"okunan dosya yok", [&] { return hatasi(dosyaOku(klasor + "/yok")); }, HataTuru::yok},
      {"yazılan klasör yok", [&] { return atomikYaz(klasor + "/yok/a.json", "x"); }, HataTuru::yok},
      {"klasörün yerinde dosya", [&] { return klasorYap(klasor + "/dosya"); }, HataTuru::var},
      {"klasörün üstünde dosya", [&] { return klasorYap(klasor + "/dosya/alt"); }, HataTuru::var},
  };
  for (const auto& d : durumlar) {
    const Hata h = d.islem();
    EXPECT_TRUE(h) << d.ad;
    EXPECT_EQ(h.tur(), d.tur) << d.ad << ": " << h.mesaj;
  }
}

// Each wrapping puts its text and ": " in front and passes on the kind of the cause. A cause given
// as plain text has no kind of its own and ends up as genel.
TEST(Hata, SarOnekleNedeniAyirirTuruKorur) {
  const Hata neden(HataTuru::yok, "open /v/ayar.json: No such file or directory");
  const Hata h = sar("ayar.json okunamadı", neden);
  EXPECT_EQ(h.mesaj, "ayar.json okunamadı: open /v/ayar.json: No such file or directory");
  EXPECT_EQ(h.tur(), HataTuru::yok);
  const Hata ic = sar("dış", sar("iç", "neden"));
  EXPECT_EQ(ic.mesaj, "dış: iç: neden");
  EXPECT_EQ(ic.tur(), HataTuru::genel);
}

// The helper ends an unfinished last line with a line feed and tells whether it added one. An
// empty file has no line to end and stays empty.
TEST_F(DosyaYardimcilari, SonSatiriKapat) {
  struct {
    const char* ad;
    std::string icerik;
    bool eklendi;
  } durumlar[] = {
      {"boş", "", false},
      {"tam", "a\nb\n", false},
      {"yarım", "a\n{\"no\":\"s", true},
      {"yalnız yarım", "x", true},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    const std::string yol = klasor + "/satirlar";
    ASSERT_FALSE(atomikYaz(yol, d.icerik));
    auto r = sonSatiriKapat(yol);
    ASSERT_TRUE(r) << r.error().mesaj;
    EXPECT_EQ(*r, d.eklendi);
    EXPECT_EQ(*dosyaOku(yol), d.eklendi ? d.icerik + "\n" : d.icerik);
  }
  // A missing file is no error: the call succeeds and reports that nothing was added.
  auto yok = sonSatiriKapat(klasor + "/yok");
  ASSERT_TRUE(yok);
  EXPECT_FALSE(*yok);
}

TEST_F(DosyaYardimcilari, SatirlariOkuUzunSatiriAtlarDevamEder) {
  // Lines that straddle the reader's 64 KiB blocks, an overlong line in the middle, and a
  // last line without its line feed.
  const std::string uzun(100'000, 'u');
  const std::string sinirda(1000, 's');
  // "ilk\n" (4 bytes), dolgu (65,530) and its line feed make 65,535 bytes, so sinirda begins on
  // the last byte of the first 64 KiB block and continues in the second.
  const std::string dolgu(65'530, 'd');
  const std::string yol = klasor + "/satirlar";
  ASSERT_FALSE(atomikYaz(yol, "ilk\n" + dolgu + "\n" + sinirda + "\n" + uzun + "\n\nson"));
  auto dosya = Dosya::ac(yol, Acma::oku);
  ASSERT_TRUE(dosya) << dosya.error().mesaj;
  std::vector<std::string> okunan;
  // The limit of 65,536 lets dolgu through but not uzun with its 100,000 bytes, which is dropped
  // and counted instead of ending the read.
  auto atlanan = satirlariOku(*dosya, 65'536, [&](std::string_view s) { okunan.emplace_back(s); });
  ASSERT_TRUE(atlanan) << atlanan.error().mesaj;
  EXPECT_EQ(*atlanan, 1u);
  // The empty text comes from the blank line right after uzun: skipping must stop exactly at
  // uzun's own line feed, or that line would be lost.
  EXPECT_EQ(okunan, (std::vector<std::string>{"ilk", dolgu, sinirda, "", "son"}));
}

// The first rows cover each remainder of the length by three, hence two, one or no padding signs.
// The bytes fb ff fe split into the six-bit values 62, 63, 63, 62, the two places where the
// alphabets differ.
TEST(Kodlama, Base64) {
  struct {
    std::string acik, std_, url;
  } durumlar[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"\xfb\xff\xfe", "+//+", "-__-"},
  };
  for (const auto& d : durumlar) {
    EXPECT_EQ(base64(baytlar(d.acik)), d.std_);
    EXPECT_EQ(base64Url(baytlar(d.acik)), d.url);
    auto c = base64Coz(d.std_);
    ASSERT_TRUE(c);
    EXPECT_EQ(std::string(c->begin(), c->end()), d.acik);
    auto u = base64UrlCoz(d.url);
    ASSERT_TRUE(u);
    EXPECT_EQ(std::string(u->begin(), u->end()), d.acik);
  }
  // Decoding is strict: it refuses missing or excess padding, line feeds, the other alphabet and
  // data after the padding. In "Zh==" the h leaves a set bit that belongs to no byte; accepting it
  // would give "f" a second spelling.
  for (const char* bozuk : {"Zg", "Zg=", "Zh==", "Z===", "Zm9v\n", "-__-", "Zg==Zg=="}) EXPECT_FALSE(base64Coz(bozuk)) << bozuk;
  EXPECT_FALSE(base64UrlCoz("Zg=="));
}

TEST(Kodlama, RastgeleJetonlarFarkli) {
  std::string a = base64Url(rastgeleBaytlar(24)), b = base64Url(rastgeleBaytlar(24));
  // 24 bytes are eight groups of three, each giving four characters, so there is no padding.
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
}

// DisNumara must match the whole text, even a trailing line feed spoils it, while KodSozcuk and
// KodRakam find their match inside a longer one. For KodRakam a run of nine digits fails although
// it contains shorter runs that would pass alone.
TEST(Desenler, Tablo) {
  struct {
    Desen d;
    const char* metin;
    bool uyar;
  } durumlar[] = {
      {Desen::DisNumara, "+905321234567", true},  {Desen::DisNumara, "112", true},
      {Desen::DisNumara, "12", false},            {Desen::DisNumara, "0532 123", false},
      {Desen::DisNumara, "1234567890123456", false}, {Desen::DisNumara, "112\n", false},
      {Desen::CihazNo, "1001", true},             {Desen::CihazNo, "101", false},
      {Desen::Tuslar, "12*#", true},              {Desen::Tuslar, "12a", false},
      {Desen::YZAjan, "agent_1-x", true},         {Desen::YZAjan, "agent 1", false},
      {Desen::Saat, "23:59", true},               {Desen::Saat, "24:00", false},
      {Desen::Saat, "9:00", false},
      {Desen::KodSozcuk, "DOĞRULAMA kodunuz", true}, {Desen::KodSozcuk, "Şifreniz", true},
      {Desen::KodSozcuk, "merhaba", false},
      {Desen::KodRakam, "kod: 123456.", true},    {Desen::KodRakam, "123", false},
      {Desen::KodRakam, "123456789", false},      {Desen::KodRakam, "a1234", true},
      {Desen::PromptKimlik, "pmpt_abc123", true}, {Desen::PromptKimlik, "pmpt_", false},
      {Desen::PromptSurum, "12", true},           {Desen::PromptSurum, "v2", false},
  };
  for (const auto& d : durumlar) EXPECT_EQ(uyar(d.d, d.metin), d.uyar) << d.metin;
}

TEST(SiklikSiniri, KovaBosalincaSayarVeZamanlaDolar) {
  using namespace std::chrono_literals;
  // A bucket of three that regains one every two seconds.
  SiklikSiniri sinir(3, 2s);
  const auto t0 = SiklikSiniri::Saat::time_point{} + 100s;
  int tur1 = 0, tur2 = 0;
  // Starts at a value that cannot be the right answer, so the 0 below shows that izin wrote it.
  std::uint64_t atlanan = 99;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(sinir.izin(&tur1, atlanan, t0)) << i;
  EXPECT_EQ(atlanan, 0u);
  EXPECT_FALSE(sinir.izin(&tur1, atlanan, t0));
  EXPECT_FALSE(sinir.izin(&tur1, atlanan, t0 + 1999ms));
  EXPECT_TRUE(sinir.izin(&tur2, atlanan, t0)) << "each kind has its own bucket";
  // Two seconds return exactly one permit, and this call spends it; one second later only half of
  // the next has come back, so the call at 3s is refused.
  EXPECT_TRUE(sinir.izin(&tur1, atlanan, t0 + 2s));
  EXPECT_EQ(atlanan, 2u) << "the refused ones are reported with the next allowed";
  EXPECT_FALSE(sinir.izin(&tur1, atlanan, t0 + 3s));
  // A long pause refills the bucket only up to its size.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(sinir.izin(&tur1, atlanan, t0 + 1h)) << i;
  // An hour would return 1,800 permits, but the bucket holds three, so the fourth call fails.
  EXPECT_FALSE(sinir.izin(&tur1, atlanan, t0 + 1h));
}

// Steps of one limiter, each at a time after the start.
struct KaynakAdimi {
  std::uint64_t kaynak;
  int ms;
  KaynakSiniri::Karar karar;
};

// Runs the steps in order on one limiter. Each step sees what the earlier ones spent, so moving or
// removing one changes the expected answers after it.
void adimlar(KaynakSiniri& sinir, std::initializer_list<KaynakAdimi> liste) {
  const auto t0 = KaynakSiniri::Saat::time_point{} + std::chrono::seconds(100);
  int i = 0;
  for (const auto& a : liste) {
    EXPECT_EQ(sinir.izin(a.kaynak, t0 + std::chrono::milliseconds(a.ms)), a.karar)
        << "step " << i << ": source " << a.kaynak << " at " << a.ms << " ms";
    ++i;
  }
}

TEST(KaynakSiniri, KaynakBasinaVeToplamda) {
  using namespace std::chrono_literals;
  using enum KaynakSiniri::Karar;
  // Each source may burst two and regains one a second; all together may burst three and regain
  // one every 100 ms. The call refused as kaynak must not use up a shared permit, or source 2
  // would already get toplam.
  KaynakSiniri sinir({2, 1s}, {3, 100ms}, 16);
  adimlar(sinir, {
                     {1, 0, izin},
                     {1, 0, izin},
                     {1, 0, kaynak},  // the source's burst is spent
                     {2, 0, izin},    // another source is not held back by it
                     {3, 0, toplam},  // the shared burst is spent
                     {3, 99, toplam},
                     {3, 100, izin},  // the shared bucket gained one
                     {1, 999, kaynak},
                     {1, 1000, izin},  // the source gained one
                 });
  EXPECT_EQ(sinir.kaynakSayisi(), 3u);
}

// The table of sources stays within its size: sources still limited are kept (forgetting
// one would hand it a fresh burst), a new one is refused meanwhile, and sources whose
// bucket is full again make room.
TEST(KaynakSiniri, KaynakTablosuSinirli) {
  using namespace std::chrono_literals;
  using enum KaynakSiniri::Karar;
  // One permit per source and room for two sources. The shared bucket of 100 is far too large to
  // matter, so each refusal comes from a source's own bucket or from the full table.
  KaynakSiniri sinir({1, 1s}, {100, 1ms}, 2);
  adimlar(sinir, {
                     {1, 0, izin},
                     {2, 0, izin},
                     {3, 0, kaynak},
                     {1, 999, kaynak},
                     {3, 999, kaynak},
                     {3, 1000, izin},
                     {1, 1000, izin},
                     {4, 1000, kaynak},
                 });
  // At 1000 ms sources 1 and 2 are full again, so 3 finds room. Once 3 and 1 have spent their
  // permits, both places are held and 4 must wait.
  EXPECT_EQ(sinir.kaynakSayisi(), 2u);

  // A flood of forged sources, a new one every 10 µs for a second, with the beacon's sizes:
  // the shared bucket bounds the answers and the table never fills.
  KaynakSiniri bulma({4, 1s}, {32, 50ms}, 256);
  const auto t0 = KaynakSiniri::Saat::time_point{} + 100s;
  int yanit = 0;
  std::size_t enCok = 0;
  for (std::uint64_t i = 0; i < 100'000; ++i) {
    if (bulma.izin(i, t0 + std::chrono::microseconds(10 * i)) == izin) ++yanit;
    enCok = std::max(enCok, bulma.kaynakSayisi());
  }
  // The full bucket of 32 is answered at once, and a second brings at most 1 s / 50 ms = 20 more,
  // so no more than 52 of the 100,000 get through.
  EXPECT_GE(yanit, 32);
  EXPECT_LE(yanit, 32 + 20);
  // Every source here is new, so the table stays small only if those refused by the shared bucket
  // do not pile up in it.
  EXPECT_LT(enCok, 256u);
  EXPECT_EQ(bulma.izin(1'000'000, t0 + 2s), izin) << "a source after the flood is answered";
}

}  // namespace
}  // namespace santral
