// The audio sender on Linux: sendmmsg, with sendto where the kernel lacks it.
#include "santral/ses_gonderici.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "santral/soket_adresi_ic.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace santral {

struct SesGonderici::Ic {
  int fd;
  bool v6;
  bool sendmmsgYok = false;
  std::vector<mmsghdr> m;
  std::vector<iovec> v;
  std::vector<sockaddr_storage> a;

  bool adresYap(const UdpAdres& a, sockaddr_storage& ss, socklen_t& uzunluk) const {
    return soket_ic::adresYap(a, v6, ss, uzunluk);
  }
};

SesGonderici::SesGonderici(SoketTutamaci soket, bool v6)
    : ic_(new Ic{::dup(static_cast<int>(soket)), v6}) {
  // Room for a whole tick of a large exchange (1,000 legs): datagrams not yet on the wire
  // stay charged to the socket, and a full buffer loses the rest of the tick. The kernel
  // caps the size at its wmem_max.
  int boy = 4 << 20;
  ::setsockopt(ic_->fd, SOL_SOCKET, SO_SNDBUF, &boy, sizeof boy);
}
SesGonderici::~SesGonderici() { ::close(ic_->fd); }

std::size_t SesGonderici::tekTekGonder(std::span<const Santral::GidenSes> d) {
  std::size_t giden = 0;
  sockaddr_storage ss;
  socklen_t uzunluk;
  for (const auto& g : d)
    if (ic_->adresYap(g.adres, ss, uzunluk) &&
        ::sendto(ic_->fd, g.datagram.data(), g.datagram.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&ss),
                 uzunluk) >= 0)
      ++giden;
  return giden;
}

std::size_t SesGonderici::gonder(std::span<const Santral::GidenSes> d) {
  Ic& c = *ic_;
  if (c.sendmmsgYok) return tekTekGonder(d);
  if (c.m.size() < d.size()) {
    c.m.resize(d.size());
    c.v.resize(d.size());
    c.a.resize(d.size());
  }
  std::size_t n = 0;
  for (const auto& g : d) {
    mmsghdr& m = c.m[n];
    m = {};
    if (!c.adresYap(g.adres, c.a[n], m.msg_hdr.msg_namelen)) continue;
    c.v[n] = {const_cast<std::uint8_t*>(g.datagram.data()), g.datagram.size()};
    m.msg_hdr.msg_name = &c.a[n];
    m.msg_hdr.msg_iov = &c.v[n];
    m.msg_hdr.msg_iovlen = 1;
    ++n;
  }
  // sendmmsg stops at the first datagram the kernel refuses and reports those before it;
  // the call that starts with the refused one reports its error.
  std::size_t i = 0, giden = 0;
  while (i < n) {
    const auto parca = static_cast<unsigned>(std::min<std::size_t>(n - i, 1024));
    const int r = ::sendmmsg(c.fd, &c.m[i], parca, MSG_DONTWAIT);
    if (r > 0) {
      i += static_cast<std::size_t>(r);
      giden += static_cast<std::size_t>(r);
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      break;  // the send buffer is full: the rest of this tick would fail alike
    } else if (errno == ENOSYS) {
      c.sendmmsgYok = true;  // from now on one sendto each, starting with the rest of this tick
      for (; i < n; ++i)
        if (::sendto(c.fd, c.v[i].iov_base, c.v[i].iov_len, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&c.a[i]),
                     c.m[i].msg_hdr.msg_namelen) >= 0)
          ++giden;
    } else {
      ++i;  // this one is lost, as a failed sendto would be
    }
  }
  return giden;
}

}  // namespace santral
