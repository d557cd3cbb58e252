#pragma once
// Calls and their legs. Every field is guarded by the exchange's lock.
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "santral/baglanti.h"
#include "santral/cagri_durumlari.h"
#include "santral/kayit_yazici.h"
#include "santral/ses_kuyrugu.h"
#include "santral/sifre.h"
#include "santral/wav.h"

namespace santral {

inline constexpr std::size_t kGelenSiniri = 6;  // frames waiting for the mixer per leg
// A queue that finds more than kGelenHedef frames waiting at every tick for kGelenSabir
// ticks in a row (about a second) loses its quietest frame, and another every kGelenAra
// ticks for as long as it stays above: a burst or a phone whose clock runs fast would
// otherwise keep the delay it built up for the rest of the call.
inline constexpr std::size_t kGelenHedef = 2;
inline constexpr std::uint32_t kGelenSabir = 50;
inline constexpr std::uint32_t kGelenAra = 5;

using Cerceve = std::array<std::int16_t, kCerceveOrnek>;  // 20 ms of audio
using SistemSaati = std::chrono::system_clock;

struct Cagri;
class YzUc;

struct Bacak {
  Cagri* c = nullptr;                  // the call it belongs to
  std::shared_ptr<Baglanti> baglanti;  // the device (for a GSM leg the main phone); none for passive legs
  bool gsm = false;                    // a SIM line of the main phone
  bool giden = false;                  // an outgoing GSM leg
  SistemSaati::time_point basla{};     // when an outgoing GSM leg was answered
  BacakDurumu durum = BacakDurumu::caliyor;  // given by bacakEkleKilitli
  std::uint32_t jeton = 0;             // audio token; 0 for a leg without a connection
  std::optional<UdpAdres> udp;         // where the device last sent valid audio from
  std::deque<Ornekler> gelen;          // received frames waiting for the mixer
  std::uint32_t gelenDolu = 0;         // ticks in a row that found more than kGelenHedef in gelen
  std::optional<Cerceve> kare;         // what the leg says in the current tick
  std::uint64_t gecis = 0;             // the clock's latest pass that delivered to it
  std::deque<std::int16_t> ek;         // beeps mixed into what the leg hears
  std::uint32_t sira = 0;              // frames handed to a local audio function
  std::uint64_t sonSira = 0;           // highest counter accepted from the device
  SesKuyrugu oynat;                    // what a passive leg plays
  KayitTutamagi kayit;                 // what a passive leg hears
  std::shared_ptr<YzUc> yz;            // the AI endpoint, on the AI leg only

  bool cihazBacagi() const { return baglanti && !gsm; }  // a device's own leg
};

// The greeting's state of a call (karsilama.h). The call core only owns it and asks it
// whether the caller should hear the hold music.
struct Ivr;
struct IvrSilici {
  void operator()(Ivr* v) const;
};
bool ivrMuzikIstiyor(const Ivr& v);

// The call's one pending timer; stopping it is enough to cancel its action.
class CagriZamani {
 public:
  virtual ~CagriZamani() = default;
  virtual void durdur() = 0;
};

struct Cagri {
  std::string no;       // "c1", "c2", ...
  CagriTuru tur = CagriTuru::normal;
  std::string yer;      // park slot or room
  std::string kimden;   // calling party
  std::string hedef;    // called party or current target
  int hat = 0;          // SIM line; 0 for none
  std::vector<std::shared_ptr<Bacak>> bacaklar;
  bool ilkCalma = false;
  std::size_t muzikPos = 0;
  KayitTutamagi kayit;               // recording of the whole call
  bool kayitDur = false;             // recording paused
  std::uint64_t nesil = 0;           // timer generation
  std::unique_ptr<CagriZamani> zaman;
  std::string sesliKime;             // whose voicemail is being left
  std::string yz;                    // AI provider taking part
  std::map<std::string, std::string> yzBilgi;  // facts about the call for the AI
  std::string yzAjan;                // Retell agent for this call only (the greeting's)
  std::string dosya;                 // full path of the voicemail file
  SistemSaati::time_point basla{};
  SistemSaati::time_point acildi{};  // first answered; zero if never
  std::string acan;                  // who answered first
  std::string kayitD;                // file name of the call recording
  std::unique_ptr<Ivr, IvrSilici> ivr;  // set while the greeting handles the call

  bool kayitta() const { return kayit && !kayitDur; }
  bool muzikGerek() const {
    return tur == CagriTuru::park || (tur == CagriTuru::normal && !ilkCalma) ||
           (tur == CagriTuru::ivr && ivr && ivrMuzikIstiyor(*ivr));
  }
};

}  // namespace santral
