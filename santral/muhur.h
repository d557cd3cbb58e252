#pragma once
// Sealing small secrets (the AI providers' keys) for the current user of this machine: a
// sealed blob opens only for the same user on the same machine, so a copied data folder
// gives nothing away. The platform's implementation lives in muhur_<platform>.cpp.
#include <memory>
#include <span>
#include <string>

#include "santral/temel/hata.h"
#include "santral/temel/kodlama.h"

namespace santral {

class KullaniciMuhru {
 public:
  virtual ~KullaniciMuhru() = default;
  // Empty input gives "boş veri" without touching the platform's services.
  virtual Sonuc<Baytlar> muhurle(std::span<const std::uint8_t> acik) = 0;
  // Fails when the blob was sealed for another user or machine, or was altered.
  virtual Sonuc<Baytlar> ac(std::span<const std::uint8_t> muhurlu) = 0;
};

struct MuhurAyari {
  // Folder of the user's own files where a master key may be kept; empty: the platform's
  // usual place for the current user.
  std::string kullaniciKlasoru;
  // Whether the desktop session's secret store may be used when it offers one.
  bool sistemKasasi = true;
};

// The current user's sealer. Thread-safety: its members may be called from any thread.
std::unique_ptr<KullaniciMuhru> kullaniciMuhru(MuhurAyari ayar = {});

}  // namespace santral
