// The management service over real sockets, judged by curl.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <regex>

#include "calisan_santral.h"
#include "santral/temel/dosya.h"
#include "santral/wav.h"
#include "santral/yonetim.h"

namespace santral::test {
namespace {

// Runs curl with `argumanlar`; its standard output.
std::string curl(const std::string& argumanlar) { return kabukCiktisi("curl -s -m 10 " + argumanlar + " 2>&1"); }

using namespace std::chrono_literals;

// One request's header with `Content-Length` and nothing more.
std::string yalnizBaslik(const std::string& adres, const std::string& satir, const std::string& ekBasliklar,
                         std::uint64_t uzunluk) {
  // `ekBasliklar` must be empty or end each of its lines with \r\n, because Content-Length follows
  // it directly. The blank line ends the header, and the promised `uzunluk` bytes are left unsent.
  return satir + " HTTP/1.1\r\nHost: " + adres + "\r\n" + ekBasliklar + "Content-Length: " +
         std::to_string(uzunluk) + "\r\n\r\n";
}

// Refusals decided on the header are answered before any of the body is sent, and the
// connection is closed after them: the body is never read.
TEST(YonetimServisi, RetGovdeBeklemeden) {
  CalisanSantral st;
  const std::string adres = st.adresler().yonetim;
  const std::string yetki = "Authorization: Bearer " + st.s().yonetimJetonu() + "\r\n";
  const std::string json = "Content-Type: application/json\r\n";
  // Each row breaks one rule and satisfies those that would otherwise refuse it with another
  // status. `durum` is matched against the start of the reply and `govde` against everything after
  // the blank line.
  struct {
    const char* ad;
    std::string istek;
    const char* durum;
    const char* govde;
  } durumlar[] = {
      {"yabancı Host", "POST /v1/ayar HTTP/1.1\r\nHost: ornek.com:80\r\n" + yetki + json +
                           "Content-Length: 20000000\r\n\r\n",
       "HTTP/1.1 403", "geçersiz Host\n"},
      {"jetonsuz", yalnizBaslik(adres, "POST /v1/ayar", json, 20'000'000), "HTTP/1.1 401", "jeton gerekli\n"},
      {"JSON değil", yalnizBaslik(adres, "POST /v1/muzik", yetki + "Content-Type: text/plain\r\n", 20'000'000),
       "HTTP/1.1 415", "JSON gerekli\n"},
      {"sınırın bir fazlası", yalnizBaslik(adres, "POST /v1/ayar", yetki + json, kJsonGovdeSiniri + 1),
       "HTTP/1.1 400", "{\"hata\":\"istek gövdesi çok büyük\"}\n"},
      {"yolu yok", yalnizBaslik(adres, "POST /v1/yok", yetki + json, 20'000'000), "HTTP/1.1 404",
       "404 page not found\n"},
  };
  // Every case needs its own connection, since the server closes it after refusing.
  for (const auto& d : durumlar) {
    TcpIstemci c(adres);
    ASSERT_TRUE(c.bagli());
    ASSERT_TRUE(c.yaz(d.istek));
    // None of the promised body is ever sent, so a server that waited for it would leave this read
    // to run into its 15 seconds.
    std::string yanit = c.kapanincayaKadarOku(15s);
    EXPECT_TRUE(c.kapandi()) << d.ad;
    EXPECT_TRUE(yanit.starts_with(d.durum)) << d.ad << ": " << yanit;
    EXPECT_TRUE(yanit.ends_with("\r\n\r\n" + std::string(d.govde))) << d.ad << ": " << yanit;
    EXPECT_NE(yanit.find("Connection: close"), std::string::npos) << d.ad << ": " << yanit;
  }

  // A chunked body, one byte over a JSON route's limit, is refused by that route.
  TcpIstemci c(adres);
  // The chunk size is hexadecimal and written out by hand: 40001 is 262,145, one more than 256
  // KiB. It has to equal kJsonGovdeSiniri + 1, so a change of that constant needs a change here
  // too, or the chunk framing no longer fits the data.
  ASSERT_TRUE(c.yaz("POST /v1/onayla HTTP/1.1\r\nHost: " + adres + "\r\n" + yetki + json +
                    "Transfer-Encoding: chunked\r\n\r\n40001\r\n" + std::string(kJsonGovdeSiniri + 1, ' ') +
                    "\r\n0\r\n\r\n"));
  // This reads up to the end of the expected message and not to the close, so the case says
  // nothing about whether the connection stays open.
  std::string yanit = c.gelinceyeKadarOku("çok büyük\"}\n", 15s);
  EXPECT_TRUE(yanit.starts_with("HTTP/1.1 400")) << yanit;
  EXPECT_TRUE(yanit.ends_with("{\"hata\":\"istek gövdesi çok büyük\"}\n")) << yanit;
}

// A WAV upload longer than 30 MiB is cut there and used, not refused.
TEST(YonetimServisi, BuyukWavKesilir) {
  if (auto neden = programYok("curl")) GTEST_SKIP() << *neden;
  CalisanSantral st;
  const std::string yukleme = st.veri() + "/uzun.wav";
  {
    // 16,000 samples of 16 bits make 32,000 bytes of data, and this is the length the header goes
    // on stating after the resize below.
    Baytlar wav = wavBaytlari(Ornekler(16'000));
    wav.resize((31u << 20) + 44, 1);  // the header counts one second; the data runs on to 31 MiB
    ASSERT_FALSE(atomikYaz(yukleme, std::string(wav.begin(), wav.end())));
  }
  // A longer client time limit: storing and decoding 30 MiB is slow on a busy machine.
  std::string yanit = curl("-m 120 -X POST -H 'Content-Type: audio/wav' -H 'Authorization: Bearer " +
                           st.s().yonetimJetonu() + "' --data-binary @'" + yukleme + "' http://" +
                           st.adresler().yonetim + "/v1/muzik");
  EXPECT_EQ(yanit, "{\"tamam\":true}\n");
  // The limit applies to the whole upload, header included: of the 32,505,900 bytes sent, exactly
  // 31,457,280 are stored.
  EXPECT_EQ(std::filesystem::file_size(st.veri() + "/muzik.wav"), 30u << 20);
  EXPECT_FALSE(st.gunlukBekle("bekletme müziği değişti").empty());
}

// A WAV in the exchange's format that holds no sample is refused by both sound uploads
// with "ses yok", and the sound stored before stays as it was.
TEST(YonetimServisi, OrneksizWavReddedilir) {
  if (auto neden = programYok("curl")) GTEST_SKIP() << *neden;
  CalisanSantral st;
  const std::string url = "http://" + st.adresler().yonetim;
  // Returns the reply body followed by a space and the status code, which curl's -w appends; hence
  // the "\n 200" and "\n 400" in the expectations. The URL is quoted because the `&` in a query
  // would otherwise end the shell command.
  auto yukle = [&](const std::string& yol, const Baytlar& wav) {
    const std::string dosya = st.veri() + "/yukleme.wav";
    EXPECT_FALSE(atomikYaz(dosya, std::string(wav.begin(), wav.end())));
    return curl("-w ' %{http_code}' -X POST -H 'Content-Type: audio/wav' -H 'Authorization: Bearer " +
                st.s().yonetimJetonu() + "' --data-binary @'" + dosya + "' '" + url + yol + "'");
  };
  // The format chunk of a 16 kHz mono 16-bit WAV; `veri` bytes of data after it, or no
  // data chunk at all.
  auto bicimli = [](std::optional<std::size_t> veri) {
    // An empty WAV is 44 bytes long. Cutting it to 36 keeps the 12-byte RIFF header and the
    // 24-byte format chunk and drops the 8-byte header of the data chunk.
    Baytlar b = wavBaytlari({});
    b.resize(36);
    if (veri) {
      for (char c : std::string("data")) b.push_back(static_cast<std::uint8_t>(c));
      // WAV sizes are little-endian, so the lowest byte goes first.
      for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(*veri >> (8 * i)));
      b.resize(b.size() + *veri, 7);
    }
    // The RIFF size counts everything after its own first 8 bytes and must be rewritten once the
    // length is final. For bicimli(1) the file has 36 + 8 + 1 = 45 bytes, so 37 is stored at
    // offsets 4 to 7.
    const auto riff = static_cast<std::uint32_t>(b.size() - 8);
    for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<std::uint8_t>(riff >> (8 * i));
    return b;
  };
  // Three ways to hold no sample: a data chunk of length zero, no data chunk at all, and a single
  // byte, which is only half of a 16-bit sample.
  const struct {
    const char* ad;
    Baytlar wav;
  } bos[] = {
      {"boş veri bölümü", wavBaytlari({})},
      {"veri bölümü yok", bicimli(std::nullopt)},
      {"tek bayt", bicimli(1)},
  };
  const struct {
    const char* yol;
    const char* dosya;  // in the data folder
    const char* hata;
  } yuklemeler[] = {
      {"/v1/muzik", "muzik.wav", "müzik: ses yok"},
      {"/v1/karsilama_ses?hat=2&tur=ici", "karsilama_2_ici.wav", "karşılama sesi: ses yok"},
  };
  // A valid sound is stored first, so that the checks below can tell "left alone" from "never
  // there".
  const Baytlar onceki = wavBaytlari(Ornekler(1600, 1000));
  for (const auto& y : yuklemeler) {
    ASSERT_EQ(yukle(y.yol, onceki), "{\"tamam\":true}\n 200") << y.yol;
    for (const auto& b : bos) {
      EXPECT_EQ(yukle(y.yol, b.wav), "{\"hata\":\"" + std::string(y.hata) + "\"}\n 400") << y.yol << ", " << b.ad;
      // The stored file must still equal the earlier upload byte for byte, and no `.yeni` file may
      // remain beside it after the refusal.
      const auto kalan = dosyaOku(st.veri() + "/" + y.dosya);
      EXPECT_TRUE(kalan && Baytlar(kalan->begin(), kalan->end()) == onceki) << y.yol << ", " << b.ad;
      EXPECT_FALSE(std::filesystem::exists(st.veri() + "/" + y.dosya + ".yeni")) << y.yol << ", " << b.ad;
    }
  }
}

// Gives each test a running exchange with an empty recordings folder, and builds raw GET requests
// for files in it. The tests speak HTTP over their own socket, which lets them control when the
// reply is read.
class DosyaIndirme : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(st.veri() + "/kayitlar"); }
  std::string yol(const std::string& ad) { return st.veri() + "/kayitlar/" + ad; }
  // `ekBasliklar` brings its own \r\n, as the last \r\n here is the blank line that ends the
  // request.
  std::string istek(const std::string& ad, const std::string& ekBasliklar = "") {
    return "GET /v1/dosya?tur=kayitlar&ad=" + ad + " HTTP/1.1\r\nHost: " + st.adresler().yonetim +
           "\r\nAuthorization: Bearer " + st.s().yonetimJetonu() + "\r\n" + ekBasliklar + "\r\n";
  }
  CalisanSantral st;
};

// Whole files and ranges come back byte for byte, over one kept-alive connection.
TEST_F(DosyaIndirme, TamVeAralik) {
  std::string icerik(200'003, '\0');
  // The fixed seed makes the content the same on every run, and random bytes make a reply taken
  // from a wrong offset differ from the expected slice.
  std::mt19937 rastgele(7);
  for (char& c : icerik) c = static_cast<char>(rastgele());
  ASSERT_FALSE(atomikYaz(yol("kayit.wav"), icerik));
  // Both ends of a byte range are inclusive, so 65530-140000 is 140,000 - 65,530 + 1 = 74,471
  // bytes. "-3" asks for the last three bytes, which start at offset 200,000.
  struct {
    std::string range;
    const char* durum;
    std::size_t bas, uzunluk;
  } durumlar[] = {
      {"", "HTTP/1.1 200", 0, icerik.size()},
      {"Range: bytes=65530-140000\r\n", "HTTP/1.1 206", 65'530, 74'471},
      {"Range: bytes=-3\r\n", "HTTP/1.1 206", icerik.size() - 3, 3},
  };
  TcpIstemci c(st.adresler().yonetim);
  ASSERT_TRUE(c.bagli());
  for (const auto& d : durumlar) {
    ASSERT_TRUE(c.yaz(istek("kayit.wav", d.range)));
    std::string yanit = c.gelinceyeKadarOku("\r\n\r\n", 10s);
    const std::size_t son = yanit.find("\r\n\r\n");
    ASSERT_NE(son, std::string::npos) << yanit;
    EXPECT_TRUE(yanit.starts_with(d.durum)) << yanit;
    EXPECT_NE(yanit.find("Content-Length: " + std::to_string(d.uzunluk) + "\r\n"), std::string::npos) << yanit;
    // The read that found the end of the header may already have brought part of the body, so only
    // the remainder is requested. Exactly `uzunluk` bytes must be taken off the connection, or the
    // next reply would not start at its status line.
    std::string govde = yanit.substr(son + 4);
    if (govde.size() < d.uzunluk) govde += c.baytOku(d.uzunluk - govde.size(), 10s);
    // Compared inside EXPECT_TRUE so that a failure prints the size and not 200 KB of binary data.
    EXPECT_TRUE(govde == icerik.substr(d.bas, d.uzunluk)) << d.range << " " << govde.size();
  }
}

// A file that shrinks after its length went out in the header ends the connection short:
// the peer sees fewer bytes and the close, never other bytes under the promised length.
TEST_F(DosyaIndirme, KisalanDosyaBaglantiyiKapatir) {
  constexpr std::uint64_t kBoy = 64ull << 20;  // far more than the socket buffers hold
  {
    std::ofstream f(yol("uzun.wav"), std::ios::binary);
  }
  // Truncating upwards gives the file its 64 MiB length without writing that much; the added part
  // reads as zeros. The stream is closed by then, as its scope has ended.
  ASSERT_EQ(truncate(yol("uzun.wav").c_str(), static_cast<off_t>(kBoy)), 0);
  TcpIstemci c(st.adresler().yonetim, "", 64 * 1024);
  ASSERT_TRUE(c.bagli());
  ASSERT_TRUE(c.yaz(istek("uzun.wav")));
  // Reading pauses after the header. With the client not taking the body, the server cannot have
  // sent all 64 MiB, so the truncation to zero lands in the middle of the transfer.
  std::string baslik = c.gelinceyeKadarOku("\r\n\r\n", 10s);
  const std::size_t son = baslik.find("\r\n\r\n");
  ASSERT_NE(son, std::string::npos) << baslik;
  ASSERT_NE(baslik.find("Content-Length: " + std::to_string(kBoy) + "\r\n"), std::string::npos) << baslik;
  ASSERT_EQ(truncate(yol("uzun.wav").c_str(), 0), 0);
  c.kapanincayaKadarOku(60s, /*sakla=*/false);
  EXPECT_TRUE(c.kapandi());
  // okunan() also counts the header, whose length is son + 4 including the blank line. A complete
  // body would give exactly kBoy, so anything less proves that the reply ended short.
  EXPECT_LT(c.okunan() - (son + 4), kBoy);
}

TEST(YonetimServisi, CurlIleIstekler) {
  if (auto neden = programYok("curl")) GTEST_SKIP() << *neden;
  CalisanSantral st;
  const std::string url = "http://" + st.adresler().yonetim;
  const std::string jeton = st.s().yonetimJetonu();

  std::string sayfa = curl("-i " + url + "/");
  EXPECT_NE(sayfa.find("HTTP/1.1 200 OK"), std::string::npos) << sayfa;
  EXPECT_NE(sayfa.find("Content-Type: text/html; charset=utf-8"), std::string::npos);
  EXPECT_NE(sayfa.find("X-Frame-Options: DENY"), std::string::npos);

  // The -H option replaces the Host that curl would derive from the URL with one that lacks the
  // port.
  std::string host = curl("-i -H 'Host: 127.0.0.1' " + url + "/v1/durum");
  EXPECT_NE(host.find("HTTP/1.1 403"), std::string::npos) << host;
  EXPECT_NE(host.find("geçersiz Host"), std::string::npos);
  EXPECT_EQ(host.find("X-Frame-Options"), std::string::npos);  // refused before the security headers

  // Two requests over one kept-alive connection, the second a HEAD.
  std::string iki = curl("-i -H 'Authorization: Bearer " + jeton + "' " + url + "/v1/durum --next -I -H " +
                         "'Authorization: Bearer " + jeton + "' " + url + "/v1/durum");
  // Counts how often `parca` occurs in the combined output of both replies. The search resumes one
  // character after each hit, and npos ends it.
  auto say = [&](const std::string& parca) {
    std::size_t n = 0;
    for (auto p = iki.find(parca); p != std::string::npos; p = iki.find(parca, p + 1)) ++n;
    return n;
  };
  EXPECT_EQ(say("HTTP/1.1 200 OK"), 2u) << iki;
  EXPECT_EQ(say("\"surum\""), 1u) << iki;  // the HEAD reply carries no body
  std::smatch m;
  // regex_search stops at the first match, which is the length in the GET reply. `m` points into
  // `iki`, so that string must stay alive and unchanged while `m` is used.
  ASSERT_TRUE(std::regex_search(iki, m, std::regex("Content-Length: (\\d+)")));
  EXPECT_GT(std::stoi(m[1]), 100);

  std::string metin = curl("-i -X POST -H 'Content-Type: text/plain' -H 'Authorization: " + jeton + "' -d x " +
                           url + "/v1/pencere");
  EXPECT_NE(metin.find("HTTP/1.1 415"), std::string::npos) << metin;
}

TEST(YonetimServisi, KapatYanitVerdiktenSonraKapatir) {
  if (auto neden = programYok("curl")) GTEST_SKIP() << *neden;
  // Both flags are declared before `st` because its callback holds a reference to `kapandi`;
  // locals are destroyed in reverse order, so the exchange goes first. They are atomic since the
  // callback can run on another thread than the test.
  std::atomic<bool> kapandi{false};
  std::atomic<bool> yanitOnce{false};
  CalisanSantral st([&](Santral& s) { s.KapatIstegi = [&] { kapandi = true; }; });
  std::string yanit = curl("-X POST -H 'Content-Type: application/json' -H 'Authorization: Bearer " +
                           st.s().yonetimJetonu() + "' -d '{}' http://" + st.adresler().yonetim + "/v1/kapat");
  // Sampled as soon as curl has returned with the whole reply. A close request raised before the
  // answer was delivered would already have set `kapandi`.
  yanitOnce = !kapandi;
  EXPECT_EQ(yanit, "{\"tamam\":true}\n");
  EXPECT_TRUE(yanitOnce);
  // Waits for the callback for at most 100 steps of 10 ms, about one second.
  for (int i = 0; i < 100 && !kapandi; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(kapandi);
  EXPECT_FALSE(st.gunlukBekle("kurulum isteğiyle kapanıyor").empty());
}

// Greeting sounds made by sox: uploaded, listed, served back, refused and deleted.
TEST(YonetimServisi, KarsilamaSesleriYukleSunSil) {
  for (const char* p : {"curl", "sox"})
    if (auto neden = programYok(p)) GTEST_SKIP() << *neden;
  CalisanSantral st;
  const std::string url = "http://" + st.adresler().yonetim;
  // The spaces at both ends let this be pasted between other curl arguments.
  const std::string yetki = " -H 'Authorization: Bearer " + st.s().yonetimJetonu() + "' ";
  const std::string ses = st.veri() + "/iki_saniye.wav", stereo = st.veri() + "/stereo.wav";
  ASSERT_EQ(std::system(("sox -n -r 16000 -c 1 -b 16 '" + ses + "' synth 2 sine 440 gain -6").c_str()), 0);
  ASSERT_EQ(std::system(("sox -n -r 16000 -c 2 -b 16 '" + stereo + "' synth 1 sine 440").c_str()), 0);
  auto yukle = [&](const std::string& sorgu, const std::string& dosya) {
    return curl("-X POST -H 'Content-Type: audio/wav'" + yetki + "--data-binary @'" + dosya + "' '" + url +
                "/v1/karsilama_ses?" + sorgu + "'");
  };

  EXPECT_EQ(yukle("hat=3&tur=aktarma", ses), "{\"tamam\":true}\n");
  EXPECT_FALSE(st.gunlukBekle("karşılama sesi değişti: hat 3 aktarma").empty());
  EXPECT_EQ(yukle("hat=3&tur=aktarma", stereo), "{\"hata\":\"karşılama sesi: WAV 16 kHz, tek kanal, 16 bit olmalı\"}\n");
  // The range 1-8 applies to the greeting kinds. With tur=sayi the same parameter also takes 9, 10
  // and the word "ile", as the uploads below show.
  EXPECT_EQ(yukle("hat=9&tur=kvkk", ses), "{\"hata\":\"hat \\\"9\\\" yok (1-8)\"}\n");
  EXPECT_EQ(yukle("hat=1&tur=selam", ses), "{\"hata\":\"ses türü geçersiz\"}\n");
  EXPECT_EQ(yukle("hat=ile&tur=sayi", ses), "{\"tamam\":true}\n");
  EXPECT_EQ(yukle("hat=9&tur=sayi", ses), "{\"tamam\":true}\n");
  EXPECT_EQ(yukle("hat=10&tur=sayi", ses), "{\"tamam\":true}\n");
  // Keys sorted and whole numbers without a fraction, as in every other reply.
  EXPECT_EQ(curl(yetki + url + "/v1/karsilama_sesleri"),
            "{\"3_aktarma\":2,\"sayi_10\":2,\"sayi_9\":2,\"sayi_ile\":2}\n");

  // Served back as a 44-byte-header WAV with the same samples.
  const std::string geri = st.veri() + "/geri.wav";
  // The body goes to the file, which leaves only the status and content type from -w as curl's
  // output.
  EXPECT_EQ(curl("-o '" + geri + "' -w '%{http_code} %{content_type}'" + yetki + "'" + url +
                 "/v1/karsilama_ses?hat=3&tur=aktarma'"),
            "200 audio/wav");
  auto yuklenen = wavOku(ses), sunulan = wavOku(geri);
  ASSERT_TRUE(yuklenen && sunulan);
  EXPECT_EQ(*sunulan, *yuklenen);
  // 44 bytes of header and two bytes for each of the 32,000 samples make 64,044.
  EXPECT_EQ(dosyaOku(geri)->size(), 44 + 2 * yuklenen->size());

  // `govde` is placed between single quotes in a shell command, so it must not contain one itself.
  auto sil = [&](const std::string& govde) {
    return curl("-X POST -H 'Content-Type: application/json'" + yetki + "-d '" + govde + "' " + url +
                "/v1/karsilama_sil");
  };
  // The line may be given as a JSON number or as a string. Deleting a sound that no longer exists
  // succeeds as well, so a repeated request does no harm.
  EXPECT_EQ(sil(R"({"hat": 3, "tur": "aktarma"})"), "{\"tamam\":true}\n");
  EXPECT_EQ(sil(R"({"hat": "3", "tur": "aktarma"})"), "{\"tamam\":true}\n");  // already gone
  EXPECT_EQ(sil(R"({"hat": "ile", "tur": "sayi"})"), "{\"tamam\":true}\n");
  EXPECT_EQ(sil(R"({"hat": 9, "tur": "sayi"})"), "{\"tamam\":true}\n");
  EXPECT_EQ(sil(R"({"hat": "10", "tur": "sayi"})"), "{\"tamam\":true}\n");
  EXPECT_EQ(sil(R"({"hat": 3, "tur": "selam"})"), "{\"hata\":\"ses türü geçersiz\"}\n");
  // An array is neither of the accepted forms for `hat` and gets the plain-text answer, unlike an
  // unknown `tur`, which gets a JSON error. The next request is well-formed JSON, yet with its
  // extra field and more than 1,100 bytes it is answered the same way.
  EXPECT_EQ(sil(R"({"hat": [3], "tur": "ici"})"), "bozuk istek\n");
  EXPECT_EQ(sil("{\"hat\": 3, \"tur\": \"ici\", \"x\": \"" + std::string(1100, 'a') + "\"}"), "bozuk istek\n");
  EXPECT_EQ(curl("-w ' %{http_code}'" + yetki + "'" + url + "/v1/karsilama_ses?hat=3&tur=aktarma'"), "ses yok\n 404");
  // The empty object confirms that every sound uploaded above was removed, including those stored
  // under tur=sayi.
  EXPECT_EQ(curl(yetki + url + "/v1/karsilama_sesleri"), "{}\n");
}

}  // namespace
}  // namespace santral::test
