// A date header (If-Modified-Since, If-Unmodified-Since, If-Range): any bytes either give
// nothing or a time in whole seconds that the exchange writes back as a date which reads
// as the same time.
#include <chrono>
#include <cstdint>
#include <string_view>

#include "santral/dosyalar.h"

namespace {

// The whole header block of a request is read through the HTTP parser's default limit.
constexpr std::size_t kBaslikSiniri = 8192;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boyut) {
  if (boyut > kBaslikSiniri) return 0;
  auto t = santral::httpTarihiCoz(std::string_view(reinterpret_cast<const char*>(veri), boyut));
  if (!t) return 0;
  if (std::chrono::floor<std::chrono::seconds>(*t) != *t) __builtin_trap();
  auto geri = santral::httpTarihiCoz(santral::httpTarihi(*t));
  if (!geri || *geri != *t) __builtin_trap();
  return 0;
}
