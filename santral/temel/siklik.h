#pragma once
// Bounds how often one kind of event may cost something (a log line): a bucket per kind
// that holds at most `kova` tokens and gains one every `aralik`.
//
// Thread-safe: its own small mutex, a leaf lock (nothing else is taken while it is held).
#include <chrono>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace santral {

class SiklikSiniri {
 public:
  using Saat = std::chrono::steady_clock;

  SiklikSiniri(int kova, Saat::duration aralik) : kova_(kova), aralik_(aralik) {}

  // True when an event of kind `tur` may go ahead at `simdi`; `atlanan` then gets the
  // number of events of that kind refused since the last one allowed.
  bool izin(const void* tur, std::uint64_t& atlanan, Saat::time_point simdi = Saat::now());

 private:
  struct Kova {
    int jeton;
    Saat::time_point dolum;  // when the last token was added
    std::uint64_t atlanan = 0;
  };
  const int kova_;
  const Saat::duration aralik_;
  std::mutex mu_;
  std::unordered_map<const void*, Kova> kovalar_;  // one per kind; kinds are few and fixed
};

}  // namespace santral
