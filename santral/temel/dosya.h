#pragma once
// File helpers. Files that must never be seen half-written go through atomikYaz.
//
// Everything here takes and gives paths as UTF-8 text. The system-facing part (Dosya and
// the free functions marked "system") lives in dosya_linux.cpp and dosya_windows.cpp;
// the rest is built on it and is the same on both.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "santral/temel/hata.h"

namespace santral {

constexpr unsigned kSahipDosya = 0600;   // settings, keys, tokens, JSON files
constexpr unsigned kSahipKlasor = 0700;  // folders inside the data folder

// The kind of a failed system call's errno: ENOENT and ENOTDIR are yok, EEXIST var,
// EACCES and EPERM izin, ELOOP (a link where none may be followed) gecersiz, anything
// else genel.
HataTuru sistemHataTuru(int no);

// "<islem> <yol>: <the system's text for no>", of the kind `no` gives.
Hata sistemHatasi(std::string_view islem, const std::string& yol, int no);

// ---- paths ----

// A std::filesystem path from UTF-8 text and back. Building a path straight from a
// std::string would read it in the system's narrow code page on some systems.
std::filesystem::path yolDan(std::string_view utf8);
std::string yolMetni(const std::filesystem::path& yol);

// Whether `c` separates the elements of a path on this system ('/', and '\\' where it is
// the preferred separator).
bool yolAyraci(char c);

// "yol" joined to "ad" unless "ad" is absolute.
std::string yolBirlestir(const std::string& klasor, const std::string& ad);

// ---- what a path names ----

enum class DosyaTuru : unsigned char { duzenli, klasor, diger };

struct DosyaDurumu {
  DosyaTuru tur = DosyaTuru::diger;
  std::uint64_t boy = 0;
  std::chrono::system_clock::time_point degisme;  // last modification
  // Together these tell one file from another (a replaced file has new ones).
  std::uint64_t dugum = 0;
  std::uint64_t aygit = 0;
};

// (system) What `yol` names. With `bagIzle` false a symbolic link in the last element is
// reported as itself (DosyaTuru::diger), as lstat does. A missing path fails with kind yok.
Sonuc<DosyaDurumu> dosyaDurumu(const std::string& yol, bool bagIzle = true);

// ---- open files ----

// How Dosya::ac opens; combine with |.
enum class Acma : unsigned {
  oku = 1u << 0,
  yaz = 1u << 1,
  olustur = 1u << 2,     // create when missing, with the mode given
  kes = 1u << 3,         // cut to zero length
  ekle = 1u << 4,        // every write goes to the end
  bagIzleme = 1u << 5,   // a symbolic link in the last element is refused (kind gecersiz)
  beklemeden = 1u << 6,  // opening a FIFO does not wait for its other end; a regular file
                         // opened so reads and writes as usual
};
constexpr Acma operator|(Acma a, Acma b) { return static_cast<Acma>(static_cast<unsigned>(a) | static_cast<unsigned>(b)); }
constexpr bool operator&(Acma a, Acma b) { return (static_cast<unsigned>(a) & static_cast<unsigned>(b)) != 0; }

// An open file, closed when it goes away. Always binary, never inherited by a child
// process. Not thread-safe: one owner at a time.
class Dosya {
 public:
  Dosya() = default;
  Dosya(Dosya&& o) noexcept : tutamak_(std::exchange(o.tutamak_, kKapali)), yol_(std::move(o.yol_)) {}
  Dosya& operator=(Dosya&& o) noexcept;
  Dosya(const Dosya&) = delete;
  Dosya& operator=(const Dosya&) = delete;
  ~Dosya();

  // (system) Opens `yol`; `kip` is the mode of a file it creates (owner-only modes mean
  // nothing on systems without them). A missing file fails with kind yok.
  static Sonuc<Dosya> ac(const std::string& yol, Acma nasil, unsigned kip = kSahipDosya);

  bool acik() const { return tutamak_ != kKapali; }
  const std::string& yol() const { return yol_; }
  explicit operator bool() const { return acik(); }

  // (system) One read at the position: the bytes read, 0 at the end.
  Sonuc<std::size_t> oku(std::span<std::uint8_t> tampon);
  // (system) One read at `konum`. Where the position stands afterwards is not defined:
  // a file is used either by position (oku, birKezYaz) or by offset, not both.
  Sonuc<std::size_t> okuKonumda(std::span<std::uint8_t> tampon, std::uint64_t konum);
  // (system) One write at the position (or the end, with Acma::ekle): the bytes written,
  // possibly fewer than given.
  Sonuc<std::size_t> birKezYaz(std::span<const std::uint8_t> veri);
  // All of `veri`, retrying short writes.
  Hata yaz(std::span<const std::uint8_t> veri);
  Hata yaz(std::string_view veri) {
    return yaz(std::span(reinterpret_cast<const std::uint8_t*>(veri.data()), veri.size()));
  }
  // (system) All of `veri` at `konum`; the position as with okuKonumda.
  Hata yazKonumda(std::span<const std::uint8_t> veri, std::uint64_t konum);
  // (system) Cuts or extends the file to `boy` bytes.
  Hata boyKoy(std::uint64_t boy);
  // (system) Sets the owner-only mode bits (a file created before may have had others);
  // nothing where the system has no such modes.
  Hata kipKoy(unsigned kip);
  // (system) Waits until what was written is on the disk.
  Hata esitle();
  // (system) What the open file is.
  Sonuc<DosyaDurumu> durum() const;
  // (system) Closes and reports the failure a close may bring (a write that failed late).
  // Closing a closed file does nothing.
  Hata kapat();

 private:
  static constexpr std::intptr_t kKapali = -1;
  Dosya(std::intptr_t t, std::string yol) : tutamak_(t), yol_(std::move(yol)) {}
  std::intptr_t tutamak_ = kKapali;  // the system's descriptor or handle
  std::string yol_;                  // for the texts of errors
};

// ---- folders and names (system) ----

// Renames `eski` to `yeni`, replacing a file of that name.
Hata yenidenAdlandir(const std::string& eski, const std::string& yeni);
// Removes a file. A missing file fails with kind yok.
Hata dosyaSil(const std::string& yol);
// Creates one folder, mode 0700. An existing name fails with kind var.
Hata klasorOlustur(const std::string& yol);
// Makes the names in folder `yol` durable (after a rename into it); nothing where the
// system does this on its own. Failures are ignored.
void klasoruEsitle(const std::string& yol);
// Calls `ad` with the name of every entry of folder `yol` except "." and "..".
Hata klasoruGez(const std::string& yol, const std::function<void(std::string_view ad)>& ad);
// Creates a file under a name nobody else can take at the same moment, in folder
// `klasor`, starting with `onEk`; the path, or the error naming the folder.
Sonuc<std::string> benzersizDosya(const std::string& klasor, std::string_view onEk);

// ---- built on the above ----

// Writes `veri` to `yol` + ".yeni" with mode `kip`, syncs it and renames it over `yol`.
// On any failure the old file is untouched and the temporary file is removed.
Hata atomikYaz(const std::string& yol, std::string_view veri, unsigned kip = kSahipDosya);

// Appends `veri` at the end of `yol`, which is created with mode `kip` when missing.
// Errors: "open <yol>: …", "write <yol>: …".
Hata dosyayaEkle(const std::string& yol, std::string_view veri, unsigned kip = kSahipDosya);

// Reads a whole file. A missing file fails with kind HataTuru::yok.
Sonuc<std::string> dosyaOku(const std::string& yol);

// Repairs the tail of an append-only file of lines: when its last line has no line feed
// (an append cut short by a crash), one is added and synced, so the next record starts on
// a line of its own instead of being glued to the cut one. Nothing is removed: a cut line
// stays for the reader to skip, and a record that lacked only its line feed still reads.
// true when a line feed was added; a missing file or one that is not a regular file is
// left alone (false). Call before the first append after start.
Sonuc<bool> sonSatiriKapat(const std::string& yol);

// Calls `satir` with each line of the open file `d` (without its line feed), from the
// current position to the end. A line longer than `sinir` bytes is skipped whole without
// being held in memory, and reading goes on after it. A last line without a line feed is
// passed too. The number of skipped lines, or the read error.
Sonuc<std::size_t> satirlariOku(Dosya& d, std::size_t sinir, const std::function<void(std::string_view)>& satir);

// Creates a folder with its parents, mode 0700 for those it makes. A path taken by
// something that is not a folder fails with kind HataTuru::var.
Hata klasorYap(const std::string& yol);

}  // namespace santral
