// The WebSocket client against a real server: the npm package ws (tests/yz), over plain
// TCP and over TLS with a CA made for the test and trusted through SSL_CERT_FILE.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "santral/yz_ws.h"
#include "tests/yardimci.h"

namespace santral::test {
namespace {

// The ws server script, started with `argumanlar` after it; its port. (A test that makes
// one skips first when node cannot run here.)
struct WsSunucu {
  std::unique_ptr<Surec> s;
  std::string port;
  explicit WsSunucu(std::vector<std::string> argumanlar = {}) {
    const std::string node = yoldaBul("node");
    const std::string betik = std::string(KVX_KAYNAK) + "/tests/yz/ws_sunucu.mjs";
    argumanlar.insert(argumanlar.begin(), betik);
    s = std::make_unique<Surec>(argumanlar, node);
    auto satir = s->satirBekle("port ");
    if (satir) port = satir->substr(satir->find("port ") + 5);
  }
  std::string url(const std::string& sema, const std::string& yol, const std::string& host = "127.0.0.1") const {
    return sema + "://" + host + ":" + port + yol;
  }
};

TEST(WsAdresi, CevirmeAdresiVeIstek) {
  struct D {
    const char* url;
    const char* baglanti;
    const char* host;
    const char* yol;
  };
  const D tablo[] = {
      {"ws://ornek.com", "ornek.com:80", "ornek.com", "/"},
      {"wss://ornek.com", "ornek.com:443", "ornek.com", "/"},
      {"wss://ornek.com:8443/p?x=1", "ornek.com:8443", "ornek.com:8443", "/p?x=1"},
      {"ws://[::1]/a", "[::1]:80", "[::1]", "/a"},
      {"wss://[2001:db8::5]?q", "[2001:db8::5]:443", "[2001:db8::5]", "/?q"},
      {"wss://[::1]:9000/v1/realtime?model=m#parca", "[::1]:9000", "[::1]:9000", "/v1/realtime?model=m"},
  };
  for (const D& d : tablo) {
    auto a = wsAdresCoz(d.url);
    ASSERT_TRUE(a) << d.url << ": " << a.error().mesaj;
    EXPECT_EQ(a->baglanti, d.baglanti) << d.url;
    EXPECT_EQ(a->host, d.host) << d.url;
    EXPECT_EQ(a->istekYolu, d.yol) << d.url;
  }
  struct R {
    const char* url;
    const char* hata;
  };
  const R retler[] = {
      {"http://ornek.com/", "desteklenmeyen adres: http"},
      {"ornek.com", "geçersiz adres: \"ornek.com\""},
      {"ws://ornek.com:80a/", "geçersiz adres: \"ws://ornek.com:80a/\""},
      {"ws://[::1/", "geçersiz adres: \"ws://[::1/\""},
      {"ws:///yol", "geçersiz adres: \"ws:///yol\""},
  };
  for (const R& r : retler) {
    auto a = wsAdresCoz(r.url);
    ASSERT_FALSE(a) << r.url;
    EXPECT_EQ(a.error().mesaj, r.hata);
  }
  auto b = WsIstemci::baglan("http://127.0.0.1:1/");
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().mesaj, "desteklenmeyen adres: http");
}

// The opening request as the server saw it, and messages both ways.
void yankiDene(const std::string& url, const std::string& hostBasligi) {
  auto b = WsIstemci::baglan(url, {{"Authorization", {"Bearer sk-1"}}, {"OpenAI-Beta", {"realtime=v1", "x=2"}}});
  ASSERT_TRUE(b) << b.error().mesaj;
  auto& w = **b;
  auto ilk = w.oku();
  ASSERT_TRUE(ilk) << ilk.error().mesaj;
  EXPECT_EQ(ilk->tur, WsTur::metin);
  const auto j = nlohmann::json::parse(ilk->veri);
  EXPECT_EQ(j["yontem"], "GET");
  EXPECT_EQ(j["url"], "/yanki?x=1");
  EXPECT_EQ(j["surum"], "1.1");
  std::vector<std::pair<std::string, std::string>> basliklar;
  for (std::size_t i = 0; i + 1 < j["basliklar"].size(); i += 2)
    basliklar.emplace_back(j["basliklar"][i], j["basliklar"][i + 1]);
  auto deger = [&](const std::string& ad) {
    std::vector<std::string> v;
    for (const auto& [a, d] : basliklar)
      if (a == ad) v.push_back(d);
    return v;
  };
  EXPECT_EQ(deger("Host"), std::vector<std::string>{hostBasligi});
  EXPECT_EQ(deger("Upgrade"), std::vector<std::string>{"websocket"});
  EXPECT_EQ(deger("Connection"), std::vector<std::string>{"Upgrade"});
  EXPECT_EQ(deger("Sec-WebSocket-Version"), std::vector<std::string>{"13"});
  ASSERT_EQ(deger("Sec-WebSocket-Key").size(), 1u);
  EXPECT_EQ(deger("Sec-WebSocket-Key")[0].size(), 24u);
  EXPECT_EQ(deger("Authorization"), std::vector<std::string>{"Bearer sk-1"});
  EXPECT_EQ(deger("OpenAI-Beta"), (std::vector<std::string>{"realtime=v1", "x=2"}));
  EXPECT_TRUE(deger("User-Agent").empty());
  EXPECT_TRUE(deger("Sec-WebSocket-Extensions").empty());

  // Every length form of a frame: 7-bit, 16-bit and 64-bit, up to the whole limit.
  for (const std::size_t n : {std::size_t{0}, std::size_t{125}, std::size_t{126}, std::size_t{65535},
                              std::size_t{65536}, kWsMesajSiniri}) {
    std::string veri(n, '\0');
    for (std::size_t i = 0; i < n; ++i) veri[i] = static_cast<char>(i * 7 + n);
    const WsTur tur = n % 2 ? WsTur::metin : WsTur::ikili;
    if (tur == WsTur::metin)
      for (char& c : veri) c = static_cast<char>('a' + static_cast<unsigned char>(c) % 26);
    ASSERT_FALSE(w.yaz(tur, veri)) << n;
    auto m = w.oku();
    ASSERT_TRUE(m) << n << ": " << m.error().mesaj;
    EXPECT_EQ(m->tur, tur) << n;
    EXPECT_TRUE(m->veri == veri) << n;
  }
  // The server's close ends the stream.
  ASSERT_FALSE(w.yaz(WsTur::metin, "kapat"));
  auto son = w.oku();
  ASSERT_FALSE(son);
  EXPECT_EQ(son.error().tur(), HataTuru::yok);
}

TEST(WsIstemci, DuzBaglantidaIstekVeMesajlar) {
  if (auto neden = windowstaYok("node")) GTEST_SKIP() << *neden;
  WsSunucu s;
  ASSERT_FALSE(s.port.empty());
  yankiDene(s.url("ws", "/yanki?x=1"), "127.0.0.1:" + s.port);
}

TEST(WsIstemci, ParcaliMesajVeArayaGirenPing) {
  if (auto neden = windowstaYok("node")) GTEST_SKIP() << *neden;
  WsSunucu s;
  auto b = WsIstemci::baglan(s.url("ws", "/parcali"));
  ASSERT_TRUE(b) << b.error().mesaj;
  auto m = (*b)->oku();
  ASSERT_TRUE(m) << m.error().mesaj;
  EXPECT_EQ(m->tur, WsTur::metin);
  EXPECT_EQ(m->veri, "birikiuc");
  auto p = (*b)->oku();  // the server got our pong with the ping's payload
  ASSERT_TRUE(p) << p.error().mesaj;
  EXPECT_EQ(p->veri, "pong:yokla");
}

TEST(WsIstemci, ReddedilenVeBozukElSikisma) {
  if (auto neden = windowstaYok("node")) GTEST_SKIP() << *neden;
  WsSunucu s;
  // A refusal is the answer: the client does not sit out its 15 s handshake deadline.
  const auto bas0 = std::chrono::steady_clock::now();
  auto red = WsIstemci::baglan(s.url("ws", "/red"));
  EXPECT_LT(std::chrono::steady_clock::now() - bas0, std::chrono::seconds(10));
  ASSERT_FALSE(red);
  const std::string& m = red.error().mesaj;
  const std::string bas = "sunucu bağlantıyı kabul etmedi: 401 Unauthorized {\"error\":{\"message\":\"xxx";
  EXPECT_EQ(m.substr(0, bas.size()), bas);
  // At most 2048 bytes of the body, white space around it removed.
  EXPECT_EQ(m.size(), std::string("sunucu bağlantıyı kabul etmedi: 401 Unauthorized ").size() + 2046) << m;

  auto yanlis = WsIstemci::baglan(s.url("ws", "/yanlis"));
  ASSERT_FALSE(yanlis);
  EXPECT_EQ(yanlis.error().mesaj, "sunucunun WebSocket cevabı bozuk");
}

TEST(WsIstemci, DortMiBUstuCerceveReddedilir) {
  if (auto neden = windowstaYok("node")) GTEST_SKIP() << *neden;
  WsSunucu s;
  auto tam = WsIstemci::baglan(s.url("ws", "/tam"));
  ASSERT_TRUE(tam) << tam.error().mesaj;
  auto m = (*tam)->oku();
  ASSERT_TRUE(m) << m.error().mesaj;
  EXPECT_EQ(m->veri.size(), kWsMesajSiniri);

  auto buyuk = WsIstemci::baglan(s.url("ws", "/buyuk"));
  ASSERT_TRUE(buyuk) << buyuk.error().mesaj;
  auto b = (*buyuk)->oku();  // the payload never comes: refused on the header alone
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().mesaj, "mesaj çok büyük");
}

TEST(WsIstemci, KapatBekleyenOkumayiBitirir) {
  if (auto neden = windowstaYok("node")) GTEST_SKIP() << *neden;
  WsSunucu s;
  auto b = WsIstemci::baglan(s.url("ws", "/yanki?x=1"));
  ASSERT_TRUE(b) << b.error().mesaj;
  ASSERT_TRUE((*b)->oku());  // the request echo
  Sonuc<WsMesaj> sonuc = WsMesaj{};
  std::thread okuyucu([&] { sonuc = (*b)->oku(); });
  (*b)->kapat();
  okuyucu.join();
  EXPECT_FALSE(sonuc);
  EXPECT_TRUE((*b)->yaz(WsTur::metin, "sonra"));
}

TEST(WsIstemci, TlsSertifikaVeAdDogrulanir) {
  for (const char* p : {"node", "openssl"})
    if (auto neden = windowstaYok(p)) GTEST_SKIP() << *neden;
  GeciciKlasor k;
  ASSERT_TRUE(sertifikaYap(k, "DNS:localhost,IP:127.0.0.1"));
  WsSunucu s({k / "sunucu.pem", k / "sunucu.key"});
  ASSERT_FALSE(s.port.empty());
  {
    // Not trusted: the system's store does not know the test's CA.
    GeciciKlasor bos;
    OrtamDegiskeni dosya("SSL_CERT_FILE", bos / "yok.pem"), klasor("SSL_CERT_DIR", bos.yol());
    EXPECT_FALSE(WsIstemci::baglan(s.url("wss", "/yanki?x=1", "localhost")));
  }
  OrtamDegiskeni dosya("SSL_CERT_FILE", k / "ca.pem");
  yankiDene(s.url("wss", "/yanki?x=1", "localhost"), "localhost:" + s.port);
  yankiDene(s.url("wss", "/yanki?x=1"), "127.0.0.1:" + s.port);  // an IP literal, checked against the IP name
  // The certificate does not name the host the client asks for.
  EXPECT_FALSE(WsIstemci::baglan(s.url("wss", "/yanki?x=1", "localhost"), {}, WsTls{"baska.example"}));
  auto red = WsIstemci::baglan(s.url("wss", "/red", "localhost"));
  ASSERT_FALSE(red);
  EXPECT_NE(red.error().mesaj.find("401 Unauthorized"), std::string::npos) << red.error().mesaj;
}

}  // namespace
}  // namespace santral::test
