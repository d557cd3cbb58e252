#include "yardimci.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace santral::test {

const char* programYolu() { return KVX_PROGRAM; }

Surec::Surec(const std::vector<std::string>& argumanlar, const std::string& program) {
  int girdi[2], hata[2];
  if (pipe2(girdi, O_CLOEXEC) != 0 || pipe2(hata, O_CLOEXEC) != 0) std::abort();
  pid_ = fork();
  if (pid_ == 0) {
    dup2(girdi[0], STDIN_FILENO);
    dup2(hata[1], STDERR_FILENO);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : argumanlar) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(girdi[0]);
  close(hata[1]);
  girdi_ = girdi[1];
  hata_ = hata[0];
}

Surec::~Surec() {
  if (kod_ < 0 && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (girdi_ >= 0) close(girdi_);
  if (hata_ >= 0) close(hata_);
}

bool Surec::oku(std::chrono::milliseconds sure) {
  if (hata_ < 0) return false;
  pollfd p{hata_, POLLIN, 0};
  int r = poll(&p, 1, static_cast<int>(sure.count()));
  if (r <= 0) return false;
  char tampon[4096];
  ssize_t n = read(hata_, tampon, sizeof tampon);
  if (n <= 0) {
    close(hata_);
    hata_ = -1;
    return false;
  }
  okunan_.append(tampon, static_cast<std::size_t>(n));
  return true;
}

std::optional<std::string> Surec::satirBekle(const std::string& parca, std::chrono::milliseconds sure) {
  auto son = std::chrono::steady_clock::now() + sure;
  for (;;) {
    std::size_t sonSatir;
    while ((sonSatir = okunan_.find('\n', islenen_)) != std::string::npos) {
      std::string satir = okunan_.substr(islenen_, sonSatir - islenen_);
      islenen_ = sonSatir + 1;
      if (satir.find(parca) != std::string::npos) return satir;
    }
    auto kalan = std::chrono::duration_cast<std::chrono::milliseconds>(son - std::chrono::steady_clock::now());
    if (kalan.count() <= 0 || !oku(kalan)) return std::nullopt;
  }
}

void Surec::girdiyiKapat() {
  if (girdi_ >= 0) close(girdi_);
  girdi_ = -1;
}

int Surec::bitisBekle(std::chrono::milliseconds sure) {
  auto son = std::chrono::steady_clock::now() + sure;
  while (kod_ < 0) {
    int durum;
    pid_t r = waitpid(pid_, &durum, WNOHANG);
    if (r == pid_) {
      kod_ = WIFEXITED(durum) ? WEXITSTATUS(durum) : 128 + WTERMSIG(durum);
      break;
    }
    if (std::chrono::steady_clock::now() > son) return -1;
    if (!oku(std::chrono::milliseconds(20))) usleep(20'000);
  }
  while (oku(std::chrono::milliseconds(200))) {
  }
  return kod_;
}

TcpIstemci::TcpIstemci(const std::string& adres, const std::string& kaynak, int alimTamponu) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  if (alimTamponu > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &alimTamponu, sizeof alimTamponu);
  if (!kaynak.empty()) {
    sockaddr_in k{};
    k.sin_family = AF_INET;
    if (inet_pton(AF_INET, kaynak.c_str(), &k.sin_addr) != 1 ||
        bind(fd_, reinterpret_cast<sockaddr*>(&k), sizeof k) != 0)
      return;
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(std::stoi(adres.substr(adres.rfind(':') + 1))));
  if (inet_pton(AF_INET, adres.substr(0, adres.rfind(':')).c_str(), &a.sin_addr) != 1) return;
  bagli_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

TcpIstemci::~TcpIstemci() {
  if (fd_ >= 0) close(fd_);
}

bool TcpIstemci::yaz(std::string_view veri) {
  while (!veri.empty()) {
    ssize_t n = send(fd_, veri.data(), veri.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    veri.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool TcpIstemci::birOku(std::chrono::steady_clock::time_point son, std::string* hedef) {
  auto kalan = std::chrono::duration_cast<std::chrono::milliseconds>(son - std::chrono::steady_clock::now());
  pollfd p{fd_, POLLIN, 0};
  if (kalan.count() <= 0 || poll(&p, 1, static_cast<int>(kalan.count())) <= 0) return false;
  char tampon[65536];
  ssize_t n = recv(fd_, tampon, sizeof tampon, 0);
  if (n <= 0) {
    kapandi_ = n == 0 || errno == ECONNRESET;
    return false;
  }
  okunan_ += static_cast<std::size_t>(n);
  if (hedef) hedef->append(tampon, static_cast<std::size_t>(n));
  return true;
}

std::string TcpIstemci::gelinceyeKadarOku(std::string_view parca, std::chrono::milliseconds sure) {
  const auto son = std::chrono::steady_clock::now() + sure;
  std::string okunan;
  while (okunan.find(parca) == std::string::npos && birOku(son, &okunan)) {
  }
  return okunan;
}

std::string TcpIstemci::baytOku(std::size_t n, std::chrono::milliseconds sure) {
  const auto son = std::chrono::steady_clock::now() + sure;
  std::string okunan;
  while (okunan.size() < n && birOku(son, &okunan)) {
  }
  return okunan;
}

std::string TcpIstemci::kapanincayaKadarOku(std::chrono::milliseconds sure, bool sakla) {
  const auto son = std::chrono::steady_clock::now() + sure;
  std::string okunan;
  while (birOku(son, sakla ? &okunan : nullptr)) {
  }
  return okunan;
}

bool sertifikaYap(const GeciciKlasor& k, const std::string& san) {
  const std::string d = "'" + k.yol() + "'";
  const std::string c =
      "cd " + d + " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 "
      "-subj /CN=kvx-test-ca -keyout ca.key -out ca.pem 2>/dev/null && "
      "openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=sunucu -keyout sunucu.key "
      "-out sunucu.csr 2>/dev/null && printf 'subjectAltName=" + san + "\\n' > ek.cnf && "
      "openssl x509 -req -in sunucu.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile ek.cnf "
      "-out sunucu.pem 2>/dev/null";
  return std::system(c.c_str()) == 0;
}

std::string kabukCiktisi(const std::string& k) {
  std::string s;
  if (FILE* f = ::popen(k.c_str(), "r")) {
    char b[512];
    while (std::fgets(b, sizeof b, f)) s += b;
    ::pclose(f);
  }
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

OrtamDegiskeni::OrtamDegiskeni(const char* a, const std::string& deger) : ad(a) {
  if (const char* v = std::getenv(a)) eski = v;
  ::setenv(a, deger.c_str(), 1);
}

OrtamDegiskeni::~OrtamDegiskeni() {
  if (eski) ::setenv(ad, eski->c_str(), 1);
  else ::unsetenv(ad);
}

}  // namespace santral::test
