#pragma once
// Windows only: UTF-8 <-> UTF-16 at the Win32 boundary, and the system's text for an
// error code. The rest of the program keeps its strings in UTF-8.
#include "santral/win32.h"

#include <climits>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "santral/temel/hata.h"

namespace santral {

// UTF-16 of `s`; nothing when `s` is not valid UTF-8 or holds a NUL (which would end a
// name early: "a.wav\0.exe" must not open "a.wav").
inline std::optional<std::wstring> genis(std::string_view s) {
  if (s.empty()) return std::wstring();
  if (s.size() > INT_MAX) return std::nullopt;
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), w.data(), n);
  if (w.find(L'\0') != std::wstring::npos) return std::nullopt;
  return w;
}

// UTF-16 of a text that is shown or stored, not looked up: an invalid sequence becomes
// U+FFFD instead of failing the whole text.
inline std::wstring genisMetin(std::string_view s) {
  if (s.empty() || s.size() > INT_MAX) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// UTF-8 of `w`; an unpaired surrogate becomes U+FFFD.
inline std::string dar(std::wstring_view w) {
  if (w.empty() || w.size() > INT_MAX) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string s(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

// The system's one-line text for `no` (as GetLastError gives it), with the code.
inline std::string windowsMetni(DWORD no) {
  wchar_t* tampon = nullptr;
  const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                   nullptr, no, 0, reinterpret_cast<wchar_t*>(&tampon), 0, nullptr);
  std::string metin = n > 0 ? dar(std::wstring_view(tampon, n)) : std::string();
  if (tampon) ::LocalFree(tampon);
  while (!metin.empty() && (metin.back() == ' ' || metin.back() == '.' || metin.back() == '\r' || metin.back() == '\n'))
    metin.pop_back();
  char kod[16];
  std::snprintf(kod, sizeof kod, "0x%08lX", static_cast<unsigned long>(no));
  return metin.empty() ? std::string("hata ") + kod : metin + " (" + kod + ")";
}

// "<islem> <yol>: <the system's text>", of a kind a caller can act on.
inline Hata windowsHatasi(std::string_view islem, std::string_view yol, DWORD no) {
  HataTuru tur = HataTuru::genel;
  if (no == ERROR_FILE_NOT_FOUND || no == ERROR_PATH_NOT_FOUND) tur = HataTuru::yok;
  else if (no == ERROR_ALREADY_EXISTS || no == ERROR_FILE_EXISTS) tur = HataTuru::var;
  else if (no == ERROR_ACCESS_DENIED) tur = HataTuru::izin;
  std::string m(islem);
  if (!yol.empty()) m.append(" ").append(yol);
  return Hata(tur, m + ": " + windowsMetni(no));
}

}  // namespace santral
