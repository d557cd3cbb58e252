#pragma once
// The watchdog: runs the exchange as a child process of the same executable and restarts
// it when it stops, with a growing delay.
#include <chrono>
#include <string>
#include <vector>

#include "gunluk.h"
#include "sistem.h"

namespace santral {

struct BekciAyari {
  std::string program;                  // the child's executable; empty: this executable
  std::vector<std::string> argumanlar;  // this process's arguments; "-cocuk" is added after them
  std::chrono::milliseconds ilkBekleme{1000};
  std::chrono::milliseconds enUzunBekleme{30'000};
  std::chrono::milliseconds uzunCalisma{60'000};  // a longer run resets the delay
  std::chrono::milliseconds kapanisPayi{3000};    // after a signal, before the child is killed
  // Becomes ready when an interrupt or termination signal arrived (Linux: the read end of
  // a pipe that becomes readable; Windows: an event that is set); kTaniticiYok: the
  // process's own (sinyalleriYakala).
  Tanitici sinyalFd = kTaniticiYok;
};

// Linux: routes SIGINT and SIGTERM to a self-pipe (the handler only writes a byte) and
// gives the pipe's read end. Windows: routes the console's control events (Ctrl+C,
// Ctrl+Break, closing the console, logoff, shutdown) to an event and gives the event; for
// a close, logoff or shutdown the handler then waits (bounded) for the watchdog to finish
// closing its child. kTaniticiYok when it cannot be set up. The same handle on every call.
Tanitici sinyalleriYakala();

// Runs the loop in the foreground until it ends; the code the process ends with: 0 after
// a signal or when the owner closed the exchange (child code 4), 3 when the child found
// its ports busy, 1 when the child cannot be started.
int bekci(Gunlukcu& gunluk, const BekciAyari& ayar);

// The delay before the next restart and the one after it. `calisma`: how long the child ran.
struct Bekleme {
  std::chrono::milliseconds bu, sonraki;
};
Bekleme yenidenBaslatmaBeklemesi(const BekciAyari& ayar, std::chrono::milliseconds simdiki,
                                 std::chrono::steady_clock::duration calisma);

// A duration as the log writes it: "1s", "30s", "1.5s", "250ms", "1m0s".
std::string sureYazisi(std::chrono::milliseconds sure);

}  // namespace santral
