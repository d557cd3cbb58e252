#pragma once
// In-call features of a device: hold and resume, blind and consulted transfer, merging two
// calls, keypad tones into an outside call; park slots 71-73, conference rooms 81-83 and
// the directory. Every function here expects the exchange's lock held.
#include <memory>
#include <string>
#include <vector>

#include "santral/santral.h"

namespace santral {

// ---- hold, transfer, consultation, merge, keys (aktarma.cpp) ----

// The device's own leg in a call (not a GSM leg), or none.
std::shared_ptr<Bacak> cihazBacagiKilitli(const Cagri& c, const Baglanti& b);

// Holds (`ac`) or resumes the device's leg and tells every device leg of the call.
Hata bekletKilitli(Santral& s, const std::shared_ptr<Baglanti>& b, const std::string& no, bool ac) REQUIRES(s.mu);
// Checks a transfer target for the device `b` transferring call `c` on line `hat`.
Hata hedefDenetleKilitli(Santral& s, const Baglanti& b, const Cagri& c, const std::string& hedef, int hat) REQUIRES(s.mu);
// Blind transfer: the device leaves, the rest of the call goes to `hedef`.
Hata aktarKilitli(Santral& s, const std::shared_ptr<Baglanti>& b, const std::string& no, const std::string& hedef,
                  int hat) REQUIRES(s.mu);
// Consultation: holds the device's leg and dials `hedef` as "ara" does.
Hata danisKilitli(Santral& s, const std::shared_ptr<Baglanti>& b, const std::string& no, const std::string& hedef,
                  int hat) REQUIRES(s.mu);

// Two calls the device takes part in, with its leg in each.
struct IkiGorusme {
  std::shared_ptr<Cagri> birinci, ikinci;
  std::shared_ptr<Bacak> birinciBacak, ikinciBacak;
};
Sonuc<IkiGorusme> ikiGorusmeKilitli(Santral& s, const Baglanti& b, const std::string& birinci,
                                    const std::string& ikinci) REQUIRES(s.mu);
// Completes a consulted transfer: the parties of `ikinci` join `birinci`, the device leaves both.
Hata aktarTamamKilitli(Santral& s, const std::shared_ptr<Baglanti>& b, const std::string& birinci,
                       const std::string& ikinci) REQUIRES(s.mu);
// Merges `ikinci` into `birinci`; the device stays, talking, in `birinci`.
Hata birlestirKilitli(Santral& s, const std::shared_ptr<Baglanti>& b, const std::string& birinci,
                      const std::string& ikinci) REQUIRES(s.mu);
// Sends keypad tones to every SIM line leg of the call.
Hata tusKilitli(Santral& s, const std::shared_ptr<Baglanti>& b, const std::string& no, const std::string& tuslar) REQUIRES(s.mu);

// ---- park slots, rooms, directory (park_oda.cpp) ----

bool parkYeriMi(const std::string& no);  // "71", "72", "73"
bool odaMi(const std::string& no);       // "81", "82", "83"
// The call of kind `tur` (CagriTuru::park or CagriTuru::oda) at place `yer`, or none.
Cagri* yerdekiCagriKilitli(const Santral& s, CagriTuru tur, const std::string& yer) REQUIRES(s.mu);

// Arms the park time-out of a call just parked.
void parkZamanlaKilitli(Santral& s, Cagri& c) REQUIRES(s.mu);
// What the park time-out does: rings every device, then the slot's voicemail.
void parkSuresiDolduKilitli(Santral& s, Cagri& c) REQUIRES(s.mu);
// Takes the call parked at `yer` (dialling 71-73).
Hata parkAlKilitli(Santral& s, const std::shared_ptr<Baglanti>& b, const std::string& yer) REQUIRES(s.mu);
// Enters room `oda`, opening it when it is empty (dialling 81-83).
void odayaGirKilitli(Santral& s, const std::shared_ptr<Baglanti>& b, const std::string& oda) REQUIRES(s.mu);
// Moves every remaining party of `c` into room `oda` (a blind transfer to 81-83).
void odayaTasiKilitli(Santral& s, Cagri& c, const std::string& oda) REQUIRES(s.mu);
// Every configured device with its presence, then the park slots and the rooms.
std::vector<Kisi> rehberKilitli(const Santral& s) REQUIRES(s.mu);

}  // namespace santral
