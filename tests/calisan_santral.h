#pragma once
// An exchange running in this process on loopback ports chosen by the system, in a fresh
// data folder, with its log captured.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "santral/santral.h"
#include "yardimci.h"

namespace santral::test {

class CalisanSantral {
 public:
  // `hazirla` may change the exchange before it listens (settings, flags).
  explicit CalisanSantral(const std::function<void(Santral&)>& hazirla = {});
  // The same on an existing data folder, which stays when the exchange goes.
  CalisanSantral(const std::string& veri, const std::function<void(Santral&)>& hazirla);
  ~CalisanSantral();  // stops the I/O threads, removes a data folder of its own

  Santral& s() { return *s_; }
  const std::string& cihazAdresi() const { return adresler_.cihazTcp; }
  const BagliAdresler& adresler() const { return adresler_; }
  std::string parmak();  // KimlikParmak of the exchange
  const std::string& veri() const { return veri_; }

  // Waits until a log line containing `parca` has been written; the line, or empty.
  std::string gunlukBekle(const std::string& parca, std::chrono::milliseconds sure = std::chrono::seconds(10));
  int gunlukSay(const std::string& parca);
  std::string gunlukMetni();  // every line so far, for failure messages

  // Adds a paired device to the settings (as the owner's approval does).
  void cihazEkle(const Cihaz& c);
  // A fresh pairing code.
  std::string kod();

 private:
  std::optional<GeciciKlasor> klasor_;
  std::string veri_;
  std::unique_ptr<Santral> s_;
  BagliAdresler adresler_;
  std::thread sun_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> gunluk_;
};

}  // namespace santral::test
