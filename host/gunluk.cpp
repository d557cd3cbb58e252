/*
 * Formats each message on the caller's thread, then hands it to one writer thread through a queue
 * guarded by mu_. That thread takes the whole queue at once and writes it with the lock released.
 * Two running counts, lines queued and lines written, let bosalt tell when the lines it waits for
 * are out.
 */
#include "gunluk.h"

#include <chrono>

#include "santral/temel/bicim.h"
#include "santral/temel/dosya.h"
#include "santral/temel/zaman.h"

namespace santral {
namespace {

// One line of the log: prefix, local time, the message with its control characters escaped.
std::string satirYap(const std::string& onek, std::string_view mesaj) {
  if (!mesaj.empty() && mesaj.back() == '\n') mesaj.remove_suffix(1);
  std::string satir = onek + gunlukZamani(std::chrono::system_clock::now()) + " ";
  satir += gunlukMetni(mesaj);  // texts from outside never start a line of their own
  satir += '\n';
  return satir;
}

}  // namespace

std::unique_ptr<Gunlukcu> Gunlukcu::ac(const std::string& veri, const char* onek, bool dondur) {
  const std::string yol = yolBirlestir(veri, "gunluk.log");
  if (dondur) {
    // A file of exactly 5,242,880 bytes stays; one byte more is renamed. This has to come before
    // the file is opened, so that the new lines start an empty file.
    if (auto d = dosyaDurumu(yol); d && d->boy > static_cast<std::uint64_t>(kGunlukSiniri)) (void)yenidenAdlandir(yol, yolBirlestir(veri, "gunluk.1.log"));
  }
  Tanitici dosya = ekleyerekAc(yol);
  if (dosya == kTaniticiYok) return std::unique_ptr<Gunlukcu>(new Gunlukcu(kTaniticiYok, ""));
  return std::unique_ptr<Gunlukcu>(new Gunlukcu(dosya, onek));
}

Gunlukcu::Gunlukcu(Tanitici dosya, std::string onek) : dosya_(dosya), onek_(std::move(onek)) {
  is_ = std::thread([this] { calis(); });
}

Gunlukcu::~Gunlukcu() {
  {
    std::lock_guard k(mu_);
    dur_ = true;
  }
  cv_.notify_all();
  is_.join();
  taniticiKapat(dosya_);
}

void Gunlukcu::yaz(std::string_view mesaj) {
  std::string satir = satirYap(onek_, mesaj);
  {
    std::lock_guard k(mu_);
    if (kuyruk_.size() >= kKuyrukSiniri) {
      ++dusen_;
      return;
    }
    if (dusen_ > 0) {
      kuyruk_.push_back(satirYap(onek_, "günlük kuyruğu dolu: " + std::to_string(dusen_) + " satır yazılamadı"));
      // The notice is a queued line too. Each push needs its own count, because yazilan_ grows by
      // the full size of a batch and bosalt compares the two.
      ++konan_;
      dusen_ = 0;
    }
    kuyruk_.push_back(std::move(satir));
    ++konan_;
  }
  cv_.notify_one();
}

void Gunlukcu::bosalt() {
  std::unique_lock k(mu_);
  // The target is fixed here, so lines queued later by other threads do not raise it.
  const std::uint64_t hedef = konan_;
  bittiCv_.wait(k, [&] { return yazilan_ >= hedef; });
}

void Gunlukcu::satirYaz(const std::string& satir) const {
  if (dosya_ != kTaniticiYok) hepsiniYaz(dosya_, satir);
  hepsiniYaz(hataCiktisi(), satir);
}

void Gunlukcu::calis() {
  std::unique_lock k(mu_);
  for (;;) {
    cv_.wait(k, [&] { return dur_ || !kuyruk_.empty(); });
    // dur_ alone does not end the thread: lines still queued at destruction are written first, and
    // the next pass finds the queue empty.
    if (kuyruk_.empty()) return;
    std::deque<std::string> alinan;
    alinan.swap(kuyruk_);
    k.unlock();
    for (const std::string& satir : alinan) satirYaz(satir);
    k.lock();
    // Counted after the writing, not when the batch is taken; otherwise bosalt could return with
    // lines still in `alinan`.
    yazilan_ += alinan.size();
    bittiCv_.notify_all();
  }
}

}  // namespace santral
