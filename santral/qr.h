#pragma once
// QR codes (Model 2) drawn by the exchange itself for the pairing offer in the management
// window: byte mode, error-correction level M, versions 1 to 10, the mask chosen by the
// standard penalty rules, and SVG output with a four-module quiet zone.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "santral/temel/hata.h"

namespace santral {

// A symbol (or any rectangle of modules): rows from the top, each row from the left;
// true = dark.
using QrMatris = std::vector<std::vector<bool>>;

// GF(256) under x^8 + x^4 + x^3 + x^2 + 1 (0x11D), generator 2.
// us[i] = 2^i for i = 0..254 and us[255] = us[0] = 1; log[us[i]] = i for i < 255.
// log[0] has no meaning and holds 0.
struct GfTablo {
  std::array<std::uint8_t, 256> us;
  std::array<std::uint8_t, 256> log;
};
// Built on first use, then shared read-only (thread-safe).
const GfTablo& gfTablo();

inline constexpr int kQrEnBuyukSurum = 10;
// Byte capacity of version 10, the longest text a symbol can carry.
inline constexpr std::size_t kQrEnCokBayt = 213;

// The smallest version (1..10) whose byte capacity holds `bayt` bytes.
// Error: "qr: metin çok uzun (en çok 213 bayt)".
Sonuc<int> qrSurum(std::size_t bayt);

// Data and error-correction codewords of `metin` (bytes as they are) for `surum`,
// interleaved in transmission order. The text must fit the version (see qrSurum);
// an out-of-range version or a text that does not fit gives an empty list.
std::vector<std::uint8_t> qrKelime(std::string_view metin, int surum);

// Reed–Solomon remainder: the `ecSayisi` error-correction codewords of `veri`, highest
// coefficient first. ecSayisi <= 0 gives an empty list.
std::vector<std::uint8_t> rsKalan(std::span<const std::uint8_t> veri, int ecSayisi);

// The 15 format bits for level M and `maske` (0..7), BCH-extended and XORed with 0x5412;
// bit 14 is the first bit of the standard's notation.
std::uint16_t qrBicimBilgisi(int maske);
// The 18 version bits (version number and its BCH(18,6) remainder); used from version 7.
std::uint32_t qrSurumBilgisi(int surum);

// The symbol of `surum` holding `kelimeler` (as from qrKelime) under `maske`: function
// patterns, format and version information, data, mask. Missing codewords leave their
// modules light; surplus ones are ignored. An out-of-range version or mask gives an
// empty matrix.
QrMatris qrKur(std::span<const std::uint8_t> kelimeler, int surum, int maske);

// Whether mask `maske` (0..7) inverts the module at (satir, sutun).
bool qrMaske(int maske, int satir, int sutun);

// Penalty score of a matrix under the four standard rules (runs, 2 × 2 blocks,
// finder-like patterns, dark/light balance), over every module. Rows must all have the
// same length; the matrix need not be square.
int qrCeza(const QrMatris& m);

// The symbol for `metin`: smallest version, the mask with the lowest penalty (the lower
// mask number on a tie). Error as qrSurum.
Sonuc<QrMatris> qrMatris(std::string_view metin);

// The symbol for `metin` as a one-line SVG document: white background including a
// four-module quiet zone, one path holding a rectangle per horizontal run of dark modules,
// one unit per module. Error as qrSurum.
Sonuc<std::string> qrSVG(std::string_view metin);

}  // namespace santral
