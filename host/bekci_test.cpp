// The watchdog loop with a stand-in child: a shell script that ends each run as a list
// says. Durations are scaled down; nothing here measures time.
#include "bekci.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <regex>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "santral/gecici_klasor.h"
#include "santral/temel/dosya.h"

namespace santral {
namespace {

using std::chrono::milliseconds;

TEST(Bekci, SureYazisi) {
  struct {
    long long ms;
    const char* beklenen;
  } durumlar[] = {{1000, "1s"}, {30'000, "30s"}, {1500, "1.5s"}, {1050, "1.05s"}, {250, "250ms"}, {0, "0ms"},
                 {60'000, "1m0s"}, {90'500, "1m30.5s"}, {3'600'000, "1h0m0s"}};
  for (const auto& d : durumlar) EXPECT_EQ(sureYazisi(milliseconds(d.ms)), d.beklenen) << d.ms;
}

TEST(Bekci, BeklemeDizisiVeSifirlanmasi) {
  BekciAyari a;  // the real durations: 1 s, at most 30 s, reset after a run over 60 s
  // (how long the child ran, the delay it found) -> the delay used, the next one.
  struct {
    long long calisma, simdiki, bu, sonraki;
  } durumlar[] = {
      {0, 1000, 1000, 2000},         {0, 2000, 2000, 4000},         {0, 16'000, 16'000, 30'000},
      {0, 30'000, 30'000, 30'000},   {60'000, 16'000, 16'000, 30'000},  // exactly a minute: no reset
      {60'001, 16'000, 1000, 2000},  {120'000, 30'000, 1000, 2000},
  };
  for (const auto& d : durumlar) {
    Bekleme b = yenidenBaslatmaBeklemesi(a, milliseconds(d.simdiki), milliseconds(d.calisma));
    EXPECT_EQ(b.bu.count(), d.bu) << d.calisma << " " << d.simdiki;
    EXPECT_EQ(b.sonraki.count(), d.sonraki) << d.calisma << " " << d.simdiki;
  }
}

// Runs the watchdog over a stand-in child whose n-th run does the n-th step of `adimlar`:
// a number is its exit code, "uzun" runs past the long-run limit and exits 1, "coker"
// dies of SIGSEGV, "girdi" waits for its input to close and exits 0, "inatci" ignores it
// for longer than the grace period. The last two leave the file "bitti" when they end by
// themselves.
struct Duzen {
  GeciciKlasor k;
  int sinyal[2] = {-1, -1};
  BekciAyari ayar;
  std::unique_ptr<Gunlukcu> gunluk;

  explicit Duzen(const std::string& adimlar) {
    EXPECT_EQ(::pipe2(sinyal, O_CLOEXEC), 0);
    std::string sayac = k / "sayac";
    std::string betik = "ulimit -c 0; n=$(cat '" + sayac + "' 2>/dev/null || echo 0); echo $((n+1)) > '" + sayac +
                        "'; i=0; k=4; for a in " + adimlar +
                        "; do [ $i -eq $n ] && k=$a; i=$((i+1)); done; case $k in "
                        "uzun) sleep 3; exit 1;; coker) kill -SEGV $$;; girdi) cat >/dev/null; echo > '" + k / "bitti" +
                        "'; exit 0;; inatci) sleep 6; echo > '" + k / "bitti" + "';; *) exit $k;; esac";
    ayar.program = "/bin/sh";
    ayar.argumanlar = {"-c", betik, "sahte"};
    ayar.ilkBekleme = milliseconds(10);
    ayar.enUzunBekleme = milliseconds(300);
    ayar.uzunCalisma = milliseconds(2000);
    ayar.kapanisPayi = milliseconds(300);
    ayar.sinyalFd = sinyal[0];
    gunluk = Gunlukcu::ac(k.yol(), kBekciOneki, false);
  }
  ~Duzen() {
    ::close(sinyal[0]);
    ::close(sinyal[1]);
  }
  void sinyalVer() { ASSERT_EQ(::write(sinyal[1], "x", 1), 1); }
  // The log's messages, without prefix and time.
  std::vector<std::string> satirlar() {
    gunluk->bosalt();
    std::vector<std::string> v;
    std::string metin = dosyaOku(k / "gunluk.log").value_or("");
    std::regex r(R"(^bekçi   \S+ \S+ (.*)$)");
    std::smatch m;
    std::size_t bas = 0;
    for (std::size_t son; (son = metin.find('\n', bas)) != std::string::npos; bas = son + 1) {
      std::string s = metin.substr(bas, son - bas);
      if (std::regex_match(s, m, r)) v.push_back(m[1]);
    }
    return v;
  }
  // The restart lines only, with the process ids taken out.
  std::vector<std::string> yenidenBaslamalar() {
    std::vector<std::string> v;
    for (const std::string& s : satirlar())
      if (!s.starts_with("santral başlatıldı")) v.push_back(s);
    return v;
  }
};

TEST(Bekci, CikisKodlari) {
  struct {
    const char* adimlar;
    int donus;
    std::vector<std::string> satirlar;
  } durumlar[] = {
      {"3", 3, {"kapılar dolu; ikinci kopya açılmadı"}},
      {"4", 0, {"santral sahibin isteğiyle kapatıldı"}},
      {"5 4", 0, {"santral kapandı (exit status 5); 10ms sonra yeniden başlıyor", "santral sahibin isteğiyle kapatıldı"}},
      {"0 2 3", 3,
       {"santral kapandı (exit status 0); 10ms sonra yeniden başlıyor",
        "santral kapandı (exit status 2); 20ms sonra yeniden başlıyor", "kapılar dolu; ikinci kopya açılmadı"}},
      {"coker 4", 0,
       {"santral kapandı (signal: segmentation fault); 10ms sonra yeniden başlıyor",
        "santral sahibin isteğiyle kapatıldı"}},
      // Quick crashes double the delay up to its ceiling; a long run sets it back.
      {"1 1 1 1 1 1 1 uzun 1 4", 0,
       {"santral kapandı (exit status 1); 10ms sonra yeniden başlıyor",
        "santral kapandı (exit status 1); 20ms sonra yeniden başlıyor",
        "santral kapandı (exit status 1); 40ms sonra yeniden başlıyor",
        "santral kapandı (exit status 1); 80ms sonra yeniden başlıyor",
        "santral kapandı (exit status 1); 160ms sonra yeniden başlıyor",
        "santral kapandı (exit status 1); 300ms sonra yeniden başlıyor",
        "santral kapandı (exit status 1); 300ms sonra yeniden başlıyor",
        "santral kapandı (exit status 1); 10ms sonra yeniden başlıyor",
        "santral kapandı (exit status 1); 20ms sonra yeniden başlıyor", "santral sahibin isteğiyle kapatıldı"}},
  };
  for (const auto& d : durumlar) {
    Duzen z(d.adimlar);
    EXPECT_EQ(bekci(*z.gunluk, z.ayar), d.donus) << d.adimlar;
    EXPECT_EQ(z.yenidenBaslamalar(), d.satirlar) << d.adimlar;
  }
}

bool surecVar(pid_t pid) { return ::kill(pid, 0) == 0; }

pid_t sonCocuk(const std::vector<std::string>& satirlar) {
  pid_t pid = -1;
  std::smatch m;
  for (const std::string& s : satirlar)
    if (std::regex_match(s, m, std::regex(R"(santral başlatıldı \(süreç (\d+)\))"))) pid = std::stoi(m[1]);
  return pid;
}

// The watchdog runs on a task; the test waits (bounded) for a log line.
bool satirBekle(Duzen& z, const std::string& parca) {
  for (int i = 0; i < 500; ++i) {
    for (const std::string& s : z.satirlar())
      if (s.find(parca) != std::string::npos) return true;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return false;
}

TEST(Bekci, SinyalCocuguKapatir) {
  // A child that ends when its input closes, and one that ignores it and is killed.
  for (const char* adim : {"girdi", "inatci"}) {
    Duzen z(adim);
    z.ayar.kapanisPayi = std::chrono::seconds(3);
    int donus = -1;
    std::thread t([&] { donus = bekci(*z.gunluk, z.ayar); });
    ASSERT_TRUE(satirBekle(z, "santral başlatıldı")) << adim;
    pid_t cocuk = sonCocuk(z.satirlar());
    z.sinyalVer();
    t.join();
    EXPECT_EQ(donus, 0) << adim;
    EXPECT_EQ(z.satirlar().back(), "kapatıldı") << adim;
    EXPECT_FALSE(surecVar(cocuk)) << adim;  // ended and reaped: not even a zombie is left
    EXPECT_EQ(std::filesystem::exists(z.k / "bitti"), adim == std::string("girdi")) << adim;
  }
}

TEST(Bekci, BeklerkenSinyalYeniCocukBaslatmaz) {
  Duzen z("1 1");
  z.ayar.ilkBekleme = std::chrono::minutes(10);
  int donus = -1;
  std::thread t([&] { donus = bekci(*z.gunluk, z.ayar); });
  ASSERT_TRUE(satirBekle(z, "sonra yeniden başlıyor"));
  z.sinyalVer();
  t.join();
  EXPECT_EQ(donus, 0);
  auto s = z.satirlar();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[1], "santral kapandı (exit status 1); 10m0s sonra yeniden başlıyor");
  EXPECT_EQ(s[2], "kapatıldı");
}

TEST(Bekci, BaslatilamayanCocukBir) {
  GeciciKlasor k;
  auto gunluk = Gunlukcu::ac(k.yol(), kBekciOneki, false);
  int sinyal[2];
  ASSERT_EQ(::pipe2(sinyal, O_CLOEXEC), 0);
  BekciAyari a;
  a.program = k / "olmayan";
  a.sinyalFd = sinyal[0];
  EXPECT_EQ(bekci(*gunluk, a), 1);
  gunluk->bosalt();
  EXPECT_NE(dosyaOku(k / "gunluk.log").value_or("").find(k / "olmayan"), std::string::npos);
  ::close(sinyal[0]);
  ::close(sinyal[1]);
}

}  // namespace
}  // namespace santral
