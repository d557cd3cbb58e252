// The watchdog on Windows over a stand-in child (the test program itself, see
// test_cocugu_windows.h) whose n-th run ends as the n-th step of a list says. Durations
// are scaled down; nothing here measures time.
#include "bekci.h"

#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "test_cocugu_windows.h"

namespace santral {
namespace {

using std::chrono::milliseconds;
using test_cocugu::GeciciWinKlasor;

struct Duzen {
  GeciciWinKlasor k;
  // Manual-reset and initially unset: once set it stays set until the watchdog resets it, so a
  // signal given between two waits is not lost.
  HANDLE sinyal = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  BekciAyari ayar;
  std::unique_ptr<Gunlukcu> gunluk;

  explicit Duzen(const std::string& adimlar) {
    test_cocugu::ortamKoy(L"KVX_TEST_COCUK", "adim");
    test_cocugu::ortamKoy(L"KVX_TEST_KLASOR", k.yol());
    test_cocugu::ortamKoy(L"KVX_TEST_ADIMLAR", adimlar);
    // The filter excludes every test, so a child cannot run this suite again and start watchdogs
    // of its own.
    ayar.argumanlar = {"--gtest_filter=-*"};  // the child runs this program, as the watchdog does
    ayar.ilkBekleme = milliseconds(10);
    ayar.enUzunBekleme = milliseconds(40);
    ayar.kapanisPayi = milliseconds(300);
    ayar.sinyalFd = reinterpret_cast<Tanitici>(sinyal);
    gunluk = Gunlukcu::ac(k.yol(), kBekciOneki, false);
  }
  ~Duzen() {
    for (const wchar_t* ad : {L"KVX_TEST_COCUK", L"KVX_TEST_KLASOR", L"KVX_TEST_ADIMLAR"})
      ::SetEnvironmentVariableW(ad, nullptr);
    ::CloseHandle(sinyal);
  }
  // The log's messages, without prefix and time.
  std::vector<std::string> satirlar() {
    gunluk->bosalt();
    std::ifstream f(std::filesystem::path(*genis(k / "gunluk.log")), std::ios::binary);
    std::vector<std::string> v;
    // Group 1 is the message after the prefix and two fields without spaces; lines of another
    // shape are dropped.
    std::regex r(R"(^bekçi   \S+ \S+ (.*)$)");
    std::smatch m;
    for (std::string s; std::getline(f, s);)
      if (std::regex_match(s, m, r)) v.push_back(m[1]);
    return v;
  }
  // Start lines carry a process id that differs from run to run, so they are left out to allow
  // comparison with fixed lists.
  std::vector<std::string> yenidenBaslamalar() {
    std::vector<std::string> v;
    for (const std::string& s : satirlar())
      if (!s.starts_with("santral başlatıldı")) v.push_back(s);
    return v;
  }
  bool var(const std::string& ad) { return ::GetFileAttributesW(genis(k / ad)->c_str()) != INVALID_FILE_ATTRIBUTES; }
};

// The steps "5 5 1 4" double the delay from 10 to 20 to 40 ms, then code 4 ends the loop with 0.
// 3221225477 is 0xC0000005, which topla returns as a negative int; the log must still show it
// unsigned.
TEST(BekciWindows, CikisKodlari) {
  struct {
    const char* adimlar;
    int donus;
    std::vector<std::string> satirlar;
  } durumlar[] = {
      {"3", 3, {"kapılar dolu; ikinci kopya açılmadı"}},
      {"5 5 1 4", 0,
       {"santral kapandı (exit status 5); 10ms sonra yeniden başlıyor",
        "santral kapandı (exit status 5); 20ms sonra yeniden başlıyor",
        "santral kapandı (exit status 1); 40ms sonra yeniden başlıyor", "santral sahibin isteğiyle kapatıldı"}},
      // A crash's code is a status of its own, not a number the watchdog acts on.
      {"3221225477 4", 0,
       {"santral kapandı (exit status 3221225477); 10ms sonra yeniden başlıyor",
        "santral sahibin isteğiyle kapatıldı"}},
  };
  for (const auto& d : durumlar) {
    Duzen z(d.adimlar);
    EXPECT_EQ(bekci(*z.gunluk, z.ayar), d.donus) << d.adimlar;
    EXPECT_EQ(z.yenidenBaslamalar(), d.satirlar) << d.adimlar;
  }
}

// Polls up to 1500 times with pauses of 20 ms, so it gives up after 30 s at the earliest.
bool satirBekle(Duzen& z, const std::string& parca) {
  for (int i = 0; i < 1500; ++i) {
    for (const std::string& s : z.satirlar())
      if (s.find(parca) != std::string::npos) return true;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return false;
}

TEST(BekciWindows, SinyalCocuguKapatir) {
  // A child that ends when its input closes, and one that ignores it and is killed.
  for (const char* adim : {"girdi", "inatci"}) {
    Duzen z(adim);
    // Raised from 300 ms so that the obedient child has time to start, see its input close and
    // leave its file before it would be killed.
    z.ayar.kapanisPayi = std::chrono::seconds(3);
    int donus = -1;
    std::thread t([&] { donus = bekci(*z.gunluk, z.ayar); });
    ASSERT_TRUE(satirBekle(z, "santral başlatıldı")) << adim;
    ::SetEvent(z.sinyal);
    t.join();
    EXPECT_EQ(donus, 0) << adim;
    EXPECT_EQ(z.satirlar().back(), "kapatıldı") << adim;
    // Only a child that ended by itself leaves the file, so its absence shows that the stubborn
    // one was killed.
    EXPECT_EQ(z.var("bitti"), adim == std::string("girdi")) << adim;
  }
}

TEST(BekciWindows, BeklerkenSinyalYeniCocukBaslatmaz) {
  Duzen z("1 1");
  // The 40 ms ceiling limits only the following delay, so this first one really is ten minutes,
  // and the join below returns promptly only if the signal cuts it short.
  z.ayar.ilkBekleme = std::chrono::minutes(10);
  int donus = -1;
  std::thread t([&] { donus = bekci(*z.gunluk, z.ayar); });
  ASSERT_TRUE(satirBekle(z, "sonra yeniden başlıyor"));
  ::SetEvent(z.sinyal);
  t.join();
  EXPECT_EQ(donus, 0);
  auto s = z.satirlar();
  // One start, one restart notice and the closing line; a second child would have added another
  // start line.
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[1], "santral kapandı (exit status 1); 10m0s sonra yeniden başlıyor");
  EXPECT_EQ(s[2], "kapatıldı");
}

TEST(BekciWindows, BaslatilamayanCocukBir) {
  GeciciWinKlasor k;
  auto gunluk = Gunlukcu::ac(k.yol(), kBekciOneki, false);
  BekciAyari a;
  a.program = k / "olmayan.exe";
  HANDLE sinyal = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  a.sinyalFd = reinterpret_cast<Tanitici>(sinyal);
  // Runs on the test's own thread without a signal: a failed start returns at once instead of
  // being retried.
  EXPECT_EQ(bekci(*gunluk, a), 1);
  gunluk->bosalt();
  std::ifstream f(std::filesystem::path(*genis(k / "gunluk.log")), std::ios::binary);
  std::string metin((std::istreambuf_iterator<char>(f)), {});
  EXPECT_NE(metin.find(k / "olmayan.exe"), std::string::npos) << metin;
  ::CloseHandle(sinyal);
}

}  // namespace
}  // namespace santral
