#pragma once
// Telephone audio for the AI providers: G.711 µ-law and A-law, the converters between the
// exchange's 16 kHz and the providers' 8 kHz, and the queue in which an AI's audio waits
// for the mixer.
//
// The RTP payload type picks the law everywhere here: 8 is A-law, anything else µ-law.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "santral/sifre.h"  // kCerceveOrnek
#include "santral/temel/kilit.h"
#include "santral/temel/kodlama.h"

namespace santral {

constexpr std::uint8_t kYukUlaw = 0;  // RTP payload types of G.711
constexpr std::uint8_t kYukAlaw = 8;

// ITU-T G.711, bit for bit.
std::uint8_t ulawKodla(std::int16_t ornek);
std::uint8_t alawKodla(std::int16_t ornek);
std::int16_t ulawCoz(std::uint8_t kod);
std::int16_t alawCoz(std::uint8_t kod);

// 16 kHz samples to 8 kHz G.711: byte i codes the average of samples 2i and 2i+1 (summed
// at full width, halved toward zero); a trailing odd sample is ignored. No state. The
// first form writes ornekler.size() / 2 bytes into `cikti`, which must hold them, and
// returns that count; it allocates nothing.
std::size_t g711Indir(std::span<const std::int16_t> ornekler, std::uint8_t yuk, std::span<std::uint8_t> cikti);
Baytlar g711Indir(std::span<const std::int16_t> ornekler, std::uint8_t yuk);

// 8 kHz G.711 to 16 kHz: per byte, the midpoint of the carried sample and the decoded
// value, then the value itself, which becomes the carried sample. `tasinan` belongs to
// the caller, one per incoming stream starting at 0, so packets join into one linearly
// interpolated stream. The first form writes 2 * kodlar.size() samples into `cikti`.
std::size_t g711Yukselt(std::span<const std::uint8_t> kodlar, std::uint8_t yuk, std::int16_t& tasinan,
                        std::span<std::int16_t> cikti);
std::vector<std::int16_t> g711Yukselt(std::span<const std::uint8_t> kodlar, std::uint8_t yuk, std::int16_t& tasinan);

// Queue limits set by whoever makes an AI endpoint.
constexpr std::size_t kYzSinirKonusma = 960000;  // 60 s, the realtime speech model
constexpr std::size_t kYzSinirKopru = 8000;      // 0.5 s, the voice bridge

// Audio from an AI waiting to be played into a call: the provider's receiving task adds,
// the mixer takes one frame per tick. A ring of samples that grows only while the queue
// grows, so taking frames and adding packets of a steady stream allocate nothing.
// Thread-safety: every member may be called from any thread; the queue's own lock (which
// hands its priority on to a waiting mixer) is held only for the copy.
class YzKuyruk {
 public:
  using Kare = std::array<std::int16_t, kCerceveOrnek>;

  // `sinir`: most samples kept, the newest win; 0 means no limit.
  explicit YzKuyruk(std::size_t sinir = 0) : sinir_(sinir) {}
  YzKuyruk(const YzKuyruk&) = delete;
  YzKuyruk& operator=(const YzKuyruk&) = delete;

  // Appends; past the limit the oldest samples are dropped.
  void ekle(std::span<const std::int16_t> ornekler);
  // The next frame: up to 320 queued samples, zeros after them; nothing when empty.
  std::optional<Kare> kare();
  // Forgets everything queued; how many samples that was.
  std::size_t bosalt();
  std::size_t boyut();

 private:
  void buyut(std::size_t gerekli);  // with mu_ held

  const std::size_t sinir_;
  OncelikAktaranMutex mu_;
  std::vector<std::int16_t> halka_;  // guarded by mu_; capacity = halka_.size()
  std::size_t bas_ = 0;              // guarded by mu_; index of the oldest sample
  std::size_t adet_ = 0;             // guarded by mu_
};

}  // namespace santral
