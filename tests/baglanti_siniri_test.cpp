// Connection limits: connections still in their handshake are capped per address and in
// total, and idle ones give way to newcomers. (The descriptor limit, which only Linux has,
// is tested in baglanti_siniri_linux_test.cpp.)
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "calisan_santral.h"
#include "santral/ag_ic.h"
#include "yardimci.h"

namespace santral::test {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kAdresBasina = 16;  // connections in their handshake from one address
constexpr std::size_t kToplam = 256;      // ... and from all addresses

// A hello the exchange refuses with an answer: proof that the connection was served.
bool hizmetAlir(TcpIstemci& c) {
  return c.yaz("{\"t\":\"merhaba\",\"anahtar\":\"x\"}\n") &&
         c.gelinceyeKadarOku("geçersiz anahtar", 10s).find("geçersiz anahtar") != std::string::npos;
}

// At shutdown a connection's task may be destroyed after the network state that counted
// it: its place, given back last, must not touch the freed counter. (The thread sanitizer
// sees the fault: the lock on the counter's mutex was let go after the mutex was freed.)
TEST(EszamanliBaglantiSayaci, YerSayacindanSonraBirakilir) {
  std::optional<BaglantiSayaci::Yer> yer;
  {
    BaglantiSayaci sayac(2, 4);
    auto karar = sayac.al(IpAdres{});
    ASSERT_TRUE(karar.yer);
    EXPECT_TRUE(karar.yer->mesgul());
    yer = std::move(karar.yer);
  }
  EXPECT_TRUE(yer->bosta([] {})) << "the counter is gone, but the place still answers";
  yer.reset();
}

TEST(BaglantiSiniri, ElSikismamisBaglantilarSinirli) {
  // A long handshake deadline: without the caps nothing would close the idle connections.
  CalisanSantral st([](Santral& s) { s.oturumSureleri.elSikisma = 120s; });
  const std::string adres = st.cihazAdresi();
  std::vector<std::unique_ptr<TcpIstemci>> bekleyenler;
  auto ac = [&](const std::string& kaynak) {
    bekleyenler.push_back(std::make_unique<TcpIstemci>(adres, kaynak));
    return bekleyenler.back().get();
  };
  // Each in turn: an address at its cap, then every address at the total cap. The
  // newcomer is served and the oldest idle connection (of its own address when only that
  // address is full) is cut to make room.
  struct {
    const char* ad;
    std::vector<std::string> dolduranlar;  // one connection from each
    std::string fazla;                     // the one over the cap
    std::size_t kesilen;                   // index in `bekleyenler` of the one cut
  } durumlar[] = {{"adres başına", std::vector<std::string>(kAdresBasina, "127.0.0.2"), "127.0.0.2", 0},
                  {"toplam", {}, "127.0.2.1", 1}};
  // Another address's connection older than the full address's: it must not be the one cut.
  ac("127.0.0.9");
  durumlar[0].kesilen = 1;
  durumlar[1].kesilen = 0;
  // Held by then: 127.0.0.9 and 15 of 127.0.0.2 (the newcomer was refused and closed).
  for (std::size_t i = kAdresBasina; i < kToplam; ++i)
    durumlar[1].dolduranlar.push_back("127.0.1." + std::to_string(1 + i / kAdresBasina));
  for (const auto& d : durumlar) {
    for (const auto& k : d.dolduranlar) ASSERT_TRUE(ac(k)->bagli()) << d.ad << " " << k;
    TcpIstemci* fazla = ac(d.fazla);
    ASSERT_TRUE(fazla->bagli());
    EXPECT_TRUE(hizmetAlir(*fazla)) << d.ad;
    fazla->kapanincayaKadarOku(10s);
    bekleyenler[d.kesilen]->kapanincayaKadarOku(10s);
    EXPECT_TRUE(bekleyenler[d.kesilen]->kapandi()) << d.ad;
  }
  EXPECT_FALSE(st.gunlukBekle("el sıkışması bitmemiş bağlantı çok, en eski boştaki kapatıldı, yerine: 127.0.0.2:").empty());
  // The others are still waiting, and served.
  EXPECT_TRUE(hizmetAlir(*bekleyenler[2]));
  EXPECT_TRUE(hizmetAlir(*bekleyenler[bekleyenler.size() - 2]));

  // Closed connections give their places back.
  bekleyenler.clear();
  bool alindi = false;
  for (int deneme = 0; deneme < 100 && !alindi; ++deneme) {
    TcpIstemci c(adres, "127.0.0.2");
    alindi = hizmetAlir(c);
    if (!alindi) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(alindi);
}

// Management connections left open without a request cannot lock the owner out: a new
// request takes the place of the oldest idle one.
TEST(BaglantiSiniri, BostaYonetimBaglantilariSahibiDisaridaBirakmaz) {
  CalisanSantral st;
  const std::string adres = st.adresler().yonetim;
  std::vector<std::unique_ptr<TcpIstemci>> bosta;
  for (int i = 0; i < 200; ++i) {
    bosta.push_back(std::make_unique<TcpIstemci>(adres));
    ASSERT_TRUE(bosta.back()->bagli());
  }
  TcpIstemci sahip(adres);
  ASSERT_TRUE(sahip.bagli());
  ASSERT_TRUE(sahip.yaz("GET /v1/durum HTTP/1.1\r\nHost: " + adres + "\r\nAuthorization: Bearer " +
                        st.s().yonetimJetonu() + "\r\nConnection: close\r\n\r\n"));
  const std::string yanit = sahip.kapanincayaKadarOku(10s);
  EXPECT_EQ(yanit.rfind("HTTP/1.1 200", 0), 0u) << yanit.substr(0, 200);
  EXPECT_NE(yanit.find("\"surum\""), std::string::npos);
}

}  // namespace
}  // namespace santral::test
