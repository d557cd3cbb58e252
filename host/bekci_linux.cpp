#include "bekci.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "santral/temel/dosya.h"
#include "surec.h"

namespace santral {
namespace {

using std::chrono::milliseconds;
using Saat = std::chrono::steady_clock;

int sinyalBoru[2] = {-1, -1};

void sinyalIsleyici(int) {
  int e = errno;
  char c = 1;
  [[maybe_unused]] ssize_t n = ::write(sinyalBoru[1], &c, 1);
  errno = e;
}

// Reads what is waiting, without blocking on a descriptor that is not non-blocking.
void bosalt(int fd) {
  char tampon[64];
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) && ::read(fd, tampon, sizeof tampon) > 0) {
  }
}

// Waits until `fd` is readable or `sure` has passed; true when readable.
bool bekle(int fd, milliseconds sure) {
  auto son = Saat::now() + sure;
  for (;;) {
    auto kalan = std::chrono::duration_cast<milliseconds>(son - Saat::now()).count();
    pollfd p{fd, POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(std::max<long long>(kalan, 0)));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

// Waits for whichever comes first; 0: the signal descriptor, 1: the process descriptor.
int ilkini(int sinyal, int surec) {
  pollfd p[2] = {{sinyal, POLLIN, 0}, {surec, POLLIN, 0}};
  for (;;) {
    int n = ::poll(p, 2, -1);
    if (n > 0) return (p[0].revents & POLLIN) ? 0 : 1;
    if (n < 0 && errno != EINTR) return 1;
  }
}

int bekleVeTopla(pid_t pid) {
  int durum = 0;
  while (::waitpid(pid, &durum, 0) < 0 && errno == EINTR) {
  }
  return durum;
}

}  // namespace

int sinyalleriYakala() {
  static std::once_flag bir;
  std::call_once(bir, [] {
    if (::pipe2(sinyalBoru, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction sa{};
    sa.sa_handler = sinyalIsleyici;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
  });
  return sinyalBoru[0];
}

std::string sureYazisi(milliseconds sure) {
  long long ms = sure.count();
  if (ms < 1000) return std::to_string(ms) + "ms";
  std::string s;
  if (ms >= 3'600'000) s += std::to_string(ms / 3'600'000) + "h";
  if (ms >= 60'000) s += std::to_string(ms / 60'000 % 60) + "m";
  s += std::to_string(ms / 1000 % 60);
  if (long long kesir = ms % 1000) {
    std::string k = std::to_string(kesir + 1000).substr(1);
    k.erase(k.find_last_not_of('0') + 1);
    s += "." + k;
  }
  return s + "s";
}

Bekleme yenidenBaslatmaBeklemesi(const BekciAyari& ayar, milliseconds simdiki, Saat::duration calisma) {
  milliseconds bu = calisma > ayar.uzunCalisma ? ayar.ilkBekleme : simdiki;
  return {bu, std::min(bu * 2, ayar.enUzunBekleme)};
}

int bekci(Gunlukcu& gunluk, const BekciAyari& ayar) {
  std::string program = ayar.program.empty() ? benimYolum() : ayar.program;
  if (program.empty()) {
    gunluk.yaz("çalışan programın yolu bulunamadı");
    return 1;
  }
  int sinyal = ayar.sinyalFd >= 0 ? ayar.sinyalFd : sinyalleriYakala();
  if (sinyal < 0) {
    gunluk.yaz("sinyaller yakalanamadı");
    return 1;
  }
  std::vector<std::string> argumanlar{program};
  argumanlar.insert(argumanlar.end(), ayar.argumanlar.begin(), ayar.argumanlar.end());
  argumanlar.push_back("-cocuk");

  milliseconds gecikme = ayar.ilkBekleme;
  for (;;) {
    // The write end stays only here (close-on-exec): a browser started by this process
    // must not keep the child alive after the watchdog is gone.
    int boru[2];
    if (::pipe2(boru, O_CLOEXEC) != 0) {
      gunluk.yaz(sistemHatasi("pipe", "", errno).mesaj);
      return 1;
    }
    auto pid = surecBaslat({.argumanlar = argumanlar, .girdi = boru[0]});
    ::close(boru[0]);
    if (!pid) {
      ::close(boru[1]);
      gunluk.yaz(pid.error().mesaj);
      return 1;
    }
    auto baslangic = Saat::now();
    gunluk.yaz("santral başlatıldı (süreç " + std::to_string(*pid) + ")");
    int surecFd = static_cast<int>(::syscall(SYS_pidfd_open, *pid, 0));
    if (surecFd < 0) {
      gunluk.yaz(sistemHatasi("pidfd_open", std::to_string(*pid), errno).mesaj);
      ::kill(*pid, SIGKILL);
      bekleVeTopla(*pid);
      ::close(boru[1]);
      return 1;
    }

    if (ilkini(sinyal, surecFd) == 0) {
      bosalt(sinyal);
      ::close(boru[1]);  // the child ends by itself when its input closes
      if (!bekle(surecFd, ayar.kapanisPayi)) ::kill(*pid, SIGKILL);
      bekleVeTopla(*pid);
      ::close(surecFd);
      gunluk.yaz("kapatıldı");
      return 0;
    }
    int durum = bekleVeTopla(*pid);
    ::close(surecFd);
    ::close(boru[1]);
    auto calisma = Saat::now() - baslangic;
    if (WIFEXITED(durum) && WEXITSTATUS(durum) == 3) {
      gunluk.yaz("kapılar dolu; ikinci kopya açılmadı");
      return 3;
    }
    if (WIFEXITED(durum) && WEXITSTATUS(durum) == 4) {
      gunluk.yaz("santral sahibin isteğiyle kapatıldı");
      return 0;
    }
    Bekleme b = yenidenBaslatmaBeklemesi(ayar, gecikme, calisma);
    gunluk.yaz("santral kapandı (" + bitisYazisi(durum) + "); " + sureYazisi(b.bu) + " sonra yeniden başlıyor");
    if (bekle(sinyal, b.bu)) {
      bosalt(sinyal);
      gunluk.yaz("kapatıldı");
      return 0;
    }
    gecikme = b.sonraki;
  }
}

}  // namespace santral
