#pragma once
// Helpers for the host's tests: environment variables set for one test, stand-in desktop
// programs that record how they were called, a free loopback port, waiting on the log.
#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "santral/temel/dosya.h"

namespace santral::test {

// Sets (or, with nullopt, removes) environment variables; the old values come back with
// the object.
class Ortam {
 public:
  Ortam(std::initializer_list<std::pair<const char*, std::optional<std::string>>> degerler) {
    for (const auto& [ad, deger] : degerler) {
      const char* eski = std::getenv(ad);
      eski_.emplace_back(ad, eski ? std::optional<std::string>(eski) : std::nullopt);
      if (deger)
        ::setenv(ad, deger->c_str(), 1);
      else
        ::unsetenv(ad);
    }
  }
  ~Ortam() {
    for (auto it = eski_.rbegin(); it != eski_.rend(); ++it) {
      if (it->second)
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        ::unsetenv(it->first.c_str());
    }
  }
  Ortam(const Ortam&) = delete;
  Ortam& operator=(const Ortam&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> eski_;
};

// A stand-in program `klasor/ad`: each call appends its arguments to `klasor/ad.kayit`
// (each ended by a NUL byte, the call by a byte 1), then runs `govde` (shell).
inline void sahteProgram(const std::string& klasor, const std::string& ad, const std::string& govde = "exit 0") {
  std::filesystem::create_directories(klasor);
  std::string kayit = klasor + "/" + ad + ".kayit";
  std::string betik = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\" >> '" + kayit +
                      "'; done\nprintf '\\1' >> '" + kayit + "'\n" + govde + "\n";
  if (atomikYaz(klasor + "/" + ad, betik, 0755)) std::abort();
}

// The recorded calls of a stand-in program: the arguments of each call.
inline std::vector<std::vector<std::string>> cagrilar(const std::string& klasor, const std::string& ad) {
  std::vector<std::vector<std::string>> v;
  std::string metin = dosyaOku(klasor + "/" + ad + ".kayit").value_or("");
  std::vector<std::string> cagri;
  std::string arguman;
  for (char c : metin) {
    if (c == '\1') {
      v.push_back(std::move(cagri));
      cagri.clear();
    } else if (c == '\0') {
      cagri.push_back(std::move(arguman));
      arguman.clear();
    } else {
      arguman += c;
    }
  }
  return v;
}

// A loopback TCP port nobody listens on at the moment.
inline int bosKapi() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) != 0)
    std::abort();
  ::close(s);
  return ntohs(a.sin_port);
}

// How many lines of the data folder's log contain `parca`.
inline int gunlukteKac(const std::string& veri, const std::string& parca) {
  std::string metin = dosyaOku(veri + "/gunluk.log").value_or("");
  int n = 0;
  for (auto p = metin.find(parca); p != std::string::npos; p = metin.find(parca, p + 1)) ++n;
  return n;
}

// Waits (20 s at most) until the log holds `parca` at least `kac` times.
inline bool gunlukteBekle(const std::string& veri, const std::string& parca, int kac = 1) {
  for (int i = 0; i < 400; ++i) {
    if (gunlukteKac(veri, parca) >= kac) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Runs `kosul` every 50 ms until it holds, 20 s at most.
template <class F>
bool olanaKadar(F kosul) {
  for (int i = 0; i < 400; ++i) {
    if (kosul()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace santral::test
