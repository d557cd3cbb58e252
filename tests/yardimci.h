#pragma once
// Helpers for tests that run the built executable: a child process with its standard input
// and standard error on pipes, and temporary data folders.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "santral/gecici_klasor.h"  // GeciciKlasor

namespace santral::test {

// The built executable (set by the build).
const char* programYolu();

class Surec {
 public:
  // Starts `program` (the built executable unless given) with `argumanlar` (after the
  // program name).
  explicit Surec(const std::vector<std::string>& argumanlar, const std::string& program = programYolu());
  ~Surec();  // kills the process if it still runs
  Surec(const Surec&) = delete;
  Surec& operator=(const Surec&) = delete;

  // Reads standard error until a line containing `parca` arrives; the whole line, or
  // nothing when the process ends or the time runs out.
  std::optional<std::string> satirBekle(const std::string& parca,
                                        std::chrono::milliseconds sure = std::chrono::seconds(20));
  // Closes the process's standard input (as a watchdog that goes away does).
  void girdiyiKapat();
  // Waits for the exit code (-1 on time-out, 128+signal when killed); reads what is left
  // of standard error into `hataCiktisi()`.
  int bitisBekle(std::chrono::milliseconds sure = std::chrono::seconds(20));
  const std::string& hataCiktisi() const { return okunan_; }
  pid_t pid() const { return pid_; }

 private:
  bool oku(std::chrono::milliseconds sure);  // false at end of stream or time-out
  pid_t pid_ = -1;
  int girdi_ = -1;
  int hata_ = -1;
  std::string okunan_;
  std::size_t islenen_ = 0;  // bytes of okunan_ already returned as lines
  int kod_ = -1;
};

// A TCP connection from the test to "host:port" (IPv4), optionally from a chosen local
// address (any of 127.0.0.0/8 on loopback) and with a small receive buffer, which keeps
// the peer from sending far ahead of what the test reads.
class TcpIstemci {
 public:
  explicit TcpIstemci(const std::string& adres, const std::string& kaynak = "", int alimTamponu = 0);
  ~TcpIstemci();
  TcpIstemci(const TcpIstemci&) = delete;
  TcpIstemci& operator=(const TcpIstemci&) = delete;

  bool bagli() const { return bagli_; }
  bool yaz(std::string_view veri);
  // Reads until `parca` has arrived, the peer closes or the time runs out; everything read.
  std::string gelinceyeKadarOku(std::string_view parca, std::chrono::milliseconds sure);
  // Reads until `n` bytes have arrived, the peer closes or the time runs out; everything read.
  std::string baytOku(std::size_t n, std::chrono::milliseconds sure);
  // Reads until the peer closes or the time runs out; everything read (or, with
  // `sakla` false, nothing: only the count in `okunan()`). kapandi() tells which.
  std::string kapanincayaKadarOku(std::chrono::milliseconds sure, bool sakla = true);
  bool kapandi() const { return kapandi_; }
  std::size_t okunan() const { return okunan_; }  // bytes read so far

 private:
  // One read within `son`: bytes appended to `hedef` when given; false at the end of the
  // stream, on an error or when the time runs out.
  bool birOku(std::chrono::steady_clock::time_point son, std::string* hedef);
  int fd_ = -1;
  bool bagli_ = false;
  bool kapandi_ = false;
  std::size_t okunan_ = 0;
};

// A CA (ca.pem) and a server certificate (sunucu.pem, sunucu.key) for the subject
// alternative names `san` ("DNS:localhost,IP:127.0.0.1") signed by it, made in `k`.
bool sertifikaYap(const GeciciKlasor& k, const std::string& san);

// What the shell command `k` writes to standard output, without the trailing line end.
std::string kabukCiktisi(const std::string& k);

// Sets an environment variable for its lifetime, then restores it.
struct OrtamDegiskeni {
  const char* ad;
  std::optional<std::string> eski;
  OrtamDegiskeni(const char* a, const std::string& deger);
  ~OrtamDegiskeni();
  OrtamDegiskeni(const OrtamDegiskeni&) = delete;
  OrtamDegiskeni& operator=(const OrtamDegiskeni&) = delete;
};

}  // namespace santral::test
