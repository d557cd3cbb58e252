#pragma once
// AI voice agents in calls: which provider may join a call.
// Every function taking a Santral expects the exchange's lock held.
#include <map>
#include <string>
#include <string_view>

#include "santral/cagri.h"
#include "santral/santral.h"
#include "santral/temel/hata.h"

namespace santral {

// Every log line about the AI starts with this.
inline constexpr std::string_view kYZGunlukOnEki = "yapay zekâ: ";

// The provider's name as users see it ("openai" → "ChatGPT", "retell" → "Retell"); empty
// for an unknown provider.
std::string_view yzAdi(std::string_view saglayici);

// Stores a provider's API key in the vault, or deletes it for an empty key, and logs
// which. Touches the disk and the user's secret store: never under the lock.
Hata yzAnahtarYaz(Santral& s, std::string_view saglayici, std::string_view anahtar) EXCLUDES(s.mu);

// May an AI agent join call `c`? The provider to use (the "saglayici" setting, "retell"
// when empty), or the first reason it may not.
Sonuc<std::string> yzHazirKilitli(const Santral& s, const Cagri& c) REQUIRES(s.mu);

// The AI calls `numara` itself with provider `saglayici` (the setting when empty) and the
// call's facts `bilgi`: the new call's number, or the first reason it may not. A refusal
// is logged.
Sonuc<std::string> yzAraKilitli(Santral& s, const std::string& numara, const std::string& saglayici,
                                const std::map<std::string, std::string>& bilgi) REQUIRES(s.mu);

}  // namespace santral
