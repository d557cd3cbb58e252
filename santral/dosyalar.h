#pragma once
// Recordings, voicemail and hold music for the management window: listing, resolving and
// opening a file safely, the current music as WAV and replacing it with an upload; and the
// byte-range and conditional-request decision a static file server makes, kept apart from
// the HTTP code.
//
// None of these is called with the exchange's lock held; each takes it where it needs it.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "santral/temel/dosya.h"
#include "santral/temel/hata.h"
#include "santral/wav.h"
#include "santral/temel/json.h"
#include "santral/temel/kodlama.h"
#include "santral/temel/zaman.h"

namespace santral {

class Santral;

inline constexpr std::string_view kBilinmeyenTur = "bilinmeyen tür";
inline constexpr std::string_view kGecersizDosya = "geçersiz dosya";
inline constexpr std::size_t kDosyaListeSiniri = 500;
inline constexpr std::uint64_t kYuklemeSiniri = 30ull << 20;  // bytes of a sound upload that are read
inline constexpr std::string_view kMuzikDosyasi = "muzik.wav";

// One listed file.
struct DosyaBilgi {
  std::string ad;     // file name, no folder
  std::string zaman;  // modification time, RFC 3339 in local time
  double sure = 0;    // seconds: (size - 44) / 32,000; 0 below 44 bytes

  static constexpr auto alanlar() {
    return std::make_tuple(alan("ad", &DosyaBilgi::ad), alan("zaman", &DosyaBilgi::zaman),
                           alan("sure", &DosyaBilgi::sure));
  }
  bool operator==(const DosyaBilgi&) const = default;
};

// The folder of a kind: "kayitlar" (recordings: the settings' kayit_klasor, else
// <data>/kayitlar) or "sesli" (<data>/sesli_mesajlar); nothing for any other kind.
// Takes s.mu for "kayitlar".
std::optional<std::string> dosyaKlasoru(const Santral& s, std::string_view tur);

// The regular files of the kind's folder whose name ends in ".wav" (exactly), by name
// descending (names begin with date and time, so the newest come first), at most 500.
// A folder that cannot be read gives an empty list. Error: "bilinmeyen tür".
Sonuc<std::vector<DosyaBilgi>> dosyalar(const Santral& s, std::string_view tur);

// Whether `ad` is a plain file name ending in ".wav": not empty, no slash, backslash,
// colon or NUL.
bool dosyaAdiGecerli(std::string_view ad);

// The full path of file `ad` of kind `tur`. Error "geçersiz dosya" for an unknown kind, a
// name dosyaAdiGecerli refuses, or an existing entry that is not a regular file (a
// symbolic link, a folder). A missing file still gives its path. Prefer dosyaAc for
// serving: it checks and opens in one step.
Sonuc<std::string> dosyaYolu(const Santral& s, std::string_view tur, std::string_view ad);

// An open regular file with its size and modification time (from the same open file).
class AcikDosya {
 public:
  AcikDosya(Dosya dosya, std::uint64_t boy, SistemZamani degisme)
      : dosya_(std::move(dosya)), boy_(boy), degisme_(degisme) {}

  Dosya& dosya() { return dosya_; }
  // Hands the file over (e.g. to a file body).
  Dosya birak() { return std::move(dosya_); }
  std::uint64_t boy() const { return boy_; }
  SistemZamani degisme() const { return degisme_; }

 private:
  Dosya dosya_;
  std::uint64_t boy_;
  SistemZamani degisme_;
};

// Opens file `ad` of kind `tur` for reading, without following a symbolic link in the
// last element; only a regular file is accepted. The error's kind says why:
// HataTuru::gecersiz for an unknown kind, a bad name, a link, a folder or a device;
// yok for a missing file; izin when the system refused access; genel otherwise.
Sonuc<AcikDosya> dosyaAc(const Santral& s, std::string_view tur, std::string_view ad);

// The hold music now in use as a WAV file (44-byte header, 16-bit little-endian samples).
// Takes s.mu to copy the samples.
Baytlar muzikWAV(const Santral& s);

// Reads the next bytes of the request body into `tampon`: the count read, 0 at the end,
// or an error.
using GovdeOkuyucu = std::function<Sonuc<std::size_t>(std::span<std::uint8_t> tampon)>;

// Stores an uploaded sound at `hedef`: copies at most 30 MiB of the body to `hedef`.yeni
// (the rest is not read), checks that it reads as a WAV file in the exchange's format
// with at least one sample ("ses yok" otherwise: a sound of nothing is no sound to play)
// and renames it over `hedef`. A failed copy or check gives "<onEk>: <cause>" and removes
// the upload file; a failed rename gives the system's text. Uploads of every kind run one
// at a time.
// With `okunan` the decoded samples of the stored file are handed back, so that the caller
// need not decode it again.
Hata wavYukle(const std::string& hedef, const GovdeOkuyucu& oku, std::string_view onEk, Ornekler* okunan = nullptr);
// A body reader over bytes already in memory.
GovdeOkuyucu metindenOku(std::string_view govde);

// Replaces the hold music: copies at most 30 MiB of the body to <data>/muzik.wav.yeni
// (the rest is not read), checks it reads as a WAV file with samples, renames it to
// muzik.wav, then sets and saves the setting "muzik" (save before apply, as a settings
// change) and plays the samples decoded by the check.
// Errors: "müzik: <cause>" for a failed copy or a file that is not a usable WAV (the
// upload file is removed and nothing else changes); the system's text for a failed rename
// or settings save. Uploads run one at a time.
Hata muzikYukle(Santral& s, const GovdeOkuyucu& oku);
Hata muzikYukle(Santral& s, std::string_view govde);

// ---- serving a file: byte ranges and conditional requests ----

// The request's method and the header values that matter (empty: header absent).
struct KosulluIstek {
  std::string_view yontem;  // "GET", "HEAD", ...
  std::string_view range;
  std::string_view ifRange;
  std::string_view ifNoneMatch;
  std::string_view ifModifiedSince;
  std::string_view ifMatch;
  std::string_view ifUnmodifiedSince;
};

// What to answer.
struct SunumKarari {
  int durum = 200;  // 200, 206, 304, 412 or 416
  std::vector<std::pair<std::string, std::string>> basliklar;  // to set, in this order
  std::uint64_t bas = 0;      // first byte of the file in the body
  std::uint64_t uzunluk = 0;  // bytes of the file in the body
  bool govde = false;         // whether to send them: 200 and 206 to anything but HEAD
};

// The decision of a static file server without entity tags for a file of `boy` bytes
// last modified at `degisme`:
// - If-Match (only "*" matches) or, without it, If-Unmodified-Since failing: 412.
// - If-None-Match "*": 304 to GET and HEAD, else 412; other tags never match. Without
//   If-None-Match, GET and HEAD with an If-Modified-Since not older than the file: 304.
// - Range (GET and HEAD only, unless If-Range names another time or any entity tag): one
//   range "bytes=a-b", "bytes=a-" or "bytes=-n" gives 206 with Content-Range; a range
//   starting past the end or "bytes=-0" gives 416 with "Content-Range: bytes */size".
//   Several ranges, another unit, or a malformed value are ignored: the whole file with
//   200. An empty file ignores Range.
// Headers: Last-Modified on every answer (unless the time is at or before 1970), and on
// 200 and 206 Accept-Ranges and Content-Length. Unparsable dates are ignored; times are
// compared in whole seconds.
SunumKarari sunumKarari(const KosulluIstek& istek, std::uint64_t boy, SistemZamani degisme);

// "Sun, 06 Nov 1994 08:49:37 GMT" (fractions of a second dropped).
std::string httpTarihi(SistemZamani t);
// Reads the three forms HTTP allows: IMF-fixdate, RFC 850 ("Sunday, 06-Nov-94 08:49:37
// GMT") and asctime ("Sun Nov  6 08:49:37 1994"); nothing on anything else.
std::optional<SistemZamani> httpTarihiCoz(std::string_view metin);

}  // namespace santral
