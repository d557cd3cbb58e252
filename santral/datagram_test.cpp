// Acceptance of device audio datagrams by token, source address and counter; sending a
// tick's datagrams.
#include <chrono>
#include <filesystem>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <gtest/gtest.h>

#include "santral/sahte_baglanti.h"
#include "santral/santral.h"
#include "santral/santral_testi.h"
#include "santral/ses_gonderici.h"

namespace santral {
namespace {

// Called once for the link and once for the device side of the fixture. The inputs are fixed so
// that both get the same keys and one can open what the other sealed.
AnahtarCifti anahtarlar() {
  Baytlar sir(32, 7), tuz(32, 9);
  return *anahtarlariTuret(sir, tuz);
}

// Builds the IPv4-mapped IPv6 form, ::ffff:a.b.c.d. The leg lookup compares the whole address, so
// the link and the datagram source must both use it.
IpAdres ip4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  IpAdres ip;
  ip.bayt = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, a, b, c, d};
  return ip;
}

class DatagramTest : public SantralTesti {
 protected:
  // Gives the leg everything the lookup in `sesAl` asks for: a token in `jetonlar`, a link, the
  // link's address and its keys. The tests then take away or alter one thing at a time.
  void kur() override {
    baglanti = std::make_shared<SahteBaglanti>();
    baglanti->ip = ip4(192, 168, 1, 5);
    baglanti->sifre = std::make_unique<OturumSifresi>(anahtarlar());
    bacak = std::make_shared<Bacak>();
    bacak->baglanti = baglanti;
    // Four different bytes, so a token read in the wrong byte order would not be found.
    bacak->jeton = 0x01020304;
    s->cihazAlani.jetonlar[bacak->jeton] = bacak;
  }

  // A datagram as the device seals it: code 1 with the device-to-exchange key; `fazla`
  // bytes more after the samples.
  Baytlar datagram(std::uint32_t jeton, std::uint64_t sayac, std::size_t ornekSayisi, std::int16_t deger = 100,
                   std::size_t fazla = 0) {
    // The header is 14 bytes: two letters, the token in four and the counter in eight, both
    // highest byte first, as `sesAl` reads them.
    Baytlar baslik{'A', 'S'};
    for (int i = 3; i >= 0; --i) baslik.push_back(static_cast<std::uint8_t>(jeton >> (8 * i)));
    for (int i = 7; i >= 0; --i) baslik.push_back(static_cast<std::uint8_t>(sayac >> (8 * i)));
    Baytlar yuk(4, 0);
    for (std::size_t i = 0; i < ornekSayisi; ++i) {
      // Samples go low byte first, unlike the header: 100 becomes 0x64, 0x00. The cast before the
      // shift keeps a negative sample's high byte well defined.
      yuk.push_back(static_cast<std::uint8_t>(deger));
      yuk.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(deger) >> 8));
    }
    yuk.resize(yuk.size() + fazla, 0);
    Baytlar d = baslik;
    // The nonce is made from the same counter the header carries, so the receiver can rebuild it.
    // `d` already holds the header and the sealed payload is added after it.
    cihaz.cihazdan->muhurle(nonceYap(kSesCihazdan, sayac), baslik, yuk, d);
    return d;
  }
  bool al(const Baytlar& d, UdpAdres kaynak) { return s->sesAl(d, kaynak); }

  std::shared_ptr<SahteBaglanti> baglanti;
  std::shared_ptr<Bacak> bacak;
  AnahtarCifti cihaz = anahtarlar();
  // The lookup checks only the IP, so the port can be any value.
  UdpAdres kaynak{ip4(192, 168, 1, 5), 40000};
};

TEST_F(DatagramTest, CanliTutmaAdresiVeSirayiKurarCerceveKoymaz) {
  Baytlar kisa = datagram(bacak->jeton, 1, 0);
  // 14 bytes of header, 4 of payload before the samples and 16 added by sealing; each sample adds
  // 2, which makes a full frame of 320 samples 674 bytes.
  EXPECT_EQ(kisa.size(), 34u);
  // Cut to 33 bytes it fails the length test before any leg is looked up, so counter 1 is still
  // unused for the next call.
  EXPECT_FALSE(al(Baytlar(kisa.begin(), kisa.begin() + 33), kaynak));
  ASSERT_TRUE(al(kisa, kaynak));
  EXPECT_EQ(bacak->sonSira, 1u);
  EXPECT_EQ(bacak->udp, kaynak);
  EXPECT_TRUE(bacak->gelen.empty());
}

TEST_F(DatagramTest, ReddedilenlerHicbirSeyiDegistirmez) {
  // Sets the state the refusals must leave alone: counter 5 and one frame. Most rows below use
  // counter 9, so that they are refused for their own reason and not as old.
  ASSERT_TRUE(al(datagram(bacak->jeton, 5, 320), kaynak));
  Baytlar bozuk = datagram(bacak->jeton, 9, 320);
  // Byte 40 lies beyond the header, so the leg is found and the refusal comes from opening the
  // frame.
  bozuk[40] ^= 1;
  Baytlar yanlisAnahtar = datagram(bacak->jeton, 9, 320);
  yanlisAnahtar[0] = 'X';
  struct {
    const char* ad;
    Baytlar d;
    UdpAdres kaynak;
  } durumlar[] = {
      {"tekrar", datagram(bacak->jeton, 5, 320), kaynak},
      {"eski sayaç", datagram(bacak->jeton, 4, 320), kaynak},
      {"jeton 0", datagram(0, 9, 320), kaynak},
      {"bilinmeyen jeton", datagram(77, 9, 320), kaynak},
      {"başka IP", datagram(bacak->jeton, 9, 320), UdpAdres{ip4(192, 168, 1, 6), 40000}},
      {"bozuk etiket", bozuk, kaynak},
      {"AS yok", yanlisAnahtar, kaynak},
      {"319 örnek", datagram(bacak->jeton, 9, 319), kaynak},
      {"35 bayt", datagram(bacak->jeton, 9, 0, 100, 1), kaynak},
      {"675 bayt", datagram(bacak->jeton, 9, 320, 100, 1), kaynak},
  };
  for (const auto& d : durumlar) {
    EXPECT_FALSE(al(d.d, d.kaynak)) << d.ad;
    // A refused datagram must not move the counter, or the device's next real ones would count as
    // old. It also lets the rows share counter 9.
    EXPECT_EQ(bacak->sonSira, 5u) << d.ad;
    EXPECT_EQ(bacak->gelen.size(), 1u) << d.ad;
    EXPECT_EQ(bacak->udp, kaynak) << d.ad;
  }
}

TEST_F(DatagramTest, YeniKapiyaUyarVeAltiCerceveTutar) {
  // Each frame is filled with its own counter, so the values at both ends show which of the seven
  // were kept.
  for (std::uint64_t i = 1; i <= 7; ++i)
    ASSERT_TRUE(al(datagram(bacak->jeton, i, 320, static_cast<std::int16_t>(i)), kaynak));
  ASSERT_EQ(bacak->gelen.size(), 6u);
  EXPECT_EQ(bacak->gelen.front()[0], 2);  // the oldest was dropped
  EXPECT_EQ(bacak->gelen.back()[319], 7);

  // Same IP with another port: replies follow the latest accepted datagram, even one without
  // samples.
  UdpAdres yeniKapi{kaynak.ip, 40002};
  ASSERT_TRUE(al(datagram(bacak->jeton, 8, 0), yeniKapi));
  EXPECT_EQ(bacak->udp, yeniKapi);
}

TEST_F(DatagramTest, SifresizBaglantininBacagiDuyulmaz) {
  // The datagram is still sealed correctly with the fixture's own keys; the lookup has to refuse
  // the leg before `sesAl` reaches for the missing ones.
  baglanti->sifre.reset();  // as the computer's phone link
  EXPECT_FALSE(al(datagram(bacak->jeton, 1, 320), kaynak));
}

namespace asio = boost::asio;

// A loopback UDP socket and what reaches it.
class AliciSoket {
 public:
  AliciSoket() : soket_(io_, asio::ip::udp::endpoint(asio::ip::address_v4::loopback(), 0)) {
    adres = {ip4(127, 0, 0, 1), soket_.local_endpoint().port()};
  }
  // The first byte of every datagram that arrives within 200 ms of the one before.
  std::vector<std::uint8_t> alinanlar() {
    std::vector<std::uint8_t> v;
    // Each round waits for one datagram, and the first round that brings none ends the loop.
    for (bool geldi = true; geldi;) {
      geldi = false;
      std::uint8_t b[2048];
      soket_.async_receive(asio::buffer(b), [&](const boost::system::error_code& ec, std::size_t n) {
        if (ec || n == 0) return;
        v.push_back(b[0]);
        geldi = true;
      });
      // An io_context that ran out of work stays stopped until restarted, and would return at once
      // in the next round.
      io_.restart();
      io_.run_for(std::chrono::milliseconds(200));
      if (!io_.stopped()) {  // nothing came: the receive is cancelled and its handler run
        // The pending receive refers to `b` and `geldi`, so its handler must run before the round
        // ends. It gets an error and leaves `geldi` false.
        soket_.cancel();
        io_.restart();
        io_.run();
      }
    }
    return v;
  }
  UdpAdres adres;

 private:
  // Must stay declared before `soket_`, which is constructed from it and has to be destroyed
  // first.
  asio::io_context io_;
  asio::ip::udp::socket soket_;
};

TEST(SesGonderici, ReddedilenDatagramdanSonrakilerDeGider) {
  AliciSoket alici;
  UdpAdres kapisiz = alici.adres;
  kapisiz.kapi = 0;  // the kernel refuses to send to port 0
  UdpAdres v6;       // an IPv6 peer, out of an IPv4 socket's reach
  v6.ip.bayt = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  v6.kapi = alici.adres.kapi;
  // The first byte numbers each datagram. The two that cannot be sent stand between good ones, so
  // a sender that stopped at the first failure would lose 3 and 5.
  std::vector<Santral::GidenSes> tik = {{alici.adres, Baytlar(34, 1)}, {kapisiz, Baytlar(34, 2)},
                                        {alici.adres, Baytlar(674, 3)}, {v6, Baytlar(34, 4)},
                                        {alici.adres, Baytlar(34, 5)}};
  asio::io_context io;
  asio::ip::udp::socket soket(io, asio::ip::udp::v4());
  SesGonderici g(soket.native_handle(), false);
  soket.close();  // the sender keeps its own duplicate
  for (bool toplu : {true, false}) {
    SCOPED_TRACE(toplu ? "sendmmsg" : "sendto");
    EXPECT_EQ(toplu ? g.gonder(tik) : g.tekTekGonder(tik), 3u);
    // Reading until nothing more comes also empties the socket for the second way of sending.
    EXPECT_EQ(alici.alinanlar(), (std::vector<std::uint8_t>{1, 3, 5}));
  }
}

}  // namespace
}  // namespace santral
