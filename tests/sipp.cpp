/*
 * Runs SIPp as a child process playing one SIP call on a free loopback port, then reads back the
 * messages it received. The constructor picks the port, prepares the folder, starts SIPp and
 * returns once it listens or the wait runs out; bitir then collects the exit code, and alinanlar
 * parses the message file SIPp leaves in that folder. Gunluk gathers log lines from other threads
 * behind one mutex, so a test can wait for a line or count matches.
 */
#include "tests/sipp.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

namespace santral::test {

using namespace std::chrono_literals;

// Binding to port 0 makes the kernel choose an unused port; the socket closes on return, which
// leaves the number for the caller to bind.
std::uint16_t bosPort(int tur) {
  namespace ip = boost::asio::ip;
  boost::asio::io_context io;
  boost::system::error_code ec;
  if (tur == SOCK_STREAM) {
    ip::tcp::socket s(io, ip::tcp::v4());
    s.bind({ip::address_v4::loopback(), 0}, ec);
    return s.local_endpoint(ec).port();
  }
  ip::udp::socket s(io, ip::udp::v4());
  s.bind({ip::address_v4::loopback(), 0}, ec);
  return s.local_endpoint(ec).port();
}

bool dinleniyor(std::uint16_t port) {
  std::ifstream f("/proc/net/tcp");
  std::string satir;
  const std::string aranan = fmt::format(":{:04X}", port);
  while (std::getline(f, satir)) {
    std::istringstream ss(satir);
    std::string sira, yerel, uzak, durum;
    ss >> sira >> yerel >> uzak >> durum;
    // The kernel prints the local address as hex IP:port, so port 5060 is matched as ":13C4";
    // state 0A is LISTEN.
    if (yerel.ends_with(aranan) && durum == "0A") return true;
  }
  return false;
}

bool kosulBekle(const std::function<bool()>& kosul, std::chrono::milliseconds sure) {
  const auto son = std::chrono::steady_clock::now() + sure;
  // The condition is tested before the deadline, so it runs at least once even when the time given
  // is zero.
  while (!kosul()) {
    if (std::chrono::steady_clock::now() > son) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

Sipp::Sipp(const std::string& senaryo, const std::vector<std::string>& ek,
           const std::function<void(const std::string&)>& hazirla, std::string adres)
    : ip(std::move(adres)) {
  if (hazirla) hazirla(klasor.yol());
  // With exec the shell becomes SIPp, so the exit code bitir sees is SIPp's own. The 30s timeout
  // stays below bitir's 40s wait.
  std::string k = fmt::format("cd '{}' && exec sipp -sf '{}' -t t1 -i {} -p {} -m 1 -timeout 30s -nostdin -trace_msg "
                              "-message_file '{}/mesajlar' -trace_err -error_file '{}/hatalar'",
                              klasor.yol(), senaryo.find('/') == std::string::npos ? kSenaryolar + senaryo : senaryo, ip, port,
                              klasor.yol(), klasor.yol());
  // Each extra argument goes inside single quotes, so it must not contain one itself.
  for (const auto& e : ek) k += " '" + e + "'";
  s = std::make_unique<Surec>(std::vector<std::string>{"-c", k + " >/dev/null"}, "/bin/sh");
  EXPECT_TRUE(kosulBekle([&] { return dinleniyor(port); })) << "SIPp dinlemeye başlamadı";
}

std::string Sipp::sunucu() const { return fmt::format("{}:{}", ip, port); }

int Sipp::bitir() {
  const int kod = s->bitisBekle(40s);
  if (kod != 0) {
    std::ifstream f(klasor.yol() + "/hatalar");
    std::stringstream ss;
    ss << f.rdbuf();
    ADD_FAILURE() << "SIPp " << kod << ": " << s->hataCiktisi() << ss.str();
  }
  return kod;
}

std::vector<SipMesaj> Sipp::alinanlar() const {
  std::ifstream f(klasor.yol() + "/mesajlar", std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  const std::string kayit = ss.str();
  SipAyristirici a;
  std::vector<SipMesaj> r;
  const std::string isaret = "TCP message received [";
  for (auto i = kayit.find(isaret); i != std::string::npos; i = kayit.find(isaret, i + 1)) {
    const std::size_t n = std::stoul(kayit.substr(i + isaret.size()));
    // The 10 is the length of the searched text, so bas points at the first message byte.
    const auto bas = kayit.find(" bytes :\n\n", i) + 10;
    a.ekle(std::string_view(kayit).substr(bas, n));
    // A TCP read can hold part of a message or several; the parser keeps the remainder between
    // records.
    while (auto m = a.sonraki()) {
      EXPECT_TRUE(*m);
      if (!*m) return r;
      r.push_back(std::move(**m));
    }
  }
  return r;
}

void redYaz(const std::string& klasor, const std::string& durum) {
  std::ifstream f(kSenaryolar + "red.xml");
  std::stringstream ss;
  ss << f.rdbuf();
  std::string metin = ss.str();
  const std::string yer = "[$kod] [$neden]";
  metin.replace(metin.find(yer), yer.size(), durum);
  std::ofstream(klasor + "/red.xml") << metin;
}

void Gunluk::ekle(const std::string& s) {
  std::lock_guard k(mu);
  satirlar.push_back(s);
  cv.notify_all();
}

std::optional<std::string> Gunluk::bekle(const std::string& parca, std::chrono::milliseconds sure) {
  std::unique_lock k(mu);
  std::optional<std::string> r;
  // The predicate scans every stored line, so one logged before the call is found at once.
  cv.wait_for(k, sure, [&] {
    for (const auto& s : satirlar)
      if (s.find(parca) != std::string::npos) return r = s, true;
    return false;
  });
  return r;
}

std::size_t Gunluk::kac(const std::string& parca) {
  std::lock_guard k(mu);
  return static_cast<std::size_t>(
      std::count_if(satirlar.begin(), satirlar.end(), [&](const auto& s) { return s.find(parca) != std::string::npos; }));
}

std::string Gunluk::hepsi() {
  std::lock_guard k(mu);
  std::string r;
  for (const auto& s : satirlar) r += s + "\n";
  return r;
}

}  // namespace santral::test
