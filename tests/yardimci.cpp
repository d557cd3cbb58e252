#include "yardimci.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace santral::test {

const char* programYolu() { return KVX_PROGRAM; }

Surec::Surec(const std::vector<std::string>& argumanlar) {
  int girdi[2], hata[2];
  if (pipe2(girdi, O_CLOEXEC) != 0 || pipe2(hata, O_CLOEXEC) != 0) std::abort();
  pid_ = fork();
  if (pid_ == 0) {
    dup2(girdi[0], STDIN_FILENO);
    dup2(hata[1], STDERR_FILENO);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(programYolu()));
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

GeciciKlasor::GeciciKlasor() {
  char sablon[] = "/tmp/kvx-test-XXXXXX";
  yol_ = mkdtemp(sablon);
}

GeciciKlasor::~GeciciKlasor() { std::filesystem::remove_all(yol_); }

}  // namespace santral::test
