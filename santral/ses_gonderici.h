#pragma once
// Sending one mixing tick's audio datagrams from the exchange's UDP socket. The system's
// side lives in ses_gonderici_<platform>.cpp.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "santral/santral.h"

namespace santral {

// A socket of the system as Asio's native_handle gives it: a descriptor on Linux, a
// SOCKET on Windows. Both fit in this type.
using SoketTutamaci = std::uintptr_t;

// Sends the datagrams a pass leaves in Santral::gidenSes without ever waiting: on Linux
// one sendmmsg call per tick (per 1,024 datagrams), elsewhere one send each.
// Thread-safety: one user at a time (the clock's thread); its buffers are reused from tick
// to tick.
class SesGonderici {
 public:
  // Sends from a duplicate of `soket`, so that the clock never shares the socket object of
  // the receiving task. `v6`: an IPv6 socket, which reaches IPv4 peers by their mapped
  // address; an IPv4 socket cannot reach an IPv6 peer and skips it.
  SesGonderici(SoketTutamaci soket, bool v6);
  ~SesGonderici();
  SesGonderici(const SesGonderici&) = delete;
  SesGonderici& operator=(const SesGonderici&) = delete;

  // Sends each datagram once; returns how many the system took. A datagram it refuses is
  // lost and the batch goes on after it; a full send buffer loses the rest of the tick.
  std::size_t gonder(std::span<const Santral::GidenSes> d);
  // The same with one send per datagram: what gonder falls back to where the system has
  // no batch send.
  std::size_t tekTekGonder(std::span<const Santral::GidenSes> d);

 private:
  struct Ic;
  std::unique_ptr<Ic> ic_;
};

}  // namespace santral
