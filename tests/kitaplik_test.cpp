// The C libraries of the Windows build, cross-built from source: each one linked in, its
// headers from the same build as its code, and the parts the exchange relies on working
// on Windows (digests and key agreement, JIT-compiled patterns, ZIP archives through zlib,
// UTF-8 file names).
#include <gtest/gtest.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/opensslv.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <pcre2.h>
#include <zip.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Two lower-case digits per byte, high half first: byte 0xba gives 0xba >> 4 = 11, 'b', then 0xba
// & 15 = 10, 'a'. The case matters, as the digests below are compared as text.
std::string onaltilik(const unsigned char* p, size_t n) {
  static const char rakam[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += rakam[p[i] >> 4];
    s += rakam[p[i] & 15];
  }
  return s;
}

TEST(Kitaplik, BasliklarKitaplikIleAyniSurum) {
  // In these checks one side is asked of the linked library at run time and the other is a macro
  // fixed by the header at compile time, so headers from another build show up as a difference.
  EXPECT_EQ(OpenSSL_version_num(), static_cast<unsigned long>(OPENSSL_VERSION_NUMBER));
  EXPECT_STREQ(zlibVersion(), ZLIB_VERSION);
  EXPECT_STREQ(zip_libzip_version(), LIBZIP_VERSION);
  char pcre[32] = {};
  // A positive result is the length written, so `pcre` holds a terminated string; an error is
  // negative and must stop the test before the buffer is read.
  ASSERT_GT(pcre2_config(PCRE2_CONFIG_VERSION, pcre), 0);
  // The library's string goes on with a date after the number, so only its start is compared:
  // rfind from position 0 can match nowhere else.
  EXPECT_EQ(std::string(pcre).rfind(std::to_string(PCRE2_MAJOR) + "." + std::to_string(PCRE2_MINOR), 0), 0u)
      << pcre;
  std::printf("%s, zlib %s, libzip %s, PCRE2 %s\n", OpenSSL_version(OPENSSL_VERSION), zlibVersion(),
              zip_libzip_version(), pcre);
}

// The third message is 56 bytes long. With the padding byte and the 8-byte length it no longer
// fits one 64-byte block, so it also exercises the carry into a second block.
TEST(Kitaplik, Sha256BilinenOrnekler) {
  const struct {
    std::string girdi, ozet;
  } ornekler[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const auto& o : ornekler) {
    unsigned char ozet[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // The buffer has room for the largest digest; `n` comes back as the real length, 32 here,
    // which makes the 64 digits compared below.
    ASSERT_EQ(EVP_Digest(o.girdi.data(), o.girdi.size(), ozet, &n, EVP_sha256(), nullptr), 1);
    EXPECT_EQ(onaltilik(ozet, n), o.ozet) << '"' << o.girdi << '"';
    std::printf("SHA-256(\"%s\") = %s\n", o.girdi.c_str(), onaltilik(ozet, n).c_str());
  }
}

// The system's random source, key generation and ECDH on P-256, and a TLS client context:
// what the session cipher and the outside links need from OpenSSL on Windows.
TEST(Kitaplik, RastgeleVeP256AnlasmasiVeTls) {
  unsigned char r1[32] = {}, r2[32] = {};
  ASSERT_EQ(RAND_bytes(r1, sizeof r1), 1);
  ASSERT_EQ(RAND_bytes(r2, sizeof r2), 1);
  // Both buffers start as zeros, so a source that reports success without writing fails here too.
  EXPECT_NE(onaltilik(r1, sizeof r1), onaltilik(r2, sizeof r2));

  // Generation can return null. The pointer then holds nothing to free, and the check after both
  // calls stops the test.
  auto anahtar = [] { return std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>(EVP_EC_gen("P-256"), EVP_PKEY_free); };
  auto a = anahtar(), b = anahtar();
  ASSERT_TRUE(a && b);
  // Derives the shared secret from one side's private key and the other's public key. Any failing
  // step gives an empty vector, which the length check below turns into a test failure.
  auto ortak = [](EVP_PKEY* ben, EVP_PKEY* o) {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> c(EVP_PKEY_CTX_new(ben, nullptr), EVP_PKEY_CTX_free);
    size_t n = 0;
    std::vector<unsigned char> s;
    // The first derive call, with a null buffer, only asks for the length; the second one, after
    // the resize, writes the secret.
    if (c && EVP_PKEY_derive_init(c.get()) == 1 && EVP_PKEY_derive_set_peer(c.get(), o) == 1 &&
        EVP_PKEY_derive(c.get(), nullptr, &n) == 1) {
      s.resize(n);
      if (EVP_PKEY_derive(c.get(), s.data(), &n) != 1) s.clear();
    }
    return s;
  };
  // Each side starts from its own private key, yet both must reach the same point. The secret is
  // that point's x coordinate, 32 bytes on a 256-bit curve.
  auto ab = ortak(a.get(), b.get()), ba = ortak(b.get(), a.get());
  ASSERT_EQ(ab.size(), 32u);
  EXPECT_EQ(ab, ba);

  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> tls(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  EXPECT_TRUE(tls);
}

TEST(Kitaplik, Pcre2JitIleEslesme) {
  // "ğş" is two characters in four UTF-8 bytes, so under PCRE2_UTF two word characters match and
  // four of any character don't. PCRE2_UCP is what lets \w accept letters outside ASCII.
  const struct {
    const char* desen;
    uint32_t secenek;
    std::string metin;
    bool eslesir;
  } ornekler[] = {
      {R"(^\+?[0-9]{3,15}$)", 0, "+905321234567", true},
      {R"(^\+?[0-9]{3,15}$)", 0, "12", false},
      {R"(^\+?[0-9]{3,15}$)", 0, "+90 532", false},
      {"^([01][0-9]|2[0-3]):[0-5][0-9]$", 0, "23:59", true},
      {"^([01][0-9]|2[0-3]):[0-5][0-9]$", 0, "24:00", false},
      // One character, not two bytes, under UTF.
      {"^\\w{2}$", PCRE2_UTF | PCRE2_UCP, "ğş", true},
      {"^.{4}$", PCRE2_UTF, "ğş", false},
  };
  for (const auto& o : ornekler) {
    int hata = 0;
    PCRE2_SIZE konum = 0;
    std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)> kod(
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(o.desen), PCRE2_ZERO_TERMINATED, o.secenek, &hata, &konum, nullptr),
        pcre2_code_free);
    ASSERT_TRUE(kod) << o.desen;
    // Asserted because the ordinary match call would quietly fall back to the interpreter: a
    // library built without JIT has to fail here.
    ASSERT_EQ(pcre2_jit_compile(kod.get(), PCRE2_JIT_COMPLETE), 0) << o.desen;
    // Sized from the pattern, so each capture group has a slot and a match can't return 0 for lack
    // of room.
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> eslesme(
        pcre2_match_data_create_from_pattern(kod.get(), nullptr), pcre2_match_data_free);
    // A match returns the highest captured group plus one: "23:59" gives 2 for the whole text and
    // the hour group. No match is negative, and so are errors, which is why the message below
    // prints the number.
    int sonuc = pcre2_jit_match(kod.get(), reinterpret_cast<PCRE2_SPTR>(o.metin.data()), o.metin.size(), 0, 0,
                                eslesme.get(), nullptr);
    EXPECT_EQ(sonuc > 0, o.eslesir) << o.desen << " ~ " << o.metin << " (" << sonuc << ")";
    std::printf("PCRE2 JIT %s ~ \"%s\": %s\n", o.desen, o.metin.c_str(), sonuc > 0 ? "eşleşti" : "eşleşmedi");
  }
}

struct Girdi {
  std::string ad, icerik;
  zip_int32_t yontem;
};

// Writes the entries into a new archive at `yol`.
void arsivYaz(const std::string& yol, const std::vector<Girdi>& girdiler) {
  int hata = 0;
  zip_t* z = zip_open(yol.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &hata);
  ASSERT_NE(z, nullptr) << yol << ": " << hata;
  for (const auto& g : girdiler) {
    // The final 0 leaves the buffer with the caller. libzip doesn't copy it and reads it only when
    // the archive is closed, so `girdiler` must stay alive and unchanged until then.
    zip_source_t* k = zip_source_buffer(z, g.icerik.data(), g.icerik.size(), 0);
    ASSERT_NE(k, nullptr);
    // Once added, the source belongs to the archive. The returned index is what the compression
    // setting needs.
    zip_int64_t i = zip_file_add(z, g.ad.c_str(), k, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(i, 0) << zip_strerror(z);
    ASSERT_EQ(zip_set_file_compression(z, static_cast<zip_uint64_t>(i), g.yontem, 0), 0);
  }
  // The archive file is written here, not by the calls above, so disk and compression errors
  // surface at this point.
  ASSERT_EQ(zip_close(z), 0) << zip_strerror(z);
}

// An archive written to a file whose name is not ASCII, read back entry by entry: the
// deflated entry really shrinks and every entry comes back byte for byte.
TEST(Kitaplik, ZipGidisDonus) {
  // The sound entry gives its length, 12, because its header contains NUL bytes; without it the
  // string would end after "RIFF".
  const std::vector<Girdi> girdiler = {
      {"ayar.json", std::string(4000, 'a') + "{\"hat\":1}", ZIP_CM_DEFLATE},
      {"kayıtlar/çağrı.wav", std::string("RIFF\0\0\0\0WAVE", 12) + std::string(300, '\x7f'), ZIP_CM_STORE},
      {"boş.txt", "", ZIP_CM_DEFLATE},
  };
  // A UTF-8 name as a path, and back.
  auto yolu = [](const std::string& s) { return std::filesystem::path(std::u8string(s.begin(), s.end())); };
  const auto klasor = std::filesystem::temp_directory_path() /
                      yolu("kvx-arşiv-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::create_directories(klasor);
  const auto dosya = klasor / yolu("taşıma.zip");
  // Goes through u8string because a path's plain string form on Windows uses the system code page,
  // which may not hold these letters.
  const auto u8 = dosya.u8string();
  const std::string yol(u8.begin(), u8.end());
  // A fatal assertion inside the helper only returns from the helper, so the test goes on to the
  // check that the file exists.
  arsivYaz(yol, girdiler);
  ASSERT_TRUE(std::filesystem::exists(dosya));

  int hata = 0;
  zip_t* z = zip_open(yol.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &hata);
  ASSERT_NE(z, nullptr) << hata;
  ASSERT_EQ(zip_get_num_entries(z, 0), static_cast<zip_int64_t>(girdiler.size()));
  for (const auto& g : girdiler) {
    zip_stat_t st;
    ASSERT_EQ(zip_stat(z, g.ad.c_str(), ZIP_FL_ENC_UTF_8, &st), 0) << g.ad;
    EXPECT_EQ(st.size, g.icerik.size()) << g.ad;
    EXPECT_EQ(st.comp_method, g.yontem) << g.ad;
    // For 4009 bytes the packed size may be at most 400. The empty entry is left out, as no size
    // is below zero.
    if (g.yontem == ZIP_CM_DEFLATE && !g.icerik.empty()) {
      EXPECT_LT(st.comp_size * 10, st.size) << g.ad;
    }
    zip_file_t* f = zip_fopen(z, g.ad.c_str(), ZIP_FL_ENC_UTF_8);
    ASSERT_NE(f, nullptr) << g.ad;
    // One byte more than expected: an entry that came back too long would fill it and fail the
    // comparison instead of being cut to the right length.
    std::string okunan(g.icerik.size() + 1, '\0');
    zip_int64_t n = zip_fread(f, okunan.data(), okunan.size());
    zip_fclose(f);
    ASSERT_GE(n, 0);
    okunan.resize(static_cast<size_t>(n));
    EXPECT_EQ(okunan, g.icerik) << g.ad;
    std::printf("zip %s: %llu -> %llu bayt, geri okundu\n", g.ad.c_str(), static_cast<unsigned long long>(st.size),
                static_cast<unsigned long long>(st.comp_size));
  }
  // Closed before the folder is removed, since Windows refuses to delete a file that is still
  // open.
  zip_close(z);
  std::filesystem::remove_all(klasor);
}

}  // namespace
