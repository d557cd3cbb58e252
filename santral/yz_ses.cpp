/*
 * Converts between 16 kHz linear samples and 8 kHz G.711 codes, and buffers samples in a ring that
 * hands them out frame by frame. Encoding is computed per sample, while decoding reads tables
 * built at compile time from the same kind of formula. The queue's public methods each take its
 * mutex, so one thread can fill it while another drains it; when a limit is set, the oldest
 * samples give way to new ones.
 */
#include "santral/yz_ses.h"

#include <algorithm>
#include <mutex>

namespace santral {

std::uint8_t ulawKodla(std::int16_t ornek) {
  int v = ornek;
  const int isaret = v < 0 ? 0x80 : 0;
  if (v < 0) v = -v;  // -32768 becomes 32768: int is wide enough, and it is clipped next
  // Clipping at 32635 keeps the biased value within 15 bits, and the bias of 132 guarantees a set
  // bit at position 7 or above for the segment search.
  v = std::min(v, 32635) + 132;
  int us = 7;
  while (us > 0 && (v & (0x4000 >> (7 - us))) == 0) --us;
  // The four bits below the leading one. For 1000, v is 1132, the segment 3 and the mantissa 1, so
  // the code is 0xCE, which decodes to 988.
  const int mantis = (v >> (us + 3)) & 0x0F;
  return static_cast<std::uint8_t>(~(isaret | (us << 4) | mantis));
}

std::uint8_t alawKodla(std::int16_t ornek) {
  int v = ornek >> 3;  // arithmetic
  int maske = 0xD5;
  if (ornek < 0) {
    // Maps -1 to 0 and -4096 to 4095, so both signs share the same segment limits.
    v = -v - 1;
    maske = 0x55;
  }
  static constexpr std::array<int, 8> kSinir{31, 63, 127, 255, 511, 1023, 2047, 4095};
  int dilim = 0;
  while (dilim < 8 && v > kSinir[static_cast<std::size_t>(dilim)]) ++dilim;
  if (dilim == 8) return static_cast<std::uint8_t>(0x7F ^ maske);
  // Segments 0 and 1 have the same step size, hence the same shift. For 1000, v is 125, segment 2,
  // step 15: the code is 0xFA, which decodes to 1008.
  const int adim = (v >> (dilim < 2 ? 1 : dilim)) & 0x0F;
  return static_cast<std::uint8_t>(((dilim << 4) | adim) ^ maske);
}

namespace {

constexpr std::int16_t ulawHesapla(std::uint8_t kod) {
  const int u = ~kod & 0xFF;
  // 132 is the implied leading bit, 128, plus half a step of 8, which puts the result
  // mid-interval; the bias is taken off again below.
  int t = (((u & 0x0F) << 3) + 132) << ((u & 0x70) >> 4);
  return static_cast<std::int16_t>((u & 0x80) ? 132 - t : t - 132);
}

constexpr std::int16_t alawHesapla(std::uint8_t kod) {
  const int a = kod ^ 0x55;
  int t = (a & 0x0F) << 4;
  const int dilim = (a & 0x70) >> 4;
  if (dilim == 0) t += 8;
  else if (dilim == 1) t += 264;
  else t = (t + 264) << (dilim - 1);
  return static_cast<std::int16_t>((a & 0x80) ? t : -t);
}

template <std::int16_t (*F)(std::uint8_t)>
constexpr std::array<std::int16_t, 256> tablo() {
  std::array<std::int16_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = F(static_cast<std::uint8_t>(i));
  return t;
}

constexpr auto kUlaw = tablo<ulawHesapla>();
constexpr auto kAlaw = tablo<alawHesapla>();

}  // namespace

std::int16_t ulawCoz(std::uint8_t kod) { return kUlaw[kod]; }
std::int16_t alawCoz(std::uint8_t kod) { return kAlaw[kod]; }

std::size_t g711Indir(std::span<const std::int16_t> ornekler, std::uint8_t yuk, std::span<std::uint8_t> cikti) {
  // An odd last sample is dropped, and a short output span limits the work.
  const std::size_t n = std::min(ornekler.size() / 2, cikti.size());
  auto kodla = yuk == kYukAlaw ? alawKodla : ulawKodla;
  for (std::size_t i = 0; i < n; ++i) {
    // Each pair is averaged in int, where the sum of two 16-bit samples can't overflow.
    const int toplam = int{ornekler[2 * i]} + int{ornekler[2 * i + 1]};
    cikti[i] = kodla(static_cast<std::int16_t>(toplam / 2));  // C++ division truncates toward zero
  }
  return n;
}

Baytlar g711Indir(std::span<const std::int16_t> ornekler, std::uint8_t yuk) {
  Baytlar b(ornekler.size() / 2);
  (void)g711Indir(ornekler, yuk, b);
  return b;
}

std::size_t g711Yukselt(std::span<const std::uint8_t> kodlar, std::uint8_t yuk, std::int16_t& tasinan,
                        std::span<std::int16_t> cikti) {
  const std::size_t n = std::min(kodlar.size(), cikti.size() / 2);
  const auto& tablo = yuk == kYukAlaw ? kAlaw : kUlaw;
  int p = tasinan;
  for (std::size_t i = 0; i < n; ++i) {
    const int c = tablo[kodlar[i]];
    // The first of each two outputs is the midpoint from the previous sample. From a carried 0,
    // decoded 100 and 200 give 50, 100, 150, 200, and 200 is carried on, so consecutive chunks
    // join without a step.
    cikti[2 * i] = static_cast<std::int16_t>((p + c) / 2);
    cikti[2 * i + 1] = static_cast<std::int16_t>(c);
    p = c;
  }
  tasinan = static_cast<std::int16_t>(p);
  return 2 * n;
}

std::vector<std::int16_t> g711Yukselt(std::span<const std::uint8_t> kodlar, std::uint8_t yuk, std::int16_t& tasinan) {
  std::vector<std::int16_t> o(2 * kodlar.size());
  (void)g711Yukselt(kodlar, yuk, tasinan, o);
  return o;
}

// ---- YzKuyruk ----

void YzKuyruk::buyut(std::size_t gerekli) {
  // Runs with mu_ already held by ekle. Doubling keeps regrowth rare, and the cap can't fall below
  // gerekli because ekle has trimmed to the limit first.
  std::size_t yeni = std::max({gerekli, 2 * halka_.size(), std::size_t{4 * kCerceveOrnek}});
  if (sinir_ > 0) yeni = std::min(yeni, sinir_);
  std::vector<std::int16_t> h(yeni);
  // Copies the possibly wrapped contents as two runs, so they start at index 0 in the new ring.
  const std::size_t ilk = std::min(adet_, halka_.size() - bas_);
  std::copy_n(halka_.begin() + static_cast<std::ptrdiff_t>(bas_), ilk, h.begin());
  std::copy_n(halka_.begin(), adet_ - ilk, h.begin() + static_cast<std::ptrdiff_t>(ilk));
  halka_ = std::move(h);
  bas_ = 0;
}

void YzKuyruk::ekle(std::span<const std::int16_t> ornekler) {
  std::lock_guard k(mu_);
  if (sinir_ > 0 && ornekler.size() >= sinir_) {
    // Everything queued and the front of this piece are older than the newest sinir_.
    ornekler = ornekler.last(sinir_);
    adet_ = 0;
    bas_ = 0;
  } else if (sinir_ > 0 && adet_ + ornekler.size() > sinir_) {
    // With a limit of 1000, 900 queued and 300 arriving, the oldest 200 are dropped.
    const std::size_t at = adet_ + ornekler.size() - sinir_;
    bas_ = (bas_ + at) % halka_.size();
    adet_ -= at;
  }
  // Must precede the modulo below, which would divide by zero on a ring not yet allocated.
  if (ornekler.empty()) return;
  if (adet_ + ornekler.size() > halka_.size()) buyut(adet_ + ornekler.size());
  const std::size_t kap = halka_.size();
  const std::size_t son = (bas_ + adet_) % kap;
  const std::size_t ilk = std::min(ornekler.size(), kap - son);
  std::copy_n(ornekler.begin(), ilk, halka_.begin() + static_cast<std::ptrdiff_t>(son));
  std::copy_n(ornekler.begin() + static_cast<std::ptrdiff_t>(ilk), ornekler.size() - ilk, halka_.begin());
  adet_ += ornekler.size();
}

std::optional<YzKuyruk::Kare> YzKuyruk::kare() {
  std::lock_guard k(mu_);
  if (adet_ == 0) return std::nullopt;
  // Zeroed, so a last frame shorter than a full one is padded with silence.
  Kare c{};
  const std::size_t n = std::min(adet_, c.size());
  const std::size_t ilk = std::min(n, halka_.size() - bas_);
  std::copy_n(halka_.begin() + static_cast<std::ptrdiff_t>(bas_), ilk, c.begin());
  std::copy_n(halka_.begin(), n - ilk, c.begin() + static_cast<std::ptrdiff_t>(ilk));
  bas_ = (bas_ + n) % halka_.size();
  adet_ -= n;
  if (adet_ == 0) bas_ = 0;
  return c;
}

std::size_t YzKuyruk::bosalt() {
  std::lock_guard k(mu_);
  // Counting and emptying under one lock makes the result exactly what was discarded, which
  // OpenaiAlici relies on to work out how much was heard.
  const std::size_t n = adet_;
  adet_ = 0;
  bas_ = 0;
  return n;
}

std::size_t YzKuyruk::boyut() {
  std::lock_guard k(mu_);
  return adet_;
}

}  // namespace santral
