#pragma once
// What a phone keeps and reads to find its exchange: the pairing link shown as a QR code,
// "host:port" addresses, its own identity key file and the record of the exchange it has
// paired with.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "santral/sifre.h"
#include "santral/temel/hata.h"
#include "santral/temel/json.h"

namespace telefon {

using santral::Hata;
using santral::Sonuc;

// A pairing link taken apart:
//   vemtar-santral://esle?a=<address>[&y=<address>,<address>...]&k=<code>&p=<fingerprint>
// `adresler` holds "a" first, then the addresses of "y" in their order.
struct EslemeLinki {
  std::vector<std::string> adresler;
  std::string kod;     // one-time pairing code, passed on as it stands
  std::string parmak;  // KimlikParmak of the exchange's identity (43 characters)
  bool operator==(const EslemeLinki&) const = default;
};

// Parses a link (blanks around it are dropped). Every address must be "host:port", the
// fingerprint 32 bytes in unpadded URL-safe Base64; members other than a, y, k, p are
// skipped so that newer exchanges can add some. Errors name what is wrong.
Sonuc<EslemeLinki> eslemeLinkiCoz(std::string_view link);

// "192.168.1.5:17200", "[fd00::1]:17200", "santral.local:17200" -> host and port (1..65535).
struct AdresParcalari {
  std::string makine;
  std::uint16_t kapi = 0;
};
Sonuc<AdresParcalari> adresAyir(std::string_view adres);

// The phone's identity: ECDSA P-256 as PKCS #8 DER in `dosya`, created (0600) when the
// file does not exist. A file that holds no P-256 PKCS #8 key is never replaced:
// "telefon anahtarı bozuk: <dosya>".
Sonuc<santral::Anahtar> telefonKimligi(const std::string& dosya);

// The exchange a phone has paired with, kept beside its key file as JSON so that the next
// start checks the same identity and knows where to look.
struct SantralKaydi {
  std::string parmak;                 // KimlikParmak of the exchange
  std::vector<std::string> adresler;  // last known device-port addresses

  static constexpr auto alanlar() {
    return std::make_tuple(santral::alan("parmak", &SantralKaydi::parmak),
                           santral::alan("adresler", &SantralKaydi::adresler, santral::BosAtla));
  }
  bool operator==(const SantralKaydi&) const = default;
};

// `<key file>.santral`
std::string santralKaydiYolu(const std::string& anahtarDosyasi);
// A missing file gives an empty record; a file that does not decode is an error.
Sonuc<SantralKaydi> santralKaydiOku(const std::string& yol);
Hata santralKaydiYaz(const std::string& yol, const SantralKaydi& k);

}  // namespace telefon
