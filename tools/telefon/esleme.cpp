/*
 * Turns pairing links, address strings and two small files into checked values. A link is cut into
 * views over the caller's text, its addresses go through the same parser that callers can use
 * alone, and strings are copied out only once the required parts are present. The identity key is
 * read or generated here, and the path of the exchange's record is derived from the key file's
 * path, so the two stay side by side. Nothing is kept between calls, and expected failures come
 * back as error values.
 */
#include "tools/telefon/esleme.h"

#include <charconv>
#include <climits>
#include <memory>

#include <openssl/crypto.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "santral/temel/dosya.h"
#include "santral/temel/kodlama.h"

namespace telefon {

using santral::Anahtar;
using santral::basarisiz;

namespace {

constexpr std::string_view kLinkBasi = "vemtar-santral://esle?";

// The all-blank case has to return early: bas would be npos, and substr throws when it starts past
// the end.
std::string_view kirp(std::string_view s) {
  constexpr std::string_view kBosluk = " \t\r\n";
  const auto bas = s.find_first_not_of(kBosluk);
  if (bas == std::string_view::npos) return {};
  return s.substr(bas, s.find_last_not_of(kBosluk) - bas + 1);
}

// Empty pieces are kept: "x,,y" gives three and an empty string gives one. The pieces point into
// the caller's buffer, which must outlive them.
std::vector<std::string_view> bol(std::string_view s, char ayirici) {
  std::vector<std::string_view> parcalar;
  for (;;) {
    const auto yer = s.find(ayirici);
    parcalar.push_back(s.substr(0, yer));
    if (yer == std::string_view::npos) return parcalar;
    s.remove_prefix(yer + 1);
  }
}

// The whole buffer as PKCS #8 PrivateKeyInfo holding a consistent P-256 key; else null.
Anahtar pkcs8Coz(std::string_view der) {
  // d2i takes a long, which is 32 bits on some platforms, so the size is checked before the cast.
  if (der.empty() || der.size() > LONG_MAX) return nullptr;
  auto* p = reinterpret_cast<const unsigned char*>(der.data());
  PKCS8_PRIV_KEY_INFO* bilgi = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.size()));
  if (bilgi == nullptr) return nullptr;
  // d2i moves p past what it decoded; p short of the end means trailing bytes, and the key is
  // refused.
  const bool tamami = p == reinterpret_cast<const unsigned char*>(der.data()) + der.size();
  Anahtar k(tamami ? EVP_PKCS82PKEY(bilgi) : nullptr);
  PKCS8_PRIV_KEY_INFO_free(bilgi);
  // ecAnahtar accepts only P-256, so a round trip through the public half checks the curve.
  if (!k || !santral::ecAnahtar(santral::pkixBaytlari(k.get()))) return nullptr;
  // The curve test saw only the public half; this check also covers the private number and whether
  // the two halves match.
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, k.get(), nullptr);
  const bool saglam = ctx != nullptr && EVP_PKEY_check(ctx) == 1;
  EVP_PKEY_CTX_free(ctx);
  return saglam ? std::move(k) : nullptr;
}

// The returned string holds the private key in the clear, so the caller has to wipe it after use.
Sonuc<std::string> pkcs8Yaz(EVP_PKEY* k) {
  OSSL_ENCODER_CTX* kod = OSSL_ENCODER_CTX_new_for_pkey(k, EVP_PKEY_KEYPAIR, "DER", "PrivateKeyInfo", nullptr);
  unsigned char* veri = nullptr;
  std::size_t n = 0;
  const bool tamam = kod != nullptr && OSSL_ENCODER_to_data(kod, &veri, &n) == 1 && veri != nullptr;
  OSSL_ENCODER_CTX_free(kod);
  if (!tamam) return basarisiz("telefon anahtarı kodlanamadı");
  std::string der(reinterpret_cast<const char*>(veri), n);
  // OpenSSL allocated this buffer because veri went in as null; it is zeroed before being freed.
  OPENSSL_clear_free(veri, n);
  return der;
}

}  // namespace

Sonuc<AdresParcalari> adresAyir(std::string_view adres) {
  const std::string hata = "geçersiz adres \"" + std::string(adres) + "\" (makine:kapı olmalı)";
  AdresParcalari a;
  std::string_view kapi;
  if (adres.starts_with('[')) {
    const auto kapa = adres.find(']');
    // In "[fd00::1]:17200" kapa is 8, so the host is the 7 characters from 1 and the port starts
    // at 10. The size test must precede the index.
    if (kapa == std::string_view::npos || kapa + 1 >= adres.size() || adres[kapa + 1] != ':') return basarisiz(hata);
    a.makine = adres.substr(1, kapa - 1);
    kapi = adres.substr(kapa + 2);
  } else {
    const auto yer = adres.rfind(':');
    if (yer == std::string_view::npos) return basarisiz(hata);
    a.makine = adres.substr(0, yer);
    kapi = adres.substr(yer + 1);
    // An IPv6 address without brackets cannot be told from its port.
    if (a.makine.find(':') != std::string::npos) return basarisiz(hata);
  }
  unsigned deger = 0;
  // Parsing stops at the first non-digit, so "80a" leaves son before the end and is refused;
  // "65536" parses but fails the range test.
  const auto [son, ec] = std::from_chars(kapi.data(), kapi.data() + kapi.size(), deger);
  if (a.makine.empty() || kapi.empty() || ec != std::errc() || son != kapi.data() + kapi.size() || deger == 0 ||
      deger > 65535)
    return basarisiz(hata);
  a.kapi = static_cast<std::uint16_t>(deger);
  return a;
}

Sonuc<EslemeLinki> eslemeLinkiCoz(std::string_view link) {
  link = kirp(link);
  if (!link.starts_with(kLinkBasi)) return basarisiz("eşleme bağlantısı vemtar-santral://esle? ile başlamalı");
  link.remove_prefix(kLinkBasi.size());

  std::string_view a, y, k, p;
  // Presence is tracked apart from the value, so "a=&a=x" still counts as a repeat.
  bool varA = false, varY = false, varK = false, varP = false;
  for (std::string_view parca : bol(link, '&')) {
    // Only the first '=' splits, so a value may contain more of them; values are not
    // percent-decoded.
    const auto esit = parca.find('=');
    if (esit == std::string_view::npos)
      return basarisiz("eşleme bağlantısında bozuk parça: " + std::string(parca));
    const std::string_view ad = parca.substr(0, esit), deger = parca.substr(esit + 1);
    auto al = [&](std::string_view& hedef, bool& var) -> Hata {
      if (var) return "eşleme bağlantısında " + std::string(ad) + " iki kez var";
      var = true;
      hedef = deger;
      return {};
    };
    Hata h;
    // An unknown name leaves h empty and is passed over, even when repeated, though it still needs
    // its '='.
    if (ad == "a") h = al(a, varA);
    else if (ad == "y") h = al(y, varY);
    else if (ad == "k") h = al(k, varK);
    else if (ad == "p") h = al(p, varP);
    if (h) return basarisiz(h);
  }
  if (a.empty()) return basarisiz("eşleme bağlantısında adres (a) yok");
  if (k.empty()) return basarisiz("eşleme bağlantısında eşleme kodu (k) yok");
  if (p.empty()) return basarisiz("eşleme bağlantısında santral parmak izi (p) yok");

  EslemeLinki e;
  e.adresler.emplace_back(a);
  // Leaving y out is fine, but "y=" or a trailing comma yields an empty address, which the loop
  // below refuses.
  if (varY) {
    for (std::string_view ek : bol(y, ',')) e.adresler.emplace_back(ek);
  }
  for (const std::string& adres : e.adresler) {
    if (auto ayri = adresAyir(adres); !ayri) return basarisiz(ayri.error());
  }
  // Decoded only to check the length; the record keeps the text form.
  auto ozet = santral::base64UrlCoz(p);
  if (!ozet || ozet->size() != 32) return basarisiz("eşleme bağlantısındaki santral parmak izi geçersiz");
  e.kod = k;
  e.parmak = p;
  return e;
}

Sonuc<Anahtar> telefonKimligi(const std::string& dosya) {
  auto veri = santral::dosyaOku(dosya);
  if (veri) {
    Anahtar k = pkcs8Coz(*veri);
    OPENSSL_cleanse(veri->data(), veri->size());
    if (!k) return basarisiz("telefon anahtarı bozuk: " + dosya);
    return k;
  }
  // Only a missing file leads on to a new key. Any other read error stops here, so a key that
  // exists but cannot be read is not overwritten.
  if (veri.error().tur() != santral::HataTuru::yok) return basarisiz(veri.error());

  Anahtar k(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!k) return basarisiz("telefon anahtarı üretilemedi");
  auto der = pkcs8Yaz(k.get());
  if (!der) return basarisiz(der.error());
  Hata h = santral::atomikYaz(dosya, *der, santral::kSahipDosya);
  // Wiped before h is looked at, so a failed write leaves no copy in this buffer either.
  OPENSSL_cleanse(der->data(), der->size());
  if (h) return basarisiz(h);
  return k;
}

std::string santralKaydiYolu(const std::string& anahtarDosyasi) { return anahtarDosyasi + ".santral"; }

Sonuc<SantralKaydi> santralKaydiOku(const std::string& yol) {
  auto veri = santral::dosyaOku(yol);
  if (!veri) {
    if (veri.error().tur() == santral::HataTuru::yok) return SantralKaydi{};
    return basarisiz(veri.error());
  }
  SantralKaydi k;
  if (Hata h = santral::jsonOku(*veri, k)) return basarisiz(santral::sar(yol, h));
  return k;
}

Hata santralKaydiYaz(const std::string& yol, const SantralKaydi& k) {
  return santral::atomikYaz(yol, santral::jsonYazGirintili(k) + "\n", santral::kSahipDosya);
}

}  // namespace telefon
