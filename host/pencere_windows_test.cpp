// The window's Windows side: where Edge is looked for, which windows count as the
// exchange's, and ending exactly this data folder's Edge processes.
#include "pencere.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "kabuk_windows.h"
#include "sahte_edge_windows.h"
#include "santral/test_sistemi.h"
#include "surec.h"

namespace santral {
namespace {
namespace fs = std::filesystem;

// A fresh folder under the temporary folder, removed at the end; its name holds a
// non-ASCII letter and a single quote.
struct GeciciKlasor {
  fs::path yol;
  explicit GeciciKlasor(const wchar_t* ad) {
    yol = fs::temp_directory_path() / (std::wstring(ad) + L" ş'" + std::to_wstring(::GetCurrentProcessId()));
    fs::remove_all(yol);
    fs::create_directories(yol);
  }
  ~GeciciKlasor() {
    std::error_code ec;
    fs::remove_all(yol, ec);
  }
};

// Sets an environment variable for one scope (nullptr: unset), then puts back what was.
struct OrtamAyari {
  const wchar_t* ad;
  std::optional<std::wstring> eski;
  OrtamAyari(const wchar_t* a, const wchar_t* deger) : ad(a) {
    if (wchar_t b[2]; ::GetEnvironmentVariableW(ad, b, 2) != 0 || ::GetLastError() != ERROR_ENVVAR_NOT_FOUND)
      eski = ortamDegiskeni(ad);
    ::SetEnvironmentVariableW(ad, deger);
  }
  ~OrtamAyari() { ::SetEnvironmentVariableW(ad, eski ? eski->c_str() : nullptr); }
};

TEST(PencereWindows, EdgeAllUsersFoldersComeBeforeThePerUserOne) {
  GeciciKlasor kok(L"kvx-edge");
  const fs::path x86 = kok.yol / L"pf86", pf = kok.yol / L"pf", yerel = kok.yol / L"yerel";
  auto edge = [](const fs::path& k) { return k / L"Microsoft" / L"Edge" / L"Application" / L"msedge.exe"; };
  struct Durum {
    const char* ad;
    bool x86Var, pfVar, yerelVar;  // which folders hold msedge.exe
    bool x86Ayarli;                // ProgramFiles(x86) set at all
    const fs::path* beklenen;
  } durumlar[] = {
      {"all three", true, true, true, true, &x86},
      {"both program folders", false, true, true, true, &pf},
      {"only per user", false, false, true, true, &yerel},
      {"x86 variable unset", true, true, true, false, &pf},
      {"nowhere", false, false, false, true, nullptr},
  };
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.ad);
    for (auto [klasor, var] : {std::pair{&x86, d.x86Var}, {&pf, d.pfVar}, {&yerel, d.yerelVar}}) {
      fs::remove_all(*klasor);
      if (!var) continue;
      fs::create_directories(edge(*klasor).parent_path());
      std::ofstream(edge(*klasor)) << "MZ";
    }
    OrtamAyari a(L"ProgramFiles(x86)", d.x86Ayarli ? x86.c_str() : nullptr);
    OrtamAyari b(L"ProgramFiles", pf.c_str());
    OrtamAyari c(L"LocalAppData", yerel.c_str());
    EXPECT_EQ(tarayiciYolu(), d.beklenen ? dar(edge(*d.beklenen).wstring()) : std::string());
  }
}

TEST(PencereWindows, OpensTheAddressWithTheDefaultHandlerThroughRundll32) {
  EXPECT_EQ(varsayilanAcici("http://127.0.0.1:8/#k=a b"),
            (std::vector<std::string>{"rundll32", "url.dll,FileProtocolHandler", "http://127.0.0.1:8/#k=a b"}));
}

class SahteEdgePencereleri : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(edge_.kayitli()); }
  HWND ac(const wchar_t* baslik, int gosterim) {
    HWND h = edge_.ac(baslik, gosterim);
    EXPECT_NE(h, nullptr);
    return h;
  }
  SahteEdge edge_;
};

TEST_F(SahteEdgePencereleri, OnlyAWindowTitledKvxIsHiddenWhenMinimisedAndRaisedAgain) {
  auto gunluk = Gunlukcu::ac(dar(fs::temp_directory_path().wstring()), kSantralOneki, false);
  // Both orders of making them, so a search that ignored the title would meet the other
  // window first in one of them.
  for (bool kvxOnce : {true, false}) {
    SCOPED_TRACE(kvxOnce);
    HWND kvx = nullptr, baska = nullptr;
    if (kvxOnce) kvx = ac(L"K.V.X. Santral", SW_SHOWMINNOACTIVE);
    baska = ac(L"Başka program", SW_SHOWMINNOACTIVE);
    if (!kvxOnce) kvx = ac(L"K.V.X. Santral", SW_SHOWMINNOACTIVE);
    ASSERT_TRUE(::IsIconic(kvx) && ::IsIconic(baska));

    EXPECT_TRUE(kucukPencereyiGizle());
    EXPECT_FALSE(::IsWindowVisible(kvx));
    EXPECT_TRUE(::IsWindowVisible(baska) && ::IsIconic(baska));
    EXPECT_FALSE(kucukPencereyiGizle()) << "a hidden window is hidden once";

    pencereGoster(*gunluk, "yok", "127.0.0.1:1");
    EXPECT_TRUE(::IsWindowVisible(kvx));
    EXPECT_FALSE(::IsIconic(kvx));
    EXPECT_TRUE(::IsIconic(baska)) << "another program's window is left as it was";
    edge_.kapat();
  }
}

TEST_F(SahteEdgePencereleri, AVisibleWindowIsNotHidden) {
  HWND kvx = ac(L"K.V.X. Santral", SW_SHOWNOACTIVATE);
  EXPECT_FALSE(kucukPencereyiGizle());
  EXPECT_TRUE(::IsWindowVisible(kvx));
}

// Stands for an Edge process in pencereKapat's test: a copy of this test program named
// msedge.exe, started on this case alone, which waits to be ended.
TEST(PencereWindowsSahteEdge, Bekle) {
  if (ortamDegiskeni(L"KVX_SAHTE_EDGE").empty()) GTEST_SKIP() << "started by PencereWindows.KapatOnlyThisProfile";
  ::Sleep(120'000);
}

TEST(PencereWindows, KapatEndsOnlyEdgeProcessesOfThisProfile) {
  // Wine's WMI gives the command line of the asking process only.
  if (test::wineAltinda())
    GTEST_SKIP() << "Wine's process class shows no other process's command line";
  GeciciKlasor kok(L"kvx-kapat");
  const fs::path edge = kok.yol / L"msedge.exe";
  fs::copy_file(fs::path(genisMetin(benimYolum())), edge);
  const std::string veri = dar((kok.yol / L"veri").wstring());
  OrtamAyari sahte(L"KVX_SAHTE_EDGE", L"1");

  auto baslat = [&](const std::string& profil) {
    std::wstring komut = L"\"" + edge.wstring() + L"\" --gtest_filter=PencereWindowsSahteEdge.Bekle \"--user-data-dir=" +
                         genisMetin(profil) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    EXPECT_TRUE(::CreateProcessW(nullptr, komut.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    ::CloseHandle(pi.hThread);
    return pi;
  };
  PROCESS_INFORMATION bizim = baslat(pencereProfili(veri));
  PROCESS_INFORMATION uzun = baslat(pencereProfili(veri) + "2");  // a longer path is another profile
  PROCESS_INFORMATION baska = baslat(pencereProfili(veri + "x"));

  std::vector<int> biten = pencereKapat(veri);
  EXPECT_EQ(biten, std::vector<int>{static_cast<int>(bizim.dwProcessId)});
  EXPECT_EQ(::WaitForSingleObject(bizim.hProcess, 30'000), WAIT_OBJECT_0);
  EXPECT_EQ(::WaitForSingleObject(uzun.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(::WaitForSingleObject(baska.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  for (const PROCESS_INFORMATION& p : {bizim, uzun, baska}) {
    ::TerminateProcess(p.hProcess, 0);
    ::WaitForSingleObject(p.hProcess, 30'000);
    ::CloseHandle(p.hProcess);
  }
}

TEST(PencereWindows, ProfileIsTheDataFoldersPencereSubfolder) {
  GeciciKlasor kok(L"kvx-profil");
  const std::string veri = dar(kok.yol.wstring());
  EXPECT_EQ(pencereProfili(veri), dar((kok.yol / L"pencere").lexically_normal().wstring()));
  EXPECT_EQ(pencereArgumanlari("http://a/#k=b", veri)[1], "--user-data-dir=" + pencereProfili(veri));
}

}  // namespace
}  // namespace santral
