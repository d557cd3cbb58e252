#include "santral/ws_cerceve.h"

#include <array>

#include <openssl/evp.h>

#include "santral/temel/kodlama.h"

namespace santral {

Sonuc<std::optional<WsCerceve>> wsCerceveAl(std::string& tampon) {
  const auto bayt = [&](std::size_t i) { return static_cast<std::uint8_t>(tampon[i]); };
  if (tampon.size() < 2) return std::nullopt;
  const std::uint8_t b0 = bayt(0), b1 = bayt(1);
  // FIN set, RSV clear, MASK set.
  if ((b0 & 0xF0) != 0x80 || (b1 & 0x80) == 0) return basarisiz("desteklenmeyen çerçeve");
  std::size_t baslik = 2;
  std::uint64_t uzunluk = b1 & 0x7F;
  if (uzunluk >= 126) {
    const std::size_t ek = uzunluk == 126 ? 2 : 8;
    if (tampon.size() < 2 + ek) return std::nullopt;
    uzunluk = 0;
    for (std::size_t i = 0; i < ek; ++i) uzunluk = (uzunluk << 8) | bayt(2 + i);
    baslik += ek;
  }
  if (uzunluk > kWsEnBuyukYuk) return basarisiz("çerçeve çok büyük");
  const std::uint8_t kod = b0 & 0x0F;
  if (kod != kWsMetin && kod != kWsIkili && kod != kWsKapat && kod != kWsPing && kod != kWsPong)
    return basarisiz("bilinmeyen çerçeve");
  const std::size_t n = static_cast<std::size_t>(uzunluk);
  if (tampon.size() < baslik + 4 + n) return std::nullopt;
  std::array<std::uint8_t, 4> maske;
  for (std::size_t i = 0; i < 4; ++i) maske[i] = bayt(baslik + i);
  WsCerceve c{kod, tampon.substr(baslik + 4, n)};
  for (std::size_t i = 0; i < n; ++i) c.yuk[i] = static_cast<char>(static_cast<std::uint8_t>(c.yuk[i]) ^ maske[i % 4]);
  tampon.erase(0, baslik + 4 + n);
  return c;
}

std::string wsCerceve(std::uint8_t kod, std::string_view yuk) {
  std::string c;
  c.reserve(yuk.size() + 10);
  c += static_cast<char>(0x80 | kod);
  const std::uint64_t n = yuk.size();
  if (n <= 125) {
    c += static_cast<char>(n);
  } else if (n <= 0xFFFF) {
    c += static_cast<char>(126);
    c += static_cast<char>(n >> 8);
    c += static_cast<char>(n & 0xFF);
  } else {
    c += static_cast<char>(127);
    for (int i = 7; i >= 0; --i) c += static_cast<char>((n >> (8 * i)) & 0xFF);
  }
  c += yuk;
  return c;
}

std::string wsKabulDegeri(std::string_view anahtar) {
  static constexpr std::string_view kGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  std::string girdi(anahtar);
  girdi += kGuid;
  std::array<std::uint8_t, 20> ozet{};
  unsigned n = 0;
  if (EVP_Digest(girdi.data(), girdi.size(), ozet.data(), &n, EVP_sha1(), nullptr) != 1 || n != ozet.size())
    return {};
  return base64(ozet);
}

}  // namespace santral
