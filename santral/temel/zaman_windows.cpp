// The system part of zaman.h on Windows.
#include "santral/temel/zaman.h"

namespace santral {

std::tm yerelTakvim(std::time_t t) {
  std::tm tm{};
  if (::localtime_s(&tm, &t) != 0) return std::tm{};
  return tm;
}

}  // namespace santral
