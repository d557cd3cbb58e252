// The greeting of a SIM line over real sockets: a simulated main phone brings in a SIM call
// and plays the caller's keys as real dual tones (made by sox) into the call's audio; the
// exchange answers, plays the line's announcements (tones made by sox, told apart by pitch),
// reads the keys and routes the caller. Waits are shortened and the clock is fixed.
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>

#include "santral/karsilama.h"
#include "santral/wav.h"
#include "santralde.h"

namespace santral::test {
namespace {

namespace fs = std::filesystem;

// Pitches of the announcements.
// Pitches of the announcements: apart from each other, from the beep (1,000 Hz) and from
// the built-in hold music (523.25 Hz, 659.25 Hz).
constexpr double kIci = 400, kAktarma = 1500, kUlasilamiyor = 800, kKvkk = 2000, kDisi = 500, kDisiSon = 700;
constexpr double kSayi = 300, kBipHz = 1000, kAnons = 1200;
constexpr const char* kArayan = "05321234567";

const std::map<char, std::pair<int, int>> kTusFrekansi = {
    {'1', {697, 1209}}, {'2', {697, 1336}}, {'3', {697, 1477}}, {'4', {770, 1209}}, {'5', {770, 1336}},
    {'6', {770, 1477}}, {'7', {852, 1209}}, {'8', {852, 1336}}, {'9', {852, 1477}}, {'*', {941, 1209}},
    {'0', {941, 1336}}, {'#', {941, 1477}},
};

bool sox(const std::string& argumanlar) { return std::system(("sox " + argumanlar + " 2>/dev/null").c_str()) == 0; }

// A local moment: weekday of 14-20 December 2026 (Monday = 14th) at `saat`:00.
SistemSaati::time_point yerelAn(int gun, int saat) {
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 11;
  tm.tm_mday = gun == 0 ? 20 : 13 + gun;
  tm.tm_hour = saat;
  tm.tm_isdst = -1;
  return SistemSaati::from_time_t(std::mktime(&tm));
}

struct Kurulum {
  bool mesaide = true;                  // the call arrives on Wednesday 10:00, else Sunday 10:00
  std::set<std::string> sesler{"ici", "aktarma"};
  std::map<std::string, std::string> tuslar{{"2", "1002"}, {"4", "1004"}, {"9", "yz"}};
  bool dahili = false;
  bool mesaiDisiSesli = false;
  double iciSn = 0.2;                   // length of the "ici" announcement
  bool kayit = false;                   // calls are recorded
};

// Line 1 with a greeting; 1001 is the main phone, 1002 and 1003 are online, 1004 is paired
// but offline.
class Karsilamada : public Santralde {
 public:
  explicit Karsilamada(const Kurulum& k)
      : Santralde([&k](Santral& s) {
          s.karsilamaSureleri = KarsilamaSureleri{100ms, 100ms, 100ms, 500ms, 500ms, 1500ms};
          const auto an = yerelAn(k.mesaide ? 3 : 0, 10);
          s.saat = [an] { return an; };
          s.ayarAlani.ayar.karsilama["1"] = Karsilama{true, k.tuslar, k.dahili, k.mesaiDisiSesli, ""};
          s.ayarAlani.ayar.kayit = k.kayit;
        }),
        ana(ekle("1001", true)) {
    ekle("1002");
    ekle("1003");
    ekle("1004");
    const std::map<std::string, std::string> sentez = {
        {"ici", "synth " + std::to_string(k.iciSn) + " sine " + std::to_string(kIci)},
        {"aktarma", "synth 0.2 sine " + std::to_string(kAktarma)},
        {"ulasilamiyor", "synth 0.2 sine " + std::to_string(kUlasilamiyor)},
        {"kvkk", "synth 0.2 sine " + std::to_string(kKvkk)},
        {"disi", "synth 0.2 sine " + std::to_string(kDisi)},
        {"disi_son", "synth 0.2 sine " + std::to_string(kDisiSon)},
        {"anons", "synth 0.2 sine " + std::to_string(kAnons)},
    };
    for (const std::string& tur : k.sesler) {
      const std::string ad = tur == "anons" ? "kayit_anonsu.wav" : "karsilama_1_" + tur + ".wav";
      EXPECT_TRUE(sox("-n -r 16000 -c 1 -b 16 '" + st.veri() + "/" + ad + "' " + sentez.at(tur) + " gain -12"));
    }
    EXPECT_TRUE(baglan({"1001", "1002", "1003"}));
  }

  // The SIM call arrives; its call number and the SIM leg's audio token.
  std::pair<std::string, std::uint32_t> gelenArama() {
    Mesaj m = mesaj("gsm_gelen");
    m.numara = kArayan;
    m.hat = 1;
    EXPECT_FALSE(ana.gonder(m));
    auto kabul = ana.bekle("gsm_kabul", kBekle);
    EXPECT_TRUE(kabul);
    if (!kabul) return {};
    return {kabul->cagri, kabul->jeton};
  }

  // The caller presses `tuslar`: 80 ms of each key's tone and 80 ms of silence after it,
  // then silence. The phone's clock sends it frame by frame as the call's audio.
  void tusla(const std::string& tuslar) {
    Ornekler ses;
    for (char t : tuslar) {
      const auto [alt, ust] = kTusFrekansi.at(t);
      const std::string yol = st.veri() + "/tus.wav";
      ASSERT_TRUE(sox("-R -r 16000 -c 2 -n -b 16 -c 1 '" + yol + "' synth 0.08 sine " + std::to_string(alt) +
                      " sine " + std::to_string(ust) + " remix 1v0.3,2v0.3 pad 0 0.08"));
      auto okunan = wavOku(yol);
      ASSERT_TRUE(okunan) << okunan.error().mesaj;
      ses.insert(ses.end(), okunan->begin(), okunan->end());
    }
    ses.resize(ses.size() + 16000 * 30, 0);
    ana.mikrofon(std::move(ses));
  }

  // The greeting's stage and transfer-announcement count, read under the lock; no stage
  // when the call has no greeting (or is gone).
  std::pair<std::optional<KarsilamaAsamasi>, int> asama(const std::string& no) {
    KilitTut k(st.s().mu);
    auto it = st.s().cagriAlani.cagrilar.find(no);
    if (it == st.s().cagriAlani.cagrilar.end() || !it->second->ivr) return {std::nullopt, 0};
    return {it->second->ivr->asama, it->second->ivr->cal};
  }
  // Waits for stage `beklenen` (none: the greeting is over) with `cal` announcements, if given.
  testing::AssertionResult asamaBekle(const std::string& no, std::optional<KarsilamaAsamasi> beklenen, int cal = -1,
                                      Saat::duration sure = kBekle) {
    std::pair<std::optional<KarsilamaAsamasi>, int> son;
    for (auto bitis = Saat::now() + sure; Saat::now() < bitis; std::this_thread::sleep_for(2ms)) {
      son = asama(no);
      if (son.first == beklenen && (cal < 0 || son.second == cal)) return testing::AssertionSuccess();
    }
    auto yazi = [](std::optional<KarsilamaAsamasi> a) { return a ? metin(*a) : "-"; };
    return testing::AssertionFailure() << "aşama " << yazi(son.first) << " (" << son.second << "), beklenen "
                                       << yazi(beklenen) << "\n" << st.gunlukMetni();
  }
  // The call's kind; none once it is gone.
  std::optional<CagriTuru> tur(const std::string& no) {
    KilitTut k(st.s().mu);
    auto it = st.s().cagriAlani.cagrilar.find(no);
    if (it == st.s().cagriAlani.cagrilar.end()) return std::nullopt;
    return it->second->tur;
  }

  // Whether the caller hears `hz` (at least `esik` strong) within `sure`; the frames up to
  // that one are used up.
  bool duyar(std::uint32_t jeton, double hz, double esik = kDuyulur, Saat::duration sure = kBekle) {
    for (auto bitis = Saat::now() + sure; Saat::now() < bitis;) {
      auto g = ana.sesBekle(jeton, 50ms);
      if (g && !g->ornekler.empty() && ton(g->ornekler, hz) > esik) return true;
    }
    return false;
  }

  void gsmBitti(const std::string& no) {
    Mesaj m = komut("gsm_durum", no);
    m.durum = "bitti";
    EXPECT_FALSE(ana.gonder(m));
  }

  Telefon& ana;
};

TEST(Karsilama, MesaideMenudenSecilenDahiliCevaplar) {
  if (auto neden = windowstaYok("sox")) GTEST_SKIP() << *neden;
  Karsilamada k(Kurulum{});
  { std::ofstream(k.st.veri() + "/ivr_tani"); }  // asks for the diagnostics recording
  const auto [no, jeton] = k.gelenArama();
  EXPECT_EQ(k.tur(no), CagriTuru::ivr);
  ASSERT_TRUE(bekle(k.ana, "gsm_cevapla", no));
  EXPECT_FALSE(bekle(*k.tel["1002"], "caliyor", no, 0ms));  // nobody rings during the greeting

  ASSERT_TRUE(k.asamaBekle(no, KarsilamaAsamasi::karsilama));
  EXPECT_TRUE(k.duyar(jeton, kIci));
  ASSERT_TRUE(k.asamaBekle(no, KarsilamaAsamasi::aktarma, 1));
  EXPECT_TRUE(k.duyar(jeton, kAktarma));

  k.tusla("2");
  ASSERT_TRUE(k.asamaBekle(no, KarsilamaAsamasi::aktariliyor));
  EXPECT_FALSE(k.st.gunlukBekle(std::string("karşılama: ") + kArayan + " 2 tuşladı → 1002").empty());
  auto cal = bekle(*k.tel["1002"], "caliyor", no);
  ASSERT_TRUE(cal);
  EXPECT_EQ(cal->kimden, kArayan);
  EXPECT_EQ(cal->hat, 1);
  EXPECT_FALSE(bekle(*k.tel["1003"], "caliyor", no, 0ms));
  // Hold music while the extension rings: the built-in music's first note (amplitude 3000,
  // fading).
  EXPECT_TRUE(k.duyar(jeton, 523.25, 1000));

  ASSERT_FALSE(k.tel["1002"]->gonder(komut("cevapla", no)));
  ASSERT_TRUE(bekle(*k.tel["1002"], "baglandi", no));
  EXPECT_EQ(k.tur(no), CagriTuru::normal);
  EXPECT_EQ(k.asama(no).first, std::nullopt);
  const std::string tani = k.st.gunlukBekle("karşılama: arayan sesi ");
  EXPECT_EQ(tani.find("arayan sesi 0 kare"), std::string::npos) << tani;
  EXPECT_NE(tani.find("en yüksek düzey "), std::string::npos) << tani;
  EXPECT_FALSE(bekle(k.ana, "gsm_cevapla", no, 0ms));  // the SIM call was answered once

  k.gsmBitti(no);
  ASSERT_TRUE(k.bitti(no));
  auto kayit = k.tekKayit();
  ASSERT_TRUE(kayit);
  EXPECT_EQ(kayit->yon, "gelen");
  EXPECT_EQ(kayit->sonuc, "acildi");
  EXPECT_EQ(kayit->acan, "1002");
  EXPECT_EQ(k.st.gunlukSay("karşılama: arayan sesi "), 1);

  // The caller's audio, key tone included, is in the diagnostics file.
  k.st.s().kayitlariBekle();
  auto kaydedilen = wavOku(k.st.veri() + "/ivr_tani.wav");
  ASSERT_TRUE(kaydedilen) << kaydedilen.error().mesaj;
  bool tusVar = false;
  for (std::size_t i = 0; i + kCerceveOrnek <= kaydedilen->size(); i += kCerceveOrnek)
    tusVar |= ton(std::span(kaydedilen->data() + i, kCerceveOrnek), 1336) > 1000;
  EXPECT_TRUE(tusVar);
}

TEST(Karsilama, MesaiDisindaSaatleriSoylerSesliMesajAlir) {
  if (auto neden = windowstaYok("sox")) GTEST_SKIP() << *neden;
  Kurulum kur;
  kur.mesaide = false;
  kur.sesler = {"ici", "aktarma", "disi", "disi_son"};
  Karsilamada k(kur);
  fs::create_directory(k.st.veri() + "/sayilar");
  for (const char* sayi : {"9", "ile", "18"})
    ASSERT_TRUE(sox("-n -r 16000 -c 1 -b 16 '" + k.st.veri() + "/sayilar/" + sayi + ".wav' synth 0.1 sine " +
                    std::to_string(kSayi)));

  const auto [no, jeton] = k.gelenArama();
  ASSERT_TRUE(bekle(k.ana, "gsm_cevapla", no));
  ASSERT_TRUE(k.asamaBekle(no, KarsilamaAsamasi::mesaidisi));
  EXPECT_TRUE(k.duyar(jeton, kDisi));
  EXPECT_TRUE(k.duyar(jeton, kSayi));  // the spoken hours
  EXPECT_TRUE(k.duyar(jeton, kDisiSon));
  EXPECT_TRUE(k.duyar(jeton, kBipHz));  // the voicemail beep, with no greeting before it
  EXPECT_EQ(k.tur(no), CagriTuru::sesli);

  k.tusla("2");  // keys no longer matter
  std::this_thread::sleep_for(300ms);
  k.gsmBitti(no);
  ASSERT_TRUE(k.bitti(no));
  auto bildirim = k.tel["1002"]->bekle("sesli_mesaj", kBekle);
  ASSERT_TRUE(bildirim);
  EXPECT_EQ(bildirim->hedef, "hat1");
  EXPECT_FALSE(bekle(*k.tel["1002"], "caliyor", no, 0ms));
  auto kayit = k.tekKayit();
  ASSERT_TRUE(kayit);
  EXPECT_EQ(kayit->sonuc, "sesli");
  EXPECT_NE(kayit->sesli.find("_hat1.wav"), std::string::npos) << kayit->sesli;
}

// Where an unanswered choice leads: back to the menu, with the reason in the log or the
// extension's messages.
TEST(Karsilama, UlasilamayanSecimMenuyeDoner) {
  if (auto neden = windowstaYok("sox")) GTEST_SKIP() << *neden;
  struct {
    const char* ad;
    char tus;
    std::function<void(Karsilamada&, const std::string&)> sonra;  // what the extension does
    std::string gunluk;
  } durumlar[] = {
      {"kapalı cihaz", '4', nullptr, "karşılama: 1004 bağlı değil ya da bu hatta kapalı"},
      {"reddeden cihaz", '2',
       [](Karsilamada& k, const std::string& no) {
         ASSERT_TRUE(bekle(*k.tel["1002"], "caliyor", no));
         ASSERT_FALSE(k.tel["1002"]->gonder(komut("kapat", no)));
       },
       ""},
      {"çalıp açılmayan cihaz", '2',
       [](Karsilamada& k, const std::string& no) {
         ASSERT_TRUE(bekle(*k.tel["1002"], "caliyor", no));
         ASSERT_TRUE(bekle(*k.tel["1002"], "bitti", no));  // rang out
       },
       ""},
      {"yapay zekâ", '9', nullptr,
       "yapay zekâ: karşılamada yapay zekâ açılamadı (c1): Retell ajan kimliği (agent_id) girilmemiş"},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    Kurulum kur;
    kur.sesler = {"aktarma", "ulasilamiyor"};
    Karsilamada k(kur);
    const auto [no, jeton] = k.gelenArama();
    ASSERT_TRUE(k.asamaBekle(no, KarsilamaAsamasi::aktarma, 1));
    k.tusla(std::string(1, d.tus));
    if (d.sonra) d.sonra(k, no);
    if (!d.gunluk.empty()) {
      EXPECT_FALSE(k.st.gunlukBekle(d.gunluk).empty());
    }
    ASSERT_TRUE(k.asamaBekle(no, KarsilamaAsamasi::ulasilamiyor, 0));
    EXPECT_TRUE(k.duyar(jeton, kUlasilamiyor));
    ASSERT_TRUE(k.asamaBekle(no, KarsilamaAsamasi::aktarma, 1));  // the menu again, a fresh cycle
    EXPECT_EQ(k.tur(no), CagriTuru::ivr);
  }
}

// With no key, the menu plays twice with a wait after each, then the time is up.
TEST(Karsilama, SureDolunca) {
  if (auto neden = windowstaYok("sox")) GTEST_SKIP() << *neden;
  struct {
    const char* ad;
    Kurulum kur;
    bool sesli;  // voicemail instead of the ring sequence
  } durumlar[] = {
      {"mesaide sıraya", Kurulum{}, false},
      {"mesai dışında sesli mesaj açık", Kurulum{false, {"aktarma"}, {}, false, true}, true},
      {"mesai dışında sesli mesaj kapalı", Kurulum{false, {"aktarma"}, {}, false, false}, false},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    Karsilamada k(d.kur);
    const auto [no, jeton] = k.gelenArama();
    ASSERT_TRUE(k.asamaBekle(no, KarsilamaAsamasi::aktarma, 1));
    ASSERT_TRUE(k.asamaBekle(no, KarsilamaAsamasi::bekle, 1));
    ASSERT_TRUE(k.asamaBekle(no, KarsilamaAsamasi::aktarma, 2));
    ASSERT_TRUE(k.asamaBekle(no, KarsilamaAsamasi::bekle, 2));
    ASSERT_TRUE(k.asamaBekle(no, std::nullopt));
    if (d.sesli) {
      EXPECT_TRUE(k.duyar(jeton, kBipHz));
      EXPECT_EQ(k.tur(no), CagriTuru::sesli);
      EXPECT_FALSE(bekle(*k.tel["1002"], "caliyor", no, 200ms));
    } else {
      EXPECT_TRUE(bekle(*k.tel["1002"], "caliyor", no));
      EXPECT_TRUE(bekle(*k.tel["1003"], "caliyor", no));
      EXPECT_EQ(k.tur(no), CagriTuru::normal);
    }
    k.gsmBitti(no);
    ASSERT_TRUE(k.bitti(no));
  }
}

TEST(Karsilama, DiyezMenuyuIkiTamTurlaYenidenBaslatir) {
  if (auto neden = windowstaYok("sox")) GTEST_SKIP() << *neden;
  Karsilamada k(Kurulum{});
  const auto [no, jeton] = k.gelenArama();
  ASSERT_TRUE(k.asamaBekle(no, KarsilamaAsamasi::bekle, 2));  // the second cycle
  k.tusla("#");
  ASSERT_TRUE(k.asamaBekle(no, KarsilamaAsamasi::aktarma, 1));
  ASSERT_TRUE(k.asamaBekle(no, KarsilamaAsamasi::bekle, 1));
  ASSERT_TRUE(k.asamaBekle(no, KarsilamaAsamasi::aktarma, 2));
  ASSERT_TRUE(k.asamaBekle(no, KarsilamaAsamasi::bekle, 2));
  ASSERT_TRUE(k.asamaBekle(no, std::nullopt));
  EXPECT_TRUE(bekle(*k.tel["1002"], "caliyor", no));
}

// Keyed extension numbers, with extension dialling on; "2" is a menu key.
TEST(Karsilama, DortHaneliDahili) {
  if (auto neden = windowstaYok("sox")) GTEST_SKIP() << *neden;
  struct {
    std::string tuslar;
    const char* calan;   // the device that rings alone, or "sira" for the ring sequence
    std::string gunluk;  // empty: none
  } durumlar[] = {
      {"1003", "1003", std::string("karşılama: ") + kArayan + " dahili 1003 tuşladı"},
      {"1009", "sira", std::string("karşılama: ") + kArayan + " dahili 1009 tuşladı"},
      {"100", "sira", ""},      // then nothing: the time is up
      {"1200", "sira", ""},     // a menu key after the first digit is a digit
      {"2", "1002", ""},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.tuslar);
    Kurulum kur;
    kur.dahili = true;
    kur.sesler = {"aktarma"};
    Karsilamada k(kur);
    const auto [no, jeton] = k.gelenArama();
    ASSERT_TRUE(k.asamaBekle(no, KarsilamaAsamasi::aktarma, 1));
    k.tusla(d.tuslar);
    if (!d.gunluk.empty()) {
      EXPECT_FALSE(k.st.gunlukBekle(d.gunluk).empty());
    }
    if (std::string(d.calan) == "sira") {
      ASSERT_TRUE(k.asamaBekle(no, std::nullopt));
      EXPECT_TRUE(bekle(*k.tel["1002"], "caliyor", no));
      EXPECT_TRUE(bekle(*k.tel["1003"], "caliyor", no));
    } else {
      ASSERT_TRUE(k.asamaBekle(no, KarsilamaAsamasi::aktariliyor));
      EXPECT_TRUE(bekle(*k.tel[d.calan], "caliyor", no));
      for (const char* diger : {"1002", "1003"})
        if (std::string(diger) != d.calan) {
          EXPECT_FALSE(bekle(*k.tel[diger], "caliyor", no, 100ms));
        }
    }
    k.gsmBitti(no);
    ASSERT_TRUE(k.bitti(no));
  }
}

TEST(Karsilama, YildizKarsilamadaKvkkOkur) {
  if (auto neden = windowstaYok("sox")) GTEST_SKIP() << *neden;
  Kurulum kur;
  kur.sesler = {"ici", "aktarma", "kvkk"};
  kur.iciSn = 3;
  Karsilamada k(kur);
  const auto [no, jeton] = k.gelenArama();
  ASSERT_TRUE(k.asamaBekle(no, KarsilamaAsamasi::karsilama));
  k.tusla("2*");  // "2" means nothing during the greeting
  ASSERT_TRUE(k.asamaBekle(no, KarsilamaAsamasi::kvkk));
  EXPECT_FALSE(k.st.gunlukBekle(std::string("karşılama: ") + kArayan + " * tuşladı → KVKK anonsu").empty());
  EXPECT_TRUE(k.duyar(jeton, kKvkk));
  ASSERT_TRUE(k.asamaBekle(no, KarsilamaAsamasi::aktarma, 1));
  EXPECT_EQ(k.st.gunlukSay("tuşladı → 1002"), 0);
}

// A recorded line plays the recording notice before the greeting; without recording the
// notice is left out.
TEST(Karsilama, KayitAnonsuKarsilamadanOnce) {
  if (auto neden = windowstaYok("sox")) GTEST_SKIP() << *neden;
  for (bool kayit : {true, false}) {
    SCOPED_TRACE(kayit ? "kayıtlı hat" : "kayıtsız hat");
    Kurulum kur;
    kur.sesler = {"anons", "aktarma"};
    kur.kayit = kayit;
    Karsilamada k(kur);
    const auto [no, jeton] = k.gelenArama();
    ASSERT_TRUE(k.asamaBekle(no, KarsilamaAsamasi::aktarma, 1));
    EXPECT_EQ(k.duyar(jeton, kAnons, kDuyulur, 1s), kayit);
    if (kayit) {
      EXPECT_TRUE(k.duyar(jeton, kAktarma));  // after the notice
    }
    k.gsmBitti(no);
    ASSERT_TRUE(k.bitti(no));
  }
}

TEST(Karsilama, SesiOlmayanKarsilamaHemenCaldirir) {
  if (auto neden = windowstaYok("sox")) GTEST_SKIP() << *neden;
  Kurulum kur;
  kur.sesler = {};
  Karsilamada k(kur);
  const auto [no, jeton] = k.gelenArama();
  EXPECT_TRUE(bekle(*k.tel["1002"], "caliyor", no));
  EXPECT_EQ(k.tur(no), CagriTuru::normal);
  EXPECT_FALSE(bekle(k.ana, "gsm_cevapla", no, 300ms));
}

}  // namespace
}  // namespace santral::test
