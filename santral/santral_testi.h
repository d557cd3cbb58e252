#pragma once
// Base of the tests that drive an exchange in process: a fresh data folder under /tmp, an
// exchange started on it with its log lines kept from the start on, both gone after the
// test. A start that fails fails the test with the start error's text; nothing after it
// runs on a missing exchange.
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "santral/gecici_klasor.h"
#include "santral/sahte_baglanti.h"
#include "santral/santral.h"

namespace santral {

// A frame whose every sample is `v`.
inline Cerceve sabitKare(std::int16_t v) {
  Cerceve k;
  k.fill(v);
  return k;
}

// Starts an exchange on `veri` into `s`, its log lines (the start-up's own included) going
// to `gunluk` when given. The failure carries the start error's text.
inline ::testing::AssertionResult santralAc(std::unique_ptr<Santral>& s, const std::string& veri,
                                            std::function<void(const std::string&)> gunluk = {}) {
  s.reset();
  auto y = Santral::Yeni(veri, std::move(gunluk));
  if (!y) return ::testing::AssertionFailure() << "santral açılamadı: " << y.error().mesaj;
  s = std::move(*y);
  return ::testing::AssertionSuccess();
}

class SantralTesti : public ::testing::Test {
 protected:
  // The order is fixed so that a derived fixture cannot use the exchange before it is
  // known to have started: hazirla, the start, kur.
  void SetUp() final {
    hazirla();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(ac());
    kur();
  }
  void TearDown() override {
    if (sunan.joinable()) {
      s->Durdur("test bitti");
      sunan.join();
    }
    tel.clear();
    s.reset();
  }

  // Before the start: files the exchange reads at start (ayar.json and the like).
  virtual void hazirla() {}
  // After the start: devices, connections, listening.
  virtual void kur() {}

  // (Re)starts the exchange on the data folder; the devices' connections of the previous
  // one are dropped. In a test body: ASSERT_TRUE(ac()).
  [[nodiscard]] ::testing::AssertionResult ac() {
    tel.clear();
    return santralAc(s, veri, [this](const std::string& satir) {
      std::lock_guard k(gunlukMu);
      gunluk.push_back(satir);
    });
  }

  // Serves the exchange on loopback ports on a thread of its own, so that timers fire;
  // stopped at the end of the test.
  void calistir() {
    ASSERT_FALSE(s->Dinle("127.0.0.1:0", "127.0.0.1:0", "127.0.0.1:0"));
    sunan = std::thread([this] { (void)s->Sun(); });  // returns the reason TearDown gives Durdur
  }

  // Replaces the exchange's clock.
  void saatiDegistir(std::function<SistemSaati::time_point()> saat) { s->saat = std::move(saat); }

  // Sends a command as device `id` (a connection in `tel`) would; the text of the error it
  // was answered with, or "". The answer must name the command's call.
  std::string komut(const std::string& id, const Mesaj& m) {
    auto b = tel.at(id);
    std::size_t once;
    {
      KilitTut k(s->mu);
      once = b->giden.size();
    }
    s->isle(b, m);
    KilitTut k(s->mu);
    for (std::size_t i = once; i < b->giden.size(); ++i) {
      if (b->giden[i].t != "hata") continue;
      EXPECT_EQ(b->giden[i].cagri, m.cagri) << m.t;
      return b->giden[i].hata;
    }
    return "";
  }

  bool gunlukte(const std::string& satir) const {
    return std::find(gunluk.begin(), gunluk.end(), satir) != gunluk.end();
  }

  GeciciKlasor klasor;
  std::string veri = klasor.yol();
  std::unique_ptr<Santral> s;
  std::map<std::string, std::shared_ptr<SahteBaglanti>> tel;  // connected devices by id
  std::thread sunan;
  std::mutex gunlukMu;
  std::vector<std::string> gunluk;  // appended under gunlukMu; tests read it when no thread logs
};

}  // namespace santral
