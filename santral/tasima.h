#pragma once
// Moving an exchange over from the main phone: the phone sends its whole data folder as a
// ZIP archive on a sealed device connection, and this exchange unpacks it over its own
// data folder (keeping a backup of what was there) and restarts on it.
//
// Nothing here runs with the exchange's lock `mu` held: the code check takes it briefly,
// everything on disk runs without it. The unpacking holds `ayarMu` instead, so no settings
// save lands in the data folder while it is being replaced.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "santral/baglanti.h"
#include "santral/mesaj.h"
#include "santral/temel/dosya.h"
#include "santral/temel/hata.h"
#include "santral/temel/is_guvenligi.h"

namespace santral {

class Santral;

inline constexpr std::uint64_t kTasimaSiniri = 1ull << 32;  // bytes of a received archive
inline constexpr std::string_view kTasimaArsivi = "tasima.zip";
inline constexpr std::string_view kTasimaHazirlik = "tasima_yeni";
inline constexpr std::string_view kTasindiIsareti = "tasindi";

// What an archive may make the exchange do while it is unpacked. Sizes are counted as the
// bytes come out, so an entry that declares less than it holds is stopped all the same.
struct ArsivSinirlari {
  std::uint64_t toplam = kTasimaSiniri;  // unpacked bytes of all entries together
  std::uint64_t tekDosya = kTasimaSiniri;  // unpacked bytes of one entry
  std::uint64_t girdi = 100'000;         // entries in the archive, folders included
  std::size_t adBoyu = 1024;             // bytes of an entry's name
};

// The bounds for an archive of `arsivBoyu` bytes: at most 2^32 bytes in all, and no more
// than 100 times the archive (at least 16 MiB), which a folder of settings, messages and
// recorded speech never comes near but an archive of a few repeated bytes does.
ArsivSinirlari arsivSinirlari(std::uint64_t arsivBoyu);

// Whether a relative name (judged on its first element) is never carried over by a move:
// the logs, the management token, the window profile, old backups, the transfer's own
// files and the moved marker.
bool tasinmaz(std::string_view ad);

// An entry's name as a path inside the data folder: backslashes become slashes, "." and
// ".." elements are resolved and repeated slashes collapsed. Refused with "geçersiz dosya
// adı: %q" (the stored name) when it names the folder itself, climbs out of it, is
// absolute, holds a colon (a drive letter) or a NUL, or is longer than `enUzun` bytes.
Sonuc<std::string> arsivAdi(std::string_view saklanan, std::size_t enUzun = ArsivSinirlari{}.adBoyu);

// Unpacks the ZIP archive `arsiv` into the folder `hedef` (which must exist): regular files
// (0600) and their folders (0700) only; folder entries and names refused by tasinmaz are
// skipped. A refused name, an entry that is neither a file nor a folder (a symbolic link,
// a device), or one over the bounds fails the whole archive; what was written stays for
// the caller to remove.
Hata arsivCikar(const std::string& arsiv, const std::string& hedef, const ArsivSinirlari& sinir);
// The same for an archive in memory.
Hata arsivCikar(std::span<const std::uint8_t> arsiv, const std::string& hedef, const ArsivSinirlari& sinir);

// Installs the received archive `arsiv` in the data folder `veri`: unpacks it into
// tasima_yeni, checks that it holds a readable identity key and settings, moves everything
// movable of the data folder into a backup folder "eski_YYYYMMDD-hhmmss", moves the
// unpacked entries in and writes the empty marker `tasindi`. tasima_yeni is removed on
// every way out. Before the backup starts a failure leaves the data folder as it was; a
// failure while moving leaves each old entry either in place or in the backup, never gone.
Hata tasimaAc(const std::string& veri, const std::string& arsiv, const ArsivSinirlari& sinir);

// The receiving side of a move on one authenticated connection whose `merhaba` carried
// `tasi`. The connection's task feeds it: basla() once, then every message read; it queues
// the answers and refusals on the connection itself. The received archive tasima.zip is
// removed on every way out (at the latest by the destructor). Runs without `mu`.
class TasimaAlici {
 public:
  enum class Adim {
    devam,  // read the next message
    bitti,  // the move ended (refused or broken off): stop
    kur,    // a complete, intact archive is in: call kur() off the connection's strand
  };

  TasimaAlici(Santral& s, Baglanti& b);
  ~TasimaAlici();
  TasimaAlici(const TasimaAlici&) = delete;
  TasimaAlici& operator=(const TasimaAlici&) = delete;

  // Uses up the pairing code and checks that the move may go ahead; when it may, opens
  // tasima.zip and queues `tasima_hazir`. false: refused (and answered), stop.
  bool basla();
  // One message from the phone.
  Adim isle(const Mesaj& m);
  // Reading the next message failed (silence, the connection closed).
  void okumaHatasi(const Hata& h);
  // Installs the received archive and restarts: holds `ayarMu` throughout and blocks for
  // the second the answer is given to go out, so it runs on a thread of its own, never on
  // the connection's strand (whose writer must send that answer). On success it calls the
  // host's restart operation, which does not return in a real process.
  void kur();

 private:
  void reddet(const std::string& neden);
  Adim son(const std::string& imza);

  Santral& s_;
  Baglanti& b_;
  std::string yol_;
  Dosya dosya_;  // tasima.zip while it is being written
  struct Ozet;
  std::unique_ptr<Ozet> ozet_;
  std::uint64_t sayi_ = 0;
  bool yazmaHatasi_ = false;
  bool kapanisHatasi_ = false;
};

}  // namespace santral
