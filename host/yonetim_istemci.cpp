/*
 * Sends JSON POST requests to a running exchange's management port over plain HTTP and turns the
 * replies into results. oturumAl and santralKapat read the token from the data folder afresh on
 * each call and go through yonetimePost, which splits the address, runs one exchange on an
 * io_context of its own and blocks the caller until it ends. No connection or token is kept
 * between calls. santralKapat uses oturumAl as its probe: the first failure counts as the exchange
 * being gone.
 */
#include "yonetim_istemci.h"

#include <optional>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include "santral/temel/dosya.h"
#include "santral/temel/json.h"
#include "santral/temel/harf.h"

namespace santral {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr std::size_t kGovdeSiniri = 64 * 1024;

// "host:port", "[v6]:port"; the port is what follows the last colon.
bool adresiBol(const std::string& adres, std::string& ana, std::string& kapi) {
  std::size_t iki = adres.rfind(':');
  // A missing colon and an empty port both fail; the port text is not checked as a number here.
  if (iki == std::string::npos || iki + 1 == adres.size()) return false;
  ana = adres.substr(0, iki);
  kapi = adres.substr(iki + 1);
  // "[::1]:17201" gives "::1" and "17201"; ":17201" has an empty host and becomes 127.0.0.1.
  if (ana.size() >= 2 && ana.front() == '[' && ana.back() == ']') ana = ana.substr(1, ana.size() - 2);
  if (ana.empty()) ana = "127.0.0.1";
  return true;
}

Sonuc<std::string> jetonOku(const std::string& veri) {
  auto j = dosyaOku(yolBirlestir(veri, "yonetim.jeton"));
  if (!j) return j;
  std::string s = *j;
  const char* bosluk = " \t\r\n\v\f";
  // For a blank file find_last_not_of gives npos, npos + 1 wraps to 0 and the whole text goes, so
  // the result is an empty token, not an error.
  s.erase(s.find_last_not_of(bosluk) + 1);
  s.erase(0, s.find_first_not_of(bosluk));
  return s;
}

}  // namespace

Sonuc<YonetimYaniti> yonetimePost(const std::string& yonetim, const std::string& yol, const std::string& jeton,
                                  std::chrono::milliseconds sinir) {
  const std::string url = "http://" + yonetim + yol;
  auto hata = [&](const std::string& m) { return basarisiz("Post \"" + url + "\": " + m); };
  std::string ana, kapi;
  if (!adresiBol(yonetim, ana, kapi)) return hata("adres geçersiz");

  asio::io_context io;
  tcp::resolver cozucu(io);
  beast::tcp_stream akis(io);
  beast::flat_buffer tampon;
  http::request<http::string_body> istek{http::verb::post, yol, 11};
  istek.set(http::field::host, yonetim);
  istek.set(http::field::authorization, "Bearer " + jeton);
  istek.set(http::field::content_type, "application/json");
  istek.body() = "{}";
  istek.prepare_payload();
  http::response_parser<http::string_body> ayristirici;
  ayristirici.body_limit(kGovdeSiniri);
  ayristirici.header_limit(16 * 1024);

  beast::error_code son;
  bool bitti = false;
  // One deadline for the whole exchange: the stream's expiry covers connect, write and
  // read, and the context's run_for covers the name lookup.
  akis.expires_after(sinir);
  // The handlers capture this function's locals by reference, which holds because they run only
  // inside run_for below. Each step starts the next one; an error is stored in `son` and ends the
  // chain, leaving run_for without work.
  cozucu.async_resolve(ana, kapi, [&](beast::error_code e, tcp::resolver::results_type r) {
    if (e) return void(son = e);
    akis.async_connect(r, [&](beast::error_code e, const tcp::endpoint&) {
      if (e) return void(son = e);
      http::async_write(akis, istek, [&](beast::error_code e, std::size_t) {
        if (e) return void(son = e);
        http::async_read(akis, tampon, ayristirici, [&](beast::error_code e, std::size_t) {
          son = e;
          bitti = !e;
        });
      });
    });
  });
  io.run_for(sinir);
  if (!bitti) {
    // run_for may also end because time ran out, with no handler having reported; `son` is then
    // still clear. Both kinds of timeout are mapped to one error so that callers see the same
    // message.
    if (!son) son = asio::error::timed_out;
    if (son == beast::error::timeout) son = asio::error::timed_out;
    return hata(son.message());
  }
  const auto& y = ayristirici.get();
  YonetimYaniti sonuc;
  sonuc.durum = static_cast<int>(y.result_int());
  sonuc.durumSatiri = std::to_string(sonuc.durum) + " " + std::string(y.reason());
  sonuc.govde = y.body();
  return sonuc;
}

Sonuc<std::string> oturumAl(const std::string& veri, const std::string& yonetim) {
  auto jeton = jetonOku(veri);
  if (!jeton) return basarisiz(jeton.error());
  auto y = yonetimePost(yonetim, "/v1/oturum", *jeton);
  if (!y) return basarisiz(y.error());
  if (y->durum != 200) return basarisiz(y->durumSatiri);
  // Without exceptions a malformed body parses to a discarded value, which is no object and falls
  // through to the error at the end.
  Json j = Json::parse(y->govde, nullptr, /*allow_exceptions=*/false);
  if (j.is_object()) {
    for (const auto& [ad, deger] : j.items()) {
      // The name is compared in lower case, so "Anahtar" matches too; an empty or non-string value
      // is passed over.
      if (kucukHarf(ad) == "anahtar" && deger.is_string() && !deger.get<std::string>().empty())
        return deger.get<std::string>();
    }
  }
  return basarisiz("oturum anahtarı alınamadı");
}

void santralKapat(const std::string& veri, const std::string& yonetim) {
  auto jeton = jetonOku(veri);
  if (!jeton) return;
  if (!yonetimePost(yonetim, "/v1/kapat", *jeton)) return;
  for (int i = 0; i < 50; ++i) {
    // Any failure ends the wait, a status other than 200 included.
    if (!oturumAl(veri, yonetim)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

}  // namespace santral
