// Settings changes and device administration from the management service, driven in
// process: an exchange on a temporary data folder, fake connections for the devices.
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "santral/sahte_baglanti.h"
#include "santral/santral.h"
#include "santral/santral_testi.h"
#include "santral/temel/dosya.h"
#include "santral/test_sistemi.h"
#include "santral/yonetim_ayar.h"

namespace santral {

namespace {

namespace fs = std::filesystem;

// `s` as the inside of a JSON string: a path may hold backslashes.
std::string jsonIcinde(const std::string& s) {
  // nlohmann's dump escapes the text and puts quotes around it; the first and last character are
  // cut off because the JSON bodies below bring their own quotes. For example C:\a is dumped as
  // "C:\\a" with its quotes and comes back as C:\\a.
  const std::string j = nlohmann::json(s).dump();
  return j.substr(1, j.size() - 2);
}

// Two settings records are equal; when not, both are shown as JSON.
::testing::AssertionResult ayniAyar(const Ayar& a, const Ayar& b) {
  // Equality decides; the JSON is produced only for the failure text, so a field the JSON left out
  // would still make the test fail.
  if (a == b) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << jsonYazGirintili(a) << "\n  yerine\n" << jsonYazGirintili(b);
}

// Fixture with four configured devices, 1000 to 1003, of which 1000 is the main phone. Tests act
// through the public functions and then compare three views: the live record (canli), the file
// parsed again (kayitli) and its raw bytes (dosya). What devices were sent is read from the fake
// connections, what was logged from gunluk.
class YonetimAyarTest : public SantralTesti {
 protected:
  // Fills the live record directly, without the checks of a settings change, and writes the same
  // record to ayar.json. Tests that compare the file with an earlier snapshot or with the live
  // settings rely on both being equal at the start.
  void kur() override {
    std::unique_lock k(s->mu);
    Ayar& a = s->ayarAlani.ayar;
    // The fourth value marks the main phone, true for 1000 alone, and the fifth the computer's own
    // phone, which no device here is. Keys follow the pattern "K" plus number, so they are all
    // different. The permissions allow outside calls and SMS and name no lines.
    for (const char* id : {"1000", "1001", "1002", "1003"})
      a.cihazlar.push_back(Cihaz{id, std::string("Cihaz ") + id, std::string("K") + id, id == std::string("1000"),
                                 false, Izin{true, false, false, true, {}}});
    a.sira = {{"1", {{{"1001", "1002"}, 20}, {{"1003"}, 30}}}, {"2", {{{"1002"}, 15}}}};
    a.smsYon = {{"1", {{"1001"}, {"1003"}}}};
    a.hatErisim = {{"1", {"1001", "1003"}}, {"2", {"1003"}}};
    a.karsilama = {{"1", Karsilama{true, {{"1", "1001"}}, false, false, ""}}};
    // Sets one entry and leaves the other line names as they are, so a later change can show that
    // a given map replaces all of them.
    a.hatAdlari["3"] = "İş hattı";
    a.ajanHatlar = {1, 2};
    a.mesai = Mesai{{1, 2, 3, 4, 5, 6}, "09:00", "17:00"};
    a.yapayZeka.saglayici = "openai";
    a.yapayZeka.hat = 1;
    a.pencereSes.mikrofon = "m1";
    a.pencereSes.hoparlor = "h1";
    // Copied while the lock is held, because the record may not be read after the unlock below and
    // the write needs a stable one.
    const Ayar kayit = a;
    k.unlock();  // no file is written under the exchange's lock
    // A Hata tests true when it carries an error, so ASSERT_FALSE means that the save succeeded.
    ASSERT_FALSE(ayarYaz(veri, kayit));
  }

  // Takes the variant that reads a named music file itself. It must be called without s->mu, which
  // ayarDegistir takes on its own.
  Hata degistir(std::string_view govde) { return ayarDegistir(*s, govde); }
  // Returns a copy, so tests can compare after the lock is released. Tests that already hold s->mu
  // compare s->ayarAlani.ayar directly instead of calling this.
  Ayar canli() {
    KilitTut k(s->mu);
    return s->ayarAlani.ayar;
  }
  // Parses ayar.json afresh. A failed read is reported as a test failure and yields default
  // settings, so the caller goes on without dereferencing an empty result.
  Ayar kayitli() {
    auto a = ayarOku(veri);
    EXPECT_TRUE(a) << a.error().mesaj;
    return a ? *a : Ayar{};
  }
  // Raw bytes, for checks that the file was left untouched or has exactly the expected layout. An
  // unreadable file gives a marker text that equals no settings JSON.
  std::string dosya() { return dosyaOku(veri + "/ayar.json").value_or("<okunamadı>"); }

  // Logs a fake connection in as a configured device. The id must exist, since the looked-up
  // device is dereferenced directly. The messages sent by the login are cleared, so giden
  // afterwards holds only what the tested action sends.
  std::shared_ptr<SahteBaglanti> bagla(const std::string& id) {
    auto b = std::make_shared<SahteBaglanti>();
    KilitTut k(s->mu);
    b->anahtar = s->cihazBulKilitli(id)->anahtar;
    s->girisYapKilitli(b, *s->cihazBulKilitli(id));
    b->giden.clear();
    return b;
  }
  // Puts a phone straight into the waiting list under its fingerprint, without a handshake. Its
  // key is derived from the fingerprint, so approving "P-YENI" must produce a device with the key
  // "K-P-YENI". A second call with the same fingerprint replaces the first entry.
  std::shared_ptr<SahteBaglanti> bekleyenEkle(const std::string& parmak) {
    auto b = std::make_shared<SahteBaglanti>();
    b->anahtar = "K-" + parmak;
    b->ad = "Telefonun adı";
    b->parmak = parmak;
    KilitTut k(s->mu);
    s->cihazAlani.bekleyen[parmak] = b;
    return b;
  }
  // Compares beginnings only, for log lines that end in varying values: the absence of such a line
  // can't be tested by its full text.
  bool onekliSatirVar(const std::string& onek) const {
    return std::any_of(gunluk.begin(), gunluk.end(), [&](const std::string& g) { return g.starts_with(onek); });
  }
  // Writes a WAV file into the data folder, so `ad` is the same relative name that the "muzik"
  // setting uses. The header is built from the number of samples, while the data length is in
  // bytes, two for each sample.
  void wavYaz(const std::string& ad, const Ornekler& ornekler) {
    auto baslik = wavBaslik(static_cast<std::uint32_t>(ornekler.size()));
    std::ofstream f(veri + "/" + ad, std::ios::binary);
    f.write(reinterpret_cast<const char*>(baslik.data()), baslik.size());
    f.write(reinterpret_cast<const char*>(ornekler.data()), ornekler.size() * 2);
  }

};

// ---- settings changes ----

TEST_F(YonetimAyarTest, KayitYalnizKaydiAcar) {
  // Taken before the change, so the comparison proves that kayit is the one field that differs
  // afterwards.
  Ayar beklenen = canli();
  beklenen.kayit = true;
  ASSERT_EQ(degistir(R"({"kayit": true})"), Hata{});
  EXPECT_TRUE(ayniAyar(canli(), beklenen));
  // The file is compared byte for byte: a save writes the whole settings in indented form, not
  // just the keys that were sent.
  EXPECT_EQ(dosya(), jsonYazGirintili(beklenen));
  EXPECT_EQ(gunluk.back(), "ayar değişti");
}

// Shows how a partial body is merged. A map or list that is given replaces the old one whole, null
// or an empty object empties a map, and nested records such as mesai keep the keys that are not
// mentioned: sending bas "08:30" leaves bit at "17:00". The device list in a body is ignored
// without an error.
TEST_F(YonetimAyarTest, HaritaVeIcIceNesneKurallari) {
  struct Durum {
    const char* ad;
    const char* govde;
    std::function<void(Ayar&)> degisim;  // applied to the settings before the change
  };
  // The cases run one after another on the same exchange, so each builds on the settings left by
  // those before it.
  const std::vector<Durum> durumlar = {
      {"verilen harita bütünüyle yerine geçer", R"({"sira": {"2": [{"idler": ["1001"], "sure": 10}]}})",
       [](Ayar& a) { a.sira = {{"2", {{{"1001"}, 10}}}}; }},
      {"hat adlarında varsayılanlar geri gelmez", R"({"hat_adlari": {"4": "Dört"}})",
       [](Ayar& a) { a.hatAdlari = {{"4", "Dört"}}; }},
      {"null haritayı boşaltır", R"({"hat_erisim": null})", [](Ayar& a) { a.hatErisim.clear(); }},
      {"boş nesne haritayı boşaltır", R"({"sms_yon": {}})", [](Ayar& a) { a.smsYon.clear(); }},
      {"karşılama haritası", R"({"karsilama": {"2": {"acik": true}}})",
       [](Ayar& a) { a.karsilama = {{"2", Karsilama{true, {}, false, false, ""}}}; }},
      {"mesai anahtar anahtar birleşir", R"({"mesai": {"bas": "08:30"}})", [](Ayar& a) { a.mesai.bas = "08:30"; }},
      {"yapay zeka birleşir", R"({"yapay_zeka": {"talimat": "kısa konuş"}})",
       [](Ayar& a) { a.yapayZeka.talimat = "kısa konuş"; }},
      {"pencere sesi birleşir", R"({"pencere_ses": {"mikrofon": "m2"}})",
       [](Ayar& a) { a.pencereSes.mikrofon = "m2"; }},
      {"liste yerine geçer", R"({"ajan_hatlar": [2]})", [](Ayar& a) { a.ajanHatlar = {2}; }},
      {"cihaz listesi boşaltılamaz", R"({"cihazlar": []})", [](Ayar&) {}},
      {"cihaz kaydı değiştirilemez",
       R"({"cihazlar": [{"id": "1001", "ad": "Başka", "anahtar": "X", "ana": true, "izin": {"dis_arama": false}}]})",
       [](Ayar&) {}},
      {"büyük harfli anahtar da harita olarak sayılır", R"({"SIRA": {"3": [{"idler": ["1002"], "sure": 5}]}})",
       [](Ayar& a) { a.sira = {{"3", {{{"1002"}, 5}}}}; }},
      {"null gövde hiçbir şeyi değiştirmez", "null", [](Ayar&) {}},
  };
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.ad);
    // Read anew in each round, because the earlier cases have already changed the live settings.
    Ayar beklenen = canli();
    d.degisim(beklenen);
    ASSERT_EQ(degistir(d.govde), Hata{});
    EXPECT_TRUE(ayniAyar(canli(), beklenen));
    EXPECT_EQ(dosya(), jsonYazGirintili(beklenen));
  }
}

// Sends refused bodies and checks the exact message of each, and that neither the live settings
// nor the file move. Bodies with two errors at the end of the table fix the order in which the
// checks run, since the user sees only the first failure.
TEST_F(YonetimAyarTest, DenetimleriVeIletileri) {
  // A regular file where the recording folder's parent should be.
  { std::ofstream(veri + "/dosya") << "x"; }
  { std::ofstream(veri + "/metin.wav") << "bu bir ses dosyası değil"; }
  // Each of these letters takes two bytes in UTF-8, so the name is 42 bytes long but is refused
  // for being one letter over the limit of 20.
  const std::string uzunAd = "ĞÜŞİÖÇğüşıöçĞÜŞİÖÇğüş";  // 21 letters
  struct Durum {
    std::string govde;
    std::string ileti;
    bool onek = false;  // the message starts with `ileti` (it ends with a system error text)
  };
  // Many cases sit just past a limit whose accepted side is in KabulEdilenSinirlar: 600.5 against
  // 600 seconds, 50001 against 50000 characters, 101 against 100 characters after "pmpt_". Texts
  // that come from the system are obtained by making the same failing call here, so the comparison
  // doesn't depend on the system's wording. Values ending in a newline check that the whole string
  // must match, and "::1:5060" that an IPv6 address needs brackets.
  std::vector<Durum> durumlar = {
      {R"({"hat_erisim": {"9": ["1001"]}})", R"(hat "9" yok (1-8))"},
      {R"({"hat_erisim": {"01": []}})", R"(hat "01" yok (1-8))"},
      {R"({"hat_erisim": {"1": ["1999"]}})", "hat erişiminde 1999 diye bir cihaz yok"},
      {R"({"kayit_hatlar": [1, 9]})", "kayıt hattı 9 yok"},
      {R"({"kayit_hatlar": [-1]})", "kayıt hattı -1 yok"},
      {R"({"kayit_klasor": "kayitlar"})", "kayıt klasörü tam yol olmalı (ör. D:\\Kayıtlar)"},
      {R"({"kayit_klasor": ")" + jsonIcinde(veri) + R"(/dosya/alt"})",
       "kayıt klasörü açılamadı: " + klasorYap(veri + "/dosya/alt").mesaj},
      {R"({"kayit_klasor": ")" + jsonIcinde(veri) + R"(/a\u0000b"})", "kayıt klasörü açılamadı: yolda NUL karakteri var"},
      {R"({"karsilama": {"01": {"acik": true}}})", R"(hat "01" yok (1-8))"},
      {R"({"karsilama": {"9": {}}})", R"(hat "9" yok (1-8))"},
      {R"({"karsilama": {"1": {"yz_ajan": "agent 1"}}})", "yapay zekâ ajanı kimliği geçersiz (ör. agent_...)"},
      {R"({"karsilama": {"1": {"yz_ajan": ")" + std::string(101, 'a') + R"("}}})",
       "yapay zekâ ajanı kimliği geçersiz (ör. agent_...)"},
      {R"({"karsilama": {"1": {"tuslar": {"10": "1001"}}}})", R"(menü tuşu "10" olamaz (0-9))"},
      {R"({"karsilama": {"1": {"tuslar": {"*": "1001"}}}})", R"(menü tuşu "*" olamaz (0-9))"},
      {R"({"karsilama": {"1": {"tuslar": {"2": "1999"}}}})", "2. tuşta 1999 diye bir cihaz yok"},
      {R"({"karsilama": {"1": {"tuslar": {"2": "YZ"}}}})", "2. tuşta YZ diye bir cihaz yok"},
      {R"({"mesai": {"bas": "9:00"}})", "mesai saati SS:DD biçiminde olmalı (ör. 09:00)"},
      {R"({"mesai": {"bit": "24:00"}})", "mesai saati SS:DD biçiminde olmalı (ör. 09:00)"},
      {R"({"mesai": {"bit": "18:00\n"}})", "mesai saati SS:DD biçiminde olmalı (ör. 09:00)"},
      {R"({"mesai": {"gunler": [1, 7]}})", "mesai günü 0-6 arasında olmalı"},
      {R"({"mesai": {"gunler": [-1]}})", "mesai günü 0-6 arasında olmalı"},
      {R"({"sira": {"9": [{"idler": ["1001"], "sure": 10}]}})", R"(hat "9" yok (1-8))"},
      {R"({"sira": {"+1": []}})", R"(hat "+1" yok (1-8))"},
      {R"({"sira": {"1": [{"idler": ["1001"], "sure": 0}]}})", "çalma süresi 0-600 sn arasında olmalı"},
      {R"({"sira": {"1": [{"idler": ["1001"], "sure": 600.5}]}})", "çalma süresi 0-600 sn arasında olmalı"},
      {R"({"sira": {"1": [{"idler": ["1001", "1999"], "sure": 10}]}})", "çalma sırasında 1999 diye bir cihaz yok"},
      {R"({"calma_sure": 3600.5})", "süreler 0-3600 sn arasında olmalı"},
      {R"({"park_sure": 0})", "süreler 0-3600 sn arasında olmalı"},
      {R"({"park_herkes_sure": -1})", "süreler 0-3600 sn arasında olmalı"},
      {R"({"sesli_sure": 4000})", "süreler 0-3600 sn arasında olmalı"},
      {R"({"hat_adlari": {"1": " \t\u00a0\u3000"}})", "hat adı 1-20 harf olmalı (hat 1-8)"},
      {R"({"hat_adlari": {"1": ""}})", "hat adı 1-20 harf olmalı (hat 1-8)"},
      {R"({"hat_adlari": {"1": ")" + uzunAd + R"("}})", "hat adı 1-20 harf olmalı (hat 1-8)"},
      {R"({"hat_adlari": {"9": "Dokuz"}})", "hat adı 1-20 harf olmalı (hat 1-8)"},
      {R"({"sms_yon": {"0": {}}})", R"(hat "0" yok (1-8))"},
      {R"({"sms_yon": {"1": {"sms": ["1999"]}}})", "SMS yönünde 1999 diye bir cihaz yok"},
      {R"({"sms_yon": {"1": {"kod": ["1001", "1999"]}}})", "SMS yönünde 1999 diye bir cihaz yok"},
      {R"({"ajan_hatlar": [0]})", "ajan hattı 0 yok (1-8)"},
      {R"({"ajan_hatlar": [1, 9]})", "ajan hattı 9 yok (1-8)"},
      {R"({"gunluk_sms": -1})", "günlük SMS sınırı eksi olamaz"},
      {R"({"gunluk_dis_dk": -0.5})", "günlük sınır eksi olamaz"},
      {R"({"muzik": "yok.wav"})", "bekletme müziği: " + dosyaOku(veri + "/yok.wav").error().mesaj},
      {R"({"muzik": "metin.wav"})", "bekletme müziği: WAV değil"},
      {R"({"yapay_zeka": {"saglayici": "gemini"}})", R"(bilinmeyen sağlayıcı "gemini")"},
      {R"({"yapay_zeka": {"saglayici": "OpenAI"}})", R"(bilinmeyen sağlayıcı "OpenAI")"},
      {R"({"yapay_zeka": {"hat": 9}})", "yapay zekâ hattı 1-8 olmalı"},
      {R"({"yapay_zeka": {"hat": -1}})", "yapay zekâ hattı 1-8 olmalı"},
      {R"({"yapay_zeka": {"en_uzun_dk": 120.5}})", "yapay zekâ görüşmesi en çok 120 dk olabilir"},
      {R"({"yapay_zeka": {"en_uzun_dk": -0.1}})", "yapay zekâ görüşmesi en çok 120 dk olabilir"},
      {R"({"yapay_zeka": {"talimat": ")" + std::string(50001, 'a') + R"("}})",
       "ChatGPT talimatı en çok 50000 karakter olabilir"},
      {R"({"yapay_zeka": {"openai_prompt": "pmpt_"}})",
       "prompt kimliği pmpt_ ile başlamalı (OpenAI Playground'daki kimlik)"},
      {R"({"yapay_zeka": {"openai_prompt": "pmpt_ab-c"}})",
       "prompt kimliği pmpt_ ile başlamalı (OpenAI Playground'daki kimlik)"},
      {R"({"yapay_zeka": {"openai_prompt": "pmpt_)" + std::string(101, 'a') + R"("}})",
       "prompt kimliği pmpt_ ile başlamalı (OpenAI Playground'daki kimlik)"},
      {R"({"yapay_zeka": {"openai_prompt_surum": "v2"}})", "prompt sürümü yalnız rakam olmalı (boş: güncel sürüm)"},
      {R"({"yapay_zeka": {"openai_prompt_surum": "12345678901"}})",
       "prompt sürümü yalnız rakam olmalı (boş: güncel sürüm)"},
      {R"({"yapay_zeka": {"openai_prompt_surum": "1\n"}})", "prompt sürümü yalnız rakam olmalı (boş: güncel sürüm)"},
      {R"({"yapay_zeka": {"retell_kopru": "192.168.1.55"}})", "Retell köprüsü adres:kapı olmalı (ör. 192.168.1.55:15060)"},
      {R"({"yapay_zeka": {"retell_kopru": ":15060"}})", "Retell köprüsü adres:kapı olmalı (ör. 192.168.1.55:15060)"},
      {R"({"yapay_zeka": {"retell_kopru": "kopru:0"}})", "Retell köprüsü adres:kapı olmalı (ör. 192.168.1.55:15060)"},
      {R"({"yapay_zeka": {"retell_kopru": "kopru:65536"}})", "Retell köprüsü adres:kapı olmalı (ör. 192.168.1.55:15060)"},
      {R"({"yapay_zeka": {"retell_kopru": "kopru:+50"}})", "Retell köprüsü adres:kapı olmalı (ör. 192.168.1.55:15060)"},
      {R"({"yapay_zeka": {"retell_kopru": "a@kopru:5060"}})", "Retell köprüsü adres:kapı olmalı (ör. 192.168.1.55:15060)"},
      {R"({"yapay_zeka": {"retell_kopru": "kopru;x:5060"}})", "Retell köprüsü adres:kapı olmalı (ör. 192.168.1.55:15060)"},
      {R"({"yapay_zeka": {"retell_kopru": "<kopru>:5060"}})", "Retell köprüsü adres:kapı olmalı (ör. 192.168.1.55:15060)"},
      {R"({"yapay_zeka": {"retell_kopru": "kop ru:5060"}})", "Retell köprüsü adres:kapı olmalı (ör. 192.168.1.55:15060)"},
      {R"({"yapay_zeka": {"retell_kopru": "\"k\":5060"}})", "Retell köprüsü adres:kapı olmalı (ör. 192.168.1.55:15060)"},
      {R"({"yapay_zeka": {"retell_kopru": "::1:5060"}})", "Retell köprüsü adres:kapı olmalı (ör. 192.168.1.55:15060)"},
      {R"({"yapay_zeka": {"retell_kopru": ")" + std::string(96, 'k') + R"(:5060"}})",
       "Retell köprüsü adres:kapı olmalı (ör. 192.168.1.55:15060)"},
      {R"({"yapay_zeka": {"retell_ajan": ")" + std::string(201, 'a') + R"("}})", "yapay zekâ ayarı çok uzun"},
      {R"({"yapay_zeka": {"openai_model": ")" + std::string(101, 'm') + R"("}})", "yapay zekâ ayarı çok uzun"},
      {R"({"yapay_zeka": {"openai_ses": ")" + std::string(51, 's') + R"("}})", "yapay zekâ ayarı çok uzun"},
      {R"({"yapay_zeka": {"hat": 9, "saglayici": "x"}})", R"(bilinmeyen sağlayıcı "x")"},
      {R"({"yapay_zeka": {"openai_ses": ")" + std::string(51, 's') + R"(", "retell_kopru": "k"}})",
       "Retell köprüsü adres:kapı olmalı (ör. 192.168.1.55:15060)"},
      {R"({"kayit": "evet"})", R"(JSON çözülemedi: "kayit" için true ya da false beklenirken metin bulundu)"},
      {R"({"kayit": )", "JSON çözülemedi: ", true},
      {"[1, 2]", "JSON çözülemedi: nesne beklenirken liste bulundu"},
      // The first failing check in order wins.
      {R"({"calma_sure": 0, "sira": {"9": []}})", R"(hat "9" yok (1-8))"},
      {R"({"gunluk_sms": -1, "hat_adlari": {"1": ""}})", "hat adı 1-20 harf olmalı (hat 1-8)"},
      {R"({"sms_yon": {"1": {"sms": ["1999"]}}, "hat_erisim": {"1": ["1998"]}})",
       "hat erişiminde 1998 diye bir cihaz yok"},
      {R"({"muzik": "yok.wav", "ajan_hatlar": [9]})", "ajan hattı 9 yok (1-8)"},
      {R"({"sira": {"1": [{"idler": ["1999"], "sure": 10}]}, "mesai": {"gunler": [9]}})",
       "mesai günü 0-6 arasında olmalı"},
      {R"({"mesai": {"gunler": [9]}, "kayit_hatlar": [9]})", "kayıt hattı 9 yok"},
  };
  // What is a full path, and a folder nobody may write to, differ between systems.
  if (yolAyraci('\\')) {
    // Where the backslash separates folders, a path without a drive is not a full path.
    durumlar.push_back({R"({"kayit_klasor": "/Kayitlar"})", "kayıt klasörü tam yol olmalı (ör. D:\\Kayıtlar)"});
  } else {
    // Here a drive letter has no meaning, so the same form that is full on the other system counts
    // as relative.
    durumlar.push_back({R"({"kayit_klasor": "C:\\Kayitlar"})", "kayıt klasörü tam yol olmalı (ör. D:\\Kayıtlar)"});
    // The folder exists, so opening it succeeds and only creating the trial file fails. The trial
    // file's name is part of the message; the system's error text follows it, hence the prefix
    // comparison.
    durumlar.push_back(
        {R"({"kayit_klasor": "/proc/self"})", "kayıt klasörüne yazılamıyor: open /proc/self/kvx-deneme-XXXXXX: ", true});
  }
  // Taken once before the loop, not in each round: if one refused body left something behind, the
  // later cases would fail as well.
  const Ayar once = canli();
  const std::string onceDosya = dosya();
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.govde);
    Hata h = degistir(d.govde);
    // An error text that depends on the system is compared by its beginning, every other message
    // in full.
    if (d.onek) EXPECT_TRUE(h.mesaj.starts_with(d.ileti)) << h.mesaj;
    else EXPECT_EQ(h.mesaj, d.ileti);
    EXPECT_TRUE(ayniAyar(canli(), once));
    EXPECT_EQ(dosya(), onceDosya);
  }
  // Checked after the whole loop: not one of the refused bodies may have logged a change.
  EXPECT_FALSE(gunlukte("ayar değişti"));
  // The case with a NUL in the path ends in "/a", NUL, "b". A path cut off at the NUL would have
  // created the folder "a", so its absence shows that the path was refused before it was used.
  EXPECT_FALSE(fs::exists(veri + "/a"));
}

// The accepted side of the limits: the outermost values and the empty or zero ones that switch
// something off or leave it unset. The bodies are applied in turn to the same settings, and the
// file must match the live record after each.
TEST_F(YonetimAyarTest, KabulEdilenSinirlar) {
  const std::string yirmiHarf = "ĞÜŞİÖÇğüşıöçĞÜŞİÖÇğü";
  // Guards the test data: the name has 20 letters but more than 20 bytes, so accepting it proves
  // that letters are counted.
  ASSERT_GT(yirmiHarf.size(), 20u);
  // Menu keys may lead to "yz" as well as to a device; the refused table shows that "YZ" in
  // capitals is looked up as a device number. Recording lines may include 0, while agent lines
  // start at 1. An access list may be empty, and so may a ring step's device list.
  const std::vector<std::string> govdeler = {
      R"({"calma_sure": 3600, "park_sure": 0.5, "park_herkes_sure": 3600, "sesli_sure": 1})",
      R"({"hat_adlari": {"1": ")" + yirmiHarf + R"(", "8": " Sekiz "}})",
      R"({"kayit_hatlar": [0, 1, 8]})",
      R"({"sira": {"8": [{"idler": [], "sure": 600}]}})",
      R"({"gunluk_sms": 0, "gunluk_dis_dk": 0})",
      R"({"ajan_hatlar": [1, 8]})",
      R"({"karsilama": {"8": {"acik": true, "tuslar": {"0": "yz", "9": "1002"}, "yz_ajan": "agent_Ab-1"}},
          "mesai": {"gunler": [0, 6], "bas": "23:59", "bit": "00:00"}})",
      R"({"hat_erisim": {"8": []}, "sms_yon": {"8": {"sms": ["1002"], "kod": ["1000"]}}})",
      R"({"yapay_zeka": {"saglayici": "retell", "hat": 8, "en_uzun_dk": 120, "retell_kopru": "192.168.1.55:15060",
          "openai_prompt": "pmpt_)" + std::string(100, 'Z') + R"(", "openai_prompt_surum": "1234567890",
          "talimat": ")" + std::string(50000, 'a') + R"(", "retell_ajan": ")" + std::string(200, 'a') + R"(",
          "openai_model": ")" + std::string(100, 'm') + R"(", "openai_ses": ")" + std::string(50, 's') + R"("}})",
      R"({"yapay_zeka": {"saglayici": "", "hat": 0, "en_uzun_dk": 0, "talimat": ")" + [] {
        std::string s;
        // 50000 two-byte letters make 100000 bytes, so this text passes only if the limit on
        // talimat counts characters.
        for (int i = 0; i < 50000; ++i) s += "ş";
        return s;
      }() + R"(", "retell_kopru": "[::1]:65535", "openai_prompt": "", "openai_prompt_surum": ""}})",
      R"({"yapay_zeka": {"retell_kopru": "kopru.ofis:1"}})",
  };
  for (const std::string& g : govdeler) {
    SCOPED_TRACE(g);
    EXPECT_EQ(degistir(g), Hata{});
    EXPECT_EQ(dosya(), jsonYazGirintili(canli()));
  }
  // No later body touches the line names, so the name from the second body must still be there,
  // not shortened.
  EXPECT_EQ(canli().hatAdlari.at("1"), yirmiHarf);
}

// References to devices are checked in the settings as a whole, not just in the keys a body names.
// A stored reference to an unknown device therefore refuses even an unrelated change until a body
// replaces the map that holds it.
TEST_F(YonetimAyarTest, KayitliBozukBaglantiHerDegisikligiEngeller) {
  struct Durum {
    // Damages the live record directly, since a settings change would refuse such a value.
    std::function<void(Ayar&)> boz;
    std::string ileti;
    // A body that replaces the damaged map. It goes through the normal checks, and it passes
    // because they look at the settings as they would be after the change.
    std::string duzelt;
  };
  const std::vector<Durum> durumlar = {
      {[](Ayar& a) { a.hatErisim["3"] = {"1999"}; }, "hat erişiminde 1999 diye bir cihaz yok",
       R"({"hat_erisim": {"1": ["1001"]}})"},
      {[](Ayar& a) { a.sira["3"] = {{{"1999"}, 10}}; }, "çalma sırasında 1999 diye bir cihaz yok", R"({"sira": null})"},
      {[](Ayar& a) { a.smsYon["3"].kod = {"1999"}; }, "SMS yönünde 1999 diye bir cihaz yok", R"({"sms_yon": {}})"},
      {[](Ayar& a) { a.karsilama["3"].tuslar["5"] = "1999"; }, "5. tuşta 1999 diye bir cihaz yok",
       R"({"karsilama": {"3": {"acik": false}}})"},
  };
  for (const Durum& d : durumlar) {
    {
      KilitTut k(s->mu);
      // Only the record in memory is damaged; the file still holds the state of the last save.
      d.boz(s->ayarAlani.ayar);
    }
    SCOPED_TRACE(d.ileti);
    EXPECT_EQ(degistir(R"({"kayit": true})").mesaj, d.ileti);
    EXPECT_FALSE(canli().kayit);
    // Each repair also clears the way for the next round. With {"karsilama": {"3": {"acik":
    // false}}} the whole map is replaced, so the key 5 that led to 1999 is gone although the body
    // doesn't mention it.
    EXPECT_EQ(degistir(d.duzelt), Hata{});
  }
  EXPECT_EQ(degistir(R"({"kayit": true})"), Hata{});
}

// AI settings are checked only when a change alters them, so a stored value that fails
// today's checks leaves every other change possible until the AI page is saved.
TEST_F(YonetimAyarTest, KayitliBozukYapayZekaAyariYalnizKendiDegisikliginiEngeller) {
  {
    KilitTut k(s->mu);
    // Lacks the "pmpt_" beginning that the checks demand, so it can only be there as a stored
    // value.
    s->ayarAlani.ayar.yapayZeka.openaiPrompt = "eski-kimlik";
  }
  EXPECT_EQ(degistir(R"({"kayit": true})"), Hata{});
  EXPECT_TRUE(canli().kayit);
  // Sending the stored value back unchanged is no change, so it isn't checked.
  EXPECT_EQ(degistir(R"({"yapay_zeka": {"openai_prompt": "eski-kimlik"}})"), Hata{});
  // Changing one AI field brings the whole group under the checks, including the stored prompt
  // that this body doesn't name.
  EXPECT_EQ(degistir(R"({"yapay_zeka": {"talimat": "kısa"}})").mesaj,
            "prompt kimliği pmpt_ ile başlamalı (OpenAI Playground'daki kimlik)");
  EXPECT_EQ(canli().yapayZeka.talimat, "");
  // Both fields in one body pass, because the merged result is checked and not the old value.
  EXPECT_EQ(degistir(R"({"yapay_zeka": {"talimat": "kısa", "openai_prompt": "pmpt_yeni1"}})"), Hata{});
  EXPECT_EQ(kayitli().yapayZeka.openaiPrompt, "pmpt_yeni1");
}

TEST_F(YonetimAyarTest, KayitKlasoruAcilirDenemeDosyasiKalmaz) {
  // Neither "yeni" nor "kayitlar" exists, so the change has to create both levels.
  const std::string klasor = veri + "/yeni/kayitlar";
  ASSERT_EQ(degistir(R"({"kayit_klasor": ")" + jsonIcinde(klasor) + R"("})"), Hata{});
  ASSERT_TRUE(fs::is_directory(klasor));
  // Whether the folder can be written to is tried with a file; an empty folder shows that it was
  // removed again.
  EXPECT_TRUE(fs::is_empty(klasor));
  // The folder must be open to its owner alone. Where the mode can't be read, the fallback equals
  // the expected value and the check passes.
  EXPECT_EQ(test::kipi(klasor).value_or(0700u), 0700u);
  EXPECT_EQ(kayitli().kayitKlasor, klasor);

  // An unchanged folder is not checked again.
  fs::remove_all(veri + "/yeni");
  EXPECT_EQ(degistir(R"({"kayit_klasor": ")" + jsonIcinde(klasor) + R"(", "kayit": true})"), Hata{});
  // The folder was removed before this change. It would be here again if sending the same path had
  // created or tried it once more.
  EXPECT_FALSE(fs::exists(klasor));
}

TEST_F(YonetimAyarTest, BekletmeMuzigiYenidenYuklenir) {
  // Negative and larger values show that the samples survive the file as signed 16-bit numbers.
  const Ornekler ornekler{1, -2, 300, -400, 5000};
  wavYaz("bekle.wav", ornekler);
  // The name is relative and is looked up in the data folder, where wavYaz put the file. The new
  // samples must be in place as soon as the call returns, without a restart.
  ASSERT_EQ(degistir(R"({"muzik": "bekle.wav"})"), Hata{});
  KilitTut k(s->mu);
  EXPECT_EQ(s->sesAlani.muzik, ornekler);
  EXPECT_EQ(s->ayarAlani.ayar.muzik, "bekle.wav");
}

// A hold-music path that is no regular file, or a file beyond the bound, is refused
// without blocking or reading without end: by a settings change (nothing changes) and at
// start (the built-in music plays).
TEST_F(YonetimAyarTest, BekletmeMuzigiDosyaDenetimi) {
  const std::string boru = veri + "/boru.wav", buyuk = veri + "/buyuk.wav";
  const bool fifo = test::fifoYap(boru);  // where the system has FIFOs
  {
    // A valid WAV header for more samples than the bound allows; the rest sparse zeros.
    const std::uint64_t boy = kMuzikSiniri + 2;
    // The header takes 44 bytes and each sample two, so the number of samples agrees with the
    // file's size. With a header that fits, the size is the only ground for refusal.
    const auto baslik = wavBaslik(static_cast<std::uint32_t>((boy - 44) / 2));
    std::ofstream f(buyuk, std::ios::binary);
    f.write(reinterpret_cast<const char*>(baslik.data()), baslik.size());
    // The header must be out of the stream's buffer before the file is enlarged by its path.
    f.close();
    fs::resize_file(buyuk, boy);
  }
  struct Durum {
    // `neden` is the part both messages share. A settings change puts "bekletme müziği: " before
    // it, the start of an exchange "bekletme müziği okunamadı: ".
    std::string yol, neden;
  };
  std::vector<Durum> durumlar = {
      {buyuk, buyuk + ": dosya çok büyük (en çok " + std::to_string(kMuzikSiniri) + " bayt)"},
  };
  // Opening a FIFO for reading normally waits for a writer, and there is none here: without the
  // file-type check the test would hang.
  if (fifo) durumlar.push_back({boru, boru + ": düzenli bir dosya değil"});
  // Reading this device never reaches an end, so a bound on the reported size alone would not stop
  // it.
  if (dosyaDurumu("/dev/zero")) durumlar.push_back({"/dev/zero", "/dev/zero: düzenli bir dosya değil"});
  // The lambda runs at once and gives up the lock when it returns; degistir in the loop needs
  // s->mu free.
  const Ornekler calan = [&] {
    KilitTut k(s->mu);
    return s->sesAlani.muzik;
  }();
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.yol);
    EXPECT_EQ(degistir(R"({"muzik": ")" + jsonIcinde(d.yol) + R"("})").mesaj, "bekletme müziği: " + d.neden);
    EXPECT_EQ(canli().muzik, "");
    {
      KilitTut k(s->mu);
      EXPECT_EQ(s->sesAlani.muzik, calan);
    }

    Ayar a = kayitli();
    // Written past the checks, straight into the file, because a settings change has just refused
    // this path. The exchange started below has to cope with it.
    a.muzik = d.yol;
    ASSERT_FALSE(ayarYaz(veri, a));
    std::vector<std::string> satirlar;
    // A second exchange on the same folder with its own log. It must start in spite of the bad
    // path, and the log must hold exactly one line, the reason.
    auto y = Santral::Yeni(veri, [&](const std::string& satir) { satirlar.push_back(satir); });
    ASSERT_TRUE(y) << y.error().mesaj;
    EXPECT_EQ(satirlar, std::vector<std::string>{"bekletme müziği okunamadı: " + d.neden});
    // The new exchange has its own lock; s->mu doesn't protect its sounds.
    KilitTut k((*y)->mu);
    EXPECT_EQ((*y)->sesAlani.muzik, varsayilanMuzik());
  }
}

// Devices are told of a change only when it concerns line names, line access or SMS routing. They
// then get one "izin" message each. A change of the agents' lines is logged instead and sends them
// nothing.
TEST_F(YonetimAyarTest, CihazlaraBildirim) {
  struct Durum {
    const char* govde;
    bool izinGider;
    const char* ajanSatiri;  // expected log line about the agents' lines, or none
  };
  // The order of the agents' lines counts. The fixture has [1, 2], so sending [1, 2] is no change
  // and logs nothing, while [2, 1] is one. Each later case differs from the list left by the case
  // before it.
  const std::vector<Durum> durumlar = {
      {R"({"hat_adlari": {"1": "Ofis", "2": "Ev"}})", true, nullptr},
      {R"({"hat_erisim": {"1": ["1001"]}})", true, nullptr},
      {R"({"sms_yon": {"2": {"kod": ["1003"]}}})", true, nullptr},
      {R"({"kayit": true, "calma_sure": 30})", false, nullptr},
      {R"({"ajan_hatlar": [1, 2]})", false, nullptr},
      {R"({"ajan_hatlar": [2, 1]})", false, "ajanların görebildiği hatlar: [2 1]"},
      {R"({"ajan_hatlar": [2]})", false, "ajanların görebildiği hatlar: [2]"},
      {R"({"ajan_hatlar": []})", false, "ajanların görebildiği hatlar: []"},
  };
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.govde);
    auto b1001 = bagla("1001"), b1003 = bagla("1003");
    // Cleared after the logins, so their log lines can't be mistaken for those of the change.
    gunluk.clear();
    ASSERT_EQ(degistir(d.govde), Hata{});
    // The full list of message types is compared, so a second "izin" or an extra message would
    // fail too.
    const std::vector<std::string> beklenen = d.izinGider ? std::vector<std::string>{"izin"} : std::vector<std::string>{};
    EXPECT_EQ(b1001->turler(), beklenen);
    EXPECT_EQ(b1003->turler(), beklenen);
    if (d.ajanSatiri) EXPECT_TRUE(gunlukte(d.ajanSatiri));
    else EXPECT_FALSE(onekliSatirVar("ajanların görebildiği hatlar"));
    // The closing line comes after the one about the agents' lines.
    EXPECT_EQ(gunluk.back(), "ayar değişti");
  }
}

TEST_F(YonetimAyarTest, IzinMesajiYeniAyariTasir) {
  auto b1001 = bagla("1001"), b1003 = bagla("1003");
  b1003->sigar = 0;  // its queue is full
  ASSERT_EQ(degistir(R"({"hat_erisim": {"1": ["1001"], "2": ["1001"]}, "hat_adlari": {"1": "Ofis", "2": "Ev"}})"),
            Hata{});
  Mesaj m = b1001->son("izin");
  ASSERT_TRUE(m.izin);
  EXPECT_EQ(m.izin->hatlar, (std::vector<int>{1, 2}));
  EXPECT_EQ(m.hatAdlari, (std::map<std::string, std::string>{{"1", "Ofis"}, {"2", "Ev"}}));
  // A device whose queue can't take the message is disconnected, so it doesn't carry on with
  // outdated permissions.
  EXPECT_TRUE(b1003->kapandi);
}

// Covers both answers to a failed save. Settings changes, approvals and the computer's first login
// save before they touch the live record, so nothing happens. Permission changes and deletions
// take effect first and stay, with the error returned.
TEST_F(YonetimAyarTest, KayitHatasindaHicbirSeyDegismez) {
  auto b = bagla("1001");
  auto bekleyen = bekleyenEkle("P-YENI");
  // A folder occupies the name under which the new settings are first written, so each save fails
  // while ayar.json itself stays readable. The error names this path, which is how the checks
  // below know that it comes from the save.
  ASSERT_TRUE(fs::create_directory(veri + "/ayar.json.yeni"));
  const Ayar once = canli();
  const std::string onceDosya = dosya();

  // Settings change and approval: nothing changes in memory.
  Hata h = degistir(R"({"kayit": true, "hat_adlari": {"1": "Ofis"}, "muzik": ""})");
  EXPECT_TRUE(h.mesaj.find("ayar.json.yeni") != std::string::npos) << h.mesaj;
  h = onayla(*s, OnayIstegi{"P-YENI", "1005", "Depo", false, {}});
  EXPECT_TRUE(h.mesaj.find("ayar.json.yeni") != std::string::npos) << h.mesaj;
  // The computer's phone: its device is not created, the window is not logged in.
  auto pencere = std::make_shared<SahteBaglanti>();
  h = yerelGiris(*s, pencere);
  EXPECT_TRUE(h.mesaj.find("ayar.json.yeni") != std::string::npos) << h.mesaj;
  EXPECT_TRUE(pencere->giden.empty());
  EXPECT_TRUE(ayniAyar(canli(), once));
  EXPECT_TRUE(b->giden.empty());
  // The waiting phone has been told nothing, neither a greeting nor an error, and it is still in
  // the waiting list, so the approval can be repeated.
  EXPECT_TRUE(bekleyen->giden.empty());
  EXPECT_FALSE(gunlukte("ayar değişti"));
  {
    KilitTut k(s->mu);
    EXPECT_EQ(s->cihazAlani.bekleyen.count("P-YENI"), 1u);
  }

  // Permission change and deletion stay in effect in memory and report the failure.
  Izin yeni{false, false, false, false, {}};
  // From here on memory and file differ: the permissions change in the live record while ayar.json
  // keeps the old ones.
  h = izinVer(*s, "1002", yeni);
  EXPECT_FALSE(h.mesaj.empty());
  h = cihazSil(*s, "1001");
  EXPECT_FALSE(h.mesaj.empty());
  {
    std::lock_guard k(s->mu);
    EXPECT_EQ(s->cihazBulKilitli("1002")->izin, yeni);
    EXPECT_EQ(s->cihazBulKilitli("1001"), nullptr);
  }
  // The deleted device loses its connection although the save failed; otherwise it would stay
  // logged in without being configured.
  EXPECT_TRUE(b->kapandi);
  // None of the failed saves has damaged the old file.
  EXPECT_EQ(dosya(), onceDosya);
}

// ---- approval and refusal ----

TEST_F(YonetimAyarTest, OnaylananCihazGirisYapar) {
  auto b = bekleyenEkle("P-YENI");
  OnayIstegi istek;
  // Parsed from JSON, so the key names in OnayIstegi::alanlar are tested along with the approval.
  // Permissions the body leaves out stay false.
  ASSERT_EQ(jsonOku(R"({"parmak": "P-YENI", "id": "1005", "ad": "  Depo  ", "ana": false,
                        "izin": {"dis_arama": true, "sms": true, "hatlar": [1]}})",
                    istek),
            Hata{});
  ASSERT_EQ(onayla(*s, istek), Hata{});
  {
    std::lock_guard k(s->mu);
    EXPECT_EQ(s->cihazAlani.bekleyen.count("P-YENI"), 0u);
    // The very connection that was waiting is now logged in; the phone doesn't have to connect
    // again.
    EXPECT_EQ(s->cihazAlani.baglar.at("1005"), b);
  }
  // The name has lost its surrounding spaces, and the key is the one the waiting connection
  // brought, not something from the request.
  const Cihaz beklenen{"1005", "Depo", "K-P-YENI", false, false, Izin{true, false, false, true, {1}}};
  EXPECT_EQ(canli().cihazlar.back(), beklenen);
  EXPECT_EQ(kayitli().cihazlar.back(), beklenen);
  // The greeting is the only message and already carries the new number, name and role.
  ASSERT_EQ(b->turler(), std::vector<std::string>{"hosgeldin"});
  EXPECT_EQ(b->giden[0].id, "1005");
  EXPECT_EQ(b->giden[0].ad, "Depo");
  EXPECT_EQ(b->giden[0].rol, "sube");
  EXPECT_TRUE(gunlukte("cihaz onaylandı: 1005 Depo (P-YENI)"));
}

// A given name is trimmed, then cut to 40 letters; if nothing is left of it, the name the phone
// gave is used.
TEST_F(YonetimAyarTest, OnaydaAd) {
  const std::string kirk(40, 'a');
  std::string kirkBesS;
  for (int i = 0; i < 45; ++i) kirkBesS += "ş";
  std::string kirkS;
  for (int i = 0; i < 40; ++i) kirkS += "ş";
  struct Durum {
    std::string verilen, beklenen;
  };
  // Trimming covers Unicode spaces such as U+00A0 and U+3000. The 45 two-byte letters must come
  // out as 40 whole letters, 80 bytes, so the cut counts letters and doesn't split one.
  const std::vector<Durum> durumlar = {
      {"", "Telefonun adı"},
      {" \t ", "Telefonun adı"},
      {"\u00a0Ali Veli\u3000", "Ali Veli"},
      {kirkBesS, kirkS},
      {kirk + "b", kirk},
  };
  // The five cases use 1010 to 1014, clear of the fixture's devices, because a number that is
  // taken would be refused.
  int no = 1010;
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.verilen);
    const std::string id = std::to_string(no++);
    auto b = bekleyenEkle("P-" + id);
    ASSERT_EQ(onayla(*s, OnayIstegi{"P-" + id, id, d.verilen, false, {}}), Hata{});
    std::lock_guard k(s->mu);
    EXPECT_EQ(s->cihazBulKilitli(id)->ad, d.beklenen);
  }
}

// A refused approval leaves the phone waiting and sends it nothing, so the owner can correct the
// request and try again.
TEST_F(YonetimAyarTest, OnayReddedilir) {
  struct Durum {
    std::string parmak, id;
    bool ana;
    std::string ileti;
  };
  // The first case fails on the fingerprint although its number is fine. The case with a trailing
  // newline checks that exactly four digits are accepted, and the last that there can be only one
  // main phone.
  const std::vector<Durum> durumlar = {
      {"P-YOK", "1005", false, "bu parmak iziyle onay bekleyen cihaz yok"},
      {"P-YENI", "123", false, "ID 4 haneli bir sayı olmalı"},
      {"P-YENI", "12345", false, "ID 4 haneli bir sayı olmalı"},
      {"P-YENI", "12a4", false, "ID 4 haneli bir sayı olmalı"},
      {"P-YENI", "1234\n", false, "ID 4 haneli bir sayı olmalı"},
      {"P-YENI", "", false, "ID 4 haneli bir sayı olmalı"},
      {"P-YENI", "1001", false, "1001 başka bir cihazda"},
      {"P-YENI", "1005", true, "ana telefon zaten 1000"},
  };
  auto b = bekleyenEkle("P-YENI");
  const Ayar once = canli();
  const std::string onceDosya = dosya();
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.ileti + " / " + d.id);
    EXPECT_EQ(onayla(*s, OnayIstegi{d.parmak, d.id, "Depo", d.ana, {}}).mesaj, d.ileti);
    std::lock_guard k(s->mu);
    // Compares the live record in place: the lock is held here, and canli would take it again.
    EXPECT_TRUE(ayniAyar(s->ayarAlani.ayar, once));
    EXPECT_EQ(s->cihazAlani.bekleyen.count("P-YENI"), 1u);
  }
  EXPECT_TRUE(b->giden.empty());
  EXPECT_EQ(dosya(), onceDosya);

  // With the main phone gone, the waiting phone may become the main phone.
  ASSERT_EQ(cihazSil(*s, "1000"), Hata{});
  // Deleting 1000 has freed both its number and the role of main phone, so the same waiting phone
  // can now take both.
  ASSERT_EQ(onayla(*s, OnayIstegi{"P-YENI", "1000", "", true, {}}), Hata{});
  EXPECT_EQ(b->son("hosgeldin").rol, "ana");
}

TEST_F(YonetimAyarTest, BekleyenReddedilir) {
  auto b = bekleyenEkle("P-YENI");
  // reddetBekleyenKilitli expects the caller to hold the exchange's lock, unlike the other
  // functions tested here.
  KilitTut k(s->mu);
  ASSERT_EQ(reddetBekleyenKilitli(*s, "P-YENI"), Hata{});
  // The reason is sent before the connection is closed; the other way round the phone couldn't
  // receive it.
  EXPECT_EQ(b->turler(), (std::vector<std::string>{"hata", "<kapat>"}));
  EXPECT_EQ(b->giden[0].hata, "santral sahibi bu cihazı reddetti");
  EXPECT_EQ(s->cihazAlani.bekleyen.count("P-YENI"), 0u);
  EXPECT_TRUE(gunlukte("onay bekleyen cihaz reddedildi: P-YENI (Telefonun adı)"));
  // The entry is gone after the first refusal, so a repeated one finds no waiting phone and
  // returns an error.
  EXPECT_EQ(reddetBekleyenKilitli(*s, "P-YENI").mesaj, "bu parmak iziyle onay bekleyen cihaz yok");
}

// ---- the computer's phone ----

// Settings that come whole from elsewhere (a moved exchange's ayar.json) pass the checks
// of a settings change as a change from the defaults, and the device list the checks of
// approvals; they bring no recording folder.
TEST(ButunAyarDenetle, TasinanAyarlar) {
  // The third device has no key and is still accepted because it is marked `yerel`. A case below
  // refuses an empty key on an ordinary device.
  const std::string cihazlar =
      R"("cihazlar": [{"id": "1000", "ad": "Ana", "anahtar": "A", "ana": true}, {"id": "1001", "ad": "Ofis", "anahtar": "B"},
                      {"id": "1002", "ad": "Bu bilgisayar", "anahtar": "", "yerel": true}])";
  // Builds a whole settings object. `ek` holds further keys without braces; a non-empty
  // `cihazListesi` takes the place of the standard device list.
  auto ayar = [&](const std::string& ek, const std::string& cihazListesi = "") {
    return "{" + (cihazListesi.empty() ? cihazlar : R"("cihazlar": )" + cihazListesi) + (ek.empty() ? "" : ", " + ek) + "}";
  };
  // A list with a single device whose number is the part under test.
  auto tek = [](const std::string& id, const std::string& ek = "") {
    return R"([{"id": ")" + id + R"(", "ad": "A", "anahtar": "A")" + ek + "}]";
  };
  // A full path on this system, so that it is the move's refusal that speaks.
#ifdef _WIN32
  const std::string kBaskaKlasor = R"("kayit_klasor": "C:\\baska\\kayitlar")";
#else
  const std::string kBaskaKlasor = R"("kayit_klasor": "/home/baska/kayitlar")";
#endif
  // Device lists are refused for a number that isn't four digits, a number or key used twice, a
  // second main phone, a missing key or a name of 41 letters. The other cases are values that
  // differ from the defaults and fail the same checks as in a settings change.
  struct Durum {
    std::string metin;
    std::string ileti;  // empty: accepted
  } durumlar[] = {
      {ayar(""), ""},
      {ayar(R"("ajan_hatlar": [1, 8], "gunluk_sms": 0, "gunluk_dis_dk": 0, "hat_erisim": {"1": ["1001"]})"), ""},
      {ayar(kBaskaKlasor),
       "kayıt klasörü başka bir bilgisayarın yolu; taşıdıktan sonra Ayarlar'dan seçin"},
      {ayar(R"("kayit_klasor": "kayitlar")"), "kayıt klasörü tam yol olmalı (ör. D:\\Kayıtlar)"},
      {ayar(R"("hat_adlari": {"9": "Dokuz"})"), "hat adı 1-20 harf olmalı (hat 1-8)"},
      {ayar(R"("hat_erisim": {"1": ["1999"]})"), "hat erişiminde 1999 diye bir cihaz yok"},
      {ayar(R"("ajan_hatlar": [0])"), "ajan hattı 0 yok (1-8)"},
      {ayar(R"("gunluk_sms": -1)"), "günlük SMS sınırı eksi olamaz"},
      {ayar(R"("gunluk_dis_dk": -5)"), "günlük sınır eksi olamaz"},
      {ayar(R"("sira": {"1": [{"idler": ["1001"], "sure": 0}]})"), "çalma süresi 0-600 sn arasında olmalı"},
      {ayar(R"("muzik": "muzik.wav")"), "bekletme müziği: dosya okunmadan değiştirilemez"},
      {ayar("", tek("999")), "cihaz numarası 4 haneli bir sayı olmalı: \"999\""},
      {ayar("", tek("10000")), "cihaz numarası 4 haneli bir sayı olmalı: \"10000\""},
      {ayar("", tek("12a4")), "cihaz numarası 4 haneli bir sayı olmalı: \"12a4\""},
      {ayar("", R"([{"id": "1000", "anahtar": "A"}, {"id": "1000", "anahtar": "B"}])"), "1000 iki cihazda"},
      {ayar("", R"([{"id": "1000", "anahtar": "A", "ana": true}, {"id": "1001", "anahtar": "B", "ana": true}])"),
       "iki ana telefon var: 1000 ve 1001"},
      {ayar("", R"([{"id": "1000", "anahtar": "A"}, {"id": "1001", "anahtar": "A"}])"),
       "1001 cihazının anahtarı başka bir cihazda da var"},
      {ayar("", R"([{"id": "1000", "anahtar": ""}])"), "1000 cihazının anahtarı yok"},
      {ayar("", R"([{"id": "1000", "anahtar": "A", "ad": ")" + std::string(41, 'x') + R"("}])"),
       "1000 cihazının adı 40 harften uzun"},
  };
  for (const auto& d : durumlar) {
    Ayar a;
    // The text must parse, so a message that follows comes from the checks and not from the JSON
    // reader.
    ASSERT_FALSE(jsonOku(d.metin, a)) << d.metin;
    // No music file has been read beforehand, which is why the case that names one is refused.
    EXPECT_EQ(butunAyarDenetle(a, nullptr).mesaj, d.ileti) << d.metin;
  }
}

TEST(YerelNumara, IlkBos) {
  // Only the numbers matter to the search, so the other fields stay empty.
  auto ayar = [](std::vector<int> idler) {
    Ayar a;
    for (int id : idler) a.cihazlar.push_back(Cihaz{std::to_string(id), "", "", false, false, {}});
    return a;
  };
  std::vector<int> hepsi, biriBos;
  // Covers the whole range that is searched, once completely taken and once with a single gap at
  // 1050.
  for (int no = 1000; no <= 1099; ++no) {
    hepsi.push_back(no);
    if (no != 1050) biriBos.push_back(no);
  }
  // 1002 is tried first; if it is taken, the search starts at 1000 and not after 1002. So {1002}
  // gives 1000, and {1000, 1001, 1002} gives 1003. A device outside the range, such as 2000, has
  // no influence.
  struct {
    std::vector<int> var;
    std::optional<std::string> beklenen;
  } durumlar[] = {
      {{}, "1002"},
      {{1000, 1001, 1003}, "1002"},
      {{1002}, "1000"},
      {{1002, 1000}, "1001"},
      {{1000, 1001, 1002}, "1003"},
      {{1000, 1001, 1002, 1003, 2000}, "1004"},
      {biriBos, "1050"},
      {hepsi, std::nullopt},
  };
  for (const auto& d : durumlar) EXPECT_EQ(yerelNumara(ayar(d.var)), d.beklenen) << ::testing::PrintToString(d.var);
}

// The first window creates the device and saves it before it is added; every later one
// logs in as that device, replacing the window before it.
TEST_F(YonetimAyarTest, BilgisayarinTelefonuBirKezEklenir) {
  auto ilk = std::make_shared<SahteBaglanti>();
  ASSERT_EQ(yerelGiris(*s, ilk), Hata{});
  // The fixture has taken 1002 and the rest of 1000 to 1003, so the first free number is 1004. The
  // device has an empty key and is recognised by its `yerel` mark, the fifth value.
  const Cihaz beklenen{"1004", "Bu bilgisayar", "", false, true, Izin{.disArama = true}};
  EXPECT_EQ(canli().cihazlar.back(), beklenen);
  EXPECT_EQ(kayitli().cihazlar.back(), beklenen);
  // The mark must reach the file: without it the next login would not find the device and would
  // add another.
  EXPECT_NE(dosya().find("\"yerel\": true"), std::string::npos) << dosya();
  EXPECT_TRUE(gunlukte("bilgisayarın telefonu eklendi: 1004"));
  ASSERT_EQ(ilk->turler(), std::vector<std::string>{"hosgeldin"});
  EXPECT_EQ(ilk->giden[0].id, "1004");
  EXPECT_EQ(ilk->giden[0].ad, "Bu bilgisayar");

  auto ikinci = std::make_shared<SahteBaglanti>();
  ASSERT_EQ(yerelGiris(*s, ikinci), Hata{});
  // Four devices from the fixture and one for the computer: the second window has not added a
  // sixth.
  EXPECT_EQ(canli().cihazlar.size(), 5u);
  EXPECT_TRUE(ilk->kapandi);
  EXPECT_EQ(ikinci->son("hosgeldin").id, "1004");
  {
    KilitTut k(s->mu);
    // The number now leads to the second window's connection, not to the closed first one.
    EXPECT_EQ(s->cihazAlani.baglar.at("1004"), ikinci);
  }
}

// ---- deletion and permissions ----

TEST_F(YonetimAyarTest, SilmeHerBaglantiyiKaldirir) {
  auto b = bagla("1003");
  Ayar beklenen = canli();
  // Index 3 is 1003, the last device of the fixture.
  beklenen.cihazlar.erase(beklenen.cihazlar.begin() + 3);
  // The ring step that held only 1003 stays with an empty list and its 30 seconds; only the number
  // is removed, not the step.
  beklenen.sira = {{"1", {{{"1001", "1002"}, 20}, {{}, 30}}}, {"2", {{{"1002"}, 15}}}};
  beklenen.smsYon = {{"1", {{"1001"}, {}}}};
  beklenen.hatErisim = {{"1", {"1001"}}, {"2", {}}};
  ASSERT_EQ(cihazSil(*s, "1003"), Hata{});
  {
    std::lock_guard k(s->mu);
    EXPECT_EQ(s->cihazAlani.baglar.count("1003"), 0u);
    EXPECT_FALSE(s->hatAcikKilitli("1001", 2));  // an emptied access list leaves the line to the main phone
  }
  EXPECT_TRUE(ayniAyar(canli(), beklenen));
  EXPECT_EQ(dosya(), jsonYazGirintili(beklenen));
  EXPECT_TRUE(b->kapandi);
  EXPECT_TRUE(b->ayrildi);
  auto ayrildi = std::find(gunluk.begin(), gunluk.end(), "cihaz ayrıldı: 1003");
  auto iptal = std::find(gunluk.begin(), gunluk.end(), "cihaz iptal edildi: 1003 Cihaz 1003");
  // The disconnection is logged before the removal. std::find returns the end for a missing line,
  // so the two conditions together also prove that both lines exist.
  EXPECT_TRUE(ayrildi < iptal && iptal != gunluk.end());

  // A reference left to 1003 would make this unrelated change fail, since references are checked
  // with each settings change.
  EXPECT_EQ(degistir(R"({"kayit": true})"), Hata{});
  EXPECT_EQ(cihazSil(*s, "1003").mesaj, "1003 diye bir cihaz yok");
}

TEST_F(YonetimAyarTest, IzinDegisir) {
  auto b1001 = bagla("1001");
  auto b1002 = bagla("1002");
  b1002->sigar = 0;  // its queue is full
  // In order: outside calls, calls abroad, hidden number, SMS, lines. The log line below spells
  // out the same values by name.
  const Izin yeni{true, true, false, false, {1}};
  ASSERT_EQ(izinVer(*s, "1001", yeni), Hata{});
  EXPECT_EQ(gunluk.back(), "izin değişti: 1001 {dis_arama:true yurt_disi:true ozel_numara:false sms:false hatlar:[1]}");
  EXPECT_EQ(canli().cihazlar[1].izin, yeni);
  // Only the device concerned is told, with a single message that carries its new permissions.
  ASSERT_EQ(b1001->turler(), std::vector<std::string>{"izin"});
  EXPECT_EQ(b1001->giden[0].izin, yeni);
  auto a = ayarOku(veri);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->cihazlar[1].izin, yeni);

  ASSERT_EQ(izinVer(*s, "1002", yeni), Hata{});
  // The change itself succeeds; the device that can't take the message is disconnected instead of
  // keeping its old permissions.
  EXPECT_TRUE(b1002->kapandi);
  ASSERT_EQ(izinVer(*s, "1003", yeni), Hata{});  // not connected: stored only
  EXPECT_EQ(canli().cihazlar[3].izin, yeni);
  EXPECT_EQ(izinVer(*s, "1999", yeni).mesaj, "1999 diye bir cihaz yok");
}

}  // namespace
}  // namespace santral
