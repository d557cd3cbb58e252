// The network units' system side on Windows.
#include "santral/win32.h"
#include <iphlpapi.h>
#include <timeapi.h>
#include <io.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <vector>

#include "santral/ag_sistem.h"
#include "santral/esleme.h"

// Documented for Windows 10 1803 and later; older headers lack the name.
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace santral {

struct TikBekleyici::Ic {
  HANDLE zaman = nullptr;
  bool donemAlindi = false;  // timeBeginPeriod(1) is in force for this waiter
};

// A high-resolution timer where the system has one (Windows 10 1803 on); else a plain one
// with the system's timer period raised to 1 ms for as long as the waiter lives.
TikBekleyici::TikBekleyici() : ic_(new Ic) {
  ic_->zaman = ::CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
  if (!ic_->zaman) {
    ic_->donemAlindi = ::timeBeginPeriod(1) == TIMERR_NOERROR;
    ic_->zaman = ::CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
  }
}

TikBekleyici::~TikBekleyici() {
  if (ic_->zaman) ::CloseHandle(ic_->zaman);
  if (ic_->donemAlindi) ::timeEndPeriod(1);
}

void TikBekleyici::bekle(std::chrono::steady_clock::time_point son) {
  const auto kalan = son - std::chrono::steady_clock::now();
  if (kalan <= std::chrono::steady_clock::duration::zero()) return;
  // A negative due time is relative, in units of 100 ns.
  LARGE_INTEGER ne{};
  ne.QuadPart = -std::max<long long>(1, std::chrono::duration_cast<std::chrono::nanoseconds>(kalan).count() / 100);
  if (ic_->zaman && ::SetWaitableTimer(ic_->zaman, &ne, 0, nullptr, nullptr, FALSE) &&
      ::WaitForSingleObject(ic_->zaman, INFINITE) == WAIT_OBJECT_0)
    return;
  std::this_thread::sleep_until(son);  // no timer: the runtime's own sleep
}

std::string saatOnceligiAl() {
  if (const char* e = std::getenv("KVX_SAAT_ONCELIK"); e && std::string_view(e) == "0") return "olağan öncelik";
  if (::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL))
    return "yüksek öncelik (THREAD_PRIORITY_TIME_CRITICAL)";
  if (::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_HIGHEST)) return "yüksek öncelik (THREAD_PRIORITY_HIGHEST)";
  return "olağan öncelik";
}

// Asio reports Winsock's codes, and a connection reset before AcceptEx completed as
// connection_aborted.
bool kabulHatasiGecici(int no) {
  switch (no) {
    case WSAEMFILE: case WSAENOBUFS: case ERROR_NOT_ENOUGH_MEMORY: case ERROR_OUTOFMEMORY: case WSAEWOULDBLOCK:
    case WSAEINTR: case WSAEACCES: case WSAECONNABORTED: case WSAECONNRESET: case WSAETIMEDOUT: case WSAENOPROTOOPT:
    case WSAENETDOWN: case WSAENETUNREACH: case WSAEHOSTDOWN: case WSAEHOSTUNREACH: case WSAEOPNOTSUPP:
    case ERROR_NETNAME_DELETED: case WSAENETRESET:
      return true;
    default:
      return false;
  }
}

int dinlemeyeHazirla(std::uintptr_t soket, bool) {
  const BOOL evet = TRUE;
  if (::setsockopt(static_cast<SOCKET>(soket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&evet),
                   sizeof evet) != 0)
    return ::WSAGetLastError();
  return 0;
}

namespace {

std::string utf8(const wchar_t* w) {
  if (!w || !*w) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string s(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  s.resize(static_cast<std::size_t>(n - 1));
  return s;
}

}  // namespace

// An adapter's unicast addresses; it counts as up when its operational status is.
std::vector<ArayuzAdresi> arayuzAdresleri() {
  std::vector<ArayuzAdresi> sonuc;
  constexpr ULONG kBayrak = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  std::vector<unsigned char> tampon(16 * 1024);
  ULONG boy = static_cast<ULONG>(tampon.size());
  ULONG r = ERROR_BUFFER_OVERFLOW;
  // The list may grow between the call that sizes it and the one that fills it.
  for (int deneme = 0; deneme < 3 && r == ERROR_BUFFER_OVERFLOW; ++deneme) {
    tampon.resize(boy);
    r = ::GetAdaptersAddresses(AF_UNSPEC, kBayrak, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(tampon.data()),
                               &boy);
  }
  if (r != NO_ERROR) return sonuc;
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(tampon.data()); a; a = a->Next) {
    const std::string ad = utf8(a->FriendlyName);
    for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
      const sockaddr* sa = u->Address.lpSockaddr;
      if (!sa) continue;
      char metin[INET6_ADDRSTRLEN] = {};
      const void* adres = nullptr;
      if (sa->sa_family == AF_INET) adres = &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr;
      else if (sa->sa_family == AF_INET6) adres = &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr;
      else continue;
      if (!::inet_ntop(sa->sa_family, adres, metin, sizeof metin)) continue;
      sonuc.push_back({ad, metin, a->OperStatus == IfOperStatusUp});
    }
  }
  return sonuc;
}

}  // namespace santral
