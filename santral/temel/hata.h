#pragma once
// Errors as values. An operation that can fail returns a `Hata` (empty means success)
// or a `Sonuc<T>`; the text is a complete Turkish sentence shown to the user as it stands.
// The kind lets a caller act on a failure (make a missing file, answer 403 to a refused
// one) without reading the text.
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace santral {

enum class HataTuru : unsigned char {
  genel,     // any other failure
  yok,       // the file or thing asked for does not exist
  var,       // something already stands where a new one was to be made
  izin,      // the system refused access
  gecersiz,  // the request names something it may not (a bad name, not a regular file)
};

// Every function returning a Hata is covered: a result left unread is a warning.
struct [[nodiscard]] Hata {
  std::string mesaj;

  Hata() = default;
  Hata(std::string m) : mesaj(std::move(m)) {}  // NOLINT: a text is an error
  Hata(const char* m) : mesaj(m) {}             // NOLINT
  Hata(HataTuru tur, std::string m) : mesaj(std::move(m)), tur_(tur) {}

  HataTuru tur() const { return tur_; }
  explicit operator bool() const { return !mesaj.empty(); }
  bool operator==(const Hata&) const = default;

 private:
  HataTuru tur_ = HataTuru::genel;
};

// A value or the error that kept it from being made; like Hata, not to be left unread.
template <class T>
struct [[nodiscard]] Sonuc : std::expected<T, Hata> {
  using std::expected<T, Hata>::expected;
  Sonuc(std::expected<T, Hata> e) : std::expected<T, Hata>(std::move(e)) {}  // NOLINT
};

// Failure for a `Sonuc`: `return basarisiz("...")`.
inline std::unexpected<Hata> basarisiz(Hata h) { return std::unexpected<Hata>(std::move(h)); }

// Wraps an error behind a prefix, as "%s: %w" does: "okunamadı: <cause>". The cause's
// kind is kept.
inline Hata sar(std::string_view onek, const Hata& neden) {
  std::string m(onek);
  m += ": ";
  m += neden.mesaj;
  return Hata(neden.tur(), std::move(m));
}

}  // namespace santral
