#pragma once
// The tray icon beside the clock, with its menu (open the window, close the exchange).
#include <functional>
#include <string>

#include "gunluk.h"

namespace santral {

// Runs the tray icon until the process ends; `kapat` is the menu's close action. Where the
// desktop offers no tray the exchange runs without it (logged once per process).
void tepsi(Gunlukcu& gunluk, const std::string& veri, const std::string& yonetim, std::function<void()> kapat);

}  // namespace santral
