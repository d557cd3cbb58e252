// What a server sends the WebSocket client: the input's first byte chooses whether the rest
// follows a correct opening answer (the frame reader is fuzzed) or is the answer itself
// (the handshake reader is fuzzed). A server on loopback in this process plays it; the
// client must end cleanly, never hand over a message past its limit or of a control type.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "santral/temel/kodlama.h"
#include "santral/yz_ws.h"

namespace {

int dinleyici(std::uint16_t& port) {
  const int d = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  if (d < 0 || ::bind(d, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(d, 4) != 0 ||
      ::getsockname(d, reinterpret_cast<sockaddr*>(&a), &n) != 0)
    std::abort();
  port = ntohs(a.sin_port);
  return d;
}

// The request's Sec-WebSocket-Key, read up to the blank line.
std::string istekAnahtari(int s) {
  std::string istek;
  char b[1024];
  while (istek.find("\r\n\r\n") == std::string::npos && istek.size() < 16384) {
    const ssize_t n = ::recv(s, b, sizeof b, 0);
    if (n <= 0) return {};
    istek.append(b, static_cast<std::size_t>(n));
  }
  const std::string_view ad = "Sec-WebSocket-Key: ";
  const auto i = istek.find(ad);
  if (i == std::string::npos) return {};
  return istek.substr(i + ad.size(), istek.find("\r\n", i) - i - ad.size());
}

std::string kabulDegeri(const std::string& anahtar) {
  const std::string k = anahtar + "258EAFA5-E914-47DA-95CA-C5AB0DC11B65";
  unsigned char ozet[SHA_DIGEST_LENGTH];
  ::SHA1(reinterpret_cast<const unsigned char*>(k.data()), k.size(), ozet);
  return santral::base64(std::span<const std::uint8_t>(ozet, sizeof ozet));
}

void yazHepsi(int s, std::string_view v) {
  while (!v.empty()) {
    const ssize_t n = ::send(s, v.data(), v.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    v.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boyut) {
  static std::uint16_t port = 0;
  static const int d = dinleyici(port);
  if (boyut == 0) return 0;
  const bool elSikismaDogru = veri[0] & 1;
  const std::string_view gelen(reinterpret_cast<const char*>(veri) + 1, boyut - 1);

  std::thread sunucu([&] {
    const int s = ::accept(d, nullptr, nullptr);
    if (s < 0) return;
    const std::string anahtar = istekAnahtari(s);
    if (elSikismaDogru)
      yazHepsi(s, "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Accept: " + kabulDegeri(anahtar) + "\r\n\r\n");
    yazHepsi(s, gelen);
    ::shutdown(s, SHUT_WR);
    // Drain what the client still writes (pongs, its close) so it never blocks on us.
    char b[4096];
    while (::recv(s, b, sizeof b, 0) > 0) {
    }
    ::close(s);
  });
  if (auto ws = santral::WsIstemci::baglan("ws://127.0.0.1:" + std::to_string(port) + "/v1/realtime")) {
    for (;;) {
      auto m = (*ws)->oku();
      if (!m) break;
      if (m->veri.size() > santral::kWsMesajSiniri) std::abort();
      if (m->tur != santral::WsTur::metin && m->tur != santral::WsTur::ikili) std::abort();
    }
    (*ws)->kapat();
  }  // the client's socket closes here, which ends the server's drain
  sunucu.join();
  return 0;
}
