// The descriptor limit of Linux: the exchange raises its soft limit to the hard one, and
// running out of descriptors only pauses accepting. (Windows has no such limit.)
#include <memory>
#include <regex>
#include <sys/resource.h>
#include <vector>

#include <gtest/gtest.h>

#include "santral/temel/dosya.h"
#include "yardimci.h"

namespace santral::test {
namespace {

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
  if (auto neden = programYok("curl")) GTEST_SKIP() << *neden;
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
