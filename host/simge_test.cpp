// The icon's pixels: decoding to A, R, G, B bytes and halving with alpha weighting.
#include "simge.h"

#include <png.h>

#include <gtest/gtest.h>

namespace santral {
namespace {

// A PNG of `en` x `boy` pixels given as R, G, B, A bytes, written by libpng.
std::string pngYaz(int en, int boy, const std::vector<std::uint8_t>& rgba) {
  png_image im{};
  im.version = PNG_IMAGE_VERSION;
  im.width = static_cast<png_uint_32>(en);
  im.height = static_cast<png_uint_32>(boy);
  im.format = PNG_FORMAT_RGBA;
  png_alloc_size_t boyut = 0;
  EXPECT_TRUE(png_image_write_to_memory(&im, nullptr, &boyut, 0, rgba.data(), 0, nullptr));
  std::string s(boyut, '\0');
  EXPECT_TRUE(png_image_write_to_memory(&im, s.data(), &boyut, 0, rgba.data(), 0, nullptr));
  s.resize(boyut);
  return s;
}

TEST(Simge, PngPikselleriArgbSirasinda) {
  auto r = pngdenArgb(pngYaz(2, 1, {10, 20, 30, 255, 1, 2, 3, 128}));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->en, 2);
  EXPECT_EQ(r->boy, 1);
  EXPECT_EQ(r->bayt, (std::vector<std::uint8_t>{255, 10, 20, 30, 128, 1, 2, 3}));
}

TEST(Simge, OkunamayanVeBuyukPngReddedilir) {
  std::string gecerli = pngYaz(1, 1, {0, 0, 0, 0});
  std::string buyuk = pngYaz(1025, 1, std::vector<std::uint8_t>(1025 * 4, 7));
  for (const std::string& s : {std::string(), std::string("PNG değil"), gecerli.substr(0, gecerli.size() / 2), buyuk})
    EXPECT_FALSE(pngdenArgb(s)) << s.size();
}

TEST(Simge, YariyaIndirme) {
  // 2x2 blocks given as A, R, G, B per pixel -> the one pixel they become.
  struct {
    const char* ad;
    std::vector<std::uint8_t> blok, beklenen;
  } durumlar[] = {
      {"düz renk", {255, 200, 0, 0, 255, 200, 0, 0, 255, 200, 0, 0, 255, 200, 0, 0}, {255, 200, 0, 0}},
      // A naive average would darken the blue to 128 at a transparent edge.
      {"saydam kenar", {255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0}, {128, 0, 0, 255}},
      {"tümü saydam", {0, 255, 255, 255, 0, 9, 9, 9, 0, 0, 0, 0, 0, 1, 2, 3}, {0, 0, 0, 0}},
      // (255*200 + 85*40) / 340 = 160; alpha (255 + 85) / 4 = 85.
      {"ağırlıklı", {255, 200, 0, 0, 85, 40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {85, 160, 0, 0}},
  };
  for (const auto& d : durumlar) {
    ArgbResim r{2, 2, d.blok};
    ArgbResim y = yariya(r);
    EXPECT_EQ(y.en, 1) << d.ad;
    EXPECT_EQ(y.boy, 1) << d.ad;
    EXPECT_EQ(y.bayt, d.beklenen) << d.ad;
  }
}

TEST(Simge, TekKenarlarAsagiYuvarlanir) {
  // 3x3: the last row and column fall off; the kept block is opaque white.
  ArgbResim r{3, 3, std::vector<std::uint8_t>(3 * 3 * 4, 0)};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x)
      for (int k = 0; k < 4; ++k) r.bayt[(y * 3 + x) * 4 + k] = 255;
  ArgbResim y = yariya(r);
  EXPECT_EQ(y.en, 1);
  EXPECT_EQ(y.boy, 1);
  EXPECT_EQ(y.bayt, (std::vector<std::uint8_t>{255, 255, 255, 255}));
}

TEST(Simge, ProgramSimgesiBoyutlari) {
  std::vector<ArgbResim> v = programSimgeleri();
  std::vector<int> boylar;
  for (const ArgbResim& r : v) {
    boylar.push_back(r.en);
    EXPECT_EQ(r.en, r.boy);
    EXPECT_EQ(r.bayt.size(), static_cast<std::size_t>(r.en) * r.boy * 4);
  }
  EXPECT_EQ(boylar, (std::vector<int>{256, 128, 64, 32, 16}));
}

}  // namespace
}  // namespace santral
