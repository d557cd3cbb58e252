// Opening and closing the management window: stand-in browsers that record their
// arguments, and headless Chromium for the real thing.
#include <csignal>
#include <dirent.h>
#include <filesystem>
#include <regex>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "gunluk.h"
#include "masaustu_yardimci.h"
#include "pencere.h"
#include "santral/temel/dosya.h"
#include "surec.h"
#include "yardimci.h"
#include "yonetim_istemci.h"

namespace santral::test {
namespace {
namespace fs = std::filesystem;

// An exchange of its own data folder, as the watchdog's child.
struct Santral {
  GeciciKlasor k;
  std::string veri = k / "veri";
  std::string yonetim;
  std::unique_ptr<Surec> s;
  explicit Santral(std::vector<std::string> ek = {}) {
    std::vector<std::string> a{"-cocuk", "-veri", veri, "-cihaz", "127.0.0.1:0", "-yonetim", "127.0.0.1:0"};
    a.insert(a.end(), ek.begin(), ek.end());
    fs::create_directories(veri);
    if (!ek.empty() && ek.back() == "tasindi") {
      a.pop_back();
      if (atomikYaz(veri + "/tasindi", "")) std::abort();
    }
    s = std::make_unique<Surec>(a);
    auto hazir = s->satirBekle("hazır");
    std::smatch m;
    if (hazir && std::regex_search(*hazir, m, std::regex(R"(yönetim ([0-9.:]+)$)"))) yonetim = m[1];
  }
};

// The processes whose command line holds exactly `arguman`, zombies left out. Chromium's
// helper processes rewrite their command line with blanks between the arguments: those
// count too.
std::vector<int> argumanliSurecler(const std::string& arguman) {
  std::vector<int> v;
  DIR* d = ::opendir("/proc");
  while (dirent* g = d ? ::readdir(d) : nullptr) {
    std::string ad = g->d_name;
    if (ad.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string durum = dosyaOku("/proc/" + ad + "/stat").value_or("");
    auto p = durum.rfind(')');
    if (p == std::string::npos || p + 2 >= durum.size() || durum[p + 2] == 'Z') continue;
    std::string cmd = dosyaOku("/proc/" + ad + "/cmdline").value_or("");
    for (char& c : cmd)
      if (c == '\0') c = ' ';
    if ((" " + cmd + " ").find(" " + arguman + " ") != std::string::npos) v.push_back(std::stoi(ad));
  }
  if (d) ::closedir(d);
  return v;
}

TEST(Pencere, TarayiciSecimiVeArgumanlari) {
  Santral st;
  ASSERT_FALSE(st.yonetim.empty()) << st.s->hataCiktisi();
  const std::string adresDeseni = "--app=http://" + st.yonetim + "/#k=[A-Za-z0-9_-]{32}";
  struct {
    std::vector<const char*> programlar;  // stand-ins on PATH
    const char* cagrilan;                 // the one that must be called, or nullptr
    const char* gunluk;                   // a log line expected instead
  } durumlar[] = {
      {{"chromium", "google-chrome", "xdg-open"}, "chromium", nullptr},
      {{"microsoft-edge", "xdg-open"}, "microsoft-edge", nullptr},
      {{"xdg-open"}, "xdg-open", nullptr},
      {{}, nullptr, "pencere açılamadı: fork/exec xdg-open"},
  };
  for (const auto& d : durumlar) {
    GeciciKlasor yer;
    const std::string sahte = yer / "sahte";
    fs::create_directories(sahte);
    for (const char* p : d.programlar) sahteProgram(sahte, p);
    Ortam o{{"PATH", sahte}};
    auto gunluk = Gunlukcu::ac(yer.yol(), kBekciOneki, false);
    pencereAc(*gunluk, st.veri, st.yonetim);
    gunluk->bosalt();
    std::string metin = dosyaOku(yer / "gunluk.log").value_or("");
    if (d.gunluk) {
      EXPECT_NE(metin.find(d.gunluk), std::string::npos) << metin;
      continue;
    }
    std::string cagrilan = d.cagrilan;
    ASSERT_TRUE(olanaKadar([&] { return cagrilar(sahte, cagrilan).size() == 1; })) << cagrilan;
    for (const char* p : d.programlar) {
      if (p != cagrilan) {
        EXPECT_TRUE(cagrilar(sahte, p).empty()) << p;
      }
    }
    auto a = cagrilar(sahte, cagrilan)[0];
    if (cagrilan == "xdg-open") {
      ASSERT_EQ(a.size(), 1u);
      EXPECT_TRUE(std::regex_match("--app=" + a[0], std::regex(adresDeseni))) << a[0];
      continue;
    }
    ASSERT_EQ(a.size(), 8u);
    EXPECT_TRUE(std::regex_match(a[0], std::regex(adresDeseni))) << a[0];
    EXPECT_EQ(a[1], "--user-data-dir=" + st.veri + "/pencere");
    EXPECT_EQ(std::vector<std::string>(a.begin() + 2, a.end()),
              (std::vector<std::string>{"--autoplay-policy=no-user-gesture-required", "--window-size=1280,820",
                                        "--no-first-run", "--no-default-browser-check", "--disable-sync",
                                        "--disable-features=msImplicitSignin"}));
  }
}

TEST(Pencere, SantralCevapVermezseAcilmaz) {
  GeciciKlasor k;
  sahteProgram(k / "sahte", "chromium");
  Ortam o{{"PATH", k / "sahte"}};
  auto gunluk = Gunlukcu::ac(k.yol(), kBekciOneki, false);
  pencereAc(*gunluk, k / "veri", "127.0.0.1:1", std::chrono::milliseconds(700));
  gunluk->bosalt();
  std::string metin = dosyaOku(k / "gunluk.log").value_or("");
  EXPECT_NE(metin.find("pencere açılamadı, santral cevap vermedi: "), std::string::npos) << metin;
  EXPECT_NE(metin.find("yonetim.jeton"), std::string::npos) << metin;
  EXPECT_TRUE(cagrilar(k / "sahte", "chromium").empty());
}

// The exchange's own window handling: the move marker and the raise request.
TEST(Pencere, TasindiIsaretiVePencereIstegi) {
  for (bool telefon : {false, true}) {
    GeciciKlasor yer;
    const std::string sahte = yer / "sahte";
    sahteProgram(sahte, "chromium");
    Ortam o{{"PATH", sahte + ":" + std::string(std::getenv("PATH"))}, {"DISPLAY", std::nullopt}};
    Santral st(telefon ? std::vector<std::string>{"-telefon", "tasindi"} : std::vector<std::string>{"tasindi"});
    ASSERT_FALSE(st.yonetim.empty()) << st.s->hataCiktisi();
    // Once a session key comes back the exchange serves, past its window set-up.
    ASSERT_TRUE(olanaKadar([&] { return bool(oturumAl(st.veri, st.yonetim)); }));
    EXPECT_EQ(fs::exists(st.veri + "/tasindi"), telefon);
    if (!telefon) {
      EXPECT_TRUE(olanaKadar([&] { return cagrilar(sahte, "chromium").size() == 1; }));
    }

    auto jeton = dosyaOku(st.veri + "/yonetim.jeton");
    ASSERT_TRUE(jeton);
    auto y = yonetimePost(st.yonetim, "/v1/pencere", *jeton);
    ASSERT_TRUE(y) << y.error().mesaj;
    EXPECT_EQ(y->durum, 200);
    // With no window to raise, the request opens one; inside the phone there is none.
    if (!telefon) {
      EXPECT_TRUE(olanaKadar([&] { return cagrilar(sahte, "chromium").size() == 2; }));
    }
    st.s->girdiyiKapat();
    EXPECT_EQ(st.s->bitisBekle(), 0);
    if (telefon) {
      EXPECT_TRUE(cagrilar(sahte, "chromium").empty());
      EXPECT_EQ(gunlukteKac(st.veri, "saat yanındaki simge"), 0);
    }
  }
}

TEST(Pencere, BasliksizChromiumdaAcilirYalnizKendisiKapanir) {
  const std::string chromium = "/usr/bin/chromium";
  if (::access(chromium.c_str(), X_OK) != 0) GTEST_SKIP() << "chromium yok";
  Santral st;
  ASSERT_FALSE(st.yonetim.empty()) << st.s->hataCiktisi();
  std::vector<std::string> ek{"--headless=new", "--disable-gpu", "--no-sandbox"};
  pencereTestAyariKoy({chromium, ek});

  // Another Chromium, with a profile whose path begins like the window's.
  const std::string baskaProfil = "--user-data-dir=" + st.veri + "/pencere-baska";
  std::vector<std::string> baskaArg{chromium, baskaProfil};
  baskaArg.insert(baskaArg.end(), ek.begin(), ek.end());
  baskaArg.push_back("about:blank");
  auto baska = surecBaslat({.argumanlar = baskaArg});
  ASSERT_TRUE(baska);

  auto gunluk = Gunlukcu::ac(st.k.yol(), kBekciOneki, false);
  pencereAc(*gunluk, st.veri, st.yonetim);
  const std::string profil = "--user-data-dir=" + st.veri + "/pencere";
  // Both browsers are up once each holds its profile's lock (the launcher script has
  // handed over to the browser by then).
  ASSERT_TRUE(olanaKadar([&] { return fs::is_symlink(st.veri + "/pencere/SingletonLock"); }));
  ASSERT_TRUE(olanaKadar([&] { return fs::is_symlink(st.veri + "/pencere-baska/SingletonLock"); }));
  ASSERT_FALSE(argumanliSurecler(profil).empty());
  // The browser was given the window's address with a fresh session key.
  bool adresli = false;
  for (int pid : argumanliSurecler(profil)) {
    std::string cmd = dosyaOku("/proc/" + std::to_string(pid) + "/cmdline").value_or("");
    adresli |= std::regex_search(cmd, std::regex("--app=http://" + st.yonetim + "/#k=[A-Za-z0-9_-]{32}"));
  }
  EXPECT_TRUE(adresli);

  std::vector<int> biten = pencereKapat(st.veri);
  EXPECT_FALSE(biten.empty());
  EXPECT_TRUE(olanaKadar([&] { return argumanliSurecler(profil).empty(); }));
  EXPECT_FALSE(argumanliSurecler(baskaProfil).empty());
  for (int pid : biten) EXPECT_EQ(std::count(biten.begin(), biten.end(), pid), 1);

  pencereTestAyariKoy({});
  ::kill(*baska, SIGKILL);
  ::waitpid(*baska, nullptr, 0);
  for (int pid : argumanliSurecler(baskaProfil)) ::kill(pid, SIGKILL);
}

}  // namespace
}  // namespace santral::test
