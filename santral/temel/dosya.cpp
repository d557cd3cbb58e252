#include "santral/temel/dosya.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "santral/temel/kilit.h"

namespace santral {

HataTuru sistemHataTuru(int no) {
  switch (no) {
    case ENOENT: return HataTuru::yok;
    case EEXIST: return HataTuru::var;
    case EACCES:
    case EPERM: return HataTuru::izin;
    default: return HataTuru::genel;
  }
}

Hata sistemHatasi(std::string_view islem, const std::string& yol, int no) {
  return Hata(sistemHataTuru(no), fmt::format("{} {}: {}", islem, yol, std::strerror(no)));
}

namespace {

// Writes all of `veri` to `fd`, retrying short writes.
int hepsiniYaz(int fd, std::string_view veri) {
  while (!veri.empty()) {
    ssize_t n = ::write(fd, veri.data(), veri.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    veri.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

std::string klasorunu(const std::string& yol) {
  auto p = yol.find_last_of('/');
  if (p == std::string::npos) return ".";
  return p == 0 ? "/" : yol.substr(0, p);
}

}  // namespace

Hata atomikYaz(const std::string& yol, std::string_view veri, unsigned kip) {
  diskteKilitYok("atomikYaz", yol.c_str());
  const std::string gecici = yol + ".yeni";
  int fd = ::open(gecici.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kip);
  if (fd < 0) return sistemHatasi("open", gecici, errno);
  ::fchmod(fd, kip);  // an older temporary file may have had other bits
  int no = hepsiniYaz(fd, veri);
  if (no == 0 && ::fsync(fd) != 0) no = errno;
  if (::close(fd) != 0 && no == 0) no = errno;
  if (no != 0) {
    ::unlink(gecici.c_str());
    return sistemHatasi("write", gecici, no);
  }
  if (::rename(gecici.c_str(), yol.c_str()) != 0) {
    no = errno;
    ::unlink(gecici.c_str());
    return sistemHatasi("rename", yol, no);
  }
  // Make the rename itself durable.
  int kfd = ::open(klasorunu(yol).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (kfd >= 0) {
    ::fsync(kfd);
    ::close(kfd);
  }
  return {};
}

Sonuc<std::string> dosyaOku(const std::string& yol) {
  diskteKilitYok("dosyaOku", yol.c_str());
  int fd = ::open(yol.c_str(), O_RDONLY | O_CLOEXEC);
  auto hata = [&](std::string_view islem) {
    int no = errno;
    if (fd >= 0) ::close(fd);
    return basarisiz(sistemHatasi(islem, yol, no));
  };
  if (fd < 0) return hata("open");
  std::string veri;
  char tampon[65536];
  for (;;) {
    ssize_t n = ::read(fd, tampon, sizeof tampon);
    if (n < 0) {
      if (errno == EINTR) continue;
      return hata("read");
    }
    if (n == 0) break;
    veri.append(tampon, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return veri;
}

Sonuc<bool> sonSatiriKapat(const std::string& yol) {
  diskteKilitYok("sonSatiriKapat", yol.c_str());
  // Non-blocking, so that a FIFO under the name cannot stall the start.
  int fd = ::open(yol.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    return basarisiz(sistemHatasi("open", yol, errno));
  }
  auto hata = [&](std::string_view islem) {
    const int no = errno;
    ::close(fd);
    return basarisiz(sistemHatasi(islem, yol, no));
  };
  struct stat st{};
  if (::fstat(fd, &st) != 0) return hata("stat");
  if (!S_ISREG(st.st_mode) || st.st_size == 0) {
    ::close(fd);
    return false;
  }
  char son = 0;
  ssize_t n;
  while ((n = ::pread(fd, &son, 1, st.st_size - 1)) < 0 && errno == EINTR) {
  }
  if (n != 1) return n < 0 ? hata("read") : (errno = EIO, hata("read"));
  if (son == '\n') {
    ::close(fd);
    return false;
  }
  while ((n = ::pwrite(fd, "\n", 1, st.st_size)) < 0 && errno == EINTR) {
  }
  if (n != 1) return n < 0 ? hata("write") : (errno = EIO, hata("write"));
  if (::fsync(fd) != 0) return hata("sync");
  ::close(fd);
  return true;
}

Sonuc<std::size_t> satirlariOku(int fd, std::size_t sinir, const std::function<void(std::string_view)>& satir) {
  diskteKilitYok("satirlariOku", "");
  std::string tampon(65536, '\0');
  std::string parca;    // the line read so far
  bool uzun = false;    // the current line has passed the limit: skipped to its end
  std::size_t atlanan = 0;
  for (;;) {
    ssize_t n = ::read(fd, tampon.data(), tampon.size());
    if (n < 0) {
      const int no = errno;
      if (no == EINTR) continue;
      return basarisiz(Hata(sistemHataTuru(no), fmt::format("read: {}", std::strerror(no))));
    }
    if (n == 0) break;
    std::string_view okunan(tampon.data(), static_cast<std::size_t>(n));
    while (!okunan.empty()) {
      const std::size_t son = okunan.find('\n');
      const std::string_view bolum = okunan.substr(0, son);
      if (!uzun && parca.size() + bolum.size() > sinir) {
        uzun = true;
        parca.clear();
      }
      if (!uzun) parca.append(bolum);
      if (son == std::string_view::npos) break;
      okunan.remove_prefix(son + 1);
      if (uzun) ++atlanan;
      else satir(parca);
      parca.clear();
      uzun = false;
    }
  }
  if (uzun) ++atlanan;
  else if (!parca.empty()) satir(parca);
  return atlanan;
}

Hata klasorYap(const std::string& yol) {
  diskteKilitYok("klasorYap", yol.c_str());
  if (yol.empty()) return "mkdir: boş yol";
  auto yerDolu = [](const std::string& y) { return Hata(HataTuru::var, sistemHatasi("mkdir", y, ENOTDIR).mesaj); };
  std::string kismi;
  std::size_t i = 0;
  while (i <= yol.size()) {
    std::size_t j = yol.find('/', i);
    if (j == std::string::npos) j = yol.size();
    kismi = yol.substr(0, j);
    i = j + 1;
    if (kismi.empty()) continue;  // leading '/'
    if (::mkdir(kismi.c_str(), kSahipKlasor) != 0 && errno != EEXIST) {
      // ENOTDIR: a file stands where one of the parents was to be made.
      const int no = errno;
      return no == ENOTDIR ? yerDolu(kismi) : sistemHatasi("mkdir", kismi, no);
    }
  }
  struct stat st{};
  if (::stat(yol.c_str(), &st) != 0) return sistemHatasi("stat", yol, errno);
  if (!S_ISDIR(st.st_mode)) return yerDolu(yol);
  return {};
}

std::string yolBirlestir(const std::string& klasor, const std::string& ad) {
  if (!ad.empty() && ad.front() == '/') return ad;
  if (klasor.empty()) return ad;
  if (klasor.back() == '/') return klasor + ad;
  return klasor + "/" + ad;
}

}  // namespace santral
