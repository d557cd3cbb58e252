// Boost.Beast does the framing: it masks every client frame with a key from a secure
// random source, answers pings with pongs and a close with a close, joins fragments and
// refuses what the protocol forbids. The client runs its own I/O thread, so that a read
// waiting on one thread and writes from others share one stream safely: every stream
// operation is started on that thread, and Beast allows one read and one write at a time
// side by side (the write lock keeps it to one write).
#include "santral/yz_ws.h"

#include <cctype>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <type_traits>
#include <variant>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <fmt/format.h>

#include "santral/temel/bicim.h"
#include "santral/temel/harf.h"
#include "santral/tls_kokleri.h"

namespace santral {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Duz = websocket::stream<beast::tcp_stream>;
// Asio's own TLS stream: Beast's wrapper of it declares its teardown twice, which clang
// rejects as ambiguous.
using Tls = websocket::stream<net::ssl::stream<beast::tcp_stream>>;

namespace {

constexpr auto kBaglanmaSuresi = std::chrono::seconds(10);
constexpr auto kElSikismaSuresi = std::chrono::seconds(15);
constexpr auto kYazmaSuresi = std::chrono::seconds(10);
constexpr auto kKapatmaSuresi = std::chrono::seconds(2);
// Bytes of a refusing server's answer body that are quoted in the error text.
constexpr std::size_t kRetGovdesi = 2048;

bool ipAdresiMi(const std::string& h) {
  boost::system::error_code ec;
  (void)net::ip::make_address(h, ec);
  return !ec;
}

}  // namespace

namespace {

// A URL of scheme `duz` (plain) or `guvenli` (TLS) split for dialling; the port defaults
// to 80 or 443.
Sonuc<WsAdres> adresCoz(std::string_view url, std::string_view duz, std::string_view guvenli) {
  WsAdres a;
  const auto ayrac = url.find("://");
  if (ayrac == std::string_view::npos || ayrac == 0) return basarisiz("geçersiz adres: " + tirnakla(url));
  a.sema = kucukHarf(url.substr(0, ayrac));
  std::string_view kalan = url.substr(ayrac + 3);
  const auto yolBasi = kalan.find_first_of("/?#");
  a.host = std::string(kalan.substr(0, yolBasi));
  std::string_view yol = yolBasi == std::string_view::npos ? std::string_view() : kalan.substr(yolBasi);
  if (const auto diyez = yol.find('#'); diyez != std::string_view::npos) yol = yol.substr(0, diyez);
  a.istekYolu = yol.empty() || yol[0] != '/' ? "/" + std::string(yol) : std::string(yol);
  // The host is later sent as written in the Host header, so blanks and line breaks must not get
  // through; user information before an '@' is refused as well.
  if (a.host.find('@') != std::string::npos || a.host.find_first_of(" \t\r\n") != std::string::npos)
    return basarisiz("geçersiz adres: " + tirnakla(url));
  std::string_view h = a.host;
  std::string port;
  if (!h.empty() && h[0] == '[') {
    const auto kapa = h.find(']');
    if (kapa == std::string_view::npos) return basarisiz("geçersiz adres: " + tirnakla(url));
    a.sunucu = std::string(h.substr(1, kapa - 1));
    std::string_view arka = h.substr(kapa + 1);
    if (!arka.empty()) {
      if (arka[0] != ':') return basarisiz("geçersiz adres: " + tirnakla(url));
      port = std::string(arka.substr(1));
    }
  } else if (const auto iki = h.rfind(':'); iki != std::string_view::npos) {
    a.sunucu = std::string(h.substr(0, iki));
    port = std::string(h.substr(iki + 1));
  } else {
    a.sunucu = std::string(h);
  }
  // An empty port, also the one left by a trailing colon, passes here and gets the scheme's
  // default below.
  if (port.find_first_not_of("0123456789") != std::string::npos || port.size() > 5)
    return basarisiz("geçersiz adres: " + tirnakla(url));
  if (a.sema != duz && a.sema != guvenli) return basarisiz("desteklenmeyen adres: " + a.sema);
  if (a.sunucu.empty()) return basarisiz("geçersiz adres: " + tirnakla(url));
  if (port.empty()) port = a.sema == guvenli ? "443" : "80";
  a.port = port;
  // A colon inside the bare host marks an IPv6 literal, which needs its brackets back to keep the
  // port apart: "::1" and "443" become "[::1]:443".
  a.baglanti = (a.sunucu.find(':') != std::string::npos ? "[" + a.sunucu + "]" : a.sunucu) + ":" + port;
  return a;
}

// TLS of a client stream: the peer's chain verified against the system's trust store and
// its certificate against `ad`, which is also sent as the server name unless an IP.
template <class SslAkis>
void tlsHazirla(net::ssl::context& ssl, SslAkis& akis, const std::string& ad) {
  guvenilenKokleriYukle(ssl.native_handle());
  akis.set_verify_mode(net::ssl::verify_peer);  // on the stream: it was made from the context already
  akis.set_verify_callback(net::ssl::host_name_verification(ad));
  // The TLS server name extension carries DNS names only, so an IP literal is checked against the
  // certificate but not sent.
  if (!ipAdresiMi(ad)) SSL_set_tlsext_host_name(akis.native_handle(), ad.c_str());
}

}  // namespace

Sonuc<WsAdres> wsAdresCoz(std::string_view url) { return adresCoz(url, "ws", "wss"); }

// The connection's state, shared by the calling threads and the I/O thread. The streams refer to
// io and ssl, which are declared before them and therefore outlive them on destruction.
struct WsIstemci::Ic {
  net::io_context io;
  // Keeps io.run() from returning while no operation is pending, as between two messages; without
  // it the I/O thread would end early and bekle would wait for ever.
  net::executor_work_guard<net::io_context::executor_type> is{io.get_executor()};
  net::ssl::context ssl{net::ssl::context::tls_client};
  std::variant<std::unique_ptr<Duz>, std::unique_ptr<Tls>> ws;
  beast::flat_buffer okunan;
  std::mutex yazMu;  // one write or close at a time
  bool kapandi = false;  // guarded by yazMu
  std::thread t;

  Ic() {
    t = std::thread([this] { io.run(); });
  }
  ~Ic() {
    // Dropping the guard lets run() return once the remaining handlers are done, and closing the
    // socket makes pending operations finish with an error. The join has to come before any member
    // is destroyed, as those handlers still use them. The stream pointer is null when no stream
    // was made yet.
    is.reset();
    net::post(io, [this] {
      std::visit([](auto& w) { if (w) beast::get_lowest_layer(*w).close(); }, ws);
    });
    t.join();
  }

  // Runs `f` on the I/O thread; `f` gets a callback that ends the wait.
  template <class F>
  beast::error_code bekle(F f) {
    // The promise and everything `f` refers to live on the waiting caller's stack, which stays
    // valid because get() blocks until the callback has run. `f` must see to it that the callback
    // is called exactly once: a second call would throw, a missing one would block for ever.
    // Calling bekle on the I/O thread itself would deadlock.
    std::promise<beast::error_code> p;
    auto fut = p.get_future();
    net::post(io, [&] { f([&p](beast::error_code ec) { p.set_value(ec); }); });
    return fut.get();
  }
  template <class F>
  auto her(F f) {
    // Dereferences the held pointer unchecked, so baglan stores a stream before its first use.
    return std::visit([&](auto& w) { return f(*w); }, ws);
  }
};

WsIstemci::WsIstemci(std::unique_ptr<Ic> ic) : ic_(std::move(ic)) {}

WsIstemci::~WsIstemci() {
  if (ic_) kapat();
}

namespace {

template <class Akis>
void ayarla(Akis& w, const WsIstemci::Basliklar& basliklar) {
  // Each message goes out as a single frame instead of being split at the write buffer's size.
  w.auto_fragment(false);
  w.read_message_max(kWsMesajSiniri);
  w.secure_prng(true);
  // Beast's own handshake and idle timeouts and its keep-alive pings are off; the deadlines come
  // from the socket's expiry during connecting and from separate timers in yaz and kapat.
  w.set_option(websocket::stream_base::timeout{websocket::stream_base::none(), websocket::stream_base::none(), false});
  // Beast calls this while it builds the opening request, so the headers are captured by copy.
  // insert keeps several values of one name as separate lines, where set would keep only the last.
  w.set_option(websocket::stream_base::decorator([basliklar](websocket::request_type& r) {
    r.erase(beast::http::field::user_agent);
    r.set(beast::http::field::connection, "Upgrade");
    for (const auto& [ad, degerler] : basliklar)
      for (const auto& d : degerler) r.insert(ad, d);
  }));
}

}  // namespace

Sonuc<std::unique_ptr<WsIstemci>> WsIstemci::baglan(std::string_view url, const Basliklar& basliklar,
                                                   std::optional<WsTls> tls) {
  auto adres = wsAdresCoz(url);
  if (!adres) return basarisiz(adres.error());
  auto ic = std::make_unique<Ic>();
  const bool guvenli = adres->sema == "wss";
  // The override changes only the name that is verified and sent; the connection still goes to the
  // URL's host.
  const std::string ad = tls && !tls->sunucuAdi.empty() ? tls->sunucuAdi : adres->sunucu;
  if (guvenli) {
    auto w = std::make_unique<Tls>(ic->io, ic->ssl);
    tlsHazirla(ic->ssl, w->next_layer(), ad);
    ic->ws = std::move(w);
  } else {
    ic->ws = std::make_unique<Duz>(ic->io);
  }

  tcp::resolver cozucu(ic->io);
  auto sonuc = std::make_shared<websocket::response_type>();
  // Lookup, connect, TLS and WebSocket handshake run as a chain of handlers on the I/O thread. The
  // first failing step reports its error through `bitti` and starts nothing further, and only the
  // last step reports success. The captured locals stay valid because this thread waits in bekle
  // meanwhile.
  beast::error_code ec = ic->bekle([&](auto bitti) {
    cozucu.async_resolve(adres->sunucu, adres->port, [&, bitti](beast::error_code e, tcp::resolver::results_type r) {
      if (e) return bitti(e);
      ic->her([&](auto& w) {
        auto& alt = beast::get_lowest_layer(w);
        // The clock starts after the lookup and covers trying all the resolved addresses together.
        alt.expires_after(kBaglanmaSuresi);
        alt.async_connect(r, [&, bitti](beast::error_code e2, const tcp::endpoint&) {
          if (e2) return bitti(e2);
          ic->her([&](auto& w2) {
            using T = std::decay_t<decltype(w2)>;
            // Has to precede the handshake, which already uses the request decorator.
            ayarla(w2, basliklar);
            // One deadline for the TLS and the WebSocket handshakes, kept by the socket
            // itself: closing the socket also ends it, so a failed handshake leaves no
            // timer behind.
            auto& alt2 = beast::get_lowest_layer(w2);
            alt2.expires_after(kElSikismaSuresi);
            auto elSikis = [&, bitti](beast::error_code e3) {
              if (e3) return bitti(e3);
              w2.async_handshake(*sonuc, adres->host, adres->istekYolu, [bitti, &alt2](beast::error_code e4) {
                // Without this the handshake's deadline would stay on the socket and cut off a
                // later read, which may wait without limit.
                alt2.expires_never();
                bitti(e4);
              });
            };
            // Decided at compile time, since a plain stream's next layer has no TLS handshake to
            // call; it goes on at once with a success code.
            if constexpr (std::is_same_v<T, Tls>) {
              w2.next_layer().async_handshake(net::ssl::stream_base::client, elSikis);
            } else {
              elSikis({});
            }
          });
        });
      });
    });
  });
  // The server answered with a status other than 101. Its status line and the start of its body go
  // into the error, as they often tell the reason, such as a rejected key.
  if (ec == websocket::error::upgrade_declined) {
    std::string govde = sonuc->body().substr(0, kRetGovdesi);
    return basarisiz(fmt::format("sunucu bağlantıyı kabul etmedi: {} {} {}", sonuc->result_int(),
                                 std::string(sonuc->reason()), boslukKirp(govde)));
  }
  // The status was 101, but the headers that must confirm the upgrade are absent or wrong.
  if (ec == websocket::error::no_sec_accept || ec == websocket::error::bad_sec_accept ||
      ec == websocket::error::no_upgrade || ec == websocket::error::no_upgrade_websocket ||
      ec == websocket::error::no_connection || ec == websocket::error::no_connection_upgrade)
    return basarisiz("sunucunun WebSocket cevabı bozuk");
  if (ec) return basarisiz(Hata(fmt::format("{} bağlanılamadı: {}", adres->baglanti, ec.message())));
  // The constructor is private, out of std::make_unique's reach. On the error returns above, `ic`
  // goes out of scope, which closes the socket and joins the thread.
  return std::unique_ptr<WsIstemci>(new WsIstemci(std::move(ic)));
}

Sonuc<WsMesaj> WsIstemci::oku() {
  // Drops what a failed earlier read may have left, so that the buffer holds one message only. The
  // I/O thread fills it while the reader waits in bekle, so one reader needs no lock.
  ic_->okunan.clear();
  beast::error_code ec = ic_->bekle([&](auto bitti) {
    ic_->her([&](auto& w) { w.async_read(ic_->okunan, [bitti](beast::error_code e, std::size_t) { bitti(e); }); });
  });
  // Reported only after a proper closing handshake; a connection that just breaks off ends in one
  // of the errors below, so callers can tell the two apart by the error's kind.
  if (ec == websocket::error::closed) return basarisiz(Hata(HataTuru::yok, "bağlantı kapandı"));
  if (ec == websocket::error::message_too_big || ec == websocket::error::buffer_overflow)
    return basarisiz("mesaj çok büyük");
  if (ec == websocket::error::bad_reserved_bits || ec == websocket::error::bad_masked_frame)
    return basarisiz("desteklenmeyen çerçeve");
  if (ec == websocket::error::bad_opcode) return basarisiz("bilinmeyen çerçeve");
  if (ec == websocket::error::bad_continuation) return basarisiz("başsız devam çerçevesi");
  if (ec) return basarisiz(ec.message());
  WsMesaj m;
  // got_text describes the message just read, so it is asked before another read can start.
  m.tur = ic_->her([](auto& w) { return w.got_text(); }) ? WsTur::metin : WsTur::ikili;
  m.veri = beast::buffers_to_string(ic_->okunan.data());
  ic_->okunan.consume(ic_->okunan.size());
  return m;
}

Hata WsIstemci::yaz(WsTur tur, std::string_view veri) {
  // Control frames are left to Beast and kapat.
  if (tur != WsTur::metin && tur != WsTur::ikili) return "desteklenmeyen çerçeve";
  std::lock_guard k(ic_->yazMu);
  // Checked under the lock that kapat also takes, so no write can start once closing has begun.
  if (ic_->kapandi) return "bağlantı kapandı";
  net::steady_timer sure(ic_->io);
  beast::error_code ec = ic_->bekle([&](auto bitti) {
    sure.expires_after(kYazmaSuresi);
    // On expiry the closed socket makes the pending write fail, and that handler ends the wait. A
    // write that finishes in time cancels the timer, whose handler then gets an error and does
    // nothing. It may run after yaz has returned, so it captures no local.
    sure.async_wait([this](beast::error_code e) {
      if (!e) ic_->her([](auto& w) { beast::get_lowest_layer(w).close(); });  // too late: the link is given up
    });
    ic_->her([&](auto& w) {
      // The text or binary mode stays set on the stream, so it is chosen anew for each message.
      w.text(tur == WsTur::metin);
      w.async_write(net::buffer(veri.data(), veri.size()), [&sure, bitti](beast::error_code e, std::size_t) {
        sure.cancel();
        bitti(e);
      });
    });
  });
  if (ec) return Hata(ec.message());
  return {};
}

void WsIstemci::kapat() {
  // Waits for a write in progress, which its own deadline bounds.
  std::lock_guard k(ic_->yazMu);
  if (ic_->kapandi) return;
  // Set before the closing starts, so that later calls of yaz and kapat return at once.
  ic_->kapandi = true;
  net::steady_timer sure(ic_->io);
  (void)ic_->bekle([&](auto bitti) {
    sure.expires_after(kKapatmaSuresi);
    sure.async_wait([this](beast::error_code e) {
      if (!e) ic_->her([](auto& w) { beast::get_lowest_layer(w).close(); });
    });
    ic_->her([&](auto& w) {
      // Nothing to say goodbye to when the handshake never finished, the peer's close was already
      // read or the stream has failed.
      if (!w.is_open()) {
        sure.cancel();
        return bitti({});
      }
      w.async_close(websocket::close_reason{}, [&sure, bitti](beast::error_code e) {
        sure.cancel();
        bitti(e);
      });
    });
  });
  (void)ic_->bekle([&](auto bitti) {
    // Closes the socket whatever came of the close frame, which also ends a read still pending in
    // oku.
    ic_->her([](auto& w) { beast::get_lowest_layer(w).close(); });
    bitti({});
  });
}

}  // namespace santral

namespace santral {

Sonuc<HttpCevap> httpPost(std::string_view url, const WsIstemci::Basliklar& basliklar, std::string_view govde,
                          std::size_t govdeSiniri, std::chrono::milliseconds sure) {
  namespace http = beast::http;
  auto adres = adresCoz(url, "http", "https");
  if (!adres) return basarisiz(adres.error());
  // Has no thread of its own: the handlers run inside io.run() on the calling thread, so the
  // locals they refer to need no lock and outlive them.
  net::io_context io;
  net::ssl::context ssl{net::ssl::context::tls_client};
  http::request<http::string_body> istek{http::verb::post, adres->istekYolu, 11};
  istek.set(http::field::host, adres->host);
  for (const auto& [ad, degerler] : basliklar)
    for (const auto& d : degerler) istek.insert(ad, d);
  istek.body() = std::string(govde);
  // Derives Content-Length from the body, so it must follow the body's assignment.
  istek.prepare_payload();
  http::response_parser<http::string_body> cevap;
  cevap.body_limit(govdeSiniri);
  beast::flat_buffer tampon;
  // Each step stores its failure here and starts nothing more, so io.run() runs out of work and
  // returns. After a full exchange it holds success.
  beast::error_code sonHata;
  tcp::resolver cozucu(io);
  // One deadline for the whole exchange: the stream's expiry stays until changed.
  auto calis = [&](auto& akis, auto&& elSikis) {
    auto& alt = beast::get_lowest_layer(akis);
    // Set before the lookup, so time spent there is taken from what is left for the later steps.
    alt.expires_after(sure);
    cozucu.async_resolve(adres->sunucu, adres->port, [&](beast::error_code e, tcp::resolver::results_type r) {
      if (e) return void(sonHata = e);
      alt.async_connect(r, [&](beast::error_code e2, const tcp::endpoint&) {
        if (e2) return void(sonHata = e2);
        // The caller's function does the TLS handshake, or for plain HTTP just passes on success,
        // so both kinds share the rest of the chain.
        elSikis([&](beast::error_code e3) {
          if (e3) return void(sonHata = e3);
          http::async_write(akis, istek, [&](beast::error_code e4, std::size_t) {
            if (e4) return void(sonHata = e4);
            http::async_read(akis, tampon, cevap, [&](beast::error_code e5, std::size_t) { sonHata = e5; });
          });
        });
      });
    });
    io.run();
  };
  if (adres->sema == "https") {
    net::ssl::stream<beast::tcp_stream> akis(io, ssl);
    tlsHazirla(ssl, akis, adres->sunucu);
    // The stream lives in this branch only, which is enough because calis returns after io.run()
    // has finished all handlers.
    calis(akis, [&](auto devam) { akis.async_handshake(net::ssl::stream_base::client, devam); });
  } else {
    beast::tcp_stream akis(io);
    calis(akis, [](auto devam) { devam({}); });
  }
  if (sonHata == beast::error::timeout) return basarisiz(fmt::format("{} zaman aşımı", adres->baglanti));
  if (sonHata == http::error::body_limit) return basarisiz(fmt::format("{} cevabı çok büyük", adres->baglanti));
  if (sonHata) return basarisiz(fmt::format("{}: {}", adres->baglanti, sonHata.message()));
  const auto& c = cevap.get();
  // Any complete answer counts as success here, a 404 or 500 too; the caller has to look at
  // `durum`.
  return HttpCevap{c.result_int(), fmt::format("{} {}", c.result_int(), std::string(c.reason())), c.body()};
}

}  // namespace santral
