#pragma once
// The AI endpoint of a call: the leg without a device through which an AI provider hears
// and speaks, and the request handed to the provider's link.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

#include "santral/cagri.h"
#include "santral/temel/kilit.h"
#include "santral/yz_ses.h"

namespace santral {

inline constexpr std::size_t kYzGidenKapasite = 50;  // frames on their way to the AI: 1 s

// What a provider link needs to know about its call.
struct YzIstek {
  std::string saglayici;
  std::string anahtar;  // read from the vault by the link's task, outside the exchange's lock
  std::string numara;   // the far party
  std::string hatNo;    // the SIM line's own number as the main phone reported it
  std::string ajan;
  std::string model;
  std::string ses;
  std::string talimat;
  std::string prompt;
  std::string promptSurum;
  std::map<std::string, std::string> bilgi;
  std::string adres;  // API base address override
  std::string sip;
  std::string stun;
  std::string kopru;
  bool gelen = false;  // the far party called in
};

// Thread-safety: every member may be called from any thread. gidenKoy never waits beyond
// the endpoint's own short lock (which hands its priority on, as the mixer calls it) and
// allocates nothing.
class YzUc {
 public:
  explicit YzUc(std::size_t sinir) : q(sinir) {}
  YzUc(const YzUc&) = delete;
  YzUc& operator=(const YzUc&) = delete;

  YzKuyruk q;  // the AI's audio, waiting for the mixer

  // Queues a frame for the AI to hear; false, and the frame is dropped, when
  // kYzGidenKapasite frames wait already.
  bool gidenKoy(const Cerceve& kare);
  enum class Olay { kare, dur, uyari };
  // Waits for whichever comes first: the stop signal, a call of uyar, or a queued frame
  // (moved into `kare`). The stop signal wins over both. One thread at a time waits here:
  // a frame wakes a single waiter.
  Olay bekle(Cerceve& kare);
  // Wakes bekle once with Olay::uyari: another task of the link has news for it.
  void uyar();
  // Gives the stop signal; every call after the first does nothing.
  void kapat();
  bool durdu() const { return dur_.load(); }
  // Waits until the stop signal is given or `sure` has passed; true when stopped.
  bool durBekle(std::chrono::milliseconds sure);
  std::size_t gidenBoyut();

 private:
  OncelikAktaranMutex mu_;
  std::condition_variable_any cv_;     // the link's one waiter in bekle: frames, news, stop
  std::condition_variable_any durCv_;  // durBekle: the stop signal only
  std::array<Cerceve, kYzGidenKapasite> halka_{};  // guarded by mu_
  std::size_t bas_ = 0;                            // guarded by mu_
  std::size_t adet_ = 0;                           // guarded by mu_
  bool uyari_ = false;                             // guarded by mu_
  std::once_flag durBir_;
  std::atomic<bool> dur_{false};  // written under mu_, so waiters cannot miss it
};

}  // namespace santral
