#include "kabuk_windows.h"

namespace santral {

std::wstring ortamDegiskeni(const wchar_t* ad) {
  std::wstring d(256, L'\0');
  for (int tur = 0; tur < 3; ++tur) {
    DWORD n = ::GetEnvironmentVariableW(ad, d.data(), static_cast<DWORD>(d.size()));
    if (n == 0) return {};
    if (n < d.size()) {
      d.resize(n);
      return d;
    }
    d.resize(n);  // n holds the size needed, terminator included
  }
  return {};
}

}  // namespace santral
