#include "gunluk.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "santral/temel/bicim.h"
#include "santral/temel/dosya.h"
#include "santral/temel/zaman.h"

namespace santral {
namespace {

void hepsiniYaz(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd, s.data(), s.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    s.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

std::unique_ptr<Gunlukcu> Gunlukcu::ac(const std::string& veri, const char* onek, bool dondur) {
  const std::string yol = yolBirlestir(veri, "gunluk.log");
  if (dondur) {
    struct stat st{};
    if (::stat(yol.c_str(), &st) == 0 && st.st_size > kGunlukSiniri)
      ::rename(yol.c_str(), yolBirlestir(veri, "gunluk.1.log").c_str());
  }
  int fd = ::open(yol.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::unique_ptr<Gunlukcu>(new Gunlukcu(-1, ""));
  return std::unique_ptr<Gunlukcu>(new Gunlukcu(fd, onek));
}

Gunlukcu::~Gunlukcu() {
  if (fd_ >= 0) ::close(fd_);
}

void Gunlukcu::yaz(std::string_view mesaj) {
  if (!mesaj.empty() && mesaj.back() == '\n') mesaj.remove_suffix(1);
  std::string satir = onek_ + gunlukZamani(std::chrono::system_clock::now()) + " ";
  satir += gunlukMetni(mesaj);  // texts from outside never start a line of their own
  satir += '\n';
  std::lock_guard k(mu_);
  if (fd_ >= 0) hepsiniYaz(fd_, satir);
  hepsiniYaz(STDERR_FILENO, satir);
}

}  // namespace santral
