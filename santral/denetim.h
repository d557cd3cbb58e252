#pragma once
// The audit trail: what an authenticated owner or agent did, written whole. Every line goes
// to the log past the per-format rate limiter (these are not lines a stranger can cause:
// only a holder of the management token, a window session key or an agent key reaches the
// callers) and to denetim.jsonl in the data folder, one JSON object per line:
//   {"zaman": RFC 3339 like the history, "kim": who, "ne": what, "sonuc": "tamam" or the error}
// The file is kept bounded: past kDenetimSiniri bytes it becomes denetim.1.jsonl (the older
// one dropped) and a new file begins, so at most twice that is kept.
//
// Threading: denetimYaz takes no lock and may be called with or without the exchange's
// lock `mu`; the line is appended by the ordered writer (SiraliYazici) after the lock, in
// the order of the calls. denetimKayitlari reads the files without `mu`.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "santral/temel/json.h"

namespace santral {

class Santral;

inline constexpr std::uint64_t kDenetimSiniri = 1u << 20;  // bytes of denetim.jsonl before it rotates
inline constexpr std::string_view kDenetimDosyasi = "denetim.jsonl";
inline constexpr std::string_view kEskiDenetimDosyasi = "denetim.1.jsonl";
// Characters kept of each outside text in a record.
inline constexpr std::size_t kDenetimKimSiniri = 64;
inline constexpr std::size_t kDenetimNeSiniri = 200;
inline constexpr std::size_t kDenetimSonucSiniri = 300;

// The owner (management token, window session, main phone) in `kim`.
inline constexpr std::string_view kSahip = "sahip";
// An agent's `kim`: "ajan:" and the name of its key.
std::string ajanKimligi(std::string_view ad);

struct DenetimKaydi {
  std::string zaman;
  std::string kim;
  std::string ne;
  std::string sonuc;

  static constexpr auto alanlar() {
    return std::make_tuple(alan("zaman", &DenetimKaydi::zaman), alan("kim", &DenetimKaydi::kim),
                           alan("ne", &DenetimKaydi::ne), alan("sonuc", &DenetimKaydi::sonuc));
  }
  bool operator==(const DenetimKaydi&) const = default;
};

// " (k1, k2, ...)": the top-level keys a settings change gives, at most 12, each cut to 32
// characters; empty for anything but a non-empty object.
std::string ayarAnahtarlari(const Json& ayar);

// "tamam" for no error, else the error's message: the `sonuc` of a record.
std::string denetimSonucu(const Hata& h);

// Records one action: bounded and escaped (control characters and invalid bytes as in the
// log), logged at once as "denetim: kim · ne · sonuc" and queued for denetim.jsonl.
void denetimYaz(Santral& s, std::string_view kim, std::string_view ne, std::string_view sonuc);

// The owner moved an exchange over (or the move failed): a record with kim "sahip (ana
// telefon)" and "taşıma: <ne>". For the moving code; the same rules as denetimYaz.
void tasimaDenetimi(Santral& s, std::string_view ne, const Hata& sonuc);

// The newest `n` records, newest first, from both files; records queued before the call
// are written first. A line that does not decode is skipped.
std::vector<DenetimKaydi> denetimKayitlari(Santral& s, std::size_t n);

}  // namespace santral
