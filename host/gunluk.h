#pragma once
// The log: gunluk.log in the data folder and standard error, one line per message:
// prefix ("santral " or "bekçi   "), local "YYYY/MM/DD hh:mm:ss", a blank, the message.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace santral {

inline constexpr const char* kSantralOneki = "santral ";
inline constexpr const char* kBekciOneki = "bekçi   ";
inline constexpr long long kGunlukSiniri = 5'242'880;

class Gunlukcu {
 public:
  // Opens <veri>/gunluk.log for appending (0600) with the line prefix `onek`. With
  // `dondur` (only the watchdog process, once at start) a file larger than 5 MiB first
  // becomes gunluk.1.log. When the file cannot be opened the log goes to standard error
  // only, without the prefix.
  static std::unique_ptr<Gunlukcu> ac(const std::string& veri, const char* onek, bool dondur);
  ~Gunlukcu();

  // Writes one line. Thread-safe: lines never interleave.
  void yaz(std::string_view mesaj);

 private:
  Gunlukcu(int fd, std::string onek) : fd_(fd), onek_(std::move(onek)) {}
  std::mutex mu_;
  int fd_;            // -1: standard error only
  std::string onek_;
};

}  // namespace santral
