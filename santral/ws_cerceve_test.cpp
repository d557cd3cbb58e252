// WebSocket frames of the computer's phone link, without sockets.
#include "santral/ws_cerceve.h"

#include <gtest/gtest.h>

#include "santral/ws_istemci_cercevesi.h"

namespace santral {
namespace {

std::string desen(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

// Frames of every length form arrive piece by piece, two at a time: nothing is taken
// before the last byte of a frame, then exactly that frame, unmasked.
TEST(WsCerceve, ParcaParcaGelenCerceveler) {
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{125}, std::size_t{126}, std::size_t{65535},
                        kWsEnBuyukYuk}) {
    const std::string yuk = desen(n);
    const std::string ilk = istemciCercevesi(0x80 | kWsMetin, yuk);
    const std::string ikinci = istemciCercevesi(0x80 | kWsPing, "iki");
    const std::string akis = ilk + ikinci;
    const std::size_t adim = n > 1000 ? 997 : 1;
    std::string tampon;
    std::vector<WsCerceve> alinan;
    for (std::size_t i = 0; i < akis.size(); i += adim) {
      tampon += akis.substr(i, adim);
      for (;;) {
        auto c = wsCerceveAl(tampon);
        ASSERT_TRUE(c) << n << ": " << c.error().mesaj;
        if (!*c) break;
        // A frame comes only once all of its bytes are in.
        const std::size_t gelen = std::min(i + adim, akis.size());
        EXPECT_GE(gelen, alinan.empty() ? ilk.size() : akis.size()) << n;
        alinan.push_back(std::move(**c));
      }
    }
    ASSERT_EQ(alinan.size(), 2u) << n;
    EXPECT_EQ(alinan[0].kod, kWsMetin);
    EXPECT_EQ(alinan[0].yuk, yuk) << n;
    EXPECT_EQ(alinan[1].kod, kWsPing);
    EXPECT_EQ(alinan[1].yuk, "iki");
    EXPECT_TRUE(tampon.empty());
  }
}

// Refused frames are refused on their header alone, before any payload arrives.
TEST(WsCerceve, Retler) {
  auto baslik = [](std::uint8_t ilk, std::size_t n, bool maskesiz = false) {
    std::string c = istemciCercevesi(ilk, std::string(n, 'x'), maskesiz);
    const std::size_t uzunlukBaytlari = n <= 125 ? 0 : n <= 0xFFFF ? 2 : 8;
    return c.substr(0, 2 + uzunlukBaytlari);
  };
  std::string devasa = baslik(0x80 | kWsMetin, 70'000);
  devasa[2] = static_cast<char>(0x7F);  // 2^63 and more
  struct {
    const char* ad;
    std::string bayt;
    const char* hata;
  } durumlar[] = {
      {"maskesiz", baslik(0x80 | kWsMetin, 5, true), "desteklenmeyen çerçeve"},
      {"FIN yok", baslik(kWsMetin, 5), "desteklenmeyen çerçeve"},
      {"RSV1", baslik(0xC0 | kWsMetin, 5), "desteklenmeyen çerçeve"},
      {"RSV3", baslik(0x90 | kWsIkili, 5), "desteklenmeyen çerçeve"},
      {"65.537 bayt", baslik(0x80 | kWsIkili, kWsEnBuyukYuk + 1), "çerçeve çok büyük"},
      {"64 bitlik uzunluk", devasa, "çerçeve çok büyük"},
      {"devam çerçevesi", baslik(0x80, 5), "bilinmeyen çerçeve"},
      {"işlem kodu 3", baslik(0x83, 5), "bilinmeyen çerçeve"},
      {"işlem kodu 11", baslik(0x8B, 0), "bilinmeyen çerçeve"},
  };
  for (auto& d : durumlar) {
    std::string tampon = d.bayt;
    auto c = wsCerceveAl(tampon);
    ASSERT_FALSE(c) << d.ad;
    EXPECT_EQ(c.error().mesaj, d.hata) << d.ad;
  }
}

TEST(WsCerceve, SunucuCercevesiVeKabulDegeri) {
  struct {
    std::size_t n;
    std::string baslik;
  } durumlar[] = {
      {0, std::string("\x81\x00", 2)},
      {125, "\x81\x7D"},
      {126, std::string("\x81\x7E\x00\x7E", 4)},
      {65535, "\x81\x7E\xFF\xFF"},
      {65536, std::string("\x81\x7F\x00\x00\x00\x00\x00\x01\x00\x00", 10)},
  };
  for (const auto& d : durumlar) {
    const std::string yuk = desen(d.n);
    const std::string c = wsCerceve(kWsMetin, yuk);
    EXPECT_EQ(c.substr(0, d.baslik.size()), d.baslik) << d.n;
    EXPECT_EQ(c.substr(d.baslik.size()), yuk) << d.n;
  }
  EXPECT_EQ(wsCerceve(kWsKapat, ""), std::string("\x88\x00", 2));
  // The example handshake of RFC 6455.
  EXPECT_EQ(wsKabulDegeri("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

}  // namespace
}  // namespace santral
