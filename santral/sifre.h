#pragma once
// The exchange's identity key and the per-connection session cipher.
//
// Identity: ECDSA P-256, PKCS #8 DER in `santral.anahtar`. Public keys travel as the DER
// of the X.509 SubjectPublicKeyInfo ("PKIX"); ephemeral ECDH points as the 65-byte
// uncompressed P-256 point.
//
// Nonces are 12 bytes: [0] direction/kind code, [1..3] zero, [4..11] the message counter
// big-endian. Codes: 1 audio from the device, 2 audio from the exchange, 3 line from the
// device, 4 line from the exchange.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "santral/temel/hata.h"
#include "santral/temel/kodlama.h"

typedef struct evp_pkey_st EVP_PKEY;
typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace santral {

struct PkeySil { void operator()(EVP_PKEY* p) const; };
using Anahtar = std::unique_ptr<EVP_PKEY, PkeySil>;

constexpr std::uint8_t kSesCihazdan = 1;
constexpr std::uint8_t kSesSantralden = 2;
constexpr std::uint8_t kSatirCihazdan = 3;
constexpr std::uint8_t kSatirSantralden = 4;

constexpr std::size_t kCerceveOrnek = 320;                    // 20 ms at 16 kHz
constexpr std::size_t kSesBasligi = 14;                       // "AS", token, counter
constexpr std::size_t kSesDatagramBoyu = 34 + 2 * kCerceveOrnek;  // 674

// ---- identity ----

// Loads `santral.anahtar` from the data folder or creates it (0600) when missing.
// An existing file is never replaced; one that is not a P-256 PKCS #8 key gives
// "santral.anahtar bozuk".
Sonuc<Anahtar> santralKimligi(const std::string& veriKlasoru);

// DER SubjectPublicKeyInfo of a key's public half.
Baytlar pkixBaytlari(EVP_PKEY* anahtar);

// SHA-256 of the PKIX bytes in unpadded URL-safe Base64 (43 characters).
std::string KimlikParmak(std::span<const std::uint8_t> pkix);
// "3FA0-9C1B": the first two digest bytes, a hyphen, the next two; always 9 characters.
std::string parmakIzi(std::span<const std::uint8_t> pkix);
// "KEDİ · 42 · MAVİ": animal, number 10-99, colour, chosen from the digest (see sifre.cpp).
std::string sozcukler(std::span<const std::uint8_t> pkix);

// The key, if the bytes are PKIX of an ECDSA key on P-256; otherwise null.
Anahtar ecAnahtar(std::span<const std::uint8_t> pkix);

// A fresh ephemeral P-256 key and its 65-byte uncompressed point.
Anahtar geciciAnahtar();
Baytlar noktaBaytlari(EVP_PKEY* anahtar);

// ECDH: 32-byte shared secret; an invalid peer point gives "geçersiz geçici anahtar".
Sonuc<Baytlar> ortakSir(EVP_PKEY* gecici, std::span<const std::uint8_t> karsiNokta);

// SHA-256("vemtar-santral-v1:v2:" | rol | "|" | challenge | device point | exchange point).
// `rol` is "santral" when the exchange signs, "cihaz" when the device signs.
std::array<std::uint8_t, 32> imzaOzeti(std::string_view rol, std::span<const std::uint8_t> meydanOkuma,
                                       std::span<const std::uint8_t> cihazNokta,
                                       std::span<const std::uint8_t> santralNokta);

// ECDSA signature (DER) over a 32-byte digest used as it is; and its check.
Sonuc<Baytlar> imzala(EVP_PKEY* anahtar, std::span<const std::uint8_t, 32> ozet);
bool imzaDogru(EVP_PKEY* anahtar, std::span<const std::uint8_t, 32> ozet, std::span<const std::uint8_t> imza);

// ---- AEAD ----

// AES-256-GCM with one fixed key, 12-byte nonce, 16-byte tag.
// Thread-safety: safe to use from several threads at once; the sealing and the opening
// context are each guarded by their own mutex and reused for every call.
class Aead {
 public:
  explicit Aead(std::span<const std::uint8_t, 32> anahtar);
  ~Aead();
  Aead(const Aead&) = delete;
  Aead& operator=(const Aead&) = delete;

  // Appends ciphertext and tag of `acik` to `cikti`.
  void muhurle(const std::array<std::uint8_t, 12>& nonce, std::span<const std::uint8_t> ek,
               std::span<const std::uint8_t> acik, Baytlar& cikti) const;
  // Writes the plain text of `muhurlu` (ciphertext + tag) into `cikti`; false when the
  // tag does not verify (then `cikti` holds nothing usable).
  bool ac(const std::array<std::uint8_t, 12>& nonce, std::span<const std::uint8_t> ek,
          std::span<const std::uint8_t> muhurlu, Baytlar& cikti) const;
  // The same into `cikti`, which must be exactly as long as the plain text (false
  // otherwise); on failure it is wiped.
  bool ac(const std::array<std::uint8_t, 12>& nonce, std::span<const std::uint8_t> ek,
          std::span<const std::uint8_t> muhurlu, std::span<std::uint8_t> cikti) const;

 private:
  mutable std::mutex muMuhur_;  // guards muhurCtx_
  EVP_CIPHER_CTX* muhurCtx_;
  mutable std::mutex muAc_;     // guards acCtx_
  EVP_CIPHER_CTX* acCtx_;
};

std::array<std::uint8_t, 12> nonceYap(std::uint8_t kod, std::uint64_t sayac);

struct AnahtarCifti {
  std::unique_ptr<Aead> cihazdan;    // opens what the device sends
  std::unique_ptr<Aead> santralden;  // seals what the exchange sends
};

// HKDF-SHA256(ikm = secret, salt = challenge, info = "vemtar-santral-v2") -> 64 bytes:
// 0..31 the device-to-exchange key, 32..63 the exchange-to-device key.
Sonuc<AnahtarCifti> anahtarlariTuret(std::span<const std::uint8_t> sir, std::span<const std::uint8_t> tuz);

// The session cipher of one device connection.
// Thread-safety: satirMuhurle only from the connection's sender task, satirAc only from
// its reader task (the line counters have one user each); sesMuhurle from any thread.
class OturumSifresi {
 public:
  explicit OturumSifresi(AnahtarCifti a) : cihazdan(std::move(a.cihazdan)), santralden(std::move(a.santralden)) {}

  // Sealed line (standard Base64, no line feed) with code 4 and counter tcpGiden.
  std::string satirMuhurle(std::string_view acik);
  // Opens a device line (code 3, counter tcpGelen); "şifreli satır doğrulanamadı" on failure,
  // the counter then stays.
  Sonuc<std::string> satirAc(std::string_view muhurlu);
  // Datagram "AS" | token BE32 | counter BE64 | seal(ts BE32 | samples LE16) with the header
  // as additional data; the counter is the atomically incremented udpGiden (first is 1).
  void sesMuhurle(std::uint32_t jeton, std::uint32_t zamanDamgasi, std::span<const std::int16_t> ornekler,
                  Baytlar& datagram);

  std::unique_ptr<Aead> cihazdan;
  std::unique_ptr<Aead> santralden;
  std::uint64_t tcpGiden = 0;
  std::uint64_t tcpGelen = 0;
  std::atomic<std::uint64_t> udpGiden{0};
};

// Opens an audio datagram with `aead` and direction `kod`. Accepted datagrams give 0
// samples (keep-alive) or exactly 320; `sayac` receives the datagram's counter.
// Keeps no state: the receiver checks token, address and counter growth.
struct AcilanSes {
  bool kabul = false;
  std::uint32_t jeton = 0;
  std::uint64_t sayac = 0;
  std::size_t ornekSayisi = 0;  // 0 or 320
};
AcilanSes sesAc(const Aead& aead, std::uint8_t kod, std::span<const std::uint8_t> datagram,
                std::span<std::int16_t, kCerceveOrnek> ornekler);

}  // namespace santral
