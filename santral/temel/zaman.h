#pragma once
// Time texts of the exchange, all in local time.
#include <chrono>
#include <ctime>
#include <string>

namespace santral {

using SistemZamani = std::chrono::system_clock::time_point;

// The local calendar time of `t` (the system's localtime_r or localtime_s); all fields
// zero when the system cannot give it.
std::tm yerelTakvim(std::time_t t);

// RFC 3339 with fractional seconds (trailing zeros dropped) and the local offset,
// "2026-12-15T09:04:05.123+03:00"; "Z" when the offset is zero.
std::string rfc3339(SistemZamani t);

// File-name form "YYYY-MM-DD_hh-mm-ss".
std::string dosyaZamani(SistemZamani t);

// Log form "YYYY/MM/DD hh:mm:ss".
std::string gunlukZamani(SistemZamani t);

}  // namespace santral
