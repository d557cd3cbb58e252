#pragma once
// For tests: a WebSocket frame as a client writes it, or as a faulty one does.
#include <cstdint>
#include <string>
#include <string_view>

namespace santral {

// The frame with first byte `ilk` (FIN, RSV bits, opcode) around `yuk`, masked with a
// fixed key unless `maskesiz`; the shortest length form.
inline std::string istemciCercevesi(std::uint8_t ilk, std::string_view yuk, bool maskesiz = false) {
  static constexpr unsigned char kMaske[4] = {0x37, 0xFA, 0x21, 0x3D};
  std::string c(1, static_cast<char>(ilk));
  const std::uint8_t m = maskesiz ? 0 : 0x80;
  const std::uint64_t n = yuk.size();
  if (n <= 125) {
    c += static_cast<char>(m | n);
  } else if (n <= 0xFFFF) {
    c += static_cast<char>(m | 126);
    c += static_cast<char>(n >> 8);
    c += static_cast<char>(n & 0xFF);
  } else {
    c += static_cast<char>(m | 127);
    for (int i = 7; i >= 0; --i) c += static_cast<char>((n >> (8 * i)) & 0xFF);
  }
  if (maskesiz) return c + std::string(yuk);
  c.append(reinterpret_cast<const char*>(kMaske), 4);
  for (std::size_t i = 0; i < yuk.size(); ++i) c += static_cast<char>(yuk[i] ^ kMaske[i % 4]);
  return c;
}

}  // namespace santral
