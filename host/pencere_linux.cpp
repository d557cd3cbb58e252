#include "pencere.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "santral/temel/dosya.h"
#include "surec.h"

namespace santral {
namespace {

// Chromium refuses to share a profile between two processes, and the second start hands
// its request to the first: so one raise or open at a time.
std::mutex aramaMu;

// A process's command line, bounded: the profile argument comes early.
std::vector<std::string> komutSatiri(const std::string& pid) {
  std::vector<std::string> a;
  FILE* f = std::fopen(("/proc/" + pid + "/cmdline").c_str(), "rb");
  if (!f) return a;
  char tampon[64 * 1024];
  std::size_t n = std::fread(tampon, 1, sizeof tampon, f);
  std::fclose(f);
  std::size_t bas = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (tampon[i] == '\0') {
      a.emplace_back(tampon + bas, i - bas);
      bas = i + 1;
    }
  }
  return a;
}

// This user's processes, other than this one, whose command line holds the profile
// argument of this data folder's window exactly (a longer path does not match).
std::vector<int> profilSurecleri(const std::string& veri) {
  const std::string profil = "--user-data-dir=" + pencereProfili(veri);
  const uid_t ben = ::getuid();
  std::vector<int> bulunan;
  DIR* d = ::opendir("/proc");
  if (!d) return bulunan;
  while (dirent* g = ::readdir(d)) {
    std::string ad = g->d_name;
    if (ad.empty() || ad.size() > 9 || ad.find_first_not_of("0123456789") != std::string::npos) continue;
    struct stat st{};
    if (::stat(("/proc/" + ad).c_str(), &st) != 0 || st.st_uid != ben) continue;
    int pid = std::atoi(ad.c_str());
    if (pid <= 1 || pid == ::getpid()) continue;
    for (const std::string& a : komutSatiri(ad)) {
      if (a == profil) {
        bulunan.push_back(pid);
        break;
      }
    }
  }
  ::closedir(d);
  return bulunan;
}

}  // namespace

std::string pencereProfili(const std::string& veri) {
  std::error_code ec;
  auto yol = std::filesystem::absolute(std::filesystem::path(veri) / "pencere", ec);
  if (ec) return yolBirlestir(veri, "pencere");
  return yol.lexically_normal().string();
}

std::string tarayiciYolu() {
  std::string t = pencereTestAyari().tarayici;
  if (!t.empty()) return yoldaBul(t);
  for (const char* ad : {"chromium", "chromium-browser", "google-chrome", "google-chrome-stable", "microsoft-edge",
                         "microsoft-edge-stable", "brave-browser", "vivaldi"}) {
    std::string yol = yoldaBul(ad);
    if (!yol.empty()) return yol;
  }
  return "";
}

std::vector<std::string> varsayilanAcici(const std::string& adres) { return {"xdg-open", adres}; }

void pencereGoster(Gunlukcu& gunluk, const std::string& veri, const std::string& yonetim) {
  {
    std::lock_guard k(aramaMu);
    // A window is raised only when a browser of this profile runs and the desktop offers
    // a tool that can raise it by its title ("K.V.X." begins the page's title).
    const char* ekran = std::getenv("DISPLAY");
    if (!profilSurecleri(veri).empty() && ekran && *ekran) {
      std::vector<std::string> komut;
      if (std::string x = yoldaBul("xdotool"); !x.empty())
        komut = {x, "search", "--onlyvisible", "--name", "^K\\.V\\.X\\.", "windowactivate"};
      else if (std::string w = yoldaBul("wmctrl"); !w.empty())
        komut = {w, "-a", "K.V.X."};
      if (!komut.empty()) {
        if (auto pid = surecBaslat({.argumanlar = komut})) {
          int durum = 0;
          while (::waitpid(*pid, &durum, 0) < 0 && errno == EINTR) {
          }
          if (WIFEXITED(durum) && WEXITSTATUS(durum) == 0) return;
        }
      }
    }
  }
  pencereAc(gunluk, veri, yonetim);
}

std::vector<int> pencereKapat(const std::string& veri) {
  std::vector<int> biten;
  // A browser caught between its launcher script and the browser proper shows no command
  // line for a moment: once something was found, look again shortly after.
  for (int tur = 0; tur < 3; ++tur) {
    if (tur > 0) std::this_thread::sleep_for(std::chrono::milliseconds(150));
    bool bulundu = false;
    for (int pid : profilSurecleri(veri)) {
      if (std::find(biten.begin(), biten.end(), pid) != biten.end()) continue;
      bulundu = true;
      if (::kill(pid, SIGKILL) == 0) biten.push_back(pid);
    }
    if (!bulundu) break;
  }
  return biten;
}

}  // namespace santral
