#pragma once
// The voice bridge's SIP call: one outgoing call over TCP to a hosted voice agent (or the
// owner's FreeSWITCH bridge in front of it), its audio as G.711 over RTP on UDP.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "santral/temel/hata.h"

namespace santral {

class YzUc;

inline constexpr std::string_view kVarsayilanStun = "stun.l.google.com:19302";

// The call's deadlines; tests shorten them.
struct SipSureleri {
  std::chrono::milliseconds cevap{30'000};   // for the INVITE's final answer
  std::chrono::milliseconds sesYok{5'000};   // after which missing audio is logged
  std::chrono::milliseconds byeCevap{2'000};
  std::chrono::milliseconds baglanma{10'000};
  std::chrono::milliseconds yazma{10'000};
  std::chrono::milliseconds stunCevap{700};  // per attempt
};

using SipGunluk = std::function<void(const std::string&)>;

// A SIP server text split into host and port; the port is empty when the text has none.
// IPv6 literals may stand in square brackets (then with or without a port) or bare.
std::pair<std::string, std::string> sipSunucuBol(std::string_view sunucu);

// The first SRV record of `_sip._tcp.<ad>`: target without its trailing dot, and port.
// The system's resolver answers, or the one named by the environment's KVX_DNS
// ("ip" or "ip:port", IPv4) when set.
std::optional<std::pair<std::string, std::uint16_t>> sipSrv(const std::string& ad);

// Runs the whole call: the link's audio from `uc` goes out as RTP, the far side's into
// uc.q. `hedef` is the request URI's user@host, `sunucu` where to connect (host[:port]),
// `stun` host:port, "" for the default or "-" for none; `kopru`: the server is the owner's
// FreeSWITCH bridge on the local network. Returns when the call ends: nothing when it ended
// normally from either side (the stop signal of `uc` ends it from this side).
Hata sipCagri(YzUc& uc, std::string_view hedef, std::string_view sunucu, std::string_view stun, bool kopru,
              const SipGunluk& gunluk, const SipSureleri& sureler = {});

}  // namespace santral
