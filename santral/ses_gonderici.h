#pragma once
// Sending one mixing tick's audio datagrams from the exchange's UDP socket.
#include <cstddef>
#include <span>
#include <vector>

#include <sys/socket.h>

#include "santral/santral.h"

namespace santral {

// Sends the datagrams a pass leaves in Santral::gidenSes without ever waiting: one
// sendmmsg call per tick (per 1,024 datagrams). Thread-safety: one user at a time (the
// clock's thread); its buffers are reused from tick to tick.
class SesGonderici {
 public:
  // Sends from a duplicate of `fd`, so that the clock never shares the socket object of
  // the receiving task. `v6`: an IPv6 socket, which reaches IPv4 peers by their mapped
  // address; an IPv4 socket cannot reach an IPv6 peer and skips it.
  SesGonderici(int fd, bool v6);
  ~SesGonderici();
  SesGonderici(const SesGonderici&) = delete;
  SesGonderici& operator=(const SesGonderici&) = delete;

  // Sends each datagram once; returns how many the kernel took. A datagram it refuses is
  // lost and the batch goes on after it; a full send buffer loses the rest of the tick.
  std::size_t gonder(std::span<const Santral::GidenSes> d);
  // The same with one sendto per datagram: what gonder falls back to where the kernel has
  // no sendmmsg.
  std::size_t tekTekGonder(std::span<const Santral::GidenSes> d);

 private:
  // The socket address of `a`; false when this socket cannot reach it.
  bool adresYap(const UdpAdres& a, sockaddr_storage& ss, socklen_t& uzunluk) const;

  int fd_;
  bool v6_;
  bool sendmmsgYok_ = false;
  std::vector<mmsghdr> m_;
  std::vector<iovec> v_;
  std::vector<sockaddr_storage> a_;
};

}  // namespace santral
