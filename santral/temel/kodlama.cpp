/*
 * Turns bytes into Base64 or Base32 text and back from Base64, and fills buffers with secure
 * random bytes. The strict Base64 functions only pick an alphabet and a padding rule for the
 * shared kodla and coz. The lenient decoder feeds coz one group of four at a time and keeps what
 * came before the first failure.
 */
#include "santral/temel/kodlama.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include <openssl/rand.h>

namespace santral {
namespace {

constexpr char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string kodla(std::span<const std::uint8_t> b, const char* alfabe, bool dolgu) {
  std::string o;
  // Rounds up to whole groups of three: 4 bytes reserve 8 characters.
  o.reserve((b.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= b.size(); i += 3) {
    std::uint32_t v = (b[i] << 16) | (b[i + 1] << 8) | b[i + 2];
    o += alfabe[v >> 18];
    o += alfabe[(v >> 12) & 63];
    o += alfabe[(v >> 6) & 63];
    o += alfabe[v & 63];
  }
  std::size_t kalan = b.size() - i;
  // One byte left gives two characters and two '='; two left give three characters and one '='.
  if (kalan) {
    std::uint32_t v = b[i] << 16;
    if (kalan == 2) v |= b[i + 1] << 8;
    o += alfabe[v >> 18];
    o += alfabe[(v >> 12) & 63];
    if (kalan == 2) o += alfabe[(v >> 6) & 63];
    if (dolgu) o.append(3 - kalan, '=');
  }
  return o;
}

std::array<int, 256> tersTablo(const char* alfabe) {
  std::array<int, 256> t{};
  t.fill(-1);
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alfabe[i])] = i;
  return t;
}

// Strict decoding: only alphabet characters; with `dolgu` the length is a multiple of 4
// and '=' stands only at the end; unused low bits of the last character must be zero.
std::optional<Baytlar> coz(std::string_view s, const char* alfabe, bool dolgu) {
  static const auto tStd = tersTablo(kStd);
  static const auto tUrl = tersTablo(kUrl);
  // Compares pointers, not text, so callers must pass kStd or kUrl themselves.
  const auto& t = alfabe == kStd ? tStd : tUrl;
  std::size_t dolguSay = 0;
  if (dolgu) {
    if (s.size() % 4 != 0) return std::nullopt;
    while (dolguSay < 2 && !s.empty() && s.back() == '=') {
      s.remove_suffix(1);
      ++dolguSay;
    }
  }
  // A lone last character carries six bits, too few for a byte.
  if (s.size() % 4 == 1) return std::nullopt;
  // "TQ==" leaves two characters once stripped, so exactly two '=' are required.
  if (dolgu && dolguSay != (4 - s.size() % 4) % 4) return std::nullopt;
  Baytlar o;
  o.reserve(s.size() * 3 / 4);
  std::uint32_t birikim = 0;
  int bit = 0;
  for (char c : s) {
    int v = t[static_cast<unsigned char>(c)];
    if (v < 0) return std::nullopt;
    birikim = (birikim << 6) | static_cast<std::uint32_t>(v);
    bit += 6;
    if (bit >= 8) {
      bit -= 8;
      o.push_back(static_cast<std::uint8_t>(birikim >> bit));
      birikim &= (1u << bit) - 1;
    }
  }
  // Leftover bits must be zero, so that a byte sequence has one accepted spelling: "TQ==" gives
  // 'M', while "TR==" leaves 1 and is refused.
  if (birikim != 0) return std::nullopt;
  return o;
}

}  // namespace

std::string base64(std::span<const std::uint8_t> b) { return kodla(b, kStd, true); }
std::string base64Url(std::span<const std::uint8_t> b) { return kodla(b, kUrl, false); }
std::optional<Baytlar> base64Coz(std::string_view s) { return coz(s, kStd, true); }
std::optional<Baytlar> base64UrlCoz(std::string_view s) { return coz(s, kUrl, false); }

Baytlar base64CozHosgorulu(std::string_view s) {
  Baytlar o;
  for (std::size_t i = 0; i + 4 <= s.size(); i += 4) {
    auto grup = coz(s.substr(i, 4), kStd, true);
    if (!grup) break;
    o.insert(o.end(), grup->begin(), grup->end());
    // Without this, "TQ==TQ==" would go on to decode the second group.
    if (s[i + 3] == '=') break;  // padding ends the text
  }
  return o;
}

std::string base32(std::span<const std::uint8_t> b) {
  constexpr char alfabe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string o;
  std::uint64_t birikim = 0;
  int bit = 0;
  for (std::uint8_t x : b) {
    birikim = (birikim << 8) | x;
    bit += 8;
    while (bit >= 5) {
      bit -= 5;
      o += alfabe[(birikim >> bit) & 31];
    }
  }
  // Shifts the last bits to the top of a five-bit digit: 0xFF gives 31, then its low three bits
  // become 28, so "74" before padding.
  if (bit > 0) o += alfabe[(birikim << (5 - bit)) & 31];
  while (o.size() % 8) o += '=';
  return o;
}

void rastgeleDoldur(std::span<std::uint8_t> b) {
  // OpenSSL's generator, seeded and reseeded from the system's source; it survives a fork.
  std::size_t dolu = 0;
  while (dolu < b.size()) {
    // RAND_bytes takes an int length, so larger buffers are filled in pieces.
    const int n = static_cast<int>(std::min<std::size_t>(b.size() - dolu, INT_MAX));
    if (RAND_bytes(b.data() + dolu, n) != 1) {
      std::fputs("güvenli rastgele kaynak okunamadı\n", stderr);
      std::abort();
    }
    dolu += static_cast<std::size_t>(n);
  }
}

Baytlar rastgeleBaytlar(std::size_t n) {
  Baytlar b(n);
  rastgeleDoldur(b);
  return b;
}

}  // namespace santral
