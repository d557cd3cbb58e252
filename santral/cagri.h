#pragma once
// Calls and their legs. Every field is guarded by the exchange's lock.
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "santral/baglanti.h"
#include "santral/sifre.h"
#include "santral/wav.h"

namespace santral {

inline constexpr std::size_t kGelenSiniri = 6;  // frames waiting for the mixer per leg

using Cerceve = std::array<std::int16_t, kCerceveOrnek>;  // 20 ms of audio
using SistemSaati = std::chrono::system_clock;

// Kinds of call.
namespace tur {
inline constexpr const char* normal = "normal";
inline constexpr const char* ivr = "ivr";
inline constexpr const char* park = "park";
inline constexpr const char* oda = "oda";
inline constexpr const char* sesli = "sesli";
inline constexpr const char* karsilama = "karsilama";
}  // namespace tur

// Leg states.
namespace durum {
inline constexpr const char* caliyor = "caliyor";      // ringing at a device
inline constexpr const char* ariyor = "ariyor";        // an outgoing line call waiting for the far end
inline constexpr const char* gelen = "gelen";          // a SIM call not yet answered by the main phone
inline constexpr const char* konusuyor = "konusuyor";  // hears and is heard
inline constexpr const char* bekletti = "bekletti";    // held: neither hears nor is heard
}  // namespace durum

struct Cagri;

struct Bacak {
  Cagri* c = nullptr;                  // the call it belongs to
  std::shared_ptr<Baglanti> baglanti;  // the device (for a GSM leg the main phone); none for passive legs
  bool gsm = false;                    // a SIM line of the main phone
  bool giden = false;                  // an outgoing GSM leg
  SistemSaati::time_point basla{};     // when an outgoing GSM leg was answered
  std::string durum;
  std::uint32_t jeton = 0;             // audio token; 0 for a leg without a connection
  std::optional<UdpAdres> udp;         // where the device last sent valid audio from
  std::deque<Ornekler> gelen;          // received frames waiting for the mixer
  std::optional<Cerceve> kare;         // what the leg says in the current tick
  std::deque<std::int16_t> ek;         // beeps mixed into what the leg hears
  std::uint32_t sira = 0;              // frames handed to a local audio function
  std::uint64_t sonSira = 0;           // highest counter accepted from the device
  std::deque<std::int16_t> oynat;      // what a passive leg plays
  std::unique_ptr<WavYazici> kayit;    // what a passive leg hears

  bool cihazBacagi() const { return baglanti && !gsm; }  // a device's own leg
};

// The call's one pending timer; stopping it is enough to cancel its action.
class CagriZamani {
 public:
  virtual ~CagriZamani() = default;
  virtual void durdur() = 0;
};

struct Cagri {
  std::string no;       // "c1", "c2", ...
  std::string tur;      // kind (tur::...)
  std::string yer;      // park slot or room
  std::string kimden;   // calling party
  std::string hedef;    // called party or current target
  int hat = 0;          // SIM line; 0 for none
  std::vector<std::shared_ptr<Bacak>> bacaklar;
  bool ilkCalma = false;
  std::size_t muzikPos = 0;
  std::unique_ptr<WavYazici> kayit;  // recording of the whole call
  bool kayitDur = false;             // recording paused
  std::uint64_t nesil = 0;           // timer generation
  std::unique_ptr<CagriZamani> zaman;
  std::string sesliKime;             // whose voicemail is being left
  std::string yz;                    // AI provider taking part
  std::string dosya;                 // full path of the voicemail file
  SistemSaati::time_point basla{};
  SistemSaati::time_point acildi{};  // first answered; zero if never
  std::string acan;                  // who answered first
  std::string kayitD;                // file name of the call recording

  bool kayitta() const { return kayit && !kayitDur; }
  bool muzikGerek() const { return tur == tur::park || (tur == tur::normal && !ilkCalma); }
};

}  // namespace santral
