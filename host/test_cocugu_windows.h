#pragma once
// Windows tests only: the test program doubles as the child process that the process and
// watchdog tests start. With KVX_TEST_COCUK set in its environment it plays that part
// before main runs and ends:
//   "yanki"  writes its arguments after the program's name as programArgumanlari reads
//            them, each followed by a NUL, to standard output;
//   "adim"   the n-th run (counted in <KVX_TEST_KLASOR>\sayac) does the n-th word of
//            KVX_TEST_ADIMLAR: a number is its exit code; "girdi" reads its input to the
//            end and leaves the file "bitti", exit code 0; "inatci" ignores its input,
//            sleeps 6 s and leaves "bitti".
#ifndef UNICODE
#define UNICODE
#endif
#include "santral/temel/genis_windows.h"

#include "sistem.h"

#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

namespace santral::test_cocugu {

inline std::string ortam(const wchar_t* ad) {
  wchar_t tampon[4096];
  const DWORD n = ::GetEnvironmentVariableW(ad, tampon, 4096);
  return n > 0 && n < 4096 ? dar(std::wstring_view(tampon, n)) : std::string();
}

inline void dosyaYaz(const std::string& yol, const std::string& icerik) {
  std::ofstream(std::filesystem::path(*genis(yol)), std::ios::binary) << icerik;
}

inline void yanki() {
  std::string cikti;
  for (const std::string& a : programArgumanlari(0, nullptr)) cikti += a + '\0';
  HANDLE h = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD yazilan = 0;
  ::WriteFile(h, cikti.data(), static_cast<DWORD>(cikti.size()), &yazilan, nullptr);
  ::ExitProcess(0);
}

inline void adim() {
  const std::string klasor = ortam(L"KVX_TEST_KLASOR");
  int sayac = 0;
  std::ifstream(std::filesystem::path(*genis(klasor + "\\sayac"))) >> sayac;
  dosyaYaz(klasor + "\\sayac", std::to_string(sayac + 1));
  std::istringstream adimlar(ortam(L"KVX_TEST_ADIMLAR"));
  std::string a = "4";
  for (int i = 0; i <= sayac && adimlar >> a; ++i) {
  }
  if (a == "girdi") {
    char tampon[256];
    DWORD n = 0;
    while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), tampon, sizeof tampon, &n, nullptr) && n > 0) {
    }
    dosyaYaz(klasor + "\\bitti", "");
    ::ExitProcess(0);
  }
  if (a == "inatci") {
    ::Sleep(6000);
    dosyaYaz(klasor + "\\bitti", "");
    ::ExitProcess(0);
  }
  ::ExitProcess(static_cast<UINT>(std::stoul(a)));
}

inline const bool kCocukMu = [] {
  const std::string tur = ortam(L"KVX_TEST_COCUK");
  if (tur == "yanki") yanki();
  if (tur == "adim") adim();
  return false;
}();

// Sets (or with nullptr removes) an environment variable for the processes this one starts.
inline void ortamKoy(const wchar_t* ad, const std::string& deger) {
  ::SetEnvironmentVariableW(ad, genis(deger)->c_str());
}

// A fresh folder under the user's temporary folder, removed with the object.
class GeciciWinKlasor {
 public:
  GeciciWinKlasor() {
    wchar_t tmp[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, tmp);
    for (unsigned i = 0; yol_.empty() && i < 1000; ++i) {
      std::wstring aday = std::wstring(tmp, n) + L"kvx-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                          std::to_wstring(::GetTickCount() + i);
      if (::CreateDirectoryW(aday.c_str(), nullptr)) yol_ = dar(aday);
    }
    if (yol_.empty()) throw std::runtime_error("geçici klasör açılamadı");
  }
  ~GeciciWinKlasor() {
    std::wstring w = *genis(yol_);
    w.push_back(L'\0');  // SHFileOperation takes a double-terminated list
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_DELETE;
    op.pFrom = w.c_str();
    op.fFlags = FOF_NO_UI;
    ::SHFileOperationW(&op);
  }
  GeciciWinKlasor(const GeciciWinKlasor&) = delete;
  GeciciWinKlasor& operator=(const GeciciWinKlasor&) = delete;
  const std::string& yol() const { return yol_; }
  std::string operator/(const std::string& ad) const { return yol_ + "\\" + ad; }

 private:
  std::string yol_;
};

}  // namespace santral::test_cocugu
