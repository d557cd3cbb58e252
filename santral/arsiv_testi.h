#pragma once
// Test helpers for archives: ZIP archives built in memory with libzip, entry by entry, with
// names, compression and Unix modes the tests choose (a real archiver would refuse some),
// and a folder's whole content to compare before and after.
#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <span>
#include <string>

#include <gtest/gtest.h>
#include <zip.h>

#include "santral/temel/dosya.h"

namespace santral {

// Builds a ZIP archive in memory with libzip.
class ZipYapici {
 public:
  ZipYapici() {
    zip_error_init(&e_);
    kaynak_ = zip_source_buffer_create(nullptr, 0, 0, &e_);
    zip_source_keep(kaynak_);
    z_ = zip_open_from_source(kaynak_, ZIP_TRUNCATE, &e_);
  }
  ~ZipYapici() {
    if (z_ != nullptr) zip_discard(z_);
    zip_source_free(kaynak_);
    zip_error_fini(&e_);
  }

  // `kip` other than 0: the entry's Unix mode (type and permissions).
  ZipYapici& ekle(const std::string& ad, const std::string& icerik, unsigned kip = 0, bool sikistir = true) {
    icerikler_.push_back(icerik);
    zip_source_t* s = zip_source_buffer(z_, icerikler_.back().data(), icerikler_.back().size(), 0);
    const zip_int64_t i = zip_file_add(z_, ad.c_str(), s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    EXPECT_GE(i, 0) << ad << ": " << zip_strerror(z_);
    if (i < 0) return *this;
    zip_set_file_compression(z_, static_cast<zip_uint64_t>(i), sikistir ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    if (kip != 0) {
      EXPECT_EQ(zip_file_set_external_attributes(z_, static_cast<zip_uint64_t>(i), 0, ZIP_OPSYS_UNIX,
                                                 static_cast<zip_uint32_t>(kip) << 16),
                0);
    }
    return *this;
  }
  ZipYapici& klasor(const std::string& ad) {
    EXPECT_GE(zip_dir_add(z_, ad.c_str(), ZIP_FL_ENC_UTF_8), 0) << ad;
    return *this;
  }

  std::string bitir() {
    EXPECT_EQ(zip_close(z_), 0);
    z_ = nullptr;
    zip_stat_t st;
    zip_source_stat(kaynak_, &st);
    std::string b(static_cast<std::size_t>(st.size), '\0');
    zip_source_open(kaynak_);
    EXPECT_EQ(zip_source_read(kaynak_, b.data(), b.size()), static_cast<zip_int64_t>(b.size()));
    zip_source_close(kaynak_);
    return b;
  }

 private:
  zip_error_t e_;
  zip_source_t* kaynak_;
  zip_t* z_;
  std::list<std::string> icerikler_;
};

inline std::span<const std::uint8_t> bayt(const std::string& s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

// Every file under `klasor` (relative name -> content) and every folder (name + "/" -> "").
inline std::map<std::string, std::string> icerik(const std::string& klasor) {
  std::map<std::string, std::string> m;
  for (const auto& g : std::filesystem::recursive_directory_iterator(klasor)) {
    const std::string ad = std::filesystem::relative(g.path(), klasor).generic_string();
    if (g.is_directory()) {
      m[ad + "/"] = "";
    } else {
      auto d = dosyaOku(g.path().string());
      m[ad] = d ? *d : "?";
    }
  }
  return m;
}

}  // namespace santral
