#pragma once
// The exchange's lock type: a mutex that also knows which thread holds it, so that the
// disk helpers can check they are never run under it and code that runs under it without
// taking it (timer actions, callbacks) can check it is held. Annotated for Clang's
// thread-safety analysis (see is_guvenligi.h).
//
// It inherits priority: while the mixing clock (a real-time thread) waits for it, the
// holder runs at the clock's priority, so a holder that other programs keep from the
// processor cannot make the clock late.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <pthread.h>
#include <source_location>
#include <thread>

#include "santral/temel/is_guvenligi.h"

namespace santral {

// A POSIX mutex with the priority-inheritance protocol.
class OncelikAktaranMutex {
 public:
  OncelikAktaranMutex();
  ~OncelikAktaranMutex() { pthread_mutex_destroy(&m_); }
  OncelikAktaranMutex(const OncelikAktaranMutex&) = delete;
  OncelikAktaranMutex& operator=(const OncelikAktaranMutex&) = delete;
  void lock();
  bool try_lock() { return pthread_mutex_trylock(&m_) == 0; }
  void unlock() { pthread_mutex_unlock(&m_); }

 private:
  pthread_mutex_t m_;
};

class CAPABILITY("mutex") SantralKilidi {
 public:
  // `yer` names the taker for the benchmark build's count of long holds.
  void lock(std::source_location yer = std::source_location::current()) ACQUIRE() {
    m_.lock();
    alindi(yer);
  }
  bool try_lock(std::source_location yer = std::source_location::current()) TRY_ACQUIRE(true) {
    if (!m_.try_lock()) return false;
    alindi(yer);
    return true;
  }
  void unlock() RELEASE() {
    sahip_.store(std::thread::id(), std::memory_order_relaxed);
    --tutulan_;
    olc_.birakildi();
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

  // How long the lock was held, in whole microseconds: count per microsecond up to
  // kTutmaSiniri - 1, longer holds in the last slot, and the longest. Kept only by a
  // benchmark build (KVX_KILIT_OLCUMU); empty otherwise.
  static constexpr std::size_t kTutmaSiniri = 10'000;
  // Holds of kUzunTutma µs or more are also counted per place that took the lock.
  static constexpr std::uint64_t kUzunTutma = 200;
  struct UzunTutan {
    const char* dosya = nullptr;
    std::uint32_t satir = 0;
    std::uint64_t sayi = 0, enUzun = 0;
  };
  struct TutmaDagilimi {
    std::array<std::uint64_t, kTutmaSiniri> sayi{};
    std::uint64_t enUzun = 0;
    std::array<UzunTutan, 64> uzunlar{};  // the first 64 places seen
  };
  // Call with the lock held. `sifirla` starts a new count afterwards.
  TutmaDagilimi tutmaDagilimi(bool sifirla) { return olc_.al(sifirla); }

 private:
  [[noreturn]] static void tutulmadi();
  void alindi(const std::source_location& yer) {
    ++tutulan_;
    sahip_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    olc_.alindi(yer);
  }

#ifdef KVX_KILIT_OLCUMU
  // Written only by the holder, between alindi and birakildi.
  class Olcum {
   public:
    void alindi(const std::source_location& yer) {
      yer_ = yer;
      bas_ = std::chrono::steady_clock::now();
    }
    void birakildi() {
      const auto us = static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - bas_).count());
      ++d_->sayi[us < kTutmaSiniri ? us : kTutmaSiniri - 1];
      if (us > d_->enUzun) d_->enUzun = us;
      if (us >= kUzunTutma) uzunSay(us);
    }
    TutmaDagilimi al(bool sifirla) {
      TutmaDagilimi d = *d_;
      if (sifirla) *d_ = {};
      return d;
    }

   private:
    void uzunSay(std::uint64_t us) {
      for (auto& u : d_->uzunlar) {
        if (u.dosya == nullptr) u = {yer_.file_name(), yer_.line(), 0, 0};
        if (u.dosya != yer_.file_name() || u.satir != yer_.line()) continue;
        ++u.sayi;
        if (us > u.enUzun) u.enUzun = us;
        return;
      }
    }
    std::source_location yer_;
    std::chrono::steady_clock::time_point bas_;
    std::unique_ptr<TutmaDagilimi> d_ = std::make_unique<TutmaDagilimi>();
  };
#else
  struct Olcum {
    void alindi(const std::source_location&) {}
    void birakildi() {}
    TutmaDagilimi al(bool) { return {}; }
  };
#endif
  Olcum olc_;

  OncelikAktaranMutex m_;
  // The holder; only ever compared with the calling thread, which alone can have stored
  // its own id, so relaxed order is enough.
  std::atomic<std::thread::id> sahip_{};
  static thread_local int tutulan_;
};

// Holds an exchange's lock for a scope (std::lock_guard, visible to the analysis).
class SCOPED_CAPABILITY KilitTut {
 public:
  explicit KilitTut(SantralKilidi& k, std::source_location yer = std::source_location::current()) ACQUIRE(k)
      : k_(k) {
    k_.lock(yer);
  }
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
