#pragma once
// Helpers for tests that run the built executable: a child process with its standard input
// and standard error on pipes, and temporary data folders.
#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace santral::test {

// The built executable (set by the build).
const char* programYolu();

class Surec {
 public:
  // Starts the program with `argumanlar` (after the program name).
  explicit Surec(const std::vector<std::string>& argumanlar);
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

 private:
  bool oku(std::chrono::milliseconds sure);  // false at end of stream or time-out
  pid_t pid_ = -1;
  int girdi_ = -1;
  int hata_ = -1;
  std::string okunan_;
  std::size_t islenen_ = 0;  // bytes of okunan_ already returned as lines
  int kod_ = -1;
};

// A fresh folder under /tmp, removed with the object.
class GeciciKlasor {
 public:
  GeciciKlasor();
  ~GeciciKlasor();
  const std::string& yol() const { return yol_; }
  std::string operator/(const std::string& ad) const { return yol_ + "/" + ad; }

 private:
  std::string yol_;
};

}  // namespace santral::test
