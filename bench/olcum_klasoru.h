#pragma once
// A fresh data folder for a benchmark's exchange in the system's temporary folder, removed
// with the object.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "santral/temel/dosya.h"
#include "santral/temel/kodlama.h"

namespace santral {

class OlcumKlasoru {
 public:
  explicit OlcumKlasoru(std::string_view onEk)
      : yol_(yolMetni(std::filesystem::temp_directory_path() /
                      yolDan(std::string(onEk) + base64Url(rastgeleBaytlar(9))))) {
    if (klasorYap(yol_)) std::abort();
  }
  ~OlcumKlasoru() {
    std::error_code ec;
    std::filesystem::remove_all(yolDan(yol_), ec);
  }
  OlcumKlasoru(const OlcumKlasoru&) = delete;
  OlcumKlasoru& operator=(const OlcumKlasoru&) = delete;

  const std::string& yol() const { return yol_; }

 private:
  std::string yol_;
};

}  // namespace santral
