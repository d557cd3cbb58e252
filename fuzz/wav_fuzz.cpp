// Feeds arbitrary bytes to the WAV decoder. Any crash, sanitizer report or broken
// result invariant is a finding.
#include <cstddef>
#include <cstdint>
#include <span>

#include "santral/dosyalar.h"
#include "santral/wav.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boy) {
  if (boy > santral::kYuklemeSiniri) return 0;  // no more of an upload is read
  auto sonuc = santral::wavCoz(std::span<const std::uint8_t>(veri, boy));
  if (sonuc) {
    // Samples come from bytes of the input after the 12-byte RIFF head and a chunk head,
    // so there can never be more of them than that.
    if (boy < 20 || sonuc->size() > (boy - 20) / 2) __builtin_trap();
  } else if (sonuc.error().mesaj.empty()) {
    __builtin_trap();  // a failure must always say why
  }
  return 0;
}
