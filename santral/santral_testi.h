#pragma once
// Base of the tests that drive an exchange in process: a fresh data folder under /tmp, an
// exchange created on it with its log lines kept, both gone after the test.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "santral/santral.h"

namespace santral {

class SantralTesti : public ::testing::Test {
 protected:
  void SetUp() override {
    char sablon[] = "/tmp/kvx-test-XXXXXX";
    ASSERT_NE(::mkdtemp(sablon), nullptr);
    veri = sablon;
    auto y = Santral::Yeni(veri);
    ASSERT_TRUE(y) << y.error().mesaj;
    s = std::move(*y);
    s->Gunluk = [this](const std::string& satir) { gunluk.push_back(satir); };
  }
  void TearDown() override {
    s.reset();
    std::filesystem::remove_all(veri);
  }

  std::string veri;
  std::unique_ptr<Santral> s;
  std::vector<std::string> gunluk;  // written under the exchange's lock or by the test's thread
};

}  // namespace santral
