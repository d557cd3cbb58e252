#pragma once
// File helpers. Files that must never be seen half-written go through atomikYaz.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "santral/temel/hata.h"

namespace santral {

constexpr unsigned kSahipDosya = 0600;   // settings, keys, tokens, JSON files
constexpr unsigned kSahipKlasor = 0700;  // folders inside the data folder

// The kind of a failed system call's errno: ENOENT is yok, EEXIST var, EACCES and
// EPERM izin, anything else genel.
HataTuru sistemHataTuru(int no);

// "<islem> <yol>: <the system's text for no>", of the kind `no` gives.
Hata sistemHatasi(std::string_view islem, const std::string& yol, int no);

// Writes `veri` to `yol` + ".yeni" with mode `kip`, syncs it and renames it over `yol`.
// On any failure the old file is untouched and the temporary file is removed.
Hata atomikYaz(const std::string& yol, std::string_view veri, unsigned kip = kSahipDosya);

// Reads a whole file. A missing file fails with kind HataTuru::yok.
Sonuc<std::string> dosyaOku(const std::string& yol);

// Repairs the tail of an append-only file of lines: when its last line has no line feed
// (an append cut short by a crash), one is added and synced, so the next record starts on
// a line of its own instead of being glued to the cut one. Nothing is removed: a cut line
// stays for the reader to skip, and a record that lacked only its line feed still reads.
// true when a line feed was added; a missing file or one that is not a regular file is
// left alone (false). Call before the first append after start.
Sonuc<bool> sonSatiriKapat(const std::string& yol);

// Calls `satir` with each line of the open file `fd` (without its line feed), from the
// current position to the end. A line longer than `sinir` bytes is skipped whole without
// being held in memory, and reading goes on after it. A last line without a line feed is
// passed too. The number of skipped lines, or the read error.
Sonuc<std::size_t> satirlariOku(int fd, std::size_t sinir, const std::function<void(std::string_view)>& satir);

// Creates a folder with its parents, mode 0700 for those it makes. A path taken by
// something that is not a folder fails with kind HataTuru::var.
Hata klasorYap(const std::string& yol);

// "yol" joined to "ad" unless "ad" is absolute.
std::string yolBirlestir(const std::string& klasor, const std::string& ad);

}  // namespace santral
