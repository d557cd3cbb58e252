#pragma once
// The exchange's network state, shared by the *_ag.cpp units only (Boost.Asio is heavy:
// nothing else includes it).
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio.hpp>

#include "santral/santral.h"

namespace santral {

// Errors of the serving tasks; the first one is what Sun returns.
class HataKuyrugu {
 public:
  void koy(Hata h);
  Hata bekle();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Hata> kuyruk_;  // room for three, as many as tasks that can fail
};

struct Santral::Ag {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor cihazTcp{io};  // device connections
  boost::asio::ip::udp::socket cihazUdp{io};    // device audio
  boost::asio::ip::tcp::acceptor yon{io};       // management HTTP
  HataKuyrugu hatalar;
  std::vector<std::thread> isler;               // I/O threads and the mixing clock, joined by ~Santral
  std::atomic<bool> durdur{false};              // tells the mixing clock to end
  std::mutex gecikmeMu;                         // guards the two fields below
  std::vector<std::uint32_t> gecikmeler;        // latest tick lateness values, microseconds (a ring)
  std::size_t gecikmeSayisi = 0;                // ticks measured so far
};

// The entry points of the network units into each other.
struct SantralAg {
  // Runs one device connection from accept to close (oturum_ag.cpp).
  static boost::asio::awaitable<void> baglantiKabul(Santral& s, boost::asio::ip::tcp::socket soket);
  // Receives device audio until the socket is closed (santral_ag.cpp).
  static boost::asio::awaitable<void> udpDinle(Santral& s);
  // Serves the management listener until accepting fails (yonetim_ag.cpp).
  static boost::asio::awaitable<void> yonetimSun(Santral& s);
  // The 20 ms mixing clock; runs on its own thread until the exchange is destroyed.
  static void karistirici(Santral& s);
  static Santral::Ag& ag(Santral& s) { return *s.ag_; }
};

IpAdres ipAdresi(const boost::asio::ip::address& a);

}  // namespace santral
