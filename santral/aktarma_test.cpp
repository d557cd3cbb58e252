// In-call features in process: hold, blind and consulted transfer, merge, keys, park slots,
// rooms and the directory, driven through fake connections by the device commands. What
// each phone hears is taken from the mixing pass through the connections' local audio
// functions.
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "santral/cagri_islemleri.h"
#include "santral/sahte_baglanti.h"
#include "santral/santral.h"
#include "santral/santral_testi.h"

namespace santral {
namespace {

using namespace std::chrono_literals;

Mesaj istek(const std::string& t, const std::string& cagri = "", const std::string& hedef = "", int hat = 0) {
  Mesaj m = mesaj(t);
  m.cagri = cagri;
  m.hedef = hedef;
  m.hat = hat;
  return m;
}

Mesaj ikili(const std::string& t, const std::string& birinci, const std::string& ikinci) {
  Mesaj m = mesaj(t);
  m.cagri = birinci;
  m.diger = ikinci;
  return m;
}

Mesaj tusla(const std::string& cagri, const std::string& tuslar) {
  Mesaj m = mesaj("tus");
  m.cagri = cagri;
  m.numara = tuslar;
  return m;
}

class AktarmaTest : public SantralTesti {
 protected:
  void kur() override {
    KilitTut k(s->mu);
    // 1001 is the main phone; 1003 may not call outside; 1009 is paired but offline.
    for (std::string id : {"1001", "1002", "1003", "1004", "1005", "1006", "1009"}) {
      Izin izin{id != "1003", false, false, true, {}};
      s->ayarAlani.ayar.cihazlar.push_back(Cihaz{id, "Cihaz " + id, "K" + id, id == "1001", false, izin});
    }
    for (std::string id : {"1001", "1002", "1003", "1004", "1005", "1006"}) {
      auto b = std::make_shared<SahteBaglanti>();
      b->anahtar = "K" + id;
      b->ses = [this, id](std::uint32_t, std::span<const std::int16_t> o) {
        Cerceve f;
        std::copy(o.begin(), o.end(), f.begin());
        duyulan[id].push_back(f);
      };
      s->girisYapKilitli(b, *s->cihazBulKilitli(id));
      b->giden.clear();
      tel[id] = b;
    }
  }

  Mesaj son(const std::string& id, const std::string& t) {
    KilitTut k(s->mu);
    return tel.at(id)->son(t);
  }
  std::vector<Mesaj> hepsi(const std::string& id, const std::string& t) {
    KilitTut k(s->mu);
    std::vector<Mesaj> o;
    for (const auto& m : tel.at(id)->giden)
      if (m.t == t) o.push_back(m);
    return o;
  }
  void temizle() {
    KilitTut k(s->mu);
    for (auto& [id, b] : tel) b->giden.clear();
  }
  // `arayan` calls `aranan`, who answers; the call number.
  std::string konusma(const std::string& arayan, const std::string& aranan) {
    EXPECT_EQ(komut(arayan, istek("ara", "", aranan)), "");
    std::string no = son(arayan, "cagri").cagri;
    EXPECT_EQ(komut(aranan, istek("cevapla", no)), "");
    return no;
  }
  bool var(const std::string& no) {
    KilitTut k(s->mu);
    return s->cagriAlani.cagrilar.contains(no);
  }
  // The device's own leg in a call (lock held by the caller or not needed).
  std::shared_ptr<Bacak> bacagi(const std::string& no, const std::string& id) {
    return cihazBacagiKilitli(*s->cagriAlani.cagrilar.at(no), *tel.at(id));
  }
  // The state of the device's leg; none when it has no leg in the call.
  std::optional<BacakDurumu> durumu(const std::string& no, const std::string& id) {
    KilitTut k(s->mu);
    auto b = bacagi(no, id);
    return b ? std::optional(b->durum) : std::nullopt;
  }
  // Every call with its legs, for checking that a refused command changed nothing.
  std::string ozet() {
    KilitTut k(s->mu);
    std::string o;
    for (Cagri* c : s->cagriListesiKilitli()) {
      o += c->no + " " + std::string(metin(c->tur)) + " yer=" + c->yer + " hedef=" + c->hedef +
           " hat=" + std::to_string(c->hat) + " ilk=" + std::to_string(c->ilkCalma) +
           " nesil=" + std::to_string(c->nesil) + " zaman=" + std::to_string(c->zaman != nullptr);
      for (const auto& b : c->bacaklar)
        o += " [" + (b->baglanti ? b->baglanti->cihazId : "-") + (b->gsm ? "/gsm " : " ") +
             std::string(metin(b->durum)) + " " + std::to_string(b->jeton) + "]";
      o += "\n";
    }
    return o;
  }

  // The device says a frame of `deger` in call `no` in the next pass.
  void soyle(const std::string& no, const std::string& id, std::int16_t deger) {
    KilitTut k(s->mu);
    bacagi(no, id)->gelen.push_back(Ornekler(kCerceveOrnek, deger));
  }
  // One mixing pass; what each device heard in it.
  std::map<std::string, std::vector<Cerceve>> tik() {
    KilitTut k(s->mu);
    duyulan.clear();
    s->tikKilitli(0);
    return duyulan;
  }
  // The hold-music frame a call plays next.
  Cerceve muzikKaresi(const std::string& no) {
    KilitTut k(s->mu);
    Cerceve f;
    std::size_t pos = s->cagriAlani.cagrilar.at(no)->muzikPos;
    for (std::size_t i = 0; i < kCerceveOrnek; ++i) f[i] = s->sesAlani.muzik[(pos + i) % s->sesAlani.muzik.size()];
    return f;
  }
  // The next ten passes carry exactly one beep to `duyan` and nothing to `duymayan`; the
  // pass after them is silent for both.
  void birBip(const std::vector<std::string>& duyan, const std::vector<std::string>& duymayan) {
    const Ornekler b = bip();
    for (std::size_t i = 0; i * kCerceveOrnek < b.size(); ++i) {
      Cerceve beklenen;
      std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(i * kCerceveOrnek), kCerceveOrnek, beklenen.begin());
      auto d = tik();
      for (const auto& id : duyan) ASSERT_EQ(d[id], std::vector<Cerceve>{beklenen}) << id << " " << i;
      for (const auto& id : duymayan) ASSERT_EQ(d[id], std::vector<Cerceve>{sabitKare(0)}) << id << " " << i;
    }
    auto d = tik();
    for (const auto& id : duyan) EXPECT_EQ(d[id], std::vector<Cerceve>{sabitKare(0)}) << id;
  }

  std::map<std::string, std::vector<Cerceve>> duyulan;  // guarded by s->mu
};

TEST_F(AktarmaTest, BekletmeVeDevam) {
  std::string no = konusma("1002", "1003");
  ASSERT_EQ(komut("1003", istek("beklet", no)), "");
  for (const char* id : {"1002", "1003"}) {
    Mesaj m = son(id, "bekletme");
    EXPECT_EQ(m.cagri, no) << id;
    EXPECT_TRUE(m.bekletme) << id;
    EXPECT_EQ(m.kimden, "1003") << id;
  }
  // The held leg neither hears nor is heard; the other side gets the music instead.
  Cerceve muzik = muzikKaresi(no);
  soyle(no, "1002", 100);
  soyle(no, "1003", 700);
  auto d = tik();
  EXPECT_FALSE(d.contains("1003"));
  EXPECT_EQ(d["1002"], std::vector<Cerceve>{muzik});
  ASSERT_EQ(komut("1003", istek("beklet", no)), "");  // holding again changes nothing
  EXPECT_EQ(durumu(no, "1003"), BacakDurumu::bekletti);

  ASSERT_EQ(komut("1003", istek("devam", no)), "");
  Mesaj m = son("1002", "bekletme");
  EXPECT_EQ(jsonYaz(m), R"({"t":"bekletme","cagri":")" + no + R"(","kimden":"1003"})");
  soyle(no, "1002", 101);
  soyle(no, "1003", 701);
  d = tik();
  EXPECT_EQ(d["1002"], std::vector<Cerceve>{sabitKare(701)});  // what 1003 sent while held is gone
  EXPECT_EQ(d["1003"], std::vector<Cerceve>{sabitKare(101)});

  // A device still ringing in the call is told too.
  ASSERT_EQ(komut("1004", istek("ara", "", "1005")), "");
  std::string calan = son("1004", "cagri").cagri;
  ASSERT_EQ(komut("1004", istek("beklet", calan)), "");
  EXPECT_TRUE(son("1005", "bekletme").bekletme);
  EXPECT_EQ(son("1005", "bekletme").kimden, "1004");
}

TEST_F(AktarmaTest, DahiliyeKorAktarma) {
  // An extension that is connected rings while the remaining party hears the music.
  std::string no = konusma("1002", "1003");
  temizle();
  ASSERT_EQ(komut("1002", istek("aktar", no, "1004")), "");
  EXPECT_EQ(son("1002", "bitti").cagri, no);
  Mesaj cal = son("1004", "caliyor");
  EXPECT_EQ(cal.cagri, no);
  EXPECT_EQ(cal.kimden, "1002");
  {
    KilitTut k(s->mu);
    EXPECT_FALSE(bacagi(no, "1002"));
    EXPECT_EQ(s->cagriAlani.cagrilar.at(no)->hedef, "1004");
    EXPECT_TRUE(s->cagriAlani.cagrilar.at(no)->zaman);  // the ring step's time limit
  }
  Cerceve muzik = muzikKaresi(no);
  EXPECT_EQ(tik()["1003"], std::vector<Cerceve>{muzik});
  ASSERT_EQ(komut("1004", istek("cevapla", no)), "");
  EXPECT_EQ(son("1003", "baglandi").cagri, no);
  EXPECT_EQ(son("1004", "baglandi").jeton, cal.jeton);
  soyle(no, "1003", 3);
  soyle(no, "1004", 4);
  auto d = tik();
  EXPECT_EQ(d["1003"], std::vector<Cerceve>{sabitKare(4)});
  EXPECT_EQ(d["1004"], std::vector<Cerceve>{sabitKare(3)});

  // An offline extension: straight to its voicemail.
  std::string no2 = konusma("1005", "1006");
  ASSERT_EQ(komut("1005", istek("aktar", no2, "1009")), "");
  EXPECT_EQ(son("1005", "bitti").cagri, no2);
  EXPECT_EQ(son("1006", "baglandi").durum, "sesli");
  {
    KilitTut k(s->mu);
    EXPECT_EQ(s->cagriAlani.cagrilar.at(no2)->tur, CagriTuru::sesli);
    EXPECT_EQ(s->cagriAlani.cagrilar.at(no2)->sesliKime, "1009");
  }
  ASSERT_EQ(komut("1006", istek("kapat", no2)), "");
  s->kayitlariBekle();
  EXPECT_EQ(son("1004", "sesli_mesaj").hedef, "1009");
}

TEST_F(AktarmaTest, KimseKalmayanAktarmaCagriyiBitirir) {
  // 1003 is left talking alone while 1004 rings, then sends the call to an offline
  // extension: once 1004's ringing stops nobody is left, and the call ends cleanly.
  std::string baska = konusma("1005", "1006");  // another call, so the call table is not empty
  std::string no = konusma("1002", "1003");
  ASSERT_EQ(komut("1002", istek("aktar", no, "1004")), "");
  temizle();
  ASSERT_EQ(komut("1003", istek("aktar", no, "1009")), "");
  EXPECT_FALSE(var(no));
  EXPECT_TRUE(var(baska));
  EXPECT_EQ(son("1003", "bitti").cagri, no);
  EXPECT_EQ(son("1004", "bitti").durum, "baskasi");
}

TEST_F(AktarmaTest, DisariKorAktarma) {
  std::string no = konusma("1002", "1004");
  ASSERT_EQ(komut("1002", istek("aktar", no, "05321234567", 2)), "");
  Mesaj ara = son("1001", "gsm_ara");
  EXPECT_EQ(ara.cagri, no);
  EXPECT_EQ(ara.numara, "05321234567");
  EXPECT_EQ(ara.hat, 2);
  EXPECT_EQ(son("1002", "bitti").cagri, no);
  Cerceve muzik = muzikKaresi(no);
  EXPECT_EQ(tik()["1004"], std::vector<Cerceve>{muzik});  // while the outside number rings
  Mesaj baglandi = istek("gsm_durum", no);
  baglandi.durum = "baglandi";
  ASSERT_EQ(komut("1001", baglandi), "");
  EXPECT_EQ(son("1004", "baglandi").cagri, no);

  // Without the main phone the transfer is refused before anyone leaves.
  std::string no2 = konusma("1005", "1006");
  {
    KilitTut k(s->mu);
    s->ayrilKilitli(tel["1001"]);
  }
  std::string once = ozet();
  EXPECT_EQ(komut("1005", istek("aktar", no2, "05321234567", 1)), "ana telefon bağlı değil");
  EXPECT_EQ(ozet(), once);
}

TEST_F(AktarmaTest, ParkaAktarmaVeAlma) {
  std::string no = konusma("1002", "1003");
  ASSERT_EQ(komut("1002", istek("aktar", no, "71")), "");
  EXPECT_EQ(son("1002", "bitti").cagri, no);
  {
    KilitTut k(s->mu);
    const Cagri& c = *s->cagriAlani.cagrilar.at(no);
    EXPECT_EQ(c.tur, CagriTuru::park);
    EXPECT_EQ(c.yer, "71");
    EXPECT_TRUE(c.zaman);  // the park time-out
  }
  Cerceve muzik = muzikKaresi(no);
  EXPECT_EQ(tik()["1003"], std::vector<Cerceve>{muzik});

  ASSERT_EQ(komut("1006", istek("ara", "", "71")), "");
  Mesaj cagri = son("1006", "cagri");
  EXPECT_EQ(cagri.cagri, no);
  EXPECT_EQ(cagri.hedef, "71");
  EXPECT_EQ(son("1006", "baglandi").jeton, cagri.jeton);
  EXPECT_EQ(son("1003", "baglandi").cagri, no);
  {
    KilitTut k(s->mu);
    const Cagri& c = *s->cagriAlani.cagrilar.at(no);
    EXPECT_EQ(c.tur, CagriTuru::normal);
    EXPECT_EQ(c.yer, "");
    EXPECT_FALSE(c.zaman);
  }
  soyle(no, "1003", 3);
  soyle(no, "1006", 6);
  auto d = tik();
  EXPECT_EQ(d["1003"], std::vector<Cerceve>{sabitKare(6)});
  EXPECT_EQ(d["1006"], std::vector<Cerceve>{sabitKare(3)});
  EXPECT_EQ(komut("1004", istek("ara", "", "71")), "71 boş");

  // A parked caller alone keeps the call; it ends when that caller hangs up.
  std::string no2 = konusma("1004", "1005");
  ASSERT_EQ(komut("1004", istek("aktar", no2, "72")), "");
  EXPECT_TRUE(var(no2));
  ASSERT_EQ(komut("1005", istek("kapat", no2)), "");
  EXPECT_FALSE(var(no2));
  EXPECT_EQ(s->gecmis(1).at(0).hedef, "72");
}

TEST_F(AktarmaTest, ParkSuresiDoluncaHerkesCalarBiriAlir) {
  std::string no = konusma("1002", "1003");
  ASSERT_EQ(komut("1002", istek("aktar", no, "72")), "");
  temizle();
  {
    KilitTut k(s->mu);
    parkSuresiDolduKilitli(*s, *s->cagriAlani.cagrilar.at(no));  // what the park timer runs
    EXPECT_EQ(s->cagriAlani.cagrilar.at(no)->tur, CagriTuru::park);
    EXPECT_TRUE(s->cagriAlani.cagrilar.at(no)->zaman);  // the ringing's own limit
  }
  for (const char* id : {"1001", "1002", "1004", "1005", "1006"}) EXPECT_EQ(son(id, "caliyor").cagri, no) << id;
  EXPECT_EQ(son("1001", "caliyor").diger, "1002 Cihaz 1002, 1004 Cihaz 1004, 1005 Cihaz 1005, 1006 Cihaz 1006");
  EXPECT_EQ(son("1003", "caliyor").t, "");  // the parked party itself
  Cerceve muzik = muzikKaresi(no);
  EXPECT_EQ(tik()["1003"], std::vector<Cerceve>{muzik});  // still parked: still music

  ASSERT_EQ(komut("1005", istek("ara", "", "72")), "");
  EXPECT_EQ(son("1005", "cagri").cagri, no);
  for (const char* id : {"1001", "1002", "1004", "1006"}) {
    Mesaj m = son(id, "bitti");
    EXPECT_EQ(m.cagri, no) << id;
    EXPECT_EQ(m.durum, "baskasi") << id;
  }
  {
    KilitTut k(s->mu);
    EXPECT_EQ(s->cagriAlani.cagrilar.at(no)->tur, CagriTuru::normal);
    EXPECT_FALSE(s->cagriAlani.cagrilar.at(no)->zaman);
  }
  EXPECT_EQ(durumu(no, "1005"), BacakDurumu::konusuyor);
  // Stale: a time-out that arrives after the pick-up does nothing.
  std::string once = ozet();
  {
    KilitTut k(s->mu);
    parkSuresiDolduKilitli(*s, *s->cagriAlani.cagrilar.at(no));
  }
  EXPECT_EQ(ozet(), once);
}

TEST_F(AktarmaTest, ParkZamanAsimiSesliMesajaGider) {
  {
    KilitTut k(s->mu);
    s->ayarAlani.ayar.parkSure = 0.2;
    s->ayarAlani.ayar.parkHerkesSure = 0.3;
  }
  calistir();
  std::string no = konusma("1002", "1003");
  ASSERT_EQ(komut("1002", istek("aktar", no, "73")), "");
  const auto son_ = std::chrono::steady_clock::now() + 10s;
  bool sesli = false;
  while (!sesli && std::chrono::steady_clock::now() < son_) {
    std::this_thread::sleep_for(20ms);
    KilitTut k(s->mu);
    auto it = s->cagriAlani.cagrilar.find(no);
    ASSERT_NE(it, s->cagriAlani.cagrilar.end());
    sesli = it->second->tur == CagriTuru::sesli;
  }
  ASSERT_TRUE(sesli);
  {
    KilitTut k(s->mu);
    EXPECT_EQ(s->cagriAlani.cagrilar.at(no)->sesliKime, "73");
    EXPECT_EQ(s->cagriAlani.cagrilar.at(no)->yer, "");
  }
  EXPECT_EQ(son("1003", "baglandi").durum, "sesli");
  for (const char* id : {"1001", "1004", "1006"}) {
    EXPECT_EQ(son(id, "caliyor").cagri, no) << id;
    Mesaj bitti = son(id, "bitti");
    EXPECT_EQ(bitti.cagri, no) << id;
    EXPECT_EQ(bitti.durum, "") << id;  // rang out, not taken by someone else
  }
}

TEST_F(AktarmaTest, DanismaCevaplandiktanSonraAktarmaTamam) {
  std::string no1 = konusma("1002", "1003");
  ASSERT_EQ(komut("1002", istek("danis", no1, "1004")), "");
  std::string no2 = son("1002", "cagri").cagri;
  ASSERT_NE(no2, no1);
  EXPECT_EQ(durumu(no1, "1002"), BacakDurumu::bekletti);
  EXPECT_EQ(son("1003", "bekletme").t, "");  // a consultation holds without telling
  Cerceve muzik = muzikKaresi(no1);
  EXPECT_EQ(tik()["1003"], std::vector<Cerceve>{muzik});
  std::uint32_t jeton = son("1004", "caliyor").jeton;
  ASSERT_EQ(komut("1004", istek("cevapla", no2)), "");
  temizle();

  ASSERT_EQ(komut("1002", ikili("aktar_tamam", no1, no2)), "");
  std::vector<std::string> bittiler;
  for (const Mesaj& m : hepsi("1002", "bitti")) bittiler.push_back(m.cagri);
  EXPECT_EQ(bittiler, (std::vector<std::string>{no1, no2}));
  Mesaj tasindi = son("1004", "tasindi");
  EXPECT_EQ(tasindi.cagri, no2);
  EXPECT_EQ(tasindi.yeni, no1);
  EXPECT_EQ(tasindi.jeton, jeton);
  EXPECT_FALSE(var(no2));
  for (const char* id : {"1003", "1004"}) EXPECT_EQ(son(id, "baglandi").cagri, no1) << id;
  soyle(no1, "1003", 3);
  soyle(no1, "1004", 4);
  auto d = tik();
  EXPECT_EQ(d["1003"], std::vector<Cerceve>{sabitKare(4)});
  EXPECT_EQ(d["1004"], std::vector<Cerceve>{sabitKare(3)});

  ASSERT_EQ(komut("1003", istek("kapat", no1)), "");
  EXPECT_FALSE(var(no1));
  for (const auto& g : s->gecmis(10)) EXPECT_NE(g.hedef, "1004");  // the consultation leaves no record
}

TEST_F(AktarmaTest, DanismaCevaplanmadanAktarmaTamam) {
  std::string no1 = konusma("1002", "1003");
  ASSERT_EQ(komut("1002", istek("danis", no1, "1004")), "");
  std::string no2 = son("1002", "cagri").cagri;
  temizle();

  ASSERT_EQ(komut("1002", ikili("aktar_tamam", no1, no2)), "");
  EXPECT_FALSE(var(no2));
  std::vector<std::string> bittiler;
  for (const Mesaj& m : hepsi("1002", "bitti")) bittiler.push_back(m.cagri);
  EXPECT_EQ(bittiler, (std::vector<std::string>{no2, no1}));
  EXPECT_EQ(son("1004", "bitti").cagri, no2);
  EXPECT_EQ(son("1004", "caliyor").cagri, no1);  // rung again, now from the first call
  auto g = s->gecmis(1);
  ASSERT_FALSE(g.empty());
  EXPECT_EQ(g[0].hedef, "1004");
  EXPECT_EQ(g[0].sonuc, "cevapsiz");
  Cerceve muzik = muzikKaresi(no1);
  EXPECT_EQ(tik()["1003"], std::vector<Cerceve>{muzik});
  ASSERT_EQ(komut("1004", istek("cevapla", no1)), "");
  EXPECT_EQ(son("1003", "baglandi").cagri, no1);
}

TEST_F(AktarmaTest, DisariDanismaCevaplanmadanAktarmaTamam) {
  // The consultation's SIM line is released and the number dialled again from the first
  // call, on the line the device chose for the consultation.
  std::string no1 = konusma("1002", "1003");
  ASSERT_EQ(komut("1002", istek("danis", no1, "05321234567", 2)), "");
  Mesaj ilk = son("1001", "gsm_ara");
  std::string no2 = ilk.cagri;
  temizle();
  ASSERT_EQ(komut("1002", ikili("aktar_tamam", no1, no2)), "");
  EXPECT_FALSE(var(no2));
  EXPECT_EQ(son("1001", "gsm_kapat").jeton, ilk.jeton);
  Mesaj ara = son("1001", "gsm_ara");
  EXPECT_EQ(ara.cagri, no1);
  EXPECT_EQ(ara.numara, "05321234567");
  EXPECT_EQ(ara.hat, 2);
  EXPECT_EQ(son("1002", "bitti").cagri, no1);
}

TEST_F(AktarmaTest, AktarmaTamamReddiIkiGorusmeyiBozmaz) {
  // The first call still rings, so the transfer that completing would do is refused: the
  // consultation must not have been ended for it.
  ASSERT_EQ(komut("1002", istek("ara", "", "1003")), "");
  std::string no1 = son("1002", "cagri").cagri;
  ASSERT_EQ(komut("1002", istek("danis", no1, "1004")), "");
  std::string no2 = son("1002", "cagri").cagri;
  temizle();
  std::string once = ozet();
  EXPECT_EQ(komut("1002", ikili("aktar_tamam", no1, no2)), "önce görüşme bağlanmalı");
  EXPECT_EQ(ozet(), once);
  EXPECT_EQ(son("1004", "bitti").t, "");
}

TEST_F(AktarmaTest, BirlestirmeUcluGorusme) {
  std::string no1 = konusma("1002", "1003");
  ASSERT_EQ(komut("1002", istek("danis", no1, "1004")), "");
  std::string no2 = son("1002", "cagri").cagri;
  ASSERT_EQ(komut("1004", istek("cevapla", no2)), "");
  temizle();
  ASSERT_EQ(komut("1002", ikili("birlestir", no1, no2)), "");
  EXPECT_EQ(son("1002", "bitti").cagri, no2);
  EXPECT_EQ(son("1002", "baglandi").cagri, no1);
  EXPECT_EQ(son("1004", "tasindi").yeni, no1);
  EXPECT_FALSE(var(no2));
  EXPECT_EQ(durumu(no1, "1002"), BacakDurumu::konusuyor);

  soyle(no1, "1002", 1);
  soyle(no1, "1003", 10);
  soyle(no1, "1004", 100);
  auto d = tik();
  EXPECT_EQ(d["1002"], std::vector<Cerceve>{sabitKare(110)});
  EXPECT_EQ(d["1003"], std::vector<Cerceve>{sabitKare(101)});
  EXPECT_EQ(d["1004"], std::vector<Cerceve>{sabitKare(11)});

  ASSERT_EQ(komut("1003", istek("kapat", no1)), "");
  EXPECT_TRUE(var(no1));
  ASSERT_EQ(komut("1004", istek("kapat", no1)), "");
  EXPECT_FALSE(var(no1));
  EXPECT_EQ(son("1002", "bitti").cagri, no1);
}

TEST_F(AktarmaTest, BirlestirmeKayiticiyiTasimaz) {
  // Consulting "*99" and merging it: the greeting recorder is finished, not moved into the
  // first call, where it would record the call and keep it alive.
  std::string no1 = konusma("1002", "1003");
  ASSERT_EQ(komut("1002", istek("danis", no1, "*99")), "");
  std::string no2 = son("1002", "cagri").cagri;
  ASSERT_EQ(komut("1002", ikili("birlestir", no1, no2)), "");
  {
    KilitTut k(s->mu);
    for (const auto& b : s->cagriAlani.cagrilar.at(no1)->bacaklar) EXPECT_TRUE(b->baglanti);
  }
  // Finished: its temporary file is gone; nothing was said, so no greeting replaces the
  // (absent) old one.
  s->kayitlariBekle();
  EXPECT_FALSE(std::filesystem::exists(veri + "/karsilama.wav.yaziliyor"));
  EXPECT_FALSE(std::filesystem::exists(veri + "/karsilama.wav"));
  ASSERT_EQ(komut("1003", istek("kapat", no1)), "");
  EXPECT_FALSE(var(no1));
  EXPECT_EQ(son("1002", "bitti").cagri, no1);
}

TEST_F(AktarmaTest, OdadaUcTelefon) {
  ASSERT_EQ(komut("1002", istek("ara", "", "81")), "");
  Mesaj g = son("1002", "cagri");
  std::string no = g.cagri;
  EXPECT_EQ(g.hedef, "81");
  EXPECT_EQ(son("1002", "baglandi").t, "");
  EXPECT_EQ(tik()["1002"], std::vector<Cerceve>{sabitKare(0)});  // alone: nothing to hear

  ASSERT_EQ(komut("1003", istek("ara", "", "81")), "");
  EXPECT_EQ(son("1003", "cagri").cagri, no);
  birBip({"1002"}, {"1003"});
  ASSERT_EQ(komut("1004", istek("ara", "", "81")), "");
  EXPECT_EQ(son("1004", "cagri").cagri, no);
  birBip({"1002", "1003"}, {"1004"});

  soyle(no, "1002", 1);
  soyle(no, "1003", 10);
  soyle(no, "1004", 100);
  auto d = tik();
  EXPECT_EQ(d["1002"], std::vector<Cerceve>{sabitKare(110)});
  EXPECT_EQ(d["1003"], std::vector<Cerceve>{sabitKare(101)});
  EXPECT_EQ(d["1004"], std::vector<Cerceve>{sabitKare(11)});

  ASSERT_EQ(komut("1004", istek("kapat", no)), "");
  EXPECT_EQ(son("1004", "bitti").cagri, no);
  birBip({"1002", "1003"}, {});
  ASSERT_EQ(komut("1003", istek("kapat", no)), "");
  EXPECT_TRUE(var(no));
  ASSERT_EQ(komut("1002", istek("kapat", no)), "");
  EXPECT_FALSE(var(no));
  EXPECT_TRUE(s->gecmis(5).empty());  // rooms leave no record
}

TEST_F(AktarmaTest, OdayaAktarma) {
  // Into an empty room: the call itself becomes the room and its recording is completed.
  {
    KilitTut k(s->mu);
    s->ayarAlani.ayar.kayit = true;
  }
  std::string no = konusma("1002", "1003");
  std::string kayit;
  {
    KilitTut k(s->mu);
    ASSERT_TRUE(s->cagriAlani.cagrilar.at(no)->kayit);
    kayit = veri + "/kayitlar/" + s->cagriAlani.cagrilar.at(no)->kayitD;
  }
  ASSERT_EQ(komut("1002", istek("aktar", no, "82")), "");
  {
    KilitTut k(s->mu);
    const Cagri& c = *s->cagriAlani.cagrilar.at(no);
    EXPECT_EQ(c.tur, CagriTuru::oda);
    EXPECT_EQ(c.yer, "82");
    EXPECT_FALSE(c.kayit);
  }
  s->kayitlariBekle();
  EXPECT_TRUE(std::filesystem::exists(kayit));
  birBip({"1003"}, {});
  ASSERT_EQ(komut("1004", istek("ara", "", "82")), "");
  EXPECT_EQ(son("1004", "cagri").cagri, no);

  // Into an occupied room: the parties move and the old call ends with its record.
  ASSERT_EQ(komut("1001", istek("ara", "", "83")), "");
  std::string oda = son("1001", "cagri").cagri;
  tik();
  std::string no2 = konusma("1005", "1006");
  ASSERT_EQ(komut("1005", istek("aktar", no2, "83")), "");
  Mesaj tasindi = son("1006", "tasindi");
  EXPECT_EQ(tasindi.cagri, no2);
  EXPECT_EQ(tasindi.yeni, oda);
  EXPECT_FALSE(var(no2));
  EXPECT_EQ(s->gecmis(1).at(0).kimden, "1005");
  birBip({"1001", "1006"}, {});

  // A room sent to itself: the sender leaves, the others stay.
  ASSERT_EQ(komut("1001", istek("aktar", oda, "83")), "");
  EXPECT_EQ(son("1001", "bitti").cagri, oda);
  EXPECT_EQ(son("1006", "bitti").t, "");
  EXPECT_EQ(durumu(oda, "1006"), BacakDurumu::konusuyor);
  birBip({"1006"}, {});
}

TEST_F(AktarmaTest, TusAnaTelefonaGider) {
  ASSERT_EQ(komut("1002", istek("ara", "", "05321234567", 1)), "");
  Mesaj ara = son("1001", "gsm_ara");
  Mesaj baglandi = istek("gsm_durum", ara.cagri);
  baglandi.durum = "baglandi";
  ASSERT_EQ(komut("1001", baglandi), "");
  ASSERT_EQ(komut("1002", tusla(ara.cagri, "12#")), "");
  auto tuslar = hepsi("1001", "gsm_tus");
  ASSERT_EQ(tuslar.size(), 1u);
  EXPECT_EQ(jsonYaz(tuslar[0]), R"({"t":"gsm_tus","cagri":")" + ara.cagri + R"(","jeton":)" +
                                    std::to_string(ara.jeton) + R"(,"numara":"12#"})");

  // An internal call takes the keys and does nothing with them.
  std::string no = konusma("1004", "1005");
  ASSERT_EQ(komut("1004", tusla(no, "5")), "");
  EXPECT_EQ(hepsi("1001", "gsm_tus").size(), 1u);
}

TEST_F(AktarmaTest, RetlerGorusmeleriDegistirmez) {
  std::string c1 = konusma("1002", "1003");
  ASSERT_EQ(komut("1004", istek("ara", "", "1002")), "");
  std::string c2 = son("1004", "cagri").cagri;  // rings at 1002
  std::string c3 = konusma("1005", "1006");
  ASSERT_EQ(komut("1005", istek("aktar", c3, "71")), "");  // 1006 waits at 71
  ASSERT_EQ(komut("1004", istek("ara", "", "05321234567", 1)), "");
  std::string c4 = son("1001", "gsm_ara").cagri;
  Mesaj baglandi = istek("gsm_durum", c4);
  baglandi.durum = "baglandi";
  ASSERT_EQ(komut("1001", baglandi), "");
  ASSERT_EQ(komut("1001", istek("ara", "", "82")), "");  // alone in a room
  std::string c5 = son("1001", "cagri").cagri;

  const std::string disari = "görüşme zaten dış hatta; aynı anda tek dış görüşme olduğu için dışarıya aktarılamaz";
  struct {
    const char* id;
    Mesaj m;
    std::string hata;
  } durumlar[] = {
      {"1002", istek("beklet", "c99"), "böyle bir görüşme yok"},
      {"1004", istek("beklet", c1), "bu görüşmede değilsiniz"},
      {"1002", istek("devam", c2), "bu görüşmede değilsiniz"},  // ringing there
      {"1005", istek("aktar", c3, "1002"), "bu görüşmede değilsiniz"},
      {"1004", istek("aktar", c2, "1005"), "önce görüşme bağlanmalı"},
      {"1001", istek("aktar", c5, "1005"), "önce görüşme bağlanmalı"},
      {"1002", istek("aktar", c1, "71"), "71 dolu"},
      {"1002", istek("aktar", c1, "1002"), "kendinize aktaramazsınız"},
      {"1002", istek("aktar", c1, "12"), "12 diye bir numara yok"},
      {"1004", istek("aktar", c4, "05329999999", 1), disari},
      {"1002", istek("aktar", c1, "05329999999", 1), "hat meşgul (aynı anda tek dış görüşme)"},
      {"1003", istek("aktar", c1, "05329999999", 1), "bu cihazın dış arama izni yok"},
      {"1002", istek("danis", c1, "12"), "12 diye bir numara yok"},
      {"1002", istek("danis", c1, "72"), "72 boş"},
      {"1004", istek("danis", c1, "1005"), "bu görüşmede değilsiniz"},
      {"1002", ikili("aktar_tamam", c1, c1), "iki görüşmede de olmalısınız"},
      {"1003", ikili("aktar_tamam", c1, c2), "iki görüşmede de olmalısınız"},
      {"1002", ikili("aktar_tamam", "c99", c1), "böyle bir görüşme yok"},
      {"1002", ikili("aktar_tamam", c1, "c99"), "böyle bir görüşme yok"},
      {"1002", ikili("birlestir", c1, c2), "önce karşı taraf açmalı"},
      {"1003", ikili("birlestir", c1, c4), "iki görüşmede de olmalısınız"},
      {"1002", tusla(c1, "12A"), "geçersiz tuş"},
      {"1002", tusla(c1, "123456789012345678901"), "geçersiz tuş"},
      {"1002", tusla(c1, ""), "geçersiz tuş"},
      {"1002", tusla(c2, "1"), "bu görüşmede konuşmuyorsunuz"},
      {"1002", tusla("c99", "1"), "böyle bir görüşme yok"},
      {"1002", istek("ara", "", "73"), "73 boş"},
  };
  const std::string once = ozet();
  for (const auto& d : durumlar) {
    EXPECT_EQ(komut(d.id, d.m), d.hata) << d.id << " " << d.m.t << " " << d.m.cagri << " " << d.m.hedef;
    EXPECT_EQ(ozet(), once) << d.m.t << " " << d.m.hedef;
  }
  // A held device may not send keys either.
  ASSERT_EQ(komut("1002", istek("beklet", c1)), "");
  EXPECT_EQ(komut("1002", tusla(c1, "1")), "bu görüşmede konuşmuyorsunuz");
}

TEST_F(AktarmaTest, RehberHerAdimda) {
  auto rehber = [&] {
    EXPECT_EQ(komut("1004", mesaj("rehber")), "");
    return son("1004", "rehber").liste;
  };
  // `sube`: the presence of the extensions that are not idle; `dolu`: occupied slots and rooms.
  auto beklenen = [](std::map<std::string, std::string> sube, std::map<std::string, std::string> dolu) {
    std::vector<Kisi> l;
    for (std::string id : {"1001", "1002", "1003", "1004", "1005", "1006", "1009"}) {
      std::string d = id == "1009" ? "kapali" : sube.contains(id) ? sube[id] : "bosta";
      l.push_back(Kisi{id, "Cihaz " + id, "sube", d, ""});
    }
    for (std::string yer : {"71", "72", "73", "81", "82", "83"}) {
      std::string tur = yer[0] == '7' ? "park" : "oda";
      l.push_back(dolu.contains(yer) ? Kisi{yer, "", tur, "dolu", dolu[yer]} : Kisi{yer, "", tur, "bos", ""});
    }
    return l;
  };

  EXPECT_EQ(rehber(), beklenen({}, {}));
  EXPECT_EQ(jsonYaz(son("1004", "rehber").liste.back()), R"({"id":"83","tur":"oda","durum":"bos"})");
  ASSERT_EQ(komut("1002", istek("ara", "", "1003")), "");
  std::string c1 = son("1002", "cagri").cagri;
  EXPECT_EQ(rehber(), beklenen({{"1002", "gorusmede"}, {"1003", "caliyor"}}, {}));
  ASSERT_EQ(komut("1005", istek("ara", "", "1003")), "");
  EXPECT_EQ(rehber(), beklenen({{"1002", "gorusmede"}, {"1003", "caliyor"}, {"1005", "gorusmede"}}, {}));
  ASSERT_EQ(komut("1003", istek("cevapla", c1)), "");  // talks in one call, still rings in the other
  EXPECT_EQ(rehber(), beklenen({{"1002", "gorusmede"}, {"1003", "gorusmede"}, {"1005", "gorusmede"}}, {}));
  ASSERT_EQ(komut("1002", istek("aktar", c1, "71")), "");
  EXPECT_EQ(rehber(), beklenen({{"1003", "gorusmede"}, {"1005", "gorusmede"}}, {{"71", "1002"}}));
  ASSERT_EQ(komut("1006", istek("ara", "", "81")), "");
  ASSERT_EQ(komut("1004", istek("ara", "", "81")), "");
  EXPECT_EQ(rehber(), beklenen({{"1003", "gorusmede"}, {"1004", "gorusmede"}, {"1005", "gorusmede"},
                                {"1006", "gorusmede"}},
                               {{"71", "1002"}, {"81", "2 kişi"}}));
  {
    KilitTut k(s->mu);
    s->ayrilKilitli(tel["1006"]);
  }
  ASSERT_EQ(komut("1001", istek("ara", "", "71")), "");
  EXPECT_EQ(rehber(), beklenen({{"1001", "gorusmede"}, {"1003", "gorusmede"}, {"1004", "gorusmede"},
                                {"1005", "gorusmede"}, {"1006", "kapali"}},
                               {{"81", "1 kişi"}}));
}

}  // namespace
}  // namespace santral
