#pragma once
// The exchange's lock type: a std::mutex that also knows whether the calling thread holds
// it, so that the disk helpers can check they are never run under it.
#include <mutex>

namespace santral {

class SantralKilidi {
 public:
  void lock() {
    m_.lock();
    ++tutulan_;
  }
  bool try_lock() {
    if (!m_.try_lock()) return false;
    ++tutulan_;
    return true;
  }
  void unlock() {
    --tutulan_;
    m_.unlock();
  }
  // Whether this thread holds an exchange's lock (any exchange's: tests run several).
  static bool tutuluyor() { return tutulan_ > 0; }

 private:
  std::mutex m_;
  static thread_local int tutulan_;
};

// Called first by every helper that reads, writes or syncs a file or decodes a sound file.
// In a debug build it aborts with `islem` and `yol` when the calling thread holds the
// exchange's lock; in a release build it does nothing.
void diskteKilitYok(const char* islem, const char* yol);

}  // namespace santral
