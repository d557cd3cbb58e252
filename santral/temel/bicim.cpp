#include "santral/temel/bicim.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace santral {
namespace {

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 for an invalid byte.
std::size_t utf8Coz(std::string_view s, std::size_t i, char32_t& r) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  std::size_t n;
  if (c < 0x80) { r = c; return 1; }
  if (c >= 0xC2 && c <= 0xDF) { n = 2; r = c & 0x1F; }
  else if (c >= 0xE0 && c <= 0xEF) { n = 3; r = c & 0x0F; }
  else if (c >= 0xF0 && c <= 0xF4) { n = 4; r = c & 0x07; }
  else return 0;
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    r = (r << 6) | (b(i + k) & 0x3F);
  }
  if ((n == 3 && (r < 0x800 || (r >= 0xD800 && r <= 0xDFFF))) || (n == 4 && (r < 0x10000 || r > 0x10FFFF)))
    return 0;
  return n;
}

// Runes that are not shown as they are: C1 controls and the invisible format characters.
bool gorunmez(char32_t r) {
  return (r >= 0x80 && r <= 0x9F) || r == 0xAD || (r >= 0x200B && r <= 0x200F) ||
         (r >= 0x2028 && r <= 0x202E) || (r >= 0x2060 && r <= 0x2064) || r == 0xFEFF;
}

// Appends `s` with Go-style escapes for invalid bytes, controls and invisible runes;
// with `tirnak` also for the double quote and the backslash.
void kacisla(std::string& o, std::string_view s, bool tirnak) {
  char tmp[16];
  for (std::size_t i = 0; i < s.size();) {
    char32_t r;
    std::size_t n = utf8Coz(s, i, r);
    if (n == 0) {
      std::snprintf(tmp, sizeof tmp, "\\x%02x", static_cast<unsigned char>(s[i]));
      o += tmp;
      ++i;
      continue;
    }
    switch (r) {
      case '\a': o += "\\a"; break;
      case '\b': o += "\\b"; break;
      case '\f': o += "\\f"; break;
      case '\n': o += "\\n"; break;
      case '\r': o += "\\r"; break;
      case '\t': o += "\\t"; break;
      case '\v': o += "\\v"; break;
      case '\\': o += tirnak ? "\\\\" : "\\"; break;
      case '"': o += tirnak ? "\\\"" : "\""; break;
      default:
        if (r < 0x20 || r == 0x7F) {
          std::snprintf(tmp, sizeof tmp, "\\x%02x", static_cast<unsigned>(r));
          o += tmp;
        } else if (gorunmez(r)) {
          std::snprintf(tmp, sizeof tmp, r > 0xFFFF ? "\\U%08x" : "\\u%04x", static_cast<unsigned>(r));
          o += tmp;
        } else {
          o.append(s.substr(i, n));
        }
    }
    i += n;
  }
}

}  // namespace

std::string tirnakla(std::string_view s) {
  std::string o = "\"";
  kacisla(o, s, true);
  return o + "\"";
}

std::string gunlukMetni(std::string_view s) {
  std::string o;
  o.reserve(s.size());
  kacisla(o, s, false);
  return o;
}

namespace {

// Writes v / 10^basamak as a decimal with trailing zeros (and a bare point) dropped.
std::string kesirli(std::uint64_t v, int basamak) {
  std::uint64_t bolen = 1;
  for (int i = 0; i < basamak; ++i) bolen *= 10;
  std::string s = std::to_string(v / bolen);
  std::uint64_t kalan = v % bolen;
  if (kalan) {
    std::string k = std::to_string(kalan);
    k.insert(0, static_cast<std::size_t>(basamak) - k.size(), '0');
    while (!k.empty() && k.back() == '0') k.pop_back();
    s += "." + k;
  }
  return s;
}

}  // namespace

std::string ilkKarakterler(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t sayi = 0; i < s.size() && sayi < n; ++sayi) {
    char32_t r;
    std::size_t uzunluk = utf8Coz(s, i, r);
    i += uzunluk ? uzunluk : 1;  // an invalid byte counts as one character
  }
  return std::string(s.substr(0, i));
}

bool enFazlaKarakter(std::string_view s, std::size_t n) { return ilkKarakterler(s, n).size() == s.size(); }

namespace {

// Length of the Unicode white-space character encoded at s[i], 0 when there is none.
std::size_t boslukUzunlugu(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  unsigned c = b(0);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  if (c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;                  // U+0085, U+00A0
  if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;                     // U+1680
  if (c == 0xE2 && b(1) == 0x80 && ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF))
    return 3;                                                                  // U+2000-200A, 2028, 2029, 202F
  if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;                     // U+205F
  if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;                     // U+3000
  return 0;
}

}  // namespace

std::string boslukKirp(std::string_view s) {
  for (std::size_t n; !s.empty() && (n = boslukUzunlugu(s, 0)) > 0;) s.remove_prefix(n);
  for (bool kirpildi = true; kirpildi && !s.empty();) {
    kirpildi = false;
    for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
      if (boslukUzunlugu(s, s.size() - n) == n) {
        s.remove_suffix(n);
        kirpildi = true;
        break;
      }
    }
  }
  return std::string(s);
}

std::string sureYazi(std::chrono::nanoseconds d) {
  std::int64_t ns = d.count();
  if (ns == 0) return "0s";
  bool eksi = ns < 0;
  std::uint64_t u = eksi ? static_cast<std::uint64_t>(-(ns + 1)) + 1 : static_cast<std::uint64_t>(ns);
  std::string s;
  if (u < 1'000'000'000ULL) {
    // Below a second: ns, µs or ms with a fraction.
    if (u < 1'000ULL) s = std::to_string(u) + "ns";
    else if (u < 1'000'000ULL) s = kesirli(u, 3) + "µs";
    else s = kesirli(u, 6) + "ms";
  } else {
    std::uint64_t sn = u / 1'000'000'000ULL, kesir = u % 1'000'000'000ULL;
    std::string saniye = kesirli(sn % 60 * 1'000'000'000ULL + kesir, 9) + "s";
    std::uint64_t dk = sn / 60;
    if (dk == 0) s = saniye;
    else if (dk < 60) s = std::to_string(dk) + "m" + saniye;
    else s = std::to_string(dk / 60) + "h" + std::to_string(dk % 60) + "m" + saniye;
  }
  return eksi ? "-" + s : s;
}

std::string gSayi(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "+Inf" : "-Inf";
  // The fewest significant digits that read back as the same double.
  char buf[40];
  int hassasiyet = 1;
  for (; hassasiyet <= 17; ++hassasiyet) {
    std::snprintf(buf, sizeof buf, "%.*e", hassasiyet - 1, x);
    if (std::strtod(buf, nullptr) == x) break;
  }
  // buf holds d.ddde±XX. As %g does with the shortest precision, the exponent form is
  // used when the exponent is below -4 or at least 6.
  std::string e(buf);
  auto ePos = e.find('e');
  int us = std::atoi(e.c_str() + ePos + 1);
  std::string rakamlar;
  for (std::size_t i = 0; i < ePos; ++i)
    if (e[i] >= '0' && e[i] <= '9') rakamlar += e[i];
  bool eksi = x < 0 || (x == 0 && std::signbit(x));
  std::string o = eksi ? "-" : "";
  if (us < -4 || us >= 6) {
    o += rakamlar.substr(0, 1);
    if (rakamlar.size() > 1) o += "." + rakamlar.substr(1);
    char t[16];
    std::snprintf(t, sizeof t, "e%c%02d", us < 0 ? '-' : '+', std::abs(us));
    return o + t;
  }
  if (us < 0) return o + "0." + std::string(static_cast<std::size_t>(-us - 1), '0') + rakamlar;
  if (static_cast<int>(rakamlar.size()) <= us + 1)
    return o + rakamlar + std::string(static_cast<std::size_t>(us + 1) - rakamlar.size(), '0');
  return o + rakamlar.substr(0, static_cast<std::size_t>(us + 1)) + "." + rakamlar.substr(static_cast<std::size_t>(us + 1));
}

}  // namespace santral
