// The system side of the network units through their platform-neutral headers: the same
// cases run against the Linux and the Windows implementation.
#include "santral/ag_sistem.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "santral/soket.h"

namespace santral {
namespace {

namespace asio = boost::asio;
constexpr std::uint32_t kGeriDonus = 0x7f000001;  // 127.0.0.1

// Sockets are opened on port 0, where the system picks a free one; this reads back which.
std::uint16_t yerelKapi(const soket::Soket& s) { return soket::yerelAdres(s).port; }

// Every task waiting with the stop signal returns false, whether it began to wait before
// the signal or after it. A signal used up by its first waiter would leave the others
// waiting: after a generous while a datagram frees them, and the check fails.
TEST(SipSoket, DurdurucuHerBekleyeniUyandirir) {
  // The first two sockets are waited on; the third only sends the datagram that frees a stuck
  // waiter.
  std::vector<soket::Soket> soketler;
  for (int i = 0; i < 3; ++i) {
    auto s = soket::udpAc(0);
    // Two levels: the outer result tells an error, the inner value is empty when the port is
    // taken.
    ASSERT_TRUE(s && *s);
    soketler.push_back(std::move(**s));
  }
  const soket::Soket& gonderen = soketler[2];
  for (bool onceVerilir : {false, true}) {
    SCOPED_TRACE(onceVerilir ? "bekleyenlerden önce" : "bekleyenlerden sonra");
    auto dur = soket::Durdurucu::ac();
    ASSERT_TRUE(dur) << dur.error().mesaj;
    if (onceVerilir) dur->ver();
    std::vector<std::future<bool>> sonuclar;
    // `i` is captured by value because the loop changes it while the task may not have started
    // yet. The launch policy forces a real thread; a deferred task would not wait until get().
    for (int i = 0; i < 2; ++i)
      sonuclar.push_back(std::async(std::launch::async, [&, i] { return soket::okunabilir(soketler[i], *dur); }));
    if (!onceVerilir) dur->ver();
    for (int i = 0; i < 2; ++i) {
      // Without the datagram get() would block for good on a lost signal. With it okunabilir
      // returns true, and the check below reports the failure.
      if (sonuclar[i].wait_for(std::chrono::seconds(10)) == std::future_status::timeout)
        (void)soket::udpGonder(gonderen, std::vector<std::uint8_t>{1}, kGeriDonus, yerelKapi(soketler[i]));
      EXPECT_FALSE(sonuclar[i].get()) << i;
    }
  }
}

TEST(SipSoket, UdpGidipGelirVeKaynagiBilinir) {
  auto a = soket::udpAc(0), b = soket::udpAc(0);
  ASSERT_TRUE(a && *a && b && *b);
  const soket::Soket& alici = **a;
  const soket::Soket& gonderen = **b;
  // Nothing yet: a read does not wait and reports nothing, without an error.
  std::array<std::uint8_t, 64> tampon{};
  soket::SoketAdresi kaynak;
  const soket::Okuma bos = soket::udpAl(alici, tampon, kaynak);
  // A negative count with `tekrar` set means "nothing now, try again", as distinct from a real
  // error.
  EXPECT_LT(bos.n, 0);
  EXPECT_TRUE(bos.tekrar) << bos.hata;

  const std::vector<std::uint8_t> veri = {1, 2, 3, 4, 5};
  ASSERT_TRUE(soket::udpGonder(gonderen, veri, kGeriDonus, yerelKapi(alici)));
  // Waits for the datagram first, since udpAl itself does not wait.
  ASSERT_TRUE(soket::okunabilir(alici, 5000));
  const soket::Okuma o = soket::udpAl(alici, tampon, kaynak);
  ASSERT_EQ(o.n, 5) << o.hata;
  // Only the first five of the buffer's 64 bytes belong to the datagram.
  EXPECT_EQ(std::vector<std::uint8_t>(tampon.begin(), tampon.begin() + 5), veri);
  EXPECT_EQ(kaynak.ipv4, kGeriDonus);
  // The sender never chose a port, so the source must show the one the system gave it.
  EXPECT_EQ(kaynak.port, yerelKapi(gonderen));
  EXPECT_EQ(kaynak.tam, "127.0.0.1:" + std::to_string(yerelKapi(gonderen)));
}

TEST(SipSoket, TutulanKapiAcilmaz) {
  auto a = soket::udpAc(0);
  ASSERT_TRUE(a && *a);
  // `a` is still open here, which is what keeps the port taken.
  auto b = soket::udpAc(yerelKapi(**a));
  ASSERT_TRUE(b) << b.error().mesaj;  // a taken port is no error: the caller tries another
  EXPECT_FALSE(*b);
}

TEST(SipSoket, AdresMetinleri) {
  struct Durum {
    const char* metin;
    bool ip;
  } durumlar[] = {{"192.0.2.7", true}, {"::1", true}, {"2001:db8::5", true}, {"sip.example.com", false},
                  {"192.0.2", false},  {"", false},   {"[::1]", false}};
  for (const auto& d : durumlar) EXPECT_EQ(soket::ipMetni(d.metin), d.ip) << d.metin;
  EXPECT_EQ(soket::ipv4Coz("127.0.0.1", "3478"), (std::pair<std::uint32_t, std::uint16_t>{kGeriDonus, 3478}));
}

TEST(SipSoket, TcpYazarOkurVeKapanistaSonuGorur) {
  asio::io_context io;
  asio::ip::tcp::acceptor dinleyen(io, {asio::ip::make_address_v4("127.0.0.1"), 0});
  const auto kapi = std::to_string(dinleyen.local_endpoint().port());
  // One thread can do both ends: the system completes the connection in the listener's queue
  // before accept is called.
  auto bag = soket::tcpBaglan("127.0.0.1", kapi, std::chrono::seconds(10));
  ASSERT_TRUE(bag) << bag.error().mesaj;
  asio::ip::tcp::socket es = dinleyen.accept();
  EXPECT_EQ(soket::esAdresi(*bag).tam, "127.0.0.1:" + kapi);
  EXPECT_EQ(soket::yerelAdres(*bag).port, es.remote_endpoint().port());

  // A false value means success here, unlike the results checked above.
  ASSERT_FALSE(soket::tcpYaz(*bag, "INVITE", std::chrono::seconds(10)));
  std::array<char, 6> gelen{};
  // Reads until the array is full, so six bytes arrive even if they come in pieces.
  asio::read(es, asio::buffer(gelen));
  EXPECT_EQ(std::string(gelen.data(), gelen.size()), "INVITE");

  asio::write(es, asio::buffer(std::string_view("SIP/2.0")));
  auto dur = soket::Durdurucu::ac();
  ASSERT_TRUE(dur);
  std::string okunan;
  std::array<char, 64> tampon;
  // TCP may deliver the text in parts, so reading goes on until the seven characters of "SIP/2.0"
  // are there. The signal is never given in this test; it is only an argument okunabilir takes.
  while (okunan.size() < 7 && soket::okunabilir(*bag, *dur)) {
    const soket::Okuma o = soket::oku(*bag, tampon);
    ASSERT_TRUE(o.n > 0 || o.tekrar) << o.n << " " << o.hata;
    if (o.n > 0) okunan.append(tampon.data(), static_cast<std::size_t>(o.n));
  }
  EXPECT_EQ(okunan, "SIP/2.0");

  es.close();
  soket::Okuma son;
  // A socket can be reported readable and still have nothing to read, so retries are passed over.
  // Zero bytes then mark the peer's orderly close.
  do {
    ASSERT_TRUE(soket::okunabilir(*bag, *dur));
    son = soket::oku(*bag, tampon);
  } while (son.n < 0 && son.tekrar);
  EXPECT_EQ(son.n, 0) << son.hata;
}

TEST(SipSoket, KapaliKapiyaBaglantiReddedilirZamanAsimiDegil) {
  asio::io_context io;
  std::string kapi;
  {
    // Binding and closing a listener yields a port number that was free a moment ago.
    asio::ip::tcp::acceptor gecici(io, {asio::ip::make_address_v4("127.0.0.1"), 0});
    kapi = std::to_string(gecici.local_endpoint().port());
  }  // closed: nothing listens there now
  auto bag = soket::tcpBaglan("127.0.0.1", kapi, std::chrono::seconds(10));
  ASSERT_FALSE(bag);
  // A refusal must keep its own message, so that a caller can tell it from a peer that does not
  // answer.
  EXPECT_NE(bag.error().mesaj, "zaman aşımı");
  EXPECT_FALSE(bag.error().mesaj.empty());
}

// Asio's constants carry each system's own error numbers, so one table serves both
// implementations. The last three stand for a broken listener and must end accepting.
TEST(AgSistemi, GeciciKabulHatalari) {
  struct Durum {
    boost::system::error_code ec;
    bool gecici;
  } durumlar[] = {
      {asio::error::no_descriptors, true},     {asio::error::no_buffer_space, true},
      {asio::error::connection_aborted, true}, {asio::error::connection_reset, true},
      {asio::error::network_down, true},       {asio::error::bad_descriptor, false},
      {asio::error::invalid_argument, false},  {asio::error::not_socket, false},
  };
  for (const auto& d : durumlar) EXPECT_EQ(kabulHatasiGecici(d.ec.value()), d.gecici) << d.ec.message();
}

TEST(AgSistemi, TikBekleyiciSureDolmadanDonmez) {
  TikBekleyici b;
  for (int i = 0; i < 3; ++i) {
    const auto son = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
    b.bekle(son);
    // Only waking early is a failure; there is no upper bound, as a loaded machine may wake the
    // thread late.
    EXPECT_GE(std::chrono::steady_clock::now(), son);
  }
  b.bekle(std::chrono::steady_clock::now() - std::chrono::seconds(1));  // a passed deadline does not hang
}

}  // namespace
}  // namespace santral
