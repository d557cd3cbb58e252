// Cost of the voice bridge's media per 20 ms tick: for each AI leg, the send path (the
// exchange's frame down to G.711, one RTP packet built and sent over loopback UDP) and the
// receive path (the packet read, its header checked, its payload up to 16 kHz and into the
// leg's queue, and the mixer's frame out of it). `pay_yuzde` is what 8 AI legs cost the
// tick, in percent. The sockets are real, so the figure includes the system calls.
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include "santral/sip_mesaj.h"
#include "bench/tik_payi.h"
#include "santral/yz_ses.h"

namespace santral {
namespace {

constexpr int kBacak = 8;

using boost::asio::ip::udp;

// A pair of UDP sockets on loopback, each connected to the other.
struct UdpCifti {
  boost::asio::io_context io;
  udp::socket a{io, udp::endpoint(boost::asio::ip::address_v4::loopback(), 0)};
  udp::socket b{io, udp::endpoint(boost::asio::ip::address_v4::loopback(), 0)};
  UdpCifti() {
    a.connect(b.local_endpoint());
    b.connect(a.local_endpoint());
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
      if (soketler[b]->a.send(boost::asio::buffer(paket)) != paket.size()) std::abort();
      // In: the bridge's packet to the AI's queue, and the mixer's frame.
      const std::size_t n = soketler[b]->b.receive(boost::asio::buffer(gelen));
      if (n == 0) std::abort();
      const std::span<const std::uint8_t> d(gelen.data(), n);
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
