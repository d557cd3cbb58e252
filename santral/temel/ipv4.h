#pragma once
// Dotted IPv4 text, parsed here rather than by the system, whose parser on some systems
// also takes short forms ("10.0.0", "10.1") or reads a leading zero as octal.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace santral {

// The address as a host-order number: exactly four decimal parts of 0-255 without
// leading zeros, and nothing else.
inline std::optional<std::uint32_t> ipv4Oku(std::string_view ip) {
  if (ip.empty() || ip.size() > 15) return std::nullopt;
  std::uint32_t a = 0;
  for (int parca = 0; parca < 4; ++parca) {
    if (parca > 0) {
      if (ip.empty() || ip.front() != '.') return std::nullopt;
      ip.remove_prefix(1);
    }
    const std::size_t n = std::min(ip.find('.'), ip.size());
    if (n == 0 || n > 3 || (n > 1 && ip.front() == '0')) return std::nullopt;
    unsigned deger = 0;
    const auto [son, hata] = std::from_chars(ip.data(), ip.data() + n, deger);
    if (hata != std::errc() || son != ip.data() + n || deger > 255) return std::nullopt;
    a = a << 8 | deger;
    ip.remove_prefix(n);
  }
  if (!ip.empty()) return std::nullopt;
  return a;
}

}  // namespace santral
