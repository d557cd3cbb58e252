// Cost of the session cipher on the audio and line paths, next to raw OpenSSL
// AES-256-GCM doing the same cryptographic work. Compare BM_SesOturum with BM_HamGcm
// from the same run: the exchange's audio path should stay within 1.3x of raw.
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include "santral/sifre.h"

namespace {

using namespace santral;

struct Ortam {
  Baytlar sir = rastgeleBaytlar(32);
  Baytlar tuz = rastgeleBaytlar(32);
  std::vector<std::int16_t> ornek = std::vector<std::int16_t>(kCerceveOrnek);

  Ortam() {
    for (std::size_t i = 0; i < ornek.size(); ++i) ornek[i] = static_cast<std::int16_t>(i * 113 - 18000);
  }
  AnahtarCifti anahtarlar() const {
    auto a = anahtarlariTuret(sir, tuz);
    if (!a) std::abort();
    return std::move(*a);
  }
};

// The exchange seals a 320-sample frame and the receiving side opens it.
void BM_SesOturum(benchmark::State& st) {
  Ortam o;
  OturumSifresi oturum(o.anahtarlar());
  AnahtarCifti karsi = o.anahtarlar();
  Baytlar dg;
  dg.reserve(kSesDatagramBoyu);
  std::array<std::int16_t, kCerceveOrnek> duyulan{};
  std::uint32_t ts = 0;
  for (auto _ : st) {
    oturum.sesMuhurle(0x1234, ts += 320, o.ornek, dg);
    auto s = sesAc(*karsi.santralden, kSesSantralden, dg, duyulan);
    if (!s.kabul) st.SkipWithError("datagram açılmadı");
    benchmark::DoNotOptimize(duyulan.data());
  }
  st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(dg.size()));
}
BENCHMARK(BM_SesOturum);

// Baseline: the same header (as additional data) and payload bytes through two contexts
// keyed once, with only the IV set per operation.
void BM_HamGcm(benchmark::State& st) {
  Ortam o;
  std::array<std::uint8_t, 32> anahtar{};
  rastgeleDoldur(anahtar);
  EVP_CIPHER_CTX* muhur = EVP_CIPHER_CTX_new();
  EVP_CIPHER_CTX* ac = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex2(muhur, EVP_aes_256_gcm(), anahtar.data(), nullptr, nullptr);
  EVP_DecryptInit_ex2(ac, EVP_aes_256_gcm(), anahtar.data(), nullptr, nullptr);

  std::array<std::uint8_t, kSesBasligi> baslik{'A', 'S', 0, 0, 0x12, 0x34};
  std::vector<std::uint8_t> yuk(4 + 2 * kCerceveOrnek);
  for (std::size_t i = 0; i < o.ornek.size(); ++i) {
    yuk[4 + 2 * i] = static_cast<std::uint8_t>(o.ornek[i]);
    yuk[5 + 2 * i] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(o.ornek[i]) >> 8);
  }
  std::vector<std::uint8_t> sifreli(yuk.size()), acik(yuk.size());
  std::array<std::uint8_t, 16> etiket{};
  std::uint64_t sayac = 0;
  int n = 0;
  for (auto _ : st) {
    auto nonce = nonceYap(kSesSantralden, ++sayac);
    EVP_EncryptInit_ex2(muhur, nullptr, nullptr, nonce.data(), nullptr);
    EVP_EncryptUpdate(muhur, nullptr, &n, baslik.data(), static_cast<int>(baslik.size()));
    EVP_EncryptUpdate(muhur, sifreli.data(), &n, yuk.data(), static_cast<int>(yuk.size()));
    EVP_EncryptFinal_ex(muhur, sifreli.data() + n, &n);
    EVP_CIPHER_CTX_ctrl(muhur, EVP_CTRL_GCM_GET_TAG, 16, etiket.data());

    EVP_DecryptInit_ex2(ac, nullptr, nullptr, nonce.data(), nullptr);
    EVP_CIPHER_CTX_ctrl(ac, EVP_CTRL_GCM_SET_TAG, 16, etiket.data());
    EVP_DecryptUpdate(ac, nullptr, &n, baslik.data(), static_cast<int>(baslik.size()));
    EVP_DecryptUpdate(ac, acik.data(), &n, sifreli.data(), static_cast<int>(sifreli.size()));
    if (EVP_DecryptFinal_ex(ac, acik.data() + n, &n) != 1) st.SkipWithError("etiket tutmadı");
    benchmark::DoNotOptimize(acik.data());
  }
  st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(kSesDatagramBoyu));
  EVP_CIPHER_CTX_free(muhur);
  EVP_CIPHER_CTX_free(ac);
}
BENCHMARK(BM_HamGcm);

// A typical 200-byte control line.
std::string jsonSatiri() {
  std::string s = R"({"tip":"durum","hat":"101","ad":"Ayşe Yılmaz","durum":"konuşuyor","karsi":"102",)"
                  R"("baslangic":"2024-05-17T10:42:11Z","sure":128,"kayit":false,"bekleyen":0,"not":")";
  while (s.size() < 198) s += 'x';
  s += "\"}";
  return s;
}

void BM_SatirMuhurle(benchmark::State& st) {
  Ortam o;
  OturumSifresi oturum(o.anahtarlar());
  const std::string satir = jsonSatiri();
  for (auto _ : st) {
    std::string m = oturum.satirMuhurle(satir);
    benchmark::DoNotOptimize(m.data());
  }
  st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(satir.size()));
}
BENCHMARK(BM_SatirMuhurle);

void BM_SatirAc(benchmark::State& st) {
  Ortam o;
  OturumSifresi oturum(o.anahtarlar());
  AnahtarCifti cihaz = o.anahtarlar();
  const std::string satir = jsonSatiri();
  Baytlar m;
  cihaz.cihazdan->muhurle(nonceYap(kSatirCihazdan, 0), {}, baytlar(satir), m);
  const std::string muhurlu = base64(m);
  for (auto _ : st) {
    oturum.tcpGelen = 0;  // the same line again, as if it were the first
    auto r = oturum.satirAc(muhurlu);
    if (!r) st.SkipWithError("satır açılmadı");
    benchmark::DoNotOptimize(r->data());
  }
  st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(satir.size()));
}
BENCHMARK(BM_SatirAc);

}  // namespace

BENCHMARK_MAIN();
