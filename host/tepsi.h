#pragma once
// The tray icon beside the clock, with its menu (open the window, close the exchange).
#include <chrono>
#include <functional>
#include <stop_token>
#include <string>

#include "gunluk.h"

namespace santral {

// What the icon's clicks and menu do.
struct TepsiEylemleri {
  std::function<void()> goster;                 // raise the window; run on a thread of its own
  std::function<bool(const std::string&)> sor;  // a Yes/No question, true for Yes; own thread
  std::function<void()> kapat;                  // after Yes, once the icon is gone
  std::chrono::milliseconds aralik{2000};       // between tries to get the icon shown
};

// Runs the icon on the calling thread until `dur` is requested or the close action has
// run. Without a session bus it logs why and returns at once: the exchange runs without a
// tray. A desktop that will not take the icon is asked again every `aralik`, up to 31
// tries, and once more whenever a new tray host appears.
void tepsiCalistir(Gunlukcu& gunluk, TepsiEylemleri e, std::stop_token dur = {});

// The exchange's tray: raising opens or raises this data folder's window; `kapat` is the
// menu's close action, run once the owner has confirmed.
void tepsi(Gunlukcu& gunluk, const std::string& veri, const std::string& yonetim, std::function<void()> kapat);

}  // namespace santral
