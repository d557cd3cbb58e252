#pragma once
// What the network units need of the system beyond Asio, one implementation per system in
// ag_sistem_<platform>.cpp: how the mixing clock's thread sleeps and how high it runs,
// which accept errors pass, and reading a served file at an offset. (The interface list of
// esleme.h lives there as well.)
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace santral {

// Sleeps the mixing clock's thread to absolute deadlines, as finely as the system can:
// std::this_thread::sleep_until on Linux, a high-resolution waitable timer on Windows.
// One per thread.
class TikBekleyici {
 public:
  TikBekleyici();
  ~TikBekleyici();
  TikBekleyici(const TikBekleyici&) = delete;
  TikBekleyici& operator=(const TikBekleyici&) = delete;
  // Returns at `son` or soon after; at once when it has passed.
  void bekle(std::chrono::steady_clock::time_point son);

 private:
  struct Ic;
  std::unique_ptr<Ic> ic_;
};

// Gives the calling thread the best scheduling the process may have. KVX_SAAT_ONCELIK=0
// leaves it as it is (to measure what the priority buys). Returns what it got, for the log.
std::string saatOnceligiAl();

// Whether accepting may go on after the system error `no` (the value of an Asio error of
// the system category): the process or the system ran out of descriptors, memory or
// buffers, or the peer's connection failed before it was taken.
bool kabulHatasiGecici(int no);

// Prepares a socket of the system (Asio's native_handle) before it is bound to a port the
// exchange listens on (`tcp`: a listener, else a UDP socket: the audio and the discovery
// sockets). On Linux a listener may take
// its port again while old connections linger (SO_REUSEADDR; Linux never lets another
// socket share a port in use). On Windows every such socket is bound exclusively
// (SO_EXCLUSIVEADDRUSE), so no other program can bind the same port and take the
// exchange's connections or audio. Returns the system's error number, 0 on success.
int dinlemeyeHazirla(std::uintptr_t soket, bool tcp);

}  // namespace santral
