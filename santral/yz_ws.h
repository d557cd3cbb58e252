#pragma once
// A small WebSocket client (RFC 6455) for the AI providers' realtime links: plain or TLS,
// the opening handshake with extra request headers, whole messages in (fragments joined,
// pings answered) and single masked frames out. No extensions, subprotocols or compression.
// Beside it, one-shot HTTP POST for the providers' REST calls.
//
// TLS verifies the server's certificate chain against the system's trust store and its
// name against the host. OpenSSL honours SSL_CERT_FILE and SSL_CERT_DIR for that store,
// which is how the tests trust a CA of their own.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "santral/temel/hata.h"

namespace santral {

constexpr std::size_t kWsMesajSiniri = 4194304;  // 4 MiB, a whole message

enum class WsTur : std::uint8_t { devam = 0, metin = 1, ikili = 2, kapat = 8, ping = 9, pong = 10 };

// Where a URL leads: the dial address and what the opening request says.
struct WsAdres {
  std::string sema;         // "ws" or "wss"
  std::string host;         // the URL's host part as written, with its port if it had one
  std::string sunucu;       // the host without port or brackets
  std::string baglanti;     // dial address "host:port", an IPv6 host in brackets
  std::string port;
  std::string istekYolu;    // path and query, "/" when empty
};
Sonuc<WsAdres> wsAdresCoz(std::string_view url);

struct WsTls {
  std::string sunucuAdi;  // the name to verify and send; empty: the URL's host
};

struct WsMesaj {
  WsTur tur = WsTur::metin;  // of the message's first frame: metin or ikili
  std::string veri;
};

// Thread-safety: one thread reads (oku); any number may write (yaz) and close (kapat).
class WsIstemci {
 public:
  using Basliklar = std::map<std::string, std::vector<std::string>>;

  // Connects (10 s), then writes the opening request and reads the answer (15 s).
  static Sonuc<std::unique_ptr<WsIstemci>> baglan(std::string_view url, const Basliklar& basliklar = {},
                                                  std::optional<WsTls> tls = std::nullopt);
  ~WsIstemci();
  WsIstemci(const WsIstemci&) = delete;
  WsIstemci& operator=(const WsIstemci&) = delete;

  // The next whole data message. The peer's close ends the stream: an error of kind
  // HataTuru::yok. No deadline: it waits for a message, an error or kapat.
  Sonuc<WsMesaj> oku();
  // One final, masked frame with a 10 s deadline.
  Hata yaz(WsTur tur, std::string_view veri);
  // Sends a close frame and closes the connection; a waiting oku returns.
  void kapat();

  struct Ic;

 private:
  explicit WsIstemci(std::unique_ptr<Ic> ic);
  std::unique_ptr<Ic> ic_;
};

// An HTTP answer: the status, its line's text ("404 Not Found") and the body.
struct HttpCevap {
  unsigned durum = 0;
  std::string durumMetni;
  std::string govde;
};

// One POST to an http or https URL with TLS verified as for the WebSocket client;
// `govdeSiniri` bounds the answer's body (a longer one is an error) and `sure` the whole
// exchange from name lookup to the answer's last byte. Waits on the calling thread.
Sonuc<HttpCevap> httpPost(std::string_view url, const WsIstemci::Basliklar& basliklar, std::string_view govde,
                          std::size_t govdeSiniri, std::chrono::milliseconds sure);

}  // namespace santral
