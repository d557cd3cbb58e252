#pragma once
// Internal calls: dialling an extension, ringing, the ring sequence of a line, answering,
// picking up and hanging up.
#include <string_view>

#include "santral/santral.h"

namespace santral {

// Calls a device may have open at once (its own legs that are not just ringing at it, so a
// room entered twice counts twice): one talking, one held and a consultation.
inline constexpr int kEnCokAcikGorusme = 3;

// The bounds of device commands that start calls or ring devices (state in
// CihazAlani::sinirlar, per device). sinirDenetleKilitli runs before the command and
// refuses it when the bound is spent; sinirHarcaKilitli after a command that did what it
// was asked, which alone costs a token (a refused command costs its sender one coalesced
// error reply). `ara`, `danis` and `al` may not open more than kEnCokAcikGorusme calls and
// take a call attempt, as do `aktar` and `aktar_tamam`; `tus` takes a key token;
// `gsm_gelen` a token of its own, so an office phone's bounds never touch the main phone's
// SIM calls. The first refusal after a command that went through is logged, the rest of
// that run is not.
Hata sinirDenetleKilitli(Santral& s, const Baglanti& b, std::string_view komut) REQUIRES(s.mu);
void sinirHarcaKilitli(Santral& s, const Baglanti& b, std::string_view komut) REQUIRES(s.mu);
// The device's own legs that are not just ringing at it.
int acikGorusmeKilitli(const Santral& s, const Baglanti& b) REQUIRES(s.mu);

Hata araKilitli(Santral& s, const std::shared_ptr<Baglanti>& b, const std::string& hedef, int hat) REQUIRES(s.mu);
int caldirKilitli(Santral& s, Cagri& c, const std::vector<std::string>& numaralar) REQUIRES(s.mu);
void siraBaslatKilitli(Santral& s, Cagri& c, std::vector<SiraAdimi> adimlar, std::size_t i, std::string sahip) REQUIRES(s.mu);
void hatSirasiKilitli(Santral& s, Cagri& c) REQUIRES(s.mu);
Hata cevaplaKilitli(Santral& s, const std::shared_ptr<Baglanti>& b, const std::string& no) REQUIRES(s.mu);
Hata alKilitli(Santral& s, const std::shared_ptr<Baglanti>& b, const std::string& no) REQUIRES(s.mu);
Hata kapatKilitli(Santral& s, const std::shared_ptr<Baglanti>& b, const std::string& no) REQUIRES(s.mu);
std::string cihazAdiKilitli(const Santral& s, const std::string& id) REQUIRES(s.mu);

}  // namespace santral
