#pragma once
// Per-user installation: the program folder, the menu entry with its uninstall action,
// start at logon; update over a running copy; removal.
#include <string>

#include "santral/temel/hata.h"

namespace santral {

struct KurulumYollari {
  std::string klasor;     // the installed program folder
  std::string program;    // the installed executable
  std::string simge;      // the icon beside it
  std::string menu;       // the menu entry (desktop entry)
  std::string acilis;     // the start-at-logon entry
};

// From $XDG_DATA_HOME (else ~/.local/share) and $XDG_CONFIG_HOME (else ~/.config).
KurulumYollari kurulumYollari();

// The running executable is not the installed copy.
bool kurulmamis();

// A Desktop Entry string value: backslash, line breaks and tabs escaped.
std::string masaustuDegeri(const std::string& s);
// One argument of a desktop entry's Exec key, quoted, then escaped as a string value.
std::string execArgumani(const std::string& s);

// The two entries' contents.
std::string menuGirdisi(const KurulumYollari& y);
std::string acilisGirdisi(const KurulumYollari& y);

// The install question; yes means install.
bool kurulsunMu();

// Installs or updates; 0 on success (or when already the installed copy), 1 on failure.
int kurulum(const std::string& veri, const std::string& yonetim, bool sessiz);

// Uninstalls; always 0.
int kaldirma(const std::string& veri, const std::string& yonetim, bool sessiz);

// Removes the installed executable's ".eski" file when running as the installed copy.
void eskiyiTemizle();

// Lets the owner choose a folder; empty when cancelled.
Sonuc<std::string> klasorSec();

}  // namespace santral
