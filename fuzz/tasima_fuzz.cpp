// Feeds arbitrary bytes as a moved exchange's ZIP archive to the unpacker, into a folder
// of its own inside a scratch folder. A crash, a sanitizer report, anything written outside
// the target folder, anything but regular files and folders, or more bytes than the bounds
// allow is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>

#include "santral/tasima.h"

namespace fs = std::filesystem;

namespace {

const std::string& kok() {
  static const std::string yol = [] {
    char sablon[] = "/tmp/kvx-tasima-fuzz-XXXXXX";
    if (::mkdtemp(sablon) == nullptr) std::abort();
    return std::string(sablon);
  }();
  return yol;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boy) {
  const std::string hedef = kok() + "/hedef";
  fs::create_directory(hedef);
  santral::ArsivSinirlari sinir;
  sinir.toplam = 1 << 20;
  sinir.tekDosya = 256 << 10;
  sinir.girdi = 256;
  santral::Hata h = santral::arsivCikar(std::span<const std::uint8_t>(veri, boy), hedef, sinir);
  (void)h;  // refusals are expected; only what reached the disk matters
  std::uint64_t toplam = 0;
  for (const auto& g : fs::recursive_directory_iterator(hedef)) {
    const auto tur = g.symlink_status().type();
    if (tur == fs::file_type::regular) toplam += g.file_size();
    else if (tur != fs::file_type::directory) __builtin_trap();
  }
  if (toplam > sinir.toplam) __builtin_trap();
  for (const auto& g : fs::directory_iterator(kok()))
    if (g.path().filename() != "hedef") __builtin_trap();  // something climbed out
  fs::remove_all(hedef);
  return 0;
}
