/*
 * Sets up the priority-inheriting mutex and holds the per-thread count that the debug-build disk
 * check consults, printing to stderr and aborting when a check or lock call fails.
 */
#include "santral/temel/kilit.h"

#include <cstdio>
#include <cstdlib>

namespace santral {

OncelikAktaranMutex::OncelikAktaranMutex() {
  pthread_mutexattr_t oz;
  pthread_mutexattr_init(&oz);
  // Must come before pthread_mutex_init, which reads the protocol from the attributes.
  pthread_mutexattr_setprotocol(&oz, PTHREAD_PRIO_INHERIT);
  if (int e = pthread_mutex_init(&m_, &oz)) {
    std::fprintf(stderr, "santral kilidi kurulamadı: %d\n", e);
    std::abort();
  }
  pthread_mutexattr_destroy(&oz);
}

void OncelikAktaranMutex::lock() {
  // Fails only on misuse (a deadlock the system detects, a lock never set up).
  if (int e = pthread_mutex_lock(&m_)) {
    std::fprintf(stderr, "santral kilidi alınamadı: %d\n", e);
    std::abort();
  }
}

// A count, not a flag: one thread may hold several exchanges' locks at once.
thread_local int SantralKilidi::tutulan_ = 0;

void SantralKilidi::tutulmadi() {
  std::fprintf(stderr, "santral kilidi tutulmadan çağrıldı\n");
  std::abort();
}

void diskteKilitYok([[maybe_unused]] const char* islem, [[maybe_unused]] const char* yol) {
#ifndef NDEBUG
  if (!SantralKilidi::tutuluyor()) return;
  std::fprintf(stderr, "disk işlemi santral kilidi altında: %s %s\n", islem, yol);
  std::abort();
#endif
}

}  // namespace santral
