#pragma once
// Socket addresses to and from the exchange's own forms, shared by the *_linux.cpp and
// *_windows.cpp socket units: both systems have the same BSD address structures. Include
// it after the system's socket headers (<netinet/in.h> and <arpa/inet.h>, or win32.h);
// it includes none itself.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

#include "santral/santral.h"
#include "santral/soket.h"

namespace santral::soket_ic {

// The socket address of `a` for an IPv6 socket (`v6`), which reaches IPv4 peers by their
// mapped address, or an IPv4 one; false when that socket cannot reach it.
inline bool adresYap(const UdpAdres& a, bool v6, sockaddr_storage& ss, socklen_t& uzunluk) {
  static constexpr std::array<std::uint8_t, 12> kEslenmis{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  ss = {};
  if (v6) {
    auto* s6 = reinterpret_cast<sockaddr_in6*>(&ss);
    s6->sin6_family = AF_INET6;
    s6->sin6_port = htons(a.kapi);
    std::memcpy(&s6->sin6_addr, a.ip.bayt.data(), 16);
    uzunluk = sizeof(sockaddr_in6);
    return true;
  }
  if (!std::equal(kEslenmis.begin(), kEslenmis.end(), a.ip.bayt.begin())) return false;
  auto* s4 = reinterpret_cast<sockaddr_in*>(&ss);
  s4->sin_family = AF_INET;
  s4->sin_port = htons(a.kapi);
  std::memcpy(&s4->sin_addr, a.ip.bayt.data() + 12, 4);
  uzunluk = sizeof(sockaddr_in);
  return true;
}

// "ip:port", an IPv6 address in brackets; empty for another family.
inline soket::SoketAdresi adresOku(const sockaddr_storage& a) {
  char ip[INET6_ADDRSTRLEN] = {};
  soket::SoketAdresi r;
  if (a.ss_family == AF_INET) {
    const auto& s = reinterpret_cast<const sockaddr_in&>(a);
    ::inet_ntop(AF_INET, &s.sin_addr, ip, sizeof ip);
    r.ip = ip;
    r.port = ntohs(s.sin_port);
    r.tam = fmt::format("{}:{}", r.ip, r.port);
    r.ipv4 = ntohl(s.sin_addr.s_addr);
  } else if (a.ss_family == AF_INET6) {
    const auto& s = reinterpret_cast<const sockaddr_in6&>(a);
    ::inet_ntop(AF_INET6, &s.sin6_addr, ip, sizeof ip);
    r.ip = ip;
    r.port = ntohs(s.sin6_port);
    r.tam = fmt::format("[{}]:{}", r.ip, r.port);
  }
  return r;
}

// The socket address of a numeric "ip" and port; false when the text is no IP address.
inline bool adresYaz(const soket::SoketAdresi& a, sockaddr_storage& ss, socklen_t& uzunluk) {
  ss = {};
  auto* s4 = reinterpret_cast<sockaddr_in*>(&ss);
  auto* s6 = reinterpret_cast<sockaddr_in6*>(&ss);
  if (::inet_pton(AF_INET, a.ip.c_str(), &s4->sin_addr) == 1) {
    s4->sin_family = AF_INET;
    s4->sin_port = htons(a.port);
    uzunluk = sizeof(sockaddr_in);
    return true;
  }
  if (::inet_pton(AF_INET6, a.ip.c_str(), &s6->sin6_addr) == 1) {
    s6->sin6_family = AF_INET6;
    s6->sin6_port = htons(a.port);
    uzunluk = sizeof(sockaddr_in6);
    return true;
  }
  return false;
}

}  // namespace santral::soket_ic
