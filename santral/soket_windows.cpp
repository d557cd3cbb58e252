// Plain sockets on Windows: non-blocking Winsock sockets and WSAPoll; the stop
// signal is a loopback UDP socket connected to itself, readable once a byte is sent to it.
#include "santral/win32.h"

#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "santral/soket.h"
#include "santral/soket_adresi_ic.h"

namespace santral::soket {
namespace {

using soket_ic::adresOku;
using soket_ic::adresYaz;

using Saat = std::chrono::steady_clock;

// Winsock is started once for the process and left running.
void winsockHazir() {
  // A static local is initialised by one thread while others wait, so whichever thread comes first
  // may start Winsock. The result is not passed on: after a failed start the socket calls
  // themselves fail and report it.
  static const bool hazir = [] {
    WSADATA veri;
    return ::WSAStartup(MAKEWORD(2, 2), &veri) == 0;
  }();
  (void)hazir;
}

SOCKET tut(const Soket& s) { return static_cast<SOCKET>(*s); }
// SOCKET is unsigned while Soket marks "none" with -1, so the invalid value is mapped by name here
// and gecerli can test for it.
std::intptr_t no(SOCKET s) { return s == INVALID_SOCKET ? -1 : static_cast<std::intptr_t>(s); }

// Converts in two passes: the first call only measures, the second fills a string of that size. As
// the length is given, no terminator is counted or written; a failed or empty conversion gives an
// empty string.
std::string utf8(const wchar_t* w, int n) {
  const int boy = ::WideCharToMultiByte(CP_UTF8, 0, w, n, nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(std::max(boy, 0)), '\0');
  if (boy > 0) ::WideCharToMultiByte(CP_UTF8, 0, w, n, s.data(), boy, nullptr, nullptr);
  return s;
}

// Host and port texts are taken as UTF-8 and widened for GetAddrInfoW, measured first and then
// filled as in utf8.
std::wstring utf16(const std::string& s) {
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(std::max(n, 0)), L'\0');
  if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// The system's text for a Winsock error code.
std::string sistemHatasi(int e) {
  // With ALLOCATE_BUFFER the system makes the buffer and stores its address in metin, hence the
  // cast of a pointer to a pointer; LocalFree must release it. IGNORE_INSERTS leaves marks such as
  // %1 as they are, since no arguments are passed for them.
  wchar_t* metin = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(e), 0, reinterpret_cast<wchar_t*>(&metin), 0, nullptr);
  // A code the system has no text for still shows its number. System messages usually end in a
  // full stop and a line break, which the loop below strips so that the text fits inside a longer
  // message.
  std::string s = n ? utf8(metin, static_cast<int>(n)) : fmt::format("Winsock hatası {}", e);
  if (metin) ::LocalFree(metin);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.')) s.pop_back();
  return s;
}

// Never negative, because WSAPoll would wait without end on a negative time. With 1.2 s left it
// gives 1200, and past the deadline 0, which makes the wait a mere check.
int kalanMs(Saat::time_point son) {
  const auto k = std::chrono::duration_cast<std::chrono::milliseconds>(son - Saat::now()).count();
  return k < 0 ? 0 : static_cast<int>(std::min<long long>(k, 60'000));
}

// Every socket here is made through this, which starts Winsock first. FIONBIO matters to all later
// calls: oku, udpAl and the senders pass no flag against waiting and rely on the socket's own
// mode. On failure the code stays in WSAGetLastError for the caller.
SOCKET soketAc(int aile, int tur, int protokol) {
  winsockHazir();
  SOCKET s = ::WSASocketW(aile, tur, protokol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return s;
  u_long bloksuz = 1;
  ::ioctlsocket(s, FIONBIO, &bloksuz);
  return s;
}

Okuma okumaSonucu(int n) {
  Okuma o;
  o.n = n == SOCKET_ERROR ? -1 : n;
  if (n == SOCKET_ERROR) {
    // Read before anything else, as another Winsock call could replace the code.
    const int e = ::WSAGetLastError();
    o.tekrar = e == WSAEWOULDBLOCK || e == WSAEINTR;
    if (!o.tekrar) o.hata = sistemHatasi(e);
  }
  return o;
}

struct AdresListesi {
  ADDRINFOW* ilk = nullptr;
  ~AdresListesi() {
    if (ilk) ::FreeAddrInfoW(ilk);
  }
};

// Returns the error code itself, 0 for success; callers must use that value and not
// WSAGetLastError. The list belongs to l, so addresses taken from it are valid only while l lives.
int coz(const std::string& host, const std::string& port, int aile, int tur, AdresListesi& l) {
  winsockHazir();
  ADDRINFOW ipucu{};
  ipucu.ai_family = aile;
  ipucu.ai_socktype = tur;
  return ::GetAddrInfoW(utf16(host).c_str(), utf16(port).c_str(), &ipucu, &l.ilk);
}

}  // namespace

void Soket::kapat() {
  // Compared with -1 and not with >= 0 as on Linux, because a SOCKET is an opaque unsigned value
  // and its sign after the cast means nothing.
  if (h_ != -1) ::closesocket(static_cast<SOCKET>(h_));
  h_ = -1;
}

Sonuc<Durdurucu> Durdurucu::ac() {
  Durdurucu d;
  d.s_ = Soket(no(soketAc(AF_INET, SOCK_DGRAM, IPPROTO_UDP)));
  if (!d.s_.gecerli()) return basarisiz(sistemHatasi(::WSAGetLastError()));
  // The order matters. Binding with port 0 lets the system choose a port, getsockname writes that
  // port into a, and connect then aims the socket at its own address. Being connected, it also
  // drops datagrams from other senders, so they cannot set off the signal.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int l = sizeof a;
  if (::bind(tut(d.s_), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(tut(d.s_), reinterpret_cast<sockaddr*>(&a), &l) != 0 ||
      ::connect(tut(d.s_), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
    return basarisiz(sistemHatasi(::WSAGetLastError()));
  return d;
}

// The byte is never read: the socket stays readable for every waiter.
void Durdurucu::ver() {
  const char bir = 1;
  (void)::send(tut(s_), &bir, 1, 0);
}

bool ipMetni(const std::string& host) {
  // inet_pton is part of Winsock here and fails before WSAStartup, and this may be the first call
  // the program makes.
  winsockHazir();
  in6_addr bos;
  return ::inet_pton(AF_INET, host.c_str(), &bos) == 1 || ::inet_pton(AF_INET6, host.c_str(), &bos) == 1;
}

std::optional<std::pair<std::uint32_t, std::uint16_t>> ipv4Coz(const std::string& host, const std::string& port) {
  AdresListesi l;
  if (coz(host, port, AF_INET, SOCK_DGRAM, l) != 0 || !l.ilk) return std::nullopt;
  const auto& a = *reinterpret_cast<const sockaddr_in*>(l.ilk->ai_addr);
  return std::pair{ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)};
}

Sonuc<Soket> tcpBaglan(const std::string& host, const std::string& port, std::chrono::milliseconds sure) {
  AdresListesi l;
  if (int e = coz(host, port, AF_UNSPEC, SOCK_STREAM, l); e != 0) return basarisiz(sistemHatasi(e));
  const auto son = Saat::now() + sure;
  std::string hata = "adres yok";
  for (ADDRINFOW* a = l.ilk; a; a = a->ai_next) {
    Soket s(no(soketAc(a->ai_family, SOCK_STREAM, IPPROTO_TCP)));
    if (!s.gecerli()) {
      hata = sistemHatasi(::WSAGetLastError());
      continue;
    }
    const BOOL bir = TRUE;
    ::setsockopt(tut(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&bir), sizeof bir);
    if (::connect(tut(s), a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0) return s;
    // A connection still under way is reported as WSAEWOULDBLOCK, where Linux says EINPROGRESS;
    // other codes send the loop to the next address.
    if (const int e = ::WSAGetLastError(); e != WSAEWOULDBLOCK) {
      hata = sistemHatasi(e);
      continue;
    }
    // select, not WSAPoll: older WSAPoll does not report a refused connection.
    fd_set yazilir, hatali;
    FD_ZERO(&yazilir);
    FD_ZERO(&hatali);
    // A successful connection shows up in yazilir and a failed one in hatali, so both sets are
    // needed for select to wake on either.
    FD_SET(tut(s), &yazilir);
    FD_SET(tut(s), &hatali);
    const int ms = kalanMs(son);
    // Splits milliseconds into seconds and microseconds: 2500 becomes {2, 500000}.
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    const int n = ::select(0, nullptr, &yazilir, &hatali, &tv);
    // Running out of time ends the whole attempt, since the addresses share one deadline.
    if (n == 0) return basarisiz("zaman aşımı");
    int e = 0;
    int el = sizeof e;
    ::getsockopt(tut(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&e), &el);
    if (n > 0 && e == 0 && FD_ISSET(tut(s), &yazilir)) return s;
    hata = sistemHatasi(e ? e : ::WSAGetLastError());
  }
  return basarisiz(hata);
}

Hata tcpYaz(const Soket& s, std::string_view veri, std::chrono::milliseconds sure) {
  const auto son = Saat::now() + sure;
  while (!veri.empty()) {
    // send takes an int length, so each call offers 1 MiB at most. The system may take less, and
    // remove_prefix moves on by what it took.
    const int parca = static_cast<int>(std::min<std::size_t>(veri.size(), 1 << 20));
    const int n = ::send(tut(s), veri.data(), parca, 0);
    if (n > 0) {
      veri.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n == SOCKET_ERROR) {
      const int e = ::WSAGetLastError();
      if (e != WSAEWOULDBLOCK && e != WSAEINTR) return sistemHatasi(e);
    }
    // Reached only when nothing was taken: waits for room in the send buffer, then tries again
    // with what is left of veri.
    WSAPOLLFD p{tut(s), POLLWRNORM, 0};
    if (::WSAPoll(&p, 1, kalanMs(son)) == 0) return "yazma zaman aşımı";
  }
  return {};
}

Okuma oku(const Soket& s, std::span<char> tampon) {
  // The cut to 1 MiB fits the int length and loses nothing: the rest of the stream stays for the
  // next oku.
  const int boy = static_cast<int>(std::min<std::size_t>(tampon.size(), 1 << 20));
  return okumaSonucu(::recv(tut(s), tampon.data(), boy, 0));
}

void kes(const Soket& s) { ::shutdown(tut(s), SD_BOTH); }

Sonuc<std::optional<Soket>> udpAc(std::uint16_t port) {
  Soket s(no(soketAc(AF_INET, SOCK_DGRAM, IPPROTO_UDP)));
  if (!s.gecerli()) return basarisiz(sistemHatasi(::WSAGetLastError()));
  // Without it another program could bind the same port and take the call's audio.
  BOOL yalniz = TRUE;
  ::setsockopt(tut(s), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yalniz), sizeof yalniz);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(port);
  // A failed bind is a success holding an empty optional, which lets the caller tell it from
  // having no socket at all.
  if (::bind(tut(s), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return std::optional<Soket>();
  return std::optional<Soket>(std::move(s));
}

bool udpGonder(const Soket& s, std::span<const std::uint8_t> d, std::uint32_t ip, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(ip);
  a.sin_port = htons(port);
  const int boy = static_cast<int>(std::min<std::size_t>(d.size(), 65535));
  // The result is compared with the full size, not with boy: a d of 70,000 bytes is cut to 65535
  // and so can never count as sent whole.
  return ::sendto(tut(s), reinterpret_cast<const char*>(d.data()), boy, 0, reinterpret_cast<const sockaddr*>(&a),
                  sizeof a) == static_cast<int>(d.size());
}

Sonuc<Soket> udpAdresteAc(const SoketAdresi& yerel) {
  // Needed before adresYaz, whose inet_pton would otherwise run before soketAc has started
  // Winsock.
  winsockHazir();
  sockaddr_storage a{};
  socklen_t l = 0;
  if (!adresYaz(yerel, a, l)) return basarisiz("adres değil: " + yerel.ip);
  Soket s(no(soketAc(a.ss_family, SOCK_DGRAM, IPPROTO_UDP)));
  if (!s.gecerli()) return basarisiz(sistemHatasi(::WSAGetLastError()));
  // Has to be set before bind to take effect.
  BOOL yalniz = TRUE;
  ::setsockopt(tut(s), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yalniz), sizeof yalniz);
  if (::bind(tut(s), reinterpret_cast<sockaddr*>(&a), l) != 0) return basarisiz(sistemHatasi(::WSAGetLastError()));
  return s;
}

bool udpGonder(const Soket& s, std::span<const std::uint8_t> d, const SoketAdresi& hedef) {
  sockaddr_storage a{};
  socklen_t l = 0;
  const int boy = static_cast<int>(std::min<std::size_t>(d.size(), 65535));
  // When hedef.ip is no numeric address, adresYaz is false and nothing is sent. A target of the
  // other family makes sendto fail, which also gives false.
  return adresYaz(hedef, a, l) && ::sendto(tut(s), reinterpret_cast<const char*>(d.data()), boy, 0,
                                           reinterpret_cast<const sockaddr*>(&a), l) == static_cast<int>(d.size());
}

Okuma udpAl(const Soket& s, std::span<std::uint8_t> tampon, SoketAdresi& kaynak) {
  sockaddr_storage k{};
  int l = sizeof k;
  const int boy = static_cast<int>(std::min<std::size_t>(tampon.size(), 65535));
  // Winsock reports a datagram longer than the buffer as an error, so tampon must have room for
  // the largest one expected.
  const int n = ::recvfrom(tut(s), reinterpret_cast<char*>(tampon.data()), boy, 0, reinterpret_cast<sockaddr*>(&k), &l);
  Okuma o = okumaSonucu(n);
  if (n != SOCKET_ERROR) kaynak = adresOku(k);
  return o;
}

SoketAdresi yerelAdres(const Soket& s) {
  // Stays zeroed when the call fails, and adresOku then returns an empty address.
  sockaddr_storage a{};
  int l = sizeof a;
  ::getsockname(tut(s), reinterpret_cast<sockaddr*>(&a), &l);
  return adresOku(a);
}

SoketAdresi esAdresi(const Soket& s) {
  // For a socket with no peer getpeername fails, and the zeroed family makes adresOku return an
  // empty address.
  sockaddr_storage a{};
  int l = sizeof a;
  ::getpeername(tut(s), reinterpret_cast<sockaddr*>(&a), &l);
  return adresOku(a);
}

bool okunabilir(const Soket& s, const Durdurucu& dur) {
  for (;;) {
    WSAPOLLFD p[2] = {{tut(s), POLLRDNORM, 0}, {tut(dur.soket()), POLLRDNORM, 0}};
    const int n = ::WSAPoll(p, 2, -1);
    // The stop comes before the data, so a busy peer cannot hold back a thread told to end. A
    // failed wait also returns false and looks like a stop to the caller.
    if (n == SOCKET_ERROR || p[1].revents) return false;
    if (p[0].revents) return true;
  }
}

bool okunabilir(const Soket& s, int ms) {
  WSAPOLLFD p{tut(s), POLLRDNORM, 0};
  // Errors and hang-ups count as readable too, so the read that follows must be ready to get one.
  return ::WSAPoll(&p, 1, ms) > 0;
}

}  // namespace santral::soket
