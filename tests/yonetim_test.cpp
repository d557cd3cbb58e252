// The management service over real sockets, judged by curl.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

#include "calisan_santral.h"
#include "santral/temel/dosya.h"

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

}  // namespace
}  // namespace santral::test
