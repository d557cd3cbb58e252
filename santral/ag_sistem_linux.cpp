// The network units' system side on Linux.
#include "santral/ag_sistem.h"

#include <ifaddrs.h>
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "santral/esleme.h"

namespace santral {

// Empty, as sleep_until needs no state; ic_ stays null. The type must still be complete before the
// destructor, since unique_ptr's deleter needs its size.
struct TikBekleyici::Ic {};
TikBekleyici::TikBekleyici() = default;
TikBekleyici::~TikBekleyici() = default;
void TikBekleyici::bekle(std::chrono::steady_clock::time_point son) { std::this_thread::sleep_until(son); }

// Real-time FIFO at a modest priority, else the lowest nice value RLIMIT_NICE allows.
std::string saatOnceligiAl() {
  if (const char* e = std::getenv("KVX_SAAT_ONCELIK"); e && std::string_view(e) == "0") return "olağan öncelik";
  sched_param p{};
  p.sched_priority = 10;
  // pthread_setschedparam returns its error instead of setting errno; without the privilege for
  // real-time scheduling the nice value is tried next.
  if (::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &p) == 0) return "gerçek zamanlı öncelik (SCHED_FIFO 10)";
  // On Linux a nice value belongs to a thread, so the thread id limits the change to the caller.
  const pid_t is = ::gettid();
  // -1 is also a valid nice value, so only errno, cleared first, tells a failure of getpriority.
  errno = 0;
  const int simdiki = ::getpriority(PRIO_PROCESS, static_cast<id_t>(is));
  // Climbs from the strongest value, so the first success is the lowest allowed. It stops below
  // the current value: from 0 it tries -20 to -1 and never worsens the thread.
  if (errno == 0)
    for (int n = -20; n < simdiki; ++n)
      if (::setpriority(PRIO_PROCESS, static_cast<id_t>(is), n) == 0) return fmt::format("nice {}", n);
  return "olağan öncelik";
}

// Linux passes the connection's pending network error on to accept.
bool kabulHatasiGecici(int no) {
  switch (no) {
    case EMFILE: case ENFILE: case ENOBUFS: case ENOMEM: case EAGAIN: case EINTR: case EPERM:
    case ECONNABORTED: case ECONNRESET: case ETIMEDOUT: case EPROTO: case ENOPROTOOPT: case ENETDOWN:
    case ENETUNREACH: case EHOSTDOWN: case EHOSTUNREACH: case ENONET: case EOPNOTSUPP:
      return true;
    // Anything else, such as EBADF or EINVAL, concerns the listener itself, and trying again would
    // not help.
    default:
      return false;
  }
}

int dinlemeyeHazirla(std::uintptr_t soket, bool tcp) {
  const int bir = 1;
  // UDP sockets are left alone: with this option set on both, Linux would let two of them share a
  // port.
  if (tcp && ::setsockopt(static_cast<int>(soket), SOL_SOCKET, SO_REUSEADDR, &bir, sizeof bir) != 0) return errno;
  return 0;
}

std::vector<ArayuzAdresi> arayuzAdresleri() {
  std::vector<ArayuzAdresi> sonuc;
  ifaddrs* liste = nullptr;
  // A failed query looks the same to the caller as a machine without interfaces.
  if (::getifaddrs(&liste) != 0) return sonuc;
  for (ifaddrs* i = liste; i; i = i->ifa_next) {
    // An interface may have no address, and its pointer is then null.
    if (!i->ifa_addr) continue;
    char metin[INET6_ADDRSTRLEN] = {};
    const int aile = i->ifa_addr->sa_family;
    const void* adres = nullptr;
    if (aile == AF_INET) adres = &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr;
    else if (aile == AF_INET6) adres = &reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr;
    else continue;
    if (!::inet_ntop(aile, adres, metin, sizeof metin)) continue;
    // One entry for each address, so an interface with IPv4 and IPv6 appears twice.
    sonuc.push_back({i->ifa_name ? i->ifa_name : "", metin, (i->ifa_flags & IFF_UP) != 0});
  }
  ::freeifaddrs(liste);
  return sonuc;
}

}  // namespace santral
