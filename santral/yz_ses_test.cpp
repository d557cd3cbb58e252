#include "santral/yz_ses.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <numbers>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "santral/gecici_klasor.h"

namespace santral {
namespace {

struct KodOrnegi {
  const char* ad;
  std::uint8_t (*kodla)(std::int16_t);
  std::int16_t ornek;
  std::uint8_t kod;
};

TEST(G711, KodlamaSinirDegerleri) {
  const KodOrnegi tablo[] = {
      {"ulaw 0", ulawKodla, 0, 0xFF},
      {"ulaw 32767", ulawKodla, 32767, 0x80},
      {"ulaw 32635", ulawKodla, 32635, 0x80},
      {"ulaw -32768", ulawKodla, -32768, 0x00},
      {"alaw 0", alawKodla, 0, 0xD5},
      {"alaw -1", alawKodla, -1, 0x55},
      {"alaw 32767", alawKodla, 32767, 0xAA},
      {"alaw -32768", alawKodla, -32768, 0x2A},
  };
  for (const auto& d : tablo) EXPECT_EQ(d.kodla(d.ornek), d.kod) << d.ad;
}

struct CozOrnegi {
  const char* ad;
  std::int16_t (*coz)(std::uint8_t);
  std::uint8_t kod;
  std::int16_t ornek;
};

TEST(G711, CozmeSinirDegerleri) {
  const CozOrnegi tablo[] = {
      {"ulaw 0xFF", ulawCoz, 0xFF, 0},       {"ulaw 0x00", ulawCoz, 0x00, -32124},
      {"ulaw 0x80", ulawCoz, 0x80, 32124},   {"alaw 0xD5", alawCoz, 0xD5, 8},
      {"alaw 0xAA", alawCoz, 0xAA, 32256},   {"alaw 0x2A", alawCoz, 0x2A, -32256},
  };
  for (const auto& d : tablo) EXPECT_EQ(d.coz(d.kod), d.ornek) << d.ad;
}

std::string okuHepsi(const std::string& yol) {
  std::ifstream f(yol, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// G.711 works on 14-bit (µ-law) and 13-bit (A-law) linear samples. Every 16-bit sample on
// that grid and every code byte go through sox's coders and are compared byte for byte.
// Off the grid sox rounds to the nearest level; here the low bits are dropped as the
// common 16-bit formulation does (µ-law by magnitude, A-law by arithmetic shift), which
// the next test pins.
TEST(G711, SoxIleAyni) {
  if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
  GeciciKlasor k;
  {
    std::ofstream g(k / "kod.raw", std::ios::binary);
    for (int b = 0; b < 256; ++b) g.put(static_cast<char>(b));
  }
  struct Yasa {
    const char* sox;
    int adim;  // 16-bit samples per level of the law's linear input
    std::uint8_t (*kodla)(std::int16_t);
    std::int16_t (*coz)(std::uint8_t);
  };
  for (const Yasa y : {Yasa{"mu-law", 4, ulawKodla, ulawCoz}, Yasa{"a-law", 8, alawKodla, alawCoz}}) {
    SCOPED_TRACE(y.sox);
    std::vector<std::int16_t> izgara;
    for (int v = -32768; v <= 32767; v += y.adim) izgara.push_back(static_cast<std::int16_t>(v));
    {
      std::ofstream f(k / "ornek.raw", std::ios::binary | std::ios::trunc);
      f.write(reinterpret_cast<const char*>(izgara.data()), static_cast<std::streamsize>(2 * izgara.size()));
    }
    const std::string ham = "-t raw -r 8000 -c 1 ";
    const std::string kodla = "sox -D " + ham + "-e signed -b 16 '" + (k / "ornek.raw") + "' " + ham + "-e " +
                              y.sox + " -b 8 '" + (k / "sox_kod.raw") + "'";
    const std::string coz = "sox -D " + ham + "-e " + y.sox + " -b 8 '" + (k / "kod.raw") + "' " + ham +
                            "-e signed -b 16 '" + (k / "sox_ornek.raw") + "'";
    ASSERT_EQ(std::system(kodla.c_str()), 0) << kodla;
    ASSERT_EQ(std::system(coz.c_str()), 0) << coz;
    const std::string kodlar = okuHepsi(k / "sox_kod.raw");
    ASSERT_EQ(kodlar.size(), izgara.size());
    int farkli = 0;
    for (std::size_t i = 0; i < izgara.size(); ++i) {
      const auto beklenen = static_cast<std::uint8_t>(kodlar[i]);
      if (y.kodla(izgara[i]) != beklenen && ++farkli <= 5)
        ADD_FAILURE() << "sample " << izgara[i] << ": ours " << int{y.kodla(izgara[i])} << ", sox " << int{beklenen};
    }
    EXPECT_EQ(farkli, 0);
    const std::string ornekler = okuHepsi(k / "sox_ornek.raw");
    ASSERT_EQ(ornekler.size(), 512u);
    for (int b = 0; b < 256; ++b) {
      std::int16_t s;
      std::memcpy(&s, ornekler.data() + 2 * b, 2);
      EXPECT_EQ(y.coz(static_cast<std::uint8_t>(b)), s) << "code " << b;
    }
  }
}

// Between grid levels the code is that of the level the low bits were dropped to: toward
// zero by magnitude for µ-law, downward for A-law.
TEST(G711, IzgaraArasiAltBitlerAtilir) {
  int farkli = 0;
  for (int v = -32768; v <= 32767; ++v) {
    const auto x = static_cast<std::int16_t>(v);
    const int mutlak = (v < 0 ? -v : v) & ~3;
    const auto uIzgara = static_cast<std::int16_t>(v < 0 ? -mutlak : mutlak);
    const auto aIzgara = static_cast<std::int16_t>(v & ~7);
    // -1..-3 keep their sign: "minus zero", 0x7F
    const std::uint8_t u = v < 0 && mutlak == 0 ? 0x7F : ulawKodla(uIzgara);
    if ((ulawKodla(x) != u || alawKodla(x) != alawKodla(aIzgara)) && ++farkli <= 5)
      ADD_FAILURE() << "sample " << v;
  }
  EXPECT_EQ(farkli, 0);
  // The values sox rounds the other way.
  EXPECT_EQ(ulawKodla(-31611), 0x01);
  EXPECT_EQ(alawKodla(-30724), 0x2B);
}

TEST(G711, IndirmeOrtalamasi) {
  struct D {
    const char* ad;
    std::vector<std::int16_t> giris;
    std::uint8_t yuk;
    Baytlar beklenen;
  };
  const D tablo[] = {
      {"no overflow", {32767, 32767}, 0, {ulawKodla(32767)}},
      {"toward zero", {-1, 0}, 0, {ulawKodla(0)}},
      {"toward zero, a-law", {-1, 0}, kYukAlaw, {0xD5}},
      {"negative pair", {-32768, -32767}, 0, {ulawKodla(-32767)}},
      {"odd tail ignored", {1000, 3000, 7}, 0, {ulawKodla(2000)}},
      {"payload 8 is a-law", {1000, 3000}, 8, {alawKodla(2000)}},
      {"other payloads are mu-law", {1000, 3000}, 18, {ulawKodla(2000)}},
  };
  for (const auto& d : tablo) EXPECT_EQ(g711Indir(d.giris, d.yuk), d.beklenen) << d.ad;
}

TEST(G711, YukseltmeTasinanOrnek) {
  const std::uint8_t b = ulawKodla(1000);
  const std::int16_t c = ulawCoz(b);
  std::int16_t tasinan = 0;
  EXPECT_EQ(g711Yukselt(std::vector<std::uint8_t>{b}, 0, tasinan), (std::vector<std::int16_t>{
                                                                       static_cast<std::int16_t>(c / 2), c}));
  EXPECT_EQ(tasinan, c);

  // The midpoint is summed at full width and halved toward zero.
  struct D {
    std::int16_t tasinan;
    std::uint8_t kod;  // a-law
    std::int16_t ara;
  };
  for (const D d : {D{-9, 0xD5, 0} /* 8 */, D{0, 0x54, -12} /* -24 */, D{-3, 0x54, -13},
                    D{32767, 0xAA, 32511} /* 32256 */, D{-32768, 0x2A, -32512}}) {
    std::int16_t t = d.tasinan;
    EXPECT_EQ(g711Yukselt(std::vector<std::uint8_t>{d.kod}, kYukAlaw, t)[0], d.ara) << d.tasinan << " " << int{d.kod};
  }

  // A stream cut into packets gives what it gives in one piece: the carried sample joins them.
  std::vector<std::uint8_t> akis;
  for (int i = 0; i < 480; ++i) akis.push_back(alawKodla(static_cast<std::int16_t>(9000 * std::sin(i * 0.07))));
  std::int16_t bir = -300;
  const auto butun = g711Yukselt(akis, kYukAlaw, bir);
  std::int16_t parca = -300;
  std::vector<std::int16_t> birlesik;
  for (std::size_t i = 0; i < akis.size(); i += 160) {
    const auto p = g711Yukselt(std::span(akis).subspan(i, 160), kYukAlaw, parca);
    birlesik.insert(birlesik.end(), p.begin(), p.end());
  }
  EXPECT_EQ(birlesik, butun);
  EXPECT_EQ(parca, bir);
  EXPECT_EQ(butun[0], (-300 + alawCoz(akis[0])) / 2);
}

// Goertzel power of `f` Hz in `x` sampled at `oran` Hz.
double guc(std::span<const std::int16_t> x, double f, double oran) {
  const double c = 2 * std::cos(2 * std::numbers::pi * f / oran);
  double s1 = 0, s2 = 0;
  for (std::int16_t v : x) {
    const double s = v + c * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return s1 * s1 + s2 * s2 - c * s1 * s2;
}

// The strongest frequency on a 50 Hz grid from 200 Hz to just below half the rate.
double enGuclu(std::span<const std::int16_t> x, double oran) {
  double en = 0, enF = 0;
  for (double f = 200; f < oran / 2 - 100; f += 50) {
    const double g = guc(x, f, oran);
    if (g > en) en = g, enF = f;
  }
  return enF;
}

TEST(G711, TonInipCikincaFrekansiniKorur) {
  for (const double f : {400.0, 1000.0, 2500.0, 3400.0}) {
    for (const std::uint8_t yuk : {std::uint8_t{0}, kYukAlaw}) {
      SCOPED_TRACE(::testing::Message() << f << " Hz, payload " << int{yuk});
      std::vector<std::int16_t> ton(3200);  // 200 ms at 16 kHz
      for (std::size_t i = 0; i < ton.size(); ++i)
        ton[i] = static_cast<std::int16_t>(12000 * std::sin(2 * std::numbers::pi * f * static_cast<double>(i) / 16000));
      std::vector<std::int16_t> dar;
      std::int16_t tasinan = 0;
      std::vector<std::int16_t> geri;
      for (std::size_t i = 0; i < ton.size(); i += kCerceveOrnek) {
        const Baytlar b = g711Indir(std::span(ton).subspan(i, kCerceveOrnek), yuk);
        ASSERT_EQ(b.size(), kCerceveOrnek / 2);
        for (std::uint8_t x : b) dar.push_back(yuk == kYukAlaw ? alawCoz(x) : ulawCoz(x));
        const auto p = g711Yukselt(b, yuk, tasinan);
        geri.insert(geri.end(), p.begin(), p.end());
      }
      EXPECT_EQ(enGuclu(dar, 8000), f);
      ASSERT_EQ(geri.size(), ton.size());
      EXPECT_EQ(enGuclu(geri, 16000), f);
    }
  }
}

std::vector<std::int16_t> dizi(int bas, std::size_t n) {
  std::vector<std::int16_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::int16_t>(bas + static_cast<int>(i));
  return v;
}

TEST(YzKuyruk, KareVeSinir) {
  YzKuyruk bos;
  EXPECT_FALSE(bos.kare());

  YzKuyruk k;
  k.ekle(dizi(1, 100));
  const auto c = k.kare();
  ASSERT_TRUE(c);
  for (std::size_t i = 0; i < c->size(); ++i) EXPECT_EQ((*c)[i], i < 100 ? static_cast<int>(i) + 1 : 0) << i;
  EXPECT_FALSE(k.kare());

  YzKuyruk s(kYzSinirKopru);
  s.ekle(dizi(-9000, 10000));
  EXPECT_EQ(s.boyut(), 8000u);
  EXPECT_EQ((*s.kare())[0], -7000);  // the newest 8000 are kept
  s.ekle(dizi(5000, 700));           // 7680 + 700: the oldest 380 go
  EXPECT_EQ((*s.kare())[0], -6680 + 380);
  EXPECT_EQ(s.bosalt(), 8000u - 320);
  EXPECT_FALSE(s.kare());
  EXPECT_EQ(s.bosalt(), 0u);
}

// Random pieces in and frames out, limited and not, against a plain deque: the ring's
// wrap-around, growth and dropping keep order and content.
TEST(YzKuyruk, HalkaDuzKuyrukGibiDavranir) {
  for (const std::size_t sinir : {std::size_t{0}, std::size_t{1000}, kYzSinirKopru}) {
    SCOPED_TRACE(sinir);
    std::mt19937 r(static_cast<unsigned>(sinir) + 1);
    YzKuyruk k(sinir);
    std::deque<std::int16_t> model;
    int sayac = 0;
    for (int adim = 0; adim < 3000; ++adim) {
      const int ne = std::uniform_int_distribution<int>(0, 9)(r);
      if (ne < 4) {
        const std::size_t n = std::uniform_int_distribution<std::size_t>(0, ne == 0 ? 9000 : 400)(r);
        const auto p = dizi(sayac, n);
        sayac = (sayac + static_cast<int>(n)) % 20000;
        k.ekle(p);
        model.insert(model.end(), p.begin(), p.end());
        while (sinir > 0 && model.size() > sinir) model.pop_front();
      } else if (ne < 9) {
        const auto c = k.kare();
        ASSERT_EQ(c.has_value(), !model.empty());
        if (!c) continue;
        for (std::size_t i = 0; i < c->size(); ++i) {
          std::int16_t beklenen = 0;
          if (!model.empty()) beklenen = model.front(), model.pop_front();
          ASSERT_EQ((*c)[i], beklenen) << "step " << adim << " sample " << i;
        }
      } else {
        ASSERT_EQ(k.bosalt(), model.size());
        model.clear();
      }
      ASSERT_EQ(k.boyut(), model.size());
    }
  }
}

}  // namespace
}  // namespace santral
