#pragma once
// The program's icon as pixel arrays for desktop protocols that take raw pixels.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace santral {

// One image, 32 bits a pixel in rows top to bottom, each pixel the bytes A, R, G, B in this
// order (straight, not premultiplied alpha).
struct ArgbResim {
  int en = 0, boy = 0;
  std::vector<std::uint8_t> bayt;  // en * boy * 4
};

// Decodes a PNG file's contents; nothing when it is not a readable PNG or larger than
// 1024 pixels a side.
std::optional<ArgbResim> pngdenArgb(std::string_view png);

// Half the size (odd sides rounded down): each pixel is the average of a 2x2 block,
// weighted by alpha so transparent pixels give no colour to the edge.
ArgbResim yariya(const ArgbResim& r);

// The embedded icon at its own size, then halved down to 16 pixels or the last size above.
std::vector<ArgbResim> programSimgeleri();

}  // namespace santral
