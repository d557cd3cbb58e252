#pragma once
// Moving an exchange over from the main phone: the phone sends its whole data folder as a
// ZIP archive on a sealed device connection, and this exchange unpacks it over its own
// data folder (keeping a backup of what was there) and restarts on it.
//
// A move needs a move code the owner made in the window (tasimaTeklifi); a pairing code
// never opens one. A received archive is unpacked into tasima_yeni and checked (identity,
// settings with the checks of a settings change), then waits for the owner: the window
// shows its summary (tasimaBekleyen) and the owner installs or drops it (tasimaKarari).
// One move at a time.
//
// Nothing here runs with the exchange's lock `mu` held: the code check takes it briefly,
// everything on disk runs without it. The move's own state has its own lock. The
// installing holds `ayarMu` instead, so no settings save lands in the data folder while it
// is being replaced.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "santral/ayar.h"
#include "santral/baglanti.h"
#include "santral/esleme.h"
#include "santral/mesaj.h"
#include "santral/santral.h"
#include "santral/temel/dosya.h"
#include "santral/temel/hata.h"
#include "santral/temel/is_guvenligi.h"
#include "santral/temel/json.h"

namespace santral {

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

// The bounds for an archive of `arsivBoyu` bytes: at most `enCok` bytes in all, and no
// more than 100 times the archive (at least 16 MiB), which a folder of settings, messages
// and recorded speech never comes near but an archive of a few repeated bytes does.
ArsivSinirlari arsivSinirlari(std::uint64_t arsivBoyu, std::uint64_t enCok = kTasimaSiniri);

// Whether a relative name (judged on its first element) is never carried over by a move:
// the logs, the audit trail (this computer's, kept in place: no archive writes or erases
// its records), the management token, the window profile, old backups, the transfer's own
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

// What the owner is shown of an incoming exchange before it replaces this one.
struct TasimaCihazi {
  std::string id, ad;
  bool ana = false, yerel = false;
  static constexpr auto alanlar() {
    return std::make_tuple(alan("id", &TasimaCihazi::id), alan("ad", &TasimaCihazi::ad),
                           alan("ana", &TasimaCihazi::ana), alan("yerel", &TasimaCihazi::yerel));
  }
};
struct TasimaOzeti {
  std::string parmak;                            // the incoming identity's fingerprint
  std::string sozcuk;                            // the same as words
  std::vector<TasimaCihazi> cihazlar;            // in the settings' order
  std::map<std::string, std::string> hatAdlari;  // line -> name
  std::vector<int> ajanHatlar;                   // lines the agents may see
  std::int64_t gunlukSms = 0;                    // daily limits (0: none)
  double gunlukDisDk = 0;
  std::int64_t sms = 0, gecmis = 0, kayit = 0;   // stored SMS, history records, recordings
  std::int64_t arsivBoyu = 0, boyut = 0;         // bytes of the archive and unpacked
  std::string telefon, ip;                       // the sending phone's name and address
  std::string veri;                              // the data folder it replaces
  std::int64_t kalanSn = 0;                      // seconds left for the owner's answer

  static constexpr auto alanlar() {
    return std::make_tuple(
        alan("parmak", &TasimaOzeti::parmak), alan("sozcuk", &TasimaOzeti::sozcuk),
        alan("cihazlar", &TasimaOzeti::cihazlar), alan("hat_adlari", &TasimaOzeti::hatAdlari),
        alan("ajan_hatlar", &TasimaOzeti::ajanHatlar), alan("gunluk_sms", &TasimaOzeti::gunlukSms),
        alan("gunluk_dis_dk", &TasimaOzeti::gunlukDisDk), alan("sms", &TasimaOzeti::sms),
        alan("gecmis", &TasimaOzeti::gecmis), alan("kayit", &TasimaOzeti::kayit),
        alan("arsiv_boyu", &TasimaOzeti::arsivBoyu), alan("boyut", &TasimaOzeti::boyut),
        alan("telefon", &TasimaOzeti::telefon), alan("ip", &TasimaOzeti::ip), alan("veri", &TasimaOzeti::veri),
        alan("kalan_sn", &TasimaOzeti::kalanSn));
  }
};

// Checks what a moved exchange's settings may hold before they replace the live ones
// (the same checks as a settings change: yonetim_ayar's butunAyarDenetle); `klasor` is the
// folder they were unpacked in.
using AyarDenetleyici = std::function<Hata(const Ayar& ayar, const std::string& klasor)>;

// Unpacks the received archive `arsiv` into tasima_yeni of the data folder `veri` and
// checks it: a readable identity key and settings that `denetle` accepts. Fills `ozet`
// (but for the phone's fields and the time left). On failure tasima_yeni is removed and
// the data folder is as it was.
Hata tasimaHazirla(const std::string& veri, const std::string& arsiv, const ArsivSinirlari& sinir,
                   const AyarDenetleyici& denetle, TasimaOzeti& ozet);
// Installs what tasimaHazirla left in tasima_yeni: moves everything movable of the data
// folder into a backup folder "eski_YYYYMMDD-hhmmss", moves the unpacked entries in and
// writes the empty marker `tasindi`. tasima_yeni is removed on every way out. A failure
// before the backup starts leaves the data folder as it was; a failure while moving leaves
// each old entry either in place or in the backup, never gone.
Hata tasimaKur(const std::string& veri);
// Removes tasima_yeni (a move that is not installed).
Hata tasimaTemizle(const std::string& veri);
// A new move code and the offer the phone reads for it (the pairing offer's form, links
// and QR codes). A move code is single-use, lives as long as a pairing code and opens only
// a move; only the owner makes one (a management route; MCP has none). Takes s.mu only
// to make the code: call it without the lock.
EslemeTeklifi tasimaTeklifi(Santral& s);

// The move waiting for the owner's answer, if any, with the time left.
std::optional<TasimaOzeti> tasimaBekleyen(Santral& s);
// The owner's answer to the waiting move: installs it (`onay`) or drops it. Error when no
// move waits. Returns at once; the installing and restart follow on the move's thread.
Hata tasimaKarari(Santral& s, bool onay);
// Drops the move in progress, if it is still prepared or waiting, and waits for its
// thread to end. The exchange's destructor calls it before it stops the network.
void tasimaDurdur(Santral& s);

// The receiving side of a move on one authenticated connection whose `merhaba` carried
// `tasi`. The connection's task feeds it: basla() once, then every message read; it queues
// the answers and refusals on the connection itself. The received archive tasima.zip is
// removed on every way out (at the latest by the destructor). Runs without `mu`. Held by
// a shared_ptr: the exchange knows the move in progress by a weak one.
//
// After the archive is in, the connection's task goes on reading (the phone answers the
// probes while the owner decides) while hazirlaVeBekle runs on a thread of its own; the
// state between the two is under the receiver's own lock.
class TasimaAlici : public std::enable_shared_from_this<TasimaAlici> {
 public:
  enum class Adim {
    devam,  // read the next message
    bitti,  // the move ended (refused or broken off): stop
    kur,    // a complete, intact archive is in: call hazirlaVeBekle() off the connection's
            // strand, and keep reading
  };

  TasimaAlici(Santral& s, Baglanti& b);
  ~TasimaAlici();
  TasimaAlici(const TasimaAlici&) = delete;
  TasimaAlici& operator=(const TasimaAlici&) = delete;

  // Uses up the code (a pairing code too, which it refuses) and checks that the move may
  // go ahead and that no other move is in progress; when it may, opens tasima.zip and
  // queues `tasima_hazir`. false: refused (and answered), stop.
  bool basla();
  // One message from the phone.
  Adim isle(const Mesaj& m);
  // Reading the next message failed (silence, the connection closed). A move waiting for
  // the owner is dropped.
  void okumaHatasi(const Hata& h);
  // Unpacks and checks the received archive, waits for the owner's answer (at most
  // oturumSureleri.tasimaOnayi), then installs it and restarts, or tells the phone why
  // not. Blocks: runs on a thread of its own, never on the connection's strand (whose
  // writer must send the answers). On success it calls the host's restart operation,
  // which does not return in a real process.
  void hazirlaVeBekle();
  // Starts hazirlaVeBekle on the exchange's move thread (Santral::tasimaIsi), holding this
  // receiver and its connection `b` until it ends.
  void isBaslat(std::shared_ptr<Baglanti> b);
  // Drops the move if it is still being prepared or waiting (the exchange is going).
  void iptalEt();

  // The summary while the move waits for the owner.
  std::optional<TasimaOzeti> bekleyen();
  // The owner's answer; false when the move is not waiting for one.
  bool karar(bool onay);

 private:
  enum class Durum { aliniyor, hazirlaniyor, bekliyor, kuruluyor, bitti };

  void reddet(const std::string& neden);
  Adim son(const std::string& imza);
  // Installs the unpacked exchange and restarts (holds `ayarMu` throughout).
  void kur();
  // Ends the move from hazirlaniyor or bekliyor: true when the phone is still there to
  // be told why.
  bool birak();

  Santral& s_;
  Baglanti& b_;
  std::string yol_;
  std::uint64_t sinir_;  // bytes the archive may have
  Dosya dosya_;  // tasima.zip while it is being written
  struct Ozetci;
  std::unique_ptr<Ozetci> ozetci_;
  std::uint64_t sayi_ = 0;
  bool yazmaHatasi_ = false;
  bool kapanisHatasi_ = false;

  std::mutex mu_;  // the state below, shared by the connection's task, the move's thread and the routes
  std::condition_variable cv_;
  Durum durum_ = Durum::aliniyor;
  std::optional<bool> karar_;
  bool iptal_ = false;  // the phone left or broke the protocol while the move was prepared or waited
  TasimaOzeti ozet_;
  std::chrono::steady_clock::time_point sonAn_;  // the owner's answer is due by then
};

}  // namespace santral
