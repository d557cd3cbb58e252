// The watchdog's Linux side: the child's input is a pipe, its end is watched through a
// pidfd, signals arrive through a self-pipe.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bekci.h"
#include "bekci_cocuk.h"
#include "santral/temel/dosya.h"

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

class LinuxCocuk final : public bekci_ic::Cocuk {
 public:
  LinuxCocuk(pid_t pid, int yazma) : pid_(pid), yazma_(yazma) {}
  ~LinuxCocuk() override {
    if (surecFd_ >= 0) ::close(surecFd_);
    if (yazma_ >= 0) ::close(yazma_);
  }
  SurecNo no() const override { return pid_; }

  Hata izle() override {
    surecFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (surecFd_ >= 0) return {};
    Hata h = sistemHatasi("pidfd_open", std::to_string(pid_), errno);
    ::kill(pid_, SIGKILL);
    bekleVeTopla(pid_);
    return h;
  }

  bool sinyalOnce(Tanitici sinyal) override {
    const int fd = static_cast<int>(sinyal);
    if (ilkini(fd, surecFd_) != 0) return false;
    bosalt(fd);
    return true;
  }

  void kapat(milliseconds pay) override {
    girdiyiKapat();  // the child ends by itself when its input closes
    if (!bekle(surecFd_, pay)) ::kill(pid_, SIGKILL);
    bekleVeTopla(pid_);
  }

  int topla() override {
    int durum = bekleVeTopla(pid_);
    girdiyiKapat();
    return durum;
  }

 private:
  void girdiyiKapat() {
    if (yazma_ >= 0) ::close(yazma_);
    yazma_ = -1;
  }

  pid_t pid_;
  int yazma_;
  int surecFd_ = -1;
};

}  // namespace

Tanitici sinyalleriYakala() {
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
  return sinyalBoru[0] >= 0 ? sinyalBoru[0] : kTaniticiYok;
}

namespace bekci_ic {

Sonuc<std::unique_ptr<Cocuk>> cocukBaslat(const std::vector<std::string>& argumanlar) {
  // The write end stays only here (close-on-exec): a browser started by this process
  // must not keep the child alive after the watchdog is gone.
  int boru[2];
  if (::pipe2(boru, O_CLOEXEC) != 0) return basarisiz(sistemHatasi("pipe", "", errno));
  auto pid = surecBaslat({.argumanlar = argumanlar, .girdi = boru[0]});
  ::close(boru[0]);
  if (!pid) {
    ::close(boru[1]);
    return basarisiz(pid.error());
  }
  return std::make_unique<LinuxCocuk>(static_cast<pid_t>(*pid), boru[1]);
}

int cikisKodu(int durum) { return WIFEXITED(durum) ? WEXITSTATUS(durum) : -1; }

bool sinyalBekle(Tanitici sinyal, milliseconds sure) {
  const int fd = static_cast<int>(sinyal);
  if (!bekle(fd, sure)) return false;
  bosalt(fd);
  return true;
}

void kapanisBitti() {}

}  // namespace bekci_ic
}  // namespace santral
