#include "pencere.h"

#include <filesystem>
#include <mutex>
#include <thread>

#include "kabuk_windows.h"
#include "surec.h"

#include <objbase.h>
#include <oleauto.h>
#include <shellapi.h>
#include <wbemidl.h>

namespace santral {
namespace fs = std::filesystem;
namespace {

// One search at a time: raising, the minimise watcher and the search's result.
std::mutex aramaMu;

BOOL CALLBACK pencereyeBak(HWND h, LPARAM veri) {
  wchar_t sinif[32];
  if (::GetClassNameW(h, sinif, 32) == 0 || std::wstring_view(sinif) != L"Chrome_WidgetWin_1") return TRUE;
  wchar_t baslik[8];
  int n = ::GetWindowTextW(h, baslik, 8);
  if (n < 6 || std::wstring_view(baslik, 6) != L"K.V.X.") return TRUE;
  *reinterpret_cast<HWND*>(veri) = h;
  return FALSE;
}

// The exchange's window: Edge's window class and a title beginning with "K.V.X.". Called
// with aramaMu held.
HWND pencereyiBul() {
  HWND bulunan = nullptr;
  ::EnumWindows(&pencereyeBak, reinterpret_cast<LPARAM>(&bulunan));
  return bulunan;
}

// Owns one COM interface pointer.
template <typename T>
struct ComSahip {
  T* p = nullptr;
  ComSahip() = default;
  ComSahip(const ComSahip&) = delete;
  ComSahip& operator=(const ComSahip&) = delete;
  ~ComSahip() {
    if (p) p->Release();
  }
  T** operator&() { return &p; }
  T* operator->() const { return p; }
};

// Whether a command line holds `arguman` as one whole argument (letter case aside: the
// path may come back in another case).
bool argumanVar(const wchar_t* komut, const std::wstring& arguman) {
  int n = 0;
  wchar_t** a = ::CommandLineToArgvW(komut, &n);
  if (!a) return false;
  bool var = false;
  for (int i = 1; i < n && !var; ++i)
    var = ::CompareStringOrdinal(a[i], -1, arguman.c_str(), static_cast<int>(arguman.size()), TRUE) == CSTR_EQUAL;
  ::LocalFree(a);
  return var;
}

// Edge's processes whose command line holds `arguman`, listed through WMI's process class
// (the command lines of other processes are not readable through a documented call of
// their own). Runs on a thread of its own so the caller's COM apartment is left alone.
std::vector<DWORD> edgeSurecleri(const std::wstring& arguman) {
  std::vector<DWORD> bulunan;
  std::thread([&] {
    if (FAILED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return;
    {
      ComSahip<IWbemLocator> bulucu;
      ComSahip<IWbemServices> hizmet;
      ComSahip<IEnumWbemClassObject> liste;
      BSTR ad = ::SysAllocString(L"ROOT\\CIMV2");
      BSTR dil = ::SysAllocString(L"WQL");
      BSTR sorgu = ::SysAllocString(L"SELECT ProcessId, CommandLine FROM Win32_Process WHERE Name = 'msedge.exe'");
      bool tamam = SUCCEEDED(::CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                                reinterpret_cast<void**>(&bulucu))) &&
                   SUCCEEDED(bulucu->ConnectServer(ad, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &hizmet));
      if (tamam)
        ::CoSetProxyBlanket(hizmet.p, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                            RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
      tamam = tamam && SUCCEEDED(hizmet->ExecQuery(dil, sorgu, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                                                   nullptr, &liste));
      if (tamam)
        ::CoSetProxyBlanket(liste.p, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                            RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
      // A bounded walk: a machine has far fewer Edge processes than this.
      for (int i = 0; tamam && i < 4096; ++i) {
        ComSahip<IWbemClassObject> nesne;
        ULONG gelen = 0;
        if (liste->Next(WBEM_INFINITE, 1, &nesne, &gelen) != WBEM_S_NO_ERROR || gelen == 0) break;
        VARIANT kimlik, komut;
        ::VariantInit(&kimlik);
        ::VariantInit(&komut);
        if (SUCCEEDED(nesne->Get(L"ProcessId", 0, &kimlik, nullptr, nullptr)) &&
            SUCCEEDED(nesne->Get(L"CommandLine", 0, &komut, nullptr, nullptr)) && komut.vt == VT_BSTR &&
            komut.bstrVal && argumanVar(komut.bstrVal, arguman)) {
          DWORD pid = kimlik.vt == VT_I4 ? static_cast<DWORD>(kimlik.lVal) : kimlik.vt == VT_UI4 ? kimlik.ulVal : 0;
          if (pid != 0 && pid != ::GetCurrentProcessId()) bulunan.push_back(pid);
        }
        ::VariantClear(&kimlik);
        ::VariantClear(&komut);
      }
      ::SysFreeString(ad);
      ::SysFreeString(dil);
      ::SysFreeString(sorgu);
    }
    ::CoUninitialize();
  }).join();
  return bulunan;
}

}  // namespace

bool kucukPencereyiGizle() {
  std::lock_guard k(aramaMu);
  HWND h = pencereyiBul();
  if (!h || !::IsWindowVisible(h) || !::IsIconic(h)) return false;
  ::ShowWindow(h, SW_HIDE);
  return true;
}

std::string pencereProfili(const std::string& veri) {
  std::error_code ec;
  fs::path yol = fs::absolute(fs::path(genisMetin(veri)) / L"pencere", ec);
  if (ec) yol = fs::path(genisMetin(veri)) / L"pencere";
  return dar(yol.lexically_normal().wstring());
}

std::string tarayiciYolu() {
  std::string t = pencereTestAyari().tarayici;
  if (!t.empty()) return yoldaBul(t);
  // Edge for all users (in either program-files folder) before a per-user install.
  for (const wchar_t* degisken : {L"ProgramFiles(x86)", L"ProgramFiles", L"LocalAppData"}) {
    std::wstring kok = ortamDegiskeni(degisken);
    if (kok.empty()) continue;
    fs::path yol = fs::path(kok) / L"Microsoft" / L"Edge" / L"Application" / L"msedge.exe";
    std::error_code ec;
    if (fs::is_regular_file(yol, ec)) return dar(yol.wstring());
  }
  return "";
}

std::vector<std::string> varsayilanAcici(const std::string& adres) {
  return {"rundll32", "url.dll,FileProtocolHandler", adres};
}

void pencereGoster(Gunlukcu& gunluk, const std::string& veri, const std::string& yonetim) {
  {
    std::lock_guard k(aramaMu);
    if (HWND h = pencereyiBul()) {
      ::ShowWindow(h, SW_SHOW);
      if (::IsIconic(h)) ::ShowWindow(h, SW_RESTORE);
      // Topmost and back lifts the window above the others without keeping it there.
      ::SetWindowPos(h, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW);
      ::SetWindowPos(h, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW);
      if (!::SetForegroundWindow(h)) ::FlashWindow(h, TRUE);
      return;
    }
  }
  pencereAc(gunluk, veri, yonetim);
}

std::vector<int> pencereKapat(const std::string& veri) {
  const std::wstring arguman = L"--user-data-dir=" + genisMetin(pencereProfili(veri));
  std::vector<int> biten;
  for (DWORD pid : edgeSurecleri(arguman)) {
    HANDLE h = ::OpenProcess(PROCESS_TERMINATE, FALSE, pid);
    if (!h) continue;
    if (::TerminateProcess(h, 1)) biten.push_back(static_cast<int>(pid));
    ::CloseHandle(h);
  }
  return biten;
}

}  // namespace santral
