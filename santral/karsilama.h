#pragma once
// The greeting of a SIM line: the exchange answers the call itself, plays the line's
// announcements, reads the caller's keys and rings the chosen extension, or falls back to
// the line's ring sequence or voicemail. Also the business-hours test and the check of the
// greeting settings.
//
// Every function taking a Santral expects the exchange's lock held.
#include <memory>
#include <string_view>

#include "santral/ayar.h"
#include "santral/cagri.h"
#include "santral/dtmf.h"
#include "santral/kayit_yazici.h"
#include "santral/santral.h"
#include "santral/temel/hata.h"

namespace santral {

// A call while the line's greeting handles it.
struct Ivr {
  Karsilama ayar;      // the line's settings when the call arrived
  bool mesaide = false;
  KarsilamaAsamasi asama = KarsilamaAsamasi::yok;
  int cal = 0;         // transfer announcements started in this cycle
  std::string dahili;  // extension digits keyed so far
  dtmfOkuyucu dtmf;
  std::int64_t kare = 0;  // caller frames seen; -1 once the diagnostics are closed
  int tepe = 0;           // highest absolute sample heard from the caller
  KayitTutamagi tani;  // the caller's audio, when diagnostics are asked for

  // One frame of the caller: counted, measured, written to the diagnostics file, read for
  // a key. The key that completes a press, or 0.
  char arayanKaresi(std::span<const std::int16_t, kCerceveOrnek> k);
};

// Minutes since midnight of "HH:MM"; a text not exactly five characters long gives 0, a
// part that is not a number counts as 0.
int saatDk(std::string_view saat);
// Within business hours on weekday `gun` (0 = Sunday) at `dakika` past local midnight.
// Hours whose end is before their start run past midnight into the next day; equal start
// and end are never within hours.
bool mesaideMi(const Mesai& m, int gun, int dakika);
// The same for a moment, in local time.
bool mesaideMi(const Mesai& m, SistemSaati::time_point an);

// Checks the greeting and business-hours settings of a candidate: line keys, AI agent ids,
// menu keys and targets, opening times and working days. The first failure is returned.
Hata karsilamaDenetle(const Ayar& aday);

// Lets the line's greeting take a call that has just arrived on SIM leg `gsm`. False when
// the line has no usable greeting: the caller then starts the ring sequence.
bool ivrBaslatKilitli(Santral& s, Cagri& c, const std::shared_ptr<Bacak>& gsm) REQUIRES(s.mu);
// A key the caller pressed, found by the mixing clock.
void ivrTusKilitli(Santral& s, Cagri& c, char tus) REQUIRES(s.mu);
// The extension chosen in the menu cannot be reached (it rejected, or rang out).
void ivrUlasilamadiKilitli(Santral& s, Cagri& c) REQUIRES(s.mu);
// Ends the greeting; the call becomes an ordinary call.
void ivrBitirKilitli(Santral& s, Cagri& c) REQUIRES(s.mu);
// Logs how much caller audio the greeting heard and closes its diagnostics file; once.
void ivrTaniKapatKilitli(Santral& s, Cagri& c) REQUIRES(s.mu);

}  // namespace santral
