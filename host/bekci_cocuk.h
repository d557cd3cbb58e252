#pragma once
// The platform's part of the watchdog (bekci.cpp): one child process and the signal
// handle. Implemented in bekci_<platform>.cpp.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "santral/temel/hata.h"
#include "sistem.h"
#include "surec.h"

namespace santral::bekci_ic {

// A started child whose standard input is a pipe held only here.
class Cocuk {
 public:
  virtual ~Cocuk() = default;  // closes what is still open; never kills
  virtual SurecNo no() const = 0;
  // Makes the child waitable together with the signal; on failure the child is killed
  // and reaped.
  virtual Hata izle() = 0;
  // Waits for the signal or the child's end, whichever comes first; true for the signal,
  // which is consumed.
  virtual bool sinyalOnce(Tanitici sinyal) = 0;
  // After a signal: closes the child's input (it then ends by itself), kills it when it
  // has not ended within `pay`, and reaps it.
  virtual void kapat(std::chrono::milliseconds pay) = 0;
  // Reaps the ended child and closes its input; its end as bitisYazisi takes it.
  virtual int topla() = 0;
};

// The program started with `argumanlar`, its input a fresh pipe, output and error discarded.
Sonuc<std::unique_ptr<Cocuk>> cocukBaslat(const std::vector<std::string>& argumanlar);

// The exit code within an end as `topla` gives it; -1 when the process did not exit by
// itself (a signal on Linux).
int cikisKodu(int durum);

// Waits `sure` for the signal; true when it came (consumed).
bool sinyalBekle(Tanitici sinyal, std::chrono::milliseconds sure);

// Tells whoever waits for the watchdog to finish after a signal that it has (Windows: the
// console's close handler); nothing on Linux.
void kapanisBitti();

}  // namespace santral::bekci_ic
