#pragma once
// The log: gunluk.log in the data folder and standard error, one line per message:
// prefix ("santral " or "bekçi   "), local "YYYY/MM/DD hh:mm:ss", a blank, the message.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "sistem.h"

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
  // Writes the queued lines, then closes the file.
  ~Gunlukcu();

  static constexpr std::size_t kKuyrukSiniri = 10'000;  // lines waiting to be written

  // Queues one line (stamped with the time of the call) for the log's thread, which
  // writes the lines in the order queued. Never waits on a file, so it may be called with
  // the exchange's lock held. Thread-safe: lines never interleave. When kKuyrukSiniri
  // lines are already waiting the line is dropped; the next line written is preceded by
  // "günlük kuyruğu dolu: <n> satır yazılamadı".
  void yaz(std::string_view mesaj);
  // Waits until every line queued before the call is written (before the process ends).
  void bosalt();

 private:
  Gunlukcu(Tanitici dosya, std::string onek);
  void calis();
  void satirYaz(const std::string& satir) const;

  Tanitici dosya_;    // kTaniticiYok: standard error only
  std::string onek_;
  std::mutex mu_;
  std::condition_variable cv_, bittiCv_;
  std::deque<std::string> kuyruk_;
  std::uint64_t konan_ = 0, yazilan_ = 0, dusen_ = 0;
  bool dur_ = false;
  std::thread is_;
};

}  // namespace santral
