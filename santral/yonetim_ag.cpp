// The management HTTP service on its listener (Boost.Beast): reads each request's header,
// runs the checks that need no body, then reads the body only as far as its route takes,
// hands the request to yonetimIsle and writes the reply. HTTP/1.1 keep-alive.
#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "santral/ag_adres.h"
#include "santral/ag_ic.h"
#include "santral/ag_sistem.h"
#include "santral/yonetim_beast.h"
#include "santral/temel/harf.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;
using namespace std::chrono_literals;

namespace santral {
namespace {

constexpr std::size_t kParca = 64 * 1024;  // bytes of a body read or written at a time
constexpr auto kYazmaSuresi = 30s;         // for each piece of a reply

using Ayristirici = http::request_parser<http::buffer_body>;

// Reads the body into `i.govde` as far as the route takes (govdeSiniri). A body whose
// declared length is over a refusing route's limit is not read at all. False when the
// stream fails.
asio::awaitable<bool> govdeOku(beast::tcp_stream& akis, beast::flat_buffer& tampon, Ayristirici& p, Istek& i) {
  if (p.is_done()) co_return true;
  const GovdeSiniri sinir = govdeSiniri(i);
  const auto bildirilen = p.content_length();
  if (!sinir.kesilir && bildirilen && *bildirilen > sinir.bayt) {
    i.govdeTasti = true;
    co_return true;
  }
  if (auto it = i.baslik.find("expect"); it != i.baslik.end() && beast::iequals(it->second, "100-continue")) {
    static constexpr std::string_view kDevam = "HTTP/1.1 100 Continue\r\n\r\n";
    auto [ec, n] = co_await asio::async_write(akis, asio::buffer(kDevam), asio::as_tuple(asio::use_awaitable));
    if (ec) co_return false;
  }
  // A refusing route reads one byte more than it takes, to know that the body is longer.
  const std::size_t en = sinir.kesilir ? sinir.bayt : sinir.bayt + 1;
  if (bildirilen) i.govde.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*bildirilen, en)));
  while (!p.is_done() && i.govde.size() < en) {
    const std::size_t eski = i.govde.size(), parca = std::min(kParca, en - eski);
    i.govde.resize(eski + parca);
    p.get().body().data = i.govde.data() + eski;
    p.get().body().size = parca;
    auto [ec, n] = co_await http::async_read(akis, tampon, p, asio::as_tuple(asio::use_awaitable));
    i.govde.resize(eski + parca - p.get().body().size);
    if (ec && ec != http::error::need_buffer) co_return false;
  }
  if (i.govde.size() > sinir.bayt) {
    i.govdeTasti = true;
    i.govde.clear();
  }
  co_return true;
}

// Writes `veri` in pieces, each within the write deadline.
asio::awaitable<bool> parcaParcaYaz(beast::tcp_stream& akis, const char* veri, std::size_t n) {
  while (n > 0) {
    const std::size_t parca = std::min(n, kParca);
    akis.expires_after(kYazmaSuresi);
    auto [ec, yazilan] = co_await asio::async_write(akis, asio::buffer(veri, parca), asio::as_tuple(asio::use_awaitable));
    if (ec) co_return false;
    veri += parca;
    n -= parca;
  }
  co_return true;
}

// Writes the reply: the header, then the body in pieces from memory or from the open file,
// so a large file never sits in memory whole. False when the connection cannot go on: a
// failed write, or a file that gave fewer bytes than the header promised.
asio::awaitable<bool> yanitYaz(beast::tcp_stream& akis, Yanit& y, const Istek& istek, unsigned surum, bool canli) {
  struct Kapat {
    Dosya& dosya;
    ~Kapat() { (void)dosya.kapat(); }
  } kapat{y.dosya};
  http::response<http::empty_body> c{static_cast<http::status>(y.durum), surum};
  for (const auto& [ad, deger] : y.baslik) c.set(ad, deger);
  const bool govdesiz = y.durum / 100 == 1 || y.durum == 204 || y.durum == 304;
  if (!govdesiz && c.find(http::field::content_length) == c.end())
    c.content_length(y.dosya ? y.uzunluk : y.govde.size());
  c.keep_alive(canli);
  http::response_serializer<http::empty_body> yazici{c};
  akis.expires_after(kYazmaSuresi);
  auto [ec, n] = co_await http::async_write_header(akis, yazici, asio::as_tuple(asio::use_awaitable));
  if (ec) co_return false;
  if (istek.yontem == "HEAD" || govdesiz) co_return true;  // the length stays that of a GET
  if (!y.dosya) co_return co_await parcaParcaYaz(akis, y.govde.data(), y.govde.size());
  std::vector<std::uint8_t> tampon(kParca);
  for (std::uint64_t yer = y.bas, kalan = y.uzunluk; kalan > 0;) {
    const std::size_t istenen = static_cast<std::size_t>(std::min<std::uint64_t>(kalan, kParca));
    const auto okunan = y.dosya.okuKonumda(std::span(tampon.data(), istenen), yer);
    if (!okunan || *okunan == 0) co_return false;  // the file shrank or failed: the promised length cannot be kept
    if (!co_await parcaParcaYaz(akis, reinterpret_cast<const char*>(tampon.data()), *okunan)) co_return false;
    yer += *okunan;
    kalan -= *okunan;
  }
  co_return true;
}

// After a reply that left part of the request's body unread: stops sending, then throws
// away what the peer still sends for a short while (at most 256 KiB, 1 s), so that closing
// with unread bytes does not reset the connection before the peer has read the reply.
asio::awaitable<void> okumadanKapat(beast::tcp_stream& akis) {
  boost::system::error_code ec;
  akis.socket().shutdown(tcp::socket::shutdown_send, ec);
  akis.expires_after(1s);
  std::array<char, 16 * 1024> cop;
  for (std::size_t atilan = 0; atilan < 256 * 1024;) {
    auto [e, n] = co_await akis.async_read_some(asio::buffer(cop), asio::as_tuple(asio::use_awaitable));
    if (e) break;
    atilan += n;
  }
}

asio::awaitable<void> baglantiSun(Santral& s, tcp::socket soket, BaglantiSayaci::Yer yer) {
  boost::system::error_code ec;
  auto uc = soket.remote_endpoint(ec);
  if (ec) co_return;
  std::string es = uc.address().to_string();
  // Shared so that a newcomer over the cap can cut this connection while it waits idle.
  auto ortak = std::make_shared<beast::tcp_stream>(std::move(soket));
  beast::tcp_stream& akis = *ortak;
  auto kesici = [w = std::weak_ptr<beast::tcp_stream>(ortak)] {
    if (auto a = w.lock()) asio::post(a->get_executor(), [w] {
        if (auto a = w.lock()) a->cancel();
      });
  };
  beast::flat_buffer tampon;
  for (;;) {
    Ayristirici ayristirici;
    ayristirici.body_limit(boost::none);  // govdeOku applies the route's limit
    auto bas = std::chrono::steady_clock::now();
    akis.expires_after(5s);  // the header
    if (!yer.bosta(kesici)) co_return;
    auto [e1, n1] = co_await http::async_read_header(akis, tampon, ayristirici, asio::as_tuple(asio::use_awaitable));
    if (e1 || !yer.mesgul()) co_return;
    Istek istek = istegeCevir(ayristirici.get(), es);
    std::optional<Yanit> y = basliktanYanit(s, istek);
    if (y && y->telefon) {
      // The connection becomes the computer's phone link, with what was read past the request.
      std::string okunmus(static_cast<const char*>(tampon.data().data()), tampon.size());
      akis.expires_never();
      co_await SantralAg::telefonSun(s, akis.release_socket(), std::move(okunmus), *y);
      co_return;
    }
    if (!y) {
      akis.expires_at(bas + 10s);  // the whole request
      if (!co_await govdeOku(akis, tampon, ayristirici, istek)) co_return;
      y = yonetimIsle(s, istek);
    }
    // An answer does not overtake the writes its request queued (an SMS handed over).
    co_await yazilmasiniBekle(s.siraliYazici(), s.siraliYazici().konan());
    const bool okunmadi = !ayristirici.is_done();
    const bool canli = ayristirici.get().keep_alive() && !okunmadi;
    const bool yazildi = co_await yanitYaz(akis, *y, istek, ayristirici.get().version(), canli);
    if (y->sonra) y->sonra();
    if (!yazildi) co_return;
    if (okunmadi) {
      co_await okumadanKapat(akis);
      co_return;
    }
    if (!canli) break;
  }
  akis.socket().shutdown(tcp::socket::shutdown_send, ec);
}

}  // namespace

Istek istegeCevir(const http::request_header<>& r, const std::string& es) {
  Istek i;
  i.yontem = std::string(r.method_string());
  std::string hedef(r.target());
  auto soru = hedef.find('?');
  i.yol = hedef.substr(0, soru);
  if (soru != std::string::npos) i.sorguMetni = hedef.substr(soru + 1);
  for (const auto& alan : r) {
    i.baslik.emplace(kucukHarf(alan.name_string()), std::string(alan.value()));  // the first value wins
  }
  i.esAdresi = es;
  return i;
}

Istek istegeCevir(const http::request<http::string_body>& r, const std::string& es, bool tasti) {
  Istek i = istegeCevir(static_cast<const http::request_header<>&>(r), es);
  i.govde = r.body();
  i.govdeTasti = tasti;
  return i;
}

asio::awaitable<void> SantralAg::yonetimSun(Santral& s) {
  auto& ag = *s.ag_;
  co_await kabulEt(s, ag.yon, ag.yonetimBaglantilari, "yönetim bağlantısı çok",
                   [&s](tcp::socket soket, BaglantiSayaci::Yer yer) {
                     auto yurutucu = soket.get_executor();
                     asio::co_spawn(yurutucu, baglantiSun(s, std::move(soket), std::move(yer)), asio::detached);
                   });
}

}  // namespace santral
