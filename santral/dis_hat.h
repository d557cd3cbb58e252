#pragma once
// Outside lines through the main phone: number classes, permissions, the daily limit,
// outgoing and incoming SIM calls.
#include "santral/santral.h"

namespace santral {

Hata disIzinKilitli(Santral& s, const Cihaz& c, int hat, const std::string& numara) REQUIRES(s.mu);
double bugunKullanimKilitli(Santral& s) REQUIRES(s.mu);
void kullanimEkleKilitli(Santral& s, double saniye) REQUIRES(s.mu);
// Queues saving `kullanim` to kullanim.json (failures are ignored).
void kullanimYazKilitli(Santral& s) REQUIRES(s.mu);
bool gsmMesgulKilitli(const Santral& s) REQUIRES(s.mu);
Hata disAraKilitli(Santral& s, const std::shared_ptr<Baglanti>& b, Cagri* c, const std::string& numara, int hat) REQUIRES(s.mu);
Hata gsmGelenKilitli(Santral& s, const std::shared_ptr<Baglanti>& b, const std::string& numara, int hat) REQUIRES(s.mu);
Hata gsmDurumKilitli(Santral& s, const std::shared_ptr<Baglanti>& b, const std::string& no, const std::string& durum) REQUIRES(s.mu);

}  // namespace santral
