#include "tepsi.h"

#include <atomic>
#include <string_view>
#include <thread>

#include "kabuk_windows.h"
#include "pencere.h"
#include "santral/arayuz.h"

#include <shellapi.h>

// The icon is a notification-area icon owned by a hidden window of this thread; the
// window's procedure takes the icon's clicks, the menu's choice and the taskbar's restart.

namespace santral {
namespace {

constexpr UINT kSimgeMesaji = WM_APP + 1;  // the icon's callback
constexpr UINT kDurMesaji = WM_APP + 2;    // stop requested from another thread
constexpr UINT kSimgeKimligi = 1;
constexpr UINT_PTR kDenemeZamanlayicisi = 1;
constexpr UINT_PTR kKucultZamanlayicisi = 2;
constexpr UINT kKucultAraligi = 400;  // ms
constexpr int kDenemeSiniri = 31;
constexpr UINT kPencereyiAc = 1, kSantraliKapat = 2;  // menu items
constexpr const wchar_t* kSinif = L"KVXSimge";
constexpr const char* kKapatSorusu =
    "Santral kapanırsa telefonlar birbirini ve dışarıyı arayamaz, gelen aramalar karşılanmaz.\n\n"
    "Yine de kapatılsın mı?";

// The balloon that tells where a minimised window went: once per process.
std::atomic<bool> balonGosterildi{false};

// Copies `metin` into a fixed field of `n` characters, cut to fit with the terminating zero
// kept (a cut never splits a surrogate pair).
template <std::size_t n>
void alanaYaz(wchar_t (&alan)[n], std::string_view metin) {
  std::wstring w = genisMetin(metin);
  std::size_t boy = std::min(w.size(), n - 1);
  if (boy < w.size() && boy > 0 && w[boy - 1] >= 0xD800 && w[boy - 1] <= 0xDBFF) --boy;
  w.copy(alan, boy);
  alan[boy] = L'\0';
}

// The program's icon at the small-icon size: icon resource 1 of the executable when it has
// one, else the embedded PNG (which CreateIconFromResourceEx takes as icon data).
HICON simgeYukle() {
  int en = ::GetSystemMetrics(SM_CXSMICON), boy = ::GetSystemMetrics(SM_CYSMICON);
  if (auto* s = static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON, en, boy, 0)))
    return s;
  const auto& dosyalar = arayuzDosyalari();
  auto it = dosyalar.find("arayuz/simge.png");
  if (it == dosyalar.end() || it->second.size() > 1024 * 1024) return nullptr;
  return ::CreateIconFromResourceEx(reinterpret_cast<PBYTE>(const_cast<char*>(it->second.data())),
                                    static_cast<DWORD>(it->second.size()), TRUE, 0x00030000, en, boy, LR_DEFAULTCOLOR);
}

class Tepsi {
 public:
  Tepsi(Gunlukcu& gunluk, TepsiEylemleri e) : gunluk_(gunluk), e_(std::move(e)) {}

  void calis(std::stop_token dur) {
    HINSTANCE modul = ::GetModuleHandleW(nullptr);
    simge_ = simgeYukle();
    gorevCubugu_ = ::RegisterWindowMessageW(L"TaskbarCreated");
    WNDCLASSEXW sinif{};
    sinif.cbSize = sizeof sinif;
    sinif.lpfnWndProc = &Tepsi::islev;
    sinif.hInstance = modul;
    sinif.hIcon = simge_;
    sinif.lpszClassName = kSinif;
    bool sinifBizim = ::RegisterClassExW(&sinif) != 0;
    if (sinifBizim || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS)
      pencere_ = ::CreateWindowExW(0, kSinif, L"K.V.X. simge", 0, 0, 0, 0, 0, nullptr, nullptr, modul, this);
    if (!pencere_) {
      gunluk_.yaz("simge penceresi kurulamadı");
    } else {
      std::stop_callback durdur(dur, [h = pencere_] { ::PostMessageW(h, kDurMesaji, 0, 0); });
      if (!ekle()) ::SetTimer(pencere_, kDenemeZamanlayicisi, static_cast<UINT>(e_.aralik.count()), nullptr);
      ::SetTimer(pencere_, kKucultZamanlayicisi, kKucultAraligi, nullptr);
      MSG m;
      while (::GetMessageW(&m, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&m);
        ::DispatchMessageW(&m);
      }
    }
    if (sinifBizim) ::UnregisterClassW(kSinif, modul);
    if (simge_) ::DestroyIcon(simge_);
  }

 private:
  NOTIFYICONDATAW simgeVerisi(UINT bayraklar) const {
    NOTIFYICONDATAW v{};
    v.cbSize = sizeof v;
    v.hWnd = pencere_;
    v.uID = kSimgeKimligi;
    v.uFlags = bayraklar;
    return v;
  }

  // One try at adding the icon.
  bool ekle() {
    NOTIFYICONDATAW v = simgeVerisi(NIF_MESSAGE | NIF_ICON | NIF_TIP);
    v.uCallbackMessage = kSimgeMesaji;
    v.hIcon = simge_;
    alanaYaz(v.szTip, "K.V.X. santral çalışıyor");
    eklendi_ = ::Shell_NotifyIconW(NIM_ADD, &v) != FALSE;
    return eklendi_;
  }

  void kaldir() {
    if (!eklendi_) return;
    NOTIFYICONDATAW v = simgeVerisi(0);
    ::Shell_NotifyIconW(NIM_DELETE, &v);
    eklendi_ = false;
  }

  void balon() {
    NOTIFYICONDATAW v = simgeVerisi(NIF_INFO);
    alanaYaz(v.szInfoTitle, "K.V.X. burada");
    alanaYaz(v.szInfo,
             "Pencere saatin yanındaki simgeye indi. Santral çalışmaya devam ediyor; arama gelince pencere "
             "kendiliğinden açılır.");
    v.dwInfoFlags = NIIF_INFO;
    ::Shell_NotifyIconW(NIM_MODIFY, &v);
  }

  void goster() {
    std::thread([g = e_.goster] {
      if (g) g();
    }).detach();
  }

  void menu() {
    HMENU m = ::CreatePopupMenu();
    if (!m) return;
    ::AppendMenuW(m, MF_STRING, kPencereyiAc, L"Pencereyi aç");
    ::AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(m, MF_STRING, kSantraliKapat, L"Santrali kapat");
    POINT p{};
    ::GetCursorPos(&p);
    // The menu closes on a click elsewhere only while its owner is in the foreground.
    ::SetForegroundWindow(pencere_);
    UINT secim = static_cast<UINT>(::TrackPopupMenu(m, TPM_RIGHTBUTTON | TPM_RETURNCMD, p.x, p.y, 0, pencere_, nullptr));
    ::PostMessageW(pencere_, WM_NULL, 0, 0);
    ::DestroyMenu(m);
    komut(secim);
  }

  void komut(UINT secim) {
    if (secim == kPencereyiAc) goster();
    else if (secim == kSantraliKapat) kapatmayiSor();
  }

  bool sor(const std::string& soru) {
    if (e_.sor) return e_.sor(soru);
    return ::MessageBoxW(pencere_, genisMetin(soru).c_str(), L"K.V.X.", MB_YESNO | MB_ICONWARNING) == IDYES;
  }

  // The question's box runs its own message loop: a second request while it is open is
  // dropped.
  void kapatmayiSor() {
    if (soruAcik_) return;
    soruAcik_ = true;
    bool evet = sor(kKapatSorusu);
    soruAcik_ = false;
    if (!evet || !pencere_) return;
    kaldir();
    if (e_.kapat) e_.kapat();
    ::DestroyWindow(pencere_);
  }

  void zamanlayici(UINT_PTR kimlik) {
    if (kimlik == kDenemeZamanlayicisi) {
      if (ekle()) {
        ::KillTimer(pencere_, kDenemeZamanlayicisi);
      } else if (++basarisiz_ >= kDenemeSiniri - 1) {  // the first try came before the timer
        ::KillTimer(pencere_, kDenemeZamanlayicisi);
        gunluk_.yaz("saat yanındaki simge eklenemedi");
      }
    } else if (kimlik == kKucultZamanlayicisi) {
      if (kucukPencereyiGizle() && !balonGosterildi.exchange(true)) {
        balon();
      }
    }
  }

  LRESULT isle(UINT m, WPARAM w, LPARAM l) {
    switch (m) {
      case kSimgeMesaji:
        switch (LOWORD(l)) {
          case WM_LBUTTONUP: goster(); break;
          case WM_RBUTTONUP:
          case WM_CONTEXTMENU: menu(); break;
        }
        return 0;
      case WM_TIMER:
        zamanlayici(w);
        return 0;
      case kDurMesaji:
        ::DestroyWindow(pencere_);
        return 0;
      case WM_DESTROY:
        kaldir();
        ::KillTimer(pencere_, kDenemeZamanlayicisi);
        ::KillTimer(pencere_, kKucultZamanlayicisi);
        pencere_ = nullptr;
        ::PostQuitMessage(0);
        return 0;
    }
    if (m == gorevCubugu_ && gorevCubugu_ != 0) {
      ekle();  // the taskbar came back without our icon
      return 0;
    }
    return ::DefWindowProcW(pencere_, m, w, l);
  }

  static LRESULT CALLBACK islev(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_NCCREATE) {
      auto* t = static_cast<Tepsi*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
      t->pencere_ = h;
      ::SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(t));
    }
    auto* t = reinterpret_cast<Tepsi*>(::GetWindowLongPtrW(h, GWLP_USERDATA));
    if (!t || !t->pencere_) return ::DefWindowProcW(h, m, w, l);
    return t->isle(m, w, l);
  }

  Gunlukcu& gunluk_;
  TepsiEylemleri e_;
  HWND pencere_ = nullptr;
  HICON simge_ = nullptr;
  UINT gorevCubugu_ = 0;
  bool eklendi_ = false;
  int basarisiz_ = 0;
  bool soruAcik_ = false;
};

}  // namespace

void tepsiCalistir(Gunlukcu& gunluk, TepsiEylemleri e, std::stop_token dur) {
  Tepsi t(gunluk, std::move(e));
  t.calis(std::move(dur));
}

void tepsi(Gunlukcu& gunluk, const std::string& veri, const std::string& yonetim, std::function<void()> kapat) {
  // The close question is asked by the tray itself, owned by its hidden window.
  tepsiCalistir(gunluk, {.goster = [&gunluk, veri, yonetim] { pencereGoster(gunluk, veri, yonetim); },
                         .kapat = std::move(kapat)});
}

}  // namespace santral
