// Device messages and the handshake's first line: any bytes a peer can send must decode
// or be refused without a crash, and what decodes must encode again.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "santral/el_sikisma.h"
#include "santral/mesaj.h"
#include "santral/temel/kodlama.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boyut) {
  if (boyut > santral::kEnUzunSatir) return 0;  // a longer line ends the connection unread
  static santral::Anahtar kimlik = santral::geciciAnahtar();
  static std::string pkix = santral::base64(santral::pkixBaytlari(kimlik.get()));
  std::string_view satir(reinterpret_cast<const char*>(veri), boyut);
  santral::Mesaj m;
  if (santral::jsonOku(satir, m)) return 0;
  santral::Mesaj geri;
  if (santral::jsonOku(santral::jsonYaz(m), geri)) std::abort();  // what we write we must read
  santral::ElSikisma es;
  auto soru = santral::soruHazirla(kimlik.get(), pkix, m, es);
  if (soru) santral::cevapDogrula(es, m);
  return 0;
}
