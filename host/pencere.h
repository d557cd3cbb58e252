#pragma once
// The management window: the exchange's web application in a Chromium-family browser in
// app mode, with its own profile in the data folder's "pencere" subfolder.
#include <chrono>
#include <string>
#include <vector>

#include "gunluk.h"

namespace santral {

// Test settings; production leaves them empty.
struct PencereTestAyari {
  std::string tarayici;                    // the browser to use instead of a search on PATH
  std::vector<std::string> ekArgumanlar;   // after the usual ones (headless runs)
};
void pencereTestAyariKoy(PencereTestAyari ayar);
PencereTestAyari pencereTestAyari();

// The window profile's folder: <veri>/pencere, absolute.
std::string pencereProfili(const std::string& veri);

// The browser to start: on Linux the first found on PATH (chromium, chromium-browser,
// google-chrome, microsoft-edge, …), on Windows Edge in its install folders; empty when none.
std::string tarayiciYolu();

// The command that opens `adres` with the system's default handler (when there is no browser).
std::vector<std::string> varsayilanAcici(const std::string& adres);

// The browser's arguments for the window at `adres`.
std::vector<std::string> pencereArgumanlari(const std::string& adres, const std::string& veri);

// Waits up to `sure` for a session key, then starts the browser (or xdg-open). Returns once
// the browser has been started or the attempt failed.
void pencereAc(Gunlukcu& gunluk, const std::string& veri, const std::string& yonetim,
               std::chrono::milliseconds sure = std::chrono::seconds(15));

// Raises the window of this data folder when the desktop lets it, else opens one.
void pencereGoster(Gunlukcu& gunluk, const std::string& veri, const std::string& yonetim);

// Ends every process started with this data folder's window profile (found by the profile
// argument on its command line); the ids ended.
std::vector<int> pencereKapat(const std::string& veri);

}  // namespace santral
