#pragma once
// WAV files (16-bit PCM, mono, 16 kHz, 44-byte header) and the generated sounds.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "santral/temel/hata.h"
#include "santral/temel/kodlama.h"

namespace santral {

using Ornekler = std::vector<std::int16_t>;

inline constexpr std::uint32_t kOrnekHizi = 16000;  // samples per second of every sound

// Reads a whole WAV file. Errors: the file system's, "WAV değil", "bozuk WAV",
// "WAV 16 kHz, tek kanal, 16 bit olmalı". A valid format chunk with no data chunk gives
// an empty list.
Sonuc<Ornekler> wavOku(const std::string& yol);
// The same on bytes already in memory (uploads, fuzzing).
Sonuc<Ornekler> wavCoz(std::span<const std::uint8_t> veri);

// The 44-byte header for n samples (sizes wrap at 32 bits).
std::array<std::uint8_t, 44> wavBaslik(std::uint32_t n);

// A whole WAV file of the samples: the 44-byte header, then 16-bit little-endian samples.
Baytlar wavBaytlari(std::span<const std::int16_t> ornekler);

// Streaming writer: the file lives as `yol` + ".yaziliyor" until kapat() renames it, so a
// file under its final name is always complete with a correct header.
// Not thread-safe: one owner at a time.
class WavYazici {
 public:
  ~WavYazici();  // an unclosed writer closes its file and leaves the ".yaziliyor" name
  WavYazici(const WavYazici&) = delete;
  WavYazici& operator=(const WavYazici&) = delete;

  // Creates `yol`.yaziliyor (0666 before umask), writes a 0-sample header.
  static Sonuc<std::unique_ptr<WavYazici>> ac(const std::string& yol);
  // Writes the samples in one write; n grows only when it succeeds. Errors are ignored.
  void yaz(std::span<const std::int16_t> ornekler);
  // Rewrites the header with the final count, closes, renames to the final path.
  Hata kapat();

  std::uint32_t n() const { return n_; }
  const std::string& yol() const { return yol_; }

 private:
  WavYazici(int fd, std::string yol) : fd_(fd), yol_(std::move(yol)) {}
  int fd_;  // -1 once closed
  std::uint32_t n_ = 0;
  std::string yol_;
};

inline Sonuc<std::unique_ptr<WavYazici>> wavAc(const std::string& yol) { return WavYazici::ac(yol); }

// 200 ms of a 1,000 Hz tone at amplitude 6000 (3,200 samples).
Ornekler bip();
// 4 s of hold music: two struck notes (523.25 Hz, 659.25 Hz) then silence (64,000 samples).
Ornekler varsayilanMuzik();

}  // namespace santral
