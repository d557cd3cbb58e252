/*
 * Puts the program into the current user's profile, registers it there, and takes it all out
 * again. kurulumYollari derives the paths, and install, removal and the installed-or-not check
 * take them from it. kur works in a fixed order: folder, executable, shortcut, logon entry,
 * uninstall entry, launch. Each step returns a Hata that ends the run, so nothing is registered
 * before the executable is in place. Removal has separate steps for the registrations and for the
 * folder, which a helper process deletes if this process runs from it. The shell's COM work,
 * including the folder picker, goes through comIsi.
 */
#include "kurulum.h"

#include <filesystem>
#include <thread>
#include <variant>
#include <vector>

#include "kabuk_windows.h"
#include "kurulum_sistem.h"
#include "surec.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

namespace santral {
namespace fs = std::filesystem;

namespace {

constexpr const char* kAd = "Kovaxa (K.V.X.)";
// The brand the product is shown under; the product has no web address of its own, so the
// uninstall entry carries no "about" link.
constexpr const char* kYayimci = "Kovaxa";
// Both keys lie under HKEY_CURRENT_USER, so writing them needs no administrator rights.
constexpr const wchar_t* kAcilisAnahtari = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kKaldirmaAnahtari = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VemtarSantral";
// Install and removal must use the same value name, or removal would leave the program starting at
// logon.
constexpr const wchar_t* kDegerAdi = L"VemtarSantral";

// Paths travel as UTF-8 strings. A narrow string given straight to fs::path would be read in the
// ANSI code page on Windows and spoil non-ASCII letters, so every conversion goes through these
// two.
fs::path yol(const std::string& s) { return fs::path(genisMetin(s)); }
std::string yazi(const fs::path& p) { return dar(p.wstring()); }

// Tidies the text of a path without touching the disk, so that two spellings can be compared:
// "C:\a\..\b/c" becomes "C:\b\c".
std::string temiz(const std::string& s) {
  if (s.empty()) return s;
  return yazi(yol(s).lexically_normal());
}

using KayitDegeri = std::variant<std::string, DWORD>;
// One registry value to write. `ad` is only borrowed and must outlive the call; the type held by
// `icerik` decides the registry type.
struct Deger {
  const wchar_t* ad;
  KayitDegeri icerik;
};

// Writes values under HKEY_CURRENT_USER\<anahtar>: text as REG_SZ, numbers as REG_DWORD.
Hata regYaz(const wchar_t* anahtar, const std::vector<Deger>& degerler) {
  HKEY k = nullptr;
  LSTATUS s = ::RegCreateKeyExW(HKEY_CURRENT_USER, anahtar, 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr);
  if (s != ERROR_SUCCESS) return windowsHatasi("kayıt defteri", dar(anahtar), static_cast<DWORD>(s));
  Hata hata;
  for (const Deger& d : degerler) {
    if (const auto* metin = std::get_if<std::string>(&d.icerik)) {
      std::wstring w = genisMetin(*metin);
      // The size is in bytes and includes the terminating null that REG_SZ data should carry: "ab"
      // is (2 + 1) * 2 = 6 bytes.
      s = ::RegSetValueExW(k, d.ad, 0, REG_SZ, reinterpret_cast<const BYTE*>(w.c_str()),
                           static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t)));
    } else {
      DWORD sayi = std::get<DWORD>(d.icerik);
      s = ::RegSetValueExW(k, d.ad, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&sayi), sizeof sayi);
    }
    if (s != ERROR_SUCCESS) {
      hata = windowsHatasi("kayıt defteri", dar(anahtar) + "\\" + dar(d.ad), static_cast<DWORD>(s));
      // Leaves the loop instead of returning, so the key is still closed. Values written before
      // the failure stay.
      break;
    }
  }
  ::RegCloseKey(k);
  return hata;
}

// Deletes one value and leaves the key, which other programs share. A missing key or value is not
// an error here.
void regDegerSil(const wchar_t* anahtar, const wchar_t* ad) {
  HKEY k = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, anahtar, 0, KEY_WRITE, &k) != ERROR_SUCCESS) return;
  ::RegDeleteValueW(k, ad);
  ::RegCloseKey(k);
}

Hata dosyaKopyala(const std::string& kaynak, const std::string& hedef) {
  // FALSE lets the copy overwrite, so a file left at the target by an interrupted install does not
  // block the next one.
  if (!::CopyFileW(genisMetin(kaynak).c_str(), genisMetin(hedef).c_str(), FALSE))
    return windowsHatasi("copy", kaynak + " -> " + hedef, ::GetLastError());
  return {};
}

Hata programAdiniDegistir(const std::string& eski, const std::string& yeni) {
  // Replaces an existing target. Without MOVEFILE_COPY_ALLOWED a move to another volume fails, so
  // both names should be on the same one.
  if (!::MoveFileExW(genisMetin(eski).c_str(), genisMetin(yeni).c_str(), MOVEFILE_REPLACE_EXISTING))
    return windowsHatasi("rename", eski, ::GetLastError());
  return {};
}

// Runs `is` on a thread of its own in a single-threaded COM apartment (the shell's
// objects want one), leaving the caller's apartment alone.
template <typename F>
void comIsi(F is) {
  // The join makes the by-reference captures valid and blocks the caller until `is` is done. `is`
  // receives the initialization result, must check it itself, and has to release its COM objects
  // before returning, because CoUninitialize follows.
  std::thread([&] {
    HRESULT h = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    is(h);
    // Only a successful CoInitializeEx, S_FALSE included, may be balanced by CoUninitialize.
    if (SUCCEEDED(h)) ::CoUninitialize();
  }).join();
}

Hata comHatasi(std::string_view islem, HRESULT h) {
  return windowsHatasi(islem, "", static_cast<DWORD>(h));
}

// A Start-menu shortcut to `hedef`, made through the shell's link object.
Hata kisayol(const std::string& kisayolYolu, const std::string& hedef) {
  Hata hata;
  comIsi([&](HRESULT baslangic) {
    if (FAILED(baslangic)) {
      hata = comHatasi("CoInitializeEx", baslangic);
      return;
    }
    IShellLinkW* baglanti = nullptr;
    IPersistFile* dosya = nullptr;
    HRESULT h = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&baglanti));
    // From here each step runs only if the ones before it succeeded, so `h` keeps the first
    // failure and a null pointer is never called through.
    if (SUCCEEDED(h)) h = baglanti->SetPath(genisMetin(hedef).c_str());
    if (SUCCEEDED(h)) h = baglanti->SetWorkingDirectory(yol(hedef).parent_path().c_str());
    if (SUCCEEDED(h)) h = baglanti->SetDescription(genisMetin(kAd).c_str());
    if (SUCCEEDED(h)) h = baglanti->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&dosya));
    if (SUCCEEDED(h)) h = dosya->Save(genisMetin(kisayolYolu).c_str(), TRUE);
    if (FAILED(h)) hata = comHatasi("kısayol " + kisayolYolu, h);
    // Released on success and failure alike; a pointer is still null when its step was not
    // reached.
    if (dosya) dosya->Release();
    if (baglanti) baglanti->Release();
  });
  if (hata) return hata;
  // Checks on disk that the link is really there, beyond the success that Save reported.
  if (::GetFileAttributesW(genisMetin(kisayolYolu).c_str()) == INVALID_FILE_ATTRIBUTES)
    return windowsHatasi("stat", kisayolYolu, ::GetLastError());
  return {};
}

}  // namespace

Hata kur(bool sessiz) {
  const KurulumYollari y = kurulumYollari();
  const std::string ben = benimYolum();
  if (ben.empty()) return Hata("çalışan programın yolu bulunamadı");

  std::error_code ec;
  fs::create_directories(yol(y.klasor), ec);
  if (ec) return Hata("mkdir " + y.klasor + ": " + ec.message());

  // A running executable can be moved aside but not overwritten: the installed copy, even
  // while it runs, becomes ".eski" (removed at its next start).
  if (fs::exists(yol(y.program), ec)) {
    // Clears the copy set aside by an earlier update. A failure is not checked here, since the
    // rename below replaces the file or reports why it cannot.
    fs::remove(yol(y.program + ".eski"), ec);
    if (Hata h = programAdiniDegistir(y.program, y.program + ".eski")) return h;
  }
  // The copy is made under a temporary name in the same folder and then renamed, so the program's
  // own name never stands for a half-written file.
  if (Hata h = dosyaKopyala(ben, y.program + ".yeni")) return h;
  if (Hata h = programAdiniDegistir(y.program + ".yeni", y.program)) return h;

  // `ec` is not examined: if the folder is missing, saving the shortcut fails and is reported.
  fs::create_directories(yol(y.menu).parent_path(), ec);
  if (Hata h = kisayol(y.menu, y.program)) return sar("Başlat menüsü kısayolu", h);

  // The quotes keep a path with spaces together as one argument when Windows runs the command.
  const std::string tirnakli = "\"" + y.program + "\"";
  if (Hata h = regYaz(kAcilisAnahtari, {{kDegerAdi, tirnakli + " -pencere=false"}})) return h;
  auto boy = fs::file_size(yol(y.program), ec);
  // Whole KiB, rounded down and capped to fit a DWORD: 5,000,000 bytes give 4882. An unreadable
  // size is written as 0 and does not stop the install.
  DWORD kib = ec ? 0 : static_cast<DWORD>(std::min<std::uintmax_t>(boy / 1024, 0xFFFFFFFFu));
  if (Hata h = regYaz(kKaldirmaAnahtari, {{L"DisplayName", kAd},
                                          {L"DisplayVersion", kSurumYazisi},
                                          {L"Publisher", kYayimci},
                                          {L"DisplayIcon", y.program},
                                          {L"InstallLocation", y.klasor},
                                          {L"UninstallString", tirnakli + " -kaldir"},
                                          {L"NoModify", DWORD{1}},
                                          {L"NoRepair", DWORD{1}},
                                          {L"EstimatedSize", kib}}))
    return h;

  if (!sessiz) {
    if (Hata h = surecBaslatVeBirak({.argumanlar = {y.program}, .ayri = true})) return h;
  }
  return {};
}

namespace {

// The program folder, once this process (which may be running from it) has ended: a
// hidden cmd waits about two seconds, then removes it. The folder reaches cmd through its
// environment and is expanded late (!name!), after the line has been parsed, so no
// character of the path is read as command text.
void sonraSil(const std::string& klasor) {
  // Three pings come about a second apart, which makes the two-second wait. The single & runs
  // rmdir whatever ping returned.
  std::wstring komut = L"cmd /v:on /c ping -n 3 127.0.0.1 >nul & rmdir /s /q \"!KVX_SILINECEK!\"";
  ::SetEnvironmentVariableW(L"KVX_SILINECEK", genisMetin(klasor).c_str());
  // The helper starts in the parent folder, because a process whose current directory is the
  // program folder would keep it from being removed.
  std::wstring calisma = yol(klasor).parent_path().wstring();
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line, hence the mutable buffer. The null environment
  // hands down this process's own, so the variable has to be set before the call and can be
  // cleared after it.
  if (::CreateProcessW(nullptr, komut.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                       calisma.empty() ? nullptr : calisma.c_str(), &si, &pi)) {
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
  }
  ::SetEnvironmentVariableW(L"KVX_SILINECEK", nullptr);
}

std::wstring kucukHarf(std::wstring s) {
  if (!s.empty()) ::CharLowerBuffW(s.data(), static_cast<DWORD>(s.size()));
  return s;
}

}  // namespace

KurulumYollari kurulumYollari() {
  KurulumYollari y;
  const std::string yerel = dar(ortamDegiskeni(L"LOCALAPPDATA"));
  const std::string gezen = dar(ortamDegiskeni(L"APPDATA"));
  y.klasor = yazi(yol(yerel) / L"Programs" / L"VemtarSantral");
  y.program = yazi(yol(y.klasor) / L"VemtarSantral.exe");
  y.menu = yazi(yol(gezen) / L"Microsoft" / L"Windows" / L"Start Menu" / L"Programs" / L"Kovaxa.lnk");
  // The icon is inside the executable; starting at logon is a registry value.
  y.acilis = "HKEY_CURRENT_USER\\" + dar(kAcilisAnahtari) + "\\" + dar(kDegerAdi);
  return y;
}

bool kurulmamis() {
  // Compares the running executable's path with the installed one, ignoring case as Windows file
  // names usually do; both are tidied first so that separators and dots do not matter.
  const std::wstring ben = genisMetin(temiz(benimYolum())), kurulu = genisMetin(temiz(kurulumYollari().program));
  return ::CompareStringOrdinal(ben.c_str(), static_cast<int>(ben.size()), kurulu.c_str(), static_cast<int>(kurulu.size()),
                                TRUE) != CSTR_EQUAL;
}

// The steps are independent, so a part that is already gone does not keep the others. Only the
// program's value leaves the shared Run key, while its own uninstall key goes whole.
void kayitlariSil(const KurulumYollari& y) {
  regDegerSil(kAcilisAnahtari, kDegerAdi);
  ::RegDeleteTreeW(HKEY_CURRENT_USER, kKaldirmaAnahtari);
  std::error_code ec;
  fs::remove(yol(y.menu), ec);
}

// A running executable cannot delete itself: when this process runs from the program
// folder, the folder goes after it has ended.
void programKlasorunuSil(const KurulumYollari& y) {
  std::wstring klasor = kucukHarf(genisMetin(temiz(y.klasor)));
  // The closing backslash makes the prefix end at a folder boundary: "c:\x\app\" does not match
  // "c:\x\app2\p.exe".
  if (!klasor.empty() && klasor.back() != L'\\') klasor += L'\\';
  std::error_code ec;
  if (kucukHarf(genisMetin(temiz(benimYolum()))).starts_with(klasor)) sonraSil(y.klasor);
  else fs::remove_all(yol(y.klasor), ec);
}

bool yolVar(const std::string& s) {
  std::error_code ec;
  return fs::exists(yol(s), ec);
}

bool yoluSil(const std::string& s) {
  std::error_code ec;
  // A path that does not exist gives no error, so it counts as gone and the result is true.
  fs::remove_all(yol(s), ec);
  return !ec;
}

Sonuc<std::string> klasorSec() {
  // Starts as a success with an empty path, which is what a cancelled dialog leaves behind.
  Sonuc<std::string> sonuc = std::string();
  comIsi([&](HRESULT baslangic) {
    if (FAILED(baslangic)) {
      sonuc = basarisiz(comHatasi("CoInitializeEx", baslangic));
      return;
    }
    IFileOpenDialog* secici = nullptr;
    HRESULT h = ::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                   reinterpret_cast<void**>(&secici));
    FILEOPENDIALOGOPTIONS secenek = 0;
    if (SUCCEEDED(h)) h = secici->GetOptions(&secenek);
    // Adds to the dialog's default options. FOS_FORCEFILESYSTEM limits the choice to items with a
    // file system path, which GetDisplayName asks for below.
    if (SUCCEEDED(h)) h = secici->SetOptions(secenek | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
    if (SUCCEEDED(h)) h = secici->SetTitle(L"Kayıtların yazılacağı klasör");
    // An invisible topmost owner keeps the dialog above the management window.
    HWND sahip = ::CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"STATIC", L"K.V.X.", WS_POPUP, 0, 0, 0, 0,
                                   nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    // Blocks until the user closes the dialog; cancelling comes back as a failure code and is
    // sorted out before the real errors.
    if (SUCCEEDED(h)) h = secici->Show(sahip);
    if (sahip) ::DestroyWindow(sahip);
    if (h == HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
      if (secici) secici->Release();
      return;  // cancelled: an empty path
    }
    IShellItem* oge = nullptr;
    wchar_t* ad = nullptr;
    if (SUCCEEDED(h)) h = secici->GetResult(&oge);
    if (SUCCEEDED(h)) h = oge->GetDisplayName(SIGDN_FILESYSPATH, &ad);
    if (SUCCEEDED(h)) sonuc = dar(ad);
    else sonuc = basarisiz(sar("klasör seçilemedi", comHatasi("IFileOpenDialog", h)));
    // The shell allocated the name, so it is the caller's to free with the COM allocator.
    if (ad) ::CoTaskMemFree(ad);
    if (oge) oge->Release();
    if (secici) secici->Release();
  });
  return sonuc;
}

}  // namespace santral
