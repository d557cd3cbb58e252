/*
 * Starts child processes through posix_spawnp and locates executables. surecBaslat turns a request
 * into file actions and attributes and returns the pid, leaving the reaping to its caller;
 * surecBaslatVeBirak hands that to a detached thread. bitisYazisi words a wait status. yoldaBul
 * walks PATH by itself, while surecBaslat relies on posix_spawnp's own search.
 */
#include "surec.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "santral/temel/dosya.h"

extern char** environ;

namespace santral {

Sonuc<SurecNo> surecBaslat(const SurecIstegi& istek) {
  if (istek.argumanlar.empty()) return basarisiz("başlatılacak program yok");
  std::vector<char*> argv;
  // The pointers borrow the strings in istek, which outlive the spawn call; the cast only
  // satisfies the argv type.
  for (const std::string& a : istek.argumanlar) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t eylem;
  posix_spawnattr_t nitelik;
  posix_spawn_file_actions_init(&eylem);
  posix_spawnattr_init(&nitelik);
  if (istek.girdi != kTaniticiYok)
    posix_spawn_file_actions_adddup2(&eylem, static_cast<int>(istek.girdi), STDIN_FILENO);
  else
    posix_spawn_file_actions_addopen(&eylem, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (istek.cikti != kTaniticiYok) {
    posix_spawn_file_actions_adddup2(&eylem, static_cast<int>(istek.cikti), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&eylem, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  } else if (istek.ciktiyiAt) {
    posix_spawn_file_actions_addopen(&eylem, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // File actions run in the child in the order added, so standard output must already be the
    // null device when it is copied here.
    posix_spawn_file_actions_adddup2(&eylem, STDOUT_FILENO, STDERR_FILENO);
  }
  // Added last so that it replaces whatever the branches above chose for standard error.
  if (istek.hata != kTaniticiYok) posix_spawn_file_actions_adddup2(&eylem, static_cast<int>(istek.hata), STDERR_FILENO);
  // The child starts with default signal handling and nothing blocked, whatever this
  // process has set up for its own signals.
  sigset_t bos, varsayilan;
  sigemptyset(&bos);
  sigemptyset(&varsayilan);
  sigaddset(&varsayilan, SIGINT);
  sigaddset(&varsayilan, SIGTERM);
  sigaddset(&varsayilan, SIGPIPE);
  posix_spawnattr_setsigmask(&nitelik, &bos);
  // An ignored signal stays ignored across exec, so these three are reset explicitly.
  posix_spawnattr_setsigdefault(&nitelik, &varsayilan);
  short bayrak = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (istek.ayri) bayrak |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&nitelik, bayrak);

  pid_t pid = -1;
  int e = ::posix_spawnp(&pid, argv[0], &eylem, &nitelik, argv.data(), environ);
  posix_spawn_file_actions_destroy(&eylem);
  posix_spawnattr_destroy(&nitelik);
  // posix_spawnp returns the error number itself, hence e and not errno.
  if (e != 0) return basarisiz(sistemHatasi("fork/exec", istek.argumanlar[0], e));
  return pid;
}

Hata surecBaslatVeBirak(const SurecIstegi& istek) {
  auto pid = surecBaslat(istek);
  if (!pid) return pid.error();
  // The pid is captured by value because the thread outlives this call. It waits for that child
  // alone and drops its status.
  std::thread([p = static_cast<pid_t>(*pid)] {
    int durum;
    while (::waitpid(p, &durum, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

std::string bitisYazisi(int durum) {
  // Status 256 gives "exit status 1"; status 9 falls to the next branch and gives "signal:
  // killed".
  if (WIFEXITED(durum)) return "exit status " + std::to_string(WEXITSTATUS(durum));
  if (WIFSIGNALED(durum)) {
    const char* ad = ::strsignal(WTERMSIG(durum));
    std::string s = ad ? ad : "signal " + std::to_string(WTERMSIG(durum));
    if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
    s = "signal: " + s;
    if (WCOREDUMP(durum)) s += " (core dumped)";
    return s;
  }
  return "durum " + std::to_string(durum);
}

std::string yoldaBul(const std::string& ad) {
  auto calisir = [](const std::string& yol) {
    struct stat st{};
    return ::stat(yol.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(yol.c_str(), X_OK) == 0;
  };
  if (ad.find('/') != std::string::npos) return calisir(ad) ? ad : "";
  const char* path = std::getenv("PATH");
  std::string yollar = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t bas = 0;
  for (;;) {
    std::size_t son = yollar.find(':', bas);
    std::string k = yollar.substr(bas, son == std::string::npos ? std::string::npos : son - bas);
    // An empty PATH entry, by convention the current folder, is skipped: "/a::/b" tries only /a
    // and /b.
    if (!k.empty() && calisir(k + "/" + ad)) return k + "/" + ad;
    if (son == std::string::npos) return "";
    bas = son + 1;
  }
}

std::string benimYolum() {
  char tampon[PATH_MAX];
  // readlink adds no terminator, so the string is built from the returned length.
  ssize_t n = ::readlink("/proc/self/exe", tampon, sizeof tampon - 1);
  if (n <= 0) return "";
  return std::string(tampon, static_cast<std::size_t>(n));
}

}  // namespace santral
