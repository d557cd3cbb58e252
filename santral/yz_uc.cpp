/*
 * Passes audio frames to an AI link through a fixed ring and carries the stop and news signals to
 * the same waiter. Each change is made under one mutex and announced after its release; bekle
 * tests the stored state, so a signal given before the wait began is still seen.
 */
#include "santral/yz_uc.h"

namespace santral {

bool YzUc::gidenKoy(const Cerceve& kare) {
  {
    std::lock_guard k(mu_);
    if (adet_ == kYzGidenKapasite) return false;
    // With bas_ 48 and adet_ 5 the frame lands in slot 53 % 50 = 3.
    halka_[(bas_ + adet_) % kYzGidenKapasite] = kare;
    ++adet_;
  }
  cv_.notify_one();  // the mixing pass wakes only the link's sender
  return true;
}

YzUc::Olay YzUc::bekle(Cerceve& kare) {
  std::unique_lock k(mu_);
  cv_.wait(k, [&] { return dur_.load() || uyari_ || adet_ > 0; });
  if (dur_.load()) return Olay::dur;
  if (uyari_) {
    uyari_ = false;
    return Olay::uyari;
  }
  kare = halka_[bas_];
  bas_ = (bas_ + 1) % kYzGidenKapasite;
  --adet_;
  return Olay::kare;
}

void YzUc::uyar() {
  {
    std::lock_guard k(mu_);
    uyari_ = true;
  }
  cv_.notify_all();
}

void YzUc::kapat() {
  std::call_once(durBir_, [this] {
    {
      std::lock_guard k(mu_);
      dur_.store(true);
    }
    cv_.notify_all();
    durCv_.notify_all();
  });
}

bool YzUc::durBekle(std::chrono::milliseconds sure) {
  std::unique_lock k(mu_);
  return durCv_.wait_for(k, sure, [&] { return dur_.load(); });
}

std::size_t YzUc::gidenBoyut() {
  std::lock_guard k(mu_);
  return adet_;
}

}  // namespace santral
