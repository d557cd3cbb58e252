#pragma once
// The exchange's half of the signed key exchange with a device, without the socket: the
// session code reads `merhaba`, writes what soruHazirla gives, reads `cevap` and hands it
// to cevapDogrula.
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "santral/mesaj.h"
#include "santral/sifre.h"

namespace santral {

// The longest line of the device link, line feed not counted; a longer one ends the
// connection.
inline constexpr std::size_t kEnUzunSatir = 524'288;
// Before the handshake only `merhaba` and `cevap` come, a few hundred bytes each: a line
// longer than this ends the connection before it can hold much memory.
inline constexpr std::size_t kEnUzunElSikismaSatiri = 16'384;

// A refused handshake: the reason for the refusal log (empty: not logged) and the text of
// the plain `hata` line written to the device (empty: nothing written).
struct ElSikismaRet {
  std::string gunlukNedeni;
  std::string cihazaHata;
};

// What one key exchange carries from its first step to its second.
struct ElSikisma {
  Anahtar cihazAnahtari;  // the device's identity key
  Baytlar pkix;           // its PKIX bytes
  Baytlar ge;             // the device's ephemeral point as received
  Baytlar se;             // the exchange's ephemeral point
  Baytlar soru;           // the 32-byte challenge
  Baytlar sir;            // the ECDH shared secret
};

// From the first line (nothing when it was missing or not JSON) to the `soru` message,
// signed with the exchange's identity `kimlik`, whose public key in Base64 PKIX form is
// `kimlikPkix` (made once: encoding it costs a fifth of a handshake).
std::expected<Mesaj, ElSikismaRet> soruHazirla(EVP_PKEY* kimlik, const std::string& kimlikPkix,
                                               const std::optional<Mesaj>& merhaba, ElSikisma& es);
// Checks the device's `cevap` and derives the session cipher.
std::expected<std::unique_ptr<OturumSifresi>, ElSikismaRet> cevapDogrula(const ElSikisma& es,
                                                                          const std::optional<Mesaj>& cevap);

}  // namespace santral
