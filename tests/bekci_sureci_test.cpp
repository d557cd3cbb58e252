// The watchdog as the executable runs it, and the host's requests to a running exchange.
#include <atomic>
#include <csignal>
#include <regex>
#include <sys/socket.h>
#include <thread>

#include <gtest/gtest.h>

#include "masaustu_yardimci.h"
#include "santral/temel/dosya.h"
#include "yardimci.h"
#include "yonetim_istemci.h"

namespace santral::test {
namespace {

pid_t cocukNo(const std::string& satir) {
  std::smatch m;
  if (!std::regex_search(satir, m, std::regex(R"(santral başlatıldı \(süreç (\d+)\))"))) return -1;
  return std::stoi(m[1]);
}

TEST(BekciSureci, OldurulenCocukYenidenBaslarSinyalHepsiniKapatir) {
  GeciciKlasor k;
  const std::string veri = k / "veri";
  Surec b({"-veri", veri, "-cihaz", "127.0.0.1:0", "-yonetim", "127.0.0.1:0", "-pencere=false"});
  auto ilk = b.satirBekle("santral başlatıldı");
  ASSERT_TRUE(ilk) << b.hataCiktisi();
  pid_t cocuk1 = cocukNo(*ilk);
  ASSERT_GT(cocuk1, 0);
  ASSERT_TRUE(gunlukteBekle(veri, "hazır"));

  ::kill(cocuk1, SIGKILL);
  EXPECT_TRUE(b.satirBekle("santral kapandı (signal: killed); 1s sonra yeniden başlıyor")) << b.hataCiktisi();
  auto ikinci = b.satirBekle("santral başlatıldı");
  ASSERT_TRUE(ikinci) << b.hataCiktisi();
  pid_t cocuk2 = cocukNo(*ikinci);
  EXPECT_NE(cocuk2, cocuk1);
  ASSERT_TRUE(gunlukteBekle(veri, "hazır", 2));

  ::kill(b.pid(), SIGTERM);
  EXPECT_EQ(b.bitisBekle(), 0);
  EXPECT_NE(b.hataCiktisi().find("kapatıldı"), std::string::npos);
  // The child left on its closed input, before the watchdog's last line.
  std::string gunluk = dosyaOku(veri + "/gunluk.log").value_or("");
  auto gitti = gunluk.find("bekçi gitti, santral kapanıyor");
  ASSERT_NE(gitti, std::string::npos) << gunluk;
  EXPECT_LT(gitti, gunluk.rfind("kapatıldı"));
  EXPECT_NE(::kill(cocuk2, 0), 0);  // gone, and reaped by the watchdog
}

TEST(BekciSureci, IkinciAcilisYeniSantralBaslatmaz) {
  GeciciKlasor k;
  const std::string veri = k / "veri";
  const std::string yonetim = "127.0.0.1:" + std::to_string(bosKapi());
  std::vector<std::string> arg{"-veri", veri, "-cihaz", "127.0.0.1:0", "-yonetim", yonetim, "-pencere=false"};
  Surec ilk(arg);
  ASSERT_TRUE(gunlukteBekle(veri, "hazır")) << ilk.hataCiktisi();

  {
    Surec ikinci(arg);
    EXPECT_EQ(ikinci.bitisBekle(), 0) << ikinci.hataCiktisi();
    EXPECT_EQ(gunlukteKac(veri, "santral başlatıldı"), 1);
  }
  // A stale token file: the running exchange refuses it, so a watchdog starts, and its
  // child finds the ports busy.
  ASSERT_FALSE(atomikYaz(veri + "/yonetim.jeton", std::string(32, 'A')));
  Surec ucuncu(arg);
  EXPECT_EQ(ucuncu.bitisBekle(), 3) << ucuncu.hataCiktisi();
  EXPECT_NE(ucuncu.hataCiktisi().find("kapılar dolu; ikinci kopya açılmadı"), std::string::npos);
  EXPECT_EQ(gunlukteKac(veri, "santral başlatıldı"), 2);
}

// A management port that answers one request with a canned reply (or not at all) and
// keeps what it was sent.
class SahteYonetim {
 public:
  explicit SahteYonetim(std::string yanit, bool sessiz = false) : yanit_(std::move(yanit)), sessiz_(sessiz) {
    dinleyici_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (::bind(dinleyici_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(dinleyici_, 4) != 0 ||
        ::getsockname(dinleyici_, reinterpret_cast<sockaddr*>(&a), &n) != 0)
      std::abort();
    adres_ = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    is_ = std::thread([this] { calis(); });
  }
  ~SahteYonetim() {
    ::shutdown(dinleyici_, SHUT_RDWR);
    if (is_.joinable()) is_.join();
    ::close(dinleyici_);
  }
  const std::string& adres() const { return adres_; }
  // What the request sent, once it has been answered.
  std::string istek() {
    if (is_.joinable()) is_.join();
    return istek_;
  }
  int baglanti() const { return baglanti_; }

 private:
  void calis() {
    int c = ::accept(dinleyici_, nullptr, nullptr);
    if (c < 0) return;
    ++baglanti_;
    char tampon[4096];
    while (istek_.find("\r\n\r\n") == std::string::npos || !istek_.ends_with("{}")) {
      ssize_t n = ::read(c, tampon, sizeof tampon);
      if (n <= 0) break;
      istek_.append(tampon, static_cast<std::size_t>(n));
    }
    if (sessiz_) {
      while (::read(c, tampon, sizeof tampon) > 0) {
      }
    } else {
      [[maybe_unused]] ssize_t n = ::write(c, yanit_.data(), yanit_.size());
    }
    ::close(c);
  }
  std::string yanit_;
  bool sessiz_;
  int dinleyici_ = -1;
  std::string adres_;
  std::thread is_;
  std::string istek_;
  std::atomic<int> baglanti_{0};
};

std::string yanit(const std::string& durum, const std::string& govde) {
  return "HTTP/1.1 " + durum + "\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(govde.size()) + "\r\nConnection: close\r\n\r\n" + govde;
}

TEST(OturumAl, Yanitlar) {
  struct {
    const char* ad;
    std::string yanit;
    bool sessiz;
    std::string anahtar, hata;
  } durumlar[] = {
      {"anahtar", yanit("200 OK", R"({"anahtar":"abc"})"), false, "abc", ""},
      {"harf büyüklüğü", yanit("200 OK", R"({"Anahtar":"xyz","baska":1})"), false, "xyz", ""},
      {"boş anahtar", yanit("200 OK", R"({"anahtar":""})"), false, "", "oturum anahtarı alınamadı"},
      {"JSON değil", yanit("200 OK", "merhaba"), false, "", "oturum anahtarı alınamadı"},
      {"jeton reddi", yanit("401 Unauthorized", "jeton gerekli"), false, "", "401 Unauthorized"},
      {"cevapsız", "", true, "", "timed out"},
  };
  for (const auto& d : durumlar) {
    GeciciKlasor k;
    ASSERT_FALSE(atomikYaz(k / "yonetim.jeton", "  jeton123\n"));
    SahteYonetim y(d.yanit, d.sessiz);
    auto s = oturumAl(k.yol(), y.adres());
    if (d.hata.empty()) {
      ASSERT_TRUE(s) << d.ad << ": " << s.error().mesaj;
      EXPECT_EQ(*s, d.anahtar) << d.ad;
    } else {
      ASSERT_FALSE(s) << d.ad;
      EXPECT_NE(s.error().mesaj.find(d.hata), std::string::npos) << d.ad << ": " << s.error().mesaj;
    }
    if (d.sessiz) continue;
    std::string istek = y.istek();
    EXPECT_TRUE(istek.starts_with("POST /v1/oturum HTTP/1.1\r\n")) << istek;
    EXPECT_NE(istek.find("Authorization: Bearer jeton123\r\n"), std::string::npos) << istek;
    EXPECT_NE(istek.find("Content-Type: application/json\r\n"), std::string::npos) << istek;
    EXPECT_TRUE(istek.ends_with("\r\n\r\n{}")) << istek;
  }
}

TEST(OturumAl, JetonYoksaIstekYok) {
  GeciciKlasor k;
  SahteYonetim y(yanit("200 OK", R"({"anahtar":"abc"})"));
  auto s = oturumAl(k.yol(), y.adres());
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().mesaj.find("yonetim.jeton"), std::string::npos) << s.error().mesaj;
  santralKapat(k.yol(), y.adres());
  EXPECT_EQ(y.baglanti(), 0);
}

TEST(OturumAl, SantralKapatCalisaniKapatir) {
  GeciciKlasor k;
  Surec s({"-cocuk", "-veri", k.yol(), "-cihaz", "127.0.0.1:0", "-yonetim", "127.0.0.1:0"});
  auto hazir = s.satirBekle("hazır");
  ASSERT_TRUE(hazir) << s.hataCiktisi();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(*hazir, m, std::regex(R"(yönetim ([0-9.:]+)$)")));
  auto anahtar = oturumAl(k.yol(), m[1].str());
  ASSERT_TRUE(anahtar) << anahtar.error().mesaj;
  EXPECT_TRUE(std::regex_match(*anahtar, std::regex("[A-Za-z0-9_-]{32}")));
  santralKapat(k.yol(), m[1].str());
  EXPECT_FALSE(oturumAl(k.yol(), m[1].str()));  // returned only once it stopped answering
  EXPECT_EQ(s.bitisBekle(), 4);
}

}  // namespace
}  // namespace santral::test
