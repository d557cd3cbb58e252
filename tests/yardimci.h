#pragma once
// Helpers for tests that run the built executable: a child process with its standard input
// and standard error on pipes, and temporary data folders. The system's side of the child
// process is in yardimci_<platform>.cpp.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include "santral/gecici_klasor.h"  // GeciciKlasor
#include "surec.h"                   // SurecNo

namespace santral::test {

// The built executable (set by the build).
const char* programYolu();

class Surec {
 public:
  // Starts `program` (the built executable unless given) with `argumanlar` (after the
  // program name).
  explicit Surec(const std::vector<std::string>& argumanlar, const std::string& program = programYolu());
  ~Surec();  // kills the process if it still runs
  Surec(const Surec&) = delete;
  Surec& operator=(const Surec&) = delete;

  // Reads standard error until a line containing `parca` arrives; the whole line, or
  // nothing when the process ends or the time runs out.
  std::optional<std::string> satirBekle(const std::string& parca,
                                        std::chrono::milliseconds sure = std::chrono::seconds(20));
  // Closes the process's standard input (as a watchdog that goes away does).
  void girdiyiKapat();
  // Waits for the exit code (-1 on time-out; on Linux 128+signal when killed); reads what
  // is left of standard error into `hataCiktisi()`.
  int bitisBekle(std::chrono::milliseconds sure = std::chrono::seconds(20));
  const std::string& hataCiktisi() const { return okunan_; }
  SurecNo pid() const;

 private:
  struct Ic;  // the system's handles of the process and its pipes
  // Appends what arrives on standard error within `sure` to okunan_: false at the end of
  // the stream or when the time runs out.
  bool oku(std::chrono::milliseconds sure);
  // The exit code once the process has ended (without waiting).
  std::optional<int> bitti();
  std::unique_ptr<Ic> ic_;
  std::string okunan_;
  std::size_t islenen_ = 0;  // bytes of okunan_ already returned as lines
  int kod_ = -1;
};

// A TCP connection from the test to "host:port" (IPv4), optionally from a chosen local
// address (any of 127.0.0.0/8 on loopback) and with a small receive buffer, which keeps
// the peer from sending far ahead of what the test reads.
class TcpIstemci {
 public:
  explicit TcpIstemci(const std::string& adres, const std::string& kaynak = "", int alimTamponu = 0);
  ~TcpIstemci();
  TcpIstemci(const TcpIstemci&) = delete;
  TcpIstemci& operator=(const TcpIstemci&) = delete;

  bool bagli() const { return bagli_; }
  bool yaz(std::string_view veri);
  // Reads until `parca` has arrived, the peer closes or the time runs out; everything read.
  std::string gelinceyeKadarOku(std::string_view parca, std::chrono::milliseconds sure);
  // Reads until `n` bytes have arrived, the peer closes or the time runs out; everything read.
  std::string baytOku(std::size_t n, std::chrono::milliseconds sure);
  // Reads until the peer closes or the time runs out; everything read (or, with
  // `sakla` false, nothing: only the count in `okunan()`). kapandi() tells which.
  std::string kapanincayaKadarOku(std::chrono::milliseconds sure, bool sakla = true);
  bool kapandi() const { return kapandi_; }
  std::size_t okunan() const { return okunan_; }  // bytes read so far

 private:
  // One read within `son`: bytes appended to `hedef` when given; false at the end of the
  // stream, on an error or when the time runs out.
  bool birOku(std::chrono::steady_clock::time_point son, std::string* hedef);
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket soket_{io_};
  bool bagli_ = false;
  bool kapandi_ = false;
  std::size_t okunan_ = 0;
};

// A UDP socket of the test bound to loopback address `ip` (any of 127.0.0.0/8), on a port
// the system chooses.
class UdpSoket {
 public:
  explicit UdpSoket(const std::string& ip = "127.0.0.1");
  UdpSoket(const UdpSoket&) = delete;
  UdpSoket& operator=(const UdpSoket&) = delete;

  const boost::asio::ip::udp::endpoint& adres() const { return adres_; }
  std::uint16_t port() const { return adres_.port(); }
  // Sends one datagram; false when the system refused it.
  bool yolla(std::string_view veri, const boost::asio::ip::udp::endpoint& hedef);
  // The next datagram within `sure`, and where it came from; nothing when none came (or
  // the receive failed).
  std::optional<std::string> al(std::chrono::milliseconds sure, boost::asio::ip::udp::endpoint* kimden = nullptr);

 private:
  boost::asio::io_context io_;
  boost::asio::ip::udp::socket soket_{io_};
  boost::asio::ip::udp::endpoint adres_;
};

// "127.0.0.1:port" as an endpoint (IPv4 only); the unspecified endpoint when unreadable.
boost::asio::ip::udp::endpoint udpUcu4(const std::string& adres);

// Makes the UDP socket of this process bound to loopback port `port` (one the exchange
// opened) report a receive error: it sends a datagram from that socket to a closed port,
// and the system's "port unreachable" answer becomes an error on the socket's next
// receive. False when this process has no such socket.
bool udpAlmaHatasiDogur(std::uint16_t port);

// Why the tests cannot run the Linux program `ad` here (an optional one, such as curl,
// sox or python3): it is not installed, or the tests run on Windows, where they use no
// host programs; nothing when it can. A test that needs one skips with the reason:
//   if (auto neden = programYok("sox")) GTEST_SKIP() << *neden;
std::optional<std::string> programYok(const std::string& ad);
// The same for a program the Linux test setup installs (SIPp, node, openssl, sh, ...):
// on Linux nothing, so that a missing one fails the test; on Windows the reason.
std::optional<std::string> windowstaYok(const std::string& ad);

// The two below use Linux programs (openssl, sh): a test calls them only after
// windowstaYok("openssl") / windowstaYok("sh") said nothing; on Windows they fail it.

// A CA (ca.pem) and a server certificate (sunucu.pem, sunucu.key) for the subject
// alternative names `san` ("DNS:localhost,IP:127.0.0.1") signed by it, made in `k`.
bool sertifikaYap(const GeciciKlasor& k, const std::string& san);

// What the shell command `k` writes to standard output; its exit status (as pclose gives
// it) in `durum` when asked.
std::string kabukCiktisi(const std::string& k, int* durum = nullptr);

// Sets an environment variable for its lifetime, then restores it.
struct OrtamDegiskeni {
  const char* ad;
  std::optional<std::string> eski;
  OrtamDegiskeni(const char* a, const std::string& deger);
  ~OrtamDegiskeni();
  OrtamDegiskeni(const OrtamDegiskeni&) = delete;
  OrtamDegiskeni& operator=(const OrtamDegiskeni&) = delete;
};

}  // namespace santral::test
