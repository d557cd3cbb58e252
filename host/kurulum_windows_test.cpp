// The per-user install on Windows: program folder, shell link, registry values, update
// over an installed copy and removal, in a throw-away profile folder.
#include "kurulum.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "kabuk_windows.h"
#include "surec.h"

#include <objbase.h>
#include <shlobj.h>

namespace santral {
namespace {
namespace fs = std::filesystem;

// The keys are spelled out again here, so a change to the installer's own constants makes the test
// fail until both agree.
constexpr const wchar_t* kRun = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kUninstall = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VemtarSantral";

// A value under HKEY_CURRENT_USER: text or number, nothing when missing.
std::optional<std::wstring> regMetin(const wchar_t* anahtar, const wchar_t* ad) {
  // `boy` counts bytes, not characters. A value that does not fit, or one of another type, comes
  // back as nothing; RegGetValueW ensures the terminating null that the return relies on.
  wchar_t b[2048];
  DWORD boy = sizeof b, tur = 0;
  if (::RegGetValueW(HKEY_CURRENT_USER, anahtar, ad, RRF_RT_ANY, &tur, b, &boy) != ERROR_SUCCESS || tur != REG_SZ)
    return std::nullopt;
  return std::wstring(b);
}
std::optional<DWORD> regSayi(const wchar_t* anahtar, const wchar_t* ad) {
  DWORD d = 0, boy = sizeof d, tur = 0;
  if (::RegGetValueW(HKEY_CURRENT_USER, anahtar, ad, RRF_RT_ANY, &tur, &d, &boy) != ERROR_SUCCESS || tur != REG_DWORD)
    return std::nullopt;
  return d;
}

// The shortcut's target, working folder and description, read back through the shell.
struct KisayolBilgisi {
  std::wstring hedef, klasor, aciklama;
};
// Loads the link on a thread with its own COM apartment. The && chain stops at the first failure,
// so the result is either complete or empty, and the releases run in both cases.
std::optional<KisayolBilgisi> kisayoluOku(const fs::path& yol) {
  std::optional<KisayolBilgisi> b;
  std::thread([&] {
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IShellLinkW* l = nullptr;
    IPersistFile* d = nullptr;
    wchar_t h[MAX_PATH * 2] = {}, k[MAX_PATH * 2] = {}, a[512] = {};
    if (SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                     reinterpret_cast<void**>(&l))) &&
        SUCCEEDED(l->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&d))) &&
        SUCCEEDED(d->Load(yol.c_str(), STGM_READ)) && SUCCEEDED(l->GetPath(h, MAX_PATH * 2, nullptr, SLGP_RAWPATH)) &&
        SUCCEEDED(l->GetWorkingDirectory(k, MAX_PATH * 2)) && SUCCEEDED(l->GetDescription(a, 512)))
      b = KisayolBilgisi{h, k, a};
    if (d) d->Release();
    if (l) l->Release();
    ::CoUninitialize();
  }).join();
  return b;
}

// Gives each test its own profile folders and a scratch registry hive, and puts the process's
// environment and registry view back afterwards.
class KurulumWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    // A single quote and a non-ASCII letter in every path the installer writes.
    kok_ = fs::temp_directory_path() / (L"kvx kur'ş " + std::to_wstring(::GetCurrentProcessId()));
    // Clears what an earlier run with the same process id may have left.
    fs::remove_all(kok_);
    fs::create_directories(kok_ / L"yerel");
    fs::create_directories(kok_ / L"gezen");
    fs::create_directories(kok_ / L"veri");
    for (auto [ad, deger] : {std::pair{L"LOCALAPPDATA", L"yerel"}, {L"APPDATA", L"gezen"}}) {
      // The old value is saved before it is replaced, for TearDown to restore.
      eski_.emplace_back(ad, ortamDegiskeni(ad));
      ::SetEnvironmentVariableW(ad, (kok_ / deger).c_str());
    }
    veri_ = dar((kok_ / L"veri").wstring());
    // The user's own registry stays untouched: HKEY_CURRENT_USER is a scratch key of this
    // test while it runs.
    deneme_ = L"Software\\KVXDeneme-" + std::to_wstring(::GetCurrentProcessId());
    // Created before the override, while HKEY_CURRENT_USER still means the user's real hive;
    // TearDown deletes it from there.
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, deneme_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &denemeAnahtari_,
                                nullptr),
              ERROR_SUCCESS);
    // From here a path such as Software\X under HKEY_CURRENT_USER resolves inside the scratch key,
    // for the installer's calls and the test's alike.
    ASSERT_EQ(::RegOverridePredefKey(HKEY_CURRENT_USER, denemeAnahtari_), ERROR_SUCCESS);
  }
  // The override is lifted first: the scratch key's name is relative to the real hive and would
  // not be found through the override.
  void TearDown() override {
    ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    if (denemeAnahtari_) ::RegCloseKey(denemeAnahtari_);
    // SetUp may have ended before the name was set, and an empty name must not reach a tree delete
    // on the user's own hive.
    if (!deneme_.empty()) ::RegDeleteTreeW(HKEY_CURRENT_USER, deneme_.c_str());
    // An empty saved value is taken as a variable that was not set, so it is removed.
    for (auto& [ad, deger] : eski_) ::SetEnvironmentVariableW(ad, deger.empty() ? nullptr : deger.c_str());
    std::error_code ec;
    fs::remove_all(kok_, ec);
  }
  fs::path kok_;
  std::string veri_;
  std::wstring deneme_;
  HKEY denemeAnahtari_ = nullptr;
  // The names point at string literals, so keeping the bare pointers is enough.
  std::vector<std::pair<const wchar_t*, std::wstring>> eski_;
};

TEST_F(KurulumWindows, InstallUpdateAndRemoveLeaveExactlyWhatTheyShould) {
  const KurulumYollari y = kurulumYollari();
  const fs::path program = kok_ / L"yerel" / L"Programs" / L"VemtarSantral" / L"VemtarSantral.exe";
  const fs::path kisayol = kok_ / L"gezen" / L"Microsoft" / L"Windows" / L"Start Menu" / L"Programs" / L"Kovaxa.lnk";
  // The expected paths are built independently from the redirected profile folders; if they
  // differ, the test stops before installing anything.
  ASSERT_EQ(y.program, dar(program.wstring()));
  ASSERT_EQ(y.menu, dar(kisayol.wstring()));
  ASSERT_TRUE(kurulmamis());

  ASSERT_EQ(kurulum(veri_, "127.0.0.1:1", true), 0);
  // The installer copies the running executable, which here is the test program itself, so its
  // size identifies a fresh copy.
  const auto boy = fs::file_size(fs::path(genisMetin(benimYolum())));
  EXPECT_EQ(fs::file_size(program), boy);
  // The temporary copy must have been renamed, not left beside the program.
  EXPECT_FALSE(fs::exists(program.wstring() + L".yeni"));

  const std::wstring p = program.wstring();
  EXPECT_EQ(regMetin(kRun, L"VemtarSantral"), L"\"" + p + L"\" -pencere=false");
  struct {
    const wchar_t* ad;
    std::wstring deger;
  } metinler[] = {
      {L"DisplayName", L"Kovaxa (K.V.X.)"},
      {L"DisplayVersion", L"0.4.14"},
      {L"Publisher", L"Kovaxa"},
      {L"DisplayIcon", p},
      {L"InstallLocation", program.parent_path().wstring()},
      {L"UninstallString", L"\"" + p + L"\" -kaldir"},
  };
  for (const auto& m : metinler) EXPECT_EQ(regMetin(kUninstall, m.ad), m.deger) << dar(m.ad);
  EXPECT_FALSE(regMetin(kUninstall, L"URLInfoAbout"));
  EXPECT_EQ(regSayi(kUninstall, L"NoModify"), 1u);
  EXPECT_EQ(regSayi(kUninstall, L"NoRepair"), 1u);
  // The same rounding down to whole KiB as in the installer.
  EXPECT_EQ(regSayi(kUninstall, L"EstimatedSize"), static_cast<DWORD>(boy / 1024));

  auto lnk = kisayoluOku(kisayol);
  ASSERT_TRUE(lnk) << "the shortcut exists and the shell reads it";
  // Wine keeps a link's target in the ANSI code page only, so there the non-ASCII letter
  // comes back changed; Windows keeps it as written.
  if (!::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) {
    EXPECT_EQ(fs::path(lnk->hedef), program);
  }
  // This part of the target is plain ASCII, so it is checked on both systems.
  EXPECT_EQ(fs::path(lnk->hedef).filename(), L"VemtarSantral.exe");
  EXPECT_EQ(fs::path(lnk->klasor), program.parent_path());
  EXPECT_EQ(lnk->aciklama, L"Kovaxa (K.V.X.)");

  // An update moves the installed copy aside and puts the new one in its place.
  std::ofstream(program, std::ios::binary | std::ios::trunc) << "eski";
  ASSERT_EQ(kurulum(veri_, "127.0.0.1:1", true), 0);
  EXPECT_EQ(fs::file_size(program.wstring() + L".eski"), 4u);
  EXPECT_EQ(fs::file_size(program), boy);

  std::ofstream(kok_ / L"veri" / L"ayarlar.json") << "{}";
  // This process runs from outside the program folder, so the folder is deleted before the call
  // returns and can be checked at once, with no helper process to wait for.
  EXPECT_EQ(kaldirma(veri_, "127.0.0.1:1", true), 0);
  EXPECT_FALSE(regMetin(kRun, L"VemtarSantral"));
  HKEY k = nullptr;
  // The open has to fail, so `k` stays null and there is nothing to close.
  EXPECT_NE(::RegOpenKeyExW(HKEY_CURRENT_USER, kUninstall, 0, KEY_READ, &k), ERROR_SUCCESS);
  EXPECT_FALSE(fs::exists(kisayol));
  EXPECT_FALSE(fs::exists(program.parent_path()));
  EXPECT_TRUE(fs::exists(kok_ / L"veri" / L"ayarlar.json")) << "a silent removal keeps the data folder";
}

TEST_F(KurulumWindows, AnInstallThatCannotWriteItsFolderFails) {
  // A file where the program folder's parent should be.
  fs::create_directories(kok_ / L"yerel");
  // With a plain file at this name, create_directories cannot make the program folder below it and
  // the install stops at its first step.
  std::ofstream(kok_ / L"yerel" / L"Programs") << "x";
  EXPECT_EQ(kurulum(veri_, "127.0.0.1:1", true), 1);
  EXPECT_FALSE(regMetin(kRun, L"VemtarSantral")) << "nothing is registered after a failed step";
}

// The folder picker's dialog, found by its title among this process's windows.
BOOL CALLBACK seciciyeBak(HWND h, LPARAM veri) {
  DWORD pid = 0;
  ::GetWindowThreadProcessId(h, &pid);
  // A longer title is cut to 63 characters, which still cannot equal the shorter one looked for.
  wchar_t baslik[64];
  if (pid != ::GetCurrentProcessId() || !::IsWindowVisible(h) || ::GetWindowTextW(h, baslik, 64) == 0 ||
      std::wstring_view(baslik) != L"Kayıtların yazılacağı klasör")
    return TRUE;
  *reinterpret_cast<HWND*>(veri) = h;
  return FALSE;
}

TEST(KlasorSecWindows, CancellingGivesAnEmptyPathAndNoError) {
  std::optional<Sonuc<std::string>> sonuc;
  // klasorSec blocks while the dialog is open, so it runs on a second thread and this one plays
  // the user.
  std::thread secim([&] { sonuc = klasorSec(); });
  HWND pencere = nullptr;
  // Polls up to 1000 times with 10 ms pauses, so the dialog has at least ten seconds to appear.
  for (int i = 0; i < 1000 && !pencere; ++i) {
    ::EnumWindows(&seciciyeBak, reinterpret_cast<LPARAM>(&pencere));
    if (!pencere) ::Sleep(10);
  }
  // Not an ASSERT: returning early would destroy a thread that has not been joined, which ends the
  // whole process.
  EXPECT_NE(pencere, nullptr) << "the picker opened with its title";
  // Posts the command that the Cancel button sends, without waiting for the dialog to handle it.
  if (pencere) ::PostMessageW(pencere, WM_COMMAND, IDCANCEL, 0);
  // `sonuc` is written by the other thread and may be read only after this join.
  secim.join();
  ASSERT_TRUE(sonuc);
  // Three layers are checked in turn: the call returned, it reported no error, and the path is
  // empty.
  ASSERT_TRUE(*sonuc) << sonuc->error().mesaj;
  EXPECT_EQ(**sonuc, "");
}

}  // namespace
}  // namespace santral
