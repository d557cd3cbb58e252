#pragma once
// Internal calls: dialling an extension, ringing, the ring sequence of a line, answering,
// picking up and hanging up.
#include "santral/santral.h"

namespace santral {

Hata araKilitli(Santral& s, const std::shared_ptr<Baglanti>& b, const std::string& hedef, int hat) REQUIRES(s.mu);
int caldirKilitli(Santral& s, Cagri& c, const std::vector<std::string>& numaralar) REQUIRES(s.mu);
void siraBaslatKilitli(Santral& s, Cagri& c, std::vector<SiraAdimi> adimlar, std::size_t i, std::string sahip) REQUIRES(s.mu);
void hatSirasiKilitli(Santral& s, Cagri& c) REQUIRES(s.mu);
Hata cevaplaKilitli(Santral& s, const std::shared_ptr<Baglanti>& b, const std::string& no) REQUIRES(s.mu);
Hata alKilitli(Santral& s, const std::shared_ptr<Baglanti>& b, const std::string& no) REQUIRES(s.mu);
Hata kapatKilitli(Santral& s, const std::shared_ptr<Baglanti>& b, const std::string& no) REQUIRES(s.mu);
std::string cihazAdiKilitli(const Santral& s, const std::string& id) REQUIRES(s.mu);

}  // namespace santral
