#pragma once
// AI voice agents in calls: which provider may join a call.
// Every function taking a Santral expects the exchange's lock held.
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "santral/cagri.h"
#include "santral/santral.h"
#include "santral/temel/hata.h"

namespace santral {

// Every log line about the AI starts with this.
inline constexpr std::string_view kYZGunlukOnEki = "yapay zekâ: ";

// The provider's name as users see it ("openai" → "ChatGPT", "retell" → "Retell"); empty
// for an unknown provider.
std::string_view yzAdi(std::string_view saglayici);

// The AI settings' checks; the first failing one's message, none when they all pass.
Hata yzAyarDenetle(const YZAyar& a);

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

// A device hands its connected outside call `no` over to the AI and leaves it.
Hata yzDevretKilitli(Santral& s, const std::shared_ptr<Baglanti>& b, const std::string& no) REQUIRES(s.mu);
// The AI answers the outside call `no` that rings on the device, in its place.
Hata yzAcKilitli(Santral& s, const std::shared_ptr<Baglanti>& b, const std::string& no) REQUIRES(s.mu);
// Adds the AI leg to a call whose `yz` names the provider and starts its link; nothing
// when the call has one already. The link's task removes the leg when the link ends; the
// leg's removal (cikarKilitli) stops the link.
void yzBaglanKilitli(Santral& s, Cagri& c) REQUIRES(s.mu);

// The tasks of the AI links, one per AI leg. Its destructor stops every link and waits
// until their tasks have finished with the exchange.
struct YzGorevleri {
  YzGorevleri() = default;
  YzGorevleri(const YzGorevleri&) = delete;
  YzGorevleri& operator=(const YzGorevleri&) = delete;
  ~YzGorevleri();
  // Runs `is` on a thread of its own; `uc` is stopped should the exchange end first.
  void baslat(const std::shared_ptr<YzUc>& uc, std::function<void()> is);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::weak_ptr<YzUc>> uclar_;  // guarded by mu_
  int calisan_ = 0;                         // guarded by mu_
};

}  // namespace santral
