// The watchdog's Windows side: the child's input is an anonymous pipe whose read end is
// the only handle it inherits; the console's control events arrive through an event.
#ifndef UNICODE
#define UNICODE
#endif
#include "santral/temel/genis_windows.h"

#include <mutex>

#include "bekci.h"
#include "bekci_cocuk.h"
#include "surec_windows.h"

namespace santral {
namespace {

using std::chrono::milliseconds;

HANDLE sinyalOlayi = nullptr;  // set by the handler; reset when the watchdog has seen it
HANDLE bittiOlayi = nullptr;   // set when the watchdog has closed its child after a signal

// Closing the console, logoff and shutdown end the process once the handler returns
// (Windows allows about 5 s for a close): the handler waits for the watchdog to close
// its child first, for a little less than that.
constexpr DWORD kKapanisBekleme = 4500;

BOOL WINAPI denetimIsleyici(DWORD tur) {
  switch (tur) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      ::SetEvent(sinyalOlayi);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      ::SetEvent(sinyalOlayi);
      ::WaitForSingleObject(bittiOlayi, kKapanisBekleme);
      return TRUE;
    default:
      return FALSE;
  }
}

class WindowsCocuk final : public bekci_ic::Cocuk {
 public:
  WindowsCocuk(SurecKolu surec, HANDLE yazma) : surec_(std::move(surec)), yazma_(yazma) {}
  ~WindowsCocuk() override { girdiyiKapat(); }
  SurecNo no() const override { return surec_.no(); }

  Hata izle() override { return {}; }  // the process handle is waitable as it is

  bool sinyalOnce(Tanitici sinyal) override {
    HANDLE kollar[2] = {reinterpret_cast<HANDLE>(sinyal), surec_.kol()};
    if (::WaitForMultipleObjects(2, kollar, FALSE, INFINITE) != WAIT_OBJECT_0) return false;
    ::ResetEvent(kollar[0]);
    return true;
  }

  void kapat(milliseconds pay) override {
    girdiyiKapat();  // the child ends by itself when its input closes
    if (::WaitForSingleObject(surec_.kol(), static_cast<DWORD>(pay.count())) != WAIT_OBJECT_0)
      ::TerminateProcess(surec_.kol(), 1);
    ::WaitForSingleObject(surec_.kol(), INFINITE);
  }

  int topla() override {
    ::WaitForSingleObject(surec_.kol(), INFINITE);
    DWORD kod = 0;
    ::GetExitCodeProcess(surec_.kol(), &kod);
    girdiyiKapat();
    return static_cast<int>(kod);
  }

 private:
  void girdiyiKapat() {
    if (yazma_) ::CloseHandle(yazma_);
    yazma_ = nullptr;
  }

  SurecKolu surec_;
  HANDLE yazma_;
};

}  // namespace

Tanitici sinyalleriYakala() {
  static std::once_flag bir;
  std::call_once(bir, [] {
    HANDLE olay = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE bitti = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!olay || !bitti) return;
    sinyalOlayi = olay;
    bittiOlayi = bitti;
    ::SetConsoleCtrlHandler(denetimIsleyici, TRUE);
  });
  return sinyalOlayi ? reinterpret_cast<Tanitici>(sinyalOlayi) : kTaniticiYok;
}

namespace bekci_ic {

Sonuc<std::unique_ptr<Cocuk>> cocukBaslat(const std::vector<std::string>& argumanlar) {
  // Neither end is inheritable: the read end reaches the child through its handle list
  // only, and the write end stays here, so a browser started later cannot keep the
  // child alive after the watchdog is gone.
  HANDLE okuma = nullptr, yazma = nullptr;
  if (!::CreatePipe(&okuma, &yazma, nullptr, 0)) return basarisiz(windowsHatasi("CreatePipe", "", ::GetLastError()));
  auto surec = surecBaslatKollu({.argumanlar = argumanlar, .girdi = reinterpret_cast<Tanitici>(okuma)});
  ::CloseHandle(okuma);
  if (!surec) {
    ::CloseHandle(yazma);
    return basarisiz(surec.error());
  }
  return std::make_unique<WindowsCocuk>(std::move(*surec), yazma);
}

// Every end of a Windows process is an exit code; a crash has one of its own (0xC0000005, ...).
int cikisKodu(int durum) { return durum; }

bool sinyalBekle(Tanitici sinyal, milliseconds sure) {
  HANDLE olay = reinterpret_cast<HANDLE>(sinyal);
  if (::WaitForSingleObject(olay, static_cast<DWORD>(sure.count())) != WAIT_OBJECT_0) return false;
  ::ResetEvent(olay);
  return true;
}

void kapanisBitti() {
  if (bittiOlayi) ::SetEvent(bittiOlayi);
}

}  // namespace bekci_ic
}  // namespace santral
