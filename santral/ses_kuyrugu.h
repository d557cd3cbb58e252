#pragma once
// What a passive leg plays: sounds one after another. Each sound is immutable and shared
// with whoever else holds it (the sound cache, the voicemail greeting), so queueing one
// costs a pointer however long it is: the exchange's lock is never held for a copy of an
// announcement.
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>

#include "santral/wav.h"

namespace santral {

using PaylasilanSes = std::shared_ptr<const Ornekler>;

class SesKuyrugu {
 public:
  SesKuyrugu() = default;
  explicit SesKuyrugu(PaylasilanSes ses) { ekle(std::move(ses)); }

  // Queues `ses` after what is queued; nothing for none or an empty one.
  void ekle(PaylasilanSes ses) {
    if (!ses || ses->empty()) return;
    kalan_ += ses->size();
    parcalar_.push_back(std::move(ses));
  }
  void ekle(Ornekler ses) {
    if (!ses.empty()) ekle(std::make_shared<const Ornekler>(std::move(ses)));
  }
  // Queues what `arkasi` holds; nothing may have been taken from it yet.
  void ekle(const SesKuyrugu& arkasi) {
    assert(arkasi.konum_ == 0);
    for (const PaylasilanSes& ses : arkasi.parcalar_) ekle(ses);
  }

  bool empty() const { return kalan_ == 0; }
  std::size_t size() const { return kalan_; }  // samples still to play

  // Moves the next samples into `hedef`, zeros after the end.
  void al(std::span<std::int16_t> hedef) {
    std::size_t i = 0;
    while (i < hedef.size() && !parcalar_.empty()) {
      const Ornekler& ses = *parcalar_.front();
      const std::size_t n = std::min(hedef.size() - i, ses.size() - konum_);
      std::copy_n(ses.begin() + static_cast<std::ptrdiff_t>(konum_), n, hedef.begin() + static_cast<std::ptrdiff_t>(i));
      i += n;
      konum_ += n;
      kalan_ -= n;
      if (konum_ == ses.size()) {
        parcalar_.pop_front();
        konum_ = 0;
      }
    }
    std::fill(hedef.begin() + static_cast<std::ptrdiff_t>(i), hedef.end(), std::int16_t{0});
  }

 private:
  std::deque<PaylasilanSes> parcalar_;
  std::size_t konum_ = 0;  // samples of the front sound already played
  std::size_t kalan_ = 0;
};

}  // namespace santral
