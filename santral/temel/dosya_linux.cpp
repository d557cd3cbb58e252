// The system part of dosya.h on POSIX systems.
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "santral/temel/dosya.h"

namespace santral {
namespace {

DosyaDurumu durumDan(const struct stat& st) {
  using namespace std::chrono;
  DosyaDurumu d;
  // Devices, sockets, FIFOs and links seen through lstat all become diger.
  d.tur = S_ISREG(st.st_mode) ? DosyaTuru::duzenli : S_ISDIR(st.st_mode) ? DosyaTuru::klasor : DosyaTuru::diger;
  d.boy = static_cast<std::uint64_t>(st.st_size);
  d.degisme = system_clock::time_point(
      duration_cast<system_clock::duration>(seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec)));
  // Inode numbers are unique only within one device, so both values are needed to compare files.
  d.dugum = static_cast<std::uint64_t>(st.st_ino);
  d.aygit = static_cast<std::uint64_t>(st.st_dev);
  return d;
}

int fdOf(std::intptr_t t) { return static_cast<int>(t); }

}  // namespace

Sonuc<DosyaDurumu> dosyaDurumu(const std::string& yol, bool bagIzle) {
  struct stat st{};
  if ((bagIzle ? ::stat(yol.c_str(), &st) : ::lstat(yol.c_str(), &st)) != 0)
    return basarisiz(sistemHatasi("stat", yol, errno));
  return durumDan(st);
}

Sonuc<Dosya> Dosya::ac(const std::string& yol, Acma nasil, unsigned kip) {
  // Setting O_CLOEXEC in the open itself leaves no gap in which another thread's fork and exec
  // could inherit the descriptor. O_NOCTTY keeps a terminal opened here from becoming the
  // controlling one.
  int bayrak = O_CLOEXEC | O_NOCTTY;
  // Only yaz gives write access; olustur, kes and ekle merely add flags to the mode chosen here.
  if ((nasil & Acma::oku) && (nasil & Acma::yaz)) bayrak |= O_RDWR;
  else if (nasil & Acma::yaz) bayrak |= O_WRONLY;
  else bayrak |= O_RDONLY;
  if (nasil & Acma::olustur) bayrak |= O_CREAT;
  if (nasil & Acma::kes) bayrak |= O_TRUNC;
  if (nasil & Acma::ekle) bayrak |= O_APPEND;
  if (nasil & Acma::bagIzleme) bayrak |= O_NOFOLLOW;
  if (nasil & Acma::beklemeden) bayrak |= O_NONBLOCK;
  // kip matters only when the file is created, and the umask may clear some of its bits; kipKoy
  // sets them exactly.
  const int fd = ::open(yol.c_str(), bayrak, static_cast<mode_t>(kip));
  if (fd < 0) return basarisiz(sistemHatasi("open", yol, errno));
  Dosya d(fd, yol);
  if (nasil & Acma::beklemeden) {
    // O_NONBLOCK was only for the open; a regular file goes on as usual.
    struct stat st{};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      // The current flags are read first so that clearing O_NONBLOCK leaves others, such as
      // O_APPEND, in place. Anything but a regular file stays non-blocking.
      const int simdiki = ::fcntl(fd, F_GETFL);
      if (simdiki >= 0) ::fcntl(fd, F_SETFL, simdiki & ~O_NONBLOCK);
    }
  }
  return d;
}

Sonuc<std::size_t> Dosya::oku(std::span<std::uint8_t> tampon) {
  for (;;) {
    const ssize_t n = ::read(fdOf(tutamak_), tampon.data(), tampon.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    // A signal that arrives before any byte is read gives EINTR, which is no failure, so the read
    // is repeated.
    if (errno != EINTR) return basarisiz(sistemHatasi("read", yol_, errno));
  }
}

Sonuc<std::size_t> Dosya::okuKonumda(std::span<std::uint8_t> tampon, std::uint64_t konum) {
  for (;;) {
    // May return fewer bytes than asked, and returns 0 at or past the end, so callers check the
    // count.
    const ssize_t n = ::pread(fdOf(tutamak_), tampon.data(), tampon.size(), static_cast<off_t>(konum));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return basarisiz(sistemHatasi("read", yol_, errno));
  }
}

Sonuc<std::size_t> Dosya::birKezYaz(std::span<const std::uint8_t> veri) {
  for (;;) {
    const ssize_t n = ::write(fdOf(tutamak_), veri.data(), veri.size());
    // A short count is passed on as it is; yaz loops over the remainder.
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return basarisiz(sistemHatasi("write", yol_, errno));
  }
}

Hata Dosya::yazKonumda(std::span<const std::uint8_t> veri, std::uint64_t konum) {
  while (!veri.empty()) {
    // On Linux a file opened with Acma::ekle ignores this offset and appends, so such files do not
    // belong here.
    const ssize_t n = ::pwrite(fdOf(tutamak_), veri.data(), veri.size(), static_cast<off_t>(konum));
    if (n < 0 && errno == EINTR) continue;
    // A zero return sets no errno, so EIO stands in for it instead of a stale value, and the loop
    // cannot spin.
    if (n <= 0) return sistemHatasi("write", yol_, n < 0 ? errno : EIO);
    veri = veri.subspan(static_cast<std::size_t>(n));
    // Data and offset advance together: 10 bytes at 100 with 4 written leaves 6 for offset 104.
    konum += static_cast<std::uint64_t>(n);
  }
  return {};
}

Hata Dosya::boyKoy(std::uint64_t boy) {
  // Extending fills the new part with zero bytes; the file position does not move.
  if (::ftruncate(fdOf(tutamak_), static_cast<off_t>(boy)) != 0) return sistemHatasi("truncate", yol_, errno);
  return {};
}

Hata Dosya::kipKoy(unsigned kip) {
  if (::fchmod(fdOf(tutamak_), static_cast<mode_t>(kip)) != 0) return sistemHatasi("chmod", yol_, errno);
  return {};
}

Hata Dosya::esitle() {
  // Covers the file's contents, not its name in the folder, which is why atomikYaz also calls
  // klasoruEsitle.
  if (::fsync(fdOf(tutamak_)) != 0) return sistemHatasi("sync", yol_, errno);
  return {};
}

Sonuc<DosyaDurumu> Dosya::durum() const {
  struct stat st{};
  // Asks about the open descriptor, so the answer holds even if the path has since been renamed or
  // replaced.
  if (::fstat(fdOf(tutamak_), &st) != 0) return basarisiz(sistemHatasi("stat", yol_, errno));
  return durumDan(st);
}

Hata Dosya::kapat() {
  if (!acik()) return {};
  // Marked closed before the call, since Linux releases the descriptor even when close fails; a
  // retry could close one that another thread has just been given.
  const int fd = fdOf(std::exchange(tutamak_, kKapali));
  if (::close(fd) != 0) return sistemHatasi("close", yol_, errno);
  return {};
}

Hata yenidenAdlandir(const std::string& eski, const std::string& yeni) {
  // The error names the target, so a caller of atomikYaz sees the path it asked for, not the
  // temporary one.
  if (::rename(eski.c_str(), yeni.c_str()) != 0) return sistemHatasi("rename", yeni, errno);
  return {};
}

Hata dosyaSil(const std::string& yol) {
  if (::unlink(yol.c_str()) != 0) return sistemHatasi("remove", yol, errno);
  return {};
}

Hata klasorOlustur(const std::string& yol) {
  // The parent must already exist; klasorYap makes the missing ones in order.
  if (::mkdir(yol.c_str(), kSahipKlasor) != 0) return sistemHatasi("mkdir", yol, errno);
  return {};
}

void klasoruEsitle(const std::string& yol) {
  // A folder has to be opened before its entries can be synced.
  const int fd = ::open(yol.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

Hata klasoruGez(const std::string& yol, const std::function<void(std::string_view ad)>& ad) {
  DIR* d = ::opendir(yol.c_str());
  if (!d) return sistemHatasi("open", yol, errno);
  while (const dirent* g = ::readdir(d)) {
    // The view points into the directory entry and may be overwritten by the next readdir, so the
    // callback must copy names it keeps.
    const std::string_view s = g->d_name;
    if (s != "." && s != "..") ad(s);
  }
  ::closedir(d);
  return {};
}

Sonuc<std::string> benzersizDosya(const std::string& klasor, std::string_view onEk) {
  // Kept apart from ad because mkostemp replaces the X characters in place; errors show this
  // template.
  const std::string sablon = yolBirlestir(klasor, std::string(onEk) + "XXXXXX");
  std::string ad = sablon;
  const int fd = ::mkostemp(ad.data(), O_CLOEXEC);
  if (fd < 0) return basarisiz(sistemHatasi("open", sablon, errno));
  ::close(fd);
  // The empty file stays on disk to hold the name, and removing it is up to the caller.
  return ad;
}

}  // namespace santral
