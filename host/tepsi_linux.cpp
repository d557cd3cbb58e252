#include "tepsi.h"

#include <atomic>

namespace santral {

// No tray yet on Linux: the window and the management API remain, and SIGTERM or the
// window's close ends the exchange.
void tepsi(Gunlukcu& gunluk, const std::string&, const std::string&, std::function<void()>) {
  static std::atomic<bool> yazildi{false};
  if (!yazildi.exchange(true)) gunluk.yaz("saat yanındaki simge bu masaüstünde yok; santral simgesiz çalışıyor");
}

}  // namespace santral
