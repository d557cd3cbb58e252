#pragma once
// Letter case. Of protocol text (header names, URL schemes, JSON member names): ASCII only,
// so Turkish letters and other bytes pass through unchanged. Of names compared without
// regard to case: the system's Unicode tables, in harf_<platform>.cpp.
#include <string>
#include <string_view>

namespace santral {

inline std::string kucukHarf(std::string_view s) {
  std::string o(s);
  for (char& c : o)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return o;
}

// `c` mapped to upper case and then to lower case; a code point without case, or one the
// system cannot map, stays as it is.
char32_t harfKatla(char32_t c);

}  // namespace santral
