#pragma once
// Base64 (standard padded, URL-safe unpadded), hexadecimal and the secure random source.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace santral {

using Baytlar = std::vector<std::uint8_t>;

std::string base64(std::span<const std::uint8_t> b);     // standard alphabet, padded
std::string base64Url(std::span<const std::uint8_t> b);  // URL-safe alphabet, no padding
// Strict decoding of the standard padded form; nothing on any malformed input.
std::optional<Baytlar> base64Coz(std::string_view s);
std::optional<Baytlar> base64UrlCoz(std::string_view s);
// Lenient decoding of the standard form: the bytes of the whole groups of four that decode
// before the first fault (a wrong character, misplaced padding, a short last group).
Baytlar base64CozHosgorulu(std::string_view s);
// Standard Base32 (A-Z, 2-7) with padding.
std::string base32(std::span<const std::uint8_t> b);

// Fills `b` from the system's secure random source; aborts if the source fails,
// since no key or token may ever be made from anything weaker.
void rastgeleDoldur(std::span<std::uint8_t> b);
Baytlar rastgeleBaytlar(std::size_t n);

inline std::span<const std::uint8_t> baytlar(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace santral
