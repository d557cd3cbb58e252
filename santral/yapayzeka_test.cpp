// AI calls in process: the settings' checks, the endpoint's queues, the realtime model's
// events, and the call control with a stand-in provider link.
#include "santral/yapayzeka.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "santral/gecici_klasor.h"
#include "santral/muhur.h"
#include "santral/santral_testi.h"
#include "santral/temel/json.h"
#include "santral/temel/kodlama.h"
#include "santral/yz_kasa.h"
#include "santral/yz_openai.h"
#include "santral/yz_uc.h"

namespace santral {
namespace {

using namespace std::chrono_literals;

// Waits (at most 20 s) until `kosul` holds; whether it did.
template <class F>
bool bekleKosul(F kosul) {
  // The clock is steady, so a change of the system time does not alter the limit. The condition is
  // tried before the deadline, so one that already holds costs no sleep. It has to take the locks
  // it needs by itself.
  const auto son = std::chrono::steady_clock::now() + 20s;
  while (!kosul()) {
    if (std::chrono::steady_clock::now() > son) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(YzAyarDenetle, KosullarSirayla) {
  struct Durum {
    std::function<void(YZAyar&)> ayar;
    std::string hata;
  };
  const std::vector<Durum> durumlar = {
      {[](YZAyar&) {}, ""},
      {[](YZAyar& a) { a.saglayici = "openai"; a.hat = 8; a.enUzunDk = 120; a.retellKopru = "[fe80::1]:5060"; }, ""},
      {[](YZAyar& a) { a.saglayici = "x y"; }, R"(bilinmeyen sağlayıcı "x y")"},
      {[](YZAyar& a) { a.hat = -2; }, "yapay zekâ hattı 1-8 olmalı"},
      {[](YZAyar& a) { a.enUzunDk = 121; }, "yapay zekâ görüşmesi en çok 120 dk olabilir"},
      {[](YZAyar& a) { a.retellKopru = "host:"; }, "Retell köprüsü adres:kapı olmalı (ör. 192.168.1.55:15060)"},
      {[](YZAyar& a) { a.retellKopru = "[::1]5060"; }, "Retell köprüsü adres:kapı olmalı (ör. 192.168.1.55:15060)"},
      {[](YZAyar& a) { a.retellKopru = "[]:5060"; }, "Retell köprüsü adres:kapı olmalı (ör. 192.168.1.55:15060)"},
      {[](YZAyar& a) { a.retellKopru = "h:99999999999999999999"; },
       "Retell köprüsü adres:kapı olmalı (ör. 192.168.1.55:15060)"},
      // The order of the checks: the provider before the line before the rest.
      {[](YZAyar& a) { a.saglayici = "z"; a.hat = 9; a.openaiSes = std::string(60, 's'); }, R"(bilinmeyen sağlayıcı "z")"},
      {[](YZAyar& a) { a.hat = 9; a.enUzunDk = 500; }, "yapay zekâ hattı 1-8 olmalı"},
      {[](YZAyar& a) { a.openaiPrompt = "p"; a.openaiPromptSurum = "x"; },
       "prompt kimliği pmpt_ ile başlamalı (OpenAI Playground'daki kimlik)"},
  };
  for (const Durum& d : durumlar) {
    YZAyar a;
    d.ayar(a);
    SCOPED_TRACE(jsonYaz(a));
    EXPECT_EQ(yzAyarDenetle(a).mesaj, d.hata);
  }
}

// A full outgoing queue refuses the new frame and keeps the old ones. Frames are filled with their
// index, so reading them back shows that the order held and that the refused 999 pushed nothing
// out.
TEST(YzUc, GidenKuyrukDoluncaKareDusurur) {
  YzUc uc(kYzSinirKonusma);
  for (std::size_t i = 0; i < kYzGidenKapasite; ++i) EXPECT_TRUE(uc.gidenKoy(sabitKare(static_cast<std::int16_t>(i))));
  EXPECT_FALSE(uc.gidenKoy(sabitKare(999)));
  EXPECT_EQ(uc.gidenBoyut(), kYzGidenKapasite);
  Cerceve k{};
  for (std::size_t i = 0; i < kYzGidenKapasite; ++i) {
    ASSERT_EQ(uc.bekle(k), YzUc::Olay::kare);
    EXPECT_EQ(k[0], static_cast<std::int16_t>(i));  // oldest first; the late one was dropped
  }
  // Room again once the link has taken frames.
  EXPECT_TRUE(uc.gidenKoy(sabitKare(7)));
  ASSERT_EQ(uc.bekle(k), YzUc::Olay::kare);
  EXPECT_EQ(k[319], 7);
}

// Pins the order in which `bekle` hands things out: the warning overtakes a frame queued before it
// and comes once, then the frame follows, and a stop overtakes waiting frames too. `durBekle` is
// false when its time runs out without a stop.
TEST(YzUc, DurIsaretiBirKezVerilirVeKareleriGecer) {
  YzUc uc(kYzSinirKopru);
  ASSERT_TRUE(uc.gidenKoy(sabitKare(1)));
  uc.uyar();
  Cerceve k{};
  EXPECT_EQ(uc.bekle(k), YzUc::Olay::uyari);
  EXPECT_EQ(uc.bekle(k), YzUc::Olay::kare);
  // Stays in the queue, so that at the stop `bekle` has both a frame and the stop to choose from.
  ASSERT_TRUE(uc.gidenKoy(sabitKare(2)));
  EXPECT_FALSE(uc.durdu());
  EXPECT_FALSE(uc.durBekle(1ms));
  // A waiting task is woken by the stop signal, however often it is given.
  std::atomic<int> olay{-1};
  // The hour is far longer than the test should take, so a lost wake-up shows as a hang and not as
  // a pass. If the assertion fails, it leaves just this lambda; `olay` stays -1 and the later
  // comparison fails too.
  std::thread bekleyen([&] {
    ASSERT_TRUE(uc.durBekle(std::chrono::hours(1)));
    Cerceve x{};
    olay = static_cast<int>(uc.bekle(x));
  });
  uc.kapat();
  uc.kapat();
  bekleyen.join();
  EXPECT_EQ(olay, static_cast<int>(YzUc::Olay::dur));
  EXPECT_TRUE(uc.durdu());
  EXPECT_TRUE(uc.durBekle(std::chrono::hours(1)));
}

TEST(OpenaiLink, AdresVeOturumAyari) {
  YzIstek bos;
  EXPECT_EQ(openaiUrl(bos), "wss://api.openai.com/v1/realtime?model=gpt-realtime-2.1");
  YzIstek ozel;
  ozel.adres = "ws://127.0.0.1:9/v1/realtime";
  ozel.model = "m 1/ş&x";
  // The model is encoded as a query value: the space becomes `+`, `/` becomes %2F, `ş` its two
  // UTF-8 bytes %C5%9F and `&` %26. A bare `&` would end the value and start another parameter.
  EXPECT_EQ(openaiUrl(ozel), "ws://127.0.0.1:9/v1/realtime?model=m+1%2F%C5%9F%26x");

  auto olaylar = openaiAyarOlaylari(bos);
  // The order counts: the session must have its settings before `response.create` asks the model
  // to speak, or the first answer would be made without them.
  ASSERT_EQ(olaylar.size(), 2u);
  EXPECT_EQ(Json::parse(olaylar[0]),
            Json::parse(R"({"type":"session.update","session":{"type":"realtime","model":"gpt-realtime-2.1",
              "instructions":"","output_modalities":["audio"],"audio":{"input":{"format":{"type":"audio/pcmu"},
              "turn_detection":{"type":"semantic_vad"}},"output":{"format":{"type":"audio/pcmu"},"voice":"marin"}}}})"));
  EXPECT_EQ(Json::parse(olaylar[1]), Json::parse(R"({"type":"response.create"})"));

  YzIstek prompt;
  prompt.prompt = "pmpt_abc";
  prompt.promptSurum = "3";
  // With a stored prompt the request's model and instructions are left out of the session, as are
  // the default voice and turn detection. `bilgi` goes along as the prompt's variables.
  prompt.model = "yok-sayilir";
  prompt.talimat = "yok sayılır";
  prompt.bilgi = {{"ad", "Ayşe"}, {"borc", "120"}};
  EXPECT_EQ(Json::parse(openaiAyarOlaylari(prompt)[0]),
            Json::parse(R"({"type":"session.update","session":{"type":"realtime","output_modalities":["audio"],
              "prompt":{"id":"pmpt_abc","version":"3","variables":{"ad":"Ayşe","borc":"120"}},
              "audio":{"input":{"format":{"type":"audio/pcmu"}},"output":{"format":{"type":"audio/pcmu"}}}}})"));
  // An empty version and an empty `bilgi` leave their keys out instead of sending empty values. A
  // voice named in the request is still sent, even beside a prompt.
  prompt.promptSurum.clear();
  prompt.bilgi.clear();
  prompt.ses = "cedar";
  EXPECT_EQ(Json::parse(openaiAyarOlaylari(prompt)[0])["session"],
            Json::parse(R"({"type":"realtime","output_modalities":["audio"],"prompt":{"id":"pmpt_abc"},
              "audio":{"input":{"format":{"type":"audio/pcmu"}},"output":{"format":{"type":"audio/pcmu"},"voice":"cedar"}}})"));
}

// Five frames go out together: 5 × 320 samples at 16 kHz are 1600 samples or 100 ms, which at the
// 8 kHz of µ-law make 800 bytes. So the first four calls return nothing and the fifth returns the
// event.
TEST(OpenaiLink, SesYuzMilisaniyelikParcalarlaGider) {
  OpenaiGonderici g;
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(g.ekle(sabitKare(1000)));
  auto olay = g.ekle(sabitKare(1000));
  ASSERT_TRUE(olay);
  Json j = Json::parse(*olay);
  EXPECT_EQ(j["type"], "input_audio_buffer.append");
  auto ulaw = base64Coz(j["audio"].get<std::string>());
  ASSERT_TRUE(ulaw);
  ASSERT_EQ(ulaw->size(), 800u);
  for (std::uint8_t b : *ulaw) ASSERT_EQ(b, ulawKodla(1000));
  // The buffer starts over: four more frames send nothing again.
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(g.ekle(sabitKare(0)));
}

// Builds an audio event with `bayt` µ-law bytes of one constant level. The queue runs at twice the
// rate of these bytes, so 4000 bytes become 8000 samples. `tur` selects between the two event
// names that are accepted.
std::string deltaOlayi(const std::string& oge, std::size_t bayt, const char* tur = "response.output_audio.delta") {
  Baytlar b(bayt, ulawKodla(8000));
  return Json{{"type", tur}, {"item_id", oge}, {"delta", base64(b)}}.dump();
}

// When the caller starts to speak, the queue is emptied and the provider is told how much of the
// item was played, so that its record of the talk matches what was heard.
TEST(OpenaiLink, AlinanSesKuyrugaKesmeDuyulanKadar) {
  YzKuyruk q(kYzSinirKonusma);
  OpenaiAlici a(q);
  // 16000 samples of item "i1" queued (two deltas of 4000 bytes, both event names).
  EXPECT_TRUE(a.isle(deltaOlayi("i1", 4000)).gonder.empty());
  EXPECT_TRUE(a.isle(deltaOlayi("i1", 4000, "response.audio.delta")).gonder.empty());
  EXPECT_EQ(q.boyut(), 16000u);
  // 8000 of them played.
  for (int i = 0; i < 25; ++i) ASSERT_TRUE(q.kare());
  // 25 frames of 320 samples are the 8000 played. At 16 samples per millisecond that is 8000 / 16
  // = 500, the `audio_end_ms` expected below; the 8000 samples still queued are dropped.
  auto r = a.isle(R"({"type":"input_audio_buffer.speech_started"})");
  EXPECT_EQ(q.boyut(), 0u);
  ASSERT_FALSE(r.gonder.empty());
  EXPECT_EQ(Json::parse(r.gonder), Json::parse(R"({"type":"conversation.item.truncate","item_id":"i1",
                                                  "content_index":0,"audio_end_ms":500})"));
  // Nothing unplayed: no truncation.
  EXPECT_TRUE(a.isle(R"({"type":"input_audio_buffer.speech_started"})").gonder.empty());
  // A new item starts its count again: 100 samples queued, 60 played → 40 heard... of 100 queued.
  (void)a.isle(deltaOlayi("i2", 50));
  ASSERT_TRUE(q.kare());  // 100 samples, all taken in one frame
  (void)a.isle(deltaOlayi("i2", 160));
  // 50 bytes gave 100 samples, taken by one frame; 160 bytes then gave 320 that were not taken. Of
  // 420 received, 320 are unplayed, so 100 count as heard: 100 × 1000 / 16000 is 6 in whole
  // milliseconds.
  r = a.isle(R"({"type":"input_audio_buffer.speech_started"})");
  EXPECT_EQ(Json::parse(r.gonder)["item_id"], "i2");
  EXPECT_EQ(Json::parse(r.gonder)["audio_end_ms"], 100 * 1000 / 16000);
  // Undecodable events and audio change nothing.
  for (const char* bozuk : {"", "{", "[]", R"({"type":"response.output_audio.delta","item_id":"i3","delta":"@@"})",
                            R"({"type":5})", R"({"type":"response.output_audio.delta","delta":7})"}) {
    // The inputs fail at different depths: no JSON, a cut object, an array as root, audio that is
    // not base64, a type or a delta that is not text. None may end the link.
    auto x = a.isle(bozuk);
    EXPECT_TRUE(x.gonder.empty()) << bozuk;
    EXPECT_FALSE(x.son) << bozuk;
  }
  EXPECT_EQ(q.boyut(), 0u);
}

// An `error` event with an error object is logged. It also ends the link when its code tells of a
// bad key or a used-up quota; the code is matched by part, as `x_insufficient_quota` shows. A rate
// limit is logged and the link goes on. Another event type is ignored even with an error inside.
TEST(OpenaiLink, HataOlaylari) {
  struct Durum {
    std::string olay;
    bool gunluk;
    std::string son;  // the link's error, empty when it goes on
  };
  const std::vector<Durum> durumlar = {
      {R"({"type":"error","error":{"code":"rate_limit_exceeded","message":"yavaş"}})", true, ""},
      {R"({"type":"error","error":{"code":"invalid_api_key","message":"Incorrect API key"}})", true, "Incorrect API key"},
      {R"({"type":"error","error":{"code":"x_insufficient_quota","message":"kota"}})", true, "kota"},
      {R"({"type":"error","error":{"message":"kodsuz"}})", true, ""},
      {R"({"type":"error"})", false, ""},
      {R"({"type":"response.done","error":{"code":"invalid_api_key","message":"başka tür"}})", false, ""},
  };
  YzKuyruk q;
  OpenaiAlici a(q);
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.olay);
    auto r = a.isle(d.olay);
    EXPECT_EQ(r.hata.has_value(), d.gunluk);
    EXPECT_EQ(r.son ? r.son->mesaj : "", d.son);
  }
}

// A provider link that stands in for the real ones: records the request and waits for the
// stop signal, or ends at once with `hemenHata`.
struct SahteLink {
  // Guards `istekler` and `ilkKare`, which the link's task writes while the test reads.
  // `hemenHata` is read without it, so a test sets that before the call that starts the link.
  std::mutex mu;
  std::vector<YzIstek> istekler;
  std::atomic<int> durdurulan{0};
  std::string hemenHata;
  std::optional<Cerceve> ilkKare;  // the first frame the AI heard

  // The request is recorded before an immediate error is returned, so `sayi` counts failed links
  // as well. `durdurulan` goes up just for a link that left its loop through the stop signal.
  Hata calis(YzUc& u, const YzIstek& istek) {
    {
      std::lock_guard k(mu);
      istekler.push_back(istek);
    }
    if (!hemenHata.empty()) return hemenHata;
    Cerceve k;
    while (u.bekle(k) != YzUc::Olay::dur) {
      std::lock_guard g(mu);
      if (!ilkKare) ilkKare = k;
    }
    ++durdurulan;
    return {};
  }
  std::size_t sayi() {
    std::lock_guard k(mu);
    return istekler.size();
  }
};

// 1001 is the main phone, 1003 and 1004 ring for line 1, which is open to agents and is
// the AI's line; the vault holds a ChatGPT key.
class YzCagriTest : public SantralTesti {
 protected:
  // The vault and its key are set up with no lock held; settings, lines and logins follow under
  // `s->mu`. `tel` keeps the connections by device number, so a test can look up what was sent to
  // a device.
  void kur() override {
    s->yzKasa = std::make_shared<YzKasa>(veri, kullaniciMuhru({kullanici.yol(), false}));
    ASSERT_FALSE(yzAnahtarYaz(*s, "openai", "sk-deneme"));
    s->yzBaglantiDeneme = [this](YzUc& u, const YzIstek& i) { return link.calis(u, i); };
    KilitTut k(s->mu);
    Ayar& a = s->ayarAlani.ayar;
    a.cihazlar = {Cihaz{"1001", "Ana", "K1", true, false, Izin{true, true, true, true, {}}},
                  Cihaz{"1003", "Ofis", "K3", false, false, Izin{.disArama = true}},
                  Cihaz{"1004", "Depo", "K4", false, false, Izin{.disArama = true}}};
    a.ajanHatlar = {1};
    a.sira = {{"1", {SiraAdimi{{"1003", "1004"}, 20}}}};
    a.yapayZeka.saglayici = "openai";
    a.yapayZeka.hat = 1;
    a.yapayZeka.talimat = "Kibar ol.";
    s->hatAlani.hatlar = {HatBilgi{1, "Op", "05550000001"}};
    for (const Cihaz& c : a.cihazlar) {
      auto b = std::make_shared<SahteBaglanti>();
      b->anahtar = c.anahtar;
      b->cihazId = c.id;
      s->girisYapKilitli(b, c);
      tel[c.id] = b;
    }
  }
  // The exchange has to end here: `link` belongs to this class and is destroyed before the members
  // of the base class, `s` among them, so a task still running would use a dead `link`.
  void TearDown() override {
    s.reset();  // stops the links and waits for their tasks
    SantralTesti::TearDown();
  }

  Mesaj m(const char* t, const std::string& cagri = "", const std::string& durum = "") {
    Mesaj x = mesaj(t);
    x.cagri = cagri;
    x.durum = durum;
    return x;
  }
  // An incoming outside call on line 1, ringing on 1003 and 1004.
  std::string gelenArama() {
    // The main phone reports the call, and the exchange replies to it with `gsm_kabul`, whose
    // `cagri` is the call's name in the tests. `komut` runs before the lock is taken.
    Mesaj g = mesaj("gsm_gelen");
    g.numara = "05329998877";
    g.hat = 1;
    EXPECT_EQ(komut("1001", g), "");
    KilitTut k(s->mu);
    return tel.at("1001")->son("gsm_kabul").cagri;
  }
  // Returns shared ownership, so a test can still ask the leg after its call is gone. Null when
  // there is no such call or it has no AI leg.
  std::shared_ptr<Bacak> yzBacagi(const std::string& no) {
    KilitTut k(s->mu);
    auto it = s->cagriAlani.cagrilar.find(no);
    if (it == s->cagriAlani.cagrilar.end()) return nullptr;
    for (const auto& b : it->second->bacaklar)
      if (b->yz) return b;
    return nullptr;
  }
  bool cagriVar(const std::string& no) {
    KilitTut k(s->mu);
    return s->cagriAlani.cagrilar.contains(no);
  }
  bool gunlukteKilitli(const std::string& satir) {
    std::lock_guard k(gunlukMu);
    return gunlukte(satir);
  }

  GeciciKlasor kullanici;
  SahteLink link;
};

// Follows an outgoing call to its end: the order to the main phone, the AI joining at the answer,
// one frame of audio each way, and the hang-up that stops the link.
TEST_F(YzCagriTest, AradigiGorusmeAcilincaYapayZekaKatilir) {
  std::string no;
  {
    KilitTut k(s->mu);
    auto r = yzAraKilitli(*s, "05321234567", "", {{"musteri", "Ayşe"}, {"borc", "120 TL"}});
    ASSERT_TRUE(r) << r.error().mesaj;
    no = *r;
    Mesaj g = tel.at("1001")->son("gsm_ara");
    EXPECT_EQ(g.cagri, no);
    EXPECT_EQ(g.numara, "05321234567");
    EXPECT_EQ(g.hat, 1);
    const Cagri& c = *s->cagriAlani.cagrilar.at(no);
    ASSERT_EQ(c.bacaklar.size(), 1u);
    EXPECT_EQ(g.jeton, c.bacaklar[0]->jeton);
    EXPECT_EQ(c.kimden, "yz");
    EXPECT_EQ(c.yz, "openai");
    // A second outside call meanwhile is refused.
    EXPECT_EQ(yzAraKilitli(*s, "05321234568", "openai", {}).error().mesaj, "hat meşgul (aynı anda tek dış görüşme)");
  }
  EXPECT_TRUE(gunlukteKilitli("yapay zekâ: ChatGPT ile arama başladı: 05321234567 (hat 1, " + no + ")"));
  EXPECT_EQ(yzBacagi(no), nullptr);  // the AI joins only once answered
  EXPECT_EQ(komut("1001", m("gsm_durum", no, "baglandi")), "");
  auto ai = yzBacagi(no);
  ASSERT_NE(ai, nullptr);
  EXPECT_EQ(ai->durum, BacakDurumu::konusuyor);
  // The link starts on a task of its own, so its request may arrive after `komut` has returned.
  ASSERT_TRUE(bekleKosul([&] { return link.sayi() == 1; }));
  {
    std::lock_guard k(link.mu);
    const YzIstek& i = link.istekler[0];
    EXPECT_EQ(i.saglayici, "openai");
    EXPECT_EQ(i.anahtar, "sk-deneme");
    EXPECT_EQ(i.numara, "05321234567");
    EXPECT_FALSE(i.gelen);
    EXPECT_EQ(i.hatNo, "05550000001");
    // The settings' instructions, a blank line, a heading and one line per detail. The details
    // come in key order, `borc` before `musteri`, although they were given the other way round.
    EXPECT_EQ(i.talimat, "Kibar ol.\n\nBu görüşmenin bilgileri:\n- borc: 120 TL\n- musteri: Ayşe\n");
  }
  // A second attach changes nothing.
  {
    KilitTut k(s->mu);
    Cagri& c = *s->cagriAlani.cagrilar.at(no);
    yzBaglanKilitli(*s, c);
    EXPECT_EQ(c.bacaklar.size(), 2u);
  }

  // Audio both ways through the mixer: the far party's frame reaches the AI, the AI's
  // queued audio reaches the far party.
  std::vector<std::int16_t> duyulan;
  tel.at("1001")->ses = [&](std::uint32_t, std::span<const std::int16_t> o) { duyulan.assign(o.begin(), o.end()); };
  std::vector<std::int16_t> yzSesi(320, 1234);
  ai->yz->q.ekle(yzSesi);
  {
    KilitTut k(s->mu);
    Cagri& c = *s->cagriAlani.cagrilar.at(no);
    for (const auto& b : c.bacaklar)
      if (b->gsm) b->gelen.push_back(Ornekler(320, -777));
    // One tick mixes one frame. The far party sent -777 and the AI 1234: the far party must hear
    // 1234 and not the sum 457, since its own voice is not returned to it, and the AI must hear
    // -777.
    s->tikKilitli(0);
  }
  ASSERT_EQ(duyulan.size(), 320u);
  EXPECT_EQ(duyulan[5], 1234);
  // The link's stand-in takes the frame: the far party's.
  ASSERT_TRUE(bekleKosul([&] {
    std::lock_guard g(link.mu);
    return link.ilkKare.has_value();
  }));
  {
    std::lock_guard g(link.mu);
    EXPECT_EQ((*link.ilkKare)[100], -777);
  }

  // The far party hangs up: the AI leg goes with the call and its link stops.
  EXPECT_EQ(komut("1001", m("gsm_durum", no, "bitti")), "");
  EXPECT_FALSE(cagriVar(no));
  EXPECT_TRUE(ai->yz->durdu());
  ASSERT_TRUE(bekleKosul([&] { return link.durdurulan == 1; }));
}

TEST_F(YzCagriTest, BaglantiHatasiYapayZekaBacaginiVeGorusmeyiBitirir) {
  link.hemenHata = "sunucu bağlantıyı kabul etmedi: 401 Unauthorized";
  std::string no;
  {
    KilitTut k(s->mu);
    no = *yzAraKilitli(*s, "05321234567", "openai", {});
  }
  EXPECT_EQ(komut("1001", m("gsm_durum", no, "baglandi")), "");
  // The failure comes from the link's task, after `komut` has returned. Without the AI the outside
  // party would be left alone, so the call ends and `gsm_kapat` tells the main phone to hang up.
  ASSERT_TRUE(bekleKosul([&] { return !cagriVar(no); }));
  EXPECT_TRUE(gunlukteKilitli("yapay zekâ: ChatGPT bağlantısı: sunucu bağlantıyı kabul etmedi: 401 Unauthorized"));
  KilitTut k(s->mu);
  EXPECT_EQ(tel.at("1001")->son("gsm_kapat").cagri, no);
}

TEST_F(YzCagriTest, EnUzunSureDolunca) {
  // Shortens the minute the limit is counted in: 1.5 minutes become 1.5 × 2 ms = 3 ms.
  s->yzDakika = 2ms;
  {
    KilitTut k(s->mu);
    s->ayarAlani.ayar.yapayZeka.enUzunDk = 1.5;
  }
  std::string no;
  {
    KilitTut k(s->mu);
    no = *yzAraKilitli(*s, "05321234567", "openai", {});
  }
  EXPECT_EQ(komut("1001", m("gsm_durum", no, "baglandi")), "");
  ASSERT_TRUE(bekleKosul([&] { return !cagriVar(no); }));
  EXPECT_TRUE(gunlukteKilitli("yapay zekâ: " + no + " en uzun süre (1.5 dk) doldu, kapatılıyor"));
  EXPECT_EQ(link.durdurulan, 1);
}

// Takes one call through its states and tries both commands: ringing, answered, held, talking
// again. The provider's checks are reached last. A refusal must leave no AI leg behind and start
// no link.
TEST_F(YzCagriTest, DevirVeAcmaRetleri) {
  const std::string no = gelenArama();
  struct Durum {
    const char* komut;
    std::string cihaz;
    std::string cagri;
    std::string hata;
  };
  // Ringing, not talking: nothing to hand over; a device the call does not ring on.
  const std::vector<Durum> durumlar = {
      {"yz_devret", "1003", "c99", "böyle bir görüşme yok"},
      {"yz_ac", "1003", "c99", "böyle bir görüşme yok"},
      {"yz_devret", "1003", no, "bu görüşmede değilsiniz (bekletilen görüşme devredilemez)"},
      {"yz_ac", "1001", no, "bu görüşme sizde çalmıyor"},
  };
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(std::string(d.komut) + " " + d.cihaz + " " + d.cagri);
    EXPECT_EQ(komut(d.cihaz, m(d.komut, d.cagri)), d.hata);
  }
  // 1003 answers and holds: a held call cannot be handed over.
  EXPECT_EQ(komut("1003", m("cevapla", no)), "");
  EXPECT_EQ(komut("1004", m("yz_ac", no)), "bu görüşme sizde çalmıyor");  // its ringing stopped
  EXPECT_EQ(komut("1003", m("yz_ac", no)), "bu görüşme sizde çalmıyor");
  EXPECT_EQ(komut("1003", m("beklet", no)), "");
  EXPECT_EQ(komut("1003", m("yz_devret", no)), "bu görüşmede değilsiniz (bekletilen görüşme devredilemez)");
  EXPECT_EQ(komut("1003", m("devam", no)), "");
  // The provider's own checks, logged with the call and the device.
  {
    KilitTut k(s->mu);
    // With no provider named, Retell's checks apply. The agent is looked at before the key, so
    // filling in the agent below moves the refusal on to the key.
    s->ayarAlani.ayar.yapayZeka.saglayici = "";
  }
  EXPECT_EQ(komut("1003", m("yz_devret", no)), "Retell ajan kimliği (agent_id) girilmemiş");
  EXPECT_TRUE(gunlukteKilitli("yapay zekâ: devir reddedildi (" + no + ", 1003): Retell ajan kimliği (agent_id) girilmemiş"));
  {
    KilitTut k(s->mu);
    s->ayarAlani.ayar.yapayZeka.retellAjan = "agent_1";
  }
  EXPECT_EQ(komut("1003", m("yz_devret", no)), "Retell anahtarı girilmemiş (pencerede Yapay zekâ sayfası)");
  {
    KilitTut k(s->mu);
    s->ayarAlani.ayar.yapayZeka.saglayici = "openai";
  }
  EXPECT_EQ(yzBacagi(no), nullptr);
  EXPECT_EQ(link.sayi(), 0u);
}

// After the transfer 1004 is ringing, yet the outside party has already been answered by 1003. So
// the refusal gives this reason and not that the call does not ring there.
TEST_F(YzCagriTest, AktarilanBagliGorusmeyiYapayZekaAcamaz) {
  const std::string no = gelenArama();
  EXPECT_EQ(komut("1003", m("cevapla", no)), "");
  Mesaj aktar = m("aktar", no);
  aktar.hedef = "1004";
  EXPECT_EQ(komut("1003", aktar), "");
  EXPECT_EQ(komut("1004", m("yz_ac", no)), "AI yalnız dış hattan gelen aramayı açar");
  EXPECT_TRUE(gunlukteKilitli("yapay zekâ: AI açamadı (" + no + ", 1004): AI yalnız dış hattan gelen aramayı açar"));
}

// 1003 gets `bitti` with the state `devredildi`, while the call lives on between the outside party
// and the AI. For the link it is still an incoming call: `gelen` is true and `numara` is the
// caller's number.
TEST_F(YzCagriTest, CihazGorusmeyiDevreder) {
  const std::string no = gelenArama();
  EXPECT_EQ(komut("1003", m("cevapla", no)), "");
  EXPECT_EQ(komut("1003", m("yz_devret", no)), "");
  {
    KilitTut k(s->mu);
    Mesaj b = tel.at("1003")->son("bitti");
    EXPECT_EQ(b.cagri, no);
    EXPECT_EQ(b.durum, "devredildi");
    const Cagri& c = *s->cagriAlani.cagrilar.at(no);
    EXPECT_EQ(c.yz, "openai");
    ASSERT_EQ(c.bacaklar.size(), 2u);  // the outside party and the AI
    for (const auto& x : c.bacaklar) EXPECT_TRUE(x->gsm || x->yz);
  }
  EXPECT_TRUE(gunlukteKilitli("yapay zekâ: 1003 görüşmeyi yapay zekâya devretti (ChatGPT, " + no + ")"));
  ASSERT_TRUE(bekleKosul([&] { return link.sayi() == 1; }));
  // Taken after the wait above, because `sayi` locks the same mutex and std::mutex is not
  // recursive.
  std::lock_guard k(link.mu);
  EXPECT_TRUE(link.istekler[0].gelen);
  EXPECT_EQ(link.istekler[0].numara, "05329998877");
}

// 1003 lets the AI answer a ringing call. Both devices stop ringing, with different reasons,
// `devredildi` and `baskasi`, and the main phone is told to answer the outside line.
TEST_F(YzCagriTest, YapayZekaCalanAramayiAcar) {
  const std::string no = gelenArama();
  EXPECT_EQ(komut("1003", m("yz_ac", no)), "");
  {
    KilitTut k(s->mu);
    EXPECT_EQ(tel.at("1003")->son("bitti").durum, "devredildi");
    EXPECT_EQ(tel.at("1004")->son("bitti").durum, "baskasi");
    EXPECT_EQ(tel.at("1001")->son("gsm_cevapla").cagri, no);
    const Cagri& c = *s->cagriAlani.cagrilar.at(no);
    EXPECT_EQ(c.acan, "yz");
    EXPECT_FALSE(c.ilkCalma);
    EXPECT_NE(c.acildi, SistemSaati::time_point{});
    for (const auto& x : c.bacaklar) {
      if (x->gsm) {
        EXPECT_EQ(x->durum, BacakDurumu::konusuyor);
      }
    }
  }
  EXPECT_TRUE(gunlukteKilitli("yapay zekâ: 1003 gelen aramayı yapay zekâya açtırdı (ChatGPT, " + no + ")"));
  EXPECT_NE(yzBacagi(no), nullptr);
  // Already with an AI: a second hand-over is refused.
  {
    KilitTut k(s->mu);
    EXPECT_EQ(yzHazirKilitli(*s, *s->cagriAlani.cagrilar.at(no)).error().mesaj, "görüşmede zaten yapay zekâ var");
  }
}

// The hosted agent's link gets the settings it needs: agent, bridge and the overrides of
// its REST address, SIP server and STUN server.
TEST_F(YzCagriTest, RetellBaglantisiAyarlariyla) {
  {
    KilitTut k(s->mu);
    s->ayarAlani.ayar.yapayZeka.retellAjan = "Satış";
    s->ayarAlani.ayar.yapayZeka.retellKopru = "192.168.1.55:15060";
    s->YZDeneme = {"", "https://retell.test", "sip.retell.test:5070", "stun.test:3478"};
  }
  ASSERT_FALSE(yzAnahtarYaz(*s, "retell", "key_r"));
  std::string no;
  {
    KilitTut k(s->mu);
    auto r = yzAraKilitli(*s, "05321234567", "retell", {{"musteri", "Ayşe"}});
    ASSERT_TRUE(r) << r.error().mesaj;
    no = *r;
  }
  EXPECT_TRUE(gunlukteKilitli("yapay zekâ: Retell ile arama başladı: 05321234567 (hat 1, " + no + ")"));
  EXPECT_EQ(komut("1001", m("gsm_durum", no, "baglandi")), "");
  ASSERT_TRUE(bekleKosul([&] { return link.sayi() == 1; }));
  std::lock_guard k(link.mu);
  // The key comes from the vault, agent and bridge from the settings, the three addresses from
  // `YZDeneme`; `bilgi` arrives as it was given to the call.
  const YzIstek& i = link.istekler[0];
  EXPECT_EQ(i.saglayici, "retell");
  EXPECT_EQ(i.anahtar, "key_r");
  EXPECT_EQ(i.ajan, "Satış");
  EXPECT_EQ(i.adres, "https://retell.test");
  EXPECT_EQ(i.sip, "sip.retell.test:5070");
  EXPECT_EQ(i.stun, "stun.test:3478");
  EXPECT_EQ(i.kopru, "192.168.1.55:15060");
  EXPECT_EQ(i.bilgi, (std::map<std::string, std::string>{{"musteri", "Ayşe"}}));
  EXPECT_FALSE(i.gelen);
}

}  // namespace
}  // namespace santral
