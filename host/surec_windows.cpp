// Starting programs on Windows: CreateProcessW with a command line quoted by the C
// runtime's rules, only the listed handles inherited, no console window.
#ifndef UNICODE
#define UNICODE
#endif
#include "surec_windows.h"

#include "santral/temel/genis_windows.h"

#include <algorithm>
#include <cwctype>
#include <memory>

#include "surec.h"

namespace santral {
namespace {

constexpr std::size_t kEnUzunSatir = 32'767;  // CreateProcessW's limit, terminator included

// One argument as the C runtime reads it back: bare when nothing in it needs quoting,
// else in double quotes with each quote escaped and the backslashes before a quote (or
// before the closing quote) doubled. Backslashes elsewhere stand for themselves.
void argumanEkle(std::wstring& satir, std::wstring_view a) {
  if (!a.empty() && a.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    satir += a;
    return;
  }
  satir += L'"';
  for (std::size_t i = 0;; ++i) {
    std::size_t ters = 0;
    while (i < a.size() && a[i] == L'\\') {
      ++ters;
      ++i;
    }
    if (i == a.size()) {
      satir.append(ters * 2, L'\\');
      break;
    }
    if (a[i] == L'"') {
      satir.append(ters * 2 + 1, L'\\');
    } else {
      satir.append(ters, L'\\');
    }
    satir += a[i];
  }
  satir += L'"';
}

bool klasorluMu(std::string_view ad) { return ad.find_first_of("/\\:") != std::string_view::npos; }

std::wstring kucuk(std::wstring s) {
  for (wchar_t& c : s) c = static_cast<wchar_t>(std::towlower(c));
  return s;
}

// The extension of the last path component, lower case, with its dot; empty when none.
std::wstring uzanti(const std::wstring& yol) {
  const std::size_t ayrac = yol.find_last_of(L"/\\:");
  const std::size_t nokta = yol.find_last_of(L'.');
  if (nokta == std::wstring::npos || (ayrac != std::wstring::npos && nokta < ayrac)) return L"";
  return kucuk(yol.substr(nokta));
}

bool dosyaMi(const std::wstring& yol) {
  const DWORD n = ::GetFileAttributesW(yol.c_str());
  return n != INVALID_FILE_ATTRIBUTES && !(n & FILE_ATTRIBUTE_DIRECTORY);
}

// `yol` itself when it names a file, else with .exe or .com when it has no extension.
std::wstring calisabilir(const std::wstring& yol) {
  if (dosyaMi(yol)) return yol;
  if (!uzanti(yol).empty()) return L"";
  for (const wchar_t* ek : {L".exe", L".com"})
    if (dosyaMi(yol + ek)) return yol + ek;
  return L"";
}

struct KolKapat {
  void operator()(HANDLE h) const {
    if (h && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
};
using Kol = std::unique_ptr<void, KolKapat>;

// An inheritable copy of `h` for the child; empty when `h` is not a usable handle.
Kol mirasKopyasi(HANDLE h) {
  if (!h || h == INVALID_HANDLE_VALUE) return nullptr;
  HANDLE kopya = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), h, ::GetCurrentProcess(), &kopya, 0, TRUE, DUPLICATE_SAME_ACCESS))
    return nullptr;
  return Kol(kopya);
}

Kol bosAygit() {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE h = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  return h == INVALID_HANDLE_VALUE ? nullptr : Kol(h);
}

}  // namespace

SurecKolu& SurecKolu::operator=(SurecKolu&& o) noexcept {
  if (this != &o) {
    if (kol_) ::CloseHandle(kol_);
    kol_ = o.kol_;
    no_ = o.no_;
    o.kol_ = nullptr;
  }
  return *this;
}

SurecKolu::~SurecKolu() {
  if (kol_) ::CloseHandle(kol_);
}

Sonuc<std::wstring> komutSatiriYap(const std::vector<std::string>& argumanlar) {
  if (argumanlar.empty()) return basarisiz("başlatılacak program yok");
  std::wstring satir;
  for (std::size_t i = 0; i < argumanlar.size(); ++i) {
    const std::string& a = argumanlar[i];
    if (a.find('\0') != std::string::npos) return basarisiz(Hata(HataTuru::gecersiz, "argümanda NUL karakteri var"));
    std::optional<std::wstring> w = genis(a);
    if (!w) return basarisiz(Hata(HataTuru::gecersiz, "argüman UTF-8 değil"));
    if (i == 0) {
      // The program's name is read up to the next quote, with no escapes.
      if (w->find(L'"') != std::wstring::npos)
        return basarisiz(Hata(HataTuru::gecersiz, "program adında tırnak olamaz: " + a));
      satir += L'"' + *w + L'"';
    } else {
      satir += L' ';
      argumanEkle(satir, *w);
    }
  }
  if (satir.size() >= kEnUzunSatir) return basarisiz(Hata(HataTuru::gecersiz, "komut satırı çok uzun"));
  return satir;
}

Sonuc<SurecKolu> surecBaslatKollu(const SurecIstegi& istek) {
  if (istek.argumanlar.empty()) return basarisiz("başlatılacak program yok");
  const std::string& ad = istek.argumanlar[0];
  // A bare name is looked up on PATH only: never in the current folder.
  std::string program = klasorluMu(ad) ? ad : yoldaBul(ad);
  if (program.empty()) return basarisiz(windowsHatasi("CreateProcess", ad, ERROR_FILE_NOT_FOUND));
  std::optional<std::wstring> uygulama = genis(program);
  if (!uygulama) return basarisiz(Hata(HataTuru::gecersiz, "program yolu UTF-8 değil"));
  if (klasorluMu(ad)) {
    if (std::wstring bulunan = calisabilir(*uygulama); !bulunan.empty()) *uygulama = bulunan;
  }
  const std::wstring ek = uzanti(*uygulama);
  if (ek == L".bat" || ek == L".cmd")
    return basarisiz(Hata(HataTuru::gecersiz, "toplu iş dosyası doğrudan başlatılmaz: " + program));
  Sonuc<std::wstring> satir = komutSatiriYap(istek.argumanlar);
  if (!satir) return basarisiz(satir.error());

  // Inheritable copies of exactly the handles the child gets; the list below hands it
  // these and nothing else of this process.
  Kol bos;
  auto bosKopya = [&]() -> HANDLE {
    if (!bos) bos = bosAygit();
    return bos.get();
  };
  Kol girdi, cikti, hata;
  if (istek.girdi != kTaniticiYok) {
    girdi = mirasKopyasi(reinterpret_cast<HANDLE>(istek.girdi));
    if (!girdi) return basarisiz(windowsHatasi("DuplicateHandle", "", ::GetLastError()));
  }
  if (istek.cikti != kTaniticiYok) {
    cikti = mirasKopyasi(reinterpret_cast<HANDLE>(istek.cikti));
    if (!cikti) return basarisiz(windowsHatasi("DuplicateHandle", "", ::GetLastError()));
  } else if (!istek.ciktiyiAt) {
    cikti = mirasKopyasi(::GetStdHandle(STD_OUTPUT_HANDLE));
    hata = mirasKopyasi(::GetStdHandle(STD_ERROR_HANDLE));
  }
  if (istek.hata != kTaniticiYok) {
    hata = mirasKopyasi(reinterpret_cast<HANDLE>(istek.hata));
    if (!hata) return basarisiz(windowsHatasi("DuplicateHandle", "", ::GetLastError()));
  }
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = girdi ? girdi.get() : bosKopya();
  si.StartupInfo.hStdOutput = cikti ? cikti.get() : bosKopya();
  si.StartupInfo.hStdError = hata ? hata.get() : bosKopya();
  if (!si.StartupInfo.hStdInput || !si.StartupInfo.hStdOutput || !si.StartupInfo.hStdError)
    return basarisiz(windowsHatasi("CreateFile", "NUL", ::GetLastError()));
  HANDLE liste[3];
  std::size_t sayi = 0;
  for (HANDLE h : {si.StartupInfo.hStdInput, si.StartupInfo.hStdOutput, si.StartupInfo.hStdError})
    if (std::find(liste, liste + sayi, h) == liste + sayi) liste[sayi++] = h;

  SIZE_T boyut = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &boyut);
  std::unique_ptr<unsigned char[]> nitelikBellegi(new unsigned char[boyut]);
  auto* nitelik = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(nitelikBellegi.get());
  if (!::InitializeProcThreadAttributeList(nitelik, 1, 0, &boyut))
    return basarisiz(windowsHatasi("InitializeProcThreadAttributeList", "", ::GetLastError()));
  struct ListeSil {
    LPPROC_THREAD_ATTRIBUTE_LIST l;
    ~ListeSil() { ::DeleteProcThreadAttributeList(l); }
  } listeSil{nitelik};
  if (!::UpdateProcThreadAttribute(nitelik, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, liste, sayi * sizeof(HANDLE), nullptr,
                                   nullptr))
    return basarisiz(windowsHatasi("UpdateProcThreadAttribute", "", ::GetLastError()));
  si.lpAttributeList = nitelik;

  DWORD bayrak = EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW;
  if (istek.ayri) bayrak |= CREATE_NEW_PROCESS_GROUP;  // the console's Ctrl+C does not reach it
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(uygulama->c_str(), satir->data(), nullptr, nullptr, TRUE, bayrak, nullptr, nullptr,
                        &si.StartupInfo, &pi))
    return basarisiz(windowsHatasi("CreateProcess", program, ::GetLastError()));
  ::CloseHandle(pi.hThread);
  return SurecKolu(pi.hProcess, static_cast<SurecNo>(pi.dwProcessId));
}

Sonuc<SurecNo> surecBaslat(const SurecIstegi& istek) {
  auto s = surecBaslatKollu(istek);
  if (!s) return basarisiz(s.error());
  return s->no();
}

// A Windows process leaves nothing to reap: closing its handle is all.
Hata surecBaslatVeBirak(const SurecIstegi& istek) {
  auto s = surecBaslatKollu(istek);
  if (!s) return s.error();
  return {};
}

std::string bitisYazisi(int durum) { return "exit status " + std::to_string(static_cast<std::uint32_t>(durum)); }

std::string yoldaBul(const std::string& ad) {
  if (ad.empty()) return "";
  std::optional<std::wstring> w = genis(ad);
  if (!w) return "";
  if (klasorluMu(ad)) return dar(calisabilir(*w));
  const DWORD gereken = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (gereken == 0) return "";
  std::wstring path(gereken, L'\0');
  path.resize(::GetEnvironmentVariableW(L"PATH", path.data(), gereken));
  std::size_t bas = 0;
  for (;;) {
    const std::size_t son = path.find(L';', bas);
    std::wstring k = path.substr(bas, son == std::wstring::npos ? std::wstring::npos : son - bas);
    if (k.size() >= 2 && k.front() == L'"' && k.back() == L'"') k = k.substr(1, k.size() - 2);
    if (!k.empty()) {
      if (k.back() != L'\\' && k.back() != L'/') k += L'\\';
      if (std::wstring bulunan = calisabilir(k + *w); !bulunan.empty()) return dar(bulunan);
    }
    if (son == std::wstring::npos) return "";
    bas = son + 1;
  }
}

std::string benimYolum() {
  std::wstring tampon(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, tampon.data(), static_cast<DWORD>(tampon.size()));
    if (n == 0) return "";
    if (n < tampon.size()) return dar(std::wstring_view(tampon.data(), n));
    if (tampon.size() >= 32'768) return "";
    tampon.resize(tampon.size() * 2);
  }
}

}  // namespace santral
