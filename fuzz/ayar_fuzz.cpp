// The body of a settings change, decoded and checked against an exchange with two devices
// in a temporary folder (in memory where /dev/shm exists: every accepted change is saved
// with a sync). A refused body changes nothing; an accepted one is what the settings file
// then holds. The exchange goes back to its first settings after each input.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "santral/santral.h"
#include "santral/yonetim.h"
#include "santral/yonetim_ayar.h"

namespace {

using namespace santral;

void gerekli(bool kosul) {
  if (!kosul) __builtin_trap();
}

// A recording folder is always a full path and is created when it differs; a music path
// may name any file. Bodies that name either outside the data folder would have the fuzzer
// write or read the machine's files, so they are passed over.
bool disariDokunur(std::string_view govde) {
  Ayar a;
  if (jsonOku(govde, a)) return false;  // the change fails to decode the same way
  return !a.kayitKlasor.empty() || a.muzik.starts_with('/') || a.muzik.find("..") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boyut) {
  static Santral* s = [] {
    char bellekte[] = "/dev/shm/kvx-ayar-fuzz-XXXXXX", sablon[] = "/tmp/kvx-ayar-fuzz-XXXXXX";
    const char* klasor = mkdtemp(bellekte);
    auto y = Santral::Yeni(klasor ? klasor : mkdtemp(sablon));
    if (!y) std::abort();
    Santral* s = y->release();
    KilitTut k(s->mu);
    s->ayarAlani.ayar.cihazlar = {Cihaz{"1001", "Ana", "K1", true, false, Izin{true, true, true, true, {}}},
                        Cihaz{"1002", "Şube", "K2", false, false, Izin{}}};
    if (ayarYaz(s->veriKlasoru(), s->ayarAlani.ayar)) std::abort();
    return s;
  }();
  static const Ayar ilk = [] {
    KilitTut k(s->mu);
    return s->ayarAlani.ayar;
  }();
  if (boyut > kJsonGovdeSiniri) return 0;
  const std::string_view govde(reinterpret_cast<const char*>(veri), boyut);
  if (disariDokunur(govde)) return 0;

  std::string once;
  {
    std::lock_guard k(s->mu);
    once = jsonYaz(s->ayarAlani.ayar);
  }
  Hata h = ayarDegistirOkunmus(*s, govde);
  std::lock_guard k(s->mu);
  if (h) {
    gerekli(!h.mesaj.empty() && jsonYaz(s->ayarAlani.ayar) == once);
    return 0;
  }
  auto dosyada = ayarOku(s->veriKlasoru());
  gerekli(dosyada && jsonYaz(*dosyada) == jsonYaz(s->ayarAlani.ayar));
  s->ayarAlani.ayar = ilk;  // the file is written again before it is next read
  return 0;
}
