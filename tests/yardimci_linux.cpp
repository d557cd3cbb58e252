// The Linux side of the tests' helpers: the child process through posix_spawn with its
// pipes, waitpid and signals; the host's shell and programs.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "yardimci.h"
#include "yardimci_sistem.h"

namespace santral::test {

// The pipe ends kept here are the parent's: `girdi` feeds the child's input and `hata` delivers
// its error output. A descriptor of -1 means closed, a pid of -1 that no child was started.
struct Surec::Ic {
  pid_t pid = -1;
  int girdi = -1;
  int hata = -1;
};

Surec::Surec(const std::vector<std::string>& argumanlar, const std::string& program) : ic_(std::make_unique<Ic>()) {
  int girdi[2], hata[2];
  // Without O_CLOEXEC the child would inherit the write end of its own input pipe and would not
  // see end of file there after girdiyiKapat().
  if (pipe2(girdi, O_CLOEXEC) != 0 || pipe2(hata, O_CLOEXEC) != 0) std::abort();
  std::vector<std::string> hepsi{program};
  hepsi.insert(hepsi.end(), argumanlar.begin(), argumanlar.end());
  // Standard output stays this process's own.
  auto pid = surecBaslat({.argumanlar = hepsi, .girdi = girdi[0], .ciktiyiAt = false, .hata = hata[1]});
  if (!pid) {
    okunan_ = pid.error().mesaj + "\n";  // as a shell reports a program it could not start
    kod_ = 127;
  } else {
    ic_->pid = static_cast<pid_t>(*pid);
  }
  // The child holds its own copies by now. If the parent kept the write end of `hata` open, oku()
  // could never reach end of file.
  close(girdi[0]);
  close(hata[1]);
  ic_->girdi = girdi[1];
  ic_->hata = hata[0];
}

Surec::~Surec() {
  // A negative `kod_` means no exit code was recorded. A reaped child must not be signalled, since
  // the system may have given its pid to another process.
  if (kod_ < 0 && ic_->pid > 0) {
    kill(ic_->pid, SIGKILL);
    waitpid(ic_->pid, nullptr, 0);
  }
  if (ic_->girdi >= 0) close(ic_->girdi);
  if (ic_->hata >= 0) close(ic_->hata);
}

SurecNo Surec::pid() const { return ic_->pid; }

// False means either that nothing came within `sure`, with the pipe still open, or that the pipe
// ended and was closed. Closing sets `hata` to -1, so later calls return at once.
bool Surec::oku(std::chrono::milliseconds sure) {
  if (ic_->hata < 0) return false;
  pollfd p{ic_->hata, POLLIN, 0};
  int r = poll(&p, 1, static_cast<int>(sure.count()));
  if (r <= 0) return false;
  char tampon[4096];
  ssize_t n = read(ic_->hata, tampon, sizeof tampon);
  if (n <= 0) {
    close(ic_->hata);
    ic_->hata = -1;
    return false;
  }
  okunan_.append(tampon, static_cast<std::size_t>(n));
  return true;
}

void Surec::girdiyiKapat() {
  if (ic_->girdi >= 0) close(ic_->girdi);
  ic_->girdi = -1;
}

// The waitpid that succeeds also reaps the child, so the status comes back once and the caller has
// to keep it; later calls return nothing. Death by a signal is reported as a shell does it:
// SIGKILL (9) gives 137.
std::optional<int> Surec::bitti() {
  int durum;
  if (ic_->pid <= 0 || waitpid(ic_->pid, &durum, WNOHANG) != ic_->pid) return std::nullopt;
  return WIFEXITED(durum) ? WEXITSTATUS(durum) : 128 + WTERMSIG(durum);
}

bool udpAlmaHatasiDogur(std::uint16_t port) {
  int soket = -1;
  // The socket belongs to code that does not hand out its descriptor, so the process's own
  // descriptor numbers are tried until an IPv4 datagram socket bound to `port` turns up.
  for (int fd = 0; fd < 4096 && soket < 0; ++fd) {
    int tur = 0;
    socklen_t turBoyu = sizeof tur;
    sockaddr_in a{};
    socklen_t boy = sizeof a;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &tur, &turBoyu) != 0 || tur != SOCK_DGRAM) continue;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &boy) == 0 && a.sin_family == AF_INET && ntohs(a.sin_port) == port)
      soket = fd;
  }
  if (soket < 0) return false;
  // Linux reports ICMP errors on an unconnected UDP socket only with IP_RECVERR.
  int bir = 1;
  if (setsockopt(soket, IPPROTO_IP, IP_RECVERR, &bir, sizeof bir) != 0) return false;
  sockaddr_in kapali{};
  socklen_t boy = sizeof kapali;
  // Binding to port 0 lets the kernel choose a free port, which getsockname reads back. Once this
  // socket is closed nothing listens there, so the datagram sent below draws an ICMP "port
  // unreachable" that becomes an error on `soket`.
  const int gecici = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  kapali.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.1", &kapali.sin_addr);
  const bool kapaliVar = bind(gecici, reinterpret_cast<sockaddr*>(&kapali), sizeof kapali) == 0 &&
                         getsockname(gecici, reinterpret_cast<sockaddr*>(&kapali), &boy) == 0;
  close(gecici);
  return kapaliVar && sendto(soket, "x", 1, 0, reinterpret_cast<sockaddr*>(&kapali), sizeof kapali) == 1;
}

void devralinmaz(boost::asio::detail::socket_type s) { ::fcntl(s, F_SETFD, FD_CLOEXEC); }

void ortamKoy(const char* ad, const std::optional<std::string>& deger) {
  if (deger) ::setenv(ad, deger->c_str(), 1);
  else ::unsetenv(ad);
}

std::optional<std::string> programYok(const std::string& ad) {
  if (!yoldaBul(ad).empty()) return std::nullopt;
  return ad + " yok";
}

std::optional<std::string> windowstaYok(const std::string&) { return std::nullopt; }

bool sertifikaYap(const GeciciKlasor& k, const std::string& san) {
  const std::string d = "'" + k.yol() + "'";
  // Makes a CA, then a server key and request, and signs the request with `san` as its alternative
  // name. The && chain stops at the first failing step, which system() then reports as nonzero.
  const std::string c =
      "cd " + d + " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 "
      "-subj /CN=kvx-test-ca -keyout ca.key -out ca.pem 2>/dev/null && "
      "openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=sunucu -keyout sunucu.key "
      "-out sunucu.csr 2>/dev/null && printf 'subjectAltName=" + san + "\\n' > ek.cnf && "
      "openssl x509 -req -in sunucu.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile ek.cnf "
      "-out sunucu.pem 2>/dev/null";
  return std::system(c.c_str()) == 0;
}

// `durum` receives the raw wait status from pclose, not the exit code: a command that exits with 1
// gives 256. It is -1 when popen fails.
std::string kabukCiktisi(const std::string& k, int* durum) {
  std::string s;
  int d = -1;
  if (FILE* f = ::popen(k.c_str(), "r")) {
    char b[4096];
    while (std::size_t n = std::fread(b, 1, sizeof b, f)) s.append(b, n);
    d = ::pclose(f);
  }
  if (durum) *durum = d;
  return s;
}

}  // namespace santral::test
