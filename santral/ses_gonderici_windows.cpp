// The audio sender on Windows: one non-blocking sendto per datagram from a duplicate of
// the exchange's socket.
#include "santral/win32.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "santral/ses_gonderici.h"
#include "santral/soket_adresi_ic.h"

namespace santral {

struct SesGonderici::Ic {
  SOCKET s = INVALID_SOCKET;
  bool sahip = false;  // s is this sender's own duplicate, closed with it
  bool v6 = false;

  bool adresYap(const UdpAdres& a, sockaddr_storage& ss, socklen_t& uzunluk) const {
    return soket_ic::adresYap(a, v6, ss, uzunluk);
  }
};

SesGonderici::SesGonderici(SoketTutamaci soket, bool v6) : ic_(new Ic) {
  ic_->v6 = v6;
  const auto asil = static_cast<SOCKET>(soket);
  // A duplicate in this process is a handle of its own on the same socket: sends from it
  // never touch the handle the receiving task has bound to its completion port.
  WSAPROTOCOL_INFOW bilgi{};
  if (::WSADuplicateSocketW(asil, ::GetCurrentProcessId(), &bilgi) == 0)
    ic_->s = ::WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &bilgi, 0,
                          WSA_FLAG_NO_HANDLE_INHERIT);
  if (ic_->s != INVALID_SOCKET) {
    ic_->sahip = true;
  } else {
    ic_->s = asil;  // sending from the shared handle still works; it is then not closed here
  }
  // Overlapped receives on the shared socket are not affected by this; sends never wait.
  u_long bloksuz = 1;
  ::ioctlsocket(ic_->s, FIONBIO, &bloksuz);
  // Room for a whole tick of a large exchange (1,000 legs).
  int boy = 4 << 20;
  ::setsockopt(ic_->s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&boy), sizeof boy);
}

SesGonderici::~SesGonderici() {
  if (ic_->sahip) ::closesocket(ic_->s);
}

std::size_t SesGonderici::tekTekGonder(std::span<const Santral::GidenSes> d) {
  std::size_t giden = 0;
  sockaddr_storage ss;
  socklen_t uzunluk = 0;
  for (const auto& g : d) {
    if (!ic_->adresYap(g.adres, ss, uzunluk)) continue;
    const int n = ::sendto(ic_->s, reinterpret_cast<const char*>(g.datagram.data()), static_cast<int>(g.datagram.size()),
                           0, reinterpret_cast<const sockaddr*>(&ss), uzunluk);
    if (n != SOCKET_ERROR) {
      ++giden;
    } else if (::WSAGetLastError() == WSAEWOULDBLOCK) {
      break;  // the send buffer is full: the rest of this tick would fail alike
    }
  }
  return giden;
}

std::size_t SesGonderici::gonder(std::span<const Santral::GidenSes> d) { return tekTekGonder(d); }

}  // namespace santral
