/*
 * Limits events per kind with token buckets refilled on demand under one mutex, counting refusals
 * until the next allowed event reports and clears them.
 */
#include "santral/temel/siklik.h"

#include <algorithm>
#include <utility>

namespace santral {

bool SiklikSiniri::izin(const void* tur, std::uint64_t& atlanan, Saat::time_point simdi) {
  std::lock_guard kilit(mu_);
  // A kind seen for the first time starts with a full bucket and needs no refill.
  auto [it, yeni] = kovalar_.try_emplace(tur, Kova{kova_, simdi});
  Kova& k = it->second;
  if (!yeni && simdi > k.dolum) {
    auto eklenecek = (simdi - k.dolum) / aralik_;
    if (eklenecek > 0) {
      k.jeton = static_cast<int>(std::min<decltype(eklenecek)>(kova_, k.jeton + eklenecek));
      k.dolum += eklenecek * aralik_;
    }
  }
  if (k.jeton == 0) {
    ++k.atlanan;
    return false;
  }
  if (k.jeton == kova_) k.dolum = simdi;  // a full bucket gains nothing while it waits
  --k.jeton;
  atlanan = std::exchange(k.atlanan, 0);
  return true;
}

}  // namespace santral
