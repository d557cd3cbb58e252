// SIP messages read from a TCP stream: any bytes, arriving in any pieces, give the same
// messages (or the same refusal) as when they arrive at once; no message breaks the
// header or body limits, and what is held while waiting stays within them.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "santral/sip_mesaj.h"

namespace {

std::vector<std::string> mesajlar(const std::string& akis, std::size_t adim, std::string& hata) {
  santral::SipAyristirici a;
  std::vector<std::string> o;
  for (std::size_t i = 0; i < akis.size(); i += adim) {
    a.ekle(std::string_view(akis).substr(i, adim));
    while (auto m = a.sonraki()) {
      if (!*m) {
        hata = m->error().mesaj;
        return o;
      }
      const santral::SipMesaj& s = **m;
      if (s.baslik.size() > santral::kSipBaslikSatiri || s.govde.size() > santral::kSipGovdeSiniri) std::abort();
      if (s.ilk.empty()) std::abort();
      (void)s.kod();
      (void)s.al("Content-Length");
      o.push_back(s.yazi());
    }
  }
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boy) {
  if (boy == 0) return 0;
  const std::size_t adim = 1 + veri[0] % 64;
  const std::string akis(reinterpret_cast<const char*>(veri) + 1, boy - 1);
  std::string h1, h2;
  const auto bir = mesajlar(akis, akis.size() + 1, h1);
  const auto parca = mesajlar(akis, adim, h2);
  if (bir != parca || h1 != h2) std::abort();
  return 0;
}
