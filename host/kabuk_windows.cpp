#include "kabuk_windows.h"

namespace santral {

std::wstring genis(std::string_view s) {
  if (s.empty()) return {};
  int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string dar(std::wstring_view s) {
  if (s.empty()) return {};
  int n = ::WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
  std::string d(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), d.data(), n, nullptr, nullptr);
  return d;
}

Hata windowsHatasi(std::string_view islem, std::string_view yol, DWORD kod) {
  wchar_t* metin = nullptr;
  DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, kod, 0, reinterpret_cast<wchar_t*>(&metin), 0, nullptr);
  std::wstring w = n && metin ? std::wstring(metin, n) : L"";
  if (metin) ::LocalFree(metin);
  while (!w.empty() && (w.back() == L'\r' || w.back() == L'\n' || w.back() == L' ' || w.back() == L'.')) w.pop_back();
  std::string m(islem);
  if (!yol.empty()) m.append(" ").append(yol);
  m += ": ";
  m += w.empty() ? "sistem hatası " + std::to_string(kod) : dar(w);
  HataTuru tur = HataTuru::genel;
  if (kod == ERROR_FILE_NOT_FOUND || kod == ERROR_PATH_NOT_FOUND) tur = HataTuru::yok;
  else if (kod == ERROR_ACCESS_DENIED || kod == ERROR_SHARING_VIOLATION) tur = HataTuru::izin;
  else if (kod == ERROR_ALREADY_EXISTS || kod == ERROR_FILE_EXISTS) tur = HataTuru::var;
  return Hata(tur, std::move(m));
}

std::wstring ortamDegiskeni(const wchar_t* ad) {
  std::wstring d(256, L'\0');
  for (int tur = 0; tur < 3; ++tur) {
    DWORD n = ::GetEnvironmentVariableW(ad, d.data(), static_cast<DWORD>(d.size()));
    if (n == 0) return {};
    if (n < d.size()) {
      d.resize(n);
      return d;
    }
    d.resize(n);  // n holds the size needed, terminator included
  }
  return {};
}

}  // namespace santral
