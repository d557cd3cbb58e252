#pragma once
// Starting programs without a shell: the argument list goes to the program as it stands.
#include <cstdint>
#include <string>
#include <vector>

#include "santral/temel/hata.h"
#include "sistem.h"

namespace santral {

// A process id (pid_t on Linux, the DWORD process id on Windows).
using SurecNo = std::int64_t;

struct SurecIstegi {
  std::vector<std::string> argumanlar;  // [0] is the program: a path, or a name looked up on PATH
  Tanitici girdi = kTaniticiYok;        // handle for standard input; none: the null device
  bool ciktiyiAt = true;                // standard output and error to the null device
  Tanitici cikti = kTaniticiYok;        // handle for standard output (error still to the null device)
  Tanitici hata = kTaniticiYok;         // handle for standard error, whatever the two above say
  bool ayri = false;                    // in a session of its own (outlives this process's terminal)
};

// Starts the program; its process id. Only the handles given here reach the child:
// descriptors marked close-on-exec on Linux, every handle not listed on Windows, stay
// closed in it. On Windows the child gets no console window of its own, and a batch file
// is refused (the command interpreter would read its arguments by other rules).
Sonuc<SurecNo> surecBaslat(const SurecIstegi& istek);

// Starts the program and reaps it on a task of its own, so it never lingers as a zombie.
Hata surecBaslatVeBirak(const SurecIstegi& istek);

// How a process ended: on Linux from a waitpid status ("exit status 1", "signal:
// killed"); on Windows from the exit code ("exit status 3221225477").
std::string bitisYazisi(int durum);

// The full path of `ad` on PATH (an executable regular file), or empty. A name with a
// folder in it is only checked. On Windows a name without an extension is tried with
// .exe and .com, and the current folder is not searched.
std::string yoldaBul(const std::string& ad);

// The running executable's path (Linux: symbolic links resolved; Windows: as
// GetModuleFileNameW gives it); empty when unknown.
std::string benimYolum();

}  // namespace santral
