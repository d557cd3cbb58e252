// Raw bytes as one management request: HTTP parsing, the outer checks and every route,
// with an exchange in a temporary folder behind them. Nothing may crash; every reply has
// a status the service uses.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include <boost/beast/http.hpp>

#include "santral/santral.h"
#include "santral/yonetim_beast.h"

namespace http = boost::beast::http;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boyut) {
  // A JSON body and the HTTP parser's default 8 KiB of header; longer bodies are refused
  // before decoding.
  if (boyut > santral::kJsonGovdeSiniri + 8192) return 0;
  static santral::Santral* s = [] {
    char sablon[] = "/tmp/kvx-yonetim-fuzz-XXXXXX";
    auto y = santral::Santral::Yeni(mkdtemp(sablon));
    if (!y || (*y)->Dinle("127.0.0.1:0", "127.0.0.1:0", "127.0.0.1:0")) std::abort();
    return y->release();
  }();
  http::request_parser<http::string_body> ayristirici;
  ayristirici.eager(true);
  ayristirici.body_limit(santral::kEnBuyukGovde);
  boost::system::error_code ec;
  ayristirici.put(boost::asio::buffer(veri, boyut), ec);
  if (ec || !ayristirici.is_done()) return 0;
  santral::Istek i = santral::istegeCevir(ayristirici.get(), "127.0.0.1", false);
  // Half of the inputs get the real token, so the routes behind the credential are reached.
  if (boyut % 2 == 0) i.baslik["authorization"] = "Bearer " + s->yonetimJetonu();
  santral::Yanit y = santral::yonetimIsle(*s, i);
  if (y.durum < 200 || y.durum > 599) std::abort();
  if (y.dosya >= 0) ::close(y.dosya);
  return 0;
}
