// Sealing on Windows: the data-protection service (DPAPI) for the current user, with no
// description, no extra entropy and no prompt. The blob is the service's own; it opens
// only for the same user on the same machine. MuhurAyari has nothing to choose here.
#ifndef UNICODE
#define UNICODE
#endif
#include "santral/temel/genis_windows.h"

#include <dpapi.h>

#include <cstdint>
#include <limits>

#include "santral/muhur.h"

namespace santral {
namespace {

enum class Islem { muhurle, ac };

// Runs the service on `girdi`; copies its output and gives the buffer back with LocalFree
// (wiped first when it holds the plain text).
Sonuc<Baytlar> kasa(Islem islem, std::span<const std::uint8_t> girdi) {
  if (girdi.empty()) return basarisiz("boş veri");
  if (girdi.size() > std::numeric_limits<DWORD>::max()) return basarisiz("veri çok büyük");
  DATA_BLOB giris{static_cast<DWORD>(girdi.size()), const_cast<BYTE*>(girdi.data())};
  DATA_BLOB cikis{};
  const BOOL tamam =
      islem == Islem::muhurle
          ? ::CryptProtectData(&giris, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &cikis)
          : ::CryptUnprotectData(&giris, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &cikis);
  if (!tamam) {
    const DWORD no = ::GetLastError();
    if (islem == Islem::muhurle) return basarisiz(windowsHatasi("CryptProtectData", "", no));
    return basarisiz("mühür açılamadı (başka bir kullanıcı ya da makine): " + windowsMetni(no));
  }
  Baytlar cikti(cikis.pbData, cikis.pbData + cikis.cbData);
  if (islem == Islem::ac) ::SecureZeroMemory(cikis.pbData, cikis.cbData);
  ::LocalFree(cikis.pbData);
  return cikti;
}

class WindowsMuhru final : public KullaniciMuhru {
 public:
  Sonuc<Baytlar> muhurle(std::span<const std::uint8_t> acik) override { return kasa(Islem::muhurle, acik); }
  Sonuc<Baytlar> ac(std::span<const std::uint8_t> muhurlu) override { return kasa(Islem::ac, muhurlu); }
};

}  // namespace

std::unique_ptr<KullaniciMuhru> kullaniciMuhru(MuhurAyari) { return std::make_unique<WindowsMuhru>(); }

}  // namespace santral
