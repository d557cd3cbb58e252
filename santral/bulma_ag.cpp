// The LAN discovery beacon: phones that lost the exchange ask "KVX-BUL <fingerprint>" (or
// "*") on UDP and get "KVX-BURADA <fingerprint> <device port>" back.
#include <chrono>
#include <optional>

#include "santral/ag_adres.h"
#include "santral/ag_ic.h"

namespace asio = boost::asio;
using asio::ip::udp;

namespace santral {
namespace {

// Answers until the socket is closed. Any other receive error (a datagram too long for the
// buffer, an ICMP error reported on the socket) is passed over after a short pause, logged
// at most once a minute.
asio::awaitable<void> bulmaYanitla(std::shared_ptr<udp::socket> soket, std::string parmak, std::string yanit,
                                   std::function<void(const std::string&)> gunluk) {
  std::array<char, 128> tampon;
  udp::endpoint kaynak;
  constexpr std::string_view kSoru = "KVX-BUL ";
  asio::steady_timer bekle(soket->get_executor());
  std::optional<std::chrono::steady_clock::time_point> sonGunluk;
  for (;;) {
    auto [ec, n] = co_await soket->async_receive_from(asio::buffer(tampon), kaynak, asio::as_tuple(asio::use_awaitable));
    if (ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor || !soket->is_open()) break;
    if (ec) {
      auto simdi = std::chrono::steady_clock::now();
      if (!sonGunluk || simdi - *sonGunluk >= std::chrono::minutes(1)) {
        sonGunluk = simdi;
        gunluk("bulma kapısı okunamadı: " + ec.message());
      }
      bekle.expires_after(std::chrono::milliseconds(100));
      co_await bekle.async_wait(asio::as_tuple(asio::use_awaitable));
      continue;
    }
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
  if (!ec) ec = dinlemeyeHazirlaAsio(soket->native_handle(), false);
  if (!ec) soket->bind(*uc, ec);
  if (ec) return basarisiz("listen udp4 " + adres + ": " + ec.message());
  const std::string parmak = KimlikParmak(pkixBaytlari(kimlik()));
  const std::string yanit = "KVX-BURADA " + parmak + " " + std::to_string(ag_->cihazTcp.local_endpoint(ec).port());
  asio::co_spawn(ag_->io, bulmaYanitla(soket, parmak, yanit, Gunluk), asio::detached);
  return uctanYazi(soket->local_endpoint(ec));
}

}  // namespace santral
