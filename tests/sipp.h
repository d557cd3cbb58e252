#pragma once
// SIPp as the far side of a SIP call over TCP on loopback, for the tests of the voice
// bridge's call, and a log that collects the call's lines.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/ip/udp.hpp>  // SOCK_STREAM, SOCK_DGRAM

#include "santral/sip_mesaj.h"
#include "santral/yz_sip.h"
#include "tests/yardimci.h"

namespace santral::test {

inline const std::string kSenaryolar = std::string(KVX_KAYNAK) + "/tests/sip/";

// A port nobody uses now on 127.0.0.1, of socket type `tur` (SOCK_STREAM or SOCK_DGRAM).
std::uint16_t bosPort(int tur);
// Whether something listens on TCP `port` (read from /proc, without connecting to it).
bool dinleniyor(std::uint16_t port);
// Polls `kosul` every 20 ms until it holds (true) or `sure` has passed (false).
bool kosulBekle(const std::function<bool()>& kosul, std::chrono::milliseconds sure = std::chrono::seconds(10));

// SIPp running `senaryo` (a file name in tests/sip, or a path, relative to SIPp's folder)
// for one call, in a temporary folder of its own, prepared by `hazirla` before SIPp starts,
// listening on loopback address `ip`.
struct Sipp {
  GeciciKlasor klasor;
  std::uint16_t port = bosPort(SOCK_STREAM);
  std::string ip;
  std::unique_ptr<Surec> s;

  explicit Sipp(const std::string& senaryo, const std::vector<std::string>& ek = {},
                const std::function<void(const std::string&)>& hazirla = {}, std::string ip = "127.0.0.1");
  std::string sunucu() const;  // "ip:port"
  // SIPp's exit code, 0 when its scenario ran through; any other is also a test failure.
  int bitir();
  // The messages SIPp received, which are what the call sent.
  std::vector<SipMesaj> alinanlar() const;
};

// Writes red.xml into `klasor`: tests/sip/red.xml answering with `durum` ("486 Busy Here"),
// which SIPp takes only literally.
void redYaz(const std::string& klasor, const std::string& durum);

// The lines a call logs, thread-safe, with waiting for one.
struct Gunluk {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> satirlar;
  SipGunluk f = [this](const std::string& s) { ekle(s); };
  void ekle(const std::string& s);
  // The first line containing `parca`, waiting up to `sure` for it.
  std::optional<std::string> bekle(const std::string& parca, std::chrono::milliseconds sure = std::chrono::seconds(10));
  std::size_t kac(const std::string& parca);
  std::string hepsi();
};

}  // namespace santral::test
