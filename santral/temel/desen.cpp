#include "santral/temel/desen.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include <pcre2.h>

namespace santral {
namespace {

struct DesenTanimi {
  const char* metin;
  std::uint32_t secenek;
};

// The order follows enum Desen.
constexpr std::array<DesenTanimi, 9> kDesenler{{
    {R"(^\+?[0-9]{3,15}$)", 0},
    {R"(^[0-9]{4}$)", 0},
    {R"(^[0-9*#]{1,20}$)", 0},
    {R"(^[A-Za-z0-9_-]{1,100}$)", 0},
    {R"(^([01][0-9]|2[0-3]):[0-5][0-9]$)", 0},
    // Unicode case folding, so "DOĞRULAMA" and "Şifre" match.
    {R"((kod|code|şifre|sifre|parola|otp|doğrulama|dogrulama|onay|verif|password|passcode|pin))",
     PCRE2_CASELESS | PCRE2_UTF | PCRE2_MATCH_INVALID_UTF},
    // \d stays ASCII: only 0-9 count as digits.
    {R"((^|\D)\d{4,8}(\D|$))", PCRE2_UTF | PCRE2_MATCH_INVALID_UTF},
    {R"(^pmpt_[A-Za-z0-9]{1,100}$)", 0},
    {R"(^[0-9]{1,10}$)", 0},
}};

// `$` matches only at the very end, as in the patterns' original dialect.
constexpr std::uint32_t kOrtak = PCRE2_DOLLAR_ENDONLY;

struct Derlenmis {
  std::array<pcre2_code*, kDesenler.size()> kod{};
  Derlenmis() {
    for (std::size_t i = 0; i < kDesenler.size(); ++i) {
      int hataNo;
      PCRE2_SIZE konum;
      kod[i] = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kDesenler[i].metin), PCRE2_ZERO_TERMINATED,
                             kDesenler[i].secenek | kOrtak, &hataNo, &konum, nullptr);
      if (!kod[i]) {
        std::fprintf(stderr, "desen derlenemedi: %s\n", kDesenler[i].metin);
        std::abort();
      }
      pcre2_jit_compile(kod[i], PCRE2_JIT_COMPLETE);  // optional speed-up; falls back silently
    }
  }
};

const Derlenmis& derlenmis() {
  static const Derlenmis d;  // compiled once, on first use, thread-safe
  return d;
}

}  // namespace

bool uyar(Desen d, std::string_view metin) {
  pcre2_code* kod = derlenmis().kod[static_cast<std::size_t>(d)];
  // Match data is per call: the compiled code is shared read-only between threads.
  pcre2_match_data* md = pcre2_match_data_create_from_pattern(kod, nullptr);
  int r = pcre2_match(kod, reinterpret_cast<PCRE2_SPTR>(metin.data()), metin.size(), 0, 0, md, nullptr);
  pcre2_match_data_free(md);
  return r >= 0;
}

}  // namespace santral
