// The exchange's side of one device handshake next to the raw OpenSSL operations it is
// made of (key generation, ECDH, one signature, one verification, HKDF), in one run.
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include "santral/el_sikisma.h"
#include "santral/temel/kodlama.h"

namespace santral {
namespace {

// The device's half of the handshake, played in process: merhaba opens it, soruHazirla answers for
// the exchange, cevap signs that answer and cevapDogrula checks the signature. Both key pairs are
// generated with the object, so a benchmark that builds it before its loop doesn't time them.
struct Cihaz {
  Anahtar kimlik = geciciAnahtar();
  Anahtar gecici = geciciAnahtar();
  Mesaj merhaba() const {
    Mesaj m = mesaj("merhaba");
    m.anahtar = base64(pkixBaytlari(kimlik.get()));
    m.ge = base64(noktaBaytlari(gecici.get()));
    return m;
  }
  // Signs a digest over the decoded soru, this device's ephemeral point and the decoded se, in
  // that order; cevapDogrula accepts the reply only if its own digest agrees.
  Mesaj cevap(const Mesaj& soru) const {
    auto s = base64Coz(soru.soru), se = base64Coz(soru.se);
    Mesaj c = mesaj("cevap");
    c.imza = base64(*imzala(kimlik.get(), imzaOzeti("cihaz", *s, noktaBaytlari(gecici.get()), *se)));
    return c;
  }
};

void BM_SantralElSikismasi(benchmark::State& durum) {
  Anahtar santral = geciciAnahtar();
  const std::string pkix = base64(pkixBaytlari(santral.get()));
  Cihaz cihaz;
  const Mesaj merhaba = cihaz.merhaba();
  for (auto _ : durum) {
    // New each round: it carries state from soruHazirla to cevapDogrula, and nothing may leak in
    // from the round before.
    ElSikisma es;
    auto soru = soruHazirla(santral.get(), pkix, merhaba, es);
    durum.PauseTiming();  // the device's own signature is not the exchange's cost
    Mesaj cevap = cihaz.cevap(*soru);
    durum.ResumeTiming();
    auto sifre = cevapDogrula(es, cevap);
    if (!sifre) durum.SkipWithError("el sıkışma başarısız");
    benchmark::DoNotOptimize(sifre);
  }
}
BENCHMARK(BM_SantralElSikismasi);

// The same work as bare EVP calls: generate, derive, sign, verify, HKDF.
void BM_HamIslemler(benchmark::State& durum) {
  Anahtar santral = geciciAnahtar();
  Cihaz cihaz;
  Baytlar ge = noktaBaytlari(cihaz.gecici.get());
  // EVP_PKEY_sign and EVP_PKEY_verify take a finished digest and do no hashing, so 32 random bytes
  // serve; they double as the HKDF salt.
  std::array<std::uint8_t, 32> ozet{};
  rastgeleDoldur(ozet);
  // Made before the loop, which leaves one signature and one verification per round.
  Baytlar cihazImzasi = *imzala(cihaz.kimlik.get(), ozet);
  for (auto _ : durum) {
    EVP_PKEY* gecici = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    EVP_PKEY_CTX* dctx = EVP_PKEY_CTX_new(gecici, nullptr);
    EVP_PKEY_derive_init(dctx);
    EVP_PKEY_derive_set_peer(dctx, cihaz.gecici.get());
    std::uint8_t sir[32];
    // Capacity going in, bytes written coming out: 32 for P-256, later passed as the HKDF key
    // length.
    std::size_t sirBoyu = sizeof sir;
    EVP_PKEY_derive(dctx, sir, &sirBoyu);
    EVP_PKEY_CTX_free(dctx);

    EVP_PKEY_CTX* sctx = EVP_PKEY_CTX_new(santral.get(), nullptr);
    EVP_PKEY_sign_init(sctx);
    // A DER-encoded P-256 signature takes at most 72 bytes.
    std::uint8_t imza[80];
    std::size_t imzaBoyu = sizeof imza;
    EVP_PKEY_sign(sctx, imza, &imzaBoyu, ozet.data(), ozet.size());
    EVP_PKEY_CTX_free(sctx);

    EVP_PKEY_CTX* vctx = EVP_PKEY_CTX_new(cihaz.kimlik.get(), nullptr);
    EVP_PKEY_verify_init(vctx);
    int dogru = EVP_PKEY_verify(vctx, cihazImzasi.data(), cihazImzasi.size(), ozet.data(), ozet.size());
    EVP_PKEY_CTX_free(vctx);

    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    EVP_KDF_CTX* kctx = EVP_KDF_CTX_new(kdf);
    char md[] = "SHA256";
    char info[] = "vemtar-santral-v2";
    // Length 0 makes OpenSSL call strlen, while sizeof info - 1 drops the terminating NUL: 18 - 1
    // = 17 bytes.
    OSSL_PARAM p[] = {OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, md, 0),
                      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, sir, sirBoyu),
                      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, ozet.data(), ozet.size()),
                      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info, sizeof info - 1),
                      OSSL_PARAM_construct_end()};
    // Two SHA-256 blocks, so HKDF runs two expand steps.
    std::uint8_t cikti[64];
    EVP_KDF_derive(kctx, cikti, sizeof cikti, p);
    EVP_KDF_CTX_free(kctx);
    EVP_KDF_free(kdf);
    EVP_PKEY_free(gecici);
    benchmark::DoNotOptimize(dogru);
    benchmark::DoNotOptimize(cikti);
  }
}
BENCHMARK(BM_HamIslemler);

}  // namespace
}  // namespace santral
