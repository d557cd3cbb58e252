// The call engine in process: calls and legs, the number plan, answering and hanging up,
// outside lines, voicemail, recording, history and the mixing pass, driven through fake
// connections (timers do not run here: nothing serves the I/O context).
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "santral/arama.h"
#include "santral/dis_hat.h"
#include "santral/durum.h"
#include "santral/kayit.h"
#include "santral/sahte_baglanti.h"
#include "santral/santral.h"
#include "santral/santral_testi.h"
#include "santral/temel/dosya.h"

namespace santral {
namespace {

// Drives the call engine in one process through fake phones and checks the messages they receive,
// the engine's call table, its history, log lines and recorded files. A command goes in as a named
// device, the reply is read back as the last message of a kind on that device's connection, and
// audio moves when a test runs a mixing pass by hand. The tests share the exchange and the map of
// fake phones, and touch engine state with the exchange's lock held. Files and history are written
// by other threads, so a test releases the lock and waits for the writer before it reads them
// back.
class CagriTest : public SantralTesti {
 protected:
  // Configures four devices, with 1001 as the main phone that carries the SIM lines, and logs
  // three of them in. A device is offline here simply because it has no entry in the map, so a
  // command sent as 1004 would throw from the lookup.
  void kur() override {
    KilitTut k(s->mu);
    for (const char* id : {"1001", "1002", "1003", "1004"}) {
      Cihaz c{id, std::string("Cihaz ") + id, std::string("K") + id, id == std::string("1001"), false,
              Izin{true, false, false, true, {}}};
      s->ayarAlani.ayar.cihazlar.push_back(c);
    }
    for (const char* id : {"1001", "1002", "1003"}) {  // 1004 is paired but offline
      auto b = std::make_shared<SahteBaglanti>();
      b->anahtar = std::string("K") + id;
      s->girisYapKilitli(b, *s->cihazBulKilitli(id));
      // Drops what the login itself sent to this phone, so that a later look at its messages finds
      // what the test caused.
      b->giden.clear();
      tel[id] = b;
    }
  }

  // Runs one device command the way a client would name it and returns the engine's answer, which
  // tests as false on success. It takes the lock itself, so a test closes its own locked block
  // before it calls this.
  Hata komut(const std::string& id, const std::string& t, const std::string& cagri, const std::string& hedef = "",
             int hat = 0) {
    KilitTut k(s->mu);
    auto b = tel.at(id);
    if (t == "ara") return araKilitli(*s, b, hedef, hat);
    if (t == "cevapla") return cevaplaKilitli(*s, b, cagri);
    if (t == "al") return alKilitli(*s, b, cagri);
    if (t == "kapat") return kapatKilitli(*s, b, cagri);
    if (t == "kaydet") return kayitDegistirKilitli(*s, b, cagri, true);
    if (t == "kaydi_durdur") return kayitDegistirKilitli(*s, b, cagri, false);
    // An unknown command comes back as an error, so a misspelt name in a test fails its success
    // check instead of passing as a command that did nothing.
    return "bilinmeyen";
  }
  // Calls 1003 from 1002 and answers it; the call number.
  std::string konusma() {
    // These are EXPECT checks because the fatal ASSERT forms can stand only in functions that
    // return void.
    EXPECT_FALSE(komut("1002", "ara", "", "1003"));
    std::string no = tel["1002"]->son("cagri").cagri;
    EXPECT_FALSE(komut("1003", "cevapla", no));
    return no;
  }
  // Runs mixing passes back to back under one hold of the lock, each moving 20 ms of audio, so 50
  // of them are one second of call time whatever the real clock says.
  void tik(int kez = 1) {
    KilitTut k(s->mu);
    for (int i = 0; i < kez; ++i) s->tikKilitli(0);
  }
  // Finds the device's own leg. The connection alone does not settle it: a SIM line leg carries
  // the main phone's connection too, hence the second condition. The caller holds the lock; a call
  // that has ended throws from the lookup, and a device without a leg in the call gives null.
  std::shared_ptr<Bacak> bacagi(const std::string& no, const std::string& id) {
    for (const auto& b : s->cagriAlani.cagrilar.at(no)->bacaklar)
      if (b->baglanti == tel.at(id) && !b->gsm) return b;
    return nullptr;
  }
};

// The text each kind, state and stage is known by outside the exchange, written out here
// on its own: a text changed in the exchange's table fails the check below, and a value
// added without its text here leaves a switch incomplete.
std::optional<std::string_view> beklenenMetin(CagriTuru t) {
  switch (t) {
    case CagriTuru::normal: return "normal";
    case CagriTuru::ivr: return "ivr";
    case CagriTuru::park: return "park";
    case CagriTuru::oda: return "oda";
    case CagriTuru::sesli: return "sesli";
    case CagriTuru::karsilama: return "karsilama";
  }
  // Reached for numbers that match no enumerator, which the loop below produces on purpose by
  // casting. The empty result is what tells it to skip such a number.
  return std::nullopt;
}
std::optional<std::string_view> beklenenMetin(BacakDurumu d) {
  switch (d) {
    case BacakDurumu::caliyor: return "caliyor";
    case BacakDurumu::ariyor: return "ariyor";
    case BacakDurumu::gelen: return "gelen";
    case BacakDurumu::konusuyor: return "konusuyor";
    case BacakDurumu::bekletti: return "bekletti";
  }
  return std::nullopt;
}
std::optional<std::string_view> beklenenMetin(KarsilamaAsamasi a) {
  switch (a) {
    case KarsilamaAsamasi::yok: return "";
    case KarsilamaAsamasi::mesaidisi: return "mesaidisi";
    case KarsilamaAsamasi::karsilama: return "karsilama";
    case KarsilamaAsamasi::kvkk: return "kvkk";
    case KarsilamaAsamasi::aktarma: return "aktarma";
    case KarsilamaAsamasi::bekle: return "bekle";
    case KarsilamaAsamasi::aktariliyor: return "aktariliyor";
    case KarsilamaAsamasi::ulasilamiyor: return "ulasilamiyor";
  }
  return std::nullopt;
}

// Every value of E that has a name: its text is the expected one, reads back as itself,
// and the table has exactly one row per value. Texts that name no value are refused.
template <class E>
void metinleriDogrula(const std::vector<std::string>& yabanci) {
  std::size_t adli = 0;
  // The enums are stored in one byte, so 0 to 255 covers all they can hold. The counter is an int
  // because a one-byte counter would wrap from 255 to 0 and the loop would not end.
  for (int i = 0; i <= 0xff; ++i) {
    const auto e = static_cast<E>(i);
    const auto beklenen = beklenenMetin(e);
    if (!beklenen) continue;
    ++adli;
    // This has to stop the check before the next line: the text lookup indexes the table by the
    // value without a bounds check, so a value beyond the last row would read outside the array.
    ASSERT_LT(static_cast<std::size_t>(i), metinTablosu(e).size()) << *beklenen << " has no row";
    EXPECT_EQ(metin(e), *beklenen) << i;
    EXPECT_EQ(metindenDurum<E>(*beklenen), e) << *beklenen;
  }
  // Catches the opposite slip, a row in the table that has no expected text here. For the kinds of
  // call, six named values must meet six rows.
  EXPECT_EQ(adli, metinTablosu(E{}).size());
  for (const std::string& m : yabanci) EXPECT_EQ(metindenDurum<E>(m), std::nullopt) << m;
}

TEST(CagriDurumlari, MetinlerGidipGelir) {
  // Near misses of real texts, and texts of the other two kinds of value.
  const std::vector<std::string> yakin{"Normal", "KONUSUYOR", "konusuyor ", " ivr", std::string("park\0", 5),
                                       "aktar", "aktariliyorr", "çalıyor", "bekletildi", "mesai_disi"};
  // Takes the list by value, so each call extends its own copy and the shared near misses stay as
  // they are for the next kind.
  auto ekle = [](std::vector<std::string> v, std::initializer_list<const char*> e) {
    v.insert(v.end(), e.begin(), e.end());
    return v;
  };
  metinleriDogrula<CagriTuru>(ekle(yakin, {"", "konusuyor", "aktariliyor", "bekle"}));
  // The text karsilama names both a kind of call and a greeting stage, so it counts as foreign for
  // leg states alone; in either of the other two lists it would be found and fail the check.
  metinleriDogrula<BacakDurumu>(ekle(yakin, {"", "normal", "karsilama", "bekle"}));
  metinleriDogrula<KarsilamaAsamasi>(ekle(yakin, {"normal", "konusuyor", "gelen", "oda"}));
}

// The status snapshot names a call's kind and its legs' states in words.
TEST_F(CagriTest, DurumTurVeBacakDurumlariniYaziylaVerir) {
  KilitTut k(s->mu);
  Cagri& c = s->yeniCagriKilitli(CagriTuru::oda);
  s->bacakEkleKilitli(c, tel["1001"], BacakDurumu::konusuyor);
  s->bacakEkleKilitli(c, tel["1002"], BacakDurumu::bekletti);
  s->bacakEkleKilitli(c, tel["1003"], BacakDurumu::caliyor);
  // This second leg on 1001's connection becomes a SIM line leg, so the snapshot has to mark it as
  // gsm and leave out the device number. The passive leg added next has no connection and shows
  // its state alone.
  s->bacakEkleKilitli(c, tel["1001"], BacakDurumu::ariyor)->gsm = true;
  s->bacakEkleKilitli(c, nullptr, BacakDurumu::gelen);
  const Durum d = durumKilitli(*s);
  ASSERT_EQ(d.cagrilar.size(), 1u);
  EXPECT_EQ(d.cagrilar[0].tur, "oda");
  EXPECT_EQ(jsonYaz(d.cagrilar[0].bacaklar),
            R"([{"id":"1001","durum":"konusuyor"},{"id":"1002","durum":"bekletti"},{"id":"1003","durum":"caliyor"},)"
            R"({"gsm":true,"durum":"ariyor"},{"durum":"gelen"}])");
}

TEST_F(CagriTest, NumaralarVeJetonlar) {
  KilitTut k(s->mu);
  std::vector<std::shared_ptr<Bacak>> bacaklar;
  // Eleven calls are needed to reach c10 and c11, the first numbers whose text order differs from
  // their numeric order.
  for (int i = 0; i < 11; ++i) {
    Cagri& c = s->yeniCagriKilitli(CagriTuru::normal);
    for (int j = 0; j < 3; ++j) bacaklar.push_back(s->bacakEkleKilitli(c, tel["1002"], BacakDurumu::konusuyor));
  }
  std::vector<std::string> nolar;
  for (Cagri* c : s->cagriListesiKilitli()) nolar.push_back(c->no);
  // The list is ordered by the text of the number, so c10 and c11 come before c2.
  EXPECT_EQ(nolar, (std::vector<std::string>{"c1", "c10", "c11", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9"}));
  std::set<std::uint32_t> jetonlar;
  for (const auto& b : bacaklar) {
    EXPECT_NE(b->jeton, 0u);
    jetonlar.insert(b->jeton);
  }
  // Tokens belong to legs, not to devices: 33 legs on the same connection must give 33 different
  // tokens.
  EXPECT_EQ(jetonlar.size(), bacaklar.size());
  // A leg without a connection has no device to exchange audio with, so it keeps token 0 and adds
  // nothing to the token table, which stays at 33 entries.
  auto pasif = s->bacakEkleKilitli(*s->cagriAlani.cagrilar.at("c1"), nullptr, BacakDurumu::konusuyor);
  EXPECT_EQ(pasif->jeton, 0u);
  EXPECT_EQ(s->cihazAlani.jetonlar.size(), bacaklar.size());
}

TEST_F(CagriTest, DahiliAramaCevapVeKapanis) {
  ASSERT_FALSE(komut("1002", "ara", "", "1003"));
  Mesaj cagri = tel["1002"]->son("cagri");
  EXPECT_EQ(cagri.hedef, "1003");
  Mesaj cal = tel["1003"]->son("caliyor");
  EXPECT_EQ(cal.cagri, cagri.cagri);
  EXPECT_EQ(cal.kimden, "1002");
  EXPECT_EQ(cal.ad, "Cihaz 1002");
  EXPECT_TRUE(cal.diger.empty());
  // Caller and called party get a token each when the call is set up, and the checks below see the
  // same tokens again in the answer messages: answering does not issue new ones.
  EXPECT_NE(cal.jeton, cagri.jeton);

  ASSERT_FALSE(komut("1003", "cevapla", cagri.cagri));
  EXPECT_EQ(tel["1002"]->son("baglandi").jeton, cagri.jeton);
  EXPECT_EQ(tel["1003"]->son("baglandi").jeton, cal.jeton);
  ASSERT_FALSE(komut("1002", "kapat", cagri.cagri));
  EXPECT_EQ(tel["1003"]->son("bitti").cagri, cagri.cagri);
  // The device that hangs up is told of the end as well, and the calls and their tokens are gone
  // by the time the command returns.
  EXPECT_EQ(tel["1002"]->son("bitti").cagri, cagri.cagri);
  EXPECT_TRUE(s->cagriAlani.cagrilar.empty());
  EXPECT_TRUE(s->cihazAlani.jetonlar.empty());
  auto g = s->gecmis(5);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0].yon, "ic");
  EXPECT_EQ(g[0].sonuc, "acildi");
  EXPECT_EQ(g[0].acan, "1003");
  EXPECT_EQ(g[0].ad, "Cihaz 1002");
  EXPECT_EQ(g[0].hedef, "1003");
}

TEST_F(CagriTest, RetCagriyiBitirirCevapsizKaydi) {
  ASSERT_FALSE(komut("1002", "ara", "", "1003"));
  std::string no = tel["1002"]->son("cagri").cagri;
  // Hanging up while still ringing is a refusal. Nobody else is being rung, so the caller is left
  // alone, the call ends, and history keeps it as unanswered with a duration of zero.
  ASSERT_FALSE(komut("1003", "kapat", no));
  EXPECT_EQ(tel["1002"]->son("bitti").cagri, no);
  EXPECT_TRUE(s->cagriAlani.cagrilar.empty());
  auto g = s->gecmis(5);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0].sonuc, "cevapsiz");
  EXPECT_EQ(g[0].sure, 0);
}

TEST_F(CagriTest, KomutHatalari) {
  // An answered call has to exist first: it is what makes answering, picking up, hanging up and
  // recording fail for the particular reason each row expects, and not for want of a call.
  std::string no = konusma();
  struct {
    const char* id;
    const char* t;
    std::string cagri;
    const char* hedef;
    const char* hata;
  } durumlar[] = {
      {"1002", "ara", "", "1002", "kendinizi arayamazsınız"},
      {"1002", "ara", "", "12", "12 diye bir numara yok"},
      {"1002", "ara", "", "10 02", "10 02 diye bir numara yok"},
      {"1002", "ara", "", "71", "71 boş"},
      {"1002", "cevapla", "c99", "", "böyle bir görüşme yok"},
      {"1002", "cevapla", no, "", "bu görüşme sizde çalmıyor"},
      {"1001", "kapat", no, "", "bu görüşmede değilsiniz"},
      {"1001", "al", no, "", "bu görüşme çalmıyor"},
      {"1002", "al", no, "", "bu görüşmede zaten varsınız"},
      {"1001", "kaydet", no, "", "bu görüşmede değilsiniz"},
  };
  for (const auto& d : durumlar) EXPECT_EQ(komut(d.id, d.t, d.cagri, d.hedef).mesaj, d.hata) << d.t << " " << d.hedef;
  // The refused commands must leave no trace: the talking pair's call is still there and no
  // half-made call was added by the failed dialling.
  EXPECT_EQ(s->cagriAlani.cagrilar.size(), 1u);
}

TEST_F(CagriTest, BaskaDahilidenAlma) {
  ASSERT_FALSE(komut("1002", "ara", "", "1003"));
  std::string no = tel["1002"]->son("cagri").cagri;
  // 1001 was never rung, yet it can take a call ringing elsewhere. The phone that was ringing
  // learns that someone else took it, and the call records 1001, not the number dialled, as the
  // one who answered.
  ASSERT_FALSE(komut("1001", "al", no));
  EXPECT_EQ(tel["1003"]->son("bitti").durum, "baskasi");
  EXPECT_EQ(tel["1001"]->son("baglandi").cagri, no);
  KilitTut k(s->mu);
  EXPECT_EQ(s->cagriAlani.cagrilar.at(no)->acan, "1001");
}

TEST_F(CagriTest, CevrimdisiDahiliSesliMesaja) {
  ASSERT_FALSE(komut("1002", "ara", "", "1004"));
  std::string no = tel["1002"]->son("cagri").cagri;
  Mesaj b = tel["1002"]->son("baglandi");
  EXPECT_EQ(b.durum, "sesli");
  std::string dosya;
  {
    KilitTut k(s->mu);
    Cagri& c = *s->cagriAlani.cagrilar.at(no);
    EXPECT_EQ(c.tur, CagriTuru::sesli);
    EXPECT_EQ(c.sesliKime, "1004");
    dosya = c.dosya;
    EXPECT_EQ(c.bacaklar.back()->oynat.size(), 3200u);  // no greeting recorded: the beep alone
  }
  // The beep's 3200 samples last ten ticks, so nine leave its final frame. The tenth tick is the
  // first of the five below; it plays that frame and records at the same time, which is why five
  // frames from the caller give five in the file. A tenth tick here would record a frame before
  // the caller's audio was queued.
  tik(9);  // the beep: nothing recorded yet
  {
    KilitTut k(s->mu);
    auto arayan = bacagi(no, "1002");
    // Each frame has its own level, so the file shows order as well as length. Five fit under the
    // limit of six waiting frames, and the queue is above two for just three ticks, far from the
    // fifty that would trim it.
    for (int i = 0; i < 5; ++i) arayan->gelen.push_back(Ornekler(kCerceveOrnek, static_cast<std::int16_t>(1000 + i)));
  }
  tik(5);
  ASSERT_FALSE(komut("1002", "kapat", no));
  s->kayitlariBekle();  // the voicemail is announced once its file is complete
  for (const char* id : {"1001", "1003"}) {
    Mesaj m = tel[id]->son("sesli_mesaj");
    EXPECT_EQ(m.kimden, "1002") << id;
    EXPECT_EQ(m.hedef, "1004");
    // Devices are given the bare file name, while the call and the log line hold the full path.
    EXPECT_EQ(m.dosya, dosya.substr(dosya.rfind('/') + 1));
  }
  auto ornekler = wavOku(dosya);
  ASSERT_TRUE(ornekler) << ornekler.error().mesaj;
  // The last beep tick already records what the caller says: frames 1000..1004 follow.
  ASSERT_EQ(ornekler->size(), 5u * kCerceveOrnek);
  EXPECT_EQ((*ornekler)[0], 1000);
  EXPECT_EQ(ornekler->back(), 1004);
  auto g = s->gecmis(1);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0].sonuc, "sesli");
  EXPECT_EQ(g[0].sesli, dosya.substr(dosya.rfind('/') + 1));
  EXPECT_NE(std::find(gunluk.begin(), gunluk.end(), "sesli mesaj: 1002 → 1004 " + dosya), gunluk.end());
}

TEST_F(CagriTest, HattanGelenCagriHerkesiCaldirir) {
  {
    KilitTut k(s->mu);
    ASSERT_FALSE(gsmGelenKilitli(*s, tel["1001"], "05321234567", 1));
  }
  Mesaj kabul = tel["1001"]->son("gsm_kabul");
  std::string no = kabul.cagri;
  for (const char* id : {"1001", "1002", "1003"}) EXPECT_EQ(tel[id]->son("caliyor").hat, 1) << id;
  // Each ringing phone is told who else is ringing, with itself left out of the list.
  EXPECT_EQ(tel["1002"]->son("caliyor").diger, "1001 Cihaz 1001, 1003 Cihaz 1003");
  ASSERT_FALSE(komut("1002", "cevapla", no));
  EXPECT_EQ(tel["1003"]->son("bitti").durum, "baskasi");
  EXPECT_EQ(tel["1001"]->son("bitti").durum, "baskasi");
  // The main phone plays two parts here: its own ringing leg ends because 1002 answered, and as
  // carrier of the SIM line it is asked, exactly once, to pick that line up. The request bears the
  // token of the line leg announced when the call came in.
  auto cevapla = std::count_if(tel["1001"]->giden.begin(), tel["1001"]->giden.end(),
                               [](const Mesaj& m) { return m.t == "gsm_cevapla"; });
  EXPECT_EQ(cevapla, 1);
  EXPECT_EQ(tel["1001"]->son("gsm_cevapla").jeton, kabul.jeton);
  {
    KilitTut k(s->mu);
    EXPECT_EQ(gsmGelenKilitli(*s, tel["1001"], "05320000000", 2).mesaj, "hat meşgul (aynı anda tek dış görüşme)");
    EXPECT_EQ(gsmGelenKilitli(*s, tel["1002"], "05320000000", 2).mesaj, "yalnız ana telefon");
    EXPECT_EQ(gsmDurumKilitli(*s, tel["1002"], no, "bitti").mesaj, "bu görüşmede GSM ucu yok");
    EXPECT_EQ(gsmDurumKilitli(*s, tel["1001"], no, "belki").mesaj, "bilinmeyen GSM durumu \"belki\"");
    ASSERT_FALSE(gsmDurumKilitli(*s, tel["1001"], no, "bitti"));
  }
  EXPECT_EQ(tel["1002"]->son("bitti").cagri, no);
  auto g = s->gecmis(1);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0].yon, "gelen");
  EXPECT_EQ(g[0].kimden, "05321234567");
  EXPECT_EQ(g[0].hat, 1);
  EXPECT_EQ(g[0].acan, "1002");
}

TEST_F(CagriTest, CihazAyrilincaBacaklariSessizceCikar) {
  std::string no = konusma();
  // Emptied so that the check below proves the departing device receives nothing at all, while the
  // party left behind is told that the call is over.
  tel["1003"]->giden.clear();
  {
    KilitTut k(s->mu);
    s->ayrilKilitli(tel["1003"]);
  }
  EXPECT_TRUE(tel["1003"]->giden.empty());
  EXPECT_EQ(tel["1002"]->son("bitti").cagri, no);
  EXPECT_TRUE(s->cagriAlani.cagrilar.empty());
}

TEST_F(CagriTest, KaristiriciKirpmaVeYalnizKonusanlar) {
  std::map<std::string, std::vector<Cerceve>> duyulan;
  KilitTut k(s->mu);
  Cagri& c = s->yeniCagriKilitli(CagriTuru::normal);
  std::map<std::string, std::shared_ptr<Bacak>> b;
  for (const char* id : {"1001", "1002", "1003"}) {
    tel[id]->ses = [&duyulan, id](std::uint32_t, std::span<const std::int16_t> o) {
      Cerceve f;
      std::copy(o.begin(), o.end(), f.begin());
      duyulan[id].push_back(f);
    };
    b[id] = s->bacakEkleKilitli(c, tel[id], BacakDurumu::konusuyor);
  }
  // Each leg hears the sum of the others without itself. 1001 hears 30000 + 30000 = 60000, clipped
  // to 32767; 1002 hears 30000 - 5 = 29995. With the signs turned, 1001's sum of -60000 stops at
  // -32768 and does not wrap round to a positive sample.
  b["1002"]->gelen.push_back(Ornekler(kCerceveOrnek, 30000));
  b["1003"]->gelen.push_back(Ornekler(kCerceveOrnek, 30000));
  b["1001"]->gelen.push_back(Ornekler(kCerceveOrnek, -5));
  s->tikKilitli(0);
  EXPECT_EQ(duyulan["1001"].back()[0], 32767);
  EXPECT_EQ(duyulan["1002"].back()[0], 29995);
  b["1002"]->gelen.push_back(Ornekler(kCerceveOrnek, -30000));
  b["1003"]->gelen.push_back(Ornekler(kCerceveOrnek, -30000));
  s->tikKilitli(0);
  EXPECT_EQ(duyulan["1001"].back()[319], -32768);

  // A held leg neither hears nor is heard, and what its phone sends meanwhile is dropped.
  b["1003"]->durum = BacakDurumu::bekletti;
  // If the held leg were mixed in, 1001 would hear 800 instead of 100. The frame must still leave
  // the queue, or it would be waiting there, out of date, when the leg is resumed.
  b["1003"]->gelen.push_back(Ornekler(kCerceveOrnek, 700));
  b["1002"]->gelen.push_back(Ornekler(kCerceveOrnek, 100));
  std::size_t oncekiSayi = duyulan["1003"].size();
  s->tikKilitli(0);
  EXPECT_EQ(duyulan["1001"].back()[0], 100);
  EXPECT_EQ(duyulan["1003"].size(), oncekiSayi);
  EXPECT_TRUE(b["1003"]->gelen.empty());
}

TEST_F(CagriTest, KaristiriciMuzikKonumuCagriBasina) {
  std::vector<Cerceve> birinci, ikinci, calarken;
  auto dinle = [](std::vector<Cerceve>& hedef) {
    return [&hedef](std::uint32_t, std::span<const std::int16_t> o) {
      Cerceve f;
      std::copy(o.begin(), o.end(), f.begin());
      hedef.push_back(f);
    };
  };
  KilitTut k(s->mu);
  // Builds a call with a single talking leg. Outside first ringing, such a call gives the hold
  // music; with the first ringing flag set it gives silence.
  auto tekBacak = [&](bool ilkCalma, std::vector<Cerceve>& hedef) {
    auto b = std::make_shared<SahteBaglanti>();
    b->ses = dinle(hedef);
    Cagri& c = s->yeniCagriKilitli(CagriTuru::normal);
    c.ilkCalma = ilkCalma;
    s->bacakEkleKilitli(c, b, BacakDurumu::konusuyor);
    return b;
  };
  auto b1 = tekBacak(false, birinci);
  // Thirty passes put the first call's music at frame 30 before the second call exists. In the
  // shared pass that follows, the first hears frame 30 and the second frame 0, which a single
  // position for the whole exchange could not produce. The comparison needs music at least 31
  // frames long.
  for (int i = 0; i < 30; ++i) s->tikKilitli(0);
  auto b2 = tekBacak(false, ikinci);
  auto b3 = tekBacak(true, calarken);  // still in first ringing: silence
  s->tikKilitli(0);
  const Ornekler& m = s->sesAlani.muzik;
  for (std::size_t i = 0; i < kCerceveOrnek; ++i) {
    ASSERT_EQ(birinci[30][i], m[30 * kCerceveOrnek + i]);
    ASSERT_EQ(ikinci[0][i], m[i]);
    ASSERT_EQ(calarken[0][i], 0);
  }
}

// A talking pair where 1001's phone sends numbered frames (the number in the first sample,
// the level in the rest) and 1002 hears them: what 1002 hears is exactly 1001's frame.
class GelenKuyruguTest : public CagriTest {
 protected:
  void kur() override {
    // The base set-up takes and releases the lock itself, so it has to finish before the lock is
    // taken here.
    CagriTest::kur();
    KilitTut k(s->mu);
    Cagri& c = s->yeniCagriKilitli(CagriTuru::normal);
    tel["1002"]->ses = [this](std::uint32_t, std::span<const std::int16_t> o) { duyulan.push_back(o[0]); };
    konusan = s->bacakEkleKilitli(c, tel["1001"], BacakDurumu::konusuyor);
    s->bacakEkleKilitli(c, tel["1002"], BacakDurumu::konusuyor);
  }
  // The phone's next frame arrives; `sessiz` ones are near silence.
  void gelsin(bool sessiz = false) {
    Ornekler o(kCerceveOrnek, sessiz ? 3 : 2000);
    // The number sits in one sample and the rest carry the level, so a frame can be recognised on
    // arrival and still counts as quiet or loud by its other samples.
    o[0] = gonderilen++;
    KilitTut k(s->mu);
    konusan->gelen.push_back(std::move(o));
  }

  std::shared_ptr<Bacak> konusan;
  std::int16_t gonderilen = 0;
  std::vector<std::int16_t> duyulan;  // the numbers of the frames 1002 heard, in order
};

TEST_F(GelenKuyruguTest, UzunSureDoluKuyrukEnSessizKareyiAtar) {
  for (int i = 0; i < 4; ++i) gelsin();
  // Every tick finds five frames: a backlog of four that a steady phone never drains.
  // After a second the quietest frame goes, not the oldest.
  constexpr int sabir = static_cast<int>(kGelenSabir);
  for (int n = 0; n < sabir + 2; ++n) {
    // Pass n sends frame n + 4, so frame 51 arrives at n = 47. The pass at n = 49 is the fiftieth
    // in a row to find more than two frames and finds 49 to 53, with the quiet 51 in the middle.
    // The 52 passes therefore deliver 0 to 52 without 51.
    gelsin(gonderilen == 51);  // waits in the middle of the queue when the backlog is trimmed
    tik();
  }
  std::vector<std::int16_t> beklenen;
  for (std::int16_t i = 0; i <= sabir + 2; ++i)
    if (i != 51) beklenen.push_back(i);
  EXPECT_EQ(duyulan, beklenen);

  // Kept up, the rest of the backlog goes a frame every kGelenAra ticks: within 2 s of
  // the burst the queue is back to the two frames a tick may find, and stays there.
  for (int n = sabir + 2; n < 100; ++n) {
    gelsin();
    tik();
  }
  // The next frame is added before the size is checked because the target is about what a pass
  // finds on arrival, not what the previous one left behind.
  gelsin();
  EXPECT_LE(konusan->gelen.size(), kGelenHedef);
  tik();
  for (int n = 0; n < 300; ++n) {
    gelsin();
    tik();
  }
  gelsin();
  EXPECT_LE(konusan->gelen.size(), kGelenHedef);
  // Nothing may vanish beyond the three trimmed frames that bring the queue from five to two: the
  // quiet one, then two more at five-pass intervals. The 300 further passes at the target lose
  // none, and the sort check shows that trimming keeps the order.
  EXPECT_EQ(duyulan.size() + konusan->gelen.size(), static_cast<std::size_t>(gonderilen) - 3);
  EXPECT_TRUE(std::is_sorted(duyulan.begin(), duyulan.end()));
}

TEST_F(GelenKuyruguTest, IkiKareyeKadarVeAraliklaDolanKuyrukKirpilmaz) {
  struct {
    const char* ad;
    int once;                // frames waiting before the first tick
    std::vector<int> devir;  // frames arriving before each tick, repeated
  } durumlar[] = {
      {"her tikte iki kare", 1, {1}},
      // Three frames at 49 ticks in a row, then two: never long enough to trim.
      {"49 tik üç kare, bir tik iki", 2, [] {
         // With two frames waiting, 48 single arrivals make 48 passes find three. The pass with no
         // arrival finds two, which breaks the run, and the double arrival brings it back to
         // three. From then on a run is that pass plus the next 48, or 49, one short of the 50
         // that start trimming.
         std::vector<int> d(48, 1);
         d.push_back(0);
         d.push_back(2);
         return d;
       }()},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    duyulan.clear();
    gonderilen = 0;
    konusan->gelen.clear();
    for (int i = 0; i < d.once; ++i) gelsin();
    for (int n = 0; n < 500; ++n) {
      for (int i = 0; i < d.devir[static_cast<std::size_t>(n) % d.devir.size()]; ++i) gelsin();
      tik();
    }
    // Frames heard plus frames still waiting equal frames sent, so not one was trimmed in 500
    // passes.
    EXPECT_EQ(duyulan.size() + konusan->gelen.size(), static_cast<std::size_t>(gonderilen));
  }
}

TEST_F(CagriTest, KayitDuraklatmaVeSurdurme) {
  std::string no = konusma();
  ASSERT_FALSE(komut("1002", "kaydet", no));
  EXPECT_EQ(tel["1003"]->son("kayit").durum, "acik");
  tik(50);
  // Either party may pause a recording, here not the one who started it, and the other side is
  // told of the new state.
  ASSERT_FALSE(komut("1003", "kaydi_durdur", no));
  EXPECT_EQ(tel["1002"]->son("kayit").durum, "kapali");
  tik(25);
  ASSERT_FALSE(komut("1003", "kaydet", no));
  tik(10);
  s->kayitlariBekle();
  std::string ad;
  {
    KilitTut k(s->mu);
    // The call ran 85 ticks, but the 25 paused ones add nothing: 50 + 10 frames are joined without
    // a gap. Recording again continues the same file instead of opening a new one.
    EXPECT_EQ(s->cagriAlani.cagrilar.at(no)->kayit->n(), 60u * kCerceveOrnek);  // one second, then 200 ms
    ad = s->cagriAlani.cagrilar.at(no)->kayitD;
  }
  EXPECT_NE(ad.find("_1002_" + no + ".wav"), std::string::npos) << ad;
  ASSERT_FALSE(komut("1002", "kapat", no));
  s->kayitlariBekle();
  auto ornekler = wavOku(veri + "/kayitlar/" + ad);
  ASSERT_TRUE(ornekler) << ornekler.error().mesaj;
  EXPECT_EQ(ornekler->size(), 60u * kCerceveOrnek);
  EXPECT_EQ(s->gecmis(1).at(0).kayit, ad);
  EXPECT_NE(std::find(gunluk.begin(), gunluk.end(), "kayıt durdu: " + no + " (1003)"), gunluk.end());
}

TEST_F(CagriTest, KayitKurallari) {
  {
    KilitTut k(s->mu);
    s->ayarAlani.ayar.kayit = true;
    s->ayarAlani.ayar.kayitHatlar = {1};
  }
  std::string no = konusma();
  {
    KilitTut k(s->mu);
    EXPECT_FALSE(s->cagriAlani.cagrilar.at(no)->kayit);  // internal calls are on line 0
    s->Telefonda = true;
  }
  EXPECT_EQ(komut("1002", "kaydet", no).mesaj, "kayıt yalnız santral bilgisayardayken yapılır");
  {
    KilitTut k(s->mu);
    // Cleared again so that the second refusal can come only from the kind of call, which is
    // changed to a conference room directly.
    s->Telefonda = false;
    s->cagriAlani.cagrilar.at(no)->tur = CagriTuru::oda;
  }
  EXPECT_EQ(komut("1002", "kaydet", no).mesaj, "bu görüşme kaydedilemez");
}

TEST_F(CagriTest, KarsilamaKaydiYeniSelamiHemenKullanir) {
  ASSERT_FALSE(komut("1002", "ara", "", "*99"));
  std::string no = tel["1002"]->son("cagri").cagri;
  tik(9);  // the beep; its last tick already records
  {
    KilitTut k(s->mu);
    for (int i = 0; i < 3; ++i) bacagi(no, "1002")->gelen.push_back(Ornekler(kCerceveOrnek, 42));
  }
  // The first of these ticks plays the beep's last frame and records as well, so three queued
  // frames become a greeting of three. Once the recording thread has finished, the new greeting is
  // in memory without a reload.
  tik(3);
  ASSERT_FALSE(komut("1002", "kapat", no));
  s->kayitlariBekle();
  KilitTut k(s->mu);
  EXPECT_EQ(s->sesAlani.karsilama->size(), 3u * kCerceveOrnek);
  EXPECT_TRUE(s->gecmis(5).empty());  // greeting recordings leave no history
}

// A greeting recording with nothing said (hung up during the beep, or before any audio
// came) keeps the old greeting, in memory and on disk.
TEST_F(CagriTest, KarsilamaKaydiSessizseEskiSelamKalir) {
  const Ornekler eski(1600, 1234);
  const Baytlar eskiDosya = wavBaytlari(eski);
  ASSERT_FALSE(atomikYaz(veri + "/karsilama.wav", std::string(eskiDosya.begin(), eskiDosya.end())));
  {
    KilitTut k(s->mu);
    // The old greeting is placed in memory as well as on disk, since the two are kept separately
    // and both must survive an empty recording.
    s->sesAlani.karsilama = std::make_shared<const Ornekler>(eski);
  }
  // Three ticks end inside the ten-tick beep with nothing recorded. Twelve go past it and record
  // three frames, from the tenth tick on, that hold silence because the caller sent nothing;
  // length alone would not tell these from a real greeting.
  for (int tikler : {3, 12}) {  // still in the beep; after it, silence recorded
    SCOPED_TRACE(tikler);
    ASSERT_FALSE(komut("1002", "ara", "", "*99"));
    std::string no = tel["1002"]->son("cagri").cagri;
    tik(tikler);
    ASSERT_FALSE(komut("1002", "kapat", no));
    s->kayitlariBekle();
    {
      KilitTut k(s->mu);
      EXPECT_EQ(*s->sesAlani.karsilama, eski);
    }
    EXPECT_EQ(wavOku(veri + "/karsilama.wav").value_or(Ornekler{}), eski);
    // The recording that was thrown away must not leave its temporary file beside the greeting
    // either.
    EXPECT_FALSE(std::filesystem::exists(veri + "/karsilama.wav.yaziliyor"));
  }
}

TEST_F(CagriTest, KarsilamaKaydiAyniAndaTekKez) {
  ASSERT_FALSE(komut("1002", "ara", "", "*99"));
  std::string no = tel["1002"]->son("cagri").cagri;
  EXPECT_EQ(komut("1003", "ara", "", "*99").mesaj, "karşılama kaydı zaten sürüyor");
  tik(9);
  {
    KilitTut k(s->mu);
    bacagi(no, "1002")->gelen.push_back(Ornekler(kCerceveOrnek, 42));
  }
  // A single tick is enough: it is the beep's tenth, so the one queued frame is recorded and
  // becomes the whole greeting.
  tik(1);
  ASSERT_FALSE(komut("1002", "kapat", no));
  s->kayitlariBekle();
  EXPECT_EQ(wavOku(veri + "/karsilama.wav").value_or(Ornekler{}), Ornekler(kCerceveOrnek, 42));
  ASSERT_FALSE(komut("1003", "ara", "", "*99"));  // free again once the first has ended
}

// The caller's number from the main phone is trimmed, cleaned and bounded before it names
// files and history records.
TEST_F(CagriTest, GsmArayanNumarasiTemizlenir) {
  std::string kirkS;
  // This letter takes two bytes in UTF-8. Of 43 letters exactly 40 must remain, which shows that
  // the limit counts characters and does not cut one in half.
  for (int i = 0; i < 40; ++i) kirkS += "ş";
  struct {
    std::string ham, beklenen;
  } durumlar[] = {
      {" \t+90 532 123\n", "+90 532 123"},
      {"05\x01" "32\x7f", "0532"},
      {std::string(300, '9'), std::string(40, '9')},
      {kirkS + "şşş", kirkS},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.beklenen);
    gunluk.clear();
    std::string no;
    {
      KilitTut k(s->mu);
      ASSERT_FALSE(gsmGelenKilitli(*s, tel["1001"], d.ham, 1));
      no = tel["1001"]->son("gsm_kabul").cagri;
      Cagri& c = *s->cagriAlani.cagrilar.at(no);
      EXPECT_EQ(c.kimden, d.beklenen);
      // A call recording and a voicemail are both opened, because each builds a file name from the
      // caller's number.
      kayitAcKilitli(*s, c);
      EXPECT_TRUE(c.kayit);
      sesliMesajKilitli(*s, c, "hat1", true);
      EXPECT_TRUE(c.bacaklar.back()->kayit);
      ASSERT_FALSE(gsmDurumKilitli(*s, tel["1001"], no, "bitti"));
    }
    s->kayitlariBekle();  // files are made by the recording thread
    // Files are opened later on another thread, so a number that made a bad file name would show
    // up as a log line and not as an error from the calls above.
    for (const std::string& satir : gunluk) EXPECT_EQ(satir.find("açılamadı"), std::string::npos) << satir;
    auto g = s->gecmis(1);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].kimden, d.beklenen);
    EXPECT_EQ(g[0].sonuc, "sesli");
  }
}

TEST_F(CagriTest, GecmisDondurulurVeIkiDosyadanOkunur) {
  GecmisKaydi eski;
  eski.zaman = "2026-01-01T00:00:00Z";
  eski.yon = "gelen";
  eski.kimden = "eski";
  eski.sonuc = "cevapsiz";
  {
    std::ofstream f(veri + "/gecmis.jsonl");
    std::string satir = jsonYaz(eski) + "\n";
    // Writes old records until the file is just over 2 MiB. The first new record then moves it
    // aside, and the three new ones start a fresh file that stays under 1000 bytes.
    for (std::size_t yazilan = 0; yazilan <= 2'097'152; yazilan += satir.size()) f << satir;
  }
  for (int i = 0; i < 3; ++i) {
    ASSERT_FALSE(komut("1002", "ara", "", "1003"));
    ASSERT_FALSE(komut("1002", "kapat", tel["1002"]->son("cagri").cagri));
  }
  s->siraliYazici().bekle();  // history is appended (and rotated) by the writer thread
  EXPECT_TRUE(std::filesystem::exists(veri + "/gecmis.1.jsonl"));
  EXPECT_LT(std::filesystem::file_size(veri + "/gecmis.jsonl"), 1000u);
  auto g = s->gecmis(10);
  // Newest come first: three records from the fresh file, then seven from the one moved aside, so
  // a reader does not notice the change of file.
  ASSERT_EQ(g.size(), 10u);
  EXPECT_EQ(g[0].kimden, "1002");
  EXPECT_EQ(g[2].kimden, "1002");
  EXPECT_EQ(g[3].kimden, "eski");
}

TEST_F(CagriTest, SesliMesajDosyaAdi) {
  struct {
    std::string kimden;
    std::string parca;
  } durumlar[] = {{"", "_bilinmiyor_hat1.wav"}, {"+90 532", "_+90_532_hat1.wav"}, {"Ayşe", "_Ay__e_hat1.wav"}};
  // Bytes that do not suit a file name each become an underscore: the space gives one, and the
  // two-byte letter in Ayşe gives two, while the plus sign stays.
  for (const auto& d : durumlar) {
    KilitTut k(s->mu);
    Cagri& c = s->yeniCagriKilitli(CagriTuru::normal);
    c.kimden = d.kimden;
    s->bacakEkleKilitli(c, tel["1002"], BacakDurumu::konusuyor);  // the caller keeps the call alive
    sesliMesajKilitli(*s, c, "hat1", true);
    EXPECT_TRUE(c.dosya.ends_with(d.parca)) << c.dosya;
    EXPECT_EQ(c.bacaklar.back()->oynat.size(), 3200u);  // the beep only
  }
}

// The class follows the whole number, not just its beginning: 1120 starts with 112 but is no
// emergency call, and 0532123456, one digit short of a national number, falls into the special
// class. The 0900 range is special in its +90 form too, though other +90 numbers are normal.
TEST(DisHat, NumaraTuru) {
  struct {
    const char* numara;
    const char* tur;
  } durumlar[] = {
      {"112", "acil"},         {"+905321234567", "normal"}, {"05321234567", "normal"}, {"5321234567", "normal"},
      {"+441234567", "yurt_disi"}, {"0049301234", "yurt_disi"}, {"09001234567", "ozel"}, {"+90900123456", "ozel"},
      {"444", "ozel"},         {"0532123456", "ozel"},      {"1120", "ozel"},
  };
  for (const auto& d : durumlar) EXPECT_EQ(numaraTuru(d.numara), d.tur) << d.numara;
}

TEST_F(CagriTest, DisAramaIzinleriVeGunlukSinir) {
  // A lock that can be released is needed here, because halfway through the test has to let the
  // writer work and then go on under the lock.
  std::unique_lock k(s->mu);
  auto& izin = s->ayarAlani.ayar.cihazlar[1].izin;  // 1002
  // Refers to the same device as the permissions above, so each new set assigned to them is what
  // the next check sees.
  const Cihaz& c = s->ayarAlani.ayar.cihazlar[1];
  izin = Izin{false, false, false, true, {}};
  EXPECT_EQ(disIzinKilitli(*s, c, 1, "05321234567").mesaj, "bu cihazın dış arama izni yok");
  izin = Izin{true, false, false, true, {2}};
  EXPECT_EQ(disIzinKilitli(*s, c, 1, "05321234567").mesaj, "bu cihaz 1. hattan arama yapamaz");
  izin = Izin{true, false, false, true, {}};
  EXPECT_EQ(disIzinKilitli(*s, c, 1, "09001234567").mesaj, "bu cihazın 0900'lü ve kısa numaraları arama izni yok");
  EXPECT_EQ(disIzinKilitli(*s, c, 1, "+441234567").mesaj, "bu cihazın yurt dışı arama izni yok");
  // The emergency number passes with the same permissions that have just refused a special and a
  // foreign number.
  EXPECT_FALSE(disIzinKilitli(*s, c, 1, "112"));
  EXPECT_NE(std::find(gunluk.begin(), gunluk.end(),
                      "dış arama reddedildi: 1002 → +441234567 (hat 1): bu cihazın yurt dışı arama izni yok"),
            gunluk.end());

  // The daily limit, and its reset at local midnight.
  using namespace std::chrono;
  SistemSaati::time_point simdi = SistemSaati::now();
  // The clock is fixed before any use is booked, so the booking and the check fall on the same
  // day, and moving the captured variable later moves the exchange's time.
  saatiDegistir([&] { return simdi; });
  s->ayarAlani.ayar.gunlukDisDk = 1;
  // Sixty seconds equal the one-minute limit exactly, and reaching it is already enough to refuse
  // the next call.
  kullanimEkleKilitli(*s, 60);
  EXPECT_EQ(disIzinKilitli(*s, c, 1, "05321234567").mesaj, "günlük dış arama sınırı doldu");
  k.unlock();  // the file is written after the lock
  s->siraliYazici().bekle();
  Kullanim dosyada = kullanimOku(veri);
  EXPECT_EQ(dosyada.sn, 60);
  k.lock();
  simdi += hours(24);
  EXPECT_FALSE(disIzinKilitli(*s, c, 1, "05321234567"));
}

TEST_F(CagriTest, DisAramaAnaTelefondan) {
  std::string no;
  {
    KilitTut k(s->mu);
    EXPECT_EQ(araKilitli(*s, tel["1002"], "05321234567", 1).mesaj, "");
  }
  Mesaj ara = tel["1001"]->son("gsm_ara");
  EXPECT_EQ(ara.numara, "05321234567");
  EXPECT_EQ(ara.hat, 1);
  no = ara.cagri;
  EXPECT_EQ(tel["1002"]->son("cagri").hedef, "05321234567");
  {
    KilitTut k(s->mu);
    // A different device is refused as well: the single outside call is a limit of the exchange,
    // not of the caller.
    EXPECT_EQ(araKilitli(*s, tel["1003"], "05320000000", 1).mesaj, "hat meşgul (aynı anda tek dış görüşme)");
    // The main phone reports that the far end has picked up. That makes the dialled number the one
    // who answered, and the caller is told of the connection only now.
    ASSERT_FALSE(gsmDurumKilitli(*s, tel["1001"], no, "baglandi"));
    EXPECT_EQ(s->cagriAlani.cagrilar.at(no)->acan, "05321234567");
  }
  EXPECT_EQ(tel["1002"]->son("baglandi").cagri, no);
  ASSERT_FALSE(komut("1002", "kapat", no));
  // Hanging up inside must also close the SIM line, and the token ties the request to the leg the
  // main phone was asked to dial.
  EXPECT_EQ(tel["1001"]->son("gsm_kapat").jeton, ara.jeton);
  EXPECT_EQ(s->gecmis(1).at(0).yon, "giden");
  KilitTut k(s->mu);
  EXPECT_GE(s->ayarAlani.kullanim.sn, 0.0);
  EXPECT_TRUE(std::filesystem::exists(veri + "/kullanim.json"));
}

}  // namespace
}  // namespace santral
