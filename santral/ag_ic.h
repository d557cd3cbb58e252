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

// The latest values of one measure taken at every tick (at most 65,536, a ring), in
// microseconds. Thread-safe: the clock adds, anyone reads.
class TikOlcusu {
 public:
  void ekle(std::uint32_t deger);
  std::vector<std::uint32_t> son() const;  // oldest first

 private:
  mutable std::mutex mu_;
  std::vector<std::uint32_t> halka_ = std::vector<std::uint32_t>(65536);
  std::size_t sayi_ = 0;  // values added so far
};

struct Santral::Ag {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor cihazTcp{io};  // device connections
  boost::asio::ip::udp::socket cihazUdp{io};    // device audio
  boost::asio::ip::tcp::acceptor yon{io};       // management HTTP
  HataKuyrugu hatalar;
  std::vector<std::thread> isler;               // I/O threads and the mixing clock, joined by ~Santral
  std::atomic<bool> durdur{false};              // tells the mixing clock to end
  TikOlcusu gecikmeler;                         // how late each tick woke up
  TikOlcusu sureler;                            // how long each pass held the lock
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
