/*
 * Turns a text into a QR symbol, in byte mode at error correction level M, and draws it as SVG.
 * qrSVG asks qrMatris for the modules; that picks the smallest version that fits, makes the
 * interleaved codewords once, builds the symbol under each of the eight masks and keeps the one
 * with the lowest penalty. Insa has to place the fixed patterns before the data, because placing
 * and masking skip only modules already flagged. The Galois field tables are built on first use
 * and shared by the Reed-Solomon steps. A text that is too long comes back as an error from
 * qrSurum, while qrKelime and qrKur answer a bad version with an empty result.
 */
#include "santral/qr.h"

#include <algorithm>
#include <cstdlib>

namespace santral {
namespace {

// Level M block structure of one version: EC codewords per block and the data codewords
// of each block in order (0 ends the list).
struct BlokDuzeni {
  int ec;
  std::array<int, 5> veri;
};

// Row 0 is version 1. Version 5, for example, has two blocks of 43 data and 24 EC codewords: 86 +
// 48 = 134 codewords in the symbol.
constexpr std::array<BlokDuzeni, kQrEnBuyukSurum> kBloklar = {{
    {10, {16}},
    {16, {28}},
    {26, {44}},
    {18, {32, 32}},
    {24, {43, 43}},
    {16, {27, 27, 27, 27}},
    {18, {31, 31, 31, 31}},
    {22, {38, 38, 39, 39}},
    {22, {36, 36, 36, 37, 37}},
    {26, {43, 43, 43, 43, 44}},
}};

// Alignment-pattern centre coordinates of each version (0 ends the list).
constexpr std::array<std::array<int, 3>, kQrEnBuyukSurum> kHizalama = {{
    {},
    {6, 18},
    {6, 22},
    {6, 26},
    {6, 30},
    {6, 34},
    {6, 22, 38},
    {6, 24, 42},
    {6, 26, 46},
    {6, 28, 50},
}};

constexpr std::string_view kSvgAdUzayi = "http://www.w3.org/2000/svg";

constexpr bool gecerliSurum(int surum) { return surum >= 1 && surum <= kQrEnBuyukSurum; }

// Does no range check, so the version must already be known to lie in 1..kQrEnBuyukSurum; qrKelime
// tests it first and qrSurum loops inside that range.
constexpr const BlokDuzeni& bloklar(int surum) { return kBloklar[static_cast<std::size_t>(surum - 1)]; }

constexpr int toplamVeri(int surum) {
  int t = 0;
  for (int v : bloklar(surum).veri) t += v;
  return t;
}

// Character-count field width in byte mode.
constexpr int sayacBiti(int surum) { return surum < 10 ? 8 : 16; }

// Whole text bytes left after the 4 mode bits and the count field. Version 1: (128 - 8 - 4) / 8 =
// 14 rounded down; version 10: (1728 - 16 - 4) / 8 = 213.
constexpr std::size_t kapasite(int surum) {
  return static_cast<std::size_t>((toplamVeri(surum) * 8 - sayacBiti(surum) - 4) / 8);
}

// The limit the header announces is the one the block table gives.
static_assert(kapasite(kQrEnBuyukSurum) == kQrEnCokBayt);

constexpr int kenar(int surum) { return 4 * surum + 17; }

// Multiplies by adding logarithms. Zero has no logarithm and is answered first; the sum wraps at
// 255 because the powers of 2 repeat there, so logs 200 and 100 give the power 45.
std::uint8_t gfCarp(std::uint8_t a, std::uint8_t b) {
  if (a == 0 || b == 0) return 0;
  const GfTablo& t = gfTablo();
  return t.us[(t.log[a] + t.log[b]) % 255];
}

// Appends bits most significant first and packs them into bytes.
class BitYazici {
 public:
  void yaz(std::uint32_t deger, int uzunluk) {
    for (int i = uzunluk - 1; i >= 0; --i) {
      if (bit_ % 8 == 0) bayt_.push_back(0);
      if ((deger >> i) & 1u) bayt_.back() |= static_cast<std::uint8_t>(0x80u >> (bit_ % 8));
      ++bit_;
    }
  }
  std::size_t bitSayisi() const { return bit_; }
  // Bytes appended through this reference do not advance bit_, so bitSayisi no longer gives the
  // length afterwards.
  std::vector<std::uint8_t>& baytlar() { return bayt_; }

 private:
  std::vector<std::uint8_t> bayt_;
  std::size_t bit_ = 0;
};

// The symbol under construction: modules plus the function-module flags that keep data
// and masking away from the fixed patterns.
struct Insa {
  int n;
  QrMatris m;
  QrMatris islev;

  explicit Insa(int kenar) : n(kenar), m(kenar, std::vector<bool>(kenar)), islev(m) {}

  // Flags the module even when it is light, so neither data nor mask touches it later. A second
  // call on the same module overwrites the colour.
  void koy(int r, int c, bool koyu) {
    m[r][c] = koyu;
    islev[r][c] = true;
  }

  void bulucular() {
    const int kokler[3][2] = {{0, 0}, {0, n - 7}, {n - 7, 0}};
    for (const auto& kok : kokler) {
      for (int dr = -1; dr <= 7; ++dr) {
        for (int dc = -1; dc <= 7; ++dc) {
          const int r = kok[0] + dr, c = kok[1] + dc;
          // The range -1..7 takes in the separator ring, whose outer sides fall off the symbol at
          // the corners.
          if (r < 0 || r >= n || c < 0 || c >= n) continue;
          // Rings around the 3 × 3 centre: dark, light, dark, then the light separator.
          const int d = std::max(std::abs(dr - 3), std::abs(dc - 3));
          koy(r, c, d != 2 && d != 4);
        }
      }
    }
  }

  void zamanlama() {
    for (int i = 8; i <= n - 9; ++i) {
      koy(6, i, i % 2 == 0);
      koy(i, 6, i % 2 == 0);
    }
  }

  // Each pair of coordinates is a centre: version 1 has none, version 2 only (18, 18), version 7
  // nine pairs less three. Patterns centred on row or column 6 cross a timing line and agree with
  // it, since the coordinates are even.
  void hizalama(int surum) {
    const auto& liste = kHizalama[static_cast<std::size_t>(surum - 1)];
    int say = 0;
    while (say < 3 && liste[static_cast<std::size_t>(say)] != 0) ++say;
    for (int i = 0; i < say; ++i) {
      for (int j = 0; j < say; ++j) {
        // These three centres would sit on the finder patterns.
        if ((i == 0 && j == 0) || (i == 0 && j == say - 1) || (i == say - 1 && j == 0)) continue;
        const int r0 = liste[static_cast<std::size_t>(i)], c0 = liste[static_cast<std::size_t>(j)];
        for (int dr = -2; dr <= 2; ++dr)
          for (int dc = -2; dc <= 2; ++dc) koy(r0 + dr, c0 + dc, std::max(std::abs(dr), std::abs(dc)) != 1);
      }
    }
  }

  void bicim(int maske) {
    const std::uint16_t b = qrBicimBilgisi(maske);
    auto bit = [b](int i) { return ((b >> i) & 1u) != 0; };
    // First copy, around the top-left finder.
    for (int i = 0; i <= 5; ++i) koy(i, 8, bit(i));
    // Row 6 and column 6 belong to the timing lines, so bits 6 to 8 step around the corner past
    // them.
    koy(7, 8, bit(6));
    koy(8, 8, bit(7));
    koy(8, 7, bit(8));
    for (int i = 9; i < 15; ++i) koy(8, 14 - i, bit(i));
    // Second copy, split between the top-right and bottom-left finders.
    for (int i = 0; i < 8; ++i) koy(8, n - 1 - i, bit(i));
    for (int i = 8; i < 15; ++i) koy(n - 15 + i, 8, bit(i));
    // Not a format bit: this module is dark whatever the mask.
    koy(n - 8, 8, true);
  }

  void surumBilgisi(int surum) {
    if (surum < 7) return;
    const std::uint32_t b = qrSurumBilgisi(surum);
    for (int i = 0; i < 18; ++i) {
      const bool koyu = ((b >> i) & 1u) != 0;
      // The 18 bits fill a block of 6 by 3 beside the top-right finder and its mirror image by the
      // bottom-left one. In version 7 (n = 45) bit 0 lands on (0, 34) and bit 17 on (5, 36).
      const int a = i / 3, k = n - 11 + i % 3;
      koy(a, k, koyu);
      koy(k, a, koyu);
    }
  }

  // Zig-zag through column pairs from the right edge, skipping the vertical timing column.
  void veri(std::span<const std::uint8_t> kelimeler) {
    const std::size_t toplam = kelimeler.size() * 8;
    std::size_t i = 0;
    bool yukari = true;
    for (int sag = n - 1; sag >= 1; sag -= 2) {
      // Moving to 5 shifts the remaining pairs to 5-4, 3-2 and 1-0, so column 6 is left out and
      // column 0 is still reached.
      if (sag == 6) sag = 5;
      for (int k = 0; k < n; ++k) {
        const int r = yukari ? n - 1 - k : k;
        for (int c = sag; c >= sag - 1; --c) {
          if (islev[r][c]) continue;
          // Modules left over once the codewords run out stay light here, though the mask may
          // still flip them.
          if (i < toplam) m[r][c] = ((kelimeler[i / 8] >> (7 - i % 8)) & 1u) != 0;
          ++i;
        }
      }
      yukari = !yukari;
    }
  }

  void maskele(int maske) {
    for (int r = 0; r < n; ++r)
      for (int c = 0; c < n; ++c)
        if (!islev[r][c] && qrMaske(maske, r, c)) m[r][c] = !m[r][c];
  }
};

// Rules 1 and 3 along one line of modules, read through `al(i)`.
template <class Al>
int hatCezasi(int uzunluk, Al al) {
  static constexpr bool kBulucu[11] = {true, false, true, true, true, false, true, false, false, false, false};
  int ceza = 0;
  int bas = 0;
  for (int i = 1; i <= uzunluk; ++i) {
    // Reaching the end closes the last run, and testing it first keeps al from being read past the
    // line. A run of 5 costs 3, a run of 6 costs 4.
    if (i == uzunluk || al(i) != al(bas)) {
      if (i - bas >= 5) ceza += i - bas - 2;
      bas = i;
    }
  }
  // Looks for a finder-like sequence with four light modules after it or, read backwards, before
  // it. Overlapping windows are charged separately.
  for (int i = 0; i + 11 <= uzunluk; ++i) {
    bool ileri = true, geri = true;
    for (int j = 0; j < 11 && (ileri || geri); ++j) {
      ileri = ileri && al(i + j) == kBulucu[j];
      geri = geri && al(i + j) == kBulucu[10 - j];
    }
    if (ileri || geri) ceza += 40;
  }
  return ceza;
}

}  // namespace

const GfTablo& gfTablo() {
  static const GfTablo tablo = [] {
    GfTablo t{};
    unsigned x = 1;
    // us holds the powers of 2 and log their inverse, reduced by 0x11D once a value passes 8 bits:
    // us[7] is 128 and us[8] is 256 ^ 0x11D = 29. log[0] is never filled in, which is why gfCarp
    // handles zero itself.
    for (int i = 0; i < 255; ++i) {
      t.us[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(x);
      t.log[x] = static_cast<std::uint8_t>(i);
      x <<= 1;
      if (x & 0x100u) x ^= 0x11Du;
    }
    t.us[255] = t.us[0];
    return t;
  }();
  return tablo;
}

// Takes the first version with room: 14 bytes fit version 1, 15 need version 2, and 214 are
// refused.
Sonuc<int> qrSurum(std::size_t bayt) {
  for (int s = 1; s <= kQrEnBuyukSurum; ++s)
    if (kapasite(s) >= bayt) return s;
  return basarisiz("qr: metin çok uzun (en çok " + std::to_string(kapasite(kQrEnBuyukSurum)) + " bayt)");
}

std::vector<std::uint8_t> rsKalan(std::span<const std::uint8_t> veri, int ecSayisi) {
  if (ecSayisi <= 0) return {};
  const auto n = static_cast<std::size_t>(ecSayisi);
  const GfTablo& t = gfTablo();
  // Generator: product of (x - 2^i), i = 0..n-1, highest coefficient first (monic).
  std::vector<std::uint8_t> g{1};
  // Each round multiplies g by one more factor; subtraction in this field is XOR. From {1} the
  // first round gives {1, 1} and the second {1, 3, 2}.
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<std::uint8_t> yeni(g.size() + 1, 0);
    for (std::size_t j = 0; j < g.size(); ++j) {
      yeni[j] ^= g[j];
      yeni[j + 1] ^= gfCarp(g[j], t.us[i]);
    }
    g = std::move(yeni);
  }
  // Polynomial long division of veri·x^n by g, keeping only the running remainder.
  std::vector<std::uint8_t> kalan(n, 0);
  for (std::uint8_t b : veri) {
    // carpan is the leading coefficient at this step. As g is monic, subtracting carpan times g
    // cancels that term, so the remainder shifts by one and only g[1] onwards is applied.
    const std::uint8_t carpan = b ^ kalan[0];
    std::rotate(kalan.begin(), kalan.begin() + 1, kalan.end());
    kalan.back() = 0;
    for (std::size_t j = 0; j < n; ++j) kalan[j] ^= gfCarp(g[j + 1], carpan);
  }
  return kalan;
}

std::vector<std::uint8_t> qrKelime(std::string_view metin, int surum) {
  if (!gecerliSurum(surum) || metin.size() > kapasite(surum)) return {};
  const BlokDuzeni& d = bloklar(surum);
  const auto toplam = static_cast<std::size_t>(toplamVeri(surum));

  BitYazici y;
  y.yaz(0b0100, 4);  // byte mode
  y.yaz(static_cast<std::uint32_t>(metin.size()), sayacBiti(surum));
  for (char ch : metin) y.yaz(static_cast<unsigned char>(ch), 8);
  y.yaz(0, static_cast<int>(std::min<std::size_t>(4, toplam * 8 - y.bitSayisi())));
  // The outer % 8 turns a gap of 8 into 0. Mode, count and a full terminator take 16 bits, or 24
  // in version 10, so the text already ends on a byte boundary.
  y.yaz(0, static_cast<int>((8 - y.bitSayisi() % 8) % 8));
  std::vector<std::uint8_t>& veri = y.baytlar();
  // The XOR switches the filler between 0xEC and 0x11. A 2-byte text in version 1 fills 4
  // codewords and gets 12 of these.
  for (std::uint8_t dolgu = 0xEC; veri.size() < toplam; dolgu ^= 0xEC ^ 0x11) veri.push_back(dolgu);

  // The spans point into veri, so it must not grow from here on.
  std::vector<std::span<const std::uint8_t>> blokVeri;
  std::vector<std::vector<std::uint8_t>> blokEc;
  std::size_t bas = 0, enUzun = 0;
  for (int uzunluk : d.veri) {
    if (uzunluk == 0) break;
    const auto u = static_cast<std::size_t>(uzunluk);
    blokVeri.push_back(std::span<const std::uint8_t>(veri).subspan(bas, u));
    blokEc.push_back(rsKalan(blokVeri.back(), d.ec));
    bas += u;
    enUzun = std::max(enUzun, u);
  }

  std::vector<std::uint8_t> sonuc;
  sonuc.reserve(toplam + blokVeri.size() * static_cast<std::size_t>(d.ec));
  // Takes one codeword from each block in turn. In version 8 the blocks hold 38, 38, 39 and 39, so
  // the last round draws on the final two alone. EC parts are equally long and need no such test.
  for (std::size_t i = 0; i < enUzun; ++i)
    for (const auto& b : blokVeri)
      if (i < b.size()) sonuc.push_back(b[i]);
  for (std::size_t i = 0; i < static_cast<std::size_t>(d.ec); ++i)
    for (const auto& e : blokEc) sonuc.push_back(e[i]);
  return sonuc;
}

std::uint16_t qrBicimBilgisi(int maske) {
  // Level M's indicator is 00, so the 5 data bits are just the mask number.
  const std::uint32_t veri = static_cast<std::uint32_t>(maske) & 7u;
  // The division leaves 10 check bits below the 5 data bits, and the final XOR keeps mask 0 from
  // giving all zeros. Mask 1: 0x400 leaves 0x137, together 0x537, and the result is 0x5125.
  std::uint32_t kalan = veri << 10;
  for (int i = 14; i >= 10; --i)
    if ((kalan >> i) & 1u) kalan ^= 0x537u << (i - 10);
  return static_cast<std::uint16_t>(((veri << 10) | kalan) ^ 0x5412u);
}

std::uint32_t qrSurumBilgisi(int surum) {
  const std::uint32_t veri = static_cast<std::uint32_t>(surum) & 0x3Fu;
  // Same division with 12 check bits and no final XOR; version 7 gives 0x07C94.
  std::uint32_t kalan = veri << 12;
  for (int i = 17; i >= 12; --i)
    if ((kalan >> i) & 1u) kalan ^= 0x1F25u << (i - 12);
  return (veri << 12) | kalan;
}

bool qrMaske(int maske, int r, int c) {
  switch (maske) {
    case 0: return (r + c) % 2 == 0;
    case 1: return r % 2 == 0;
    case 2: return c % 3 == 0;
    case 3: return (r + c) % 3 == 0;
    case 4: return (r / 2 + c / 3) % 2 == 0;
    case 5: return (r * c) % 2 + (r * c) % 3 == 0;
    case 6: return ((r * c) % 2 + (r * c) % 3) % 2 == 0;
    case 7: return ((r + c) % 2 + (r * c) % 3) % 2 == 0;
    default: return false;
  }
}

QrMatris qrKur(std::span<const std::uint8_t> kelimeler, int surum, int maske) {
  if (!gecerliSurum(surum) || maske < 0 || maske > 7) return {};
  Insa s(kenar(surum));
  s.bulucular();
  s.zamanlama();
  s.hizalama(surum);
  // The format bits name the mask that maskele applies below, so both must get the same number or
  // a reader would undo the wrong one.
  s.bicim(maske);
  s.surumBilgisi(surum);
  s.veri(kelimeler);
  s.maskele(maske);
  return std::move(s.m);
}

int qrCeza(const QrMatris& m) {
  const int satir = static_cast<int>(m.size());
  const int sutun = satir == 0 ? 0 : static_cast<int>(m[0].size());
  if (satir == 0 || sutun == 0) return 0;

  int ceza = 0;
  for (int r = 0; r < satir; ++r) ceza += hatCezasi(sutun, [&](int i) { return bool(m[r][i]); });
  for (int c = 0; c < sutun; ++c) ceza += hatCezasi(satir, [&](int i) { return bool(m[i][c]); });

  // Squares overlap: a 3 × 3 area of one colour holds four of them and costs 12.
  for (int r = 0; r + 1 < satir; ++r)
    for (int c = 0; c + 1 < sutun; ++c) {
      const bool k = m[r][c];
      if (m[r][c + 1] == k && m[r + 1][c] == k && m[r + 1][c + 1] == k) ceza += 3;
    }

  long koyu = 0;
  for (const auto& sira : m) koyu += std::count(sira.begin(), sira.end(), true);
  const long toplam = static_cast<long>(satir) * sutun;
  // Ten points for each full 5% that the dark share lies away from half. With 250 dark of 441
  // modules, 590 / 441 gives 1, so 10 points.
  ceza += 10 * static_cast<int>(std::labs(20 * koyu - 10 * toplam) / toplam);
  return ceza;
}

Sonuc<QrMatris> qrMatris(std::string_view metin) {
  auto surum = qrSurum(metin.size());
  if (!surum) return basarisiz(surum.error());
  const std::vector<std::uint8_t> kelimeler = qrKelime(metin, *surum);
  QrMatris enIyi;
  int enDusuk = 0;
  for (int maske = 0; maske < 8; ++maske) {
    QrMatris m = qrKur(kelimeler, *surum, maske);
    const int ceza = qrCeza(m);
    // Mask 0 sets the first mark, and the strict comparison keeps the lower mask number on a tie.
    if (maske == 0 || ceza < enDusuk) {
      enDusuk = ceza;
      enIyi = std::move(m);
    }
  }
  return enIyi;
}

Sonuc<std::string> qrSVG(std::string_view metin) {
  auto m = qrMatris(metin);
  if (!m) return basarisiz(m.error());
  const int n = static_cast<int>(m->size());
  // Adds the light margin of 4 modules on each side, so 21 modules give a view box of 29. The + 4
  // in the path shifts the modules into it.
  const std::string s = std::to_string(n + 8);

  std::string svg;
  svg.reserve(static_cast<std::size_t>(n) * static_cast<std::size_t>(n) * 4 + 200);
  svg += "<svg xmlns=\"";
  svg += kSvgAdUzayi;
  svg += "\" viewBox=\"0 0 " + s + " " + s + "\" shape-rendering=\"crispEdges\">";
  svg += "<rect width=\"" + s + "\" height=\"" + s + "\" fill=\"#fff\"/>";
  svg += "<path fill=\"#000\" d=\"";
  for (int i = 0; i < n; ++i) {
    const auto& sira = (*m)[static_cast<std::size_t>(i)];
    for (int j = 0; j < n;) {
      if (!sira[static_cast<std::size_t>(j)]) {
        ++j;
        continue;
      }
      // A run of dark modules becomes one rectangle: columns 2 to 4 of row 0 give "M6 4h3v1h-3z".
      int k = j;
      while (k < n && sira[static_cast<std::size_t>(k)]) ++k;
      const std::string uzunluk = std::to_string(k - j);
      svg += "M" + std::to_string(j + 4) + " " + std::to_string(i + 4) + "h" + uzunluk + "v1h-" + uzunluk + "z";
      j = k;
    }
  }
  svg += "\"/></svg>";
  return svg;
}

}  // namespace santral
