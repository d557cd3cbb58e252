#include "santral/temel/siklik.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace santral {
namespace {

// Adds the tokens earned since `dolum`, up to `kova`.
template <class Zaman, class Sure>
void doldur(int& jeton, Zaman& dolum, int kova, Sure aralik, Zaman simdi) {
  if (simdi <= dolum) return;
  auto eklenecek = (simdi - dolum) / aralik;
  if (eklenecek > 0) {
    jeton = static_cast<int>(std::min<decltype(eklenecek)>(kova, jeton + eklenecek));
    dolum += eklenecek * aralik;
  }
}

}  // namespace

bool SiklikSiniri::izin(const void* tur, std::uint64_t& atlanan, Saat::time_point simdi) {
  std::lock_guard kilit(mu_);
  auto [it, yeni] = kovalar_.try_emplace(tur, Kova{kova_, simdi});
  Kova& k = it->second;
  if (!yeni) doldur(k.jeton, k.dolum, kova_, aralik_, simdi);
  if (k.jeton == 0) {
    ++k.atlanan;
    return false;
  }
  if (k.jeton == kova_) k.dolum = simdi;  // a full bucket gains nothing while it waits
  --k.jeton;
  atlanan = std::exchange(k.atlanan, 0);
  return true;
}

KaynakSiniri::Karar KaynakSiniri::izin(std::uint64_t kaynak, Saat::time_point simdi) {
  auto it = kaynaklar_.find(kaynak);
  if (it != kaynaklar_.end()) {
    doldur(it->second.jeton, it->second.dolum, kaynak_.kova, kaynak_.aralik, simdi);
    if (it->second.jeton == 0) return Karar::kaynak;
  } else if (kaynaklar_.size() >= enCok_) {
    for (auto k = kaynaklar_.begin(); k != kaynaklar_.end();) {
      doldur(k->second.jeton, k->second.dolum, kaynak_.kova, kaynak_.aralik, simdi);
      k = k->second.jeton == kaynak_.kova ? kaynaklar_.erase(k) : std::next(k);
    }
    if (kaynaklar_.size() >= enCok_) return Karar::kaynak;
  }
  doldur(ortak_.jeton, ortak_.dolum, toplam_.kova, toplam_.aralik, simdi);
  if (ortak_.jeton == 0) return Karar::toplam;
  if (ortak_.jeton == toplam_.kova) ortak_.dolum = simdi;
  --ortak_.jeton;
  if (it == kaynaklar_.end()) {
    kaynaklar_.emplace(kaynak, Kova{kaynak_.kova - 1, simdi});
  } else {
    if (it->second.jeton == kaynak_.kova) it->second.dolum = simdi;
    --it->second.jeton;
  }
  return Karar::izin;
}

}  // namespace santral
