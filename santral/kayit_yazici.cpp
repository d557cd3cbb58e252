/*
 * Runs one thread that does the file work of all recordings from a single ordered queue. Callers
 * add entries under a short lock, into a ring or, when that is full, a deque; calis takes them out
 * one at a time and isle carries them out with the lock released. Only frames are limited in
 * number, so an open or a close is never refused. Two counters, entries queued and entries done,
 * let bekle know when earlier work is finished.
 */
#include "santral/kayit_yazici.h"

#include <algorithm>

#include "santral/temel/dosya.h"

namespace santral {
namespace {

// Room in the ring for control entries beyond the frames; more go to the overflow list.
constexpr std::size_t kDenetimPayi = 256;

}  // namespace

// The queued entry shares ownership, so the recording outlives its holder until its last frame is
// handled. The object must therefore be owned by a shared_ptr, as ac makes it.
bool KayitDosyasi::yaz(std::span<const std::int16_t, kCerceveOrnek> kare) {
  return kuyruk_.yaz(shared_from_this(), kare);
}

KayitYazici::KayitYazici(std::function<void(std::uint64_t)> dustu, std::size_t kareSiniri)
    : dustu_(std::move(dustu)), kareSiniri_(kareSiniri), halka_(kareSiniri + kDenetimPayi) {
  // Started in the body, when the members calis uses have been constructed.
  is_ = std::thread([this] { calis(); });
}

KayitYazici::~KayitYazici() {
  {
    std::lock_guard k(mu_);
    dur_ = true;
  }
  // calis stops only once ring and deque are both empty, so join waits for all queued files.
  cv_.notify_all();
  is_.join();
}

KayitTutamagi KayitYazici::ac(std::string yol, std::string klasor, bool tut, std::function<void(Hata)> acilamadi) {
  auto k = std::make_shared<KayitDosyasi>(*this, std::move(yol), tut);
  Is is;
  is.tur = Tur::ac;
  is.k = k;
  is.klasor = std::move(klasor);
  is.acilamadi = std::move(acilamadi);
  {
    std::lock_guard l(mu_);
    koy(std::move(is));
  }
  cv_.notify_one();
  return k;
}

bool KayitYazici::yaz(const KayitTutamagi& k, std::span<const std::int16_t, kCerceveOrnek> kare) {
  std::uint64_t dusenler = 0;
  {
    std::lock_guard l(mu_);
    // Counts waiting frames in the ring and the deque together, for all files.
    if (bekleyenKare_ >= kareSiniri_) {
      dusenler = ++dusen_;
    } else {
      ++bekleyenKare_;
      ++konan_;
      Is* yer;
      if (tasma_.empty() && sayi_ < halka_.size()) {
        // The index wraps: with the default 756 slots, `bas_` 750 and `sayi_` 10, the frame goes
        // to slot 4.
        yer = &halka_[(bas_ + sayi_) % halka_.size()];
        ++sayi_;
      } else {
        yer = &tasma_.emplace_back();
      }
      yer->tur = Tur::kare;
      yer->k = k;
      std::copy(kare.begin(), kare.end(), yer->ornek.begin());
    }
  }
  if (dusenler) {
    // Called after mu_ is released, so a slow callback does not hold up the queue.
    if (dustu_) dustu_(dusenler);
    return false;
  }
  cv_.notify_one();
  return true;
}

void KayitYazici::kapat(const KayitTutamagi& k, std::function<void(KayitSonu)> bitti, bool sessizseSil) {
  Is is;
  is.tur = Tur::kapat;
  is.k = k;
  is.bitti = std::move(bitti);
  is.sessizseSil = sessizseSil;
  {
    std::lock_guard l(mu_);
    koy(std::move(is));
  }
  cv_.notify_one();
}

void KayitYazici::vazgec(const KayitTutamagi& k) {
  Is is;
  is.tur = Tur::vazgec;
  is.k = k;
  {
    std::lock_guard l(mu_);
    koy(std::move(is));
  }
  cv_.notify_one();
}

void KayitYazici::koy(Is&& is) {
  ++konan_;
  // Once anything overflowed, everything after it goes there too: order is kept.
  if (tasma_.empty() && sayi_ < halka_.size()) {
    halka_[(bas_ + sayi_) % halka_.size()] = std::move(is);
    ++sayi_;
  } else {
    tasma_.push_back(std::move(is));
  }
}

void KayitYazici::bekle() {
  std::unique_lock l(mu_);
  // A snapshot: entries queued later do not lengthen the wait. Calling this from a callback would
  // never return, since the running entry is counted as done only after its callback ends.
  const std::uint64_t hedef = konan_;
  bittiCv_.wait(l, [&] { return biten_ >= hedef; });
}

std::uint64_t KayitYazici::dusen() const {
  std::lock_guard l(mu_);
  return dusen_;
}

void KayitYazici::calis() {
  std::unique_lock l(mu_);
  for (;;) {
    cv_.wait(l, [&] { return sayi_ > 0 || !tasma_.empty() || dur_; });
    if (sayi_ == 0 && tasma_.empty()) break;  // stopping, and nothing left
    Is is;
    // The ring goes first because anything in the deque is newer than everything in the ring.
    if (sayi_ > 0) {
      is = std::move(halka_[bas_]);
      bas_ = (bas_ + 1) % halka_.size();
      --sayi_;
    } else {
      is = std::move(tasma_.front());
      tasma_.pop_front();
    }
    if (is.tur == Tur::kare) --bekleyenKare_;
    l.unlock();
    isle(is);
    is = Is{};  // the file and the callbacks are let go outside the queue's lock
    l.lock();
    // Raised only after the callback has run and the entry is released, which is what bekle relies
    // on.
    ++biten_;
    bittiCv_.notify_all();
  }
}

void KayitYazici::isle(Is& is) {
  KayitDosyasi& k = *is.k;
  switch (is.tur) {
    case Tur::kare:
      // Null when the open failed or the file is already finished; the frame is then thrown away.
      if (k.yazici_) {
        k.yazici_->yaz(is.ornek);
        k.n_.store(k.yazici_->n(), std::memory_order_relaxed);
      }
      break;
    case Tur::ac: {
      Hata h = is.klasor.empty() ? Hata{} : klasorYap(is.klasor);
      if (!h) {
        auto y = WavYazici::ac(k.yol_);
        if (y) {
          k.yazici_ = std::move(*y);
          if (k.tut_) k.yazici_->ornekleriTut();
        } else {
          h = y.error();
        }
      }
      if (h && is.acilamadi) is.acilamadi(std::move(h));
      break;
    }
    case Tur::kapat: {
      KayitSonu son;
      if (k.yazici_) {
        son.acildi = true;
        son.ornekler = k.yazici_->tutulanlariAl();
        // all_of is true for an empty list, so a recording without a single kept sample is removed
        // as silent too.
        if (is.sessizseSil &&
            std::all_of(son.ornekler.begin(), son.ornekler.end(), [](std::int16_t o) { return o == 0; })) {
          k.yazici_->vazgec();
          son.vazgecildi = true;
        } else {
          son.hata = k.yazici_->kapat();
        }
        k.yazici_.reset();
      }
      // Runs even if the file never opened, with `acildi` false.
      if (is.bitti) is.bitti(std::move(son));
      break;
    }
    case Tur::vazgec:
      if (k.yazici_) k.yazici_->vazgec();
      k.yazici_.reset();
      break;
  }
}

}  // namespace santral
