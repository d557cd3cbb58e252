// Client frames of the computer's phone link: any bytes, arriving in any pieces, give the
// same frames (or the same refusal) as when they arrive at once, and no frame is longer
// than the link takes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "santral/ws_cerceve.h"

namespace {

// Every frame taken from `akis` fed `adim` bytes at a time, and the refusal that ended it.
std::vector<santral::WsCerceve> cerceveler(const std::string& akis, std::size_t adim, std::string& hata) {
  std::vector<santral::WsCerceve> o;
  std::string tampon;
  for (std::size_t i = 0; i < akis.size(); i += adim) {
    tampon.append(akis, i, adim);
    for (;;) {
      auto c = santral::wsCerceveAl(tampon);
      if (!c) {
        hata = c.error().mesaj;
        return o;
      }
      if (!*c) break;
      if ((*c)->yuk.size() > santral::kWsEnBuyukYuk) std::abort();
      o.push_back(std::move(**c));
    }
    // Waiting for more: never more than one frame's header and payload held.
    if (tampon.size() > 14 + santral::kWsEnBuyukYuk) std::abort();
  }
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boyut) {
  if (boyut < 1) return 0;
  const std::size_t adim = 1 + veri[0] % 64;
  const std::string akis(reinterpret_cast<const char*>(veri + 1), boyut - 1);
  std::string hataBir, hataParca;
  auto bir = cerceveler(akis, akis.size() + 1, hataBir);
  auto parca = cerceveler(akis, adim, hataParca);
  if (hataBir != hataParca || bir.size() != parca.size()) std::abort();
  for (std::size_t i = 0; i < bir.size(); ++i)
    if (bir[i].kod != parca[i].kod || bir[i].yuk != parca[i].yuk) std::abort();
  return 0;
}
