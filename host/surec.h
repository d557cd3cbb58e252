#pragma once
// Starting programs without a shell: the argument list goes to the program as it stands.
#include <string>
#include <sys/types.h>
#include <vector>

#include "santral/temel/hata.h"

namespace santral {

struct SurecIstegi {
  std::vector<std::string> argumanlar;  // [0] is the program: a path, or a name looked up on PATH
  int girdi = -1;                       // descriptor for standard input; -1: /dev/null
  bool ciktiyiAt = true;                // standard output and error to /dev/null
  int cikti = -1;                       // descriptor for standard output (error still to /dev/null)
  bool ayri = false;                    // in a session of its own (outlives this process's terminal)
};

// Starts the program; its process id. Descriptors of this process marked close-on-exec
// stay closed in it.
Sonuc<pid_t> surecBaslat(const SurecIstegi& istek);

// Starts the program and reaps it on a task of its own, so it never lingers as a zombie.
Hata surecBaslatVeBirak(const SurecIstegi& istek);

// How a process ended, as a waitpid status: "exit status 1", "signal: killed".
std::string bitisYazisi(int durum);

// The full path of `ad` on PATH (an executable regular file), or empty.
std::string yoldaBul(const std::string& ad);

// The running executable's path with symbolic links resolved; empty when unknown.
std::string benimYolum();

}  // namespace santral
