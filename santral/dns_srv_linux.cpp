// The SRV lookup of the SIP server on Linux: the resolver library, asked directly.
#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netinet/in.h>
#include <resolv.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "santral/yz_sip.h"

namespace santral {

std::optional<std::pair<std::string, std::uint16_t>> sipSrv(const std::string& ad) {
  struct __res_state st {};
  if (::res_ninit(&st) != 0) return std::nullopt;
  // Closes the resolver state on each of the many returns below; declared only after res_ninit
  // succeeded.
  struct Kapat {
    res_state p;
    ~Kapat() { ::res_nclose(p); }
  } kapat{&st};
  // A non-empty KVX_DNS replaces the system's server list with one IPv4 server, port 53 unless
  // given.
  if (const char* dns = std::getenv("KVX_DNS"); dns && *dns) {
    auto [ip, port] = sipSunucuBol(dns);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port.empty() ? 53 : static_cast<std::uint16_t>(std::atoi(port.c_str())));
    if (::inet_pton(AF_INET, ip.c_str(), &a.sin_addr) != 1) return std::nullopt;
    st.nscount = 1;
    st.nsaddr_list[0] = a;
  }
  std::array<unsigned char, 4096> cevap;
  const int n = ::res_nquery(&st, ("_sip._tcp." + ad).c_str(), ns_c_in, ns_t_srv, cevap.data(), cevap.size());
  if (n <= 0) return std::nullopt;
  ns_msg m;
  // res_nquery may report the full length of an answer that did not fit, so the length is capped
  // at the buffer.
  if (::ns_initparse(cevap.data(), std::min(n, static_cast<int>(cevap.size())), &m) != 0) return std::nullopt;
  for (int i = 0; i < ns_msg_count(m, ns_s_an); ++i) {
    ns_rr rr;
    if (::ns_parserr(&m, ns_s_an, i, &rr) != 0) return std::nullopt;
    // SRV data is priority, weight and port, two bytes each, then the target name: at least 7
    // bytes. The port is big-endian, so 0x13 0xC4 gives 5060.
    if (ns_rr_type(rr) != ns_t_srv || ns_rr_rdlen(rr) < 7) continue;
    const unsigned char* v = ns_rr_rdata(rr);
    const auto port = static_cast<std::uint16_t>(v[4] << 8 | v[5]);
    char hedef[NS_MAXDNAME];
    if (::dn_expand(ns_msg_base(m), ns_msg_end(m), v + 6, hedef, sizeof hedef) < 0) return std::nullopt;
    std::string h = hedef;
    if (h.ends_with('.')) h.pop_back();
    // A target of just the root means the service is not offered there.
    if (h.empty()) return std::nullopt;
    return std::pair{h, port};
  }
  return std::nullopt;
}

}  // namespace santral
