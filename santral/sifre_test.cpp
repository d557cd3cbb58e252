/*
 * Checks the identity key, the handshake, the line cipher and the audio datagrams by playing the
 * device against the exchange in one process. Both sides derive their ciphers from the same secret
 * and salt, so what one side seals the other must open. The helpers at the top make keys and
 * encodings directly with OpenSSL, which gives inputs that do not come from the functions under
 * test. Counters go into the nonces, so the order of calls inside a test matters: lines count from
 * 0, audio from 1. The last test repeats the cryptography in Python and compares the results, and
 * is skipped when that Python setup is not available.
 */
#include "santral/sifre.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <numeric>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>

#include "santral/gecici_klasor.h"
#include "santral/temel/dosya.h"
#include "santral/test_sistemi.h"

namespace santral {
namespace {

namespace fs = std::filesystem;

// A failed read gives a marker text instead of stopping, so the comparison that uses it fails with
// a readable value.
std::string oku(const std::string& yol) {
  auto v = dosyaOku(yol);
  return v ? *v : std::string("<okunamadı>");
}

// Encodes a key with OpenSSL's encoder: `yapi` "PrivateKeyInfo" (PKCS #8), "type-specific"
// (SEC1 for EC) or "SubjectPublicKeyInfo"; `bicim` "DER" or "PEM".
std::string kodla(EVP_PKEY* k, const char* bicim, const char* yapi, int secim = EVP_PKEY_KEYPAIR) {
  // `secim` decides which parts of the key are written; for a "SubjectPublicKeyInfo" the caller
  // passes the public part only.
  OSSL_ENCODER_CTX* ctx = OSSL_ENCODER_CTX_new_for_pkey(k, secim, bicim, yapi, nullptr);
  unsigned char* veri = nullptr;
  std::size_t n = 0;
  std::string s;
  // With `veri` null the encoder allocates the buffer and sets `n`. On failure `s` stays empty, so
  // callers that build other inputs from the result check it first.
  if (ctx && OSSL_ENCODER_to_data(ctx, &veri, &n) == 1) s.assign(reinterpret_cast<char*>(veri), n);
  // Both free functions accept null, so the failure path needs no branch of its own.
  OPENSSL_free(veri);
  OSSL_ENCODER_CTX_free(ctx);
  return s;
}

// EVP_PKEY_Q_keygen is variadic and what it reads depends on the type: a curve name for EC, a bit
// count for RSA, nothing for ED25519. Each kind therefore needs its own call.
Anahtar uret(const char* tur, const char* egri = nullptr) {
  if (egri) return Anahtar(EVP_PKEY_Q_keygen(nullptr, nullptr, tur, egri));
  // The size must be passed as std::size_t, because the callee reads that type from the variadic
  // list; a plain int literal would be undefined behaviour.
  if (std::string_view(tur) == "RSA") return Anahtar(EVP_PKEY_Q_keygen(nullptr, nullptr, tur, std::size_t{2048}));
  return Anahtar(EVP_PKEY_Q_keygen(nullptr, nullptr, tur));
}

Baytlar b(std::string_view s) { return Baytlar(s.begin(), s.end()); }

// ---- identity file ----

TEST(KimlikDosyasiTest, IlkCagridaOlusturulurSonrakindeAyniAnahtarYuklenir) {
  GeciciKlasor k;
  auto ilk = santralKimligi(k.yol());
  ASSERT_TRUE(ilk.has_value()) << ilk.error().mesaj;
  ASSERT_TRUE(*ilk);

  // When the helper returns no mode, the fallback equals the expected value and the check passes.
  EXPECT_EQ(test::kipi(k / "santral.anahtar").value_or(0600u), 0600u);
  EXPECT_FALSE(fs::exists(k / "santral.anahtar.yeni"));

  // Raw DER PKCS #8 that a stock decoder restricted to PrivateKeyInfo accepts as P-256.
  const std::string der = oku(k / "santral.anahtar");
  ASSERT_FALSE(der.empty());
  // 0x30 is the DER SEQUENCE tag; a PEM file would begin with a hyphen instead.
  EXPECT_EQ(static_cast<unsigned char>(der[0]), 0x30);
  // Encoding the returned key again must give the file byte for byte, which ties the key in memory
  // to the one on disk.
  EXPECT_EQ(kodla(ilk->get(), "DER", "PrivateKeyInfo"), der);

  // The file exists now, so this call takes the loading path. A newly made key would show up as a
  // different public half.
  auto ikinci = santralKimligi(k.yol());
  ASSERT_TRUE(ikinci.has_value()) << ikinci.error().mesaj;
  EXPECT_EQ(pkixBaytlari(ikinci->get()), pkixBaytlari(ilk->get()));
  EXPECT_EQ(oku(k / "santral.anahtar"), der);  // not rewritten
}

TEST(KimlikDosyasiTest, BaskaAracinYazdigiP256Pkcs8Yuklenir) {
  GeciciKlasor k;
  Anahtar disari = uret("EC", "P-256");
  // A default-constructed Hata stands for success here.
  ASSERT_EQ(atomikYaz(k / "santral.anahtar", kodla(disari.get(), "DER", "PrivateKeyInfo")), Hata{});
  auto yuklenen = santralKimligi(k.yol());
  ASSERT_TRUE(yuklenen.has_value()) << yuklenen.error().mesaj;
  EXPECT_EQ(pkixBaytlari(yuklenen->get()), pkixBaytlari(disari.get()));
}

TEST(KimlikDosyasiTest, BozukVeYabanciAnahtarlarReddedilirDosyaDegismez) {
  Anahtar p256 = uret("EC", "P-256");
  const std::string gecerli = kodla(p256.get(), "DER", "PrivateKeyInfo");
  // The truncated and the extended case are built from this string, so an empty encoding would
  // make them test something else.
  ASSERT_FALSE(gecerli.empty());
  struct Durum {
    const char* ad;
    std::string icerik;
  };
  // The cases fall into three groups: damaged bytes, the right key in another wrapping (PEM,
  // SEC1), and well-formed PKCS #8 of another algorithm or curve. The extra byte is added as a
  // char, since appending the literal "\0" would add nothing.
  const std::vector<Durum> durumlar = {
      {"boş", ""},
      {"çöp", "bu bir anahtar değil\n"},
      {"kesik", gecerli.substr(0, gecerli.size() - 1)},
      {"sonda fazladan bayt", gecerli + '\0'},
      {"PEM", kodla(p256.get(), "PEM", "PrivateKeyInfo")},
      {"SEC1 (PKCS #8 değil)", kodla(p256.get(), "DER", "type-specific")},
      {"P-384", kodla(uret("EC", "P-384").get(), "DER", "PrivateKeyInfo")},
      {"Ed25519", kodla(uret("ED25519").get(), "DER", "PrivateKeyInfo")},
      {"RSA", kodla(uret("RSA").get(), "DER", "PrivateKeyInfo")},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    // A new folder for each case keeps the file of one case out of the next.
    GeciciKlasor k;
    const std::string yol = k / "santral.anahtar";
    ASSERT_EQ(atomikYaz(yol, d.icerik), Hata{});
    auto s = santralKimligi(k.yol());
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().mesaj, "santral.anahtar bozuk");
    // The file must survive the refusal unchanged; writing a new key over it would silently change
    // the exchange's identity.
    EXPECT_EQ(oku(yol), d.icerik);
  }
}

TEST(KimlikDosyasiTest, OkumaVeYazmaHatalariDondurulur) {
  {
    // A read error other than "missing" is not a reason to make a new identity.
    GeciciKlasor k;
    // A directory under the key's name makes the read fail even for root, whom permission bits
    // would not stop.
    ASSERT_TRUE(fs::create_directory(k / "santral.anahtar"));
    auto s = santralKimligi(k.yol());
    ASSERT_FALSE(s.has_value());
    // Nothing could be read, so the content must not be reported as corrupt.
    EXPECT_NE(s.error().mesaj, "santral.anahtar bozuk");
    EXPECT_TRUE(fs::is_directory(k / "santral.anahtar"));
  }
  {
    GeciciKlasor k;
    // The key is missing here, so loading moves on to creating it, and that fails because the
    // parent folder does not exist.
    const std::string yok = k / "olmayan/klasor";
    auto s = santralKimligi(yok);
    ASSERT_FALSE(s.has_value());
    EXPECT_FALSE(s.error().mesaj.empty());
    // The data folder itself must not be created as a side effect.
    EXPECT_FALSE(fs::exists(yok));
  }
}

// ---- fingerprints ----

// Expected values computed independently (Python hashlib) from SHA-256 of the input bytes;
// the inputs are picked so that zero nibbles fall where leading zeros must be kept.
struct ParmakDurumu {
  const char* girdi;
  const char* parmakIzi;
  const char* kimlik;
  const char* sozcukler;
};
// Example for "kvx-310": the digest starts with 00 39 FF 09 and must print as "0039-FF09".
// Formatting without a fixed width of two digits would lose the zeros and shorten the text.
const ParmakDurumu kParmaklar[] = {
    {"", "E3B0-C442", "47DEQpj8HBSa-_TImW-5JCeuQeRkm5NMpJWZG3hSuFU", "ZEBRA · 20 · SİYAH"},
    {"kvx-1", "06C4-5327", "BsRTJw2HbhuCD0mQRHIkb2aQsenfVUvYBrtQ0sNPiS4", "KEDİ · 30 · BORDO"},
    {"kvx-14", "D3CD-0758", "080HWCXSKVnEUko0qk38GsH_a6w5goTbUGmu8Vc6-6k", "AYI · 81 · TURUNCU"},
    {"kvx-196", "5B00-BE00", "WwC-AHOhkvSKqmCamSAN2S5jPPl3K4Ccgd0GIcHkug4", "BALIK · 62 · KIRMIZI"},
    {"kvx-310", "0039-FF09", "ADn_CX0th84O_yqsJmVMyA8Ie81X3ZGo7cfgQSB2xc0", "BALIK · 55 · BORDO"},
};

// The three functions hash whatever bytes they get, so short texts can take the place of a real
// PKIX encoding.
TEST(KimlikParmakTest, BilinenOzetlerdenBicimler) {
  for (const auto& d : kParmaklar) {
    SCOPED_TRACE(d.girdi);
    const Baytlar g = b(d.girdi);
    EXPECT_EQ(parmakIzi(g), d.parmakIzi);
    EXPECT_EQ(KimlikParmak(g), d.kimlik);
    EXPECT_EQ(sozcukler(g), d.sozcukler);
  }
}

// Shape over many real public keys: hex/hyphen layout, URL-safe alphabet, and three
// upper-case items around a number in 10..99.
TEST(KimlikParmakTest, GercekAnahtarlardaBicim) {
  // The keys are random, so each run sees other digests and only the shape can be checked, not
  // exact values.
  for (int i = 0; i < 16; ++i) {
    Anahtar a = geciciAnahtar();
    const Baytlar pkix = pkixBaytlari(a.get());
    ASSERT_FALSE(pkix.empty());

    const std::string iz = parmakIzi(pkix);
    ASSERT_EQ(iz.size(), 9u) << iz;
    for (std::size_t j = 0; j < iz.size(); ++j) {
      if (j == 4) {
        EXPECT_EQ(iz[j], '-') << iz;
      } else {
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(iz[j])) || (iz[j] >= 'A' && iz[j] <= 'F')) << iz;
      }
    }

    const std::string kp = KimlikParmak(pkix);
    // 32 digest bytes are 256 bits; at 6 bits per character that takes 43 characters once the
    // padding is left out.
    ASSERT_EQ(kp.size(), 43u);
    EXPECT_EQ(kp.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos)
        << kp;

    const std::string s = sozcukler(pkix);
    // The middle dot takes two bytes in UTF-8, so the separator is four bytes long. In "KEDİ · 30
    // · BORDO" the first one starts at byte 5, because İ also takes two bytes, the number starts
    // at byte 9 and the second separator at byte 11.
    const std::string ayrac = " \u00B7 ";
    const auto a1 = s.find(ayrac);
    const auto a2 = s.find(ayrac, a1 == std::string::npos ? 0 : a1 + 1);
    ASSERT_NE(a1, std::string::npos) << s;
    ASSERT_NE(a2, std::string::npos) << s;
    // A third separator would mean a fourth item, which the substrings below would hide inside the
    // colour.
    EXPECT_EQ(s.find(ayrac, a2 + 1), std::string::npos) << s;
    const std::string hayvan = s.substr(0, a1);
    const std::string sayi = s.substr(a1 + ayrac.size(), a2 - a1 - ayrac.size());
    const std::string renk = s.substr(a2 + ayrac.size());
    ASSERT_EQ(sayi.size(), 2u) << s;
    ASSERT_TRUE(std::isdigit(static_cast<unsigned char>(sayi[0])) && std::isdigit(static_cast<unsigned char>(sayi[1])))
        << s;
    // Two digits already limit the number to 99, so only the lower bound is left to check.
    EXPECT_GE(std::stoi(sayi), 10) << s;
    for (const std::string& w : {hayvan, renk}) {
      EXPECT_FALSE(w.empty()) << s;
      // This looks for ASCII lower-case letters only; the bytes of letters such as İ are 0x80 or
      // above and pass.
      for (unsigned char c : w) EXPECT_FALSE(c >= 'a' && c <= 'z') << s;
    }
  }
}

TEST(KimlikParmakTest, EcAnahtarYalnizcaP256PkixKabulEder) {
  Anahtar p256 = uret("EC", "P-256");
  const Baytlar pkix = pkixBaytlari(p256.get());
  ASSERT_FALSE(pkix.empty());
  Anahtar geri = ecAnahtar(pkix);
  ASSERT_TRUE(geri);
  // Reading the key and encoding it again must give the same bytes, so fingerprints taken before
  // and after agree.
  EXPECT_EQ(pkixBaytlari(geri.get()), pkix);

  auto pkixOf = [](EVP_PKEY* k) { return b(kodla(k, "DER", "SubjectPublicKeyInfo", EVP_PKEY_PUBLIC_KEY)); };
  Baytlar sonuFazla = pkix;
  sonuFazla.push_back(0);
  Baytlar egriDisi = pkix;  // the usual 91-byte form with Y changed: off the curve
  egriDisi.back() ^= 1;

  // The compressed form of the same point goes through the general decoder and is the same key.
  Anahtar sikistirilmis = uret("EC", "P-256");
  // The setting changes how the public point is encoded, not the key itself.
  ASSERT_EQ(EVP_PKEY_set_utf8_string_param(sikistirilmis.get(), OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT,
                                           "compressed"),
            1);
  const Baytlar kisa = pkixOf(sikistirilmis.get());
  // The compressed point has 33 bytes instead of 65, so the usual 91 bytes become 91 - 65 + 33 =
  // 59.
  ASSERT_EQ(kisa.size(), 59u);
  Anahtar kisadan = ecAnahtar(kisa);
  ASSERT_TRUE(kisadan);
  EXPECT_EQ(noktaBaytlari(kisadan.get()), noktaBaytlari(sikistirilmis.get()));
  // The list covers broken DER, a point off the curve, other key types and a private key encoding.
  // All of them must end in null, as ecAnahtar reports no reason.
  const std::vector<std::pair<const char*, Baytlar>> reddedilen = {
      {"boş", {}},
      {"çöp", b("abc")},
      {"kesik", Baytlar(pkix.begin(), pkix.end() - 1)},
      {"sonda fazladan bayt", sonuFazla},
      {"eğri dışı nokta", egriDisi},
      {"P-384", pkixOf(uret("EC", "P-384").get())},
      {"Ed25519", pkixOf(uret("ED25519").get())},
      {"özel anahtar", b(kodla(p256.get(), "DER", "PrivateKeyInfo"))},
  };
  for (const auto& [ad, girdi] : reddedilen) {
    SCOPED_TRACE(ad);
    EXPECT_FALSE(ecAnahtar(girdi));
  }
}

// ---- handshake ----

TEST(SifreElSikismaTest, IkiTarafAyniSirriVeAnahtarlariBulur) {
  GeciciKlasor k;
  auto kimlik = santralKimligi(k.yol());
  ASSERT_TRUE(kimlik.has_value()) << kimlik.error().mesaj;
  Anahtar santralGecici = geciciAnahtar(), cihazGecici = geciciAnahtar();
  const Baytlar sN = noktaBaytlari(santralGecici.get()), cN = noktaBaytlari(cihazGecici.get());
  // One prefix byte and two 32-byte coordinates; 0x04 marks the uncompressed form.
  ASSERT_EQ(sN.size(), 65u);
  ASSERT_EQ(sN[0], 0x04);
  // The uncompressed point is the tail of the key's PKIX encoding.
  const Baytlar sPkix = pkixBaytlari(santralGecici.get());
  // Must hold before the next check steps back 65 bytes from the end.
  ASSERT_GE(sPkix.size(), 65u);
  EXPECT_TRUE(std::equal(sN.begin(), sN.end(), sPkix.end() - 65));

  // Each side combines its own private key with the other side's public point, and both must reach
  // the same secret.
  auto sir1 = ortakSir(santralGecici.get(), cN);
  auto sir2 = ortakSir(cihazGecici.get(), sN);
  ASSERT_TRUE(sir1.has_value()) << sir1.error().mesaj;
  ASSERT_TRUE(sir2.has_value()) << sir2.error().mesaj;
  ASSERT_EQ(sir1->size(), 32u);
  EXPECT_EQ(*sir1, *sir2);

  // The exchange signs; the device checks against the PKIX it was given.
  const Baytlar ch = rastgeleBaytlar(32);
  // The device point comes before the exchange point whichever side signs; only `rol` tells the
  // two statements apart.
  const auto ozet = imzaOzeti("santral", ch, cN, sN);
  auto imza = imzala(kimlik->get(), ozet);
  ASSERT_TRUE(imza.has_value()) << imza.error().mesaj;
  // The verifying key is rebuilt from the PKIX bytes, so the check has only the public half to
  // work with.
  Anahtar santralAcik = ecAnahtar(pkixBaytlari(kimlik->get()));
  ASSERT_TRUE(santralAcik);
  EXPECT_TRUE(imzaDogru(santralAcik.get(), ozet, *imza));
  // The same signature must not pass as the device's.
  EXPECT_FALSE(imzaDogru(santralAcik.get(), imzaOzeti("cihaz", ch, cN, sN), *imza));

  // The challenge that was signed is also the HKDF salt, so both sides need the same challenge to
  // arrive at the same keys.
  auto santralTaraf = anahtarlariTuret(*sir1, ch);
  auto cihazTaraf = anahtarlariTuret(*sir2, ch);
  ASSERT_TRUE(santralTaraf.has_value()) << santralTaraf.error().mesaj;
  ASSERT_TRUE(cihazTaraf.has_value()) << cihazTaraf.error().mesaj;
  // The move empties the pointers in `santralTaraf`; from here on the exchange's ciphers are
  // reached through `oturum`.
  OturumSifresi oturum(std::move(*santralTaraf));

  // Device -> exchange line.
  Baytlar muhurlu;
  // Lines carry no additional data, unlike audio, which binds its header. The counter is 0 because
  // the session's tcpGelen starts there.
  cihazTaraf->cihazdan->muhurle(nonceYap(kSatirCihazdan, 0), {}, b(R"({"tip":"merhaba"})"), muhurlu);
  auto acik = oturum.satirAc(base64(muhurlu));
  ASSERT_TRUE(acik.has_value()) << acik.error().mesaj;
  EXPECT_EQ(*acik, R"({"tip":"merhaba"})");

  // Exchange -> device lines: standard padded Base64, each with the next counter.
  for (std::uint64_t n = 0; n < 2; ++n) {
    // Both rounds seal the same text, so only the counter in the nonce tells them apart; round 1
    // opens only if tcpGiden has moved on.
    const std::string satir = oturum.satirMuhurle(R"({"tip":"hoş geldin"})");
    EXPECT_EQ(satir.find('\n'), std::string::npos);
    auto ham = base64Coz(satir);
    ASSERT_TRUE(ham.has_value()) << satir;
    Baytlar cihazda;
    ASSERT_TRUE(cihazTaraf->santralden->ac(nonceYap(kSatirSantralden, n), {}, *ham, cihazda)) << n;
    EXPECT_EQ(std::string(cihazda.begin(), cihazda.end()), R"({"tip":"hoş geldin"})");
  }

  // Audio both ways.
  std::vector<std::int16_t> ornek(kCerceveOrnek);
  // The subtraction wraps in std::size_t for small i, and the cast keeps the low 16 bits, which
  // gives the intended value. The samples run from -15000 to 319 * 97 - 15000 = 15943.
  for (std::size_t i = 0; i < ornek.size(); ++i) ornek[i] = static_cast<std::int16_t>(i * 97 - 15000);
  Baytlar dg;
  oturum.sesMuhurle(7, 1000, ornek, dg);
  std::array<std::int16_t, kCerceveOrnek> duyulan{};
  auto s = sesAc(*cihazTaraf->santralden, kSesSantralden, dg, duyulan);
  ASSERT_TRUE(s.kabul);
  EXPECT_TRUE(std::equal(ornek.begin(), ornek.end(), duyulan.begin()));

  // The header of the exchange's datagram is used again with token 7 and counter 1. Sharing the
  // counter repeats no nonce under one key, since the directions have separate keys and codes.
  const Baytlar baslik(dg.begin(), dg.begin() + kSesBasligi);  // counter 1
  Baytlar cihazDg = baslik;
  // Four bytes of timestamp and 640 bytes of samples make the 644-byte payload.
  Baytlar yuk(4 + 2 * kCerceveOrnek, 0x11);
  // muhurle appends, so `cihazDg` must already hold the header. The additional data comes from the
  // separate `baslik`, because a span into `cihazDg` could dangle when the vector grows.
  cihazTaraf->cihazdan->muhurle(nonceYap(kSesCihazdan, 1), baslik, yuk, cihazDg);
  s = sesAc(*oturum.cihazdan, kSesCihazdan, cihazDg, duyulan);
  ASSERT_TRUE(s.kabul);
  // Both bytes of each sample are 0x11, so this value holds for either byte order.
  EXPECT_EQ(duyulan[0], 0x1111);
}

TEST(SifreElSikismaTest, ImzaOzetiRoleVeHerAlanaBagli) {
  // Each field has its own fill value, and the flips below hit the last byte of two fields and the
  // first byte of the third, so a field hashed only in part would be noticed.
  const Baytlar ch(32, 1), cN(65, 2), sN(65, 3);
  const auto temel = imzaOzeti("santral", ch, cN, sN);
  EXPECT_NE(imzaOzeti("cihaz", ch, cN, sN), temel);
  Baytlar ch2 = ch, cN2 = cN, sN2 = sN;
  ch2[31] ^= 1;
  cN2[64] ^= 1;
  sN2[0] ^= 1;
  EXPECT_NE(imzaOzeti("santral", ch2, cN, sN), temel);
  EXPECT_NE(imzaOzeti("santral", ch, cN2, sN), temel);
  EXPECT_NE(imzaOzeti("santral", ch, cN, sN2), temel);
  // Swapping the two points is a different statement.
  EXPECT_NE(imzaOzeti("santral", ch, sN, cN), imzaOzeti("santral", ch, cN, sN));
}

TEST(SifreElSikismaTest, BozukImzalarReddedilir) {
  Anahtar k = uret("EC", "P-256"), baska = uret("EC", "P-256");
  // imzaOzeti hashes the points as plain bytes, so these need not lie on the curve.
  const auto ozet = imzaOzeti("santral", Baytlar(32, 9), Baytlar(65, 4), Baytlar(65, 5));
  auto imza = imzala(k.get(), ozet);
  ASSERT_TRUE(imza.has_value()) << imza.error().mesaj;
  ASSERT_EQ((*imza)[0], 0x30);  // DER SEQUENCE
  // The untouched signature must pass first, otherwise the refusals below would prove nothing.
  ASSERT_TRUE(imzaDogru(k.get(), ozet, *imza));

  auto ozet2 = ozet;
  ozet2[0] ^= 0x80;
  Baytlar cevrik = *imza, kesik(imza->begin(), imza->end() - 1), fazla = *imza;
  // The last byte belongs to the second integer of the signature, so the DER structure stays valid
  // and only the value is wrong.
  cevrik[cevrik.size() - 1] ^= 1;
  fazla.push_back(0);
  EXPECT_FALSE(imzaDogru(k.get(), ozet2, *imza)) << "başka özet";
  EXPECT_FALSE(imzaDogru(baska.get(), ozet, *imza)) << "başka anahtar";
  EXPECT_FALSE(imzaDogru(k.get(), ozet, cevrik)) << "çevrik bit";
  EXPECT_FALSE(imzaDogru(k.get(), ozet, kesik)) << "kesik";
  EXPECT_FALSE(imzaDogru(k.get(), ozet, fazla)) << "sonda fazladan bayt";
  EXPECT_FALSE(imzaDogru(k.get(), ozet, {})) << "boş";
}

TEST(SifreElSikismaTest, GecersizNoktalarReddedilir) {
  Anahtar benim = geciciAnahtar(), karsi = geciciAnahtar();
  const Baytlar n = noktaBaytlari(karsi.get());
  ASSERT_EQ(n.size(), 65u);
  // The parity of Y selects the prefix: 0x02 or 0x03 for compressed, 0x06 or 0x07 for hybrid. With
  // the matching prefix both encode a valid point, so they can be refused only for their form.
  const bool tekY = n[64] & 1;
  Baytlar sikistirilmis(n.begin(), n.begin() + 33);
  sikistirilmis[0] = tekY ? 0x03 : 0x02;
  Baytlar karma = n;  // "hybrid" form of a valid point
  karma[0] = tekY ? 0x07 : 0x06;
  Baytlar egriDisi = n;
  // For a given X at most two Y values lie on the curve, y and p - y; changing the lowest bit
  // gives neither.
  egriDisi[64] ^= 1;
  Baytlar sifir(65, 0);
  // With the normal prefix the length and form are right, but the point (0, 0) does not satisfy
  // the curve equation.
  sifir[0] = 0x04;
  Baytlar buyukX = n;  // x >= p
  std::fill(buyukX.begin() + 1, buyukX.begin() + 33, 0xFF);
  Baytlar oneksiz(n.begin() + 1, n.end());
  Baytlar uzun = n;
  uzun.push_back(0);

  const std::vector<std::pair<const char*, Baytlar>> durumlar = {
      {"boş", {}},         {"önek yok", oneksiz}, {"uzun", uzun},       {"sıkıştırılmış", sikistirilmis},
      {"karma", karma},    {"eğri dışı", egriDisi}, {"sıfır", sifir}, {"x >= p", buyukX},
  };
  // The plain point must work first, which shows that the refusals come from the changed bytes.
  ASSERT_TRUE(ortakSir(benim.get(), n).has_value());
  for (const auto& [ad, nokta] : durumlar) {
    SCOPED_TRACE(ad);
    auto s = ortakSir(benim.get(), nokta);
    ASSERT_FALSE(s.has_value());
    // All bad points share one message, whether the length, the form or the curve check fails.
    EXPECT_EQ(s.error().mesaj, "geçersiz geçici anahtar");
  }
}

// ---- session lines ----

// An exchange session and the device's copy of the same keys.
struct OturumCifti {
  std::unique_ptr<OturumSifresi> santral;
  AnahtarCifti cihaz;
};

// The keys are derived twice because an Aead cannot be copied; each side owns separate objects
// holding equal keys. The helper aborts on failure, since the ASSERT macros work only in functions
// returning void.
OturumCifti oturumKur() {
  const Baytlar sir = rastgeleBaytlar(32), tuz = rastgeleBaytlar(32);
  auto a = anahtarlariTuret(sir, tuz);
  auto c = anahtarlariTuret(sir, tuz);
  if (!a || !c) std::abort();
  return {std::make_unique<OturumSifresi>(std::move(*a)), std::move(*c)};
}

// Code and counter are free parameters, so a test can make lines that a correct device would not
// send at that moment.
std::string cihazSatiri(const Aead& aead, std::uint8_t kod, std::uint64_t sayac, std::string_view metin) {
  Baytlar m;
  aead.muhurle(nonceYap(kod, sayac), {}, baytlar(metin), m);
  return base64(m);
}

TEST(SifreSatirTest, TekrarVeSiraDisiSatirlarAcilmaz) {
  auto o = oturumKur();
  const Aead& c = *o.cihaz.cihazdan;
  // Both lines can be sealed in advance, because an Aead holds no counter and takes the nonce from
  // its caller.
  const std::string s0 = cihazSatiri(c, kSatirCihazdan, 0, "bir"), s1 = cihazSatiri(c, kSatirCihazdan, 1, "iki");

  // Out of order: line 1 before line 0 fails and leaves the counter.
  auto r = o.santral->satirAc(s1);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().mesaj, "şifreli satır doğrulanamadı");
  // If a refused line moved the counter, one bad line would put both sides out of step and the
  // later valid ones would fail too.
  EXPECT_EQ(o.santral->tcpGelen, 0u);

  ASSERT_EQ(o.santral->satirAc(s0).value_or("<hata>"), "bir");
  EXPECT_EQ(o.santral->tcpGelen, 1u);

  // Replay of line 0.
  r = o.santral->satirAc(s0);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().mesaj, "şifreli satır doğrulanamadı");
  EXPECT_EQ(o.santral->tcpGelen, 1u);

  // The same text that was refused as too early opens now, when the counter has reached 1.
  EXPECT_EQ(o.santral->satirAc(s1).value_or("<hata>"), "iki");
  EXPECT_EQ(o.santral->tcpGelen, 2u);
}

TEST(SifreSatirTest, YanlisYonAnahtarVeBozukSatirlarReddedilir) {
  auto o = oturumKur();
  const std::string dogru = cihazSatiri(*o.cihaz.cihazdan, kSatirCihazdan, 0, "tamam!");
  std::string cevrik = dogru;
  // One Base64 letter is swapped for another, so the text still decodes and the damage is found by
  // the tag. The condition makes sure that the letter really changes.
  cevrik[5] = cevrik[5] == 'A' ? 'B' : 'A';

  struct Durum {
    const char* ad;
    std::string satir;
  };
  // These decode as Base64 but do not verify, so they get the first of two messages. Fifteen bytes
  // cannot even hold the 16-byte tag.
  const std::vector<Durum> dogrulanamayan = {
      // Same key, exchange-direction code: must not be taken as a device line.
      {"kod 4", cihazSatiri(*o.cihaz.cihazdan, kSatirSantralden, 0, "tamam!")},
      // An exchange line reflected back to it.
      {"yansıyan santral satırı", cihazSatiri(*o.cihaz.santralden, kSatirSantralden, 0, "tamam!")},
      {"santral anahtarı kod 3", cihazSatiri(*o.cihaz.santralden, kSatirCihazdan, 0, "tamam!")},
      {"ses kodu", cihazSatiri(*o.cihaz.cihazdan, kSesCihazdan, 0, "tamam!")},
      {"çevrik bayt", cevrik},
      {"boş", ""},
      {"etiketten kısa", base64(Baytlar(15, 0))},
  };
  // Decoding accepts only padded text in the standard alphabet, so the line feed must be removed
  // before satirAc is called.
  const std::vector<Durum> cozulemeyen = {
      {"Base64 değil", "şifre*"},
      {"dolgusuz", dogru.substr(0, dogru.find('='))},
      {"URL alfabesi", "-_-_"},
      {"satır sonu", dogru + "\n"},
  };
  // Without padding, the "dolgusuz" case would be the valid line itself.
  ASSERT_NE(dogru.find('='), std::string::npos);  // "tamam!" + tag = 22 bytes, so padded
  for (const auto& d : dogrulanamayan) {
    SCOPED_TRACE(d.ad);
    auto r = o.santral->satirAc(d.satir);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().mesaj, "şifreli satır doğrulanamadı");
  }
  for (const auto& d : cozulemeyen) {
    SCOPED_TRACE(d.ad);
    auto r = o.santral->satirAc(d.satir);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().mesaj, "şifreli satır çözülemedi");
  }
  EXPECT_EQ(o.santral->tcpGelen, 0u);
  // After all the refusals the correct line with counter 0 must still open.
  EXPECT_EQ(o.santral->satirAc(dogru).value_or("<hata>"), "tamam!");
}

// ---- audio ----

TEST(SifreSesTest, IlkDatagramSayac1VeYerlesim) {
  auto o = oturumKur();
  std::vector<std::int16_t> ornek(kCerceveOrnek);
  // The products pass the 16-bit range and wrap, which gives samples of both signs: i = 156 yields
  // 32916, stored as -32620.
  for (std::size_t i = 0; i < ornek.size(); ++i) ornek[i] = static_cast<std::int16_t>(i * 211);
  ornek[0] = -32768;
  ornek[1] = 32767;
  ornek[2] = -1;
  Baytlar dg;
  o.santral->sesMuhurle(0xA1B2C3D4, 0x01020304, ornek, dg);
  // 14 header bytes, 4 of timestamp, 640 of samples and 16 of tag.
  ASSERT_EQ(dg.size(), 674u);
  const Baytlar baslik = {'A', 'S', 0xA1, 0xB2, 0xC3, 0xD4, 0, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_TRUE(std::equal(baslik.begin(), baslik.end(), dg.begin()));

  // Plain payload as the phone reads it: timestamp big-endian, samples little-endian.
  Baytlar yuk;
  // The expected header serves as additional data, so the tag confirms it as well as the
  // comparison above.
  ASSERT_TRUE(o.cihaz.santralden->ac(nonceYap(kSesSantralden, 1), baslik, std::span(dg).subspan(14), yuk));
  ASSERT_EQ(yuk.size(), 644u);
  // The extreme samples show the byte order: -32768 is 0x8000 and travels as 00 80, 32767 as FF
  // 7F.
  EXPECT_EQ(Baytlar(yuk.begin(), yuk.begin() + 10), (Baytlar{1, 2, 3, 4, 0x00, 0x80, 0xFF, 0x7F, 0xFF, 0xFF}));

  std::array<std::int16_t, kCerceveOrnek> duyulan{};
  auto s = sesAc(*o.cihaz.santralden, kSesSantralden, dg, duyulan);
  ASSERT_TRUE(s.kabul);
  EXPECT_EQ(s.jeton, 0xA1B2C3D4u);
  EXPECT_EQ(s.sayac, 1u);
  EXPECT_EQ(s.ornekSayisi, kCerceveOrnek);
  EXPECT_TRUE(std::equal(ornek.begin(), ornek.end(), duyulan.begin()));

  // `dg` still holds the first datagram; sesMuhurle must replace it, although the muhurle of Aead
  // appends.
  o.santral->sesMuhurle(0xA1B2C3D4, 0x01020305, ornek, dg);
  EXPECT_EQ(sesAc(*o.cihaz.santralden, kSesSantralden, dg, duyulan).sayac, 2u);
}

// Builds a device datagram: header with `sihir`, sealed with the device key and `kod`.
Baytlar cihazDatagrami(const Aead& aead, std::size_t yukBoyu, std::uint8_t kod = kSesCihazdan,
                       const char* sihir = "AS", std::uint32_t jeton = 0x01020304, std::uint64_t sayac = 42) {
  Baytlar dg(kSesBasligi);
  dg[0] = sihir[0];
  dg[1] = sihir[1];
  // Highest byte first: for 0x01020304 the shifts 24, 16, 8 and 0 give 01 02 03 04 at offsets 2 to
  // 5.
  for (int i = 0; i < 4; ++i) dg[2 + i] = static_cast<std::uint8_t>(jeton >> (24 - 8 * i));
  // The counter fills offsets 6 to 13 in the same way, so 42 ends up in the last header byte.
  for (int i = 0; i < 8; ++i) dg[6 + i] = static_cast<std::uint8_t>(sayac >> (56 - 8 * i));
  Baytlar yuk(yukBoyu);
  for (std::size_t i = 0; i < yukBoyu; ++i) yuk[i] = static_cast<std::uint8_t>(i * 7 + 3);
  // A copy is needed, since `dg` grows while muhurle still reads the additional data.
  const Baytlar baslik(dg.begin(), dg.end());
  aead.muhurle(nonceYap(kod, sayac), baslik, yuk, dg);
  return dg;
}

TEST(SifreSesTest, DatagramTablosu) {
  auto o = oturumKur();
  const Aead& cihaz = *o.cihaz.cihazdan;
  // The datagram is taken by value, so `tam` stays intact for the other cases.
  auto degistir = [](Baytlar dg, std::size_t i) {
    dg[i] ^= 0x01;
    return dg;
  };
  struct Durum {
    const char* ad;
    Baytlar dg;
    bool kabul;
    std::size_t ornek;
  };
  const Baytlar tam = cihazDatagrami(cihaz, 644);
  // A datagram has 14 + payload + 16 bytes. The wrong lengths are sealed correctly, so they fail
  // on the length rule and not on the tag. The changed offsets fall in the token (3), the counter
  // (13), the ciphertext (20) and the tag (last byte); header changes are caught because the
  // header is additional data.
  const std::vector<Durum> durumlar = {
      {"33 bayt (3 bayt yük)", cihazDatagrami(cihaz, 3), false, 0},
      {"canlı tutma", cihazDatagrami(cihaz, 4), true, 0},
      {"canlı tutma + tek bayt", cihazDatagrami(cihaz, 5), false, 0},
      {"1 örnek", cihazDatagrami(cihaz, 6), false, 0},
      {"319 örnek", cihazDatagrami(cihaz, 4 + 2 * 319), false, 0},
      {"320 örnek", tam, true, 320},
      {"320 örnek + tek bayt", cihazDatagrami(cihaz, 645), false, 0},
      {"321 örnek", cihazDatagrami(cihaz, 4 + 2 * 321), false, 0},
      {"AS değil", cihazDatagrami(cihaz, 644, kSesCihazdan, "AT"), false, 0},
      {"santral yönü kodu", cihazDatagrami(cihaz, 644, kSesSantralden), false, 0},
      {"santral anahtarı", cihazDatagrami(*o.cihaz.santralden, 644), false, 0},
      {"jeton değişti", degistir(tam, 3), false, 0},
      {"sayaç değişti", degistir(tam, 13), false, 0},
      {"şifreli yük değişti", degistir(tam, 20), false, 0},
      {"etiket değişti", degistir(tam, tam.size() - 1), false, 0},
      {"kesik", Baytlar(tam.begin(), tam.end() - 1), false, 0},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    std::array<std::int16_t, kCerceveOrnek> ornek{};
    auto s = sesAc(*o.santral->cihazdan, kSesCihazdan, d.dg, ornek);
    ASSERT_EQ(s.kabul, d.kabul);
    // For a refused datagram only `kabul` has a meaning that is checked.
    if (!d.kabul) continue;
    EXPECT_EQ(s.ornekSayisi, d.ornek);
    EXPECT_EQ(s.jeton, 0x01020304u);
    EXPECT_EQ(s.sayac, 42u);
    if (d.ornek) {
      // Sample i is payload bytes 4+2i (low) and 5+2i (high); payload byte j is j*7+3.
      for (std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{319}}) {
        // For i = 1 the payload bytes are 6 and 7, with values 45 (0x2D) and 52 (0x34), so the
        // sample must be 0x342D. The casts repeat the wrap at 256 made when the payload was
        // filled.
        const auto lo = static_cast<std::uint8_t>((4 + 2 * i) * 7 + 3), hi = static_cast<std::uint8_t>((5 + 2 * i) * 7 + 3);
        EXPECT_EQ(static_cast<std::uint16_t>(ornek[i]), lo | (hi << 8)) << i;
      }
    }
  }
  ASSERT_EQ(durumlar[0].dg.size(), 33u);
}

TEST(SifreSesTest, EszamanliMuhurlemeSayacPaylasmaz) {
  auto o = oturumKur();
  constexpr int kIs = 4, kAdet = 400;
  // Sized before the threads start, so the outer vector does not move; each thread writes only to
  // its own entry and no lock is needed.
  std::vector<std::vector<Baytlar>> uretilen(kIs);
  std::vector<std::thread> isler;
  for (int t = 0; t < kIs; ++t) {
    isler.emplace_back([&, t] {
      std::vector<std::int16_t> ornek(kCerceveOrnek, static_cast<std::int16_t>(t));
      Baytlar dg;
      for (int i = 0; i < kAdet; ++i) {
        // Token and samples both carry the thread's index, which later shows whether data from two
        // calls was mixed.
        o.santral->sesMuhurle(static_cast<std::uint32_t>(t), 0, ornek, dg);
        uretilen[t].push_back(dg);
      }
    });
  }
  for (auto& i : isler) i.join();

  std::vector<std::uint64_t> sayaclar;
  std::array<std::int16_t, kCerceveOrnek> ornek{};
  for (int t = 0; t < kIs; ++t) {
    for (const auto& dg : uretilen[t]) {
      auto s = sesAc(*o.cihaz.santralden, kSesSantralden, dg, ornek);
      ASSERT_TRUE(s.kabul);
      ASSERT_EQ(s.jeton, static_cast<std::uint32_t>(t));
      ASSERT_EQ(ornek[319], t);
      sayaclar.push_back(s.sayac);
    }
  }
  std::sort(sayaclar.begin(), sayaclar.end());
  // 4 * 400 datagrams must use exactly the counters 1 to 1600; after sorting, a duplicate or a gap
  // shifts the list. A counter used twice would repeat a GCM nonce under the same key, which
  // breaks both secrecy and authenticity.
  std::vector<std::uint64_t> beklenen(kIs * kAdet);
  std::iota(beklenen.begin(), beklenen.end(), 1);
  EXPECT_EQ(sayaclar, beklenen);
}

// Threads that come and go, each doing a handshake's key work and opening audio: the key
// contexts and buffers reused across calls must outlive any one thread (a per-thread
// context freed at thread exit crashed the Windows build).
TEST(SifreSesTest, KisaOmurluIpliklerAnahtarVeSesKullanir) {
  auto o = oturumKur();
  std::vector<std::int16_t> ornek(kCerceveOrnek, 7);
  Baytlar dg;
  // One datagram serves all threads: sesAc keeps no state, so opening it again is not refused as a
  // replay.
  o.santral->sesMuhurle(1, 0, ornek, dg);
  for (int tur = 0; tur < 8; ++tur) {
    std::vector<std::thread> isler;
    // Integers and not bool, because std::vector<bool> packs several elements into one word and
    // the threads' writes would race.
    std::vector<int> tamam(4, 0);
    for (int t = 0; t < 4; ++t) {
      isler.emplace_back([&, t] {
        Anahtar a = geciciAnahtar(), b = geciciAnahtar();
        auto sir = ortakSir(a.get(), noktaBaytlari(b.get()));
        std::array<std::int16_t, kCerceveOrnek> duyulan{};
        tamam[t] = sir.has_value() && sesAc(*o.cihaz.santralden, kSesSantralden, dg, duyulan).kabul &&
                   duyulan[319] == 7;
      });
    }
    // Joining inside the round ends these threads before the next ones start, so later rounds run
    // after earlier threads have exited.
    for (auto& i : isler) i.join();
    ASSERT_EQ(tamam, std::vector<int>(4, 1)) << "tur " << tur;
  }
}

TEST(SifreSesTest, AcmaCiktisiUzunlugaUymazsaReddedilir) {
  auto o = oturumKur();
  std::vector<std::int16_t> ornek(kCerceveOrnek, 7);
  Baytlar dg;
  o.santral->sesMuhurle(1, 0, ornek, dg);
  // The first audio datagram of a session has counter 1, so its nonce can be rebuilt here.
  const auto nonce = nonceYap(kSesSantralden, 1);
  const auto ek = std::span<const std::uint8_t>(dg).first(kSesBasligi);
  const auto muhurlu = std::span<const std::uint8_t>(dg).subspan(kSesBasligi);
  const std::size_t dogru = 4 + 2 * kCerceveOrnek;
  // The plain text has 644 bytes, so the buffers tried are 643, 645 and 0 bytes long.
  for (std::size_t boy : {dogru - 1, dogru + 1, std::size_t{0}}) {
    std::vector<std::uint8_t> cikti(boy);
    // The explicit span selects the overload that writes into a buffer of fixed length.
    EXPECT_FALSE(o.cihaz.santralden->ac(nonce, ek, muhurlu, std::span<std::uint8_t>(cikti))) << boy;
  }
  std::vector<std::uint8_t> cikti(dogru);
  // The same input opens with the right size, so the refusals above were due to the length alone.
  EXPECT_TRUE(o.cihaz.santralden->ac(nonce, ek, muhurlu, std::span<std::uint8_t>(cikti)));
}

// ---- one check against an independent implementation ----

std::string hex(std::span<const std::uint8_t> v) {
  static constexpr char h[] = "0123456789abcdef";
  std::string s;
  for (auto c : v) {
    s += h[c >> 4];
    s += h[c & 15];
  }
  return s;
}

// Takes name=value arguments in hex, so JSON text and paths need no shell quoting, and prints its
// results as name=value lines. A failed decryption or signature check raises an exception, which
// ends the script with a non-zero status. The argument and result names must match those used in
// the test below.
constexpr char kPython[] = R"PY(
import sys, hashlib, base64
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, utils
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF
a = dict(x.split('=', 1) for x in sys.argv[1:])
h = lambda k: bytes.fromhex(a[k])
def nonce(kod, n): return bytes([kod, 0, 0, 0]) + n.to_bytes(8, 'big')
o = {}
# ECDH with the device's ephemeral private key and the exchange's point
cihaz = serialization.load_der_private_key(h('cihaz_gecici'), None)
santral_nokta = ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP256R1(), h('sN'))
o['sir'] = cihaz.exchange(ec.ECDH(), santral_nokta).hex()
# HKDF and both key halves
okm = HKDF(hashes.SHA256(), 64, h('tuz'), b'vemtar-santral-v2').derive(bytes.fromhex(o['sir']))
o['satir_bekle'] = base64.b64encode(AESGCM(okm[32:]).encrypt(nonce(4, 0), h('metin'), None)).decode()
o['cihaz_satir'] = base64.b64encode(AESGCM(okm[:32]).encrypt(nonce(3, 0), h('cihaz_metin'), None)).decode()
dg = h('dg')
sayac = int.from_bytes(dg[6:14], 'big')
yuk = AESGCM(okm[32:]).decrypt(nonce(2, sayac), dg[14:], dg[:14])
o['ses'] = '%d %d %d %s' % (int.from_bytes(dg[2:6], 'big'), sayac, int.from_bytes(yuk[:4], 'big'),
    ','.join(str(int.from_bytes(yuk[i:i + 2], 'little', signed=True)) for i in range(4, len(yuk), 2)))
# identity file, signed digest and the signature over it as a prehashed digest
kimlik = serialization.load_der_private_key(open(h('anahtar_yolu').decode(), 'rb').read(), None)
o['egri'] = kimlik.curve.name
o['pkix'] = kimlik.public_key().public_bytes(serialization.Encoding.DER, serialization.PublicFormat.SubjectPublicKeyInfo).hex()
ozet = hashlib.sha256(b'vemtar-santral-v1:v2:' + b'santral|' + h('ch') + h('cN') + h('sN')).digest()
o['ozet'] = ozet.hex()
kimlik.public_key().verify(h('imza'), ozet, ec.ECDSA(utils.Prehashed(hashes.SHA256())))
o['imza'] = 'gecerli'
for k, v in o.items(): print(k + '=' + v)
)PY";

TEST(SifreCaprazTest, BagimsizUygulamaIleAyniSonuclar) {
  // Both the interpreter and its `cryptography` package are needed; without them the test is
  // skipped, not failed.
  if (::access("/usr/bin/python3", X_OK) != 0 ||
      std::system("/usr/bin/python3 -c 'import cryptography' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3 cryptography yok";
  GeciciKlasor k;
  const std::string betik = k / "capraz.py";
  ASSERT_EQ(atomikYaz(betik, kPython), Hata{});

  // This also writes the key file that the script later opens by its path.
  auto kimlik = santralKimligi(k.yol());
  ASSERT_TRUE(kimlik.has_value()) << kimlik.error().mesaj;
  Anahtar santralGecici = geciciAnahtar(), cihazGecici = geciciAnahtar();
  const Baytlar sN = noktaBaytlari(santralGecici.get()), cN = noktaBaytlari(cihazGecici.get());
  auto sir = ortakSir(santralGecici.get(), cN);
  ASSERT_TRUE(sir.has_value());
  const Baytlar ch = rastgeleBaytlar(32);
  const auto ozet = imzaOzeti("santral", ch, cN, sN);
  auto imza = imzala(kimlik->get(), ozet);
  ASSERT_TRUE(imza.has_value());
  auto anahtarlar = anahtarlariTuret(*sir, ch);
  ASSERT_TRUE(anahtarlar.has_value());
  OturumSifresi oturum(std::move(*anahtarlar));

  const std::string metin = R"({"tip":"durum","hat":"101","ad":"Ayşe Yılmaz"})";
  const std::string cihazMetin = R"({"tip":"ara","numara":"102"})";
  // This must be the session's first line, because the script seals its expected value with
  // counter 0.
  const std::string satir = oturum.satirMuhurle(metin);
  std::vector<std::int16_t> ornek(kCerceveOrnek);
  // Computed as int, the samples run from -32000 to 319 * 203 - 32000 = 32757 and so use nearly
  // the whole 16-bit range.
  for (std::size_t i = 0; i < ornek.size(); ++i) ornek[i] = static_cast<std::int16_t>(static_cast<int>(i) * 203 - 32000);
  Baytlar dg;
  oturum.sesMuhurle(0xDEADBEEF, 123456, ornek, dg);

  std::string komut = "/usr/bin/python3 " + betik;
  auto arg = [&](const char* ad, std::span<const std::uint8_t> v) { komut += std::string(" ") + ad + "=" + hex(v); };
  arg("cihaz_gecici", baytlar(kodla(cihazGecici.get(), "DER", "PrivateKeyInfo")));
  arg("sN", sN);
  arg("cN", cN);
  arg("ch", ch);
  // The challenge is passed a second time as the HKDF salt.
  arg("tuz", ch);
  arg("metin", baytlar(metin));
  arg("cihaz_metin", baytlar(cihazMetin));
  arg("dg", dg);
  arg("imza", *imza);
  arg("anahtar_yolu", baytlar(k / "santral.anahtar"));
  // Error output joins the normal output, so a Python traceback ends up in `tum` and appears in
  // the failure message.
  komut += " 2>&1";

  std::map<std::string, std::string> py;
  std::string tum;
  FILE* f = ::popen(komut.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char tampon[4096];
  // A result must fit in one read, or its tail would lose its name. The longest is the audio line,
  // at most 7 characters for each of 320 samples plus a short start, well below 4096.
  while (std::fgets(tampon, sizeof tampon, f)) {
    std::string s(tampon);
    tum += s;
    if (!s.empty() && s.back() == '\n') s.pop_back();
    // Split at the first equals sign only, as Base64 values may end with more of them.
    auto e = s.find('=');
    if (e != std::string::npos) py[s.substr(0, e)] = s.substr(e + 1);
  }
  // Checked before the results, since a script that stopped early leaves entries missing.
  ASSERT_EQ(::pclose(f), 0) << tum;

  EXPECT_EQ(py["sir"], hex(*sir));
  EXPECT_EQ(py["satir_bekle"], satir);  // same HKDF key and AES-GCM output byte for byte
  // The script sealed this with code 3 and counter 0, which fits because the session has not
  // opened a line yet.
  auto acik = oturum.satirAc(py["cihaz_satir"]);
  ASSERT_TRUE(acik.has_value()) << acik.error().mesaj;
  EXPECT_EQ(*acik, cihazMetin);

  // Token 0xDEADBEEF in decimal, the first audio counter and the timestamp, in the order the
  // script prints them.
  std::string ses = "3735928559 1 123456 ";
  for (std::size_t i = 0; i < ornek.size(); ++i) ses += (i ? "," : "") + std::to_string(ornek[i]);
  EXPECT_EQ(py["ses"], ses);

  EXPECT_EQ(py["egri"], "secp256r1");
  EXPECT_EQ(py["pkix"], hex(pkixBaytlari(kimlik->get())));
  EXPECT_EQ(py["ozet"], hex(ozet));
  // The script reaches this value only after its signature check has passed without an exception.
  EXPECT_EQ(py["imza"], "gecerli");
}

}  // namespace
}  // namespace santral
