#pragma once
// Plain non-blocking sockets for the programs that talk to a peer from threads of their
// own: the AI endpoint's SIP call (yz_sip.cpp) and the phone simulator (tools/telefon).
// TCP connections, UDP sockets and a stop signal that wakes every thread waiting with it.
// Error texts are the system's own. The system's side is in soket_<platform>.cpp.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "santral/temel/hata.h"

namespace santral::soket {

// Owns one socket of the system (or, for Durdurucu, what stands for one); moves, closes
// when destroyed.
class Soket {
 public:
  Soket() = default;
  explicit Soket(std::intptr_t h) : h_(h) {}
  Soket(Soket&& o) noexcept : h_(o.h_) { o.h_ = -1; }
  Soket& operator=(Soket&& o) noexcept {
    if (this != &o) {
      kapat();
      h_ = o.h_;
      o.h_ = -1;
    }
    return *this;
  }
  ~Soket() { kapat(); }
  std::intptr_t operator*() const { return h_; }
  bool gecerli() const { return h_ != -1; }
  void kapat();

 private:
  std::intptr_t h_ = -1;
};

// The address of a socket's end: "ip:port", an IPv6 address in brackets.
struct SoketAdresi {
  std::string ip, tam;
  std::uint16_t port = 0;
  std::optional<std::uint32_t> ipv4;  // host order, for an IPv4 end
};

// What one read gave: bytes (n > 0), the end of the stream (n == 0), nothing yet
// (n < 0, tekrar), or an error (n < 0, hata).
struct Okuma {
  std::ptrdiff_t n = -1;
  bool tekrar = false;
  std::string hata;
};

// A signal that, once given, makes every okunabilir waiting with it return false.
class Durdurucu {
 public:
  static Sonuc<Durdurucu> ac();
  void ver();
  const Soket& soket() const { return s_; }

 private:
  Soket s_;
};

// A numeric IPv4 or IPv6 address text.
bool ipMetni(const std::string& host);
// The first IPv4 address of `host`, with `port` (host order each).
std::optional<std::pair<std::uint32_t, std::uint16_t>> ipv4Coz(const std::string& host, const std::string& port);

// Connects to the first address of `host` that takes it within `sure` altogether;
// "zaman aşımı" when the time ran out, "adres yok" for a name with no address. Small
// writes leave at once (no Nagle delay).
Sonuc<Soket> tcpBaglan(const std::string& host, const std::string& port, std::chrono::milliseconds sure);
// Writes all of `veri`, waiting at most `sure`; "yazma zaman aşımı" when it ran out.
Hata tcpYaz(const Soket& s, std::string_view veri, std::chrono::milliseconds sure);
// Reads what is there without waiting.
Okuma oku(const Soket& s, std::span<char> tampon);
// Ends both directions of a TCP connection at once (the peer sees the end, writes fail);
// the socket stays open until closed.
void kes(const Soket& s);

// A UDP socket bound to `port` on every IPv4 interface: the error when no socket could be
// made, none when the port is taken.
Sonuc<std::optional<Soket>> udpAc(std::uint16_t port);
// A UDP socket bound to the numeric address `yerel` (IPv4 or IPv6; port 0 takes a free
// one).
Sonuc<Soket> udpAdresteAc(const SoketAdresi& yerel);
// Sends one datagram to an IPv4 end without waiting; true when it went whole.
bool udpGonder(const Soket& s, std::span<const std::uint8_t> d, std::uint32_t ip, std::uint16_t port);
// The same to the numeric address of `hedef` (IPv4 or IPv6, as the socket's family).
bool udpGonder(const Soket& s, std::span<const std::uint8_t> d, const SoketAdresi& hedef);
// Receives one datagram without waiting, and where it came from.
Okuma udpAl(const Soket& s, std::span<std::uint8_t> tampon, SoketAdresi& kaynak);

SoketAdresi yerelAdres(const Soket& s);
SoketAdresi esAdresi(const Soket& s);

// Waits until `s` is readable (true) or `dur` is given (false).
bool okunabilir(const Soket& s, const Durdurucu& dur);
// Waits at most `ms` for `s` to become readable.
bool okunabilir(const Soket& s, int ms);

}  // namespace santral::soket
