// The management service over real sockets, judged by curl.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

#include "calisan_santral.h"
#include "santral/temel/dosya.h"
#include "santral/wav.h"

namespace santral::test {
namespace {

// Runs curl with `argumanlar`; its standard output.
std::string curl(const std::string& argumanlar) {
  std::string komut = "curl -s -m 10 " + argumanlar + " 2>&1";
  FILE* p = popen(komut.c_str(), "r");
  std::string cikti;
  char tampon[4096];
  while (std::size_t n = fread(tampon, 1, sizeof tampon, p)) cikti.append(tampon, n);
  pclose(p);
  return cikti;
}

TEST(YonetimServisi, CurlIleIstekler) {
  if (std::system("curl --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "curl yok";
  CalisanSantral st;
  const std::string url = "http://" + st.adresler().yonetim;
  const std::string jeton = st.s().yonetimJetonu();

  std::string sayfa = curl("-i " + url + "/");
  EXPECT_NE(sayfa.find("HTTP/1.1 200 OK"), std::string::npos) << sayfa;
  EXPECT_NE(sayfa.find("Content-Type: text/html; charset=utf-8"), std::string::npos);
  EXPECT_NE(sayfa.find("X-Frame-Options: DENY"), std::string::npos);

  std::string host = curl("-i -H 'Host: 127.0.0.1' " + url + "/v1/durum");
  EXPECT_NE(host.find("HTTP/1.1 403"), std::string::npos) << host;
  EXPECT_NE(host.find("geçersiz Host"), std::string::npos);
  EXPECT_EQ(host.find("X-Frame-Options"), std::string::npos);  // refused before the security headers

  // Two requests over one kept-alive connection, the second a HEAD.
  std::string iki = curl("-i -H 'Authorization: Bearer " + jeton + "' " + url + "/v1/durum --next -I -H " +
                         "'Authorization: Bearer " + jeton + "' " + url + "/v1/durum");
  auto say = [&](const std::string& parca) {
    std::size_t n = 0;
    for (auto p = iki.find(parca); p != std::string::npos; p = iki.find(parca, p + 1)) ++n;
    return n;
  };
  EXPECT_EQ(say("HTTP/1.1 200 OK"), 2u) << iki;
  EXPECT_EQ(say("\"surum\""), 1u) << iki;  // the HEAD reply carries no body
  std::smatch m;
  ASSERT_TRUE(std::regex_search(iki, m, std::regex("Content-Length: (\\d+)")));
  EXPECT_GT(std::stoi(m[1]), 100);

  std::string metin = curl("-i -X POST -H 'Content-Type: text/plain' -H 'Authorization: " + jeton + "' -d x " +
                           url + "/v1/pencere");
  EXPECT_NE(metin.find("HTTP/1.1 415"), std::string::npos) << metin;
}

TEST(YonetimServisi, KapatYanitVerdiktenSonraKapatir) {
  if (std::system("curl --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "curl yok";
  std::atomic<bool> kapandi{false};
  std::atomic<bool> yanitOnce{false};
  CalisanSantral st([&](Santral& s) { s.KapatIstegi = [&] { kapandi = true; }; });
  std::string yanit = curl("-X POST -H 'Content-Type: application/json' -H 'Authorization: Bearer " +
                           st.s().yonetimJetonu() + "' -d '{}' http://" + st.adresler().yonetim + "/v1/kapat");
  yanitOnce = !kapandi;
  EXPECT_EQ(yanit, "{\"tamam\":true}\n");
  EXPECT_TRUE(yanitOnce);
  for (int i = 0; i < 100 && !kapandi; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(kapandi);
  EXPECT_FALSE(st.gunlukBekle("kurulum isteğiyle kapanıyor").empty());
}

// Greeting sounds made by sox: uploaded, listed, served back, refused and deleted.
TEST(YonetimServisi, KarsilamaSesleriYukleSunSil) {
  if (std::system("curl --version >/dev/null 2>&1 && sox --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "curl ya da sox yok";
  CalisanSantral st;
  const std::string url = "http://" + st.adresler().yonetim;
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
  EXPECT_EQ(curl("-o '" + geri + "' -w '%{http_code} %{content_type}'" + yetki + "'" + url +
                 "/v1/karsilama_ses?hat=3&tur=aktarma'"),
            "200 audio/wav");
  auto yuklenen = wavOku(ses), sunulan = wavOku(geri);
  ASSERT_TRUE(yuklenen && sunulan);
  EXPECT_EQ(*sunulan, *yuklenen);
  EXPECT_EQ(dosyaOku(geri)->size(), 44 + 2 * yuklenen->size());

  auto sil = [&](const std::string& govde) {
    return curl("-X POST -H 'Content-Type: application/json'" + yetki + "-d '" + govde + "' " + url +
                "/v1/karsilama_sil");
  };
  EXPECT_EQ(sil(R"({"hat": 3, "tur": "aktarma"})"), "{\"tamam\":true}\n");
  EXPECT_EQ(sil(R"({"hat": "3", "tur": "aktarma"})"), "{\"tamam\":true}\n");  // already gone
  EXPECT_EQ(sil(R"({"hat": "ile", "tur": "sayi"})"), "{\"tamam\":true}\n");
  EXPECT_EQ(sil(R"({"hat": 9, "tur": "sayi"})"), "{\"tamam\":true}\n");
  EXPECT_EQ(sil(R"({"hat": "10", "tur": "sayi"})"), "{\"tamam\":true}\n");
  EXPECT_EQ(sil(R"({"hat": 3, "tur": "selam"})"), "{\"hata\":\"ses türü geçersiz\"}\n");
  EXPECT_EQ(sil(R"({"hat": [3], "tur": "ici"})"), "bozuk istek\n");
  EXPECT_EQ(sil("{\"hat\": 3, \"tur\": \"ici\", \"x\": \"" + std::string(1100, 'a') + "\"}"), "bozuk istek\n");
  EXPECT_EQ(curl("-w ' %{http_code}'" + yetki + "'" + url + "/v1/karsilama_ses?hat=3&tur=aktarma'"), "ses yok\n 404");
  EXPECT_EQ(curl(yetki + url + "/v1/karsilama_sesleri"), "{}\n");
}

}  // namespace
}  // namespace santral::test
