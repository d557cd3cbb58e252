#pragma once
// A fresh folder under /tmp for a test, removed with the object.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace santral {

// Throws when no folder can be made: gtest reports the exception as the test's failure,
// and nothing of the test runs on an empty path.
class GeciciKlasor {
 public:
  GeciciKlasor() {
    char sablon[] = "/tmp/kvx-test-XXXXXX";
    if (::mkdtemp(sablon) == nullptr)
      throw std::runtime_error(std::string("geçici klasör açılamadı: ") + std::strerror(errno));
    yol_ = sablon;
  }
  ~GeciciKlasor() {
    std::error_code ec;
    std::filesystem::remove_all(yol_, ec);
  }
  GeciciKlasor(const GeciciKlasor&) = delete;
  GeciciKlasor& operator=(const GeciciKlasor&) = delete;

  const std::string& yol() const { return yol_; }
  std::string operator/(const std::string& ad) const { return yol_ + "/" + ad; }

 private:
  std::string yol_;
};

}  // namespace santral
