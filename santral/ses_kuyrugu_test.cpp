#include "santral/ses_kuyrugu.h"

#include <gtest/gtest.h>

#include "santral/wav.h"

namespace santral {
namespace {

// Frames taken across the sounds' seams carry every sample once, in order, and zeros after
// the last; a queued sound is shared, not copied.
TEST(SesKuyrugu, KareKareSirayla) {
  auto ilk = std::make_shared<const Ornekler>(Ornekler{1, 2, 3});
  SesKuyrugu k;
  k.ekle(ilk);
  k.ekle(Ornekler{});  // nothing
  k.ekle(PaylasilanSes{});
  k.ekle(Ornekler{4, 5, 6, 7, 8});
  SesKuyrugu arka;
  arka.ekle(Ornekler{9});
  k.ekle(arka);
  EXPECT_EQ(ilk.use_count(), 2);
  EXPECT_EQ(k.size(), 9u);

  const std::vector<std::vector<std::int16_t>> kareler = {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 0}, {0, 0}};
  for (const auto& beklenen : kareler) {
    std::int16_t kare[2] = {-1, -1};
    k.al(kare);
    EXPECT_EQ(std::vector<std::int16_t>(kare, kare + 2), beklenen);
  }
  EXPECT_TRUE(k.empty());
  EXPECT_EQ(ilk.use_count(), 1);  // let go once played
}

}  // namespace
}  // namespace santral
