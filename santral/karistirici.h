#pragma once
// What the mixing pass shares with the reference it is checked against.
#include "santral/cagri.h"

namespace santral {

// Takes the oldest waiting frame of a talking device leg as its `kare` (none when `gelen`
// is empty). A queue that held more than kGelenHedef frames at each of the last
// kGelenSabir ticks first loses its quietest frame (the oldest of equals), and then one
// more every kGelenAra ticks while it stays above kGelenHedef. Caller holds the
// exchange's lock.
void gelenKaresiniAl(Bacak& b);

}  // namespace santral
