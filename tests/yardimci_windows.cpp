// The Windows side of the tests' helpers: the child process through the host's
// CreateProcessW with anonymous pipes (read by peeking, as they cannot be waited on), its
// handle waited on and terminated. The tests run no host programs here.
#ifndef UNICODE
#define UNICODE
#endif
#include "santral/temel/genis_windows.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "surec_windows.h"
#include "yardimci.h"
#include "yardimci_sistem.h"

namespace santral::test {

struct Surec::Ic {
  SurecKolu surec;
  HANDLE girdi = nullptr;
  HANDLE hata = nullptr;
};

Surec::Surec(const std::vector<std::string>& argumanlar, const std::string& program) : ic_(std::make_unique<Ic>()) {
  HANDLE girdiOku = nullptr, hataYaz = nullptr;
  if (!::CreatePipe(&girdiOku, &ic_->girdi, nullptr, 0) || !::CreatePipe(&ic_->hata, &hataYaz, nullptr, 0)) std::abort();
  std::vector<std::string> hepsi{program};
  hepsi.insert(hepsi.end(), argumanlar.begin(), argumanlar.end());
  // Standard output stays this process's own.
  auto s = surecBaslatKollu({.argumanlar = hepsi,
                             .girdi = reinterpret_cast<Tanitici>(girdiOku),
                             .ciktiyiAt = false,
                             .hata = reinterpret_cast<Tanitici>(hataYaz)});
  ::CloseHandle(girdiOku);
  ::CloseHandle(hataYaz);
  if (!s) {
    okunan_ = s.error().mesaj + "\n";
    kod_ = 127;
  } else {
    ic_->surec = std::move(*s);
  }
}

Surec::~Surec() {
  if (kod_ < 0 && ic_->surec.kol()) {
    ::TerminateProcess(ic_->surec.kol(), 1);
    ::WaitForSingleObject(ic_->surec.kol(), INFINITE);
  }
  if (ic_->girdi) ::CloseHandle(ic_->girdi);
  if (ic_->hata) ::CloseHandle(ic_->hata);
}

SurecNo Surec::pid() const { return ic_->surec.no(); }

bool Surec::oku(std::chrono::milliseconds sure) {
  const auto son = std::chrono::steady_clock::now() + sure;
  while (ic_->hata) {
    DWORD hazir = 0;
    if (!::PeekNamedPipe(ic_->hata, nullptr, 0, nullptr, &hazir, nullptr)) break;  // the writers are gone
    if (hazir > 0) {
      char tampon[4096];
      DWORD n = 0;
      if (!::ReadFile(ic_->hata, tampon, std::min<DWORD>(hazir, sizeof tampon), &n, nullptr) || n == 0) break;
      okunan_.append(tampon, n);
      return true;
    }
    if (std::chrono::steady_clock::now() >= son) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (ic_->hata) ::CloseHandle(ic_->hata);
  ic_->hata = nullptr;
  return false;
}

void Surec::girdiyiKapat() {
  if (ic_->girdi) ::CloseHandle(ic_->girdi);
  ic_->girdi = nullptr;
}

std::optional<int> Surec::bitti() {
  if (!ic_->surec.kol() || ::WaitForSingleObject(ic_->surec.kol(), 0) != WAIT_OBJECT_0) return std::nullopt;
  DWORD kod = 0;
  ::GetExitCodeProcess(ic_->surec.kol(), &kod);
  return static_cast<int>(kod);
}

bool udpAlmaHatasiDogur(std::uint16_t port) {
  // Socket handles are handle values of this process: the one bound to the port is found
  // by asking each value that is a datagram socket for its address.
  SOCKET soket = INVALID_SOCKET;
  for (std::uintptr_t h = 4; h < (1u << 16) && soket == INVALID_SOCKET; h += 4) {
    int tur = 0;
    int turBoyu = sizeof tur;
    sockaddr_in a{};
    int boy = sizeof a;
    const auto s = static_cast<SOCKET>(h);
    if (::getsockopt(s, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&tur), &turBoyu) != 0 || tur != SOCK_DGRAM) continue;
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&a), &boy) == 0 && a.sin_family == AF_INET && ::ntohs(a.sin_port) == port)
      soket = s;
  }
  if (soket == INVALID_SOCKET) return false;
  // Windows reports the "port unreachable" answer on the sender's next receive by itself
  // (WSAECONNRESET), unless SIO_UDP_CONNRESET turned that off.
  sockaddr_in kapali{};
  int boy = sizeof kapali;
  const SOCKET gecici = ::socket(AF_INET, SOCK_DGRAM, 0);
  kapali.sin_family = AF_INET;
  kapali.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  const bool kapaliVar = ::bind(gecici, reinterpret_cast<sockaddr*>(&kapali), sizeof kapali) == 0 &&
                         ::getsockname(gecici, reinterpret_cast<sockaddr*>(&kapali), &boy) == 0;
  ::closesocket(gecici);
  return kapaliVar && ::sendto(soket, "x", 1, 0, reinterpret_cast<sockaddr*>(&kapali), sizeof kapali) == 1;
}

void devralinmaz(boost::asio::detail::socket_type s) {
  ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
}

void ortamKoy(const char* ad, const std::optional<std::string>& deger) {
  // The C runtime's copy and the process's own block (which children inherit) together.
  ::_putenv_s(ad, deger ? deger->c_str() : "");
}

std::optional<std::string> programYok(const std::string& ad) {
  return ad + " bir Linux programı; Windows'ta testler konak programı çalıştırmaz";
}

std::optional<std::string> windowstaYok(const std::string& ad) { return programYok(ad); }

bool sertifikaYap(const GeciciKlasor&, const std::string&) {
  ADD_FAILURE() << "sertifikaYap openssl ve sh ister (windowstaYok ile atlanmalıydı)";
  return false;
}

std::string kabukCiktisi(const std::string& k, int*) {
  ADD_FAILURE() << "kabuk yok: " << k << " (windowstaYok ile atlanmalıydı)";
  return "";
}

}  // namespace santral::test
