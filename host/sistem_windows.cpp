#ifndef UNICODE
#define UNICODE
#endif
#include "santral/temel/genis_windows.h"

#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>

#include "sistem.h"

namespace santral {
namespace {

HANDLE kol(Tanitici t) { return reinterpret_cast<HANDLE>(t); }

bool gecerli(Tanitici t) { return t != kTaniticiYok && t != 0; }

}  // namespace

std::vector<std::string> programArgumanlari(int, char**) {
  int n = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  std::vector<std::string> v;
  for (int i = 1; argv && i < n; ++i) v.push_back(dar(argv[i]));
  if (argv) ::LocalFree(argv);
  return v;
}

std::string ayarKlasorunde(const std::string& ad) {
  PWSTR yol = nullptr;
  std::string klasor;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &yol)) && yol) klasor = dar(yol);
  ::CoTaskMemFree(yol);
  if (klasor.empty()) return "";
  if (klasor.back() != '\\') klasor += '\\';
  return klasor + ad;
}

// FILE_APPEND_DATA alone makes every write an append, also with the other process of the
// exchange writing to the same log; deleting is shared so the watchdog can rotate it.
Tanitici ekleyerekAc(const std::string& yol) {
  std::optional<std::wstring> w = genis(yol);
  if (!w) return kTaniticiYok;
  HANDLE h = ::CreateFileW(w->c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return h == INVALID_HANDLE_VALUE ? kTaniticiYok : reinterpret_cast<Tanitici>(h);
}

void hepsiniYaz(Tanitici t, std::string_view s) {
  if (!gecerli(t)) return;
  DWORD kip = 0;
  std::optional<std::wstring> w;
  // A console shows UTF-16; its code page would garble the UTF-8 bytes.
  if (::GetConsoleMode(kol(t), &kip) && (w = genis(s))) {
    std::wstring_view kalan = *w;
    while (!kalan.empty()) {
      DWORD yazilan = 0;
      const DWORD parca = static_cast<DWORD>(std::min<std::size_t>(kalan.size(), 16'384));
      if (!::WriteConsoleW(kol(t), kalan.data(), parca, &yazilan, nullptr) || yazilan == 0) return;
      kalan.remove_prefix(yazilan);
    }
    return;
  }
  while (!s.empty()) {
    DWORD yazilan = 0;
    const DWORD parca = static_cast<DWORD>(std::min<std::size_t>(s.size(), 1u << 30));
    if (!::WriteFile(kol(t), s.data(), parca, &yazilan, nullptr) || yazilan == 0) return;
    s.remove_prefix(yazilan);
  }
}

void taniticiKapat(Tanitici t) {
  if (gecerli(t)) ::CloseHandle(kol(t));
}

Tanitici hataCiktisi() {
  HANDLE h = ::GetStdHandle(STD_ERROR_HANDLE);
  return h && h != INVALID_HANDLE_VALUE ? reinterpret_cast<Tanitici>(h) : kTaniticiYok;
}

void girdiSonunuBekle() {
  HANDLE h = ::GetStdHandle(STD_INPUT_HANDLE);
  if (!h || h == INVALID_HANDLE_VALUE) return;
  char tampon[4096];
  DWORD n = 0;
  while (::ReadFile(h, tampon, sizeof tampon, &n, nullptr) && n > 0) {
  }
}

// Sockets and files are handles, without a per-process limit to raise.
std::string acikDosyaSiniriniYukselt() { return ""; }

}  // namespace santral
