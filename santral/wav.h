#pragma once
// WAV files (16-bit PCM, mono, 16 kHz, 44-byte header) and the generated sounds.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "santral/temel/dosya.h"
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

// Largest hold-music file read: the upload limit (30 MiB) plus one header.
inline constexpr std::uint64_t kMuzikSiniri = (30ull << 20) + 44;

// wavOku for a path taken from settings or the data folder: opened without blocking,
// only a regular file (checked on the open descriptor) of at most `sinir` bytes is read.
// A FIFO, a device or a folder is refused with "<path>: düzenli bir dosya değil", a
// larger file with "<path>: dosya çok büyük (en çok <sinir> bayt)". Never call it with the
// exchange's lock held.
Sonuc<Ornekler> wavOkuSinirli(const std::string& yol, std::uint64_t sinir);

// The 44-byte header for n samples (sizes wrap at 32 bits).
std::array<std::uint8_t, 44> wavBaslik(std::uint32_t n);

// A whole WAV file of the samples: the 44-byte header, then 16-bit little-endian samples.
Baytlar wavBaytlari(std::span<const std::int16_t> ornekler);

// The single write a writer uses (Dosya::birKezYaz); tests put a fake in its place.
using YazmaIslevi = Sonuc<std::size_t> (*)(Dosya& dosya, std::span<const std::uint8_t> veri);

// Streaming writer: the file lives as `yol` + ".yaziliyor" until kapat() renames it, so a
// file under its final name is always complete with a correct header. The bytes after the
// header are always exactly the n() samples counted, so a file left by a crash can be
// recovered from its size (yarimWavKurtar).
// Not thread-safe: one owner at a time.
class WavYazici {
 public:
  ~WavYazici();  // an unclosed writer closes its file and leaves the ".yaziliyor" name
  WavYazici(const WavYazici&) = delete;
  WavYazici& operator=(const WavYazici&) = delete;

  // Creates `yol`.yaziliyor (0666 before umask), writes a 0-sample header.
  static Sonuc<std::unique_ptr<WavYazici>> ac(const std::string& yol, YazmaIslevi yazma = nullptr);
  // Appends the samples, retrying short writes. On a real error the whole samples that
  // reached the file are counted and the writer stops writing for good (bozuk()); errors
  // are otherwise ignored.
  void yaz(std::span<const std::int16_t> ornekler);
  // Rewrites the header with the final count (after a failed write, first cuts the file
  // to the counted samples), closes, renames to the final path.
  Hata kapat();
  // Closes and removes the ".yaziliyor" file; the final path is not touched.
  void vazgec();
  // Keeps a copy of every sample counted from now on (for a sound used as soon as it is
  // recorded); tutulanlariAl hands it over.
  void ornekleriTut() { tut_ = true; }
  Ornekler tutulanlariAl() { return std::move(tutulan_); }

  std::uint32_t n() const { return n_; }
  bool bozuk() const { return bozuk_; }
  const std::string& yol() const { return yol_; }

 private:
  WavYazici(Dosya dosya, std::string yol, YazmaIslevi yazma)
      : dosya_(std::move(dosya)), yol_(std::move(yol)), yazma_(yazma) {}
  Dosya dosya_;  // closed once kapat() or vazgec() ran
  std::uint32_t n_ = 0;
  bool bozuk_ = false;  // a write failed: nothing more is written
  bool tut_ = false;
  Ornekler tutulan_;
  std::string yol_;
  YazmaIslevi yazma_;
};

// What yarimWavKurtar did with a file.
enum class YarimWav {
  kurtarildi,  // renamed to its final name with a correct header
  silindi,     // removed: no whole sample, not this writer's header, or the final name taken
  birakildi,   // left alone: not a regular file, too large for a header, or an I/O error
};

// Recovers `gecici`, a "<final>.yaziliyor" file left by a writer that was never closed.
// When it begins with the header this writer writes and holds at least one whole sample,
// the header is rewritten for the samples present (an odd last byte is cut), the file is
// synced and renamed to its final name, unless a file of that name exists (a complete file
// is never replaced): then, as for a file without samples or with another beginning, it
// is removed. `n` (if given) receives the samples kept.
YarimWav yarimWavKurtar(const std::string& gecici, std::uint32_t* n = nullptr);

inline Sonuc<std::unique_ptr<WavYazici>> wavAc(const std::string& yol) { return WavYazici::ac(yol); }

// 200 ms of a 1,000 Hz tone at amplitude 6000 (3,200 samples).
Ornekler bip();
// 4 s of hold music: two struck notes (523.25 Hz, 659.25 Hz) then silence (64,000 samples).
Ornekler varsayilanMuzik();

}  // namespace santral
