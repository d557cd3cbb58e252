#pragma once
// Runs the exchange in this process (the child, -cocuk).
#include "gunluk.h"
#include "komut_satiri.h"

namespace santral {

// Child exit codes, the contract with the watchdog.
enum CikisKodu : int {
  kCikisBekciGitti = 0,
  kCikisHata = 1,
  kCikisKomutSatiri = 2,
  kCikisKapiMesgul = 3,
  kCikisKapat = 4,
  kCikisYenidenBaslat = 5,
};

// Creates the exchange, opens its ports, logs the ready line and serves. Returns only
// the codes 1 and 3; every other end leaves the process directly with its code.
// `bekciIzle`: end the process with 0 when standard input reaches its end.
int santralCalistir(const Secenekler& s, Gunlukcu& gunluk, bool bekciIzle);

}  // namespace santral
