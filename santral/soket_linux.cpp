// Plain sockets on Linux: non-blocking POSIX sockets, poll, and an eventfd as the
// stop signal.
#include "santral/soket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "santral/soket_adresi_ic.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fmt/format.h>

namespace santral::soket {
namespace {

using soket_ic::adresOku;
using soket_ic::adresYaz;

using Saat = std::chrono::steady_clock;

std::string sistemHatasi(int e) { return std::strerror(e); }

int fd(const Soket& s) { return static_cast<int>(*s); }

// A deadline already past gives 0, because poll would take a negative number as a wait without
// end. Fractions are dropped: 2.5 s left gives 2500, 0.9 ms gives 0.
int kalanMs(Saat::time_point son) {
  const auto k = std::chrono::duration_cast<std::chrono::milliseconds>(son - Saat::now()).count();
  return k < 0 ? 0 : static_cast<int>(std::min<long long>(k, 60'000));
}

// Must run straight after the receive call whose result it takes, since later calls can overwrite
// errno. An empty queue or an interrupting signal sets tekrar and leaves hata empty.
Okuma okumaSonucu(ssize_t n) {
  Okuma o;
  o.n = n;
  if (n < 0) {
    o.tekrar = errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    if (!o.tekrar) o.hata = sistemHatasi(errno);
  }
  return o;
}

}  // namespace

// The -1 makes a second call do nothing, so kapat followed by the destructor closes once.
// Otherwise the second close could hit a number the system has since given to another descriptor.
void Soket::kapat() {
  if (h_ >= 0) ::close(static_cast<int>(h_));
  h_ = -1;
}

Sonuc<Durdurucu> Durdurucu::ac() {
  Durdurucu d;
  d.s_ = Soket(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!d.s_.gecerli()) return basarisiz(sistemHatasi(errno));
  return d;
}

void Durdurucu::ver() {
  // An eventfd takes 8 bytes and adds them to its counter. okunabilir polls it without reading it
  // back to 0, so the signal stays on for present and later waiters.
  const std::uint64_t bir = 1;
  (void)::write(fd(s_), &bir, sizeof bir);
}

bool ipMetni(const std::string& host) {
  in6_addr bos;
  return ::inet_pton(AF_INET, host.c_str(), &bos) == 1 || ::inet_pton(AF_INET6, host.c_str(), &bos) == 1;
}

std::optional<std::pair<std::uint32_t, std::uint16_t>> ipv4Coz(const std::string& host, const std::string& port) {
  addrinfo ipucu{};
  ipucu.ai_family = AF_INET;
  ipucu.ai_socktype = SOCK_DGRAM;
  addrinfo* liste = nullptr;
  if (::getaddrinfo(host.c_str(), port.c_str(), &ipucu, &liste) != 0 || !liste) return std::nullopt;
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> tut(liste, ::freeaddrinfo);
  const auto& a = *reinterpret_cast<const sockaddr_in*>(liste->ai_addr);
  return std::pair{ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)};
}

Sonuc<Soket> tcpBaglan(const std::string& host, const std::string& port, std::chrono::milliseconds sure) {
  addrinfo ipucu{};
  ipucu.ai_socktype = SOCK_STREAM;
  addrinfo* liste = nullptr;
  if (int e = ::getaddrinfo(host.c_str(), port.c_str(), &ipucu, &liste); e != 0) return basarisiz(::gai_strerror(e));
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> tut(liste, ::freeaddrinfo);
  // One deadline serves the whole list: with 5 s given and a first address refused after 1 s, the
  // second has 4 s left.
  const auto son = Saat::now() + sure;
  std::string hata = "adres yok";
  for (addrinfo* a = liste; a; a = a->ai_next) {
    // Owned by the loop body, so a failed address has its socket closed before the next is tried.
    // SOCK_NONBLOCK lets connect return EINPROGRESS, and the wait is then done by poll.
    Soket s(::socket(a->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!s.gecerli()) {
      hata = sistemHatasi(errno);
      continue;
    }
    const int bir = 1;
    ::setsockopt(fd(s), IPPROTO_TCP, TCP_NODELAY, &bir, sizeof bir);
    if (::connect(fd(s), a->ai_addr, a->ai_addrlen) == 0) return s;
    if (errno != EINPROGRESS) {
      hata = sistemHatasi(errno);
      continue;
    }
    pollfd p{fd(s), POLLOUT, 0};
    const int n = ::poll(&p, 1, kalanMs(son));
    if (n == 0) return basarisiz("zaman aşımı");
    // Poll also wakes for a refused connection, so being writable proves nothing; SO_ERROR holds
    // the real outcome, 0 when connected.
    int e = 0;
    socklen_t l = sizeof e;
    ::getsockopt(fd(s), SOL_SOCKET, SO_ERROR, &e, &l);
    if (n > 0 && e == 0) return s;
    hata = sistemHatasi(e ? e : errno);
  }
  return basarisiz(hata);
}

Hata tcpYaz(const Soket& s, std::string_view veri, std::chrono::milliseconds sure) {
  const auto son = Saat::now() + sure;
  while (!veri.empty()) {
    // MSG_NOSIGNAL turns a connection closed by the peer into an EPIPE error instead of a SIGPIPE
    // that would end the process. A partial send only shortens veri, and the loop goes on with the
    // rest.
    const ssize_t n = ::send(fd(s), veri.data(), veri.size(), MSG_NOSIGNAL);
    if (n > 0) {
      veri.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return sistemHatasi(errno);
    pollfd p{fd(s), POLLOUT, 0};
    if (::poll(&p, 1, kalanMs(son)) == 0) return "yazma zaman aşımı";
  }
  return {};
}

Okuma oku(const Soket& s, std::span<char> tampon) {
  return okumaSonucu(::recv(fd(s), tampon.data(), tampon.size(), MSG_DONTWAIT));
}

// The descriptor stays valid for a thread still polling it: the socket turns readable, and oku
// gives n == 0 once the buffered bytes are taken.
void kes(const Soket& s) { ::shutdown(fd(s), SHUT_RDWR); }

Sonuc<std::optional<Soket>> udpAc(std::uint16_t port) {
  // Left in blocking mode: udpGonder and udpAl pass MSG_DONTWAIT on each call instead.
  Soket s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!s.gecerli()) return basarisiz(sistemHatasi(errno));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(port);
  if (::bind(fd(s), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return std::optional<Soket>();
  return std::optional<Soket>(std::move(s));
}

bool udpGonder(const Soket& s, std::span<const std::uint8_t> d, std::uint32_t ip, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(ip);
  a.sin_port = htons(port);
  return ::sendto(fd(s), d.data(), d.size(), MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&a),
                  sizeof a) == static_cast<ssize_t>(d.size());
}

Sonuc<Soket> udpAdresteAc(const SoketAdresi& yerel) {
  sockaddr_storage a{};
  socklen_t l = 0;
  if (!adresYaz(yerel, a, l)) return basarisiz("adres değil: " + yerel.ip);
  Soket s(::socket(a.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  // The family and length come from the text through adresYaz. After port 0, yerelAdres tells
  // which port the system chose.
  if (!s.gecerli() || ::bind(fd(s), reinterpret_cast<sockaddr*>(&a), l) != 0) return basarisiz(sistemHatasi(errno));
  return s;
}

bool udpGonder(const Soket& s, std::span<const std::uint8_t> d, const SoketAdresi& hedef) {
  sockaddr_storage a{};
  socklen_t l = 0;
  return adresYaz(hedef, a, l) &&
         ::sendto(fd(s), d.data(), d.size(), MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&a), l) ==
             static_cast<ssize_t>(d.size());
}

Okuma udpAl(const Soket& s, std::span<std::uint8_t> tampon, SoketAdresi& kaynak) {
  sockaddr_storage k{};
  socklen_t l = sizeof k;
  const ssize_t n = ::recvfrom(fd(s), tampon.data(), tampon.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&k), &l);
  Okuma o = okumaSonucu(n);
  // An empty datagram (n == 0) has a sender too; on failure kaynak keeps its old value.
  if (n >= 0) kaynak = adresOku(k);
  return o;
}

SoketAdresi yerelAdres(const Soket& s) {
  // Zeroed so that a failed getsockname leaves family 0, for which adresOku returns an empty
  // address with port 0.
  sockaddr_storage a{};
  socklen_t l = sizeof a;
  ::getsockname(fd(s), reinterpret_cast<sockaddr*>(&a), &l);
  return adresOku(a);
}

SoketAdresi esAdresi(const Soket& s) {
  sockaddr_storage a{};
  socklen_t l = sizeof a;
  ::getpeername(fd(s), reinterpret_cast<sockaddr*>(&a), &l);
  return adresOku(a);
}

bool okunabilir(const Soket& s, const Durdurucu& dur) {
  for (;;) {
    pollfd p[2] = {{fd(s), POLLIN, 0}, {fd(dur.soket()), POLLIN, 0}};
    const int n = ::poll(p, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    // The stop is tested first, so it wins when data is waiting as well. Revents also carries
    // errors and hang-ups, which count as readable so that the next read reports them.
    if (n < 0 || p[1].revents) return false;
    if (p[0].revents) return true;
  }
}

bool okunabilir(const Soket& s, int ms) {
  pollfd p{fd(s), POLLIN, 0};
  return ::poll(&p, 1, ms) > 0;
}

}  // namespace santral::soket
