#pragma once
// The outgoing queue of one device link, shared by the transports (the device TCP link and
// the computer's phone). It stays bounded by shedding what a device can do without rather
// than by dropping the link:
//
// - Coalescing, on every message. A state message (ringing `caliyor`, `baglandi`,
//   `bekletme`, `kayit`) replaces the queued one of the same kind for the same call, as
//   long as nothing else about that call was queued after it; `bitti` drops the state
//   messages queued for its call since the last other message about it, and is dropped
//   itself when one of them was the call's still unsent `caliyor` (the device never learns
//   of a call that rang and ended while it was not reading). The newest `izin`, `rehber`
//   and `sms_liste` replace a queued one; `yokla` and `nabiz` already queued, and a `hata`
//   with the same text and call, make a new one needless; keys for the same SIM leg join
//   the queued `gsm_tus` up to 20 keys.
// - Shedding, when the queue is full: the oldest queued notice that can be lost (ringing,
//   hold notices, probes and their answers, error replies) makes room; a new one of those
//   is dropped when nothing older can be.
// - Only a message that cannot be shed, finding no room after that, reports the queue
//   full: the link is then closed. The main phone's link has extra room for those
//   (yedekAyarla).
//
// What is kept keeps its order; a replaced message takes its place in the queue, with the
// newer position in the ordered writer. Not thread-safe: the transport guards it.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "santral/mesaj.h"

namespace santral {

// What happened to a message given to the queue.
enum class KuyrukSonucu {
  kondu,     // queued at the end
  birlesti,  // merged with or made needless by a queued one
  atildi,    // dropped to keep the queue bounded (itself, or an older notice in its place)
  dolu,      // does not fit and cannot be shed: the link must close
};

struct KuyrukOgesi {
  Mesaj m;
  std::uint64_t sira = 0;  // the ordered writer's newest job when it was queued
};

class CikisKuyrugu {
 public:
  explicit CikisKuyrugu(std::size_t sigar) : sigar_(sigar) {}

  KuyrukSonucu koy(Mesaj m, std::uint64_t sira);
  // The oldest message, taken off the queue; nothing when empty.
  std::optional<KuyrukOgesi> al();
  // Messages that cannot be shed may use `n` places beyond the capacity.
  void yedekAyarla(std::size_t n) { yedek_ = n; }

  std::size_t boyut() const { return q_.size(); }
  bool bos() const { return q_.empty(); }
  const std::deque<KuyrukOgesi>& ogeler() const { return q_; }

 private:
  bool birlestir(Mesaj& m, std::uint64_t sira);

  std::deque<KuyrukOgesi> q_;
  std::size_t sigar_;
  std::size_t yedek_ = 0;
};

// Can this message be lost when the queue is full?
bool atilabilir(const Mesaj& m);

}  // namespace santral
