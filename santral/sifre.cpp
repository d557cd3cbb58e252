#include "santral/sifre.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/x509.h>

#include "santral/temel/dosya.h"

namespace santral {

void PkeySil::operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }

namespace {

constexpr char kAnahtarDosyasi[] = "santral.anahtar";
constexpr char kBozukAnahtar[] = "santral.anahtar bozuk";
constexpr char kGecersizNokta[] = "geçersiz geçici anahtar";
constexpr char kP256[] = "prime256v1";
constexpr std::size_t kNoktaBoyu = 65;
constexpr std::size_t kEtiket = 16;

struct PkeyCtxSil { void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); } };
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxSil>;
struct Pkcs8Sil { void operator()(PKCS8_PRIV_KEY_INFO* p) const { PKCS8_PRIV_KEY_INFO_free(p); } };
struct KodlayiciSil { void operator()(OSSL_ENCODER_CTX* p) const { OSSL_ENCODER_CTX_free(p); } };
struct KdfCtxSil { void operator()(EVP_KDF_CTX* p) const { EVP_KDF_CTX_free(p); } };
struct MdCtxSil { void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); } };

// OpenSSL failing where it cannot fail on valid input (allocation, a fixed cipher) leaves
// no safe way on: sealing with a half-initialised context would send garbage or plain text.
[[noreturn]] void olumcul(const char* ne) {
  std::fprintf(stderr, "şifreleme kütüphanesi hatası: %s\n", ne);
  std::abort();
}

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> b) {
  std::array<std::uint8_t, 32> ozet{};
  unsigned int n = 0;
  if (EVP_Digest(b.data(), b.size(), ozet.data(), &n, EVP_sha256(), nullptr) != 1 || n != ozet.size())
    olumcul("SHA-256");
  return ozet;
}

void be32Yaz(std::uint8_t* p, std::uint32_t v) {
  for (int i = 3; i >= 0; --i, v >>= 8) p[i] = static_cast<std::uint8_t>(v);
}
void be64Yaz(std::uint8_t* p, std::uint64_t v) {
  for (int i = 7; i >= 0; --i, v >>= 8) p[i] = static_cast<std::uint8_t>(v);
}
std::uint32_t be32Oku(const std::uint8_t* p) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | p[i];
  return v;
}
std::uint64_t be64Oku(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

// Samples travel as 16-bit little-endian; on such hosts that is a plain copy.
void ornekleriYaz(std::span<const std::int16_t> o, std::uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    if (!o.empty()) std::memcpy(p, o.data(), o.size_bytes());
  } else {
    for (std::size_t i = 0; i < o.size(); ++i) {
      const auto v = static_cast<std::uint16_t>(o[i]);
      p[2 * i] = static_cast<std::uint8_t>(v);
      p[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
  }
}
void ornekleriOku(const std::uint8_t* p, std::span<std::int16_t> o) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(o.data(), p, o.size_bytes());
  } else {
    for (std::size_t i = 0; i < o.size(); ++i)
      o[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[2 * i] | (p[2 * i + 1] << 8)));
  }
}

// True when `k` is an EC key on the named curve P-256.
bool p256Mi(EVP_PKEY* k) {
  if (k == nullptr || !EVP_PKEY_is_a(k, "EC")) return false;
  char egri[64] = {};
  std::size_t n = 0;
  if (EVP_PKEY_get_utf8_string_param(k, OSSL_PKEY_PARAM_GROUP_NAME, egri, sizeof egri, &n) != 1) return false;
  return std::string_view(egri, n) == kP256;
}

// Parses the whole buffer as PKCS #8 PrivateKeyInfo (no other private key format, no
// trailing bytes) and accepts only a consistent P-256 key.
Anahtar pkcs8Coz(std::string_view der) {
  auto* p = reinterpret_cast<const unsigned char*>(der.data());
  const auto* son = p + der.size();
  if (der.empty() || der.size() > LONG_MAX) return nullptr;
  std::unique_ptr<PKCS8_PRIV_KEY_INFO, Pkcs8Sil> bilgi(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.size())));
  if (!bilgi || p != son) return nullptr;
  Anahtar k(EVP_PKCS82PKEY(bilgi.get()));
  if (!p256Mi(k.get())) return nullptr;
  // Catches a private scalar out of range or a stored public point that does not match it.
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, k.get(), nullptr));
  if (!ctx || EVP_PKEY_check(ctx.get()) != 1) return nullptr;
  return k;
}

Sonuc<std::string> pkcs8Yaz(EVP_PKEY* k) {
  std::unique_ptr<OSSL_ENCODER_CTX, KodlayiciSil> kod(
      OSSL_ENCODER_CTX_new_for_pkey(k, EVP_PKEY_KEYPAIR, "DER", "PrivateKeyInfo", nullptr));
  unsigned char* veri = nullptr;
  std::size_t n = 0;
  if (!kod || OSSL_ENCODER_to_data(kod.get(), &veri, &n) != 1 || veri == nullptr)
    return basarisiz("santral anahtarı kodlanamadı");
  std::string der(reinterpret_cast<const char*>(veri), n);
  OPENSSL_clear_free(veri, n);
  return der;
}

// Key contexts made once and lent out again: fetching the algorithm anew costs as much as
// a sixth of a device handshake. A shared pool, not one context per thread: a thread_local
// object that frees at thread exit is not safe with MinGW's runtime, which may run such
// destructors after the thread's storage is gone (seen as a crash in EVP_PKEY_CTX_free
// when a short-lived thread ended). The pool holds as many contexts as were ever in use at
// once and lives as long as the process.
class PkeyCtxHavuzu {
 public:
  explicit PkeyCtxHavuzu(PkeyCtx (*yap)()) : yap_(yap) {}

  // A context of the pool, returned to it when the loan ends.
  class Odunc {
   public:
    Odunc(PkeyCtxHavuzu& h, PkeyCtx c) : h_(h), c_(std::move(c)) {}
    ~Odunc() { h_.geriAl(std::move(c_)); }
    Odunc(const Odunc&) = delete;
    Odunc& operator=(const Odunc&) = delete;
    EVP_PKEY_CTX* get() const { return c_.get(); }

   private:
    PkeyCtxHavuzu& h_;
    PkeyCtx c_;
  };

  Odunc al() {
    {
      std::lock_guard k(mu_);
      if (!bos_.empty()) {
        PkeyCtx c = std::move(bos_.back());
        bos_.pop_back();
        return Odunc(*this, std::move(c));
      }
    }
    return Odunc(*this, yap_());
  }

 private:
  void geriAl(PkeyCtx c) {
    std::lock_guard k(mu_);
    bos_.push_back(std::move(c));
  }

  PkeyCtx (*yap_)();
  std::mutex mu_;  // guards bos_
  std::vector<PkeyCtx> bos_;
};

// A fresh P-256 key.
Anahtar p256Uret() {
  // Never destroyed: the process's end need not order it against OpenSSL's own clean-up.
  static PkeyCtxHavuzu& havuz = *new PkeyCtxHavuzu([] {
    PkeyCtx c(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    if (!c || EVP_PKEY_keygen_init(c.get()) != 1 || EVP_PKEY_CTX_set_group_name(c.get(), kP256) != 1)
      olumcul("P-256 anahtar üretici");
    return c;
  });
  const auto ctx = havuz.al();
  EVP_PKEY* k = nullptr;
  if (EVP_PKEY_generate(ctx.get(), &k) != 1) return nullptr;
  return Anahtar(k);
}

// Feeds `b` to an EVP update call in pieces that fit its int length.
template <class F>
bool parcaParca(std::span<const std::uint8_t> b, std::uint8_t* cikti, F&& guncelle) {
  constexpr std::size_t kParca = std::size_t{1} << 30;
  while (!b.empty()) {
    const std::size_t n = std::min(b.size(), kParca);
    int yazilan = 0;
    if (guncelle(cikti, &yazilan, b.data(), static_cast<int>(n)) != 1) return false;
    if (cikti) cikti += yazilan;
    b = b.subspan(n);
  }
  return true;
}

// Fingerprint words. The digest is SHA-256 of the PKIX bytes; the phone app shows the same
// three items from the same bits:
//   animal = kHayvanlar[digest[4] >> 4]            (high nibble of byte 4)
//   colour = kRenkler[digest[4] & 0x0F]            (low nibble of byte 4)
//   number = 10 + ((digest[5] << 8) | digest[6]) % 90   (bytes 5..6 big-endian, 10..99)
// joined as "ANIMAL · NN · COLOUR" (blank, U+00B7, blank). The order of both lists is part
// of what the phone app must match: never reorder or replace an entry.
constexpr std::array<std::string_view, 16> kHayvanlar = {
    "KEDİ", "KÖPEK", "AYI", "KARTAL", "ASLAN", "TİLKİ", "KURT", "BALIK",
    "YUNUS", "ZEBRA", "KAPLAN", "GEYİK", "BAYKUŞ", "TAVŞAN", "SİNCAP", "FİL",
};
constexpr std::array<std::string_view, 16> kRenkler = {
    "MAVİ", "YEŞİL", "SARI", "KIRMIZI", "MOR", "TURUNCU", "PEMBE", "BEYAZ",
    "SİYAH", "GRİ", "KAHVERENGİ", "LACİVERT", "TURKUAZ", "BORDO", "ALTIN", "GÜMÜŞ",
};

}  // namespace

// ---- identity ----

Sonuc<Anahtar> santralKimligi(const std::string& veriKlasoru) {
  const std::string yol = yolBirlestir(veriKlasoru, kAnahtarDosyasi);
  auto veri = dosyaOku(yol);
  if (veri) {
    Anahtar k = pkcs8Coz(*veri);
    OPENSSL_cleanse(veri->data(), veri->size());
    if (!k) return basarisiz(kBozukAnahtar);
    return k;
  }
  if (veri.error().tur() != HataTuru::yok) return basarisiz(veri.error());

  // First start: make the identity. OpenSSL's generator draws from its DRBG, which is
  // seeded from the operating system's secure source.
  Anahtar k = p256Uret();
  if (!k) return basarisiz("santral anahtarı üretilemedi");
  auto der = pkcs8Yaz(k.get());
  if (!der) return basarisiz(der.error());
  Hata h = atomikYaz(yol, *der, kSahipDosya);
  OPENSSL_cleanse(der->data(), der->size());
  if (h) return basarisiz(h);
  return k;
}

Baytlar pkixBaytlari(EVP_PKEY* anahtar) {
  if (anahtar == nullptr) return {};
  int n = i2d_PUBKEY(anahtar, nullptr);
  if (n <= 0) return {};
  Baytlar b(static_cast<std::size_t>(n));
  unsigned char* p = b.data();
  if (i2d_PUBKEY(anahtar, &p) != n) return {};
  return b;
}

std::string KimlikParmak(std::span<const std::uint8_t> pkix) {
  const auto ozet = sha256(pkix);
  return base64Url(ozet);
}

std::string parmakIzi(std::span<const std::uint8_t> pkix) {
  static constexpr char kOnaltilik[] = "0123456789ABCDEF";
  const auto ozet = sha256(pkix);
  std::string s(9, '-');
  for (int i = 0; i < 4; ++i) {
    const int yer = i * 2 + (i >= 2 ? 1 : 0);  // the hyphen sits at index 4
    s[yer] = kOnaltilik[ozet[i] >> 4];
    s[yer + 1] = kOnaltilik[ozet[i] & 15];
  }
  return s;
}

std::string sozcukler(std::span<const std::uint8_t> pkix) {
  const auto ozet = sha256(pkix);
  const unsigned sayi = 10 + ((unsigned{ozet[5]} << 8) | ozet[6]) % 90;
  std::string s;
  s.reserve(40);
  s += kHayvanlar[ozet[4] >> 4];
  s += " \u00B7 ";
  s += static_cast<char>('0' + sayi / 10);
  s += static_cast<char>('0' + sayi % 10);
  s += " \u00B7 ";
  s += kRenkler[ozet[4] & 15];
  return s;
}

namespace {

// A P-256 public key from its uncompressed point (0x04 | X | Y), or none. Importing checks
// that the coordinates are below p and that the point is on the curve (the quick check
// suffices: P-256 has cofactor 1, so a point on the curve lies in the prime-order group;
// the full check costs a scalar multiplication). The import context comes from a pool:
// fetching the algorithm anew costs as much as the import.
Anahtar noktadanAnahtar(std::span<const std::uint8_t> nokta) {
  if (nokta.size() != kNoktaBoyu || nokta[0] != 0x04) return nullptr;
  static PkeyCtxHavuzu& havuz = *new PkeyCtxHavuzu([] {
    PkeyCtx c(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    if (!c) olumcul("P-256 nokta alıcı");
    return c;
  });
  const auto yap = havuz.al();
  OSSL_PARAM p[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>(kP256), 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, const_cast<std::uint8_t*>(nokta.data()),
                                        nokta.size()),
      OSSL_PARAM_construct_end(),
  };
  EVP_PKEY* ham = nullptr;
  if (EVP_PKEY_fromdata_init(yap.get()) != 1 || EVP_PKEY_fromdata(yap.get(), &ham, EVP_PKEY_PUBLIC_KEY, p) != 1)
    return nullptr;
  Anahtar k(ham);
  PkeyCtx kontrol(EVP_PKEY_CTX_new_from_pkey(nullptr, k.get(), nullptr));
  if (!kontrol || EVP_PKEY_public_check_quick(kontrol.get()) != 1) return nullptr;
  return k;
}

// The DER of a P-256 SubjectPublicKeyInfo with a named curve and an uncompressed point, up
// to the point: what phones send. Such a key is imported from its point directly, without
// the general decoder (which costs a quarter of a handshake).
constexpr std::uint8_t kP256PkixBasi[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48,
                                          0xce, 0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48,
                                          0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00};

}  // namespace

Anahtar ecAnahtar(std::span<const std::uint8_t> pkix) {
  constexpr std::size_t kBas = sizeof kP256PkixBasi;
  if (pkix.size() == kBas + kNoktaBoyu && std::equal(kP256PkixBasi, kP256PkixBasi + kBas, pkix.begin()))
    return noktadanAnahtar(pkix.subspan(kBas));
  if (pkix.empty() || pkix.size() > LONG_MAX) return nullptr;
  const unsigned char* p = pkix.data();
  Anahtar k(d2i_PUBKEY(nullptr, &p, static_cast<long>(pkix.size())));
  if (!k || p != pkix.data() + pkix.size() || !p256Mi(k.get())) return nullptr;
  return k;
}

Anahtar geciciAnahtar() { return p256Uret(); }

Baytlar noktaBaytlari(EVP_PKEY* anahtar) {
  if (!p256Mi(anahtar)) return {};
  // Built from the affine coordinates so the form is uncompressed whatever the key's
  // own point format setting is.
  BIGNUM* x = nullptr;
  BIGNUM* y = nullptr;
  Baytlar b(kNoktaBoyu);
  b[0] = 0x04;
  bool tamam = EVP_PKEY_get_bn_param(anahtar, OSSL_PKEY_PARAM_EC_PUB_X, &x) == 1 &&
               EVP_PKEY_get_bn_param(anahtar, OSSL_PKEY_PARAM_EC_PUB_Y, &y) == 1 &&
               BN_bn2binpad(x, b.data() + 1, 32) == 32 && BN_bn2binpad(y, b.data() + 33, 32) == 32;
  BN_free(x);
  BN_free(y);
  if (!tamam) return {};
  return b;
}

Sonuc<Baytlar> ortakSir(EVP_PKEY* gecici, std::span<const std::uint8_t> karsiNokta) {
  if (!p256Mi(gecici)) return basarisiz("geçici anahtar P-256 değil");
  // Only the uncompressed form is taken: the point's bytes go into the signed digest as
  // received, so one point must have exactly one encoding.
  Anahtar karsi = noktadanAnahtar(karsiNokta);
  if (!karsi) return basarisiz(kGecersizNokta);

  PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, gecici, nullptr));
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1) return basarisiz("ortak sır hesaplanamadı");
  if (EVP_PKEY_derive_set_peer_ex(ctx.get(), karsi.get(), 1) != 1) return basarisiz(kGecersizNokta);
  std::size_t n = 0;
  if (EVP_PKEY_derive(ctx.get(), nullptr, &n) != 1 || n != 32) return basarisiz("ortak sır hesaplanamadı");
  Baytlar sir(n);
  if (EVP_PKEY_derive(ctx.get(), sir.data(), &n) != 1 || n != 32) return basarisiz("ortak sır hesaplanamadı");
  return sir;
}

std::array<std::uint8_t, 32> imzaOzeti(std::string_view rol, std::span<const std::uint8_t> meydanOkuma,
                                       std::span<const std::uint8_t> cihazNokta,
                                       std::span<const std::uint8_t> santralNokta) {
  static constexpr std::string_view kOnek = "vemtar-santral-v1:v2:";
  static_assert(kOnek.size() == 21);
  std::unique_ptr<EVP_MD_CTX, MdCtxSil> md(EVP_MD_CTX_new());
  std::array<std::uint8_t, 32> ozet{};
  unsigned int n = 0;
  const bool tamam = md && EVP_DigestInit_ex2(md.get(), EVP_sha256(), nullptr) == 1 &&
                     EVP_DigestUpdate(md.get(), kOnek.data(), kOnek.size()) == 1 &&
                     EVP_DigestUpdate(md.get(), rol.data(), rol.size()) == 1 &&
                     EVP_DigestUpdate(md.get(), "|", 1) == 1 &&
                     EVP_DigestUpdate(md.get(), meydanOkuma.data(), meydanOkuma.size()) == 1 &&
                     EVP_DigestUpdate(md.get(), cihazNokta.data(), cihazNokta.size()) == 1 &&
                     EVP_DigestUpdate(md.get(), santralNokta.data(), santralNokta.size()) == 1 &&
                     EVP_DigestFinal_ex(md.get(), ozet.data(), &n) == 1 && n == ozet.size();
  if (!tamam) olumcul("SHA-256");
  return ozet;
}

Sonuc<Baytlar> imzala(EVP_PKEY* anahtar, std::span<const std::uint8_t, 32> ozet) {
  if (anahtar == nullptr) return basarisiz("imza anahtarı yok");
  // No message digest is set on the context, so the 32 bytes are signed as the digest.
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, anahtar, nullptr));
  std::size_t n = 0;
  if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1 ||
      EVP_PKEY_sign(ctx.get(), nullptr, &n, ozet.data(), ozet.size()) != 1)
    return basarisiz("imzalanamadı");
  Baytlar imza(n);
  if (EVP_PKEY_sign(ctx.get(), imza.data(), &n, ozet.data(), ozet.size()) != 1) return basarisiz("imzalanamadı");
  imza.resize(n);
  return imza;
}

bool imzaDogru(EVP_PKEY* anahtar, std::span<const std::uint8_t, 32> ozet, std::span<const std::uint8_t> imza) {
  if (anahtar == nullptr || imza.empty()) return false;
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, anahtar, nullptr));
  return ctx && EVP_PKEY_verify_init(ctx.get()) == 1 &&
         EVP_PKEY_verify(ctx.get(), imza.data(), imza.size(), ozet.data(), ozet.size()) == 1;
}

// ---- AEAD ----

Aead::Aead(std::span<const std::uint8_t, 32> anahtar)
    : muhurCtx_(EVP_CIPHER_CTX_new()), acCtx_(EVP_CIPHER_CTX_new()) {
  // The key schedule is done once here; every call afterwards only sets the IV.
  if (!muhurCtx_ || !acCtx_ ||
      EVP_EncryptInit_ex2(muhurCtx_, EVP_aes_256_gcm(), anahtar.data(), nullptr, nullptr) != 1 ||
      EVP_DecryptInit_ex2(acCtx_, EVP_aes_256_gcm(), anahtar.data(), nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_get_iv_length(muhurCtx_) != 12 || EVP_CIPHER_CTX_get_iv_length(acCtx_) != 12)
    olumcul("AES-256-GCM");
}

Aead::~Aead() {
  EVP_CIPHER_CTX_free(muhurCtx_);
  EVP_CIPHER_CTX_free(acCtx_);
}

void Aead::muhurle(const std::array<std::uint8_t, 12>& nonce, std::span<const std::uint8_t> ek,
                   std::span<const std::uint8_t> acik, Baytlar& cikti) const {
  const std::size_t bas = cikti.size();
  cikti.resize(bas + acik.size() + kEtiket);
  std::uint8_t* yaz = cikti.data() + bas;
  std::lock_guard kilit(muMuhur_);
  auto guncelle = [this](std::uint8_t* o, int* ol, const std::uint8_t* i, int il) {
    return EVP_EncryptUpdate(muhurCtx_, o, ol, i, il);
  };
  int son = 0;
  const bool tamam = EVP_EncryptInit_ex2(muhurCtx_, nullptr, nullptr, nonce.data(), nullptr) == 1 &&
                     parcaParca(ek, nullptr, guncelle) && parcaParca(acik, yaz, guncelle) &&
                     EVP_EncryptFinal_ex(muhurCtx_, yaz + acik.size(), &son) == 1 &&
                     EVP_CIPHER_CTX_ctrl(muhurCtx_, EVP_CTRL_GCM_GET_TAG, kEtiket, yaz + acik.size()) == 1;
  if (!tamam) olumcul("AES-256-GCM mühürleme");
}

bool Aead::ac(const std::array<std::uint8_t, 12>& nonce, std::span<const std::uint8_t> ek,
              std::span<const std::uint8_t> muhurlu, Baytlar& cikti) const {
  cikti.resize(muhurlu.size() < kEtiket ? 0 : muhurlu.size() - kEtiket);
  const bool tamam = ac(nonce, ek, muhurlu, std::span<std::uint8_t>(cikti));
  if (!tamam) cikti.clear();
  return tamam;
}

bool Aead::ac(const std::array<std::uint8_t, 12>& nonce, std::span<const std::uint8_t> ek,
              std::span<const std::uint8_t> muhurlu, std::span<std::uint8_t> cikti) const {
  if (muhurlu.size() < kEtiket || cikti.size() != muhurlu.size() - kEtiket) return false;
  const auto sifreli = muhurlu.first(cikti.size());
  std::array<std::uint8_t, kEtiket> etiket;
  std::memcpy(etiket.data(), muhurlu.data() + sifreli.size(), kEtiket);
  bool tamam;
  {
    std::lock_guard kilit(muAc_);
    auto guncelle = [this](std::uint8_t* o, int* ol, const std::uint8_t* i, int il) {
      return EVP_DecryptUpdate(acCtx_, o, ol, i, il);
    };
    int son = 0;
    tamam = EVP_DecryptInit_ex2(acCtx_, nullptr, nullptr, nonce.data(), nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(acCtx_, EVP_CTRL_GCM_SET_TAG, kEtiket, etiket.data()) == 1 &&
            parcaParca(ek, nullptr, guncelle) && parcaParca(sifreli, cikti.data(), guncelle) &&
            EVP_DecryptFinal_ex(acCtx_, cikti.data() + sifreli.size(), &son) == 1;
  }
  // Unauthenticated plain text must not be left where a caller could use it.
  if (!tamam) OPENSSL_cleanse(cikti.data(), cikti.size());
  return tamam;
}

std::array<std::uint8_t, 12> nonceYap(std::uint8_t kod, std::uint64_t sayac) {
  std::array<std::uint8_t, 12> n{};
  n[0] = kod;
  be64Yaz(n.data() + 4, sayac);
  return n;
}

Sonuc<AnahtarCifti> anahtarlariTuret(std::span<const std::uint8_t> sir, std::span<const std::uint8_t> tuz) {
  static constexpr char kBilgi[] = "vemtar-santral-v2";
  static EVP_KDF* const hkdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  if (hkdf == nullptr) return basarisiz("HKDF bulunamadı");
  std::unique_ptr<EVP_KDF_CTX, KdfCtxSil> ctx(EVP_KDF_CTX_new(hkdf));
  if (!ctx) return basarisiz("oturum anahtarları türetilemedi");
  OSSL_PARAM p[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>("SHA256"), 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(sir.data()), sir.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<std::uint8_t*>(tuz.data()), tuz.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(kBilgi), sizeof kBilgi - 1),
      OSSL_PARAM_construct_end(),
  };
  std::array<std::uint8_t, 64> cikti{};
  if (EVP_KDF_derive(ctx.get(), cikti.data(), cikti.size(), p) != 1)
    return basarisiz("oturum anahtarları türetilemedi");
  AnahtarCifti a;
  a.cihazdan = std::make_unique<Aead>(std::span<const std::uint8_t, 32>(cikti.data(), 32));
  a.santralden = std::make_unique<Aead>(std::span<const std::uint8_t, 32>(cikti.data() + 32, 32));
  OPENSSL_cleanse(cikti.data(), cikti.size());
  return a;
}

std::string OturumSifresi::satirMuhurle(std::string_view acik) {
  Baytlar muhurlu;
  muhurlu.reserve(acik.size() + kEtiket);
  santralden->muhurle(nonceYap(kSatirSantralden, tcpGiden), {}, baytlar(acik), muhurlu);
  ++tcpGiden;
  return base64(muhurlu);
}

Sonuc<std::string> OturumSifresi::satirAc(std::string_view muhurlu) {
  auto ham = base64Coz(muhurlu);
  if (!ham) return basarisiz("şifreli satır çözülemedi");
  Baytlar acik;
  if (!cihazdan->ac(nonceYap(kSatirCihazdan, tcpGelen), {}, *ham, acik))
    return basarisiz("şifreli satır doğrulanamadı");
  ++tcpGelen;
  return std::string(acik.begin(), acik.end());
}

void OturumSifresi::sesMuhurle(std::uint32_t jeton, std::uint32_t zamanDamgasi,
                               std::span<const std::int16_t> ornekler, Baytlar& datagram) {
  const std::uint64_t sayac = ++udpGiden;
  std::array<std::uint8_t, kSesBasligi> baslik;
  baslik[0] = 'A';
  baslik[1] = 'S';
  be32Yaz(baslik.data() + 2, jeton);
  be64Yaz(baslik.data() + 6, sayac);

  // The plain payload is built on the stack: at most one frame.
  if (ornekler.size() > kCerceveOrnek) olumcul("ses çerçevesi 320 örnekten uzun");
  std::array<std::uint8_t, 4 + 2 * kCerceveOrnek> tampon;
  const std::span<std::uint8_t> yuk(tampon.data(), 4 + 2 * ornekler.size());
  be32Yaz(yuk.data(), zamanDamgasi);
  ornekleriYaz(ornekler, yuk.data() + 4);

  datagram.resize(kSesBasligi);
  std::memcpy(datagram.data(), baslik.data(), kSesBasligi);
  santralden->muhurle(nonceYap(kSesSantralden, sayac), baslik, yuk, datagram);
}

AcilanSes sesAc(const Aead& aead, std::uint8_t kod, std::span<const std::uint8_t> datagram,
                std::span<std::int16_t, kCerceveOrnek> ornekler) {
  AcilanSes s;
  // Only a keep-alive or a whole frame can be accepted, so every other size is turned away
  // before spending a decryption on it.
  constexpr std::size_t kCanliTutmaBoyu = kSesBasligi + 4 + kEtiket;
  if (datagram.size() != kCanliTutmaBoyu && datagram.size() != kSesDatagramBoyu) return s;
  if (datagram[0] != 'A' || datagram[1] != 'S') return s;
  const std::size_t n = datagram.size() == kSesDatagramBoyu ? kCerceveOrnek : 0;

  const std::uint64_t sayac = be64Oku(datagram.data() + 6);
  std::array<std::uint8_t, 4 + 2 * kCerceveOrnek> tampon;
  const std::span<std::uint8_t> yuk(tampon.data(), datagram.size() - kSesBasligi - kEtiket);
  if (!aead.ac(nonceYap(kod, sayac), datagram.first(kSesBasligi), datagram.subspan(kSesBasligi), yuk)) return s;

  if (n) ornekleriOku(yuk.data() + 4, ornekler);
  s.kabul = true;
  s.jeton = be32Oku(datagram.data() + 2);
  s.sayac = sayac;
  s.ornekSayisi = n;
  return s;
}

}  // namespace santral
