// Cost of one 20 ms mixing pass (Santral::tikKilitli) on an in-process exchange with fake
// connections, and of handing the pass's datagrams to a loopback UDP socket.
//
// Every figure that matters is reported as `pay_yuzde`: the mean time of the measured
// work as a percentage of the 20 ms tick. The whole tick, the pass and its sends, must stay
// under 2.5% at 230 legs (100 two-party calls and one room of 30): BM_TikVeGonderim.
// BM_TikTekTekKarsisinda compares the pass with the per-listener sum it replaced, in the
// same run: `oran` is the pass's time over the baseline's.
//
// Scenarios are given as {two-party calls, room size}: {5,0} = 10 legs, {50,0} = 100 legs,
// {100,30} = 230 legs. Only the measured work is timed (manual time): feeding one frame
// per leg into its `gelen` queue, as the receiving task does, and draining the receiver
// socket are outside the clock.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include "santral/gecici_klasor.h"
#include "santral/karistirici_referans.h"
#include "santral/santral.h"
#include "santral/ses_gonderici.h"

namespace santral {
namespace {

using Saat = std::chrono::steady_clock;
constexpr double kTik = 0.020;  // seconds

class SahteBaglanti : public Baglanti {
 public:
  bool gonder(Mesaj) override { return true; }
  void kapat() override {}
};

// The budget share counter, from the manually measured seconds.
void payYaz(benchmark::State& st, double toplamSaniye, std::size_t bacak) {
  const double ort = st.iterations() ? toplamSaniye / static_cast<double>(st.iterations()) : 0.0;
  st.counters["pay_yuzde"] = ort / kTik * 100.0;
  st.counters["bacak"] = static_cast<double>(bacak);
}

using boost::asio::ip::udp;

// A loopback receiver standing in for the phones: one IPv4 UDP socket on 127.0.0.1 with a
// buffer large enough for a whole tick's datagrams.
class Alici {
 public:
  Alici() : s_(io_, udp::endpoint(boost::asio::ip::address_v4::loopback(), 0)) {
    const int boy = 8 << 20;
#ifdef SO_RCVBUFFORCE
    // Past the system's ceiling for the plain option, where the process may.
    boost::system::error_code yok;
    s_.set_option(boost::asio::detail::socket_option::integer<SOL_SOCKET, SO_RCVBUFFORCE>(boy), yok);
#endif
    boost::system::error_code ec;  // else up to the system's ceiling
    s_.set_option(udp::socket::receive_buffer_size(boy), ec);
    s_.non_blocking(true);
  }

  UdpAdres adres() const {
    UdpAdres u;
    u.ip.bayt = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1};
    u.kapi = s_.local_endpoint().port();
    return u;
  }

  // Reads until `beklenen` datagrams arrived or nothing came for 100 ms; returns how many.
  std::size_t bosalt(std::size_t beklenen) {
    std::size_t alinan = 0;
    static std::array<std::uint8_t, 2048> tampon;
    auto son = Saat::now() + std::chrono::milliseconds(100);
    while (alinan < beklenen) {
      boost::system::error_code ec;
      const std::size_t n = s_.receive(boost::asio::buffer(tampon), 0, ec);
      if (!ec) {
        if (n != kSesDatagramBoyu) std::abort();
        ++alinan;
        son = Saat::now() + std::chrono::milliseconds(100);
      } else if (ec != boost::asio::error::would_block || Saat::now() > son) {
        break;
      } else {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    }
    return alinan;
  }

 private:
  boost::asio::io_context io_;
  udp::socket s_;
};

// The exchange's sender on an unbound IPv4 socket of its own, as on the device UDP socket.
class Gonderici {
 public:
  Gonderici() : s_(io_, udp::v4()), g_(std::make_unique<SesGonderici>(s_.native_handle(), false)) {}
  std::size_t tekTek(const Santral& s) { return g_->tekTekGonder(std::span(s.gidenSes.data(), s.gidenSesSayisi)); }
  std::size_t toplu(const Santral& s) { return g_->gonder(std::span(s.gidenSes.data(), s.gidenSesSayisi)); }

 private:
  boost::asio::io_context io_;
  udp::socket s_;  // kept open: where the sender could not duplicate it, it sends from this one
  std::unique_ptr<SesGonderici> g_;
};

using referans::tekTekKaristir;  // the per-listener sum the pass used before, the baseline

// An exchange with `ikili` two-party calls and, when `oda` > 0, one room of `oda` legs;
// every leg talks, has a device connection with a session cipher and a UDP address.
// With `yerel` the connections take audio through Baglanti::ses instead (no sealing).
struct Kurulum {
  GeciciKlasor veri;
  std::unique_ptr<Santral> s;  // closed before its folder is removed
  std::vector<std::shared_ptr<Bacak>> bacaklar;
  std::vector<Ornekler> kareler;  // one distinct frame per leg
  std::uint32_t zaman = 0;

  Kurulum(int ikili, int oda, const UdpAdres& hedef, bool yerel = false) {
    auto y = Santral::Yeni(veri.yol());
    if (!y) std::abort();
    s = std::move(*y);
    Baytlar sir(32, 0x5a), tuz(32, 0xa5);
    KilitTut kilit(s->mu);
    auto ekle = [&](Cagri& c) {
      auto b = std::make_shared<SahteBaglanti>();
      auto a = anahtarlariTuret(sir, tuz);
      if (!a) std::abort();
      b->sifre = std::make_unique<OturumSifresi>(std::move(*a));
      if (yerel) b->ses = [](std::uint32_t, std::span<const std::int16_t> o) { benchmark::DoNotOptimize(o.data()); };
      auto bacak = s->bacakEkleKilitli(c, b, BacakDurumu::konusuyor);
      bacak->udp = hedef;
      bacaklar.push_back(bacak);
    };
    for (int i = 0; i < ikili; ++i) {
      Cagri& c = s->yeniCagriKilitli(CagriTuru::normal);
      ekle(c);
      ekle(c);
    }
    if (oda > 0) {
      Cagri& c = s->yeniCagriKilitli(CagriTuru::oda);
      for (int i = 0; i < oda; ++i) ekle(c);
    }
    for (std::size_t k = 0; k < bacaklar.size(); ++k) {
      Ornekler o(kCerceveOrnek);
      std::uint32_t x = 0x9e3779b9u * static_cast<std::uint32_t>(k + 1);
      for (auto& v : o) {
        x = x * 1664525u + 1013904223u;
        v = static_cast<std::int16_t>((static_cast<std::int32_t>(x >> 16) - 32768) / 4);  // loud: rooms clip
      }
      kareler.push_back(std::move(o));
    }
  }
  // What the receiving task does per accepted datagram: one new frame at the queue's end.
  void besle() {
    KilitTut kilit(s->mu);
    for (std::size_t k = 0; k < bacaklar.size(); ++k) bacaklar[k]->gelen.emplace_back(kareler[k]);
  }

  // One pass as the clock thread runs it, lock included; returns its duration in seconds.
  // With `tekTek` the baseline per-listener sum runs instead of the exchange's pass.
  double tik(bool tekTek = false) {
    auto bas = Saat::now();
    {
      KilitTut kilit(s->mu);
      if (tekTek) tekTekKaristir(*s, zaman += kCerceveOrnek);
      else s->tikKilitli(zaman += kCerceveOrnek);
    }
    s->gidenSesiMuhurle();
    return std::chrono::duration<double>(Saat::now() - bas).count();
  }
};

void senaryolar(benchmark::internal::Benchmark* b) {
  b->ArgNames({"ikili", "oda"})->Args({5, 0})->Args({50, 0})->Args({100, 30})->UseManualTime();
}

// The pass as the clock runs it: mix, clip, seal; datagrams left in gidenSes.
void BM_Tik(benchmark::State& st) {
  Alici alici;
  Kurulum k(static_cast<int>(st.range(0)), static_cast<int>(st.range(1)), alici.adres());
  double toplam = 0;
  for (auto _ : st) {
    k.besle();
    double t = k.tik();
    st.SetIterationTime(t);
    toplam += t;
  }
  if (k.s->gidenSesSayisi != k.bacaklar.size()) st.SkipWithError("her bacak için bir datagram beklenirdi");
  payYaz(st, toplam, k.bacaklar.size());
}
BENCHMARK(BM_Tik)->Apply(senaryolar);

// The same pass with audio handed to a local function: mixing and clipping only, no
// sealing. The difference to BM_Tik is the cipher's share.
void BM_TikYalnizKaristirma(benchmark::State& st) {
  Alici alici;
  Kurulum k(static_cast<int>(st.range(0)), static_cast<int>(st.range(1)), alici.adres(), true);
  double toplam = 0;
  for (auto _ : st) {
    k.besle();
    double t = k.tik();
    st.SetIterationTime(t);
    toplam += t;
  }
  payYaz(st, toplam, k.bacaklar.size());
}
BENCHMARK(BM_TikYalnizKaristirma)->Apply(senaryolar);

// The exchange's pass next to the baseline per-listener sum, on two identical exchanges,
// alternating every iteration so that both see the same machine. Timed: the exchange's
// pass. `oran` = exchange's pass / baseline (below 1 is faster); arg 2 = 1 hands audio
// to a local function (mixing only), 0 seals datagrams.
void BM_TikTekTekKarsisinda(benchmark::State& st) {
  Alici alici;
  const bool yerel = st.range(2) == 1;
  Kurulum yeni(static_cast<int>(st.range(0)), static_cast<int>(st.range(1)), alici.adres(), yerel);
  Kurulum eski(static_cast<int>(st.range(0)), static_cast<int>(st.range(1)), alici.adres(), yerel);
  double toplamYeni = 0, toplamEski = 0;
  for (auto _ : st) {
    eski.besle();
    toplamEski += eski.tik(true);
    yeni.besle();
    double t = yeni.tik();
    st.SetIterationTime(t);
    toplamYeni += t;
  }
  payYaz(st, toplamYeni, yeni.bacaklar.size());
  const double n = static_cast<double>(std::max<benchmark::IterationCount>(st.iterations(), 1));
  st.counters["tekTek_pay_yuzde"] = toplamEski / n / kTik * 100.0;
  st.counters["oran"] = toplamEski > 0 ? toplamYeni / toplamEski : 0.0;
}
BENCHMARK(BM_TikTekTekKarsisinda)
    ->ArgNames({"ikili", "oda", "yerel"})
    ->Args({5, 0, 0})->Args({50, 0, 0})->Args({100, 30, 0})
    ->Args({50, 0, 1})->Args({0, 30, 1})->Args({100, 30, 1})
    ->UseManualTime();

// Sending one tick's datagrams (from a pass over the scenario) to the loopback receiver,
// both ways in every iteration: one sendto each, then one sendmmsg batch as the exchange
// sends (one sendto each where the system has no batch send). Timed: the sendto loop.
// `ns_sendto` and `ns_sendmmsg` are the cost per datagram,
// `oran` = sendmmsg / sendto. The receiver is drained outside the clock after
// each way and must get every datagram.
void BM_Gonderim(benchmark::State& st) {
  Alici alici;
  Kurulum k(static_cast<int>(st.range(0)), static_cast<int>(st.range(1)), alici.adres());
  Gonderici g;
  k.besle();
  k.tik();
  const std::size_t n = k.s->gidenSesSayisi;
  double tekTek = 0, toplu = 0;
  std::size_t kayip = 0;
  for (auto _ : st) {
    auto bas = Saat::now();
    benchmark::DoNotOptimize(g.tekTek(*k.s));
    double t = std::chrono::duration<double>(Saat::now() - bas).count();
    st.SetIterationTime(t);
    tekTek += t;
    kayip += n - alici.bosalt(n);

    bas = Saat::now();
    benchmark::DoNotOptimize(g.toplu(*k.s));
    toplu += std::chrono::duration<double>(Saat::now() - bas).count();
    kayip += n - alici.bosalt(n);
  }
  if (kayip) st.SkipWithError("alıcıya ulaşmayan datagram var");
  payYaz(st, tekTek, k.bacaklar.size());
  const double d = static_cast<double>(std::max<benchmark::IterationCount>(st.iterations(), 1)) * static_cast<double>(n);
  st.counters["ns_sendto"] = tekTek * 1e9 / d;
  st.counters["ns_sendmmsg"] = toplu * 1e9 / d;
  st.counters["oran"] = tekTek > 0 ? toplu / tekTek : 0.0;
}
BENCHMARK(BM_Gonderim)->ArgNames({"ikili", "oda"})->Args({5, 0})->Args({100, 30})->UseManualTime();

// The whole tick of the clock thread: the pass under the lock, then the sends, on two
// identical exchanges alternating every iteration so that both see the same machine: one
// sends a datagram at a time (sendto), the other the whole tick in one sendmmsg, as the
// exchange does. Timed, and `pay_yuzde`: the sendmmsg tick; `sendto_pay_yuzde`: the
// sendto tick; `oran` = sendmmsg tick / sendto tick. Every datagram must reach the
// receiver, which is drained outside the clock.
void BM_TikVeGonderim(benchmark::State& st) {
  Alici alici;
  Kurulum toplu(static_cast<int>(st.range(0)), static_cast<int>(st.range(1)), alici.adres());
  Kurulum tekTek(static_cast<int>(st.range(0)), static_cast<int>(st.range(1)), alici.adres());
  Gonderici g;
  double toplamToplu = 0, toplamTekTek = 0;
  std::size_t kayip = 0;
  auto tikVeGonder = [&](Kurulum& k, bool birArada) {
    k.besle();
    auto bas = Saat::now();
    {
      KilitTut kilit(k.s->mu);
      k.s->tikKilitli(k.zaman += kCerceveOrnek);
    }
    k.s->gidenSesiMuhurle();
    benchmark::DoNotOptimize(birArada ? g.toplu(*k.s) : g.tekTek(*k.s));
    double t = std::chrono::duration<double>(Saat::now() - bas).count();
    kayip += k.s->gidenSesSayisi - alici.bosalt(k.s->gidenSesSayisi);
    return t;
  };
  for (auto _ : st) {
    toplamTekTek += tikVeGonder(tekTek, false);
    double t = tikVeGonder(toplu, true);
    st.SetIterationTime(t);
    toplamToplu += t;
  }
  if (kayip) st.SkipWithError("alıcıya ulaşmayan datagram var");
  payYaz(st, toplamToplu, toplu.bacaklar.size());
  const double n = static_cast<double>(std::max<benchmark::IterationCount>(st.iterations(), 1));
  st.counters["sendto_pay_yuzde"] = toplamTekTek / n / kTik * 100.0;
  st.counters["oran"] = toplamTekTek > 0 ? toplamToplu / toplamTekTek : 0.0;
}
BENCHMARK(BM_TikVeGonderim)->Apply(senaryolar);

}  // namespace
}  // namespace santral
