#pragma once
// The exchange: the one object that holds all state, its lock, its listeners and the
// host's callbacks.
//
// Locking: `mu` guards every field declared after it except those marked "set before Sun".
// It is a plain std::mutex and is never held across a co_await; functions that expect it
// held carry "Kilitli" in their name.
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>

#include <fmt/format.h>

#include "santral/ayar.h"
#include "santral/sifre.h"
#include "santral/temel/hata.h"
#include "santral/wav.h"

namespace santral {

inline constexpr const char* kSurum = "0.4.14";

// Endpoint overrides for the AI providers; empty means the built-in endpoints.
struct YZDenemeAdresleri {
  std::string OpenAI, RetellAPI, RetellSIP, STUN;
};

// The bound addresses reported by Adresler, as "host:port" texts.
struct BagliAdresler {
  std::string cihazTcp, cihazUdp, yonetim;
};

class Santral {
 public:
  // Creates the exchange on a data folder: settings, daily usage, identity key, sounds.
  static Sonuc<std::unique_ptr<Santral>> Yeni(const std::string& veri);
  ~Santral();

  // Opens the device TCP listener, the device UDP socket and the management listener,
  // then writes a new management token to yonetim.jeton. Stops at the first error.
  Hata Dinle(const std::string& cihazTcp, const std::string& cihazUdp, const std::string& yonetim);
  BagliAdresler Adresler() const;
  // Serves until one of the serving tasks fails and returns that task's error. The other
  // tasks are not stopped: the host ends the process.
  Hata Sun();

  // Logs one formatted line through the host's Gunluk callback.
  template <class... A>
  void gunluk(fmt::format_string<A...> bicim, A&&... a) const {
    Gunluk(fmt::format(bicim, std::forward<A>(a)...));
  }

  // ---- host callbacks and flags: set before Sun, only read afterwards ----
  std::function<void(const std::string&)> Gunluk = [](const std::string&) {};  // must be thread-safe
  std::function<void()> PencereGoster;
  std::function<void()> KapatIstegi;
  std::function<void()> YenidenBaslat;
  std::function<Sonuc<std::string>()> KlasorSec;
  bool Telefonda = false;
  YZDenemeAdresleri YZDeneme;

  const std::string& veriKlasoru() const { return veri_; }
  const std::string& yonetimJetonu() const { return jeton_; }  // set before Sun
  EVP_PKEY* kimlik() const { return kimlik_.get(); }         // set before Sun

  // ---- guarded by mu ----
  mutable std::mutex mu;
  Ayar ayar;
  Ornekler muzik;      // hold music, 16 kHz mono
  Ornekler karsilama;  // the voicemail greeting, empty when absent
  Kullanim kullanim;
  std::set<std::string> oturum;  // management session keys handed out

  // Reloads the hold music and the voicemail greeting.
  void sesleriYukleKilitli();

 private:
  explicit Santral(std::string veri);

  const std::string veri_;
  std::string jeton_;
  Anahtar kimlik_;

  struct Ag;  // sockets and the I/O context; defined in the networking unit
  std::unique_ptr<Ag> ag_;
};

}  // namespace santral
