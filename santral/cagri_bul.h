#pragma once
// Finding the call a command names by its number.
#include <memory>
#include <string>

#include "santral/santral.h"

namespace santral {

inline constexpr const char* kGorusmeYok = "böyle bir görüşme yok";

// The call registered under `no`, or null. The pointer keeps the call alive for the
// caller's whole operation: ending it (a voicemail that tidies itself away, say) must not
// leave a dangling reference.
inline std::shared_ptr<Cagri> cagriBulKilitli(Santral& s, const std::string& no) REQUIRES(s.mu) {
  auto it = s.cagriAlani.cagrilar.find(no);
  return it == s.cagriAlani.cagrilar.end() ? nullptr : it->second;
}

}  // namespace santral
