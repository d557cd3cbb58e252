/*
 * Converts "host:port" texts to TCP or UDP endpoints and back, and finds the machine's own IPv4
 * address. The text is first split and its port checked by ayir; uc then takes an empty host as
 * the wildcard, a literal address as it is, and anything else through a blocking name lookup. Both
 * protocols share these templates, so they accept the same forms. Failures come back as results
 * with a message, and no state is kept between calls.
 */
#include "santral/ag_adres.h"

#include <charconv>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>

#include "santral/esleme.h"

namespace asio = boost::asio;

namespace santral {
namespace {

struct Parcalar {
  std::string konak;
  unsigned short kapi = 0;
};

Sonuc<Parcalar> ayir(const std::string& adres) {
  auto p = adres.rfind(':');
  if (p == std::string::npos) return basarisiz("missing port in address");
  Parcalar o;
  o.konak = adres.substr(0, p);
  // Brackets are what allows colons in a host: "[::1]:0" gives "::1", while a bare "::1" splits
  // into ":" and "1" and is refused.
  if (o.konak.size() >= 2 && o.konak.front() == '[' && o.konak.back() == ']')
    o.konak = o.konak.substr(1, o.konak.size() - 2);
  else if (o.konak.find(':') != std::string::npos)
    return basarisiz("too many colons in address");
  std::string kapi = adres.substr(p + 1);
  unsigned deger = 0;
  auto [son, ec] = std::from_chars(kapi.data(), kapi.data() + kapi.size(), deger);
  // from_chars stops at the first character that is no digit, so "80x" is caught by the end
  // pointer and "65536" by the range. Port 0 passes.
  if (kapi.empty() || ec != std::errc() || son != kapi.data() + kapi.size() || deger > 65535)
    return basarisiz("invalid port " + kapi);
  o.kapi = static_cast<unsigned short>(deger);
  return o;
}

// An empty host means every interface: the IPv6 wildcard, which also takes IPv4
// (the listeners clear v6_only), or the IPv4 one on a machine without IPv6.
template <class Protokol>
Sonuc<typename Protokol::endpoint> uc(const std::string& adres) {
  auto p = ayir(adres);
  if (!p) return basarisiz(p.error());
  if (p->konak.empty()) {
    asio::io_context io;
    typename Protokol::socket deneme(io);
    boost::system::error_code ec;
    // Opening a socket is the test for IPv6; it is never bound and closes on return.
    deneme.open(Protokol::v6(), ec);
    if (ec) return typename Protokol::endpoint(Protokol::v4(), p->kapi);
    return typename Protokol::endpoint(Protokol::v6(), p->kapi);
  }
  boost::system::error_code ec;
  auto ip = asio::ip::make_address(p->konak, ec);
  // A literal address skips the resolver, so it needs no name service.
  if (!ec) return typename Protokol::endpoint(ip, p->kapi);
  asio::io_context io;
  typename Protokol::resolver r(io);
  auto sonuclar = r.resolve(p->konak, std::to_string(p->kapi), ec);
  if (ec || sonuclar.empty()) return basarisiz("lookup " + p->konak + ": " + (ec ? ec.message() : "no such host"));
  // The first IPv4 answer is preferred, as "localhost" should mean 127.0.0.1.
  for (const auto& s : sonuclar)
    if (s.endpoint().address().is_v4()) return s.endpoint();
  return sonuclar.begin()->endpoint();
}

// IPv6 gets brackets so that the last colon still separates the port and ayir can read the text
// back.
template <class Uc>
std::string yazi(const Uc& u) {
  auto a = u.address();
  if (a.is_v6()) return "[" + a.to_string() + "]:" + std::to_string(u.port());
  return a.to_string() + ":" + std::to_string(u.port());
}

}  // namespace

Sonuc<asio::ip::tcp::endpoint> tcpUcu(const std::string& adres) { return uc<asio::ip::tcp>(adres); }
Sonuc<asio::ip::udp::endpoint> udpUcu(const std::string& adres) { return uc<asio::ip::udp>(adres); }
std::string uctanYazi(const asio::ip::tcp::endpoint& u) { return yazi(u); }
std::string uctanYazi(const asio::ip::udp::endpoint& u) { return yazi(u); }

// The system picks the source address when a UDP socket is connected; nothing is sent.
std::string tercihliAdres() {
  asio::io_context io;
  asio::ip::udp::socket s(io);
  boost::system::error_code ec;
  s.open(asio::ip::udp::v4(), ec);
  if (!ec) s.connect({asio::ip::make_address_v4("192.0.2.1"), 9}, ec);  // documentation range
  // An empty string means no IPv4 source address could be found, for example without a route.
  if (ec) return {};
  const auto yerel = s.local_endpoint(ec);
  if (ec || !yerel.address().is_v4()) return {};
  return yerel.address().to_string();
}

}  // namespace santral
