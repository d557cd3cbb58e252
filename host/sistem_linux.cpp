/*
 * Implements the host's system interface with plain POSIX calls, where a Tanitici is simply a file
 * descriptor number. The functions share no state. Failure shows as an empty string or
 * kTaniticiYok, while hepsiniYaz gives up silently.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sistem.h"

namespace santral {

std::vector<std::string> programArgumanlari(int argc, char** argv) {
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

std::string ayarKlasorunde(const std::string& ad) {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative value is ignored and HOME is tried next; "/x/conf" with ad "a" gives "/x/conf/a".
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/" + ad;
  const char* ev = std::getenv("HOME");
  if (ev && ev[0] != '\0') return std::string(ev) + "/.config/" + ad;
  return "";
}

Tanitici ekleyerekAc(const std::string& yol) {
  // O_APPEND puts each write at the current end even when another process writes to the file too.
  int fd = ::open(yol.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  return fd < 0 ? kTaniticiYok : fd;
}

void hepsiniYaz(Tanitici t, std::string_view s) {
  const int fd = static_cast<int>(t);
  while (!s.empty()) {
    ssize_t n = ::write(fd, s.data(), s.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // write may take only part of the text, so the loop goes on with the rest.
    s.remove_prefix(static_cast<std::size_t>(n));
  }
}

void taniticiKapat(Tanitici t) {
  if (t != kTaniticiYok) ::close(static_cast<int>(t));
}

Tanitici hataCiktisi() { return STDERR_FILENO; }

void girdiSonunuBekle() {
  char tampon[4096];
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, tampon, sizeof tampon);
    // Input is read and dropped; end of file or a real error ends the wait.
    if (n > 0 || (n < 0 && errno == EINTR)) continue;
    return;
  }
}

// Every connection holds a descriptor: the soft limit goes up to the hard limit.
std::string acikDosyaSiniriniYukselt() {
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) != 0) return "";
  if (r.rlim_cur < r.rlim_max) {
    rlimit yeni = r;
    yeni.rlim_cur = r.rlim_max;
    // r changes only on success, so the text returned is the limit in force.
    if (::setrlimit(RLIMIT_NOFILE, &yeni) == 0) r = yeni;
  }
  return r.rlim_cur == RLIM_INFINITY ? std::string("sınırsız") : std::to_string(r.rlim_cur);
}

}  // namespace santral
