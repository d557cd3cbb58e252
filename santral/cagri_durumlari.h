#pragma once
// Kinds of call, states of a leg and stages of a greeting call. Each has one table that
// gives every value its text: the text the status snapshot, messages, logs and tests see.
// A new value gets its row in the table, at its own position.
#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string_view>
#include <utility>

namespace santral {

enum class CagriTuru : std::uint8_t {
  normal,
  ivr,        // the line's greeting handles it
  park,       // waiting in a park slot
  oda,        // a conference room
  sesli,      // a voicemail being left
  karsilama,  // a greeting being recorded
};

enum class BacakDurumu : std::uint8_t {
  caliyor,    // ringing at a device
  ariyor,     // an outgoing line call waiting for the far end
  gelen,      // a SIM call not yet answered by the main phone
  konusuyor,  // hears and is heard
  bekletti,   // held: neither hears nor is heard
};

enum class KarsilamaAsamasi : std::uint8_t {
  yok,           // no announcement has started yet
  mesaidisi,     // the out-of-hours message
  karsilama,     // the in-hours greeting
  kvkk,          // the personal-data notice
  aktarma,       // the menu announcement
  bekle,         // silence, waiting for a key
  aktariliyor,   // the chosen extension rings
  ulasilamiyor,  // the extension could not be reached
};

template <class E, std::size_t N>
using MetinTablosu = std::array<std::pair<E, std::string_view>, N>;

inline constexpr MetinTablosu<CagriTuru, 6> kCagriTuruMetinleri{{
    {CagriTuru::normal, "normal"},
    {CagriTuru::ivr, "ivr"},
    {CagriTuru::park, "park"},
    {CagriTuru::oda, "oda"},
    {CagriTuru::sesli, "sesli"},
    {CagriTuru::karsilama, "karsilama"},
}};

inline constexpr MetinTablosu<BacakDurumu, 5> kBacakDurumuMetinleri{{
    {BacakDurumu::caliyor, "caliyor"},
    {BacakDurumu::ariyor, "ariyor"},
    {BacakDurumu::gelen, "gelen"},
    {BacakDurumu::konusuyor, "konusuyor"},
    {BacakDurumu::bekletti, "bekletti"},
}};

inline constexpr MetinTablosu<KarsilamaAsamasi, 8> kKarsilamaAsamasiMetinleri{{
    {KarsilamaAsamasi::yok, ""},
    {KarsilamaAsamasi::mesaidisi, "mesaidisi"},
    {KarsilamaAsamasi::karsilama, "karsilama"},
    {KarsilamaAsamasi::kvkk, "kvkk"},
    {KarsilamaAsamasi::aktarma, "aktarma"},
    {KarsilamaAsamasi::bekle, "bekle"},
    {KarsilamaAsamasi::aktariliyor, "aktariliyor"},
    {KarsilamaAsamasi::ulasilamiyor, "ulasilamiyor"},
}};

constexpr const auto& metinTablosu(CagriTuru) { return kCagriTuruMetinleri; }
constexpr const auto& metinTablosu(BacakDurumu) { return kBacakDurumuMetinleri; }
constexpr const auto& metinTablosu(KarsilamaAsamasi) { return kKarsilamaAsamasiMetinleri; }

template <class E>
concept MetinliDurum = requires(E e) { metinTablosu(e); };

namespace ic {
// Each row sits at its value's position and no text repeats, so the text of a value is one
// index away and a text names at most one value.
template <class E, std::size_t N>
consteval bool duzgunTablo(const MetinTablosu<E, N>& t) {
  for (std::size_t i = 0; i < N; ++i) {
    if (static_cast<std::size_t>(t[i].first) != i) return false;
    for (std::size_t j = 0; j < i; ++j)
      if (t[j].second == t[i].second) return false;
  }
  return true;
}
static_assert(duzgunTablo(kCagriTuruMetinleri));
static_assert(duzgunTablo(kBacakDurumuMetinleri));
static_assert(duzgunTablo(kKarsilamaAsamasiMetinleri));
}  // namespace ic

// The value's text.
template <MetinliDurum E>
constexpr std::string_view metin(E e) {
  return metinTablosu(e)[static_cast<std::size_t>(e)].second;
}

// The value whose text is `s`; none for any other text.
template <MetinliDurum E>
constexpr std::optional<E> metindenDurum(std::string_view s) {
  for (const auto& [deger, m] : metinTablosu(E{}))
    if (m == s) return deger;
  return std::nullopt;
}

// Writes the value's text (what a failing check shows).
template <MetinliDurum E>
std::ostream& operator<<(std::ostream& o, E e) {
  return o << metin(e);
}

}  // namespace santral
