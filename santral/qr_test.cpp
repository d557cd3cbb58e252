#include "santral/qr.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "santral/gecici_klasor.h"

namespace santral {
namespace {

namespace fs = std::filesystem;
using Bayt = std::vector<std::uint8_t>;

constexpr const char* kUzunHatasi = "qr: metin çok uzun (en çok 213 bayt)";

// A matrix from rows of '1' (dark) and '0' (light).
QrMatris matris(std::initializer_list<std::string_view> satirlar) {
  QrMatris m;
  for (auto s : satirlar) {
    std::vector<bool> sira;
    for (char c : s) sira.push_back(c == '1');
    m.push_back(sira);
  }
  return m;
}

// A text of n bytes cycling through printable ASCII, different at every position nearby.
std::string ornekMetin(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('!' + (i * 7) % 94);
  return s;
}

// ---- format and version information as read back from a symbol ----

// The first copy around the top-left finder, in the standard's reading order (bit 14 first):
// row 8 left to right past the timing column, then column 8 upwards past the timing row.
std::uint16_t bicimOku1(const QrMatris& m) {
  const int yer[15][2] = {{8, 0}, {8, 1}, {8, 2}, {8, 3}, {8, 4}, {8, 5}, {8, 7}, {8, 8},
                          {7, 8}, {5, 8}, {4, 8}, {3, 8}, {2, 8}, {1, 8}, {0, 8}};
  std::uint16_t b = 0;
  for (const auto& y : yer) b = static_cast<std::uint16_t>((b << 1) | (m[y[0]][y[1]] ? 1 : 0));
  return b;
}

// The second copy: column 8 upwards from the bottom (bits 14..8), then row 8 from
// side − 8 to the right edge (bits 7..0).
std::uint16_t bicimOku2(const QrMatris& m) {
  const int n = static_cast<int>(m.size());
  std::uint16_t b = 0;
  for (int r = n - 1; r >= n - 7; --r) b = static_cast<std::uint16_t>((b << 1) | (m[r][8] ? 1 : 0));
  for (int c = n - 8; c < n; ++c) b = static_cast<std::uint16_t>((b << 1) | (m[8][c] ? 1 : 0));
  return b;
}

int maskeOku(const QrMatris& m) { return ((bicimOku1(m) ^ 0x5412) >> 10) & 7; }

// The 6 × 3 block above the bottom-left finder and its transpose left of the top-right
// finder; bit 0 in the corner nearest the symbol's origin.
std::uint32_t surumOku(const QrMatris& m, bool sagUst) {
  const int n = static_cast<int>(m.size());
  std::uint32_t b = 0;
  for (int i = 17; i >= 0; --i) {
    const int a = i / 3, k = n - 11 + i % 3;
    b = (b << 1) | ((sagUst ? m[a][k] : m[k][a]) ? 1u : 0u);
  }
  return b;
}

// ---- running the decoder ----

std::string komutCiktisi(const std::string& komut, int* durum = nullptr) {
  std::string cikti;
  FILE* p = ::popen(komut.c_str(), "r");
  if (!p) return cikti;
  char tampon[4096];
  std::size_t n;
  while ((n = std::fread(tampon, 1, sizeof tampon, p)) > 0) cikti.append(tampon, n);
  const int d = ::pclose(p);
  if (durum) *durum = d;
  return cikti;
}

bool komutVar(const char* ad) {
  return std::system((std::string("command -v ") + ad + " >/dev/null 2>&1").c_str()) == 0;
}

// What zbarimg reads from an image: the symbol's bytes as they are, without the newline
// it appends.
std::string coz(const std::string& resim) {
  int durum = -1;
  std::string c = komutCiktisi("zbarimg --nodbus --raw -q -Sbinary '" + resim + "' 2>/dev/null", &durum);
  if (durum != 0) return "<zbarimg çıkış " + std::to_string(durum) + ">: " + c;
  if (!c.empty() && c.back() == '\n') c.pop_back();
  return c;
}

class QrCozucu : public ::testing::Test {
 protected:
  std::string yol(std::string_view ad) const { return klasor_ / std::string(ad); }

  static void yaz(const std::string& yol, std::string_view icerik) {
    std::ofstream f(yol, std::ios::binary);
    f.write(icerik.data(), static_cast<std::streamsize>(icerik.size()));
    ASSERT_TRUE(f.good()) << yol;
  }

  GeciciKlasor klasor_;
};

// ---- GF(256) ----

TEST(QrGaloisAlani, BilinenDegerlerVeTersler) {
  const GfTablo& t = gfTablo();
  struct Durum {
    int i;
    int us;
  };
  // 2^8 is the first power reduced by 0x11D; 2^254 is the inverse of 2.
  const Durum durumlar[] = {{0, 0x01}, {1, 0x02}, {7, 0x80}, {8, 0x1D}, {9, 0x3A},
                            {25, 0x03}, {254, 0x8E}, {255, 0x01}};
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.i);
    EXPECT_EQ(t.us[static_cast<std::size_t>(d.i)], d.us);
  }
  EXPECT_EQ(t.log[0x1D], 8);
  EXPECT_EQ(t.log[0x03], 25);
  EXPECT_EQ(t.log[0x8E], 254);
  // The exponent table runs through every non-zero element once, so log inverts it.
  for (int x = 1; x < 256; ++x) EXPECT_EQ(t.us[t.log[static_cast<std::size_t>(x)]], x) << x;
}

// ---- Reed–Solomon ----

TEST(QrReedSolomon, BilinenOrnekler) {
  struct Durum {
    const char* ad;
    Bayt veri;
    Bayt ec;
  };
  const Durum durumlar[] = {
      // "01234567" in numeric mode, version 1-M (the standard's worked example).
      {"01234567",
       {0x10, 0x20, 0x0C, 0x56, 0x61, 0x80, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11},
       {0xA5, 0x24, 0xD4, 0xC1, 0xED, 0x36, 0xC7, 0x87, 0x2C, 0x55}},
      // "HELLO WORLD" in alphanumeric mode, version 1-M.
      {"HELLO WORLD",
       {32, 91, 11, 120, 209, 114, 220, 77, 67, 64, 236, 17, 236, 17, 236, 17},
       {196, 35, 39, 119, 235, 215, 231, 226, 93, 23}},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    EXPECT_EQ(rsKalan(d.veri, static_cast<int>(d.ec.size())), d.ec);
  }
}

TEST(QrReedSolomon, KodSozcuguUretecinKatidir) {
  // Data followed by its remainder is a codeword: every root 2^i of the generator is a
  // root of it (Horner evaluation, highest coefficient first).
  const GfTablo& t = gfTablo();
  auto carp = [&](std::uint8_t a, std::uint8_t b) -> std::uint8_t {
    return (a == 0 || b == 0) ? 0 : t.us[(t.log[a] + t.log[b]) % 255];
  };
  for (int ec : {7, 10, 16, 22, 26}) {
    SCOPED_TRACE(ec);
    Bayt kod;
    for (int i = 0; i < 40; ++i) kod.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    const Bayt kalan = rsKalan(kod, ec);
    ASSERT_EQ(kalan.size(), static_cast<std::size_t>(ec));
    kod.insert(kod.end(), kalan.begin(), kalan.end());
    for (int i = 0; i < ec; ++i) {
      std::uint8_t deger = 0;
      for (std::uint8_t k : kod) deger = carp(deger, t.us[static_cast<std::size_t>(i)]) ^ k;
      EXPECT_EQ(deger, 0) << "kök 2^" << i;
    }
  }
}

// ---- version choice ----

TEST(QrSurum, SinirUzunluklari) {
  struct Durum {
    std::size_t bayt;
    int surum;
  };
  const Durum durumlar[] = {{0, 1},   {14, 1},  {15, 2},  {26, 2},  {27, 3},  {42, 3},  {43, 4},
                            {62, 4},  {63, 5},  {84, 5},  {85, 6},  {106, 6}, {107, 7}, {122, 7},
                            {123, 8}, {152, 8}, {153, 9}, {180, 9}, {181, 10}, {213, 10}};
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.bayt);
    auto s = qrSurum(d.bayt);
    ASSERT_TRUE(s.has_value()) << s.error().mesaj;
    EXPECT_EQ(*s, d.surum);
  }
}

TEST(QrSurum, CokUzunMetinReddedilir) {
  for (std::size_t n : {std::size_t{214}, std::size_t{215}, std::size_t{100000}}) {
    SCOPED_TRACE(n);
    auto s = qrSurum(n);
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().mesaj, kUzunHatasi);
  }
  const std::string uzun = ornekMetin(214);
  auto m = qrMatris(uzun);
  ASSERT_FALSE(m.has_value());
  EXPECT_EQ(m.error().mesaj, kUzunHatasi);
  auto svg = qrSVG(uzun);
  ASSERT_FALSE(svg.has_value());
  EXPECT_EQ(svg.error().mesaj, kUzunHatasi);
}

// ---- codewords ----

TEST(QrKelime, BosVeKisaMetinlerinVeriKelimeleri) {
  struct Durum {
    std::string metin;
    Bayt veri;  // the 16 data codewords of version 1
  };
  const Durum durumlar[] = {
      // mode 0100, count 0, terminator 0000, then pads
      {"", {0x40, 0x00, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11}},
      // 0100 00000001 01000001 0000
      {"A", {0x40, 0x14, 0x10, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC}},
      // 14 bytes fill the symbol: the terminator takes the last four bits, no pads.
      {"ABCDEFGHIJKLMN",
       {0x40, 0xE4, 0x14, 0x24, 0x34, 0x44, 0x54, 0x64, 0x74, 0x84, 0x94, 0xA4, 0xB4, 0xC4, 0xD4, 0xE0}},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.metin);
    const Bayt k = qrKelime(d.metin, 1);
    ASSERT_EQ(k.size(), 26u);
    EXPECT_EQ(Bayt(k.begin(), k.begin() + 16), d.veri);
    EXPECT_EQ(Bayt(k.begin() + 16, k.end()), rsKalan(d.veri, 10));
  }
}

// The bit stream of a byte-mode text, built independently: packs a string of '0'/'1'.
Bayt beklenenVeri(std::string_view metin, int sayacBiti, std::size_t toplam) {
  std::string bitler = "0100";
  auto ekle = [&](unsigned deger, int uzunluk) {
    for (int i = uzunluk - 1; i >= 0; --i) bitler += ((deger >> i) & 1u) ? '1' : '0';
  };
  ekle(static_cast<unsigned>(metin.size()), sayacBiti);
  for (char c : metin) ekle(static_cast<unsigned char>(c), 8);
  for (int i = 0; i < 4 && bitler.size() < toplam * 8; ++i) bitler += '0';
  while (bitler.size() % 8) bitler += '0';
  Bayt b;
  for (std::size_t i = 0; i < bitler.size(); i += 8) b.push_back(static_cast<std::uint8_t>(std::stoi(bitler.substr(i, 8), nullptr, 2)));
  for (bool ec = true; b.size() < toplam; ec = !ec) b.push_back(ec ? 0xEC : 0x11);
  return b;
}

TEST(QrKelime, BloklarVeAraDizilim) {
  struct Durum {
    int surum;
    std::size_t bayt;
    int ec;
    std::vector<std::size_t> bloklar;
  };
  // Level M block structure: single block, equal blocks, and the uneven versions 8–10.
  const Durum durumlar[] = {
      {2, 20, 16, {28}},
      {4, 62, 18, {32, 32}},
      {6, 90, 16, {27, 27, 27, 27}},
      {8, 140, 22, {38, 38, 39, 39}},
      {9, 180, 22, {36, 36, 36, 37, 37}},
      {10, 200, 26, {43, 43, 43, 43, 44}},
      {10, 213, 26, {43, 43, 43, 43, 44}},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.surum);
    std::size_t toplam = 0;
    for (auto b : d.bloklar) toplam += b;
    const std::string metin = ornekMetin(d.bayt);
    const Bayt veri = beklenenVeri(metin, d.surum < 10 ? 8 : 16, toplam);
    const Bayt k = qrKelime(metin, d.surum);
    ASSERT_EQ(k.size(), toplam + d.bloklar.size() * static_cast<std::size_t>(d.ec));

    // Undo the interleaving: codeword i of every block in turn, short blocks dropping out
    // once they end; then the EC codewords the same way.
    std::vector<Bayt> blokVeri(d.bloklar.size()), blokEc(d.bloklar.size());
    std::size_t p = 0;
    const std::size_t enUzun = *std::max_element(d.bloklar.begin(), d.bloklar.end());
    for (std::size_t i = 0; i < enUzun; ++i)
      for (std::size_t b = 0; b < d.bloklar.size(); ++b)
        if (i < d.bloklar[b]) blokVeri[b].push_back(k[p++]);
    for (int i = 0; i < d.ec; ++i)
      for (std::size_t b = 0; b < d.bloklar.size(); ++b) blokEc[b].push_back(k[p++]);

    std::size_t bas = 0;
    for (std::size_t b = 0; b < d.bloklar.size(); ++b) {
      SCOPED_TRACE(b);
      const Bayt beklenen(veri.begin() + static_cast<long>(bas), veri.begin() + static_cast<long>(bas + d.bloklar[b]));
      EXPECT_EQ(blokVeri[b], beklenen);
      EXPECT_EQ(blokEc[b], rsKalan(beklenen, d.ec));
      bas += d.bloklar[b];
    }
  }
}

TEST(QrKelime, SigmayanMetinVeGecersizSurumBosDoner) {
  EXPECT_TRUE(qrKelime(ornekMetin(15), 1).empty());
  EXPECT_TRUE(qrKelime("a", 0).empty());
  EXPECT_TRUE(qrKelime("a", 11).empty());
}

// ---- format and version information ----

TEST(QrBilgiBitleri, SeviyeMBicimBitleri) {
  // The standard's table for level M, masks 0..7.
  const std::uint16_t beklenen[8] = {0b101010000010010, 0b101000100100101, 0b101111001111100, 0b101101101001011,
                                     0b100010111111001, 0b100000011001110, 0b100111110010111, 0b100101010100000};
  for (int maske = 0; maske < 8; ++maske) EXPECT_EQ(qrBicimBilgisi(maske), beklenen[maske]) << maske;
}

TEST(QrBilgiBitleri, SurumBitleri) {
  const std::uint32_t beklenen[4] = {0x07C94, 0x085BC, 0x09A99, 0x0A4D3};
  for (int s = 7; s <= 10; ++s) EXPECT_EQ(qrSurumBilgisi(s), beklenen[s - 7]) << s;
}

// ---- building the symbol ----

// A finder pattern with its separator, from the symbol's corner inwards.
constexpr const char* kBulucu[8] = {"11111110", "10000010", "10111010", "10111010",
                                    "10111010", "10000010", "11111110", "00000000"};
constexpr const char* kHizalama[5] = {"11111", "10001", "10101", "10001", "11111"};

TEST(QrKur, SabitDesenlerVeBilgiAlanlari) {
  struct Durum {
    int surum;
    int maske;
    std::vector<std::pair<int, int>> hizalamaMerkezleri;
  };
  const Durum durumlar[] = {
      {1, 0, {}},
      {2, 3, {{18, 18}}},
      {7, 5, {{6, 22}, {22, 6}, {22, 22}, {22, 38}, {38, 22}, {38, 38}}},
      {10, 7, {{6, 28}, {28, 6}, {28, 28}, {28, 50}, {50, 28}, {50, 50}}},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.surum);
    const QrMatris m = qrKur(qrKelime(ornekMetin(10), d.surum), d.surum, d.maske);
    const int n = 4 * d.surum + 17;
    ASSERT_EQ(m.size(), static_cast<std::size_t>(n));
    for (const auto& sira : m) ASSERT_EQ(sira.size(), static_cast<std::size_t>(n));

    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) {
        const bool koyu = kBulucu[r][c] == '1';
        EXPECT_EQ(m[r][c], koyu) << "sol üst " << r << "," << c;
        EXPECT_EQ(m[r][n - 1 - c], koyu) << "sağ üst " << r << "," << c;
        EXPECT_EQ(m[n - 1 - r][c], koyu) << "sol alt " << r << "," << c;
      }
    for (int i = 8; i <= n - 9; ++i) {
      EXPECT_EQ(m[6][i], i % 2 == 0) << "zamanlama satırı " << i;
      EXPECT_EQ(m[i][6], i % 2 == 0) << "zamanlama sütunu " << i;
    }
    for (auto [r0, c0] : d.hizalamaMerkezleri)
      for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c) EXPECT_EQ(m[r0 - 2 + r][c0 - 2 + c], kHizalama[r][c] == '1') << r0 << "," << c0;
    EXPECT_TRUE(m[n - 8][8]) << "koyu modül";

    EXPECT_EQ(bicimOku1(m), qrBicimBilgisi(d.maske));
    EXPECT_EQ(bicimOku2(m), qrBicimBilgisi(d.maske));
    if (d.surum >= 7) {
      EXPECT_EQ(surumOku(m, true), qrSurumBilgisi(d.surum));
      EXPECT_EQ(surumOku(m, false), qrSurumBilgisi(d.surum));
    }
  }
  // The standard's level-M, mask-0 format bits as they appear in a version-1 symbol.
  const QrMatris m = qrKur(qrKelime("", 1), 1, 0);
  EXPECT_EQ(bicimOku1(m), 0b101010000010010);
  EXPECT_EQ(bicimOku2(m), 0b101010000010010);
}

TEST(QrKur, VeriBitlerininYerleri) {
  // Setting one data bit must change exactly the module the zig-zag puts it on, whatever
  // the mask. Version 1: the right column pairs hold 24 bits each, the middle ones 40,
  // the four leftmost pairs (between the two left finders) 8 each, and column 6 is skipped.
  struct Durum {
    int bit;
    int r, c;
  };
  const Durum durumlar[] = {
      {0, 20, 20},  {1, 20, 19},  {2, 19, 20},  {23, 9, 19},  {24, 9, 18},  {25, 9, 17},  {47, 20, 17},
      {48, 20, 16}, {96, 20, 12}, {111, 13, 11}, {112, 12, 12}, {135, 0, 11}, {136, 0, 10}, {176, 12, 8},
      {183, 9, 7},  {184, 9, 5},  {192, 12, 3}, {200, 9, 1},  {207, 12, 0},
  };
  for (int maske : {0, 6}) {
    const Bayt sifir(26, 0);
    const QrMatris taban = qrKur(sifir, 1, maske);
    for (const auto& d : durumlar) {
      SCOPED_TRACE(testing::Message() << "maske " << maske << " bit " << d.bit);
      Bayt k = sifir;
      k[static_cast<std::size_t>(d.bit / 8)] = static_cast<std::uint8_t>(0x80 >> (d.bit % 8));
      const QrMatris m = qrKur(k, 1, maske);
      std::vector<std::pair<int, int>> farklar;
      for (int r = 0; r < 21; ++r)
        for (int c = 0; c < 21; ++c)
          if (m[r][c] != taban[r][c]) farklar.emplace_back(r, c);
      EXPECT_EQ(farklar, (std::vector<std::pair<int, int>>{{d.r, d.c}}));
    }
  }
}

TEST(QrKur, GecersizSurumVeMaskeBosMatris) {
  const Bayt k = qrKelime("a", 1);
  EXPECT_TRUE(qrKur(k, 0, 0).empty());
  EXPECT_TRUE(qrKur(k, 11, 0).empty());
  EXPECT_TRUE(qrKur(k, 1, -1).empty());
  EXPECT_TRUE(qrKur(k, 1, 8).empty());
}

// ---- penalty ----

TEST(QrCeza, ElYapimiMatrisler) {
  struct Durum {
    const char* ad;
    QrMatris m;
    int ceza;
  };
  const Durum durumlar[] = {
      // 10 lines with a run of 5 (3 each), 16 blocks (3 each), all dark (100).
      {"5x5 hepsi koyu", matris({"11111", "11111", "11111", "11111", "11111"}), 30 + 48 + 100},
      {"6x6 dama", matris({"101010", "010101", "101010", "010101", "101010", "010101"}), 0},
      // Two runs of 6 (4 each); half dark.
      {"satırda iki uzun koşu", matris({"111111000000"}), 8},
      {"sütunda iki uzun koşu",
       matris({"1", "1", "1", "1", "1", "1", "0", "0", "0", "0", "0", "0"}), 8},
      // Runs of 4 do not score.
      {"dörtlük koşular", matris({"11110000"}), 0},
      {"bulucu benzeri", matris({"10111010000"}), 40},
      {"ters bulucu benzeri", matris({"00001011101"}), 40},
      // Only whole windows inside the matrix count, none beyond its edge; 5 of 8 dark → 20.
      {"kenarda yarım bulucu", matris({"10111010"}), 20},
      {"sütunda bulucu benzeri",
       matris({"1", "0", "1", "1", "1", "0", "1", "0", "0", "0", "0"}), 40},
      // Both orientations overlap in one row: 80; 5 of 15 dark: |100 − 150| / 15 = 3 → 30.
      {"iki bulucu benzeri", matris({"000010111010000"}), 80 + 30},
      // Only the top-left 2 × 2 square is one colour; 5 of 9 dark → 10.
      {"koyu blok", matris({"110", "110", "001"}), 3 + 10},
      {"açık blok", matris({"001", "001", "110"}), 3 + 10},
      // A diagonal pair is not a block; 4 of 9 dark → 10.
      {"köşegen", matris({"110", "011", "000"}), 10},
      // Overlapping squares each count: three in a 2 × 4 strip. Balance: 8 of 8 dark → 100.
      {"üst üste bloklar", matris({"1111", "1111"}), 9 + 100},
      // 11 of 20 dark: one full 5 % step.
      {"denge bir adım", matris({"10101010101010101011"}), 10},
      {"hepsi açık", matris({"0000"}), 100},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    EXPECT_EQ(qrCeza(d.m), d.ceza);
  }
}

// ---- mask choice ----

TEST(QrMatris, EnDusukCezaliMaskeSecilir) {
  // The symbol carries the mask with the lowest penalty, named in its format bits.
  const std::string metinler[] = {"", "merhaba", ornekMetin(50), ornekMetin(130), ornekMetin(213)};
  for (const auto& metin : metinler) {
    SCOPED_TRACE(metin);
    auto m = qrMatris(metin);
    ASSERT_TRUE(m.has_value()) << m.error().mesaj;
    const int surum = *qrSurum(metin.size());
    const Bayt k = qrKelime(metin, surum);
    int cezalar[8];
    for (int maske = 0; maske < 8; ++maske) cezalar[maske] = qrCeza(qrKur(k, surum, maske));
    const int secilen = maskeOku(*m);
    EXPECT_EQ(cezalar[secilen], *std::min_element(cezalar, cezalar + 8));
    EXPECT_EQ(*m, qrKur(k, surum, secilen));
  }
}

TEST(QrMatris, BeraberlikteKucukMaskeKazanir) {
  // Texts whose two best masks score the same.
  struct Durum {
    const char* metin;
    int kucuk, buyuk;
  };
  const Durum durumlar[] = {{"qr298", 2, 3}, {"qr370", 1, 2}};
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.metin);
    const Bayt k = qrKelime(d.metin, 1);
    int cezalar[8];
    for (int maske = 0; maske < 8; ++maske) cezalar[maske] = qrCeza(qrKur(k, 1, maske));
    const int enAz = *std::min_element(cezalar, cezalar + 8);
    ASSERT_EQ(cezalar[d.kucuk], enAz) << "no longer a tie";
    ASSERT_EQ(cezalar[d.buyuk], enAz) << "no longer a tie";
    auto m = qrMatris(d.metin);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(maskeOku(*m), d.kucuk);
  }
}

// ---- SVG ----

TEST(QrSVG, BelgeBicimiVeKosular) {
  struct Durum {
    std::size_t bayt;
    int kenar;
  };
  const Durum durumlar[] = {{0, 21}, {14, 21}, {15, 25}, {100, 41}, {213, 57}};
  const std::regex kesit("M(\\d+) (\\d+)h(\\d+)v1h-(\\d+)z");
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.bayt);
    const std::string metin = ornekMetin(d.bayt);
    auto svg = qrSVG(metin);
    ASSERT_TRUE(svg.has_value()) << svg.error().mesaj;
    auto m = qrMatris(metin);
    ASSERT_TRUE(m.has_value());
    ASSERT_EQ(m->size(), static_cast<std::size_t>(d.kenar));

    const std::string s = std::to_string(d.kenar + 8);
    const std::string bas = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + s + " " + s +
                            "\" shape-rendering=\"crispEdges\"><rect width=\"" + s + "\" height=\"" + s +
                            "\" fill=\"#fff\"/><path fill=\"#000\" d=\"";
    const std::string son = "\"/></svg>";
    ASSERT_EQ(svg->substr(0, bas.size()), bas);
    ASSERT_GE(svg->size(), bas.size() + son.size());
    ASSERT_EQ(svg->substr(svg->size() - son.size()), son);
    const std::string yol = svg->substr(bas.size(), svg->size() - bas.size() - son.size());
    // The top-left finder's first row is the first segment of every symbol.
    EXPECT_EQ(yol.substr(0, 12), "M4 4h7v1h-7z");

    // Paint the segments back: they must reproduce the symbol exactly, in reading order,
    // each a whole run (never touching the previous one in the same row).
    QrMatris boyali(static_cast<std::size_t>(d.kenar), std::vector<bool>(static_cast<std::size_t>(d.kenar)));
    std::size_t tuketilen = 0;
    int oncekiSatir = -1, oncekiSon = -1;
    for (auto it = std::sregex_iterator(yol.begin(), yol.end(), kesit); it != std::sregex_iterator(); ++it) {
      const auto& e = *it;
      ASSERT_EQ(static_cast<std::size_t>(e.position()), tuketilen) << "unexpected text before " << e.str();
      tuketilen += static_cast<std::size_t>(e.length());
      const int x = std::stoi(e[1]) - 4, y = std::stoi(e[2]) - 4, w = std::stoi(e[3]);
      ASSERT_EQ(e[3], e[4]);
      ASSERT_TRUE(x >= 0 && y >= 0 && w > 0 && x + w <= d.kenar && y < d.kenar) << e.str();
      ASSERT_TRUE(y > oncekiSatir || (y == oncekiSatir && x > oncekiSon)) << e.str();
      for (int c = x; c < x + w; ++c) boyali[y][c] = true;
      oncekiSatir = y;
      oncekiSon = x + w;
    }
    EXPECT_EQ(tuketilen, yol.size());
    EXPECT_EQ(boyali, *m);
  }
}

// ---- a real decoder ----

bool cozucuVar() { return komutVar("zbarimg") && komutVar("rsvg-convert"); }

TEST_F(QrCozucu, SVGZbarIleCozulur) {
  if (!cozucuVar()) GTEST_SKIP() << "zbarimg or rsvg-convert is not installed";
  struct Durum {
    const char* ad;
    std::string metin;
  };
  const std::string esle =
      "vemtar-santral://esle?a=192.168.1.5%3A17200&k=ABCDEFGHIJKLMNOP&p=Zx9_kQ2-vB7mN4pR8sT1wY6uE3aH5jL0cF-gD_iO2rK";
  ASSERT_EQ(esle.size() - esle.find("&p=") - 3, 43u);
  const Durum durumlar[] = {
      {"kısa", "K.V.X."},
      {"eşleme bağlantısı", esle},
      {"Türkçe", "Santral: çağrı, gün, şehir, ılık, öğle, Üsküdar, İĞNE"},
      {"sürüm 1 dolu", ornekMetin(14)},
      {"sürüm 2", ornekMetin(15)},
      {"sürüm 5", ornekMetin(70)},
      {"sürüm 7", ornekMetin(110)},
      {"sürüm 8", ornekMetin(140)},
      {"sürüm 9", ornekMetin(170)},
      {"sürüm 10", ornekMetin(190)},
      {"sürüm 10 dolu", ornekMetin(213)},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    auto svg = qrSVG(d.metin);
    ASSERT_TRUE(svg.has_value()) << svg.error().mesaj;
    const std::string svgYol = yol("qr.svg"), pngYol = yol("qr.png");
    yaz(svgYol, *svg);
    int durum = -1;
    const std::string cikti = komutCiktisi("rsvg-convert -z 8 -o '" + pngYol + "' '" + svgYol + "' 2>&1", &durum);
    ASSERT_EQ(durum, 0) << cikti;
    EXPECT_EQ(coz(pngYol), d.metin);
  }
}

// A symbol as a plain bitmap (PBM) with the quiet zone, 8 pixels per module.
std::string pbm(const QrMatris& m) {
  const int n = static_cast<int>(m.size()), olcek = 8, kenar = (n + 8) * olcek;
  std::string s = "P1\n" + std::to_string(kenar) + " " + std::to_string(kenar) + "\n";
  for (int y = 0; y < kenar; ++y) {
    for (int x = 0; x < kenar; ++x) {
      const int r = y / olcek - 4, c = x / olcek - 4;
      s += (r >= 0 && r < n && c >= 0 && c < n && m[r][c]) ? '1' : '0';
    }
    s += '\n';
  }
  return s;
}

TEST_F(QrCozucu, HerMaskeZbarIleCozulur) {
  if (!komutVar("zbarimg")) GTEST_SKIP() << "zbarimg is not installed";
  // The chosen mask varies by text; forcing each one checks all eight patterns and the
  // format bits that name them, in a small and a large symbol.
  const std::string metinler[] = {"maske denemesi", ornekMetin(160)};
  for (const auto& metin : metinler) {
    const int surum = *qrSurum(metin.size());
    const Bayt k = qrKelime(metin, surum);
    for (int maske = 0; maske < 8; ++maske) {
      SCOPED_TRACE(testing::Message() << "sürüm " << surum << " maske " << maske);
      const std::string p = yol("qr.pbm");
      yaz(p, pbm(qrKur(k, surum, maske)));
      EXPECT_EQ(coz(p), metin);
    }
  }
}

}  // namespace
}  // namespace santral
