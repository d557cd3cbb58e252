#pragma once
// The hosted voice agent's link ("retell"): the call is registered over the provider's
// REST interface, which names it with a call identifier, then the audio travels by SIP
// and RTP (yz_sip.h) to that identifier, straight to the provider or through the owner's
// FreeSWITCH bridge.
#include <chrono>
#include <string>
#include <string_view>

#include "santral/temel/hata.h"
#include "santral/temel/json.h"

namespace santral {

class Santral;
class YzUc;
struct YzIstek;

inline constexpr std::string_view kRetellApi = "https://api.retellai.com";
inline constexpr std::string_view kRetellSip = "sip.retellai.com";
inline constexpr auto kRetellSure = std::chrono::seconds(15);  // each REST exchange, whole

// A number in international form: "+..." unchanged, "0" and ten digits or ten characters
// get "+90", anything else is unchanged.
std::string retellNumara(std::string_view n);

// The registration's body for agent `ajanId`.
Json retellKayitGovdesi(const YzIstek& istek, const std::string& ajanId);
// The body as the log shows it: the call's facts replaced by their sorted names.
std::string retellKayitGunlukte(const Json& govde);

// The agent's identifier: `ajan` itself when it is one ("agent_..."), else the one voice
// agent of that name (letter case ignored) found by listing the agents at `adres`.
Sonuc<std::string> retellAjanKimligi(std::string_view adres, std::string_view anahtar, std::string_view ajan);

// Registers the call and runs its SIP call until it ends. Without the exchange's lock.
Hata retellCalis(Santral& s, YzUc& uc, const YzIstek& istek);

}  // namespace santral
