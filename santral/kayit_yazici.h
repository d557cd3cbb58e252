#pragma once
// Recordings written by a thread of their own. The mixing pass hands each 20 ms frame to a
// bounded queue without waiting; the recording thread opens the files, writes the frames
// and finishes the files in the order they were queued, and reports what needs a result
// (an open that failed, a finished file) through callbacks that it runs itself.
//
// Threading: KayitYazici's functions may be called from any thread (the pass calls yaz
// with the exchange's lock held: the queue has its own short lock, never held across a
// file operation). A KayitDosyasi's file is touched only by the recording thread.
// Callbacks run on the recording thread with no lock held; they may take the exchange's
// lock. bekle() must never be called with the exchange's lock held.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "santral/sifre.h"
#include "santral/wav.h"

namespace santral {

class KayitYazici;

// One recording. Created by KayitYazici::ac; the holder queues its frames with yaz and
// ends it with kapat or vazgec (exactly one of them).
class KayitDosyasi : public std::enable_shared_from_this<KayitDosyasi> {
 public:
  KayitDosyasi(KayitYazici& kuyruk, std::string yol, bool tut) : kuyruk_(kuyruk), yol_(std::move(yol)), tut_(tut) {}
  KayitDosyasi(const KayitDosyasi&) = delete;
  KayitDosyasi& operator=(const KayitDosyasi&) = delete;

  // Queues one frame (see KayitYazici::yaz).
  bool yaz(std::span<const std::int16_t, kCerceveOrnek> kare);
  const std::string& yol() const { return yol_; }
  // Samples in the file so far, as the recording thread last counted them.
  std::uint32_t n() const { return n_.load(std::memory_order_relaxed); }

 private:
  friend class KayitYazici;
  KayitYazici& kuyruk_;
  const std::string yol_;
  const bool tut_;
  std::unique_ptr<WavYazici> yazici_;  // recording thread only; null until opened
  std::atomic<std::uint32_t> n_{0};
};
using KayitTutamagi = std::shared_ptr<KayitDosyasi>;

// How a recording ended, given to kapat's callback.
struct KayitSonu {
  bool acildi = false;      // the file had been opened (otherwise nothing else is set)
  bool vazgecildi = false;  // held only silence and was removed (kapat with `sessizseSil`)
  Hata hata;                // the close's error
  Ornekler ornekler;        // for a file opened with `tut`: every sample written
};

class KayitYazici {
 public:
  using Cerceve = std::array<std::int16_t, kCerceveOrnek>;
  static constexpr std::size_t kKareSiniri = 500;  // frames waiting, across all files (10 s)

  // `dustu` is called on the thread whose frame was dropped, with the number dropped so
  // far in all; the caller rate-limits its log line.
  explicit KayitYazici(std::function<void(std::uint64_t)> dustu = {}, std::size_t kareSiniri = kKareSiniri);
  // Does everything queued (files are finished as asked), then stops the thread.
  ~KayitYazici();
  KayitYazici(const KayitYazici&) = delete;
  KayitYazici& operator=(const KayitYazici&) = delete;

  // Queues creating `yol` (through its ".yaziliyor" name; `klasor`, when given, is made
  // first). `acilamadi` (if given) is called with the error when that fails; the frames
  // of a file that could not be opened are thrown away. With `tut` the samples written
  // are kept for kapat's callback.
  KayitTutamagi ac(std::string yol, std::string klasor = {}, bool tut = false, std::function<void(Hata)> acilamadi = {});
  // Copies one frame into the queue; never waits and never allocates while the queue
  // has room. False when `kareSiniri` frames are already waiting: the frame is dropped.
  bool yaz(const KayitTutamagi& k, std::span<const std::int16_t, kCerceveOrnek> kare);
  // Queues finishing the file after every frame queued before: header, rename to the
  // final name. With `sessizseSil` a file whose samples (it must have been opened with
  // `tut`) are all zero is removed instead. `bitti` (if given) receives the outcome.
  void kapat(const KayitTutamagi& k, std::function<void(KayitSonu)> bitti = {}, bool sessizseSil = false);
  // Queues removing the unfinished file.
  void vazgec(const KayitTutamagi& k);
  // Waits until everything queued before the call is done, callbacks included.
  void bekle();
  std::uint64_t dusen() const;

 private:
  enum class Tur : std::uint8_t { kare, ac, kapat, vazgec };
  struct Is {
    Tur tur = Tur::kare;
    bool sessizseSil = false;
    KayitTutamagi k;
    Cerceve ornek{};
    std::string klasor;
    std::function<void(Hata)> acilamadi;
    std::function<void(KayitSonu)> bitti;
  };
  void koy(Is&& is);  // a control entry: always accepted; mu_ held
  void calis();
  void isle(Is& is);

  std::function<void(std::uint64_t)> dustu_;
  const std::size_t kareSiniri_;
  mutable std::mutex mu_;
  std::condition_variable cv_;      // work queued, or stopping
  std::condition_variable bittiCv_;  // an entry done
  // Entries in order: the ring first (preallocated: frames are copied into its slots),
  // then `tasma_`, used only while more control entries wait than the ring's spare room.
  std::vector<Is> halka_;
  std::size_t bas_ = 0, sayi_ = 0;
  std::deque<Is> tasma_;
  std::size_t bekleyenKare_ = 0;
  std::uint64_t konan_ = 0, biten_ = 0, dusen_ = 0;
  bool dur_ = false;
  std::thread is_;
};

}  // namespace santral
