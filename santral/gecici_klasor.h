#pragma once
// A fresh folder under the system's folder for temporary files, for a test, removed with
// the object.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "santral/temel/dosya.h"
#include "santral/temel/kodlama.h"

namespace santral {

// Throws when no folder can be made: gtest reports the exception as the test's failure,
// and nothing of the test runs on an empty path. The folder is made owner-only, under a
// random name that nobody else can take at the same moment (making it fails when the name
// exists, and another is tried).
class GeciciKlasor {
 public:
  GeciciKlasor() {
    std::error_code ec;
    const std::filesystem::path kok = std::filesystem::temp_directory_path(ec);
    if (ec) throw std::runtime_error("geçici klasör açılamadı: " + ec.message());
    Hata son;
    for (int deneme = 0; deneme < 100; ++deneme) {
      // Five random bytes in Base32: eight letters and digits, no padding.
      std::string yol = yolMetni(kok / yolDan("kvx-test-" + base32(rastgeleBaytlar(5))));
      son = klasorOlustur(yol);
      if (!son) {
        yol_ = std::move(yol);
        return;
      }
      if (son.tur() != HataTuru::var) break;
    }
    throw std::runtime_error("geçici klasör açılamadı: " + son.mesaj);
  }
  ~GeciciKlasor() {
    std::error_code ec;
    std::filesystem::remove_all(yolDan(yol_), ec);
  }
  GeciciKlasor(const GeciciKlasor&) = delete;
  GeciciKlasor& operator=(const GeciciKlasor&) = delete;

  const std::string& yol() const { return yol_; }
  std::string operator/(const std::string& ad) const { return yol_ + "/" + ad; }

 private:
  std::string yol_;
};

}  // namespace santral
