#pragma once
// The exchange's network state, shared by the *_ag.cpp units only (Boost.Asio is heavy:
// nothing else includes it).
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>

#include "santral/ag_sistem.h"
#include "santral/santral.h"

namespace santral {

struct Yanit;

// Waits, without holding up the thread, until job `sira` of the ordered writer is done:
// a message to a device or a management answer queued after a write never overtakes it.
inline boost::asio::awaitable<void> yazilmasiniBekle(SiraliYazici& y, std::uint64_t sira) {
  if (y.biten() >= sira) co_return;
  using Haber = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;
  auto haber = std::make_shared<Haber>(co_await boost::asio::this_coro::executor, 1);
  y.haberVer(sira, [haber] { haber->try_send(boost::system::error_code{}); });
  co_await haber->async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
}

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

// Connections still in their handshake: at most this many from one address, and in total.
inline constexpr std::size_t kElSikismamisAdresBasina = 16;
inline constexpr std::size_t kElSikismamisToplam = 256;
// Management connections open at once.
inline constexpr std::size_t kYonetimBaglantiSiniri = 64;

// Counts open connections per source address and in total, each within its cap. A place
// is idle from the start until marked busy (a device connection in its handshake, a
// management connection waiting for a request): a newcomer over a cap takes the place of
// the oldest idle one, which is cut, so connections opened and left idle cannot lock
// everyone else out.
class BaglantiSayaci {
  struct Kayit {
    std::array<std::uint8_t, 16> adres;
    bool bosta = true;
    std::function<void()> kes;  // closes the connection, from any thread; may be unset yet
  };
  struct Durum {
    std::mutex mu;
    std::map<std::array<std::uint8_t, 16>, std::size_t> adres;
    std::map<std::uint64_t, Kayit> yerler;  // every place held, by order of arrival
    std::uint64_t sira = 0;
    std::size_t adresSiniri, toplamSiniri;
  };

 public:
  // A connection's place in the count; given back when destroyed or by birak().
  class Yer {
   public:
    Yer(Yer&& o) noexcept : durum_(std::move(o.durum_)), no_(o.no_) {}
    Yer& operator=(Yer&& o) noexcept;
    ~Yer() { birak(); }
    void birak();
    // Marks the connection idle: a newcomer over a cap may cut it with `kes`, which must
    // be safe to call from any thread. False when it was cut already: end it.
    [[nodiscard]] bool bosta(std::function<void()> kes);
    // Marks it busy: it is not cut any more. False when it was cut already: end it.
    [[nodiscard]] bool mesgul();

   private:
    friend class BaglantiSayaci;
    Yer(std::shared_ptr<Durum> d, std::uint64_t no) : durum_(std::move(d)), no_(no) {}
    std::shared_ptr<Durum> durum_;  // shared: a place may outlive the network state
    std::uint64_t no_;
  };

  // What al() decided for a newcomer.
  struct Karar {
    std::optional<Yer> yer;  // none when its address or the total is at its cap with none idle
    bool yerineKesildi = false;  // an idle connection was cut to make room
  };

  BaglantiSayaci(std::size_t adresBasina, std::size_t toplam);
  Karar al(const IpAdres& ip);

 private:
  std::shared_ptr<Durum> durum_;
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
  BaglantiSayaci elSikismamis{kElSikismamisAdresBasina, kElSikismamisToplam};  // device connections
  BaglantiSayaci yonetimBaglantilari{SIZE_MAX, kYonetimBaglantiSiniri};
};

// The entry points of the network units into each other.
struct SantralAg {
  // Runs one device connection from accept to close; `yer` counts it until its handshake
  // ends (oturum_ag.cpp).
  static boost::asio::awaitable<void> baglantiKabul(Santral& s, boost::asio::ip::tcp::socket soket,
                                                    BaglantiSayaci::Yer yer);
  // Accepts connections on `a` and hands each, with its place in `sayac`, to `bagla` until
  // accepting fails for good, which goes to the error queue. One over the cap is closed at
  // once and logged as "<kalabalik>, yenisi kapatıldı: <address>". Running out of descriptors, memory or buffers, or a
  // connection that went away before it was taken, only pauses accepting: 100 ms, doubled
  // up to 1 s while it lasts (santral_ag.cpp).
  static boost::asio::awaitable<void> kabulEt(Santral& s, boost::asio::ip::tcp::acceptor& a, BaglantiSayaci& sayac,
                                              std::string_view kalabalik,
                                              std::function<void(boost::asio::ip::tcp::socket, BaglantiSayaci::Yer)> bagla);
  // Receives device audio until the socket is closed (santral_ag.cpp).
  static boost::asio::awaitable<void> udpDinle(Santral& s);
  // Serves the management listener until accepting fails for good (yonetim_ag.cpp).
  static boost::asio::awaitable<void> yonetimSun(Santral& s);
  // Runs the computer's phone link on a management connection whose request was answered
  // with `y` (the 101 reply, written here); `okunmus`: bytes read after the request
  // (telefon_ag.cpp).
  static boost::asio::awaitable<void> telefonSun(Santral& s, boost::asio::ip::tcp::socket soket, std::string okunmus,
                                                 const Yanit& y);
  // The 20 ms mixing clock; runs on its own thread until the exchange is destroyed.
  static void karistirici(Santral& s);
  static Santral::Ag& ag(Santral& s) { return *s.ag_; }
};

IpAdres ipAdresi(const boost::asio::ip::address& a);

// dinlemeyeHazirla (ag_sistem.h) with its error as Asio's.
template <class Tutamac>
boost::system::error_code dinlemeyeHazirlaAsio(Tutamac soket, bool tcp) {
  const int no = dinlemeyeHazirla(static_cast<std::uintptr_t>(soket), tcp);
  return {no, boost::asio::error::get_system_category()};
}

}  // namespace santral
