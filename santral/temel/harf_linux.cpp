/*
 * Folds case by the C.UTF-8 tables whatever the process locale, or for ASCII alone when that
 * locale cannot be opened.
 */
#include "santral/temel/harf.h"

#include <cctype>
#include <cwctype>
#include <locale.h>

namespace santral {

char32_t harfKatla(char32_t c) {
  static const locale_t yerel = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  if (yerel) return static_cast<char32_t>(::towlower_l(::towupper_l(static_cast<wint_t>(c), yerel), yerel));
  return c < 0x80 ? static_cast<char32_t>(std::tolower(static_cast<int>(c))) : c;
}

}  // namespace santral
