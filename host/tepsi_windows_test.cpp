// The tray's hidden window and its procedure, driven with the messages the notification
// area and the menu send.
#include "tepsi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "kabuk_windows.h"
#include "sahte_edge_windows.h"

namespace santral {
namespace {
namespace fs = std::filesystem;

constexpr UINT kSimgeMesaji = WM_APP + 1;

// Waits a bounded while for a condition, serving this thread's messages meanwhile (the
// tray's thread may send some to windows of this one).
template <typename K>
bool bekle(K kosul) {
  for (int i = 0; i < 1000; ++i) {
    if (kosul()) return true;
    MSG m;
    while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&m);
    ::Sleep(10);
  }
  return kosul();
}

// The tray thread's pop-up menu is open: a visible window of the menu class on its thread.
bool menuAcik(HWND pencere) {
  const DWORD is = ::GetWindowThreadProcessId(pencere, nullptr);
  for (HWND m = ::FindWindowExW(nullptr, nullptr, L"#32768", nullptr); m; m = ::FindWindowExW(nullptr, m, L"#32768", nullptr))
    if (::IsWindowVisible(m) && ::GetWindowThreadProcessId(m, nullptr) == is) return true;
  return false;
}

class TepsiWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    klasor_ = fs::temp_directory_path() / (L"kvx-tepsi-" + std::to_wstring(::GetCurrentProcessId()));
    fs::create_directories(klasor_);
    gunluk_ = Gunlukcu::ac(dar(klasor_.wstring()), kSantralOneki, false);
  }
  void TearDown() override {
    if (is_.joinable()) {
      is_.request_stop();
      is_.join();
    }
    gunluk_.reset();
    std::error_code ec;
    fs::remove_all(klasor_, ec);
  }
  void baslat() {
    is_ = std::jthread([this](std::stop_token dur) {
      tepsiCalistir(*gunluk_,
                    {.goster = [this] { ++gosterilen_; },
                     .sor = [this](const std::string& soru) {
                       soru_ = soru;
                       ++sorulan_;
                       return cevap_.load();
                     },
                     .kapat = [this] { ++kapatilan_; }},
                    dur);
      bitti_ = true;
    });
    ASSERT_TRUE(bekle([&] { return (pencere_ = ::FindWindowW(L"KVXSimge", L"K.V.X. simge")) != nullptr; }));
  }

  // Opens the menu with a right click on the icon and presses `tuslar` (VK_…) in it; the
  // keys reach the menu's own loop through the tray thread's queue.
  void menudenSec(std::initializer_list<WPARAM> tuslar) {
    ::PostMessageW(pencere_, kSimgeMesaji, 1, WM_RBUTTONUP);
    ASSERT_TRUE(bekle([&] { return menuAcik(pencere_); }));
    for (WPARAM t : tuslar) ::PostMessageW(pencere_, WM_KEYDOWN, t, 0);
    ASSERT_TRUE(bekle([&] { return !menuAcik(pencere_); }));
  }

  fs::path klasor_;
  std::unique_ptr<Gunlukcu> gunluk_;
  std::jthread is_;
  HWND pencere_ = nullptr;
  std::atomic<int> gosterilen_{0}, sorulan_{0}, kapatilan_{0};
  std::atomic<bool> cevap_{false}, bitti_{false};
  std::string soru_;
};

TEST_F(TepsiWindows, OnlyALeftClickOnTheIconRaisesTheWindow) {
  baslat();
  struct {
    UINT olay;
    int gosterim;
  } durumlar[] = {{WM_MOUSEMOVE, 0}, {WM_LBUTTONDOWN, 0}, {WM_LBUTTONDBLCLK, 0}, {WM_LBUTTONUP, 1}, {WM_LBUTTONUP, 2}};
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.olay);
    ::SendMessageW(pencere_, kSimgeMesaji, 1, d.olay);
    // The raise runs on a thread of its own; what did not start one is checked once the
    // next one has come.
    EXPECT_TRUE(bekle([&] { return gosterilen_ >= d.gosterim; }));
  }
  EXPECT_EQ(gosterilen_, 2);
  EXPECT_EQ(sorulan_, 0);
}

TEST_F(TepsiWindows, CloseAsksFirstAndRunsTheCloseActionOnlyOnYes) {
  baslat();
  menudenSec({VK_UP, VK_RETURN});  // "Santrali kapat", answered No
  ASSERT_TRUE(bekle([&] { return sorulan_ == 1; }));
  EXPECT_EQ(soru_,
            "Santral kapanırsa telefonlar birbirini ve dışarıyı arayamaz, gelen aramalar karşılanmaz.\n\n"
            "Yine de kapatılsın mı?");
  EXPECT_EQ(kapatilan_, 0);
  EXPECT_TRUE(::IsWindow(pencere_));
  EXPECT_FALSE(bitti_);

  cevap_ = true;
  menudenSec({VK_UP, VK_RETURN});
  EXPECT_TRUE(bekle([&] { return bitti_.load(); })) << "the tray ends after the close action";
  EXPECT_EQ(sorulan_, 2);
  EXPECT_EQ(kapatilan_, 1);
  EXPECT_FALSE(::IsWindow(pencere_));
}

TEST_F(TepsiWindows, TheMenuOpensOnARightClickAndItsItemsAct) {
  baslat();
  struct {
    UINT olay;
    std::vector<WPARAM> tuslar;  // VK_… pressed in the open menu; none: cancelled
    int gosterim, soru;
  } durumlar[] = {
      {WM_RBUTTONUP, {}, 0, 0},
      {WM_CONTEXTMENU, {VK_DOWN, VK_RETURN}, 1, 0},  // the first item: "Pencereyi aç"
      {WM_RBUTTONUP, {VK_UP, VK_RETURN}, 1, 1},      // the last item: "Santrali kapat", answered No
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.olay);
    ::PostMessageW(pencere_, kSimgeMesaji, 1, d.olay);
    ASSERT_TRUE(bekle([&] { return menuAcik(pencere_); }));
    if (d.tuslar.empty()) ::PostMessageW(pencere_, WM_CANCELMODE, 0, 0);
    for (WPARAM t : d.tuslar) ::PostMessageW(pencere_, WM_KEYDOWN, t, 0);
    EXPECT_TRUE(bekle([&] { return !menuAcik(pencere_) && gosterilen_ >= d.gosterim && sorulan_ >= d.soru; }));
    EXPECT_EQ(gosterilen_, d.gosterim);
    EXPECT_EQ(sorulan_, d.soru);
  }
  EXPECT_EQ(kapatilan_, 0);
}

TEST_F(TepsiWindows, StoppingEndsTheTrayWithoutTheCloseAction) {
  baslat();
  // The taskbar coming back is answered by adding the icon again, not by the default
  // procedure; the window stays.
  ::SendMessageW(pencere_, ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(::IsWindow(pencere_));
  is_.request_stop();
  is_.join();
  EXPECT_TRUE(bitti_);
  EXPECT_FALSE(::IsWindow(pencere_));
  EXPECT_EQ(kapatilan_, 0);
  EXPECT_EQ(sorulan_, 0);
}

TEST_F(TepsiWindows, TheIconIsTheProgramsPictureAtTheSmallIconSize) {
  baslat();
  auto simge = reinterpret_cast<HICON>(::GetClassLongPtrW(pencere_, GCLP_HICON));
  ASSERT_NE(simge, nullptr);
  ICONINFO bilgi{};
  ASSERT_TRUE(::GetIconInfo(simge, &bilgi));
  BITMAP resim{};
  ASSERT_TRUE(::GetObjectW(bilgi.hbmColor, sizeof resim, &resim));
  EXPECT_EQ(resim.bmWidth, ::GetSystemMetrics(SM_CXSMICON));
  EXPECT_EQ(resim.bmHeight, ::GetSystemMetrics(SM_CYSMICON));
  ::DeleteObject(bilgi.hbmColor);
  ::DeleteObject(bilgi.hbmMask);
}

TEST_F(TepsiWindows, TheWatcherHidesTheMinimisedWindowOnly) {
  SahteEdge edge;
  ASSERT_TRUE(edge.kayitli());
  auto ac = [&](const wchar_t* baslik) { return edge.ac(baslik, SW_SHOWMINNOACTIVE); };
  HWND kvx = ac(L"K.V.X. Santral");
  HWND baska = ac(L"Başka program");
  baslat();
  EXPECT_TRUE(bekle([&] { return !::IsWindowVisible(kvx); }));
  EXPECT_TRUE(::IsWindowVisible(baska) && ::IsIconic(baska));
}

}  // namespace
}  // namespace santral
