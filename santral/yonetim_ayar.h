#pragma once
// The owner's changes through the management service: a partial settings change, approving
// or refusing a phone that waits for approval, deleting a device and replacing its
// permissions.
//
// Every function expects the exchange's lock (s.mu) held by its caller for its whole run,
// including the save to ayar.json. A returned error is a Turkish sentence shown to the user
// as it stands.
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "santral/ayar.h"
#include "santral/santral.h"
#include "santral/temel/hata.h"
#include "santral/temel/json.h"
#include "santral/wav.h"

namespace santral {

// Body of an approval: which waiting phone, the number and name it gets, its role and its
// permissions.
struct OnayIstegi {
  std::string parmak;  // fingerprint of the waiting phone, as the status shows it
  std::string id;      // the number to give it: exactly four decimal digits
  std::string ad;      // its name; empty keeps the name the phone gave
  bool ana = false;    // make it the main phone
  Izin izin;

  static constexpr auto alanlar() {
    return std::make_tuple(alan("parmak", &OnayIstegi::parmak), alan("id", &OnayIstegi::id),
                           alan("ad", &OnayIstegi::ad), alan("ana", &OnayIstegi::ana),
                           alan("izin", &OnayIstegi::izin));
  }
};

// A hold-music file named by a settings change, read before the lock is taken.
struct MuzikOkumasi {
  std::string ayar;                        // the setting's value the file was read for
  std::optional<Sonuc<Ornekler>> ornekler;  // Santral::muzikOku's result
};

// Validates a partial settings object (raw JSON bytes), saves it and only then applies it
// to the live record, and tells the devices. On any error nothing is saved or changed.
// The device list is never changed here. Nothing is read from disk under the lock: a new
// "muzik" is checked and played from `muzik`, which ayarDegistir reads beforehand;
// without it such a change is refused. An unchanged "muzik" keeps the sounds in memory.
Hata ayarDegistirKilitli(Santral& s, std::string_view ham, MuzikOkumasi* muzik = nullptr) REQUIRES(s.mu);
// The same for a caller that does not hold the lock: reads the hold-music file the body
// names (if any) first, then runs ayarDegistirKilitli under s.mu.
Hata ayarDegistir(Santral& s, std::string_view ham);

// Turns the waiting phone into a configured device with a number and logs it in. On error
// the phone keeps waiting.
Hata onaylaKilitli(Santral& s, const OnayIstegi& istek) REQUIRES(s.mu);

// Refuses the waiting phone with this fingerprint and closes its connection.
Hata reddetBekleyenKilitli(Santral& s, const std::string& parmak) REQUIRES(s.mu);

// Removes a configured device, every ring step, SMS routing and line access entry that
// names it, and its live connection. The removal stays in effect even when the save fails
// (the save's error is returned).
Hata silKilitli(Santral& s, const std::string& id) REQUIRES(s.mu);

// Replaces a device's permissions and sends a connected device its new permissions. The
// change stays in effect even when the save fails (the save's error is returned).
Hata izinVerKilitli(Santral& s, const std::string& id, const Izin& izin) REQUIRES(s.mu);

}  // namespace santral
