#pragma once
// Formatting helpers with the semantics of the message verbs used in user texts:
// %q (tirnakla), a duration's %v (sureYazi), %g (gSayi). %+v of a record lives in json.h.
#include <chrono>
#include <string>
#include <string_view>

namespace santral {

// %q: the text in double quotes with Go-style escapes; printable UTF-8 stays as it is,
// invalid bytes become \xNN.
std::string tirnakla(std::string_view s);

// A log line's text: as %q escapes it but without the quotes, and with the double quote
// and the backslash left as they are, so no outside text can start a line of its own.
std::string gunlukMetni(std::string_view s);

// %v of a duration: "0s", "1.5s", "4s", "250ms", "1m30s", "2h0m0s".
std::string sureYazi(std::chrono::nanoseconds d);

// %g: the shortest decimal form that reads back as the same number ("40", "1.5", "1e+06").
std::string gSayi(double x);

// The first `n` characters (UTF-8 code points) of `s`.
std::string ilkKarakterler(std::string_view s, std::size_t n);

// Whether `s` has at most `n` characters (UTF-8 code points; an invalid byte counts as one).
bool enFazlaKarakter(std::string_view s, std::size_t n);

// The text without leading and trailing Unicode white space.
std::string boslukKirp(std::string_view s);

}  // namespace santral
