#pragma once
// The owner's changes through the management service: a partial settings change, approving
// or refusing a phone that waits for approval, deleting a device and replacing its
// permissions.
//
// Functions that change the settings take s.ayarMu and the exchange's lock (s.mu)
// themselves and must be called without either: ayar.json is written with neither `mu`
// held. reddetBekleyenKilitli expects s.mu held. A returned error is a Turkish sentence
// shown to the user as it stands.
#include <functional>
#include <memory>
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

// A copy of the live settings, taken under `mu`. Every change of the settings holds
// s.ayarMu, so with s.ayarMu held the copy stays the live settings until the caller
// changes them: it can be checked and encoded without `mu`.
Ayar ayarKopyasi(Santral& s) EXCLUDES(s.mu);

// The settings as they are shown outside: a copy with every device's key emptied.
Ayar anahtarsizAyar(Santral& s) EXCLUDES(s.mu);

// Builds the body of a settings change from the live settings `mevcut`, or refuses it.
// Called with s.ayarMu held and `mu` not: `mevcut` stays the live settings until the change
// is applied, so a decision made on it cannot be overtaken by another change.
using AyarGovdesi = std::function<Sonuc<std::string>(const Ayar& mevcut)>;

// Validates a partial settings object (raw JSON bytes), saves it and only then applies it
// to the live record, and tells the devices. On any error nothing is saved or changed.
// The device list is never changed here. Nothing is read from disk under the lock: a new
// "muzik" is checked and played from `muzik`, read beforehand; without it such a change
// is refused. An unchanged "muzik" keeps the sounds in memory.
Hata ayarDegistirOkunmus(Santral& s, std::string_view ham, MuzikOkumasi* muzik = nullptr) EXCLUDES(s.mu);
// The same, reading the hold-music file the body names (if any) first. `bekci`, when
// given, may refuse the change on the live settings first (see AyarGovdesi).
Hata ayarDegistir(Santral& s, std::string_view ham,
                  const std::function<Hata(const Ayar& mevcut)>& bekci = {}) EXCLUDES(s.mu);
// The same with a body built from the live settings; a new "muzik" is refused (its file
// is not read).
Hata ayarDegistirIle(Santral& s, const AyarGovdesi& govde) EXCLUDES(s.mu);

// The checks of a settings change applied to settings that would replace the live ones
// whole (a moved exchange's ayar.json): as a change from the defaults, so every value that
// differs from them is checked; the device list as approvals build it (four-digit
// numbers, each once, one main phone, keys); no recording folder (one would name a folder
// of another machine, and nothing is made on disk here). A named hold music must have
// been read into `muzik`. Touches no lock and no disk.
Hata butunAyarDenetle(const Ayar& aday, const MuzikOkumasi* muzik);

// Turns the waiting phone into a configured device with a number and logs it in. On error
// the phone keeps waiting.
Hata onayla(Santral& s, const OnayIstegi& istek) EXCLUDES(s.mu);

// Refuses the waiting phone with this fingerprint and closes its connection.
Hata reddetBekleyenKilitli(Santral& s, const std::string& parmak) REQUIRES(s.mu);

// Removes a configured device, every ring step, SMS routing and line access entry that
// names it, and its live connection. The removal stays in effect even when the save fails
// (the save's error is returned).
Hata cihazSil(Santral& s, const std::string& id) EXCLUDES(s.mu);

// The number for a new computer's phone: "1002", else the first of 1000–1099 no
// configured device has; nothing when all are taken.
std::optional<std::string> yerelNumara(const Ayar& a);

// Logs the computer's phone's connection `b` in as its device (a second window replaces
// the first): the first configured device marked `yerel`, else a new one named "Bu
// bilgisayar" with outside calls allowed, saved to ayar.json before it is added. Errors:
// "boş numara kalmadı", or the save's; then nothing is added and `b` is not logged in.
Hata yerelGiris(Santral& s, const std::shared_ptr<Baglanti>& b) EXCLUDES(s.mu);

// Replaces a device's permissions and sends a connected device its new permissions. The
// change stays in effect even when the save fails (the save's error is returned).
// `bekci`, when given, may refuse the change: it is called under `mu` with the device's
// current permissions.
Hata izinVer(Santral& s, const std::string& id, const Izin& izin,
             const std::function<Hata(const Izin& mevcut)>& bekci = {}) EXCLUDES(s.mu);

}  // namespace santral
