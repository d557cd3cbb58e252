// Business hours and the greeting's sound files, in process on a temporary data folder.
// The greeting flow itself is driven over real sockets in tests/karsilama_test.cpp.
#include "santral/karsilama.h"

#include <ctime>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "santral/karsilama_ses.h"
#include "santral/santral.h"
#include "santral/santral_testi.h"
#include "santral/temel/dosya.h"
#include "santral/test_sistemi.h"

namespace santral {
namespace {

namespace fs = std::filesystem;

// A shared sound's samples, none for no sound.
std::optional<Ornekler> sesi(const PaylasilanSes& ses) { return ses ? std::optional(*ses) : std::nullopt; }

// Everything a queue plays.
Ornekler hepsi(SesKuyrugu kuyruk) {
  Ornekler o(kuyruk.size());
  kuyruk.al(o);
  return o;
}

TEST(Mesai, SaatDk) {
  const std::pair<const char*, int> durumlar[] = {
      {"09:30", 570}, {"00:00", 0}, {"23:59", 1439}, {"9:30", 0},   {"09:300", 0},
      {"", 0},        {"ab:30", 30}, {"09:xx", 540}, {"1a:05", 5},  {"99:99", 6039},
  };
  for (const auto& [metin, dk] : durumlar) EXPECT_EQ(saatDk(metin), dk) << metin;
}

TEST(Mesai, GunVeSaat) {
  const Mesai hafta{{1, 2, 3, 4, 5}, "09:00", "18:00"};
  const Mesai gece{{1}, "22:00", "06:00"};             // Monday night into Tuesday
  const Mesai geceVePazar{{0, 1}, "22:00", "06:00"};   // also Sunday night into Monday
  const Mesai esit{{0, 1, 2, 3, 4, 5, 6}, "10:00", "10:00"};
  const Mesai bos{{0, 1, 2, 3, 4, 5, 6}, "", ""};
  struct {
    const Mesai* m;
    int gun, dk;
    bool mesaide;
  } durumlar[] = {
      {&hafta, 1, 9 * 60, true},        {&hafta, 5, 18 * 60 - 1, true}, {&hafta, 5, 18 * 60, false},
      {&hafta, 3, 9 * 60 - 1, false},   {&hafta, 0, 12 * 60, false},    {&hafta, 6, 12 * 60, false},
      {&gece, 1, 23 * 60, true},        {&gece, 2, 5 * 60, true},       {&gece, 1, 5 * 60, false},
      {&gece, 2, 6 * 60, false},        {&gece, 2, 23 * 60, false},     {&gece, 1, 21 * 60 + 59, false},
      {&geceVePazar, 1, 5 * 60, true},  {&esit, 3, 10 * 60, false},     {&bos, 3, 0, false},
  };
  for (const auto& d : durumlar)
    EXPECT_EQ(mesaideMi(*d.m, d.gun, d.dk), d.mesaide)
        << d.m->bas << "-" << d.m->bit << " gün " << d.gun << " dk " << d.dk;
}

TEST(Mesai, YerelSaatle) {
  // Wednesday 16 December 2026, local time.
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 11;
  tm.tm_mday = 16;
  tm.tm_hour = 17;
  tm.tm_min = 59;
  tm.tm_isdst = -1;
  const auto an = SistemSaati::from_time_t(std::mktime(&tm));
  const Mesai hafta;  // the defaults: Monday to Friday, 09:00-18:00
  EXPECT_TRUE(mesaideMi(hafta, an));
  EXPECT_FALSE(mesaideMi(hafta, an + std::chrono::minutes(1)));
  EXPECT_FALSE(mesaideMi(Mesai{{2}, "09:00", "18:00"}, an));  // Tuesday only
}

class KarsilamaSesTest : public SantralTesti {
 protected:
  // A WAV of `n` samples, each `deger`.
  static std::string wav(std::size_t n, std::int16_t deger = 1000) {
    Ornekler o(n, deger);
    Baytlar b = wavBaytlari(o);
    return std::string(b.begin(), b.end());
  }
  Hata yukle(std::string_view ilk, std::string_view tur, const std::string& govde) {
    return karsilamaSesYukle(*s, ilk, tur, govde);
  }
};

TEST_F(KarsilamaSesTest, YolDenetimi) {
  struct {
    const char* ilk;
    const char* tur;
    std::string yol;  // relative to the data folder; empty: refused with `hata`
    std::string hata;
  } durumlar[] = {
      {"1", "ici", "karsilama_1_ici.wav", ""},
      {"8", "disi_son", "karsilama_8_disi_son.wav", ""},
      {"9", "kvkk", "", R"(hat "9" yok (1-8))"},
      {"01", "ici", "", R"(hat "01" yok (1-8))"},
      {"", "aktarma", "", R"(hat "" yok (1-8))"},
      {"1", "selam", "", "ses türü geçersiz"},
      {"1", "", "", "ses türü geçersiz"},
      {"7", "anons", "kayit_anonsu.wav", ""},
      {"../x", "anons", "kayit_anonsu.wav", ""},
      {"ile", "sayi", "sayilar/ile.wav", ""},
      {"0", "sayi", "sayilar/0.wav", ""},
      {"24", "sayi", "sayilar/24.wav", ""},
      {"25", "sayi", "", R"(sesli sayı "25" olamaz (0-24 ya da ile))"},
      {"07", "sayi", "", R"(sesli sayı "07" olamaz (0-24 ya da ile))"},
      {"../ile", "sayi", "", R"(sesli sayı "../ile" olamaz (0-24 ya da ile))"},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(std::string(d.ilk) + " " + d.tur);
    auto yol = karsilamaSesYolu(*s, d.ilk, d.tur);
    if (d.yol.empty()) {
      ASSERT_FALSE(yol);
      EXPECT_EQ(yol.error().mesaj, d.hata);
    } else {
      ASSERT_TRUE(yol) << yol.error().mesaj;
      EXPECT_EQ(*yol, veri + "/" + d.yol);
    }
  }
  EXPECT_EQ(test::kipi(veri + "/sayilar").value_or(0700u), 0700u);
}

TEST_F(KarsilamaSesTest, YuklemeSunmaSilme) {
  ASSERT_EQ(yukle("3", "aktarma", wav(32000)), Hata{});
  EXPECT_EQ(gunluk.back(), "karşılama sesi değişti: hat 3 aktarma");
  EXPECT_FALSE(fs::exists(veri + "/karsilama_3_aktarma.wav.yeni"));

  // A file with an extra chunk is served back as a plain 44-byte-header WAV.
  Baytlar ekli = wavBaytlari(Ornekler{1, -2, 3});
  const std::string liste("LIST\x04\x00\x00\x00" "abcd", 12);
  ekli.insert(ekli.begin() + 36, liste.begin(), liste.end());
  ekli[4] += static_cast<std::uint8_t>(liste.size());
  ASSERT_EQ(yukle("1", "kvkk", std::string(ekli.begin(), ekli.end())), Hata{});
  auto sunulan = karsilamaSesWAV(*s, "1", "kvkk");
  ASSERT_TRUE(sunulan && *sunulan);
  EXPECT_EQ(**sunulan, wavBaytlari(Ornekler{1, -2, 3}));

  // Not in the exchange's format, or not a WAV: refused, the previous file stays.
  const std::string onceki = wav(100, 7);
  ASSERT_EQ(yukle("1", "ici", onceki), Hata{});
  Baytlar stereo = wavBaytlari(Ornekler(200, 5));
  stereo[22] = 2;
  EXPECT_EQ(yukle("1", "ici", std::string(stereo.begin(), stereo.end())).mesaj,
            "karşılama sesi: WAV 16 kHz, tek kanal, 16 bit olmalı");
  EXPECT_EQ(yukle("1", "ici", "metin").mesaj, "karşılama sesi: WAV değil");
  EXPECT_EQ(yukle("9", "ici", onceki).mesaj, R"(hat "9" yok (1-8))");
  EXPECT_FALSE(fs::exists(veri + "/karsilama_1_ici.wav.yeni"));
  EXPECT_EQ(sesi(hatSesi(*s, 1, sesTuru::ici)), Ornekler(100, 7));

  // "anons" is one file whatever line is named.
  ASSERT_EQ(yukle("5", "anons", wav(10)), Hata{});
  ASSERT_EQ(yukle("0", "anons", wav(20)), Hata{});
  EXPECT_EQ(sesi(hatSesi(*s, 2, sesTuru::anons))->size(), 20u);

  // Nothing to serve; bad requests are errors.
  auto yok = karsilamaSesWAV(*s, "2", "ici");
  ASSERT_TRUE(yok);
  EXPECT_FALSE(*yok);
  EXPECT_FALSE(karsilamaSesWAV(*s, "2", "selam"));

  EXPECT_EQ(karsilamaSesSil(*s, "1", "ici"), Hata{});
  EXPECT_FALSE(fs::exists(veri + "/karsilama_1_ici.wav"));
  EXPECT_EQ(karsilamaSesSil(*s, "1", "ici"), Hata{});  // already gone
  EXPECT_EQ(karsilamaSesSil(*s, "25", "sayi").mesaj, R"(sesli sayı "25" olamaz (0-24 ya da ile))");
}

// Greeting sounds play from memory: an upload takes effect at once over the one held, a
// file changed behind the exchange's back only once the line's sounds are loaded again
// (before a call's lock), and a deleted one is gone.
TEST_F(KarsilamaSesTest, YuklenenSesHemenCalar) {
  ASSERT_EQ(yukle("2", "ici", wav(10, 1)), Hata{});
  karsilamaSesleriniYukle(*s, 2);
  EXPECT_EQ(sesi(hatSesi(*s, 2, sesTuru::ici)), Ornekler(10, 1));
  ASSERT_EQ(yukle("2", "ici", wav(10, 2)), Hata{});  // same size
  EXPECT_EQ(sesi(hatSesi(*s, 2, sesTuru::ici)), Ornekler(10, 2));

  const Baytlar arkadan = wavBaytlari(Ornekler(12, 3));
  ASSERT_FALSE(atomikYaz(veri + "/karsilama_2_ici.wav", std::string(arkadan.begin(), arkadan.end())));
  EXPECT_EQ(sesi(hatSesi(*s, 2, sesTuru::ici)), Ornekler(10, 2));
  karsilamaSesleriniYukle(*s, 2);
  EXPECT_EQ(sesi(hatSesi(*s, 2, sesTuru::ici)), Ornekler(12, 3));

  ASSERT_EQ(karsilamaSesSil(*s, "2", "ici"), Hata{});
  EXPECT_FALSE(sesi(hatSesi(*s, 2, sesTuru::ici)));
}

TEST_F(KarsilamaSesTest, ListeSirasiVeSureler) {
  EXPECT_TRUE(karsilamaSesleri(*s).empty());
  ASSERT_EQ(yukle("3", "aktarma", wav(32000)), Hata{});  // 2 s
  ASSERT_EQ(yukle("1", "disi_son", wav(8000)), Hata{});
  // A sound without samples is no longer taken, but one an older version stored is listed.
  EXPECT_EQ(yukle("1", "ici", wav(0)).mesaj, "karşılama sesi: ses yok");
  ASSERT_FALSE(atomikYaz(veri + "/karsilama_1_ici.wav", wav(0)));
  ASSERT_EQ(yukle("0", "anons", wav(16000)), Hata{});
  ASSERT_EQ(yukle("ile", "sayi", wav(1600)), Hata{});
  ASSERT_EQ(yukle("10", "sayi", wav(1600)), Hata{});
  ASSERT_EQ(yukle("9", "sayi", wav(1600)), Hata{});
  { std::ofstream(veri + "/karsilama_2_kvkk.wav") << "kisa"; }  // shorter than a header

  const std::vector<std::pair<std::string, double>> beklenen = {
      {"1_ici", 0.0},      {"1_disi_son", 0.5}, {"2_kvkk", 0.0},    {"3_aktarma", 2.0},
      {"anons", 1.0},      {"sayi_9", 0.1},     {"sayi_10", 0.1},   {"sayi_ile", 0.1},
  };
  EXPECT_EQ(karsilamaSesleri(*s), beklenen);
}

TEST_F(KarsilamaSesTest, MesaiDisiSesiSaatleriSoyler) {
  auto sayi = [&](const std::string& kelime, std::size_t n) { ASSERT_EQ(yukle(kelime, "sayi", wav(n, 1)), Hata{}); };
  auto ses = [&]() {
    KilitTut k(s->mu);
    auto kuyruk = mesaiDisiSesiKilitli(*s, 1);
    return kuyruk ? std::optional(hepsi(std::move(*kuyruk))) : std::nullopt;
  };
  EXPECT_FALSE(ses());
  ASSERT_EQ(yukle("1", "disi", wav(10, 100)), Hata{});
  EXPECT_EQ(ses(), Ornekler(10, 100));  // no last part: the first alone

  ASSERT_EQ(yukle("1", "disi_son", wav(20, 200)), Hata{});
  sayi("8", 3);
  sayi("ile", 4);
  {
    KilitTut k(s->mu);
    s->ayarAlani.ayar.mesai = Mesai{{1}, "08:30", "00:00"};
  }
  // 24 is missing: the hours are left out.
  Ornekler beklenen(10, 100);
  beklenen.insert(beklenen.end(), 20, 200);
  EXPECT_EQ(ses(), beklenen);

  sayi("24", 5);
  beklenen = Ornekler(10, 100);
  beklenen.insert(beklenen.end(), 3 + 4 + 5, 1);
  beklenen.insert(beklenen.end(), 20, 200);
  EXPECT_EQ(ses(), beklenen);

  // An empty number file (stored by an older version) counts as missing.
  ASSERT_FALSE(atomikYaz(veri + "/sayilar/24.wav", wav(0)));
  s->sesler.yukle(veri + "/sayilar/24.wav");
  beklenen = Ornekler(10, 100);
  beklenen.insert(beklenen.end(), 20, 200);
  EXPECT_EQ(ses(), beklenen);
}

}  // namespace
}  // namespace santral
