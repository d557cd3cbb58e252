// Untrusted input into the session cipher: a line from the device's TCP stream and a
// datagram from the network. Neither may crash, and the round trips below must hold.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "santral/el_sikisma.h"
#include "santral/sifre.h"

namespace {

using namespace santral;

AnahtarCifti sabitAnahtarlar() {
  const std::array<std::uint8_t, 32> sir = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                            17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
  const std::array<std::uint8_t, 32> tuz = {};
  auto a = anahtarlariTuret(sir, tuz);
  if (!a) std::abort();
  return std::move(*a);
}

void gerekli(bool kosul) {
  if (!kosul) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boy) {
  if (boy > kEnUzunSatir) return 0;  // a longer line ends the connection unread
  static OturumSifresi santral(sabitAnahtarlar());
  static AnahtarCifti cihaz = sabitAnahtarlar();  // the device's copy of the same keys
  const std::span<const std::uint8_t> girdi(veri, boy);
  const std::string_view metin(reinterpret_cast<const char*>(veri), boy);
  std::array<std::int16_t, kCerceveOrnek> ornek{};

  // Raw input as a line and as a datagram in both directions' keys.
  (void)santral.satirAc(metin);
  (void)sesAc(*santral.cihazdan, kSesCihazdan, girdi, ornek);
  (void)sesAc(*cihaz.santralden, kSesSantralden, girdi, ornek);

  // A line the device really sealed must open to the same text.
  Baytlar m;
  cihaz.cihazdan->muhurle(nonceYap(kSatirCihazdan, santral.tcpGelen), {}, girdi, m);
  auto acik = santral.satirAc(base64(m));
  gerekli(acik.has_value() && *acik == metin);

  // The input as header + payload, properly sealed with the header as additional data:
  // acceptance then depends only on the "AS" mark and the payload length (a keep-alive
  // or one whole frame).
  if (boy >= kSesBasligi) {
    Baytlar dg(veri, veri + kSesBasligi);
    std::uint64_t sayac = 0;
    for (int i = 0; i < 8; ++i) sayac = (sayac << 8) | veri[6 + i];
    cihaz.cihazdan->muhurle(nonceYap(kSesCihazdan, sayac), girdi.first(kSesBasligi), girdi.subspan(kSesBasligi), dg);
    const std::size_t yuk = boy - kSesBasligi;
    const std::size_t n = yuk == 4 + 2 * kCerceveOrnek ? kCerceveOrnek : 0;
    const bool beklenen = veri[0] == 'A' && veri[1] == 'S' && (yuk == 4 || yuk == 4 + 2 * kCerceveOrnek);
    auto s = sesAc(*santral.cihazdan, kSesCihazdan, dg, ornek);
    gerekli(s.kabul == beklenen);
    if (s.kabul) {
      gerekli(s.sayac == sayac && s.ornekSayisi == n);
      if (n) gerekli(std::memcmp(ornek.data(), veri + kSesBasligi + 4, 2 * n) == 0);
    }
  }

  // The input's bytes as samples, sealed by the exchange and opened by the device.
  std::array<std::int16_t, kCerceveOrnek> giden{};
  std::memcpy(giden.data(), veri, std::min(boy, sizeof giden));
  Baytlar dg;
  santral.sesMuhurle(static_cast<std::uint32_t>(boy), 0, giden, dg);
  auto s = sesAc(*cihaz.santralden, kSesSantralden, dg, ornek);
  gerekli(s.kabul && s.ornekSayisi == kCerceveOrnek && s.sayac == santral.udpGiden.load() && ornek == giden);
  return 0;
}
