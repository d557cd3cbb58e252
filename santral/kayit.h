#pragma once
// Call recordings, voicemail, the voicemail greeting and the call history.
#include "santral/santral.h"

namespace santral {

bool kayitGerekKilitli(const Santral& s, int hat) REQUIRES(s.mu);
std::string kayitKlasoruKilitli(const Santral& s) REQUIRES(s.mu);
void kayitBaslatKilitli(Santral& s, Cagri& c) REQUIRES(s.mu);
void kayitAcKilitli(Santral& s, Cagri& c) REQUIRES(s.mu);
Hata kayitDegistirKilitli(Santral& s, const std::shared_ptr<Baglanti>& b, const std::string& no, bool ac) REQUIRES(s.mu);
void kayitBildirKilitli(Santral& s, Cagri& c) REQUIRES(s.mu);
void sesliMesajKilitli(Santral& s, Cagri& c, const std::string& sahip, bool yalnizBip) REQUIRES(s.mu);
Hata karsilamaKaydiKilitli(Santral& s, const std::shared_ptr<Baglanti>& b) REQUIRES(s.mu);
void gecmisYazKilitli(Santral& s, const Cagri& c) REQUIRES(s.mu);
// Queues finishing a call's or a leg's recording (failures are logged) and lets it go.
void kayitKapatKilitli(Santral& s, KayitTutamagi& k) REQUIRES(s.mu);

}  // namespace santral
