#pragma once
// For the Windows tests of the window and the tray: top-level windows of Edge's window
// class made by the test itself, each with its title, gone with this object.
#include <vector>

#include "kabuk_windows.h"

namespace santral {

class SahteEdge {
 public:
  SahteEdge() {
    WNDCLASSEXW s{};
    s.cbSize = sizeof s;
    s.lpfnWndProc = &islev;
    s.hInstance = ::GetModuleHandleW(nullptr);
    s.lpszClassName = L"Chrome_WidgetWin_1";
    kayitli_ = ::RegisterClassExW(&s) || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }
  ~SahteEdge() {
    kapat();
    ::UnregisterClassW(L"Chrome_WidgetWin_1", ::GetModuleHandleW(nullptr));
  }
  SahteEdge(const SahteEdge&) = delete;
  SahteEdge& operator=(const SahteEdge&) = delete;

  bool kayitli() const { return kayitli_; }

  // A window titled `baslik`, shown with `gosterim` (SW_…); null when it could not be made.
  HWND ac(const wchar_t* baslik, int gosterim) {
    HWND h = ::CreateWindowExW(0, L"Chrome_WidgetWin_1", baslik, WS_OVERLAPPEDWINDOW, 10, 10, 300, 200, nullptr,
                               nullptr, ::GetModuleHandleW(nullptr), nullptr);
    if (!h) return nullptr;
    ::ShowWindow(h, gosterim);
    pencereler_.push_back(h);
    return h;
  }

  void kapat() {
    for (HWND h : pencereler_) ::DestroyWindow(h);
    pencereler_.clear();
  }

 private:
  static LRESULT CALLBACK islev(HWND h, UINT m, WPARAM w, LPARAM l) { return ::DefWindowProcW(h, m, w, l); }
  bool kayitli_ = false;
  std::vector<HWND> pencereler_;
};

}  // namespace santral
