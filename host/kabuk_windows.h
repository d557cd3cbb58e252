#pragma once
// Pieces shared by the Windows side of the window, the tray and the installer: text at the
// Win32 boundary (UTF-8 inside, UTF-16 for the W functions), system error texts,
// environment variables, and the management window's search.
#include "santral/win32.h"

#include <string>
#include <string_view>

#include "santral/temel/genis_windows.h"
#include "santral/temel/hata.h"

namespace santral {

// An environment variable of this process (read through the W interface, so non-ASCII
// values survive); empty when unset.
std::wstring ortamDegiskeni(const wchar_t* ad);

// Hides this exchange's window when it is visible and minimised (under the process-wide
// window search lock); true when it did.
bool kucukPencereyiGizle();

}  // namespace santral
