// The Range header against a file: the first eight bytes are the file's size (big-endian),
// the rest is the header's value. Whatever the value, the answer is the whole file, one
// range inside it, or 416, and its headers agree with it.
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "santral/dosyalar.h"

namespace {

// The whole header block of a request is read through the HTTP parser's default limit.
constexpr std::size_t kBaslikSiniri = 8192;

void gerekli(bool kosul) {
  if (!kosul) __builtin_trap();
}

std::string baslik(const santral::SunumKarari& k, std::string_view ad) {
  for (const auto& [a, d] : k.basliklar)
    if (a == ad) return d;
  return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boyut) {
  if (boyut > kBaslikSiniri) return 0;
  std::uint64_t dosyaBoyu = 1000;
  if (boyut >= 8) {
    dosyaBoyu = 0;
    for (int i = 0; i < 8; ++i) dosyaBoyu = (dosyaBoyu << 8) | veri[i];
    veri += 8;
    boyut -= 8;
  }
  santral::KosulluIstek istek;
  istek.yontem = "GET";
  istek.range = std::string_view(reinterpret_cast<const char*>(veri), boyut);
  const auto k = santral::sunumKarari(istek, dosyaBoyu, santral::SistemZamani{});
  switch (k.durum) {
    case 200:
      gerekli(k.govde && k.bas == 0 && k.uzunluk == dosyaBoyu);
      gerekli(baslik(k, "Content-Length") == std::to_string(dosyaBoyu));
      break;
    case 206:
      gerekli(k.govde && k.uzunluk >= 1 && k.bas < dosyaBoyu && k.uzunluk <= dosyaBoyu - k.bas);
      gerekli(baslik(k, "Content-Range") ==
              fmt::format("bytes {}-{}/{}", k.bas, k.bas + k.uzunluk - 1, dosyaBoyu));
      gerekli(baslik(k, "Content-Length") == std::to_string(k.uzunluk));
      break;
    case 416:
      gerekli(!k.govde && dosyaBoyu > 0 && baslik(k, "Content-Range") == fmt::format("bytes */{}", dosyaBoyu));
      break;
    default:
      __builtin_trap();  // no condition was asked, so nothing else may come
  }
  return 0;
}
