// The host's requests to a running exchange's management port: a session key for the
// window, and the request to close.
#include <atomic>
#include <regex>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "santral/temel/dosya.h"
#include "yardimci.h"
#include "yonetim_istemci.h"

namespace santral::test {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// A management port that answers one request with a canned reply (or not at all) and
// keeps what it was sent.
class SahteYonetim {
 public:
  explicit SahteYonetim(std::string yanit, bool sessiz = false) : yanit_(std::move(yanit)), sessiz_(sessiz) {
    dinleyici_.open(tcp::v4());
    dinleyici_.bind({asio::ip::address_v4::loopback(), 0});
    dinleyici_.listen(4);
    adres_ = "127.0.0.1:" + std::to_string(dinleyici_.local_endpoint().port());
    // Queued before the thread starts: without pending work run() would return at once and nobody
    // would be served. There is no second accept, so one connection is handled at most.
    dinleyici_.async_accept([this](const boost::system::error_code& ec, tcp::socket c) {
      if (!ec) hizmet(c);
    });
    is_ = std::thread([this] { io_.run(); });
  }
  // If nobody connected, closing the acceptor cancels the waiting accept, run() ends and the join
  // returns. The close is posted so that it happens on the thread that uses the acceptor.
  ~SahteYonetim() {
    asio::post(io_, [this] { dinleyici_.close(); });
    if (is_.joinable()) is_.join();
  }
  const std::string& adres() const { return adres_; }
  // What the request sent, once it has been answered.
  std::string istek() {
    // Joining first makes it fine to read `istek_` without a lock. It waits until a connection has
    // been served, so call it only after a request was sent.
    if (is_.joinable()) is_.join();
    return istek_;
  }
  // Can be read while the thread is still running, hence the atomic counter.
  int baglanti() const { return baglanti_; }

 private:
  void hizmet(tcp::socket& c) {
    ++baglanti_;
    char tampon[4096];
    boost::system::error_code ec;
    // The request may arrive in pieces. It counts as complete once the blank line has been seen
    // and the text ends in "{}", the body this client sends, so Content-Length needn't be parsed.
    while (istek_.find("\r\n\r\n") == std::string::npos || !istek_.ends_with("{}")) {
      const std::size_t n = c.read_some(asio::buffer(tampon), ec);
      if (ec) break;
      istek_.append(tampon, n);
    }
    // The silent mode keeps the connection open and reads until the client gives up, so the client
    // meets its own time-out and not a closed connection.
    if (sessiz_) {
      while (!ec) c.read_some(asio::buffer(tampon), ec);
    } else {
      // Errors go into `ec`: an exception on this thread would end the whole test program.
      asio::write(c, asio::buffer(yanit_), ec);
    }
  }
  std::string yanit_;
  bool sessiz_;
  asio::io_context io_;
  tcp::acceptor dinleyici_{io_};
  std::string adres_;
  std::thread is_;
  std::string istek_;
  std::atomic<int> baglanti_{0};
};

// Computes Content-Length from the body, so the cases below can vary the body freely.
std::string yanit(const std::string& durum, const std::string& govde) {
  return "HTTP/1.1 " + durum + "\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(govde.size()) + "\r\nConnection: close\r\n\r\n" + govde;
}

TEST(OturumAl, Yanitlar) {
  // An empty `hata` marks a case that must succeed; otherwise the text has to occur somewhere in
  // the error message.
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
      // The time-out in the system's words ("Connection timed out" on Linux).
      {"cevapsız", "", true, "", boost::system::error_code(asio::error::timed_out).message()},
  };
  for (const auto& d : durumlar) {
    GeciciKlasor k;
    // The blanks and the newline are there to be trimmed: the header checked below holds the bare
    // token.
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
  // Without the token file neither call may even connect; the canned reply would have given a key.
  EXPECT_EQ(y.baglanti(), 0);
}

TEST(OturumAl, SantralKapatCalisaniKapatir) {
  GeciciKlasor k;
  Surec s({"-cocuk", "-veri", k.yol(), "-cihaz", "127.0.0.1:0", "-yonetim", "127.0.0.1:0"});
  auto hazir = s.satirBekle("hazır");
  ASSERT_TRUE(hazir) << s.hataCiktisi();
  std::smatch m;
  // Both ports were given as 0, so the real address is read from the end of the ready line. The
  // match points into `hazir`, which must outlive `m`.
  ASSERT_TRUE(std::regex_search(*hazir, m, std::regex(R"(yönetim ([0-9.:]+)$)")));
  auto anahtar = oturumAl(k.yol(), m[1].str());
  ASSERT_TRUE(anahtar) << anahtar.error().mesaj;
  EXPECT_TRUE(std::regex_match(*anahtar, std::regex("[A-Za-z0-9_-]{32}")));
  santralKapat(k.yol(), m[1].str());
  EXPECT_FALSE(oturumAl(k.yol(), m[1].str()));  // returned only once it stopped answering
  // A close request ends the child with 4, unlike the 0 it gives when its standard input is
  // closed.
  EXPECT_EQ(s.bitisBekle(), 4);
}

}  // namespace
}  // namespace santral::test
