// The management HTTP service on its listener (Boost.Beast): reads each request within the
// time limits, hands it to yonetimIsle and writes the reply. HTTP/1.1 keep-alive.
#include <chrono>
#include <unistd.h>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "santral/ag_ic.h"
#include "santral/yonetim_beast.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;
using namespace std::chrono_literals;

namespace santral {
namespace {

http::response<http::string_body> yanitaCevir(Yanit& y, const http::request<http::string_body>& r) {
  http::response<http::string_body> c{static_cast<http::status>(y.durum), r.version()};
  for (const auto& [ad, deger] : y.baslik) c.set(ad, deger);
  if (y.dosya >= 0) {
    y.govde.assign(y.uzunluk, '\0');
    std::size_t okunan = 0;
    while (okunan < y.uzunluk) {
      ssize_t n = ::pread(y.dosya, y.govde.data() + okunan, y.uzunluk - okunan,
                          static_cast<off_t>(y.bas + okunan));
      if (n <= 0) break;
      okunan += static_cast<std::size_t>(n);
    }
    y.govde.resize(okunan);
    ::close(y.dosya);
    y.dosya = -1;
  }
  const bool uzunlukVerildi = c.find(http::field::content_length) != c.end();
  c.body() = std::move(y.govde);
  c.keep_alive(r.keep_alive());
  if (!uzunlukVerildi) c.prepare_payload();
  if (r.method() == http::verb::head) c.body().clear();  // the length stays that of a GET
  return c;
}

asio::awaitable<void> baglantiSun(Santral& s, tcp::socket soket) {
  boost::system::error_code ec;
  auto uc = soket.remote_endpoint(ec);
  if (ec) co_return;
  std::string es = uc.address().to_string();
  beast::tcp_stream akis(std::move(soket));
  beast::flat_buffer tampon;
  for (;;) {
    http::request_parser<http::string_body> ayristirici;
    ayristirici.body_limit(kEnBuyukGovde);
    auto bas = std::chrono::steady_clock::now();
    akis.expires_after(5s);  // the header
    auto [e1, n1] = co_await http::async_read_header(akis, tampon, ayristirici, asio::as_tuple(asio::use_awaitable));
    if (e1) co_return;
    akis.expires_at(bas + 10s);  // the whole request
    auto [e2, n2] = co_await http::async_read(akis, tampon, ayristirici, asio::as_tuple(asio::use_awaitable));
    bool tasti = e2 == http::error::body_limit;
    if (e2 && !tasti) co_return;
    const auto& istek = ayristirici.get();
    Yanit y = yonetimIsle(s, istegeCevir(istek, es, tasti));
    auto cevap = yanitaCevir(y, istek);
    if (tasti) cevap.keep_alive(false);  // the rest of the body was never read
    akis.expires_never();
    auto [e3, n3] = co_await http::async_write(akis, cevap, asio::as_tuple(asio::use_awaitable));
    if (y.sonra) y.sonra();
    if (e3 || !cevap.keep_alive()) break;
  }
  akis.socket().shutdown(tcp::socket::shutdown_send, ec);
}

}  // namespace

Istek istegeCevir(const http::request<http::string_body>& r, const std::string& es, bool tasti) {
  Istek i;
  i.yontem = std::string(r.method_string());
  std::string hedef(r.target());
  auto soru = hedef.find('?');
  i.yol = hedef.substr(0, soru);
  if (soru != std::string::npos) i.sorguMetni = hedef.substr(soru + 1);
  for (const auto& alan : r) {
    std::string ad(alan.name_string());
    std::transform(ad.begin(), ad.end(), ad.begin(), [](unsigned char c) { return std::tolower(c); });
    i.baslik.emplace(std::move(ad), std::string(alan.value()));  // the first value wins
  }
  i.govde = r.body();
  i.govdeTasti = tasti;
  i.esAdresi = es;
  return i;
}

asio::awaitable<void> SantralAg::yonetimSun(Santral& s) {
  auto& ag = *s.ag_;
  for (;;) {
    auto [ec, soket] = co_await ag.yon.async_accept(asio::make_strand(ag.io), asio::as_tuple(asio::use_awaitable));
    if (ec) {
      ag.hatalar.koy("accept tcp: " + ec.message());
      co_return;
    }
    auto yurutucu = soket.get_executor();
    asio::co_spawn(yurutucu, baglantiSun(s, std::move(soket)), asio::detached);
  }
}

}  // namespace santral
