#pragma once
// The exchange's lock type: a std::mutex that also knows which thread holds it, so that
// the disk helpers can check they are never run under it and code that runs under it
// without taking it (timer actions, callbacks) can check it is held. Annotated for
// Clang's thread-safety analysis (see is_guvenligi.h).
#include <atomic>
#include <mutex>
#include <thread>

#include "santral/temel/is_guvenligi.h"

namespace santral {

class CAPABILITY("mutex") SantralKilidi {
 public:
  void lock() ACQUIRE() {
    m_.lock();
    ++tutulan_;
    sahip_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  }
  bool try_lock() TRY_ACQUIRE(true) {
    if (!m_.try_lock()) return false;
    ++tutulan_;
    sahip_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    return true;
  }
  void unlock() RELEASE() {
    sahip_.store(std::thread::id(), std::memory_order_relaxed);
    --tutulan_;
    m_.unlock();
  }
  // Says that the calling thread holds this lock: in a debug build it aborts when it does
  // not; in a release build it does nothing. For the top of a function that runs under
  // the lock but is called from where the analysis cannot follow (a timer's action, a
  // callback handed to a ...Kilitli function): from here on the lock counts as held.
  void tutuldu() const ASSERT_CAPABILITY(this) {
#ifndef NDEBUG
    if (sahip_.load(std::memory_order_relaxed) != std::this_thread::get_id()) tutulmadi();
#endif
  }
  // Whether this thread holds an exchange's lock (any exchange's: tests run several).
  static bool tutuluyor() { return tutulan_ > 0; }

 private:
  [[noreturn]] static void tutulmadi();

  std::mutex m_;
  // The holder; only ever compared with the calling thread, which alone can have stored
  // its own id, so relaxed order is enough.
  std::atomic<std::thread::id> sahip_{};
  static thread_local int tutulan_;
};

// Holds an exchange's lock for a scope (std::lock_guard, visible to the analysis).
class SCOPED_CAPABILITY KilitTut {
 public:
  explicit KilitTut(SantralKilidi& k) ACQUIRE(k) : k_(k) { k_.lock(); }
  ~KilitTut() RELEASE() { k_.unlock(); }
  KilitTut(const KilitTut&) = delete;
  KilitTut& operator=(const KilitTut&) = delete;

 private:
  SantralKilidi& k_;
};

// Called first by every helper that reads, writes or syncs a file or decodes a sound file.
// In a debug build it aborts with `islem` and `yol` when the calling thread holds the
// exchange's lock; in a release build it does nothing.
void diskteKilitYok(const char* islem, const char* yol);

}  // namespace santral
