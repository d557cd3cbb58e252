// Cost of the voice bridge's media per 20 ms tick: for each AI leg, the send path (the
// exchange's frame down to G.711, one RTP packet built and sent over loopback UDP) and the
// receive path (the packet read, its header checked, its payload up to 16 kHz and into the
// leg's queue, and the mixer's frame out of it). `pay_yuzde` is what 8 AI legs cost the
// tick, in percent. The sockets are real, so the figure includes the system calls.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "santral/sip_mesaj.h"
#include "bench/tik_payi.h"
#include "santral/yz_ses.h"

namespace santral {
namespace {

constexpr int kBacak = 8;

// A pair of UDP sockets on loopback, each connected to the other.
struct UdpCifti {
  int a = -1, b = -1;
  UdpCifti() {
    a = ::socket(AF_INET, SOCK_DGRAM, 0);
    b = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in x{}, y{};
    x.sin_family = y.sin_family = AF_INET;
    x.sin_addr.s_addr = y.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof x;
    if (::bind(a, reinterpret_cast<sockaddr*>(&x), sizeof x) != 0 ||
        ::bind(b, reinterpret_cast<sockaddr*>(&y), sizeof y) != 0 ||
        ::getsockname(a, reinterpret_cast<sockaddr*>(&x), &n) != 0 ||
        ::getsockname(b, reinterpret_cast<sockaddr*>(&y), &n) != 0 ||
        ::connect(a, reinterpret_cast<sockaddr*>(&y), sizeof y) != 0 ||
        ::connect(b, reinterpret_cast<sockaddr*>(&x), sizeof x) != 0)
      std::abort();
  }
  ~UdpCifti() {
    ::close(a);
    ::close(b);
  }
};

void BM_YzRtpTik(benchmark::State& st) {
  const auto yuk = static_cast<std::uint8_t>(st.range(0));
  std::array<std::int16_t, kCerceveOrnek> kare{};
  for (std::size_t i = 0; i < kare.size(); ++i)
    kare[i] = static_cast<std::int16_t>(9000 * std::sin(0.2 * static_cast<double>(i)));
  std::array<std::uint8_t, kRtpYuk> kod{};
  std::array<std::uint8_t, 2048> gelen{};
  std::array<std::int16_t, kCerceveOrnek> genis{};
  std::vector<std::unique_ptr<UdpCifti>> soketler;
  std::vector<std::unique_ptr<YzKuyruk>> kuyruklar;
  std::vector<std::int16_t> tasinan(kBacak, 0);
  for (int i = 0; i < kBacak; ++i) {
    soketler.push_back(std::make_unique<UdpCifti>());
    kuyruklar.push_back(std::make_unique<YzKuyruk>(kYzSinirKopru));
  }
  std::uint16_t sira = 0;
  for (auto _ : st) {
    for (std::size_t b = 0; b < kBacak; ++b) {
      // Out: the call's frame to the bridge.
      (void)g711Indir(kare, yuk, kod);
      const auto paket = rtpPaketi(sira, 160u * sira, 0x1234u + static_cast<std::uint32_t>(b), yuk, kod);
      if (::send(soketler[b]->a, paket.data(), paket.size(), 0) != static_cast<ssize_t>(paket.size())) std::abort();
      // In: the bridge's packet to the AI's queue, and the mixer's frame.
      const ssize_t n = ::recv(soketler[b]->b, gelen.data(), gelen.size(), 0);
      if (n <= 0) std::abort();
      const std::span<const std::uint8_t> d(gelen.data(), static_cast<std::size_t>(n));
      const RtpBaslik h = rtpBaslik(d);
      if (!h.tam || h.yuk != yuk) std::abort();
      const std::size_t m = g711Yukselt(d.subspan(h.uzunluk), yuk, tasinan[b], genis);
      kuyruklar[b]->ekle(std::span(genis.data(), m));
      auto c = kuyruklar[b]->kare();
      benchmark::DoNotOptimize(c);
    }
    ++sira;
  }
  tikPayiYaz(st);
}
BENCHMARK(BM_YzRtpTik)->ArgName("yuk")->Arg(0)->Arg(8);

}  // namespace
}  // namespace santral
