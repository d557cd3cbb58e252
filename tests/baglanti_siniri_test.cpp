// Connection limits: connections still in their handshake are capped per address and in
// total, idle ones give way to newcomers, and running out of descriptors only pauses
// accepting.
#include <memory>
#include <optional>
#include <regex>
#include <sys/resource.h>
#include <vector>

#include <gtest/gtest.h>

#include "calisan_santral.h"
#include "santral/ag_ic.h"
#include "santral/temel/dosya.h"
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

// Starts the exchange from a shell that first runs `ulimit` with these arguments.
//
std::unique_ptr<Surec> sinirlaBaslat(const GeciciKlasor& k, const std::string& ulimit) {
  return std::make_unique<Surec>(
      std::vector<std::string>{"-c", "ulimit " + ulimit + " && exec \"$0\" \"$@\"", programYolu(), "-cocuk", "-veri", k.yol(), "-cihaz", "127.0.0.1:0", "-yonetim",
                               "127.0.0.1:0"},
      "/bin/sh");
}

TEST(BaglantiSiniri, YumusakSinirSertSinireCikar) {
  rlimit r{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &r), 0);
  if (r.rlim_max == RLIM_INFINITY || r.rlim_max <= 64) GTEST_SKIP() << "sert sınır yok ya da çok küçük";
  GeciciKlasor k;
  auto s = sinirlaBaslat(k, "-Sn 64");
  EXPECT_TRUE(s->satirBekle("açık dosya sınırı: " + std::to_string(r.rlim_max))) << s->hataCiktisi();
}

// More idle connections than the process has descriptors: accepting pauses and goes on,
// and once they are gone the exchange serves again.
TEST(BaglantiSiniri, TanitacilarBitinceKabulSurer) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "iş parçacığı temizleyicisi tanıtıcılar bitince çalışamaz";
#endif
  if (std::system("curl --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "curl yok";
  constexpr int kSinir = 64;
  GeciciKlasor k;
  auto s = sinirlaBaslat(k, "-n " + std::to_string(kSinir));
  auto hazir = s->satirBekle("hazır");
  ASSERT_TRUE(hazir) << s->hataCiktisi();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(*hazir, m, std::regex(R"(cihaz TCP ([0-9.:]+),.*yönetim ([0-9.:]+)$)"))) << *hazir;
  const std::string cihaz = m[1], yonetim = m[2];

  // Within the handshake caps: a few connections from each of several addresses.
  std::vector<std::unique_ptr<TcpIstemci>> bosta;
  for (int i = 0; i < 2 * kSinir; ++i) {
    bosta.push_back(std::make_unique<TcpIstemci>(cihaz, "127.0.3." + std::to_string(1 + i / 8)));
    ASSERT_TRUE(bosta.back()->bagli());
  }
  EXPECT_TRUE(s->satirBekle("Too many open files")) << s->hataCiktisi();
  bosta.clear();

  std::string komut = "curl -s -m 20 -H 'Authorization: Bearer " + *dosyaOku(k / "yonetim.jeton") + "' http://" +
                      yonetim + "/v1/durum";
  std::string cikti;
  FILE* p = popen(komut.c_str(), "r");
  char tampon[4096];
  while (std::size_t n = fread(tampon, 1, sizeof tampon, p)) cikti.append(tampon, n);
  pclose(p);
  EXPECT_NE(cikti.find("\"surum\""), std::string::npos) << cikti << s->hataCiktisi();
  s->girdiyiKapat();
  EXPECT_EQ(s->bitisBekle(), 0) << s->hataCiktisi();  // still running until the watchdog went away
}

}  // namespace
}  // namespace santral::test
