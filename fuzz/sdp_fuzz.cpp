// The far side's SDP: any body gives an address, port and payload type it names, or one
// of the two refusals.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "santral/sip_mesaj.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boy) {
  const std::string_view govde(reinterpret_cast<const char*>(veri), boy);
  const auto h = santral::sdpHedef(govde);
  if (h) {
    if (h->port == 0 || (h->yuk != 0 && h->yuk != 8)) std::abort();
    if (!santral::sdpAdres(govde)) std::abort();
  } else if (h.error().mesaj != "karşı tarafın ses adresi yok" &&
             h.error().mesaj != "karşı taraf PCMU ya da PCMA kabul etmiyor") {
    std::abort();
  }
  (void)santral::sdpOzet(govde);
  return 0;
}
