// The LAN discovery beacon: phones that lost the exchange ask "KVX-BUL <fingerprint>" (or
// "*") on UDP and get "KVX-BURADA <fingerprint> <device port>" back.
#include "santral/ag_adres.h"
#include "santral/ag_ic.h"

namespace asio = boost::asio;
using asio::ip::udp;

namespace santral {
namespace {

asio::awaitable<void> bulmaYanitla(std::shared_ptr<udp::socket> soket, std::string parmak, std::string yanit) {
  std::array<char, 128> tampon;
  udp::endpoint kaynak;
  constexpr std::string_view kSoru = "KVX-BUL ";
  for (;;) {
    auto [ec, n] = co_await soket->async_receive_from(asio::buffer(tampon), kaynak, asio::as_tuple(asio::use_awaitable));
    if (ec) break;
    std::string_view gelen(tampon.data(), n);
    if (!gelen.starts_with(kSoru)) continue;
    gelen.remove_prefix(kSoru.size());
    if (gelen != "*" && gelen != parmak) continue;
    boost::system::error_code yok;
    soket->send_to(asio::buffer(yanit), kaynak, 0, yok);  // send errors are ignored
  }
  boost::system::error_code yok;
  soket->close(yok);
}

}  // namespace

Sonuc<std::string> Santral::BulmaDinle(const std::string& adres) {
  auto uc = udpUcu(adres);
  if (!uc) return basarisiz("listen udp4 " + adres + ": " + uc.error().mesaj);
  if (uc->address().is_unspecified()) uc->address(asio::ip::address_v4::any());
  if (!uc->address().is_v4()) return basarisiz("listen udp4 " + adres + ": IPv4 adresi değil");
  auto soket = std::make_shared<udp::socket>(ag_->io);
  boost::system::error_code ec;
  soket->open(udp::v4(), ec);
  if (!ec) soket->bind(*uc, ec);
  if (ec) return basarisiz("listen udp4 " + adres + ": " + ec.message());
  const std::string parmak = KimlikParmak(pkixBaytlari(kimlik()));
  const std::string yanit = "KVX-BURADA " + parmak + " " + std::to_string(ag_->cihazTcp.local_endpoint(ec).port());
  asio::co_spawn(ag_->io, bulmaYanitla(soket, parmak, yanit), asio::detached);
  return uctanYazi(soket->local_endpoint(ec));
}

}  // namespace santral
