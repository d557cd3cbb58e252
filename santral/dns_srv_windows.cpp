// The SRV lookup of the SIP server on Windows: the DNS client service (DnsQuery).
#include "santral/win32.h"
#include <windns.h>

#include <cstdlib>
#include <memory>

#include "santral/yz_sip.h"

namespace santral {

// KVX_DNS names the server as the server list of the query; that list has no ports, so a
// port other than 53 cannot be honoured and the lookup fails instead of asking elsewhere.
std::optional<std::pair<std::string, std::uint16_t>> sipSrv(const std::string& ad) {
  IP4_ARRAY sunucular{};
  PIP4_ARRAY liste = nullptr;
  DWORD secenek = DNS_QUERY_STANDARD;
  if (const char* dns = std::getenv("KVX_DNS"); dns && *dns) {
    auto [ip, port] = sipSunucuBol(dns);
    if (!port.empty() && std::atoi(port.c_str()) != 53) return std::nullopt;
    IN_ADDR a{};
    if (::inet_pton(AF_INET, ip.c_str(), &a) != 1) return std::nullopt;
    sunucular.AddrCount = 1;
    sunucular.AddrArray[0] = a.S_un.S_addr;
    liste = &sunucular;
    secenek |= DNS_QUERY_BYPASS_CACHE;
  }
  PDNS_RECORDA kayitlar = nullptr;
  if (::DnsQuery_UTF8(("_sip._tcp." + ad).c_str(), DNS_TYPE_SRV, secenek, liste, &kayitlar, nullptr) != 0 ||
      !kayitlar)
    return std::nullopt;
  std::unique_ptr<DNS_RECORDA, void (*)(DNS_RECORDA*)> tut(kayitlar, [](DNS_RECORDA* p) { ::DnsFree(p, DnsFreeRecordList); });
  for (const DNS_RECORDA* r = kayitlar; r; r = r->pNext) {
    if (r->wType != DNS_TYPE_SRV || r->Flags.S.Section != DnsSectionAnswer) continue;
    std::string h = r->Data.SRV.pNameTarget ? r->Data.SRV.pNameTarget : "";
    if (h.ends_with('.')) h.pop_back();
    if (h.empty()) return std::nullopt;
    return std::pair{h, static_cast<std::uint16_t>(r->Data.SRV.wPort)};
  }
  return std::nullopt;
}

}  // namespace santral
