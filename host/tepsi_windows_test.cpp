// The tray's hidden window and its procedure, driven with the messages the notification
// area and the menu send.
#include "tepsi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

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
  ::SendMessageW(pencere_, WM_COMMAND, 2, 0);  // "Santrali kapat", answered No
  EXPECT_EQ(sorulan_, 1);
  EXPECT_EQ(soru_,
            "Santral kapanırsa telefonlar birbirini ve dışarıyı arayamaz, gelen aramalar karşılanmaz.\n\n"
            "Yine de kapatılsın mı?");
  EXPECT_EQ(kapatilan_, 0);
  EXPECT_TRUE(::IsWindow(pencere_));
  EXPECT_FALSE(bitti_);

  ::SendMessageW(pencere_, WM_COMMAND, 1, 0);  // "Pencereyi aç"
  EXPECT_TRUE(bekle([&] { return gosterilen_ == 1; }));

  cevap_ = true;
  ::SendMessageW(pencere_, WM_COMMAND, 2, 0);
  EXPECT_EQ(sorulan_, 2);
  EXPECT_EQ(kapatilan_, 1);
  EXPECT_TRUE(bekle([&] { return bitti_.load(); })) << "the tray ends after the close action";
  EXPECT_FALSE(::IsWindow(pencere_));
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
