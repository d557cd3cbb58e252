#include "santral/temel/harf.h"

#include <string>

#include "santral/win32.h"

namespace santral {
namespace {

// `c` in UTF-16 (one unit, or a surrogate pair).
std::wstring utf16(char32_t c) {
  if (c < 0x10000) return std::wstring(1, static_cast<wchar_t>(c));
  const char32_t v = c - 0x10000;
  return {static_cast<wchar_t>(0xD800 + (v >> 10)), static_cast<wchar_t>(0xDC00 + (v & 0x3FF))};
}

// One mapping of the invariant locale; `w` unchanged when the result is not one code point.
std::wstring esle(const std::wstring& w, DWORD bayrak) {
  wchar_t sonuc[4];
  const int n = ::LCMapStringEx(LOCALE_NAME_INVARIANT, bayrak, w.data(), static_cast<int>(w.size()), sonuc, 4, nullptr,
                                nullptr, 0);
  if (n <= 0 || static_cast<std::size_t>(n) != w.size()) return w;
  return std::wstring(sonuc, static_cast<std::size_t>(n));
}

}  // namespace

char32_t harfKatla(char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return c;
  const std::wstring w = esle(esle(utf16(c), LCMAP_UPPERCASE), LCMAP_LOWERCASE);
  if (w.size() == 1) return w[0];
  return 0x10000 + ((static_cast<char32_t>(w[0]) - 0xD800) << 10) + (static_cast<char32_t>(w[1]) - 0xDC00);
}

}  // namespace santral
