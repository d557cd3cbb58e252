// Recordings, voicemail and music files: listing, resolving and opening names safely, the
// music download and upload, and the range / conditional-request decision.
#include "santral/dosyalar.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "santral/santral.h"
#include "santral/santral_testi.h"
#include "santral/temel/dosya.h"
#include "santral/test_sistemi.h"
#include "santral/wav.h"

namespace santral {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using Basliklar = std::vector<std::pair<std::string, std::string>>;

// A WAV file's bytes for the given samples.
std::string wavMetni(const Ornekler& o) {
  // The header announces o.size() samples and the loop appends exactly that many, so the result is
  // a complete file: 44 bytes plus two per sample.
  auto b = wavBaslik(static_cast<std::uint32_t>(o.size()));
  std::string s(b.begin(), b.end());
  for (std::int16_t x : o) {
    // Low byte first, as WAV stores samples. Going through uint16_t keeps the sign out of the
    // shift: -20000 is 0xB1E0 and is written as E0 B1.
    s += static_cast<char>(static_cast<std::uint16_t>(x) & 0xFF);
    s += static_cast<char>(static_cast<std::uint16_t>(x) >> 8);
  }
  return s;
}

// A sawtooth whose neighbouring samples differ, so a lost, repeated or shifted sample shows up in
// a comparison. The sum is computed unsigned and the cast keeps its low 16 bits: it starts at
// -20000, reaches 32762 at index 1426 and wraps to negative values from index 1427 on.
Ornekler rampa(std::size_t n) {
  Ornekler o(n);
  for (std::size_t i = 0; i < n; ++i) o[i] = static_cast<std::int16_t>(i * 37 - 20000);
  return o;
}

class DosyaTest : public SantralTesti {
 protected:
  // Creates the folders above the file first, as a test may write into a folder that does not
  // exist yet. The stream is a temporary, so the file is flushed and closed before the function
  // returns and its size and time can be relied on.
  static void yaz(const std::string& yol, std::string_view icerik) {
    fs::create_directories(fs::path(yol).parent_path());
    std::ofstream(yol, std::ios::binary) << icerik;
  }
  std::string sesli() const { return veri + "/sesli_mesajlar"; }
  // Reads the music in use the way a client would, by downloading it as WAV and decoding that. A
  // download that does not decode gives no samples, which then fails the comparison with the
  // expected ones.
  Ornekler caliyor() const {
    auto o = wavCoz(muzikWAV(*s));
    return o ? *o : Ornekler{};
  }
};

// ---- listing ----

TEST_F(DosyaTest, ListeEnYeni500WavDosyasi) {
  // The number is padded to four digits so that name order equals number order; unpadded, "99"
  // would sort after "599".
  for (int i = 0; i < 600; ++i) yaz(fmt::format("{}/2026-01-01_{:04}.wav", sesli(), i), "");
  // Sorting after every name above, yet none may be listed.
  yaz(sesli() + "/Z.WAV", "");
  yaz(sesli() + "/z.wav.txt", "");
  yaz(sesli() + "/z.wa", "");
  // The last three end in ".wav" and are refused for what they are: a folder, a link to a file
  // that is itself a regular one, and a FIFO. The results of the two helpers are not checked,
  // because the expected list is the same where the system cannot make them.
  ASSERT_TRUE(fs::create_directory(sesli() + "/zz.wav"));
  test::bagYap(sesli() + "/2026-01-01_0001.wav", sesli() + "/zzz.wav");
  test::fifoYap(sesli() + "/zzzz.wav");

  auto l = dosyalar(*s, "sesli");
  ASSERT_TRUE(l) << l.error().mesaj;
  std::vector<std::string> adlar, beklenen;
  for (const auto& d : *l) adlar.push_back(d.ad);
  // From 599 down to 100 is 500 names, the listing limit; the 100 oldest names fall off. Had an
  // odd entry been counted before the filter, 0100 would be missing here.
  for (int i = 599; i >= 100; --i) beklenen.push_back(fmt::format("2026-01-01_{:04}.wav", i));
  EXPECT_EQ(adlar, beklenen);
}

// Durations come from the file size alone, so the content can be filler: 48,044 bytes give (48,044
// - 44) / 32,000 = 1.5 seconds. The 43-byte file guards the subtraction, which must give 0 and not
// a negative or wrapped length.
TEST_F(DosyaTest, KayitAlanlari) {
  struct Durum {
    const char* ad;
    std::size_t boy;
    double sure;
  } durumlar[] = {{"a.wav", 0, 0}, {"b.wav", 43, 0}, {"c.wav", 44, 0}, {"d.wav", 32'044, 1}, {"e.wav", 48'044, 1.5}};
  const SistemZamani zaman = sys_days{2026y / 3 / 14} + 9h + 26min + 53s + 589793us;
  for (const auto& d : durumlar) {
    const std::string yol = sesli() + "/" + d.ad;
    yaz(yol, std::string(d.boy, 'x'));
    // The time is set after the write, since writing would replace it with the current time.
    test::degismeKoy(yol, zaman);
  }
  auto l = dosyalar(*s, "sesli");
  ASSERT_TRUE(l);
  ASSERT_EQ(l->size(), std::size(durumlar));
  for (std::size_t i = 0; i < l->size(); ++i) {
    // The table is in ascending name order and the listing descending, so index 0 of the list is
    // matched with the last row.
    const auto& d = durumlar[std::size(durumlar) - 1 - i];  // newest name first
    EXPECT_EQ((*l)[i], (DosyaBilgi{d.ad, rfc3339(zaman), d.sure})) << d.ad;
  }
  EXPECT_EQ(jsonYaz((*l)[0]), R"({"ad":"e.wav","zaman":")" + rfc3339(zaman) + R"(","sure":1.5})");
  EXPECT_NE(rfc3339(zaman).find(".589793"), std::string::npos) << "fractional seconds are kept";
}

TEST_F(DosyaTest, BilinmeyenTurVeOkunamayanKlasor) {
  // Kinds are matched exactly: a different case, an empty kind or a path around a known one is
  // refused and does not reach the file system as a folder name.
  for (const char* tur : {"", "muzik", "Kayitlar", "../sesli"}) {
    auto l = dosyalar(*s, tur);
    ASSERT_FALSE(l) << tur;
    EXPECT_EQ(l.error().mesaj, "bilinmeyen tür");
  }
  // An unreadable folder is an empty list and not an error, and it must serialise as "[]" for the
  // client.
  auto l = dosyalar(*s, "sesli");  // the folder does not exist yet
  ASSERT_TRUE(l);
  EXPECT_EQ(jsonYaz(*l), "[]");
}

TEST_F(DosyaTest, KayitKlasoruAyardan) {
  yaz(veri + "/kayitlar/varsayilan.wav", "v");
  auto l = dosyalar(*s, "kayitlar");
  ASSERT_TRUE(l && l->size() == 1);
  EXPECT_EQ((*l)[0].ad, "varsayilan.wav");

  const std::string baska = veri + "/baska/kayit";
  yaz(baska + "/ozel.wav", "ozel");
  {
    // The lock covers only this block. The listing below takes s->mu itself to read the folder
    // setting, so it must be released before that call.
    KilitTut k(s->mu);
    s->ayarAlani.ayar.kayitKlasor = baska;
  }
  l = dosyalar(*s, "kayitlar");
  ASSERT_TRUE(l && l->size() == 1);
  EXPECT_EQ((*l)[0].ad, "ozel.wav");
  EXPECT_EQ(dosyaYolu(*s, "kayitlar", "ozel.wav").value_or(""), baska + "/ozel.wav");
  auto d = dosyaAc(*s, "kayitlar", "ozel.wav");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->boy(), 4u);
  // The file still exists in the default folder, but a configured folder replaces the default and
  // is not searched in addition to it.
  EXPECT_FALSE(dosyaAc(*s, "kayitlar", "varsayilan.wav"));
}

// ---- resolving and opening names ----

TEST_F(DosyaTest, DosyaAdlari) {
  yaz(sesli() + "/m.wav", "mesaj");
  // This file really exists one level up, so "../ayar.wav" must be refused for its name; a mere
  // missing file would give another error kind.
  yaz(veri + "/ayar.wav", "disarida");
  struct Durum {
    const char* tur;
    // A std::string, because one row has a NUL inside: 9 bytes of "ayar.json", the NUL and 4 bytes
    // of ".wav" make 14. A C string would end at the NUL and lose the ".wav" that makes the name
    // look acceptable.
    std::string ad;
    bool gecerli;
  } durumlar[] = {
      {"sesli", "m.wav", true},
      {"sesli", ".wav", true},
      {"sesli", "..wav", true},
      {"sesli", "yok.wav", true},  // resolved; serving it answers 404
      {"sesli", "../ayar.wav", false},
      {"sesli", "..", false},
      {"sesli", "a/m.wav", false},
      {"sesli", "/etc/m.wav", false},
      {"sesli", "..\\ayar.wav", false},
      {"sesli", "C:m.wav", false},
      {"sesli", "m.WAV", false},
      {"sesli", "m.wav.txt", false},
      {"sesli", "m.wav/", false},
      {"sesli", "", false},
      {"sesli", std::string("ayar.json\0.wav", 14), false},
      {"diger", "m.wav", false},
      {"", "m.wav", false},
  };
  // Accepted names are only resolved, since most of them have no file behind them. Refused names
  // are also tried with dosyaAc, so that both ways in keep the same rule.
  for (const auto& d : durumlar) {
    auto yol = dosyaYolu(*s, d.tur, d.ad);
    if (d.gecerli) {
      EXPECT_EQ(yol.value_or("<hata>"), sesli() + "/" + d.ad) << d.ad;
    } else {
      ASSERT_FALSE(yol) << d.ad << " -> " << *yol;
      EXPECT_EQ(yol.error().mesaj, "geçersiz dosya");
      auto a = dosyaAc(*s, d.tur, d.ad);
      ASSERT_FALSE(a) << d.ad;
      EXPECT_EQ(a.error().tur(), HataTuru::gecersiz) << d.ad;
    }
  }
}

TEST_F(DosyaTest, YalnizKlasordekiDuzDosyaAcilir) {
  yaz(sesli() + "/m.wav", "mesaj sesi");
  // The target of both links below. It is a readable regular file, so opening a link fails only
  // because links are not followed.
  yaz(veri + "/gizli.wav", "klasörün dışında");
  const SistemZamani zaman = sys_days{2026y / 3 / 14} + 9h + 26min + 53s + 589793us;
  test::degismeKoy(sesli() + "/m.wav", zaman);
  ASSERT_TRUE(fs::create_directory(sesli() + "/k.wav"));

  struct Durum {
    const char* ad;
    // Empty means that the file must open.
    std::optional<HataTuru> hata;
  };
  std::vector<Durum> durumlar = {
      {"m.wav", std::nullopt}, {"k.wav", HataTuru::gecersiz}, {"yok.wav", HataTuru::yok}};
  // Links and FIFOs where the system lets the test make them.
  if (test::bagYap(veri + "/gizli.wav", sesli() + "/bag.wav")) durumlar.push_back({"bag.wav", HataTuru::gecersiz});
  // A relative target is resolved from the folder holding the link, so this reaches the same
  // outside file as the absolute link above.
  if (test::bagYap("../gizli.wav", sesli() + "/goreli.wav")) durumlar.push_back({"goreli.wav", HataTuru::gecersiz});
  if (test::fifoYap(sesli() + "/boru.wav")) durumlar.push_back({"boru.wav", HataTuru::gecersiz});
  for (const auto& d : durumlar) {
    auto a = dosyaAc(*s, "sesli", d.ad);
    auto yol = dosyaYolu(*s, "sesli", d.ad);
    if (d.hata) {
      ASSERT_FALSE(a) << d.ad;
      EXPECT_EQ(a.error().tur(), *d.hata) << d.ad;
      // Among the failing rows only the missing file still resolves to a path; a folder, link or
      // FIFO is refused by dosyaYolu as well.
      EXPECT_EQ(bool(yol), d.hata == HataTuru::yok) << d.ad;
      continue;
    }
    ASSERT_TRUE(a) << d.ad;
    ASSERT_TRUE(yol);
    EXPECT_EQ(a->boy(), 10u);
    EXPECT_EQ(a->degisme(), zaman);
    std::uint8_t tampon[32] = {};
    auto n = a->dosya().oku(tampon);
    ASSERT_TRUE(n) << n.error().mesaj;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(tampon), *n), "mesaj sesi");
  }
}

// ---- hold music ----

TEST_F(DosyaTest, MuzikVarsayilanVeYuklenen) {
  EXPECT_EQ(caliyor(), varsayilanMuzik());
  const Ornekler yeni = rampa(1601);
  // A Hata converts to true when it holds an error, so ASSERT_FALSE here means that the upload
  // succeeded.
  ASSERT_FALSE(muzikYukle(*s, wavMetni(yeni)));

  // Compares the whole download byte for byte, header included, and not just the decoded samples.
  EXPECT_EQ(muzikWAV(*s), [&] {
    std::string m = wavMetni(yeni);
    return Baytlar(m.begin(), m.end());
  }());
  EXPECT_EQ(wavOku(veri + "/muzik.wav").value_or(Ornekler{}), yeni);
  EXPECT_FALSE(fs::exists(veri + "/muzik.wav.yeni"));
  // The setting is checked on disk and then in memory: the upload must save it and also apply it.
  EXPECT_EQ(ayarOku(veri).value_or(Ayar{}).muzik, "muzik.wav");
  {
    KilitTut k(s->mu);
    EXPECT_EQ(s->ayarAlani.ayar.muzik, "muzik.wav");
  }
  // The log has a mutex of its own. The block above has ended, so s->mu is no longer held when
  // this one is taken.
  std::lock_guard k(gunlukMu);
  EXPECT_NE(std::find(gunluk.begin(), gunluk.end(), "bekletme müziği değişti"), gunluk.end());
}

TEST_F(DosyaTest, HataliYuklemeOncekiMuzigiBirakir) {
  const Ornekler onceki = rampa(800);
  ASSERT_FALSE(muzikYukle(*s, wavMetni(onceki)));
  // Taken after the good upload, so the byte comparison in the loop shows that a failed one does
  // not rewrite the settings.
  const std::string ayarOnce = *dosyaOku(veri + "/ayar.json");

  std::string sekizKHz = wavMetni(rampa(10));
  // Bytes 24 to 27 of the header hold the sample rate, low byte first: 40 1F 00 00 is 0x1F40, or
  // 8,000. The upper two bytes are already zero, as 16,000 also fits in 16 bits.
  sekizKHz[24] = '\x40';  // 8,000 Hz
  sekizKHz[25] = '\x1F';
  const std::string yarim = wavMetni(rampa(100));
  struct Durum {
    const char* ad;
    // Held as functions so that each upload runs inside the loop, after the checks on the one
    // before it.
    std::function<Hata()> yukle;
    const char* hata;
  } durumlar[] = {
      {"metin", [&] { return muzikYukle(*s, "bu bir metin dosyası"); }, "müzik: WAV değil"},
      {"8 kHz", [&] { return muzikYukle(*s, sekizKHz); }, "müzik: WAV 16 kHz, tek kanal, 16 bit olmalı"},
      {"örneksiz", [&] { return muzikYukle(*s, wavMetni({})); }, "müzik: ses yok"},
      {"yarıda kopan gövde",
       [&] {
         // Captured by reference, so it carries over between reads: the first call delivers 100 of
         // the 244 bytes, the next one fails. The cause must come out behind the "müzik: " prefix.
         bool ilk = true;  // half a valid file, then a read error
         return muzikYukle(*s, [&](std::span<std::uint8_t> t) -> Sonuc<std::size_t> {
           if (!ilk) return basarisiz("bağlantı koptu");
           ilk = false;
           return static_cast<std::size_t>(std::copy_n(yarim.begin(), 100, t.begin()) - t.begin());
         });
       },
       "müzik: bağlantı koptu"},
  };
  for (auto& d : durumlar) {
    Hata h = d.yukle();
    EXPECT_EQ(h.mesaj, d.hata) << d.ad;
    EXPECT_FALSE(fs::exists(veri + "/muzik.wav.yeni")) << d.ad;
    // Each failure must leave three things alone: the music playing, the stored file and the
    // settings file. As all rows share the same earlier music, damage done by one row would also
    // show in the later ones.
    EXPECT_EQ(caliyor(), onceki) << d.ad;
    EXPECT_EQ(wavOku(veri + "/muzik.wav").value_or(Ornekler{}), onceki) << d.ad;
    EXPECT_EQ(dosyaOku(veri + "/ayar.json").value_or(""), ayarOnce) << d.ad;
  }
}

TEST_F(DosyaTest, YuklemeOtuzMiBSonrasiniOkumaz) {
  // A header announcing more samples than the limit lets through.
  const auto baslik = wavBaslik(20'000'000);
  const std::string bas(baslik.begin(), baslik.end());
  std::uint64_t verilen = 0;
  // The source holds 100,000 bytes more than the limit, so reading on past it would show in the
  // count.
  const std::uint64_t toplam = kYuklemeSiniri + 100'000;
  Hata h = muzikYukle(*s, [&](std::span<std::uint8_t> t) -> Sonuc<std::size_t> {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(t.size(), toplam - verilen));
    std::fill_n(t.begin(), n, std::uint8_t{0x5A});
    // Lays the header over the filler by its position in the whole stream, not in this buffer, so
    // it comes out right however small the pieces are that the caller asks for.
    for (std::size_t i = 0; i < n && verilen + i < bas.size(); ++i) t[i] = static_cast<std::uint8_t>(bas[verilen + i]);
    verilen += n;
    return n;
  });
  ASSERT_FALSE(h) << h.mesaj;
  // Exactly the limit is taken from the reader, so even the last request must be cut to what is
  // left.
  EXPECT_EQ(verilen, kYuklemeSiniri);
  EXPECT_EQ(fs::file_size(veri + "/muzik.wav"), kYuklemeSiniri);
  // The header announces 20,000,000 samples, but the cut file holds (31,457,280 - 44) / 2 =
  // 15,728,618, and that is what plays.
  EXPECT_EQ(caliyor().size(), (kYuklemeSiniri - 44) / 2);
}

TEST_F(DosyaTest, AyarKaydedilemezseAyarDegismez) {
  ASSERT_TRUE(fs::create_directory(veri + "/ayar.json.yeni"));  // atomikYaz cannot create its file
  Hata h = muzikYukle(*s, wavMetni(rampa(100)));
  EXPECT_TRUE(h);
  // The prefix belongs to copy and format errors; a failed settings save passes on the system's
  // text.
  EXPECT_FALSE(h.mesaj.starts_with("müzik:")) << h.mesaj;
  KilitTut k(s->mu);
  // Saving comes before applying, so after a failed save both the setting and the samples in
  // memory are still the default ones.
  EXPECT_EQ(s->ayarAlani.ayar.muzik, "");
  EXPECT_EQ(s->sesAlani.muzik, varsayilanMuzik());
}

// ---- serving: dates ----

TEST(DosyaSunum, HttpTarihi) {
  const SistemZamani t = sys_days{1994y / 11 / 6} + 8h + 49min + 37s;
  EXPECT_EQ(httpTarihi(t), "Sun, 06 Nov 1994 08:49:37 GMT");
  // Fractions are cut off, not rounded: 37.999 seconds still prints as 37.
  EXPECT_EQ(httpTarihi(t + 999ms), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(httpTarihi(SistemZamani{}), "Thu, 01 Jan 1970 00:00:00 GMT");

  struct Durum {
    // The weekday is not checked against the date: 16 November 1994 was a Wednesday, yet the row
    // saying "Sun" is accepted. Two-digit years are read as 1994 for 94 and 2000 for 00.
    const char* metin;
    std::optional<SistemZamani> beklenen;
  } durumlar[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", t},
      {"Sunday, 06-Nov-94 08:49:37 GMT", t},
      {"Sun Nov  6 08:49:37 1994", t},
      {"Sun Nov 16 08:49:37 1994", t + days(10)},
      {"Saturday, 01-Jan-00 00:00:00 GMT", sys_days{2000y / 1 / 1}},
      {"Tue, 29 Feb 2028 23:59:59 GMT", sys_days{2028y / 2 / 29} + 23h + 59min + 59s},
      {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
      {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 31 Feb 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:60:00 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 GMTx", std::nullopt},
      {"Sun, 06 Foo 1994 08:49:37 GMT", std::nullopt},
      {"1994-11-06T08:49:37Z", std::nullopt},
      // Beyond what the system clock holds (about 1678 to 2261): not a date, never an overflow.
      {"Sun, 06 Nov 7539 08:49:37 GMT", std::nullopt},
      {"Sun Nov  6 08:49:37 0001", std::nullopt},
      {"Fri, 31 Dec 2261 23:59:59 GMT", sys_days{2261y / 12 / 31} + 23h + 59min + 59s},
      {"", std::nullopt},
  };
  for (const auto& d : durumlar) EXPECT_EQ(httpTarihiCoz(d.metin), d.beklenen) << d.metin;
}

// ---- serving: ranges and conditions ----

TEST(DosyaSunum, AralikVeKosulTablosu) {
  const std::uint64_t boy = 1000;
  const SistemZamani t = sys_days{2026y / 5 / 4} + 10h + 20min + 30s + 500ms;  // a fraction on purpose
  // The printed date drops the half second of the file time. Sent back by a client it must still
  // count as the same time, which holds only if the comparison uses whole seconds.
  const std::string lm = httpTarihi(t), once = httpTarihi(t - 10s), sonra = httpTarihi(t + 10s);
  const std::pair<std::string, std::string> LM{"Last-Modified", lm}, AR{"Accept-Ranges", "bytes"};
  auto CL = [](std::uint64_t n) { return std::pair<std::string, std::string>{"Content-Length", std::to_string(n)}; };
  auto CR = [](std::string v) { return std::pair<std::string, std::string>{"Content-Range", v}; };
  const SunumKarari tumu{200, {LM, AR, CL(1000)}, 0, 1000, true};
  const SunumKarari degismedi{304, {LM}, 0, 0, false};
  const SunumKarari onKosulYok{412, {LM}, 0, 0, false};
  // Both ends are inclusive, hence the + 1: "bytes=-300" of 1000 bytes is 700 to 999, a length of
  // 300. The header order is part of the expected result.
  auto parca = [&](std::uint64_t a, std::uint64_t b) {
    return SunumKarari{206, {LM, CR(fmt::format("bytes {}-{}/1000", a, b)), AR, CL(b - a + 1)}, a, b - a + 1, true};
  };
  const SunumKarari karsilanamaz{416, {LM, CR("bytes */1000")}, 0, 0, false};

  struct Durum {
    const char* ad;
    // Filled by position: method, Range, If-Range, If-None-Match, If-Modified-Since, If-Match,
    // If-Unmodified-Since. An empty string stands for an absent header, so reordering the fields
    // of KosulluIstek would silently change what the rows test.
    KosulluIstek istek;
    SunumKarari beklenen;
  } durumlar[] = {
      {"düz", {"GET"}, tumu},
      {"ilk yarı", {"GET", "bytes=0-499"}, parca(0, 499)},
      {"açık uç", {"GET", "bytes=500-"}, parca(500, 999)},
      {"son 300", {"GET", "bytes=-300"}, parca(700, 999)},
      {"dosyadan uzun son", {"GET", "bytes=-5000"}, parca(0, 999)},
      {"sonu taşan", {"GET", "bytes=990-5000"}, parca(990, 999)},
      {"tek bayt", {"GET", "bytes=999-999"}, parca(999, 999)},
      {"boşluklar ve büyük harf", {"GET", " Bytes = 10-19 "}, parca(10, 19)},
      {"boş liste öğesi", {"GET", "bytes=,10-19,"}, parca(10, 19)},
      {"dev son", {"GET", "bytes=0-99999999999999999999999"}, parca(0, 999)},
      {"sonda başlayan", {"GET", "bytes=1000-"}, karsilanamaz},
      {"dev baş", {"GET", "bytes=99999999999999999999999-"}, karsilanamaz},
      {"sıfır son", {"GET", "bytes=-0"}, karsilanamaz},
      {"bozuk", {"GET", "bytes=abc"}, tumu},
      {"ters", {"GET", "bytes=5-1"}, tumu},
      {"eksi sayı", {"GET", "bytes=--5"}, tumu},
      {"tiresiz", {"GET", "bytes=5"}, tumu},
      {"başka birim", {"GET", "items=0-1"}, tumu},
      {"birden çok aralık", {"GET", "bytes=0-1,5-6"}, tumu},
      {"boş aralık", {"GET", "bytes="}, tumu},
      {"HEAD", {"HEAD"}, {200, {LM, AR, CL(1000)}, 0, 1000, false}},
      {"HEAD aralık", {"HEAD", "bytes=0-9"}, {206, {LM, CR("bytes 0-9/1000"), AR, CL(10)}, 0, 10, false}},
      {"POST aralığı yok sayar", {"POST", "bytes=0-9"}, tumu},
      {"If-Range aynı zaman", {"GET", "bytes=0-9", lm}, parca(0, 9)},
      {"If-Range eski zaman", {"GET", "bytes=0-9", once}, tumu},
      {"If-Range etiket", {"GET", "bytes=0-9", "\"abc\""}, tumu},
      {"If-Range zayıf etiket", {"GET", "bytes=0-9", "W/\"abc\""}, tumu},
      {"If-Range bozuk", {"GET", "bytes=0-9", "dün"}, tumu},
      {"If-Range uymazsa 416 da yok", {"GET", "bytes=5000-", once}, tumu},
      {"If-Modified-Since aynı", {"GET", "", "", "", lm}, degismedi},
      {"If-Modified-Since sonra", {"GET", "", "", "", sonra}, degismedi},
      {"If-Modified-Since önce", {"GET", "", "", "", once}, tumu},
      {"If-Modified-Since bozuk", {"GET", "", "", "", "dün"}, tumu},
      {"If-Modified-Since aralıktan önce", {"GET", "bytes=0-9", "", "", lm}, degismedi},
      {"If-Modified-Since POST'ta yok", {"POST", "", "", "", lm}, tumu},
      {"If-None-Match yıldız", {"GET", "", "", "*"}, degismedi},
      {"If-None-Match listede yıldız", {"GET", "", "", "\"a\", *"}, degismedi},
      {"If-None-Match yıldız POST", {"POST", "", "", "*"}, onKosulYok},
      {"If-None-Match etiket, tarih yok sayılır", {"GET", "", "", "\"a\"", lm}, tumu},
      {"If-Match yıldız", {"GET", "", "", "", "", "*"}, tumu},
      {"If-Match etiket", {"GET", "", "", "", "", "\"a\""}, onKosulYok},
      {"If-Match etiket, tarih yok sayılır", {"GET", "", "", "", "", "\"a\"", sonra}, onKosulYok},
      {"If-Match yıldız, tarih yok sayılır", {"GET", "", "", "", "", "*", once}, tumu},
      {"If-Match If-None-Match'ten önce", {"GET", "", "", "*", "", "\"a\""}, onKosulYok},
      {"If-Unmodified-Since önce", {"GET", "", "", "", "", "", once}, onKosulYok},
      {"If-Unmodified-Since aynı", {"GET", "bytes=0-9", "", "", "", "", lm}, parca(0, 9)},
      {"If-Unmodified-Since bozuk", {"GET", "", "", "", "", "", "yarın"}, tumu},
  };
  for (const auto& d : durumlar) {
    SunumKarari k = sunumKarari(d.istek, boy, t);
    EXPECT_EQ(k.durum, d.beklenen.durum) << d.ad;
    EXPECT_EQ(k.basliklar, d.beklenen.basliklar) << d.ad;
    EXPECT_EQ(k.bas, d.beklenen.bas) << d.ad;
    EXPECT_EQ(k.uzunluk, d.beklenen.uzunluk) << d.ad;
    EXPECT_EQ(k.govde, d.beklenen.govde) << d.ad;
  }
}

TEST(DosyaSunum, BosDosyaVeBilinmeyenZaman) {
  const SistemZamani t = sys_days{2026y / 5 / 4};
  // In an empty file, byte 0 is already past the end, which would normally mean 416. Range is
  // ignored instead and the answer is 200 with an empty body.
  SunumKarari k = sunumKarari({"GET", "bytes=0-"}, 0, t);
  EXPECT_EQ(k.durum, 200);
  EXPECT_EQ(k.basliklar, (Basliklar{{"Last-Modified", httpTarihi(t)}, {"Accept-Ranges", "bytes"},
                                    {"Content-Length", "0"}}));
  EXPECT_EQ(k.uzunluk, 0u);

  // A file time at the epoch is not announced and no date condition applies.
  k = sunumKarari({"GET", "", "", "", "Thu, 01 Jan 1970 00:00:00 GMT", "", "Thu, 01 Jan 1970 00:00:00 GMT"}, 5,
                  SistemZamani{});
  // Both dates equal the file time, so If-Modified-Since would give 304 if the epoch were taken as
  // a real modification time.
  EXPECT_EQ(k.durum, 200);
  EXPECT_EQ(k.basliklar, (Basliklar{{"Accept-Ranges", "bytes"}, {"Content-Length", "5"}}));
}

}  // namespace
}  // namespace santral
