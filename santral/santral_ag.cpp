// The exchange's sockets: Dinle, Adresler, Sun and the device accept loop.
// This unit and the other *_ag units are the only ones that include Boost.Asio.
#include <condition_variable>
#include <deque>
#include <thread>

#include <boost/asio.hpp>

#include "santral/santral.h"
#include "santral/ag_adres.h"
#include "santral/temel/dosya.h"
#include "santral/temel/kodlama.h"

namespace asio = boost::asio;
using asio::ip::tcp;
using asio::ip::udp;

namespace santral {

// Errors of the serving tasks, first come first served (room for three, as many as
// tasks that can fail).
class HataKuyrugu {
 public:
  void koy(Hata h) {
    std::lock_guard k(mu_);
    if (kuyruk_.size() < 3) kuyruk_.push_back(std::move(h));
    cv_.notify_one();
  }
  Hata bekle() {
    std::unique_lock k(mu_);
    cv_.wait(k, [&] { return !kuyruk_.empty(); });
    return kuyruk_.front();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Hata> kuyruk_;
};

struct Santral::Ag {
  asio::io_context io;
  tcp::acceptor cihazTcp{io};  // device connections
  udp::socket cihazUdp{io};    // device audio
  tcp::acceptor yon{io};       // management HTTP
  HataKuyrugu hatalar;
};

Santral::Santral(std::string veri) : veri_(std::move(veri)), ag_(std::make_unique<Ag>()) {}
Santral::~Santral() = default;

namespace {

Hata dinleTcp(tcp::acceptor& a, const std::string& adres) {
  auto uc = tcpUcu(adres);
  if (!uc) return sar("listen tcp " + adres + ": ", uc.error());
  boost::system::error_code ec;
  a.open(uc->protocol(), ec);
  if (!ec && uc->address().is_v6()) a.set_option(asio::ip::v6_only(false), ec);
  if (!ec) a.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) a.bind(*uc, ec);
  if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    a.close();
    return "listen tcp " + adres + ": " + ec.message();
  }
  return {};
}

Hata dinleUdp(udp::socket& s, const std::string& adres, unsigned short tcpKapisi) {
  auto uc = udpUcu(adres);
  if (!uc) return sar("listen udp " + adres + ": ", uc.error());
  // Phones send their audio to the device port: with port 0 the UDP socket takes the
  // port the TCP listener got.
  if (uc->port() == 0) uc->port(tcpKapisi);
  boost::system::error_code ec;
  s.open(uc->protocol(), ec);
  if (!ec && uc->address().is_v6()) s.set_option(asio::ip::v6_only(false), ec);
  if (!ec) s.bind(*uc, ec);
  if (ec) {
    s.close();
    return "listen udp " + adres + ": " + ec.message();
  }
  return {};
}

}  // namespace

Hata Santral::Dinle(const std::string& cihazTcp, const std::string& cihazUdp, const std::string& yonetim) {
  if (Hata h = dinleTcp(ag_->cihazTcp, cihazTcp)) return h;
  if (Hata h = dinleUdp(ag_->cihazUdp, cihazUdp, ag_->cihazTcp.local_endpoint().port())) return h;
  if (Hata h = dinleTcp(ag_->yon, yonetim)) return h;
  jeton_ = base64Url(rastgeleBaytlar(24));
  return atomikYaz(yolBirlestir(veri_, "yonetim.jeton"), jeton_, kSahipDosya);
}

BagliAdresler Santral::Adresler() const {
  boost::system::error_code ec;
  return {uctanYazi(ag_->cihazTcp.local_endpoint(ec)), uctanYazi(ag_->cihazUdp.local_endpoint(ec)),
          uctanYazi(ag_->yon.local_endpoint(ec))};
}

namespace {

// Accepts device connections until accepting fails.
asio::awaitable<void> kabulDongusu(tcp::acceptor& dinleyici, HataKuyrugu& hatalar) {
  for (;;) {
    auto [ec, soket] = co_await dinleyici.async_accept(asio::as_tuple(asio::use_awaitable));
    if (ec) {
      hatalar.koy("accept tcp: " + ec.message());
      co_return;
    }
    // Device sessions are not served yet: the connection is closed at once.
    soket.close();
  }
}

}  // namespace

Hata Santral::Sun() {
  asio::co_spawn(ag_->io, kabulDongusu(ag_->cihazTcp, ag_->hatalar), asio::detached);
  // The I/O threads run until the process ends; Sun only waits for the first error.
  for (int i = 0; i < 2; ++i) {
    std::thread([this] {
      auto is = asio::make_work_guard(ag_->io);
      ag_->io.run();
    }).detach();
  }
  return ag_->hatalar.bekle();
}

}  // namespace santral
