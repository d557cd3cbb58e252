#pragma once
// Errors as values. An operation that can fail returns a `Hata` (empty means success)
// or a `Sonuc<T>`; the text is a complete Turkish sentence shown to the user as it stands.
#include <expected>
#include <string>
#include <utility>

namespace santral {

struct Hata {
  std::string mesaj;

  Hata() = default;
  Hata(std::string m) : mesaj(std::move(m)) {}  // NOLINT: a text is an error
  Hata(const char* m) : mesaj(m) {}             // NOLINT

  explicit operator bool() const { return !mesaj.empty(); }
  bool operator==(const Hata&) const = default;
};

template <class T>
using Sonuc = std::expected<T, Hata>;

// Failure for a `Sonuc`: `return basarisiz("...")`.
inline std::unexpected<Hata> basarisiz(Hata h) { return std::unexpected<Hata>(std::move(h)); }

// Wraps an error behind a prefix, as "%s: %w" does: "okunamadı: <cause>".
inline Hata sar(std::string_view onek, const Hata& neden) {
  return Hata(std::string(onek) + neden.mesaj);
}

}  // namespace santral
