#include "santral/temel/kilit.h"

#include <cstdio>
#include <cstdlib>

namespace santral {

thread_local int SantralKilidi::tutulan_ = 0;

void SantralKilidi::tutulmadi() {
  std::fprintf(stderr, "santral kilidi tutulmadan çağrıldı\n");
  std::abort();
}

void diskteKilitYok([[maybe_unused]] const char* islem, [[maybe_unused]] const char* yol) {
#ifndef NDEBUG
  if (!SantralKilidi::tutuluyor()) return;
  std::fprintf(stderr, "disk işlemi santral kilidi altında: %s %s\n", islem, yol);
  std::abort();
#endif
}

}  // namespace santral
