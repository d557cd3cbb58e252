// SMS through the main phone and the line reports and line settings it exchanges, driven
// in process through the device command table with fake connections.
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "santral/sahte_baglanti.h"
#include "santral/santral.h"
#include "santral/santral_testi.h"
#include "santral/sms_hat.h"
#include "santral/temel/dosya.h"
#include "santral/yonetim_ayar.h"

namespace santral {
namespace {

namespace fs = std::filesystem;

// A local wall-clock time.
SistemSaati::time_point yerelSaat(int yil, int ay, int gun, int saat, int dakika) {
  std::tm t{};
  // std::tm counts years from 1900 and months from 0, so 10 March 2026 becomes 126, 2 and 10.
  t.tm_year = yil - 1900;
  t.tm_mon = ay - 1;
  t.tm_mday = gun;
  t.tm_hour = saat;
  t.tm_min = dakika;
  // A negative value lets mktime find out whether daylight saving applies; a fixed 0 could shift
  // summer times by an hour.
  t.tm_isdst = -1;
  return SistemSaati::from_time_t(std::mktime(&t));
}

std::vector<std::string> dosyaSatirlari(const std::string& yol) {
  std::ifstream f(yol);
  std::vector<std::string> satirlar;
  for (std::string s; std::getline(f, s);) satirlar.push_back(s);
  return satirlar;
}

// 1001 is the main phone; 1002 and 1003 have the SMS permission, 1004 does not. All are
// connected.
class SmsTest : public SantralTesti {
 protected:
  void kur() override {
    // Held for the settings and the logins, but released around ayarYaz, which works from the copy
    // in kayit.
    std::unique_lock k(s->mu);
    for (const char* id : {"1001", "1002", "1003", "1004"}) {
      // id is a const char*, so one side has to be a std::string; otherwise addresses would be
      // compared.
      bool sms = id != std::string("1004");
      // No device, not even 1001, may write to foreign or special numbers, which GondermeRetleri
      // relies on.
      s->ayarAlani.ayar.cihazlar.push_back(Cihaz{id, std::string("Cihaz ") + id, std::string("K") + id,
                                       id == std::string("1001"), false, Izin{true, false, false, sms, {}}});
    }
    const Ayar kayit = s->ayarAlani.ayar;
    k.unlock();  // no file is written under the exchange's lock
    ASSERT_FALSE(ayarYaz(veri, kayit));
    k.lock();
    baglan();
  }
  // Gives each device a new fake connection, and is called again after a restart with ac(). The
  // final temizle leaves out whatever the login sent.
  void baglan() {
    for (const Cihaz& c : s->ayarAlani.ayar.cihazlar) {
      auto b = std::make_shared<SahteBaglanti>();
      b->anahtar = c.anahtar;
      s->girisYapKilitli(b, c);
      tel[c.id] = b;
    }
    temizle();
  }
  void temizle() {
    for (auto& [id, b] : tel) b->giden.clear();
  }

  // Returns the error text of the command, "" when it was accepted. A zaman of 0 makes the
  // exchange use its own clock.
  std::string gelen(int hat, const std::string& numara, const std::string& metin, bool kodSms = false,
                    std::int64_t zaman = 0) {
    Mesaj m = mesaj("sms_gelen");
    m.hat = hat;
    m.numara = numara;
    m.metin = metin;
    m.kodSms = kodSms;
    m.zaman = zaman;
    return komut("1001", m);
  }
  std::string gonder(const std::string& id, int hat, const std::string& numara, const std::string& metin) {
    Mesaj m = mesaj("sms_gonder");
    m.hat = hat;
    m.numara = numara;
    m.metin = metin;
    return komut(id, m);
  }
  std::string sonuc(const std::string& id, const std::string& no, const std::string& durum) {
    Mesaj m = mesaj("sms_sonuc");
    m.id = no;
    m.durum = durum;
    return komut(id, m);
  }
  // The devices that were sent SMS `no` (in any state) as an "sms" message.
  std::set<std::string> alanlar(const std::string& no) {
    // A set, so a device that got several states of one SMS counts once. Messages from before the
    // last temizle are not seen.
    std::set<std::string> a;
    for (const auto& [id, b] : tel)
      for (const Mesaj& m : b->giden)
        if (m.t == "sms" && m.sms && m.sms->no == no) a.insert(id);
    return a;
  }
  std::vector<std::string> liste(const std::string& id) {
    tel.at(id)->giden.clear();
    EXPECT_EQ(komut(id, mesaj("sms_liste")), "");
    std::vector<std::string> nolar;
    for (const SMS& x : tel.at(id)->son("sms_liste").smsler) nolar.push_back(x.no);
    return nolar;
  }
  SMS bellekte(const std::string& no) {
    KilitTut k(s->mu);
    for (const SMS& x : s->hatAlani.smsler)
      if (x.no == no) return x;
    // An unknown identifier gives an empty record, so a comparison with filled fields fails
    // instead of reading a missing element.
    return {};
  }
};

// Rows with a code word probe the digits: 4 and 8 in a row are enough, 2 and 9 are not, and the
// letter in "12a3" breaks the run. Six digits without a code word are rejected too.
TEST(SmsKod, DogrulamaKoduTanima) {
  struct {
    const char* metin;
    bool kod;
  } durumlar[] = {
      {"Doğrulama kodunuz: 482913", true},
      {"DOĞRULAMA 482913", true},
      {"Your verification code is 1234.", true},
      {"OTP:12345678", true},
      {"Onay kodu 12", false},              // too few digits
      {"Kod 123456789", false},             // nine digits in a row
      {"Siparişiniz 482913 kargoda", false},  // no code word
      {"Şifre 12a3", false},
      {"", false},
  };
  for (const auto& d : durumlar) EXPECT_EQ(kodMu(d.metin), d.kod) << d.metin;
}

TEST_F(SmsTest, GelenSmsKaydiVeDogrulamaKoduYonu) {
  {
    KilitTut k(s->mu);
    s->ayarAlani.ayar.smsYon["1"].kod = {"1002"};
    saatiDegistir([] { return SistemSaati::time_point(std::chrono::milliseconds(1'700'000'000'123)); });
  }
  // A code SMS on line 1 reaches only the main phone and 1002.
  ASSERT_EQ(gelen(1, "BANKA", "Doğrulama kodunuz 482913"), "");
  // 1003 has the SMS permission, but for a code SMS only the kod list counts.
  EXPECT_EQ(alanlar("s1"), (std::set<std::string>{"1001", "1002"}));
  SMS kod = bellekte("s1");
  EXPECT_TRUE(kod.kod);
  EXPECT_EQ(kod.yon, "gelen");
  EXPECT_EQ(kod.zaman, 1'700'000'000'123);
  EXPECT_TRUE(gunlukte("SMS geldi: hat 1 (doğrulama kodu)"));

  // The flag makes any text a code SMS; the phone's own time is kept.
  ASSERT_EQ(gelen(1, "BANKA", "merhaba", true, 42), "");
  EXPECT_TRUE(bellekte("s2").kod);
  EXPECT_EQ(bellekte("s2").zaman, 42);

  // An ordinary SMS on line 1 (no "sms" list): every device with the SMS permission.
  ASSERT_EQ(gelen(1, "05321234567", "Toplantı 15:00'te"), "");
  EXPECT_EQ(alanlar("s3"), (std::set<std::string>{"1001", "1002", "1003"}));
  EXPECT_TRUE(gunlukte("SMS geldi: hat 1"));

  // Line 2 routes ordinary SMS to 1003 only; then its access is given to 1002 alone, which
  // hides it from 1003 and, lacking a place in the routing list, leaves 1002 out too.
  {
    KilitTut k(s->mu);
    s->ayarAlani.ayar.smsYon["2"].sms = {"1003"};
  }
  ASSERT_EQ(gelen(2, "05321234567", "ikinci hat"), "");
  EXPECT_EQ(alanlar("s4"), (std::set<std::string>{"1001", "1003"}));
  {
    KilitTut k(s->mu);
    s->ayarAlani.ayar.hatErisim["2"] = {"1002"};
  }
  ASSERT_EQ(gelen(2, "05321234567", "erişim"), "");
  EXPECT_EQ(alanlar("s5"), (std::set<std::string>{"1001"}));

  EXPECT_EQ(liste("1001"), (std::vector<std::string>{"s1", "s2", "s3", "s4", "s5"}));
  EXPECT_EQ(liste("1002"), (std::vector<std::string>{"s1", "s2", "s3"}));
  EXPECT_EQ(liste("1003"), (std::vector<std::string>{"s3"}));
  EXPECT_EQ(liste("1004"), (std::vector<std::string>{}));
}

TEST_F(SmsTest, GelenSmsDenetimi) {
  const std::string kirkHarf(40, 'A');
  struct {
    const char* cihaz;
    int hat;
    std::string numara;
    std::string metin;
    const char* hata;
  } durumlar[] = {
      {"1002", 1, "0532", "x", "yalnız ana telefon"},
      {"1001", 0, "0532", "x", "geçersiz SMS"},
      {"1001", 9, "0532", "x", "geçersiz SMS"},
      {"1001", 1, "", "x", "geçersiz SMS"},
      {"1001", 1, kirkHarf + "B", "x", "geçersiz SMS"},
      {"1001", 1, "0532", std::string(5001, 'x'), "geçersiz SMS"},
      {"1001", 8, "Ğ" + std::string(39, 'A'), "", ""},     // 40 characters, 41 bytes
      {"1001", 1, "0532", [] { std::string m; for (int i = 0; i < 5000; ++i) m += "ş"; return m; }(), ""},
  };
  for (const auto& d : durumlar) {
    Mesaj m = mesaj("sms_gelen");
    m.hat = d.hat;
    m.numara = d.numara;
    m.metin = d.metin;
    EXPECT_EQ(komut(d.cihaz, m), d.hata) << d.hat << " " << d.numara.size() << " " << d.metin.size();
  }
  KilitTut k(s->mu);
  // One record for each of the two accepted rows; their numbers s1 and s2 show that refusals used
  // none up.
  ASSERT_EQ(s->hatAlani.smsler.size(), 2u);
  EXPECT_EQ(s->hatAlani.smsler[0].no, "s1");
  EXPECT_EQ(s->hatAlani.smsler[1].no, "s2");
}

TEST_F(SmsTest, GonderilenSmsVeSonucu) {
  {
    KilitTut k(s->mu);
    s->ayarAlani.ayar.smsYon["1"].sms = {"1003"};
  }
  ASSERT_EQ(gonder("1002", 1, "  0532 123 45 67 ", "\t Merhaba dünya \n"), "");
  Mesaj yolla = tel["1001"]->son("sms_yolla");
  ASSERT_TRUE(yolla.sms);
  SMS beklenen{"s1", yolla.sms->zaman, "giden", 1, "0532 123 45 67", "Merhaba dünya", false, "1002", "bekliyor"};
  EXPECT_EQ(*yolla.sms, beklenen);
  EXPECT_EQ(bellekte("s1"), beklenen);
  // The sender sees its own SMS although the line's list names only 1003.
  EXPECT_EQ(alanlar("s1"), (std::set<std::string>{"1001", "1002", "1003"}));
  EXPECT_TRUE(gunlukte("SMS gönderiliyor: 1002 (hat 1)"));
  temizle();

  struct {
    const char* cihaz;
    const char* no;
    const char* durum;
    const char* hata;
  } durumlar[] = {
      {"1002", "s1", "gitti", "yalnız ana telefon"},
      {"1001", "s9", "gitti", "böyle bir SMS yok"},
      {"1001", "s1", "tamam", "geçersiz SMS durumu"},
      {"1001", "s1", "Gitti", "geçersiz SMS durumu"},
      {"1001", "s1", "", "geçersiz SMS durumu"},
      {"1001", "s1", "hata: bakiye yetersiz", ""},
      {"1001", "s1", "gitti", ""},
  };
  // The rows build on one another: the refused ones leave s1 pending, then a failure is recorded
  // and is itself replaced by "gitti". An empty hata marks an accepted row, and only there the
  // stored and the sent state are compared.
  for (const auto& d : durumlar) {
    EXPECT_EQ(sonuc(d.cihaz, d.no, d.durum), d.hata) << d.durum;
    if (!*d.hata) {
      EXPECT_EQ(bellekte("s1").durum, d.durum);
      ASSERT_TRUE(tel["1002"]->son("sms").sms);
      EXPECT_EQ(tel["1002"]->son("sms").sms->durum, d.durum);
    }
  }
  EXPECT_EQ(alanlar("s1"), (std::set<std::string>{"1001", "1002", "1003"}));
  EXPECT_EQ(liste("1002"), (std::vector<std::string>{"s1"}));
  EXPECT_EQ(liste("1004"), (std::vector<std::string>{}));

  // Received SMS cannot be given an outcome.
  ASSERT_EQ(gelen(1, "0532", "selam"), "");
  EXPECT_EQ(sonuc("1001", "s2", "gitti"), "böyle bir SMS yok");
  // Each state is a new line of the file.
  std::vector<std::string> durumlarDosyada;
  s->siraliYazici().bekle();  // the lines are appended after the lock
  // The file keeps the whole history, while memory holds one record for s1. The received s2 has a
  // line too and is filtered out.
  for (const std::string& satir : dosyaSatirlari(veri + "/sms.jsonl")) {
    SMS x;
    ASSERT_FALSE(jsonOku(satir, x)) << satir;
    if (x.no == "s1") durumlarDosyada.push_back(x.durum);
  }
  EXPECT_EQ(durumlarDosyada, (std::vector<std::string>{"bekliyor", "hata: bakiye yetersiz", "gitti"}));
}

TEST_F(SmsTest, GondermeRetleri) {
  {
    KilitTut k(s->mu);
    s->ayarAlani.ayar.hatErisim["2"] = {"1003"};
    s->hatAlani.hatlar = {{1, "", ""}, {2, "", ""}, {3, "", ""}};
  }
  // 1000 characters in 2000 bytes: exactly the longest text allowed, and one more "x" is too long.
  std::string bin;
  for (int i = 0; i < 1000; ++i) bin += "ş";
  struct {
    const char* cihaz;
    int hat;
    std::string numara;
    std::string metin;
    const char* hata;
  } durumlar[] = {
      {"1004", 1, "05321234567", "x", "bu cihazın SMS izni yok"},
      {"1002", 0, "05321234567", "x", "geçersiz hat"},
      {"1002", 9, "05321234567", "x", "geçersiz hat"},
      {"1002", 2, "05321234567", "x", "bu cihaz 2. hattı kullanamaz"},
      {"1002", 4, "05321234567", "x", "ana telefonda 4. hat yok"},
      {"1002", 1, "0532abc4567", "x", "geçersiz numara"},
      {"1002", 1, "   ", "x", "geçersiz numara"},
      {"1002", 1, std::string(21, '5'), "x", "geçersiz numara"},
      {"1002", 1, "05321234567", " \n ", "mesaj 1-1000 harf olmalı"},
      {"1002", 1, "05321234567", bin + "x", "mesaj 1-1000 harf olmalı"},
      {"1002", 1, "112", "x", "acil numaraya SMS gönderilmez"},
      {"1002", 1, " 1 1 2 ", "x", "acil numaraya SMS gönderilmez"},
      {"1002", 1, "0900 123 45 67", "x", "bu cihazın 0900'lü ve kısa numaralara izni yok"},
      {"1002", 1, "+44 20 1234 5678", "x", "bu cihazın yurt dışı izni yok"},
      {"1002", 1, "0532 123 45 67", bin, ""},
      {"1001", 4, "05321234567", "x", "ana telefonda 4. hat yok"},
      {"1001", 2, "+44 20 1234 5678", "x", "bu cihazın yurt dışı izni yok"},
  };
  for (const auto& d : durumlar)
    EXPECT_EQ(gonder(d.cihaz, d.hat, d.numara, d.metin), d.hata) << d.cihaz << " hat " << d.hat << " " << d.numara;
  EXPECT_TRUE(gunlukte("SMS reddedildi: 1002 (hat 1): acil numaraya SMS gönderilmez"));
  {
    KilitTut k(s->mu);
    // Only the row with the empty error was stored and counted, and it got s1, because refusals
    // return before the counter is raised.
    ASSERT_EQ(s->hatAlani.smsler.size(), 1u);
    EXPECT_EQ(s->hatAlani.smsler[0].no, "s1");
    EXPECT_EQ(s->ayarAlani.kullanim.sms, 1);
  }

  // The sending operation for the assistant: not a device, so line access does not apply.
  {
    KilitTut k(s->mu);
    auto no = smsYollaKilitli(*s, "MCP", false, 2, "05321234567", "rapor", Izin{false, false, false, true, {}});
    ASSERT_TRUE(no) << no.error().mesaj;
    EXPECT_EQ(*no, "s2");
  }
  EXPECT_EQ(bellekte("s2").kimden, "MCP");

  // Without the main phone nothing is stored or counted.
  {
    KilitTut k(s->mu);
    s->ayrilKilitli(tel["1001"]);
  }
  EXPECT_EQ(gonder("1002", 1, "05321234567", "x"), "ana telefon bağlı değil");
  KilitTut k(s->mu);
  // Both still 2: the lost connection is noticed before the record is built, the usage raised or a
  // line queued.
  EXPECT_EQ(s->hatAlani.smsler.size(), 2u);
  EXPECT_EQ(s->ayarAlani.kullanim.sms, 2);
}

TEST_F(SmsTest, AnaTelefonKuyruguDoluysaSmsBasarisiz) {
  // gonder on the connection then fails and closes it. As smsYollaKilitli stores and counts only
  // after a successful hand-over, the SMS is neither kept nor charged.
  tel["1001"]->sigar = 0;  // the next message does not fit
  EXPECT_EQ(gonder("1002", 1, "05321234567", "x"), "ana telefon bağlı değil");
  EXPECT_TRUE(tel["1001"]->kapandi);
  KilitTut k(s->mu);
  EXPECT_TRUE(s->hatAlani.smsler.empty());
  EXPECT_EQ(s->ayarAlani.kullanim.sms, 0);
}

TEST_F(SmsTest, GunlukSinirVeGeceYarisi) {
  // Read through a reference by the clock below, so assigning a new time later moves the
  // exchange's clock.
  SistemSaati::time_point simdi = yerelSaat(2026, 3, 10, 23, 58);
  {
    KilitTut k(s->mu);
    saatiDegistir([&] { return simdi; });
    s->ayarAlani.ayar.gunlukSms = 2;
  }
  // The limit belongs to the exchange, not to a device: one SMS each from 1002 and 1003 fills it,
  // and the third is refused although it is only the second of 1002.
  EXPECT_EQ(gonder("1002", 1, "05321234567", "bir"), "");
  EXPECT_EQ(gonder("1003", 1, "05321234567", "iki"), "");
  EXPECT_EQ(gonder("1002", 1, "05321234567", "üç"), "günlük SMS sınırı doldu");
  s->siraliYazici().bekle();  // kullanim.json is written after the lock
  Kullanim dosyada = kullanimOku(veri);
  EXPECT_EQ(dosyada.gun, "2026-03-10");
  EXPECT_EQ(dosyada.sms, 2);

  // Three minutes later the date has changed, so the count starts again and the text refused
  // before goes out as the first SMS of the new day.
  simdi = yerelSaat(2026, 3, 11, 0, 1);
  EXPECT_EQ(gonder("1002", 1, "05321234567", "üç"), "");
  s->siraliYazici().bekle();
  EXPECT_EQ(kullanimOku(veri).sms, 1);
  EXPECT_EQ(kullanimOku(veri).gun, "2026-03-11");

  // Below 1 there is no limit.
  {
    KilitTut k(s->mu);
    s->ayarAlani.ayar.gunlukSms = 0;
    s->ayarAlani.kullanim.sms = 1000;
  }
  EXPECT_EQ(gonder("1002", 1, "05321234567", "sınırsız"), "");
}

TEST_F(SmsTest, YenidenBaslayincaKayitlarVeNumaralar) {
  ASSERT_EQ(gonder("1002", 1, "05321234567", "ilk"), "");
  ASSERT_EQ(gelen(1, "0532", "gelen"), "");
  ASSERT_EQ(sonuc("1001", "s1", "hata: şebeke yok"), "");
  // The exchange's own three lines have to be in the file before the test adds its lines behind
  // them.
  s->siraliYazici().bekle();
  {
    // Lines the loader must step over, and records with higher counters.
    std::ofstream f(veri + "/sms.jsonl", std::ios::app);
    // In turn: text that is no JSON, a record without identifier, s7 with a carriage return, a
    // line of 2 MiB against a limit of 1 MiB, s5 out of order, and an empty line. Only s7 and s5
    // are to be loaded.
    f << "bozuk satır\n"
      << R"({"zaman":5,"yon":"gelen","hat":1,"numara":"x","metin":"numarasız"})" << "\n"
      << R"({"no":"s7","zaman":7,"yon":"gelen","hat":1,"numara":"x","metin":"yedi"})" << "\r\n"
      << std::string(2 << 20, 'x') << "\n"
      << R"({"no":"s5","zaman":5,"yon":"gelen","hat":1,"numara":"x","metin":"beş"})" << "\n"
      << "\n";
  }
  ASSERT_TRUE(ac());
  baglan();
  {
    KilitTut k(s->mu);
    std::vector<std::string> nolar;
    for (const SMS& x : s->hatAlani.smsler) nolar.push_back(x.no);
    // s1 keeps its first place although its outcome is a later line, and s7 stays ahead of s5: the
    // file's order counts, not the number.
    EXPECT_EQ(nolar, (std::vector<std::string>{"s1", "s2", "s7", "s5"}));
    // The highest counter, not the last one read, so that the next SMS becomes s8.
    EXPECT_EQ(s->hatAlani.smsSayac, 7u);
    EXPECT_EQ(s->hatAlani.smsler[0].durum, "hata: şebeke yok");
    EXPECT_EQ(s->hatAlani.smsler[0].kimden, "1002");
  }
  ASSERT_EQ(gelen(1, "0532", "sonraki"), "");
  EXPECT_EQ(tel["1001"]->son("sms").sms->no, "s8");
  ASSERT_EQ(sonuc("1001", "s1", "gitti"), "");
  EXPECT_EQ(tel["1002"]->son("sms").sms->durum, "gitti");
}

// A crash cut the last line of sms.jsonl. The next SMS must start a line of its own: it
// is still there after a restart, and its number is not issued again.
TEST_F(SmsTest, YarimKalanSonSatirSonrakiSmsiYutmaz) {
  // The first 30 bytes end inside the value of "yon", so that record is lost and s3 is free again.
  // With only the line end cut off the record is complete and read, and the next number is 4.
  const std::string tam = R"({"no":"s3","zaman":3,"yon":"gelen","hat":1,"numara":"x","metin":"üç"})";
  struct {
    const char* ad;
    std::string kuyruk;
    int yeniNo;  // the counter the next SMS gets
  } durumlar[] = {
      {"yarım kayıt", tam.substr(0, 30), 3},
      {"yalnız satır sonu eksik", tam, 4},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    s->siraliYazici().bekle();  // the last round's SMS is on disk before the file is rewritten
    {
      std::ofstream f(veri + "/sms.jsonl", std::ios::trunc);
      f << R"({"no":"s1","zaman":1,"yon":"gelen","hat":1,"numara":"x","metin":"bir"})" << "\n"
        << R"({"no":"s2","zaman":2,"yon":"gelen","hat":1,"numara":"x","metin":"iki"})" << "\n"
        << d.kuyruk;
    }
    gunluk.clear();
    ASSERT_TRUE(ac());
    baglan();
    EXPECT_TRUE(gunlukte("yarım kalan son satır kapatıldı: sms.jsonl"));
    const std::string yeni = "s" + std::to_string(d.yeniNo);
    ASSERT_EQ(gelen(1, "0532", "yeni"), "");
    EXPECT_EQ(tel["1001"]->son("sms").sms->no, yeni);

    // The second restart reads the new SMS back from disk. Had it been joined to the broken line,
    // it would be absent here and its number would be given out a second time.
    ASSERT_TRUE(ac());
    baglan();
    EXPECT_EQ(bellekte(yeni).metin, "yeni");
    ASSERT_EQ(gelen(1, "0532", "sonraki"), "");
    EXPECT_EQ(tel["1001"]->son("sms").sms->no, "s" + std::to_string(d.yeniNo + 1));
  }
}

TEST_F(SmsTest, BellekteEnFazlaIkiBin) {
  for (int i = 0; i < 2001; ++i) ASSERT_EQ(gelen(1, "0532", "mesaj " + std::to_string(i)), "");
  // Run twice, before and after a restart, because trimming in smsYazKilitli and in smsOku must
  // give the same records.
  auto kontrol = [&] {
    KilitTut k(s->mu);
    ASSERT_EQ(s->hatAlani.smsler.size(), kSmsBellek);
    // 2001 SMS against 2000 places push out exactly one, the oldest.
    EXPECT_EQ(s->hatAlani.smsler.front().no, "s2");
    EXPECT_EQ(s->hatAlani.smsler.back().no, "s2001");
    auto hepsi = smsListeKilitli(*s, "1001", 5000);
    ASSERT_EQ(hepsi.size(), kSmsBellek);
    EXPECT_EQ(hepsi.front().no, "s2");
    auto son = smsListeKilitli(*s, "1002", 300);
    ASSERT_EQ(son.size(), 300u);
    // The newest 300 end at 2001, so they begin at 2001 - 300 + 1 = 1702.
    EXPECT_EQ(son.front().no, "s1702");
    EXPECT_EQ(son.back().no, "s2001");
  };
  kontrol();
  s->siraliYazici().bekle();  // the lines are appended after the lock
  auto satirlar = dosyaSatirlari(veri + "/sms.jsonl");
  ASSERT_EQ(satirlar.size(), 2001u);
  EXPECT_NE(satirlar.front().find(R"("no":"s1")"), std::string::npos);
  ASSERT_TRUE(ac());
  kontrol();
  KilitTut k(s->mu);
  EXPECT_EQ(s->hatAlani.smsSayac, 2001u);
}

TEST_F(SmsTest, DosyaYazilamazsaKayitKaybolmaz) {
  fs::create_directory(veri + "/sms.jsonl");  // cannot be opened for appending
  ASSERT_EQ(gelen(1, "0532", "Onay kodu 123456"), "");
  ASSERT_EQ(gonder("1002", 1, "05321234567", "giden"), "");
  ASSERT_EQ(sonuc("1001", "s2", "gitti"), "");
  // A code SMS with no kod list for its line goes to the main phone alone.
  EXPECT_EQ(alanlar("s1"), (std::set<std::string>{"1001"}));
  EXPECT_EQ(tel["1002"]->son("sms").sms->durum, "gitti");
  EXPECT_TRUE(bellekte("s1").kod);
  EXPECT_EQ(bellekte("s2").durum, "gitti");
  s->siraliYazici().bekle();  // the failure is met by the writer thread
  EXPECT_TRUE(std::any_of(gunluk.begin(), gunluk.end(),
                          [](const std::string& g) { return g.starts_with("sms yazılamadı: "); }));
}

// ---- lines and line settings ----

using HatTest = SmsTest;

TEST_F(HatTest, HatBildirimiSuzulur) {
  std::string otuzBes;
  // 35 characters of two bytes each; the expected name keeps 60 bytes, that is 30 characters.
  for (int i = 0; i < 35; ++i) otuzBes += "ç";
  struct {
    std::vector<HatBilgi> gelen;
    std::vector<HatBilgi> kalan;
  } durumlar[] = {
      {{{0, "", ""}, {1, "", ""}, {2, "", ""}, {3, "", ""}, {4, "", ""}, {5, "", ""}, {6, "", ""}, {7, "", ""},
        {8, "", ""}},
       {{1, "", ""}, {2, "", ""}, {3, "", ""}, {4, "", ""}, {5, "", ""}, {6, "", ""}, {7, "", ""}}},
      {{{2, "", ""}, {9, "", ""}, {1, "", ""}, {-1, "", ""}}, {{2, "", ""}, {1, "", ""}}},
      {{{1, otuzBes, "+90 532 123 45 67"}}, {{1, otuzBes.substr(0, 60), "+90 532 123 45 67"}}},
      {{{1, "Turkcell", "0532ABC"}, {2, "Vodafone", "+905321234567890123456"}},
       {{1, "Turkcell", ""}, {2, "Vodafone", ""}}},
      {{}, {}},
  };
  // Line numbers out of range are dropped and the given order is kept: 2, 9, 1, -1 leaves 2, 1. A
  // bad telephone number, with letters or longer than 20 characters, is blanked but its line
  // stays.
  for (const auto& d : durumlar) {
    Mesaj m = mesaj("hatlar");
    m.hatlar = d.gelen;
    // Makes sure the izin messages checked below come from this round; they are expected even when
    // the list is empty.
    temizle();
    EXPECT_EQ(komut("1001", m), "");
    KilitTut k(s->mu);
    EXPECT_EQ(s->hatAlani.hatlar, d.kalan);
    EXPECT_TRUE(gunlukte(fmt::format("ana telefonun hatları: {} SIM", d.kalan.size())));
    for (const auto& [id, b] : tel) EXPECT_TRUE(b->son("izin").izin.has_value()) << id;
  }
  Mesaj m = mesaj("hatlar");
  m.hatlar = {{1, "", ""}};
  EXPECT_EQ(komut("1002", m), "yalnız ana telefon");
  KilitTut k(s->mu);
  EXPECT_TRUE(s->hatAlani.hatlar.empty());
}

TEST_F(HatTest, HatAyariOkuma) {
  EXPECT_EQ(komut("1002", mesaj("ayar_al")), "hat ayarını yalnız ana telefon okur");
  // son gives a message with an empty t when none of that kind was sent.
  EXPECT_TRUE(tel["1002"]->son("ayar").t.empty());

  ASSERT_EQ(komut("1001", mesaj("ayar_al")), "");
  Json a = Json::parse(tel["1001"]->son("ayar").ayar.metin);
  // Compared as text, so the order of the keys counts too. Settings without a value appear as
  // null, while ana and sms are written for a device only when true, as 1004 shows.
  EXPECT_EQ(a.dump(),
            R"({"sira":null,"hat_adlari":{"1":"Hat 1","2":"Hat 2"},"sms_yon":null,"ajan_hatlar":null,)"
            R"("hat_erisim":null,"calma_sure":40,"hatlar":null,"cihazlar":[{"id":"1001","ad":"Cihaz 1001",)"
            R"("ana":true,"sms":true},{"id":"1002","ad":"Cihaz 1002","sms":true},{"id":"1003","ad":"Cihaz 1003",)"
            R"("sms":true},{"id":"1004","ad":"Cihaz 1004"}]})");

  {
    KilitTut k(s->mu);
    s->ayarAlani.ayar.sira = {{"1", {{{"1002"}, 20}}}};
    s->ayarAlani.ayar.smsYon["1"].kod = {"1002"};
    s->ayarAlani.ayar.ajanHatlar = {2};
    s->ayarAlani.ayar.hatErisim["2"] = {"1003"};
    s->hatAlani.hatlar = {{1, "Turkcell", "0532"}};
  }
  ASSERT_EQ(komut("1001", mesaj("ayar_al")), "");
  a = Json::parse(tel["1001"]->son("ayar").ayar.metin);
  EXPECT_EQ(a["sira"].dump(), R"({"1":[{"idler":["1002"],"sure":20}]})");
  EXPECT_EQ(a["sms_yon"].dump(), R"({"1":{"kod":["1002"]}})");
  EXPECT_EQ(a["ajan_hatlar"].dump(), "[2]");
  EXPECT_EQ(a["hat_erisim"].dump(), R"({"2":["1003"]})");
  EXPECT_EQ(a["hatlar"].dump(), R"([{"no":1,"operator":"Turkcell","numara":"0532"}])");
}

TEST_F(HatTest, HatAyariYazma) {
  auto yaz = [&](const std::string& id, const std::string& ham) {
    Mesaj m = mesaj("ayar_yaz");
    m.ayar.metin = ham;
    return komut(id, m);
  };
  struct {
    const char* cihaz;
    const char* ham;
    const char* hata;  // "*" : any decoder error
  } retler[] = {
      {"1002", R"({"hat_adlari":{"1":"Ofis"}})", "hat ayarını yalnız ana telefon değiştirir"},
      {"1001", R"({"calma_sure":10})", "değişecek hat ayarı yok"},
      {"1001", R"({"cihazlar":[],"hatlar":[],"gunluk_sms":1})", "değişecek hat ayarı yok"},
      {"1001", "null", "değişecek hat ayarı yok"},
      {"1001", R"({"sms_yon":{"1":{"kod":["9999"]}}})", "SMS yönünde 9999 diye bir cihaz yok"},
      {"1001", R"({"hat_adlari":{"1":"Ofis"})", "*"},
      {"1001", "[1]", "*"},
  };
  // Keys that are not line settings do not count as a change, even calma_sure, which 1001 does get
  // to read. For broken JSON only the beginning of the message is compared, as the rest depends on
  // the decoder.
  for (const auto& r : retler) {
    std::string h = yaz(r.cihaz, r.ham);
    if (std::string(r.hata) == "*") EXPECT_TRUE(h.starts_with("JSON çözülemedi")) << r.ham << ": " << h;
    else EXPECT_EQ(h, r.hata) << r.ham;
  }
  {
    KilitTut k(s->mu);
    EXPECT_EQ(s->ayarAlani.ayar.hatAdlari, (std::map<std::string, std::string>{{"1", "Hat 1"}, {"2", "Hat 2"}}));
    EXPECT_EQ(s->ayarAlani.ayar.gunlukSms, 100);
  }
  temizle();

  // hat_adlari is replaced as a whole, so name 2 disappears and 3 is added. The other two keys are
  // ignored without an error, because one usable key is enough.
  ASSERT_EQ(yaz("1001", R"({"hat_adlari":{"1":"Ofis","3":"Depo"},"calma_sure":10,"cihazlar":[]})"), "");
  {
    KilitTut k(s->mu);
    EXPECT_EQ(s->ayarAlani.ayar.hatAdlari, (std::map<std::string, std::string>{{"1", "Ofis"}, {"3", "Depo"}}));
    EXPECT_EQ(s->ayarAlani.ayar.calmaSure, 40);
    EXPECT_EQ(s->ayarAlani.ayar.cihazlar.size(), 4u);
  }
  // Read without waiting for the writer thread: the settings file is saved before the command
  // returns.
  EXPECT_EQ(Json::parse(dosyaOku(veri + "/ayar.json").value())["hat_adlari"].dump(), R"({"1":"Ofis","3":"Depo"})");
  EXPECT_TRUE(gunlukte("hat ayarı ana telefondan değişti"));
  // The main phone is sent the new line settings; the others are not.
  EXPECT_EQ(Json::parse(tel["1001"]->son("ayar").ayar.metin)["hat_adlari"].dump(), R"({"1":"Ofis","3":"Depo"})");
  EXPECT_TRUE(tel["1002"]->son("ayar").t.empty());
}

TEST_F(HatTest, AyarDegisinceAnaTelefonaBildirilir) {
  // No error means accepted. gunluk_sms is not a line setting the main phone can write, yet a
  // change of it is reported to 1001 too.
  ASSERT_FALSE(ayarDegistir(*s, R"({"gunluk_sms":5})"));
  {
    std::lock_guard k(s->mu);
    EXPECT_EQ(tel["1001"]->son("ayar").t, "ayar");
    // Cleared so that a message from the accepted change is not taken for one from the refused
    // change below.
    tel["1001"]->giden.clear();
  }
  EXPECT_TRUE(ayarDegistir(*s, R"({"gunluk_sms":-1})"));
  std::lock_guard k(s->mu);
  EXPECT_TRUE(tel["1001"]->son("ayar").t.empty());
}

}  // namespace
}  // namespace santral
