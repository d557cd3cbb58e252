#pragma once
// Letter case of protocol text (header names, URL schemes, JSON member names): ASCII only,
// so Turkish letters and other bytes pass through unchanged.
#include <string>
#include <string_view>

namespace santral {

inline std::string kucukHarf(std::string_view s) {
  std::string o(s);
  for (char& c : o)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return o;
}

}  // namespace santral
