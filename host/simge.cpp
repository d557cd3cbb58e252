/*
 * Turns the embedded PNG icon into a series of ever smaller ARGB images. programSimgeleri decodes
 * it once through pngdenArgb, then feeds each result to yariya; a missing or undecodable icon
 * gives an empty list.
 */
#include "simge.h"

#include <png.h>

#include "santral/arayuz.h"

namespace santral {

std::optional<ArgbResim> pngdenArgb(std::string_view png) {
  png_image im{};
  im.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&im, png.data(), png.size())) return std::nullopt;
  // Checked before allocating, which caps the pixel buffer at 1024 * 1024 * 4 bytes.
  if (im.width == 0 || im.height == 0 || im.width > 1024 || im.height > 1024) {
    png_image_free(&im);
    return std::nullopt;
  }
  // Set after the header is read, since that step fills in the file's own format, and before
  // PNG_IMAGE_SIZE, which depends on it.
  im.format = PNG_FORMAT_ARGB;
  ArgbResim r{static_cast<int>(im.width), static_cast<int>(im.height), {}};
  r.bayt.resize(PNG_IMAGE_SIZE(im));
  if (!png_image_finish_read(&im, nullptr, r.bayt.data(), 0, nullptr)) {
    png_image_free(&im);
    return std::nullopt;
  }
  return r;
}

ArgbResim yariya(const ArgbResim& r) {
  ArgbResim y{r.en / 2, r.boy / 2, {}};
  y.bayt.resize(static_cast<std::size_t>(y.en) * y.boy * 4);
  for (int sy = 0; sy < y.boy; ++sy) {
    for (int sx = 0; sx < y.en; ++sx) {
      unsigned alfa = 0, renk[3] = {0, 0, 0};
      for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
          const std::uint8_t* p = &r.bayt[(static_cast<std::size_t>(2 * sy + dy) * r.en + 2 * sx + dx) * 4];
          alfa += p[0];
          for (int k = 0; k < 3; ++k) renk[k] += p[1 + k] * p[0];
        }
      }
      std::uint8_t* o = &y.bayt[(static_cast<std::size_t>(sy) * y.en + sx) * 4];
      o[0] = static_cast<std::uint8_t>((alfa + 2) / 4);
      // Adding half the divisor rounds to nearest: alphas 255, 100, 0, 0 with reds 100, 200 give
      // (45500 + 177) / 355 = 128. Zero total alpha would divide by zero.
      for (int k = 0; k < 3; ++k) o[1 + k] = alfa ? static_cast<std::uint8_t>((renk[k] + alfa / 2) / alfa) : 0;
    }
  }
  return y;
}

std::vector<ArgbResim> programSimgeleri() {
  std::vector<ArgbResim> v;
  const auto& dosyalar = arayuzDosyalari();
  auto it = dosyalar.find("arayuz/simge.png");
  if (it == dosyalar.end()) return v;
  auto r = pngdenArgb(it->second);
  if (!r) return v;
  // Halving needs both sides at least 32, so 48 pixels would yield 48, 24.
  v.push_back(std::move(*r));
  while (v.back().en >= 32 && v.back().boy >= 32) v.push_back(yariya(v.back()));
  return v;
}

}  // namespace santral
