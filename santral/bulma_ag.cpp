// The LAN discovery beacon: phones that lost the exchange ask "KVX-BUL <fingerprint>" (or
// "*") on UDP and get "KVX-BURADA <fingerprint> <device port>" back.
//
// The answer is larger than the question, and UDP sources can be forged, so the beacon
// answers only where the device listener accepts (it listens on the listener's own address
// when that is a single one) and only so often: per source address and in all
// (KaynakSiniri, sizes in bulma.h).
#include <chrono>
#include <optional>

#include <fmt/format.h>

#include "santral/ag_adres.h"
#include "santral/ag_ic.h"
#include "santral/bulma.h"
#include "santral/temel/kaynak_siniri.h"

namespace asio = boost::asio;
using asio::ip::udp;

namespace santral {
namespace {

// Whether an answer may go to `kaynak` at all: never to port 0, an unspecified, broadcast
// or multicast address, which no phone asks from (a forged source there would have the
// answer reach many hosts).
bool yanitlanabilir(const udp::endpoint& kaynak) {
  if (kaynak.port() == 0 || !kaynak.address().is_v4()) return false;
  const auto a = kaynak.address().to_v4();
  return !a.is_unspecified() && !a.is_multicast() && a != asio::ip::address_v4::broadcast();
}

// Answers until the socket is closed. Any other receive error (a datagram too long for the
// buffer, an ICMP error reported on the socket) is passed over after a short pause, logged
// at most once a minute; so is a query left unanswered by the limits.
asio::awaitable<void> bulmaYanitla(std::shared_ptr<udp::socket> soket, std::string parmak, std::string yanit,
                                   std::function<void(const std::string&)> gunluk) {
  std::array<char, 128> tampon;
  udp::endpoint kaynak;
  constexpr std::string_view kSoru = "KVX-BUL ";
  asio::steady_timer bekle(soket->get_executor());
  std::optional<std::chrono::steady_clock::time_point> sonGunluk, sonSinirGunlugu;
  KaynakSiniri sinir({kBulmaKaynakKova, kBulmaKaynakAralik}, {kBulmaToplamKova, kBulmaToplamAralik},
                     kBulmaKaynakSayisi);
  for (;;) {
    auto [ec, n] = co_await soket->async_receive_from(asio::buffer(tampon), kaynak, asio::as_tuple(asio::use_awaitable));
    if (ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor || !soket->is_open()) break;
    const auto simdi = std::chrono::steady_clock::now();
    if (ec) {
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
    if (!yanitlanabilir(kaynak)) continue;
    const auto karar = sinir.izin(kaynak.address().to_v4().to_uint(), simdi);
    if (karar != KaynakSiniri::Karar::izin) {
      if (!sonSinirGunlugu || simdi - *sonSinirGunlugu >= std::chrono::minutes(1)) {
        sonSinirGunlugu = simdi;
        gunluk(fmt::format("bulma soruları sınırlandı ({}): {}",
                           karar == KaynakSiniri::Karar::kaynak ? "aynı adresten çok sık" : "toplamda çok sık",
                           kaynak.address().to_string()));
      }
      continue;
    }
    boost::system::error_code yok;
    soket->send_to(asio::buffer(yanit), kaynak, 0, yok);  // send errors are ignored
  }
  boost::system::error_code yok;
  soket->close(yok);
}

// Where the beacon listens, asked for `adres` while the device listener is bound to
// `cihaz`. A listener on every interface leaves the asked address as it is. A listener on
// one address keeps the beacon on that address: an unspecified asked address becomes it,
// another one is refused; a single IPv6 address cannot be named by an IPv4 beacon at all.
Sonuc<udp::endpoint> bulmaUcu(const std::string& adres, const asio::ip::address& cihaz) {
  auto uc = udpUcu(adres);
  if (!uc) return basarisiz("listen udp4 " + adres + ": " + uc.error().mesaj);
  if (uc->address().is_unspecified()) uc->address(asio::ip::address_v4::any());
  if (!uc->address().is_v4()) return basarisiz("listen udp4 " + adres + ": IPv4 adresi değil");
  if (cihaz.is_unspecified()) return *uc;
  std::optional<asio::ip::address_v4> tek;
  if (cihaz.is_v4()) tek = cihaz.to_v4();
  else if (cihaz.to_v6().is_v4_mapped()) tek = asio::ip::make_address_v4(asio::ip::v4_mapped, cihaz.to_v6());
  if (!tek)
    return basarisiz(fmt::format("listen udp4 {}: cihaz kapısı yalnız {} adresinde (IPv6), bulma IPv4'te yanıtlar",
                                 adres, cihaz.to_string()));
  if (uc->address().is_unspecified()) uc->address(*tek);
  if (uc->address() != *tek)
    return basarisiz(fmt::format("listen udp4 {}: cihaz kapısı yalnız {} adresinde", adres, tek->to_string()));
  return *uc;
}

}  // namespace

Sonuc<std::string> Santral::BulmaDinle(const std::string& adres) {
  boost::system::error_code ec;
  const auto cihaz = ag_->cihazTcp.local_endpoint(ec);
  if (ec) return basarisiz("listen udp4 " + adres + ": cihaz kapısı açık değil");
  auto uc = bulmaUcu(adres, cihaz.address());
  if (!uc) return basarisiz(uc.error());
  auto soket = std::make_shared<udp::socket>(ag_->io);
  soket->open(udp::v4(), ec);
  if (!ec) ec = dinlemeyeHazirlaAsio(soket->native_handle(), false);
  if (!ec) soket->bind(*uc, ec);
  if (ec) return basarisiz("listen udp4 " + adres + ": " + ec.message());
  const std::string parmak = KimlikParmak(pkixBaytlari(kimlik()));
  const std::string yanit = "KVX-BURADA " + parmak + " " + std::to_string(cihaz.port());
  asio::co_spawn(ag_->io, bulmaYanitla(soket, parmak, yanit, Gunluk), asio::detached);
  return uctanYazi(soket->local_endpoint(ec));
}

}  // namespace santral
