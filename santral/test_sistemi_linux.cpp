// The Linux side of test_sistemi.h: every facility is there, and failing to use one fails
// the test.
#include "santral/test_sistemi.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace santral::test {

std::optional<unsigned> kipi(const std::string& yol) {
  struct stat st{};
  // lstat reports on a link itself, where stat would report on its target.
  if (::lstat(yol.c_str(), &st) != 0) {
    ADD_FAILURE() << "lstat " << yol << ": " << std::strerror(errno);
    // ADD_FAILURE does not stop the test, so a value is still needed; ~0u lies outside 07777 and
    // matches no real mode.
    return ~0u;
  }
  return st.st_mode & 07777;
}

bool fifoYap(const std::string& yol) {
  if (::mkfifo(yol.c_str(), 0600) == 0) return true;
  // Records the failure and returns, so the caller decides whether to go on without the FIFO.
  ADD_FAILURE() << "mkfifo " << yol << ": " << std::strerror(errno);
  return false;
}

bool bagYap(const std::string& hedef, const std::string& ad) {
  if (::symlink(hedef.c_str(), ad.c_str()) == 0) return true;
  ADD_FAILURE() << "symlink " << ad << ": " << std::strerror(errno);
  return false;
}

void degismeKoy(const std::string& yol, std::chrono::system_clock::time_point t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  // Access time first, then modification time, each as whole seconds and the nanoseconds left
  // over.
  const timespec zamanlar[2] = {{ns / 1'000'000'000, ns % 1'000'000'000}, {ns / 1'000'000'000, ns % 1'000'000'000}};
  // AT_FDCWD resolves a relative path from the current folder, and the flag 0 follows a link to
  // its target.
  if (::utimensat(AT_FDCWD, yol.c_str(), zamanlar, 0) != 0)
    ADD_FAILURE() << "utimensat " << yol << ": " << std::strerror(errno);
}

bool wineAltinda() { return false; }

}  // namespace santral::test
