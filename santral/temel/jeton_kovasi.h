#pragma once
// A token bucket for one holder of one lock: at most `kova` tokens, one more every
// `aralik`. Not thread-safe: the caller guards it (the device bounds live under the
// exchange's lock).
#include <algorithm>
#include <chrono>
#include <cstdint>

namespace santral {

class JetonKovasi {
 public:
  using Saat = std::chrono::steady_clock;

  JetonKovasi(std::int64_t kova, Saat::duration aralik) : kova_(kova), aralik_(aralik), jeton_(kova) {}

  // Is a token left at `simdi`?
  bool var(Saat::time_point simdi) {
    if (simdi > dolum_) {
      const std::int64_t eklenecek = (simdi - dolum_) / aralik_;
      if (eklenecek > 0) {
        jeton_ = std::min(kova_, jeton_ + eklenecek);
        dolum_ += eklenecek * aralik_;
      }
    }
    return jeton_ > 0;
  }
  // Takes a token at `simdi`; false when none is left.
  bool al(Saat::time_point simdi) {
    if (!var(simdi)) return false;
    if (jeton_ == kova_) dolum_ = simdi;  // a full bucket gains nothing while it waits
    --jeton_;
    return true;
  }

 private:
  std::int64_t kova_;
  Saat::duration aralik_;
  std::int64_t jeton_;
  Saat::time_point dolum_{};  // when the last token was added
};

}  // namespace santral
