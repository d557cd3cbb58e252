/*
 * Turns a system time into local-time texts. The three public functions share one path: yerel
 * splits the time into whole seconds and nanoseconds, asks yerelTakvim for the calendar fields and
 * derives the UTC offset from them. Only rfc3339 uses the fraction and the offset.
 */
#include "santral/temel/zaman.h"

#include <cstdint>
#include <ctime>

#include <fmt/format.h>

namespace santral {
namespace {

struct YerelZaman {
  std::tm tm{};
  long nanosaniye = 0;
  long ofset = 0;  // seconds east of UTC
};

// The local time's offset from UTC at `t`: the calendar fields read as if they were UTC,
// less `t` itself.
long ofsetSaniye(const std::tm& tm, std::time_t t) {
  using namespace std::chrono;
  // tm counts years from 1900 and months from 0.
  const year_month_day gun{year{tm.tm_year + 1900}, month{static_cast<unsigned>(tm.tm_mon + 1)},
                           day{static_cast<unsigned>(tm.tm_mday)}};
  const auto yerelSaniye = sys_days(gun).time_since_epoch() + hours(tm.tm_hour) + minutes(tm.tm_min) +
                           seconds(tm.tm_sec);
  // With local fields reading 09:04:05 for an instant at 06:04:05 UTC, the difference is 10,800
  // seconds, or +03:00.
  return static_cast<long>(duration_cast<seconds>(yerelSaniye).count() - static_cast<std::int64_t>(t));
}

YerelZaman yerel(SistemZamani t) {
  using namespace std::chrono;
  auto ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
  std::time_t sn = static_cast<std::time_t>(ns / 1'000'000'000);
  long kalan = static_cast<long>(ns % 1'000'000'000);
  // Division truncates towards zero, so times before 1970 need a step down: -1.5 s gives -1 and
  // -500,000,000 ns, corrected to -2 and +500,000,000.
  if (kalan < 0) { kalan += 1'000'000'000; --sn; }
  YerelZaman y;
  y.tm = yerelTakvim(sn);
  y.nanosaniye = kalan;
  y.ofset = ofsetSaniye(y.tm, sn);
  return y;
}

}  // namespace

std::string rfc3339(SistemZamani t) {
  YerelZaman y = yerel(t);
  std::string s = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", y.tm.tm_year + 1900, y.tm.tm_mon + 1,
                              y.tm.tm_mday, y.tm.tm_hour, y.tm.tm_min, y.tm.tm_sec);
  if (y.nanosaniye) {
    // Padded to nine digits so that leading zeros count: 120 ms is "120000000", cut to "12". The
    // loop ends because the value is not zero.
    std::string k = fmt::format("{:09}", y.nanosaniye);
    while (k.back() == '0') k.pop_back();
    s += "." + k;
  }
  long ofset = y.ofset;
  if (ofset == 0) return s + "Z";
  char isaret = ofset < 0 ? '-' : '+';
  // The sign is already taken, so the divisions work on a positive number: -12,600 gives "-03:30".
  if (ofset < 0) ofset = -ofset;
  return s + fmt::format("{}{:02}:{:02}", isaret, ofset / 3600, ofset / 60 % 60);
}

std::string dosyaZamani(SistemZamani t) {
  YerelZaman y = yerel(t);
  return fmt::format("{:04}-{:02}-{:02}_{:02}-{:02}-{:02}", y.tm.tm_year + 1900, y.tm.tm_mon + 1, y.tm.tm_mday,
                     y.tm.tm_hour, y.tm.tm_min, y.tm.tm_sec);
}

std::string gunlukZamani(SistemZamani t) {
  YerelZaman y = yerel(t);
  return fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02}", y.tm.tm_year + 1900, y.tm.tm_mon + 1, y.tm.tm_mday,
                     y.tm.tm_hour, y.tm.tm_min, y.tm.tm_sec);
}

}  // namespace santral
