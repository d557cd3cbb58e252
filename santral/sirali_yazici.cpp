/*
 * Runs queued jobs one at a time on a thread owned by the object. koy numbers a job under mu_ and
 * puts it at the back of kuyruk_; calis takes from the front, runs the job with mu_ released, then
 * moves biten_ forward, which wakes bekle and releases the callbacks held by haberVer. The
 * destructor sets dur_ and joins, and calis returns only once the queue is empty.
 */
#include "santral/sirali_yazici.h"

#include <utility>
#include <vector>

namespace santral {

SiraliYazici::SiraliYazici(std::function<void(std::uint64_t)> dustu, std::size_t baytSiniri)
    : dustu_(std::move(dustu)), baytSiniri_(baytSiniri) {
  is_ = std::thread([this] { calis(); });
}

SiraliYazici::~SiraliYazici() {
  {
    std::lock_guard k(mu_);
    dur_ = true;
  }
  cv_.notify_all();
  is_.join();
}

std::uint64_t SiraliYazici::koy(std::string anahtar, std::size_t boy, std::function<void()> is) {
  std::uint64_t dusenler = 0, sira = 0;
  {
    std::lock_guard k(mu_);
    // An empty queue takes a job of any size, so one bigger than the limit can still be written.
    if (bayt_ + boy > baytSiniri_ && !kuyruk_.empty()) {
      dusenler = ++dusen_;
    } else {
      sira = ++konan_;
      bayt_ += boy;
      if (!anahtar.empty()) enYeni_[anahtar] = sira;
      kuyruk_.push_back(Is{sira, std::move(anahtar), boy, std::move(is)});
    }
  }
  if (dusenler) {
    if (dustu_) dustu_(dusenler);
    return 0;
  }
  cv_.notify_one();
  return sira;
}

std::uint64_t SiraliYazici::konan() const {
  std::lock_guard k(mu_);
  return konan_;
}

std::uint64_t SiraliYazici::biten() const {
  std::lock_guard k(mu_);
  return biten_;
}

void SiraliYazici::bekle(std::uint64_t sira) {
  std::unique_lock k(mu_);
  bittiCv_.wait(k, [&] { return biten_ >= sira; });
}

void SiraliYazici::haberVer(std::uint64_t sira, std::function<void()> f) {
  {
    std::lock_guard k(mu_);
    if (biten_ < sira) {
      haberler_.emplace(sira, std::move(f));
      return;
    }
  }
  f();
}

void SiraliYazici::calis() {
  std::unique_lock k(mu_);
  for (;;) {
    cv_.wait(k, [&] { return dur_ || !kuyruk_.empty(); });
    if (kuyruk_.empty()) return;  // stopping, and nothing left
    Is is = std::move(kuyruk_.front());
    kuyruk_.pop_front();
    // A snapshot with a newer one queued behind it is skipped.
    bool yap = true;
    if (!is.anahtar.empty()) {
      auto it = enYeni_.find(is.anahtar);
      // Only the newest job of a key erases its entry, so the lookup finds one for each older job.
      // With a1 and a2 numbered 1 and 2, job 1 sees 2 and is skipped.
      if (it->second == is.sira) enYeni_.erase(it);
      else yap = false;
    }
    k.unlock();
    if (yap && is.yap) is.yap();
    // Frees the captures before mu_ is taken again.
    is.yap = nullptr;
    k.lock();
    bayt_ -= is.boy;
    biten_ = is.sira;
    std::vector<std::function<void()>> hazir;
    for (auto it = haberler_.begin(); it != haberler_.end() && it->first <= biten_;) {
      hazir.push_back(std::move(it->second));
      it = haberler_.erase(it);
    }
    bittiCv_.notify_all();
    if (!hazir.empty()) {
      k.unlock();
      for (auto& f : hazir) f();
      k.lock();
    }
  }
}

}  // namespace santral
