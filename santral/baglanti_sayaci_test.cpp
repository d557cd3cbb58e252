// The count of open connections, without sockets.
#include <optional>

#include <gtest/gtest.h>

#include "santral/ag_ic.h"

namespace santral {
namespace {

// A place given back after its count is gone (an exchange stopping with a connection
// still open) is the last holder of the count's state: it must let go of the state's lock
// before freeing it. (ThreadSanitizer sees the unlock of a freed lock; the name puts the
// test in `scripts/test.sh is`.)
TEST(BaglantiSayaciEszamanli, YerSayactanSonraBirakilir) {
  std::optional<BaglantiSayaci::Yer> yer;
  {
    BaglantiSayaci sayac(1, 1);
    auto karar = sayac.al(IpAdres{});
    ASSERT_TRUE(karar.yer);
    EXPECT_TRUE(karar.yer->mesgul());
    yer = std::move(karar.yer);
    EXPECT_FALSE(sayac.al(IpAdres{}).yer);  // the one place is taken and busy
  }
  yer.reset();
}

}  // namespace
}  // namespace santral
