#pragma once
// Windows only: starting a process and keeping its handle, for callers that wait for it
// (the watchdog), and the command line built from an argument list.
#include <string>
#include <vector>

#include "surec.h"

namespace santral {

// A started process: owns its handle (closed with the object; the process runs on).
class SurecKolu {
 public:
  SurecKolu() = default;
  SurecKolu(void* kol, SurecNo no) : kol_(kol), no_(no) {}
  SurecKolu(SurecKolu&& o) noexcept : kol_(o.kol_), no_(o.no_) { o.kol_ = nullptr; }
  SurecKolu& operator=(SurecKolu&& o) noexcept;
  SurecKolu(const SurecKolu&) = delete;
  SurecKolu& operator=(const SurecKolu&) = delete;
  ~SurecKolu();

  void* kol() const { return kol_; }  // the process HANDLE
  SurecNo no() const { return no_; }

 private:
  void* kol_ = nullptr;
  SurecNo no_ = 0;
};

Sonuc<SurecKolu> surecBaslatKollu(const SurecIstegi& istek);

// The command line that gives the program exactly `argumanlar` (the first is the program,
// always quoted) when read by the C runtime's rules, the ones CommandLineToArgvW follows.
// Fails for a program name with a double quote in it, a NUL in any argument, text that is
// not UTF-8, or a line longer than Windows takes (32,767 characters).
Sonuc<std::wstring> komutSatiriYap(const std::vector<std::string>& argumanlar);

}  // namespace santral
