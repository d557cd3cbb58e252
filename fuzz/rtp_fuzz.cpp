// RTP headers: any datagram gives a header length that, when the datagram is said to hold
// it, lies within the datagram, so the payload taken after it never reads past the end.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "santral/sip_mesaj.h"
#include "santral/yz_ses.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boy) {
  const std::span d(veri, boy);
  const santral::RtpBaslik r = santral::rtpBaslik(d);
  if (r.yuk == santral::kRtpDegil) return 0;
  if (r.yuk > 127 || boy < 12) std::abort();
  if (!r.tam) return 0;
  if (r.uzunluk > boy) std::abort();
  std::int16_t tasinan = 0;
  const auto ornek = santral::g711Yukselt(d.subspan(r.uzunluk), r.yuk, tasinan);
  if (ornek.size() != 2 * (boy - r.uzunluk)) std::abort();
  return 0;
}
