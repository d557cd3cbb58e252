// The system part of zaman.h on POSIX systems.
#include "santral/temel/zaman.h"

namespace santral {

std::tm yerelTakvim(std::time_t t) {
  std::tm tm{};
  if (::localtime_r(&t, &tm) == nullptr) return std::tm{};
  return tm;
}

}  // namespace santral
