// STUN answers: any datagram is read without going past its end, and only a Binding
// success carrying the request's transaction ID yields an address.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "santral/sip_mesaj.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boy) {
  santral::StunKimlik kimlik{};
  if (boy >= 20) std::memcpy(kimlik.data(), veri + 8, kimlik.size());  // let the fuzzer match it
  const auto c = santral::stunCevap(std::span(veri, boy), kimlik);
  if (c && (boy < 20 || veri[0] != 0x01 || veri[1] != 0x01)) std::abort();
  return 0;
}
