#pragma once
// The validation patterns, compiled once (PCRE2) and shared. Matching is thread-safe.
#include <string_view>

namespace santral {

enum class Desen {
  DisNumara,    // outside number
  CihazNo,      // four-digit device number
  Tuslar,       // in-call keys
  YZAjan,       // AI agent id
  Saat,         // time of day hh:mm
  KodSozcuk,    // verification-code SMS: a code word
  KodRakam,     // verification-code SMS: 4 to 8 digits standing alone
  PromptKimlik, // stored prompt id
  PromptSurum,  // stored prompt version
};

// True when `metin` matches the pattern (anywhere, unless the pattern is anchored).
bool uyar(Desen d, std::string_view metin);

}  // namespace santral
