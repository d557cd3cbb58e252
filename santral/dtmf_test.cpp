#include "santral/dtmf.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "santral/gecici_klasor.h"
#include "santral/temel/dosya.h"
#include "santral/wav.h"

// Tones, noise and speech are rendered by sox and espeak-ng into WAV files and read back
// through wavOku, so the detector is judged on audio made by tools that know nothing about it;
// only the empty and all-zero frames and the exchange's own hold music and beep are not.

namespace santral {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTuslar = "123A456B789C*0#D";
constexpr double kAltGrup[4] = {697, 770, 852, 941};
constexpr double kUstGrup[4] = {1209, 1336, 1477, 1633};
constexpr std::size_t kMsOrnek = 16;  // samples per millisecond at 16 kHz

struct TusFrekansi {
  double alt, ust;
};

TusFrekansi frekanslar(char tus) {
  const auto i = kTuslar.find(tus);
  if (i == std::string_view::npos) std::abort();
  return {kAltGrup[i / 4], kUstGrup[i % 4]};
}

// The frequency two places further on in the same group, wrapping round.
double ikiOtesi(const double (&grup)[4], double f) {
  const auto i = static_cast<std::size_t>(std::find(grup, grup + 4, f) - grup);
  return grup[(i + 2) % 4];
}

bool programVar(const char* ad) {
  return std::system((std::string("command -v ") + ad + " >/dev/null 2>&1").c_str()) == 0;
}

// One component of a rendered signal: a sine at `hz`, or white noise when `hz` is 0.
// `dbfs` is the sine's peak (or the noise's uniform bound) relative to full scale.
struct Bilesen {
  double hz;
  double dbfs;
};

double genlik(double dbfs) { return std::pow(10.0, dbfs / 20.0); }

// A scratch folder with sox and espeak-ng rendering into it.
class SesAtolyesi {
 public:
  // Runs a shell command; on failure records its error output as a test failure.
  bool calistir(const std::string& komut) {
    const std::string hataDosyasi = klasor_ / "hata.txt";
    if (std::system((komut + " >/dev/null 2>'" + hataDosyasi + "'").c_str()) == 0) return true;
    auto hata = dosyaOku(hataDosyasi);
    ADD_FAILURE() << komut << "\n" << (hata ? *hata : std::string());
    return false;
  }

  std::string yeniDosya() { return klasor_ / ("s" + std::to_string(sayac_++) + ".wav"); }

  // `ornek` samples of the components summed, 16 kHz mono 16-bit; no components gives silence.
  std::string uret(const std::vector<Bilesen>& bilesenler, std::size_t ornek) {
    const std::string cikis = yeniDosya();
    std::ostringstream k;
    k << "sox -R -r 16000 -c " << std::max<std::size_t>(bilesenler.size(), 1) << " -n -b 16 -c 1 '" << cikis
      << "' ";
    if (bilesenler.empty()) {
      k << "trim 0 " << ornek << "s";
    } else {
      k << "synth " << ornek << "s";
      for (const auto& b : bilesenler) {
        if (b.hz == 0) k << " whitenoise";
        else k << " sine " << b.hz;
      }
      k << " remix ";
      for (std::size_t i = 0; i < bilesenler.size(); ++i)
        k << (i ? "," : "") << i + 1 << "v" << genlik(bilesenler[i].dbfs);
    }
    return calistir(k.str()) ? cikis : std::string();
  }

  std::string birlestir(const std::vector<std::string>& parcalar) {
    const std::string cikis = yeniDosya();
    std::string k = "sox";
    for (const auto& p : parcalar) k += " '" + p + "'";
    return calistir(k + " '" + cikis + "'") ? cikis : std::string();
  }

  // Sample-by-sample sum of two files at unchanged levels.
  std::string karistir(const std::string& a, const std::string& b) {
    const std::string cikis = yeniDosya();
    return calistir("sox -R -m -v 1 '" + a + "' -v 1 '" + b + "' -b 16 '" + cikis + "'") ? cikis : std::string();
  }

  // Speech from espeak-ng, resampled to 16 kHz mono 16-bit, peak at -3 dBFS.
  std::string konus(const std::string& ses, const std::string& secenek, const std::string& metin) {
    const std::string metinDosyasi = klasor_ / "metin.txt";
    if (atomikYaz(metinDosyasi, metin)) return {};
    const std::string ham = yeniDosya(), cikis = yeniDosya();
    if (!calistir("espeak-ng -v " + ses + " " + secenek + " -f '" + metinDosyasi + "' -w '" + ham + "'")) return {};
    return calistir("sox -R '" + ham + "' -r 16000 -c 1 -b 16 '" + cikis + "' gain -n -3") ? cikis : std::string();
  }

  static Ornekler oku(const std::string& yol) {
    if (yol.empty()) return {};
    auto o = wavOku(yol);
    if (!o) {
      ADD_FAILURE() << yol << ": " << o.error().mesaj;
      return {};
    }
    return std::move(*o);
  }

 private:
  GeciciKlasor klasor_;
  int sayac_ = 0;
};

// Keys reported by one reader fed the audio frame by frame (the tail padded with silence),
// with the index of the frame that reported each.
struct Basis {
  char tus;
  std::size_t kare;
};

std::vector<Basis> basislar(const Ornekler& ses, dtmfOkuyucu& okuyucu) {
  std::vector<Basis> sonuc;
  std::array<std::int16_t, kCerceveOrnek> kare{};
  for (std::size_t i = 0, k = 0; i < ses.size(); i += kCerceveOrnek, ++k) {
    kare.fill(0);
    std::copy_n(ses.begin() + static_cast<std::ptrdiff_t>(i), std::min(kCerceveOrnek, ses.size() - i), kare.begin());
    if (char t = okuyucu.oku(kare)) sonuc.push_back({t, k});
  }
  return sonuc;
}

std::vector<Basis> basislar(const Ornekler& ses) {
  dtmfOkuyucu okuyucu;
  return basislar(ses, okuyucu);
}

std::string tuslar(const Ornekler& ses) {
  std::string s;
  for (const auto& b : basislar(ses)) s += b.tus;
  return s;
}

// ---- goertzel ----

// The squared magnitude of the Fourier sum at f, computed directly.
double dogrudanGuc(std::span<const std::int16_t> x, double f) {
  std::complex<long double> toplam = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const long double aci = -2.0L * 3.14159265358979323846L * f * static_cast<long double>(i) / 16000.0L;
    toplam += static_cast<long double>(x[i]) * std::polar(1.0L, aci);
  }
  return static_cast<double>(std::norm(toplam));
}

class DtmfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!programVar("sox")) GTEST_SKIP() << "sox yok";
  }
  SesAtolyesi atolye;
};

TEST_F(DtmfTest, GoertzelFourierToplaminaEsit) {
  // A two-tone frame and a noise frame, at the keypad frequencies and at frequencies off
  // any 50 Hz bin.
  const Ornekler ton = atolye.oku(atolye.uret({{852, -6}, {1477, -12}}, kCerceveOrnek));
  const Ornekler gurultu = atolye.oku(atolye.uret({{0, -6}}, kCerceveOrnek));
  ASSERT_EQ(ton.size(), kCerceveOrnek);
  ASSERT_EQ(gurultu.size(), kCerceveOrnek);
  for (const Ornekler* x : {&ton, &gurultu}) {
    double enerji = 0;
    for (auto o : *x) enerji += double(o) * o;
    for (double f : {697.0, 770.0, 852.0, 941.0, 1209.0, 1336.0, 1477.0, 1633.0, 1000.0, 123.4, 3999.5, 7950.0}) {
      SCOPED_TRACE(f);
      // Both sides are exact sums; the tolerance covers rounding, scaled to the frame's power.
      EXPECT_NEAR(goertzel(*x, f), dogrudanGuc(*x, f), 1e-9 * enerji * kCerceveOrnek);
    }
  }
  // A pure tone gives (amplitude · n / 2)² at its own frequency and little elsewhere.
  const Ornekler saf = atolye.oku(atolye.uret({{1209, -6}}, kCerceveOrnek));
  const double a = genlik(-6) * 32767 * kCerceveOrnek / 2;
  EXPECT_NEAR(goertzel(saf, 1209), a * a, 0.02 * a * a);
  EXPECT_LT(goertzel(saf, 697), 0.005 * a * a);
  EXPECT_LT(goertzel(saf, 1633), 0.005 * a * a);
  EXPECT_EQ(goertzel({}, 1209), 0.0);
}

// ---- one frame ----

TEST(DtmfKareTest, BosVeSessizKareTussuz) {
  EXPECT_EQ(dtmfKare({}), 0);
  const std::array<std::int16_t, kCerceveOrnek> sessiz{};
  EXPECT_EQ(dtmfKare(sessiz), 0);
}

// Every frame of a 200 ms rendering of each of the 16 keys, altered as the case says,
// must give that key (kabul) or no key at all.
constexpr double kYok = -INFINITY;  // a tone left out

struct KareDurumu {
  const char* ad;
  bool kabul;
  double altDb = -10, ustDb = -10;      // per-tone peak level
  double kaymaYuzde = 0;                // both tones moved by this percentage
  double altKaymaHz = 0, ustKaymaHz = 0;
  int ucuncuGrup = -1;                  // a third tone in group 0 (low) or 1 (high)...
  double ucuncuDb = kYok;               // ...at this level
  double gurultuDb = kYok;              // white noise bound
};

std::vector<Bilesen> bilesenler(const KareDurumu& d, char tus) {
  const auto f = frekanslar(tus);
  const double carpan = 1 + d.kaymaYuzde / 100;
  std::vector<Bilesen> b;
  if (d.altDb != kYok) b.push_back({f.alt * carpan + d.altKaymaHz, d.altDb});
  if (d.ustDb != kYok) b.push_back({f.ust * carpan + d.ustKaymaHz, d.ustDb});
  if (d.ucuncuGrup == 0) b.push_back({ikiOtesi(kAltGrup, f.alt), d.ucuncuDb});
  if (d.ucuncuGrup == 1) b.push_back({ikiOtesi(kUstGrup, f.ust), d.ucuncuDb});
  if (d.gurultuDb != kYok) b.push_back({0, d.gurultuDb});
  return b;
}

// Where the thresholds put the limits, for a 320-sample frame: a tone off its nominal
// frequency by d Hz keeps about sinc²(d / 50 Hz) of its power. Each group must keep 0.15 of
// the reference (half of it at nominal), so one tone alone may drift about ±28 Hz; both
// together must keep 0.6, so a drift of the same fraction on both tones stops between
// 1.5 % and 2 % (941 + 1633 Hz, 'D', is already marginal at 1.5 %). A group holds its 0.15
// while its tone is within about 7.5 dB of the other group's (twist). A third tone in a group
// is tolerated while the best is 6 times (7.8 dB) its power; it sits two places away so that
// the two tones' leakage into each other's filter stays small.
const KareDurumu kKareDurumlari[] = {
    {.ad = "temiz -10 dBFS", .kabul = true},
    {.ad = "yuksek -7 dBFS", .kabul = true, .altDb = -7, .ustDb = -7},
    {.ad = "kisik -40 dBFS", .kabul = true, .altDb = -40, .ustDb = -40},
    {.ad = "ikisi +%1", .kabul = true, .kaymaYuzde = 1},
    {.ad = "ikisi -%1", .kabul = true, .kaymaYuzde = -1},
    {.ad = "ikisi +%2.5", .kabul = false, .kaymaYuzde = 2.5},
    {.ad = "ikisi -%2.5", .kabul = false, .kaymaYuzde = -2.5},
    {.ad = "ikisi +%3.5", .kabul = false, .kaymaYuzde = 3.5},
    {.ad = "ikisi -%3.5", .kabul = false, .kaymaYuzde = -3.5},
    {.ad = "alt +22 Hz", .kabul = true, .altKaymaHz = 22},
    {.ad = "alt -22 Hz", .kabul = true, .altKaymaHz = -22},
    {.ad = "alt +34 Hz", .kabul = false, .altKaymaHz = 34},
    {.ad = "alt -34 Hz", .kabul = false, .altKaymaHz = -34},
    {.ad = "ust +22 Hz", .kabul = true, .ustKaymaHz = 22},
    {.ad = "ust -22 Hz", .kabul = true, .ustKaymaHz = -22},
    {.ad = "ust +34 Hz", .kabul = false, .ustKaymaHz = 34},
    {.ad = "ust -34 Hz", .kabul = false, .ustKaymaHz = -34},
    // Both tones 17 Hz off keep about 0.67 of the reference together; 24 Hz off, about 0.43,
    // while each group alone still holds more than 0.15.
    {.ad = "ikisi +17 Hz", .kabul = true, .altKaymaHz = 17, .ustKaymaHz = 17},
    {.ad = "ikisi -17 Hz", .kabul = true, .altKaymaHz = -17, .ustKaymaHz = -17},
    {.ad = "ikisi +24 Hz", .kabul = false, .altKaymaHz = 24, .ustKaymaHz = 24},
    {.ad = "ikisi -24 Hz", .kabul = false, .altKaymaHz = -24, .ustKaymaHz = -24},
    {.ad = "ust grup 6 dB guclu", .kabul = true, .altDb = -14, .ustDb = -8},
    {.ad = "alt grup 6 dB guclu", .kabul = true, .altDb = -8, .ustDb = -14},
    {.ad = "ust grup 9 dB guclu", .kabul = false, .altDb = -16, .ustDb = -7},
    {.ad = "alt grup 9 dB guclu", .kabul = false, .altDb = -7, .ustDb = -16},
    {.ad = "yalniz alt ton", .kabul = false, .ustDb = kYok},
    {.ad = "yalniz ust ton", .kabul = false, .altDb = kYok},
    {.ad = "alt grupta 12 dB asagida ucuncu ton", .kabul = true, .ucuncuGrup = 0, .ucuncuDb = -22},
    {.ad = "alt grupta 5 dB asagida ucuncu ton", .kabul = false, .ucuncuGrup = 0, .ucuncuDb = -15},
    {.ad = "ust grupta 12 dB asagida ucuncu ton", .kabul = true, .ucuncuGrup = 1, .ucuncuDb = -22},
    {.ad = "ust grupta 5 dB asagida ucuncu ton", .kabul = false, .ucuncuGrup = 1, .ucuncuDb = -15},
    // Noise 12 dB above the tones' power: most of each frame's energy lies outside the filters.
    {.ad = "gurultu altinda", .kabul = false, .altDb = -20, .ustDb = -20, .gurultuDb = -3},
};

TEST_F(DtmfTest, KareEsikleri) {
  for (const auto& d : kKareDurumlari) {
    SCOPED_TRACE(d.ad);
    std::string hatalar;
    for (char tus : kTuslar) {
      const Ornekler ses = atolye.oku(atolye.uret(bilesenler(d, tus), 10 * kCerceveOrnek));
      ASSERT_EQ(ses.size(), 10 * kCerceveOrnek);
      std::string bulunan;
      for (std::size_t i = 0; i < ses.size(); i += kCerceveOrnek) {
        const char k = dtmfKare(std::span(ses).subspan(i, kCerceveOrnek));
        bulunan += k ? k : '-';
      }
      if (bulunan != std::string(10, d.kabul ? tus : '-')) hatalar += std::string(1, tus) + ": " + bulunan + "\n";
    }
    EXPECT_EQ(hatalar, "") << "per key, the key found in each of its 10 frames ('-' none)";
  }
}

TEST_F(DtmfTest, RmsEsigi) {
  // One tone pair at a given level: the frame RMS equals the per-tone amplitude, so -42 dBFS
  // is about 260 and -47 dBFS about 146. The measured RMS decides what must happen.
  for (double db : {-47.0, -45.0, -43.0, -42.0}) {
    for (char tus : {'1', '5', 'D', '#'}) {
      SCOPED_TRACE(std::to_string(db) + " dBFS " + tus);
      const auto f = frekanslar(tus);
      const Ornekler ses = atolye.oku(atolye.uret({{f.alt, db}, {f.ust, db}}, 10 * kCerceveOrnek));
      ASSERT_EQ(ses.size(), 10 * kCerceveOrnek);
      for (std::size_t i = 0; i < ses.size(); i += kCerceveOrnek) {
        const auto kare = std::span(ses).subspan(i, kCerceveOrnek);
        double kare2 = 0;
        for (auto o : kare) kare2 += double(o) * o;
        const double rms = std::sqrt(kare2 / kCerceveOrnek);
        // Stay clear of the boundary, where rounding of the rendering could go either way.
        if (std::abs(rms - 200) < 2) continue;
        EXPECT_EQ(dtmfKare(kare), rms < 200 ? 0 : tus) << "RMS " << rms;
      }
    }
  }
}

// ---- the reader over rendered key sequences ----

// A sequence as text: tokens "K:ms" (key K for ms milliseconds), "_:ms" (silence), and
// "K@dB:ms" for a key at another per-tone level.
struct Dizi {
  double db = -10;          // per-tone level in dBFS
  double ustFark = 0;       // high tone's level above the low tone's (twist)
  std::optional<double> snr;  // white noise over the whole sequence, dB below the tones' power
};

Ornekler diziUret(SesAtolyesi& a, std::string_view metin, const Dizi& d = {}) {
  std::vector<std::string> parcalar;
  std::size_t toplam = 0;
  std::istringstream akis{std::string(metin)};
  std::string jeton;
  while (akis >> jeton) {
    const auto iki = jeton.find(':');
    if (iki == std::string::npos || iki == 0) std::abort();
    const std::size_t ornek = static_cast<std::size_t>(std::stod(jeton.substr(iki + 1)) * kMsOrnek);
    toplam += ornek;
    if (jeton[0] == '_') {
      parcalar.push_back(a.uret({}, ornek));
      continue;
    }
    const auto seviye = jeton.find('@');
    const double db = seviye < iki ? std::stod(jeton.substr(seviye + 1, iki - seviye - 1)) : d.db;
    const auto f = frekanslar(jeton[0]);
    parcalar.push_back(a.uret({{f.alt, db}, {f.ust, db + d.ustFark}}, ornek));
  }
  std::string yol = a.birlestir(parcalar);
  if (d.snr) {
    // Uniform noise of bound b has power b²/3; the pair's power is (A_alt² + A_ust²) / 2.
    const double tonGucu = (std::pow(genlik(d.db), 2) + std::pow(genlik(d.db + d.ustFark), 2)) / 2;
    const double sinir = std::sqrt(3 * tonGucu / std::pow(10.0, *d.snr / 10));
    yol = a.karistir(yol, a.uret({{0, 20 * std::log10(sinir)}}, toplam));
  }
  return SesAtolyesi::oku(yol);
}

struct DiziDurumu {
  const char* ad;
  const char* dizi;
  const char* beklenen;
};

// Frames are 20 ms. A frame is a key frame when the tone covers about 60 % of it or more
// (below that the two groups cannot hold 0.6 of its power) and key-less at 50 % or less;
// the cases avoid the band between.
const DiziDurumu kZamanlama[] = {
    // The reader's rules on whole frames.
    {"uc kare", "5:60", "5"},
    {"tek kare yetmez", "5:20", ""},
    {"uzun basis bir kez", "5:2000", "5"},
    {"tek tussuz kare ayni basis", "5:40 _:20 5:40", "5"},
    {"iki tussuz kare yeni basis", "5:40 _:40 5:40", "55"},
    {"kesik ton birlesir", "5:20 _:20 5:20", "5"},
    {"iki kare arayla kesik ton yok", "5:20 _:40 5:20", ""},
    {"arasiz baska tus", "5:40 8:40", "58"},
    {"her karede baska tus", "5:20 8:20 5:20 8:20", ""},
    {"araya giren tus ayni tusu yeniden acar", "5:40 8:20 5:40", "55"},
    {"RMS 200 altindaki ton tussuz sayilir", "5:40 5@-50:40 5:40", "55"},
    {"A B C D", "A:40 _:40 B:40 _:40 C:40 _:40 D:40", "ABCD"},
    // 30 ms: two frames of at least 60 % only when it starts 2-8 ms into a frame.
    {"30 ms karede basliyor", "5:30", ""},
    {"30 ms 5 ms iceride", "_:5 5:30", "5"},
    {"30 ms 15 ms iceride", "_:15 5:30", ""},
    // 40 ms: caught when it starts near a frame edge, missed when it straddles three frames
    // as 50 % / 100 % / 50 %.
    {"40 ms karede basliyor", "5:40", "5"},
    {"40 ms 5 ms iceride", "_:5 5:40", "5"},
    {"40 ms 10 ms iceride", "_:10 5:40", ""},
    {"40 ms 15 ms iceride", "_:15 5:40", "5"},
    // 60 ms always fills two frames.
    {"60 ms 7 ms iceride", "_:7 5:60", "5"},
    {"60 ms 10 ms iceride", "_:10 5:60", "5"},
    {"60 ms 13 ms iceride", "_:13 5:60", "5"},
    // Pauses between two presses of the same key: 40 ms always gives two key-less frames;
    // 20 and 30 ms give two only for some positions.
    {"ara 40 ms", "5:60 _:40 5:60", "55"},
    {"ara 40 ms 7 ms iceride", "_:7 5:60 _:40 5:60", "55"},
    {"ara 40 ms 15 ms iceride", "_:15 5:60 _:40 5:60", "55"},
    {"ara 30 ms 5 ms iceride", "_:5 5:60 _:30 5:60", "55"},
    {"ara 30 ms 15 ms iceride", "_:15 5:60 _:30 5:60", "5"},
    {"ara 20 ms karede", "5:60 _:20 5:60", "5"},
    {"ara 20 ms 10 ms iceride", "_:10 5:60 _:20 5:60", "55"},
    // All sixteen keys at the usual dialling paces.
    {"60/60 ms", "_:7 1:60 _:60 2:60 _:60 3:60 _:60 A:60 _:60 4:60 _:60 5:60 _:60 6:60 _:60 B:60 _:60 "
                 "7:60 _:60 8:60 _:60 9:60 _:60 C:60 _:60 *:60 _:60 0:60 _:60 #:60 _:60 D:60 _:60",
     "123A456B789C*0#D"},
    {"40/40 ms", "1:40 _:40 2:40 _:40 3:40 _:40 A:40 _:40 4:40 _:40 5:40 _:40 6:40 _:40 B:40 _:40 "
                 "7:40 _:40 8:40 _:40 9:40 _:40 C:40 _:40 *:40 _:40 0:40 _:40 #:40 _:40 D:40 _:40",
     "123A456B789C*0#D"},
    {"30/30 ms 5 ms iceride", "_:5 1:30 _:30 2:30 _:30 3:30 _:30 A:30 _:30 4:30 _:30 5:30 _:30 6:30 _:30 "
                              "B:30 _:30 7:30 _:30 8:30 _:30 9:30 _:30 C:30 _:30 *:30 _:30 0:30 _:30 "
                              "#:30 _:30 D:30 _:30",
     "123A456B789C*0#D"},
    {"30/30 ms karede", "1:30 _:30 2:30 _:30 3:30 _:30 A:30 _:30", ""},
};

TEST_F(DtmfTest, OkuyucuZamanlama) {
  for (const auto& d : kZamanlama) {
    SCOPED_TRACE(d.ad);
    const Ornekler ses = diziUret(atolye, d.dizi);
    ASSERT_FALSE(ses.empty());
    EXPECT_EQ(tuslar(ses), d.beklenen) << d.dizi;
  }
}

TEST_F(DtmfTest, OkuyucuBildirdigiKare) {
  // "5" on its second frame; "8" right after "5" on its own second frame; after a held key,
  // the same key again on the second frame of the new press.
  struct {
    const char* dizi;
    std::vector<std::pair<char, std::size_t>> beklenen;
  } const durumlar[] = {
      {"5:60", {{'5', 1}}},
      {"5:40 8:60", {{'5', 1}, {'8', 3}}},
      {"5:200 _:40 5:60", {{'5', 1}, {'5', 13}}},
      {"5:20 _:20 5:20", {{'5', 2}}},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.dizi);
    std::vector<std::pair<char, std::size_t>> bulunan;
    for (const auto& b : basislar(diziUret(atolye, d.dizi))) bulunan.emplace_back(b.tus, b.kare);
    EXPECT_EQ(bulunan, d.beklenen);
  }
}

TEST_F(DtmfTest, OkuyucuAlanlari) {
  // While a key is held the reader keeps it as reported; two key-less frames forget it.
  struct {
    const char* dizi;
    char aday;
    int sayi;
    bool bildi;
    int bos;
  } const durumlar[] = {
      {"5:60", '5', 3, true, 0},
      {"5:60 _:20", '5', 3, true, 1},
      {"5:60 _:40", 0, 0, false, 2},
      {"5:60 _:100", 0, 0, false, 5},
      {"5:60 8:20", '8', 1, false, 0},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.dizi);
    dtmfOkuyucu o;
    basislar(diziUret(atolye, d.dizi), o);
    EXPECT_EQ(o.aday, d.aday);
    EXPECT_EQ(o.sayi, d.sayi);
    EXPECT_EQ(o.bildi, d.bildi);
    EXPECT_EQ(o.bos, d.bos);
  }
}

// The sixteen keys, 60 ms on and 60 ms off, at various levels, twists and noise.
TEST_F(DtmfTest, OkuyucuSeviyeBukulmeGurultu) {
  const char* kOnAltiTus =
      "_:7 1:60 _:60 2:60 _:60 3:60 _:60 A:60 _:60 4:60 _:60 5:60 _:60 6:60 _:60 B:60 _:60 "
      "7:60 _:60 8:60 _:60 9:60 _:60 C:60 _:60 *:60 _:60 0:60 _:60 #:60 _:60 D:60 _:60";
  struct {
    const char* ad;
    Dizi dizi;
    const char* beklenen;
  } const durumlar[] = {
      {"-7 dBFS", {.db = -7}, "123A456B789C*0#D"},
      {"-25 dBFS", {.db = -25}, "123A456B789C*0#D"},
      {"-42 dBFS", {.db = -42}, "123A456B789C*0#D"},
      {"-48 dBFS, RMS 130", {.db = -48}, ""},
      {"ust grup 6 dB guclu", {.db = -14, .ustFark = 6}, "123A456B789C*0#D"},
      {"ust grup 6 dB zayif", {.db = -8, .ustFark = -6}, "123A456B789C*0#D"},
      {"ust grup 10 dB guclu", {.db = -18, .ustFark = 10}, ""},
      {"ust grup 10 dB zayif", {.db = -8, .ustFark = -10}, ""},
      {"SNR 20 dB", {.db = -20, .snr = 20}, "123A456B789C*0#D"},
      {"SNR 10 dB", {.db = -20, .snr = 10}, "123A456B789C*0#D"},
      {"SNR -3 dB", {.db = -20, .snr = -3}, ""},
      {"SNR 10 dB, ust grup 5 dB zayif", {.db = -18, .ustFark = -5, .snr = 10}, "123A456B789C*0#D"},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    const Ornekler ses = diziUret(atolye, kOnAltiTus, d.dizi);
    ASSERT_FALSE(ses.empty());
    EXPECT_EQ(tuslar(ses), d.beklenen);
  }
}

// ---- talk-off ----

TEST(DtmfKonusmaTest, BekletmeMuzigiVeBipTussuz) {
  Ornekler ses = varsayilanMuzik();
  const Ornekler b = bip();
  for (int i = 0; i < 5; ++i) ses.insert(ses.end(), b.begin(), b.end());
  EXPECT_EQ(tuslar(ses), "");
}

const char* const kTurkce[] = {
    "Merhaba, santralimize hoş geldiniz. Görüşmek istediğiniz kişinin dahili numarasını biliyorsanız "
    "şimdi tuşlayabilirsiniz. Satış birimi için bir, teknik destek için iki, muhasebe için üç, insan "
    "kaynakları için dört numaralı tuşa basınız. Operatöre bağlanmak için lütfen hatta kalınız. "
    "Görüşmeleriniz hizmet kalitesini artırmak amacıyla kayıt altına alınabilir.",
    "Dün akşam Ankara'dan İstanbul'a giden son otobüsü kaçırdık, bu yüzden gece yarısına kadar terminalde "
    "bekledik. Çay ocağındaki amca bize simit ve peynir ikram etti, üstelik hiç para almadı. Sabaha karşı "
    "yola çıktığımızda yağmur dinmiş, Bolu dağının üstünde güneş doğmak üzereydi. Şoför radyoda eski "
    "türküler çalıyordu; yolcuların çoğu uyuyordu ama arka sıradaki çocuk bütün yol boyunca şarkı söyledi.",
    "Sipariş numaranız yedi yüz seksen dört bin iki yüz on beş. Kargonuz çarşamba günü saat on dört ile on "
    "sekiz arasında teslim edilecektir. Adresinizde bulunamamanız halinde paketiniz en yakın şubeye "
    "bırakılacak ve size kısa mesajla bilgi verilecektir. Telefon numaranız sıfır beş yüz otuz iki, dört "
    "yüz elli altı, yetmiş sekiz, doksan olarak kayıtlıdır. Bilgileriniz doğru değilse lütfen bizi arayın.",
};

const char* const kIngilizce[] = {
    "Thank you for calling. All of our representatives are currently busy helping other customers. "
    "Please stay on the line and your call will be answered in the order it was received. If you know "
    "the extension of the person you are trying to reach, you may dial it at any time. For sales, press "
    "one. For support, press two. For billing, press three. To hear these options again, press nine.",
    "The weather tomorrow will be mostly cloudy in the morning, with a chance of light showers along the "
    "coast. In the afternoon the clouds will break up, and temperatures will climb to around twenty four "
    "degrees. Winds will come from the north west at fifteen to twenty kilometres per hour, easing in the "
    "evening. The weekend looks dry and sunny, so it is a good time to visit the mountains or the beach.",
    "She sells sea shells by the sea shore, and the shells she sells are surely sea shells. Peter Piper "
    "picked a peck of pickled peppers. How much wood would a woodchuck chuck if a woodchuck could chuck "
    "wood? Eeeeee, ooooo, aaaah, mmmmm. Zero, one, two, three, four, five, six, seven, eight, nine, "
    "hash, star. The quick brown fox jumps over the lazy dog, again and again, until the dog wakes up.",
};

struct Konusmaci {
  const char* ses;      // espeak-ng voice and variant
  const char* secenek;  // speed (-s, words per minute) and pitch (-p, 0-99)
};

// Renders every text with every voice, feeds each rendering to a fresh reader and expects no
// key from any; prints keys per minute and the frames that pass on their own, which show how
// close the speech comes to a key.
void konusmaTussuz(std::initializer_list<std::pair<std::span<const Konusmaci>, std::span<const char* const>>> takimlar,
                   double enAzDakika) {
  if (!programVar("sox") || !programVar("espeak-ng")) GTEST_SKIP() << "sox ya da espeak-ng yok";
  SesAtolyesi atolye;
  std::size_t toplamOrnek = 0, toplamTus = 0, tusluKare = 0;
  for (const auto& [konusmacilar, metinler] : takimlar) {
    for (const auto& k : konusmacilar) {
      for (const char* metin : metinler) {
        const Ornekler ses = atolye.oku(atolye.konus(k.ses, k.secenek, metin));
        ASSERT_GT(ses.size(), 16000u) << k.ses;
        const std::string bulunan = tuslar(ses);
        EXPECT_EQ(bulunan, "") << k.ses << " " << k.secenek << ": " << std::string_view(metin).substr(0, 40);
        for (std::size_t i = 0; i + kCerceveOrnek <= ses.size(); i += kCerceveOrnek)
          tusluKare += dtmfKare(std::span(ses).subspan(i, kCerceveOrnek)) != 0;
        toplamOrnek += ses.size();
        toplamTus += bulunan.size();
      }
    }
  }
  const double dakika = static_cast<double>(toplamOrnek) / 16000.0 / 60.0;
  std::printf("[ konusma  ] %.1f dakika: %zu tus (%.2f / dakika), tek basina tus veren kare %zu\n", dakika,
              toplamTus, static_cast<double>(toplamTus) / dakika, tusluKare);
  EXPECT_GE(dakika, enAzDakika);
}

// Male and female voices, slow to fast, pitch from low up to a high female voice.
constexpr Konusmaci kTurkSesleri[] = {{"tr", ""},
                                      {"tr+f3", "-p 75"},
                                      {"tr+m3", "-s 140 -p 25"},
                                      {"tr+klatt", "-s 200"},
                                      {"tr+Annie", "-s 120 -p 80"}};
constexpr Konusmaci kIngilizSesleri[] = {{"en-us", ""},
                                         {"en-gb+f2", "-p 80"},
                                         {"en-us+m7", "-s 140 -p 25"},
                                         {"en-gb-scotland+klatt", "-s 210"},
                                         {"en-us+Andy", "-s 120 -p 70"}};

TEST(DtmfKonusmaTest, KonusmaTussuz) {
  konusmaTussuz({{kTurkSesleri, kTurkce}, {kIngilizSesleri, kIngilizce}}, 10.0);
}

}  // namespace
}  // namespace santral
