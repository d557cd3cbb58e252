/*
 * Answers a source only when its own bucket and the shared one both hold a token, refilling
 * buckets from elapsed time as they are consulted and testing the source first, so that one over
 * its limit costs the shared bucket nothing.
 */
#include "santral/temel/kaynak_siniri.h"

#include <algorithm>
#include <iterator>

namespace santral {

void KaynakSiniri::Kova::doldur(const Olcu& o, Saat::time_point simdi) {
  if (simdi <= dolum) return;
  const auto eklenecek = (simdi - dolum) / o.aralik;
  if (eklenecek > 0) {
    jeton = static_cast<int>(std::min<decltype(eklenecek)>(o.kova, jeton + eklenecek));
    // Moves on by whole intervals only, so the rest counts toward the next token: after 2.5
    // intervals two are added and half an interval stays.
    dolum += eklenecek * o.aralik;
  }
}

bool KaynakSiniri::Kova::al(const Olcu& o, Saat::time_point simdi) {
  if (jeton == 0) return false;
  if (jeton == o.kova) dolum = simdi;  // a full bucket gains nothing while it waits
  --jeton;
  return true;
}

KaynakSiniri::Karar KaynakSiniri::izin(std::uint64_t kaynak, Saat::time_point simdi) {
  auto it = kaynaklar_.find(kaynak);
  if (it != kaynaklar_.end()) {
    it->second.doldur(kaynak_, simdi);
    if (it->second.jeton == 0) return Karar::kaynak;
  } else if (kaynaklar_.size() >= enCok_) {
    for (auto k = kaynaklar_.begin(); k != kaynaklar_.end();) {
      k->second.doldur(kaynak_, simdi);
      k = k->second.jeton == kaynak_.kova ? kaynaklar_.erase(k) : std::next(k);
    }
    if (kaynaklar_.size() >= enCok_) return Karar::kaynak;
  }
  ortak_.doldur(toplam_, simdi);
  if (!ortak_.al(toplam_, simdi)) return Karar::toplam;
  if (it == kaynaklar_.end()) it = kaynaklar_.emplace(kaynak, Kova{kaynak_.kova, simdi}).first;
  it->second.al(kaynak_, simdi);
  return Karar::izin;
}

}  // namespace santral
