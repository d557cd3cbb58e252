// The realtime speech-model link against a FAKE of the provider (tests/yz/sahte_openai.mjs,
// on the npm package ws): the opening request, the configuration, the caller's audio in
// 100 ms chunks, the model's audio into the AI's queue, the barge-in truncation and the
// ways the link ends.
#include <chrono>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "santral/gecici_klasor.h"
#include "santral/santral.h"
#include "santral/yz_openai.h"
#include "santral/yz_uc.h"
#include "tests/santralde.h"
#include "tests/yardimci.h"

namespace santral::test {
namespace {

class OpenaiLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto neden = windowstaYok("node")) GTEST_SKIP() << *neden;
    sahte = std::make_unique<Surec>(std::vector<std::string>{std::string(KVX_KAYNAK) + "/tests/yz/sahte_openai.mjs"},
                                    yoldaBul("node"));
    auto satir = sahte->satirBekle("port ");
    ASSERT_TRUE(satir);
    port = satir->substr(satir->find("port ") + 5);
    auto y = Santral::Yeni(klasor.yol(), [this](const std::string& l) {
      std::lock_guard k(mu);
      gunluk.push_back(l);
    });
    ASSERT_TRUE(y);
    s = std::move(*y);
    istek.saglayici = "openai";
    istek.anahtar = "sk-sahte";
    istek.adres = "ws://127.0.0.1:" + port + "/v1/realtime";
    istek.talimat = "Kısa konuş.";
  }
  void TearDown() override {
    uc.kapat();
    if (sonuc.valid()) sonuc.wait();
  }

  void baslat() {
    sonuc = std::async(std::launch::async, [this] { return openaiCalis(*s, uc, istek); });
  }
  // The next client event the fake reports.
  nlohmann::json olay() {
    auto satir = sahte->satirBekle("olay ");
    if (!satir) return nullptr;
    return nlohmann::json::parse(satir->substr(satir->find("olay ") + 5));
  }
  bool gunlukte(const std::string& l) {
    std::lock_guard k(mu);
    return std::find(gunluk.begin(), gunluk.end(), l) != gunluk.end();
  }

  GeciciKlasor klasor;
  std::unique_ptr<Surec> sahte;
  std::string port;
  std::unique_ptr<Santral> s;
  std::mutex mu;
  std::vector<std::string> gunluk;
  YzUc uc{kYzSinirKonusma};
  YzIstek istek;
  std::future<Hata> sonuc;
};

TEST_F(OpenaiLinkTest, SesIkiYonluVeSozKesilince) {
  baslat();
  auto ist = sahte->satirBekle("istek ");
  ASSERT_TRUE(ist);
  auto j = nlohmann::json::parse(ist->substr(ist->find("istek ") + 6));
  EXPECT_EQ(j["url"], "/v1/realtime?model=gpt-realtime-2.1");
  EXPECT_EQ(j["yetki"], "Bearer sk-sahte");
  auto ilk = olay();
  EXPECT_EQ(ilk["type"], "session.update");
  EXPECT_EQ(ilk["session"]["instructions"], "Kısa konuş.");
  EXPECT_EQ(olay()["type"], "response.create");

  // The model's second of tone arrives at 16 kHz in the AI's queue.
  const auto son = Saat::now() + 20s;
  while (uc.q.boyut() < 16000 && Saat::now() < son) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(uc.q.boyut(), 16000u);
  // Half of it is played; the rest is still queued when the caller speaks.
  std::vector<std::int16_t> calinan;
  for (int i = 0; i < 25; ++i) {
    auto k = uc.q.kare();
    ASSERT_TRUE(k);
    calinan.insert(calinan.end(), k->begin(), k->end());
  }
  const std::span<const std::int16_t> pencere(calinan.data() + 3200, 320);
  EXPECT_GT(ton(pencere, 1000), kDuyulur);
  EXPECT_LT(ton(pencere, 2500), kDuyulmaz);

  // Two seconds of the caller (100 frames) go up as 20 chunks of 800 µ-law bytes.
  for (int i = 0; i < 100; ++i) {
    Cerceve k;
    for (std::size_t n = 0; n < k.size(); ++n) k[n] = static_cast<std::int16_t>(n % 2 ? 4000 : -4000);
    while (!uc.gidenKoy(k)) std::this_thread::sleep_for(1ms);
  }
  for (int i = 0; i < 20; ++i) {
    auto o = olay();
    ASSERT_EQ(o["type"], "input_audio_buffer.append") << o.dump();
    EXPECT_EQ(o["bayt"], 800);
  }
  // The caller started speaking: 500 ms of the item were heard, the rest is dropped.
  auto kes = olay();
  EXPECT_EQ(kes, nlohmann::json::parse(
                     R"({"type":"conversation.item.truncate","item_id":"i1","content_index":0,"audio_end_ms":500})"));
  EXPECT_EQ(uc.q.boyut(), 0u);

  uc.kapat();
  ASSERT_EQ(sonuc.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(sonuc.get(), Hata{});
}

TEST_F(OpenaiLinkTest, BaglantininSonlari) {
  struct Durum {
    std::string model;
    std::string adres;        // instead of the fake's
    std::string hataBasi;     // the link's error starts with this
    std::string gunlukSatiri; // a line that must be logged, if any
  };
  const std::vector<Durum> durumlar = {
      {"olumcul", "", "Incorrect API key provided",
       "yapay zekâ: ChatGPT hatası: invalid_api_key Incorrect API key provided"},
      {"kapan", "", "", ""},
      {"", "ws://127.0.0.1:1/v1/realtime", "", ""},
  };
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.model + d.adres);
    YzUc u(kYzSinirKonusma);
    YzIstek i = istek;
    i.model = d.model;
    if (!d.adres.empty()) i.adres = d.adres;
    auto f = std::async(std::launch::async, [&] { return openaiCalis(*s, u, i); });
    ASSERT_EQ(f.wait_for(30s), std::future_status::ready);
    Hata h = f.get();
    EXPECT_TRUE(h) << "the link must end with an error";
    EXPECT_TRUE(h.mesaj.starts_with(d.hataBasi)) << h.mesaj;
    if (!d.gunlukSatiri.empty()) {
      EXPECT_TRUE(gunlukte(d.gunlukSatiri));
    }
    EXPECT_FALSE(u.durdu());
  }
}

TEST_F(OpenaiLinkTest, HizSiniriHatasiYalnizGunluge) {
  istek.model = "yavas";
  baslat();
  const auto son = Saat::now() + 20s;
  while (uc.q.boyut() < 16000 && Saat::now() < son) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(uc.q.boyut(), 16000u);
  EXPECT_TRUE(gunlukte("yapay zekâ: ChatGPT hatası: rate_limit_exceeded slow down"));
  EXPECT_EQ(sonuc.wait_for(0s), std::future_status::timeout);  // still running
  uc.kapat();
  ASSERT_EQ(sonuc.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(sonuc.get(), Hata{});
}

}  // namespace
}  // namespace santral::test
