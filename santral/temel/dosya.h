#pragma once
// File helpers. Files that must never be seen half-written go through atomikYaz.
#include <string>
#include <string_view>

#include "santral/temel/hata.h"

namespace santral {

constexpr unsigned kSahipDosya = 0600;   // settings, keys, tokens, JSON files
constexpr unsigned kSahipKlasor = 0700;  // folders inside the data folder

// Writes `veri` to `yol` + ".yeni" with mode `kip`, syncs it and renames it over `yol`.
// On any failure the old file is untouched and the temporary file is removed.
Hata atomikYaz(const std::string& yol, std::string_view veri, unsigned kip = kSahipDosya);

// Reads a whole file. `hataNo` (if given) receives errno on failure, 0 on success,
// so callers can tell a missing file (ENOENT) from other failures.
Sonuc<std::string> dosyaOku(const std::string& yol, int* hataNo = nullptr);

// Creates a folder with its parents, mode 0700 for those it makes.
Hata klasorYap(const std::string& yol);

// "yol" joined to "ad" unless "ad" is absolute.
std::string yolBirlestir(const std::string& klasor, const std::string& ad);

}  // namespace santral
