/*
 * Runs child processes and drives TCP and UDP sockets for tests, with limits on how long a read
 * may take. A process's standard error collects in one buffer, which the line search walks and the
 * exit wait goes on filling. The TCP reading methods turn their time into one deadline and loop
 * over a single-read helper, so many small arrivals cannot stretch the wait. That helper and the
 * UDP receive share a routine that runs an asynchronous operation to its end or cancels it.
 */
#include "yardimci.h"

#include <cstdint>
#include <cstdlib>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "yardimci_sistem.h"

namespace santral::test {

const char* programYolu() { return KVX_PROGRAM; }

// Lines passed over are consumed too, so a later call searches only after the last line examined.
// With "a\nport 5\nb" read and "port" wanted, islenen_ goes to 2, then 9, and "port 5" is
// returned; "b" waits for its newline.
std::optional<std::string> Surec::satirBekle(const std::string& parca, std::chrono::milliseconds sure) {
  auto son = std::chrono::steady_clock::now() + sure;
  for (;;) {
    std::size_t sonSatir;
    while ((sonSatir = okunan_.find('\n', islenen_)) != std::string::npos) {
      std::string satir = okunan_.substr(islenen_, sonSatir - islenen_);
      islenen_ = sonSatir + 1;
      if (satir.find(parca) != std::string::npos) return satir;
    }
    auto kalan = std::chrono::duration_cast<std::chrono::milliseconds>(son - std::chrono::steady_clock::now());
    // Tested only after the buffered lines were searched, so a line already read is found even
    // with no time left.
    if (kalan.count() <= 0 || !oku(kalan)) return std::nullopt;
  }
}

// The code is kept in kod_, so a call after a successful one skips the wait and only drains
// standard error.
int Surec::bitisBekle(std::chrono::milliseconds sure) {
  auto son = std::chrono::steady_clock::now() + sure;
  while (kod_ < 0) {
    if (auto kod = bitti()) {
      kod_ = *kod;
      break;
    }
    if (std::chrono::steady_clock::now() > son) return -1;
    // Reading while waiting keeps the child from blocking on a full pipe. The sleep prevents a
    // busy loop once the stream has ended and oku returns at once.
    if (!oku(std::chrono::milliseconds(20))) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Output can still sit in the pipe after the exit; this stops at the end of the stream or after
  // 200 ms of silence.
  while (oku(std::chrono::milliseconds(200))) {
  }
  return kod_;
}

namespace asio = boost::asio;

TcpIstemci::TcpIstemci(const std::string& adres, const std::string& kaynak, int alimTamponu) {
  boost::system::error_code ec;
  const auto ayrac = adres.rfind(':');
  const auto ip = asio::ip::make_address_v4(adres.substr(0, ayrac), ec);
  // Without a colon, ayrac + 1 would wrap to 0, so this return must precede the port parsing.
  // Early returns leave bagli_ false.
  if (ec || ayrac == std::string::npos) return;
  const asio::ip::tcp::endpoint hedef(ip, static_cast<std::uint16_t>(std::stoi(adres.substr(ayrac + 1))));
  soket_.open(asio::ip::tcp::v4(), ec);
  if (ec) return;
  devralinmaz(soket_.native_handle());
  // Set before connecting, because TCP settles its window scaling in the handshake.
  if (alimTamponu > 0) soket_.set_option(asio::socket_base::receive_buffer_size(alimTamponu), ec);
  if (!kaynak.empty()) {
    const auto k = asio::ip::make_address_v4(kaynak, ec);
    if (ec) return;
    soket_.bind(asio::ip::tcp::endpoint(k, 0), ec);
    if (ec) return;
  }
  soket_.connect(hedef, ec);
  bagli_ = !ec;
}

TcpIstemci::~TcpIstemci() = default;

bool TcpIstemci::yaz(std::string_view veri) {
  boost::system::error_code ec;
  asio::write(soket_, asio::buffer(veri), ec);
  return !ec;
}

namespace {

// Runs the one operation `baslat` starts on `soket` for at most `sure`: when the time runs
// out the operation is cancelled and its end awaited, so that nothing is left pending on
// the buffer. Its result: operation_aborted when the time ran out.
template <typename Soket, typename Baslat>
boost::system::error_code sureyle(asio::io_context& io, Soket& soket, std::chrono::milliseconds sure, std::size_t& n,
                                  Baslat baslat) {
  // would_block marks "handler not run yet"; the handler overwrites it with the real result.
  boost::system::error_code sonuc = asio::error::would_block;
  baslat([&](const boost::system::error_code& ec, std::size_t okunan) {
    sonuc = ec;
    n = okunan;
  });
  io.restart();
  io.run_for(sure);
  if (sonuc == asio::error::would_block) {
    boost::system::error_code yok;
    soket.cancel(yok);
    // run_for may have left the context stopped, so it is restarted to let the cancelled handler
    // run. Until then the operation still refers to the caller's buffer and to these locals.
    io.restart();
    io.run();
  }
  return sonuc;
}

}  // namespace

bool TcpIstemci::birOku(std::chrono::steady_clock::time_point son, std::string* hedef) {
  auto kalan = std::chrono::duration_cast<std::chrono::milliseconds>(son - std::chrono::steady_clock::now());
  if (kalan.count() <= 0 || !soket_.is_open()) return false;
  char tampon[65536];
  std::size_t n = 0;
  const auto sonuc = sureyle(io_, soket_, kalan, n, [&](auto bitti) { soket_.async_read_some(asio::buffer(tampon), bitti); });
  if (sonuc) {
    // A time-out arrives as operation_aborted and so does not count as closed by the peer.
    kapandi_ = sonuc == asio::error::eof || sonuc == asio::error::connection_reset;
    return false;
  }
  okunan_ += n;
  if (hedef) hedef->append(tampon, n);
  return true;
}

UdpSoket::UdpSoket(const std::string& ip) {
  boost::system::error_code ec;
  soket_.open(asio::ip::udp::v4(), ec);
  if (!ec) devralinmaz(soket_.native_handle());
  if (!ec) soket_.bind(asio::ip::udp::endpoint(asio::ip::make_address_v4(ip, ec), 0), ec);
  // Binding to port 0 lets the system choose, so the real port must be read back.
  if (!ec) adres_ = soket_.local_endpoint(ec);
  if (ec) ADD_FAILURE() << "UDP " << ip << ": " << ec.message();
}

bool UdpSoket::yolla(std::string_view veri, const asio::ip::udp::endpoint& hedef) {
  boost::system::error_code ec;
  return soket_.send_to(asio::buffer(veri), hedef, 0, ec) == veri.size() && !ec;
}

std::optional<std::string> UdpSoket::al(std::chrono::milliseconds sure, asio::ip::udp::endpoint* kimden) {
  // Larger than any IPv4 UDP payload, so no datagram is cut short. An empty datagram gives an
  // empty string, not nullopt.
  std::string b(65536, '\0');
  asio::ip::udp::endpoint k;
  std::size_t n = 0;
  if (sureyle(io_, soket_, sure, n, [&](auto bitti) { soket_.async_receive_from(asio::buffer(b), k, bitti); }))
    return std::nullopt;
  b.resize(n);
  if (kimden) *kimden = k;
  return b;
}

asio::ip::udp::endpoint udpUcu4(const std::string& adres) {
  boost::system::error_code ec;
  const auto ayrac = adres.rfind(':');
  if (ayrac == std::string::npos) return {};
  const auto ip = asio::ip::make_address_v4(adres.substr(0, ayrac), ec);
  if (ec) return {};
  return {ip, static_cast<std::uint16_t>(std::stoi(adres.substr(ayrac + 1)))};
}

// Searches all the text gathered by this call, so a `parca` split over two reads is found. Bytes
// that came after it are returned too and will not be seen by the next call.
std::string TcpIstemci::gelinceyeKadarOku(std::string_view parca, std::chrono::milliseconds sure) {
  const auto son = std::chrono::steady_clock::now() + sure;
  std::string okunan;
  while (okunan.find(parca) == std::string::npos && birOku(son, &okunan)) {
  }
  return okunan;
}

// Can return more than `n`: if 10 bytes arrive together when 4 are wanted, all 10 come back.
std::string TcpIstemci::baytOku(std::size_t n, std::chrono::milliseconds sure) {
  const auto son = std::chrono::steady_clock::now() + sure;
  std::string okunan;
  while (okunan.size() < n && birOku(son, &okunan)) {
  }
  return okunan;
}

std::string TcpIstemci::kapanincayaKadarOku(std::chrono::milliseconds sure, bool sakla) {
  const auto son = std::chrono::steady_clock::now() + sure;
  std::string okunan;
  while (birOku(son, sakla ? &okunan : nullptr)) {
  }
  return okunan;
}

OrtamDegiskeni::OrtamDegiskeni(const char* a, const std::string& deger) : ad(a) {
  // Copied before the change, since setting the variable may invalidate getenv's pointer. `eski`
  // stays empty if it was unset, which differs from an empty value.
  if (const char* v = std::getenv(a)) eski = v;
  ortamKoy(a, deger);
}

OrtamDegiskeni::~OrtamDegiskeni() { ortamKoy(ad, eski); }

}  // namespace santral::test
