#pragma once
// What the WAV tests share: a fresh folder per test and reading files back byte by byte.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "santral/gecici_klasor.h"
#include "santral/temel/dosya.h"

namespace santral {

using Bayt = std::vector<std::uint8_t>;

// The little-endian 32-bit field at byte `i`.
inline std::uint32_t oku32(const Bayt& b, std::size_t i) {
  return b[i] | (b[i + 1] << 8) | (b[i + 2] << 16) | (static_cast<std::uint32_t>(b[i + 3]) << 24);
}

inline Bayt dosyaBaytlari(const std::string& yol) {
  auto m = dosyaOku(yol);
  if (!m) {
    ADD_FAILURE() << m.error().mesaj;
    return {};
  }
  return Bayt(m->begin(), m->end());
}

// A fresh folder per test, removed afterwards.
class WavKlasor : public ::testing::Test {
 protected:
  std::string yol(std::string_view ad) const { return klasor_ / std::string(ad); }

  GeciciKlasor klasor_;
};

}  // namespace santral
