// Message boxes on Windows: MessageBoxW without an owner, titled "K.V.X.".
#ifndef UNICODE
#define UNICODE
#endif
#include "santral/temel/genis_windows.h"

#include "mesaj.h"

namespace santral {
namespace {

unsigned mesajBayraklari(MesajTuru tur) {
  switch (tur) {
    case MesajTuru::soru: return MB_YESNO | MB_ICONQUESTION;
    case MesajTuru::soruHayirIlk: return MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2;
    case MesajTuru::hata: return MB_OK | MB_ICONERROR;
    case MesajTuru::bilgi: return MB_OK | MB_ICONINFORMATION;
  }
  return MB_OK;
}

}  // namespace

bool mesaj(const std::string& metin, MesajTuru tur) {
  // Text that is not UTF-8 is shown with the broken bytes replaced rather than not at all.
  std::optional<std::wstring> w = genis(metin);
  if (!w) {
    std::wstring yedek;
    for (unsigned char c : metin) yedek += c < 0x80 ? static_cast<wchar_t>(c) : L'\uFFFD';
    w = yedek;
  }
  const int dugme = ::MessageBoxW(nullptr, w->c_str(), L"K.V.X.", mesajBayraklari(tur));
  if (tur == MesajTuru::soru || tur == MesajTuru::soruHayirIlk) return dugme == IDYES;
  return dugme != 0;
}

}  // namespace santral
