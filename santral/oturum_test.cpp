// Registration, login, permission messages, dispatch and datagram acceptance, driven
// in-process through a fake connection that records what it is sent.
#include <filesystem>

#include <gtest/gtest.h>

#include "santral/arama.h"
#include "santral/sahte_baglanti.h"
#include "santral/santral.h"
#include "santral/santral_testi.h"
#include "santral/temel/kodlama.h"

namespace santral {
namespace {

class OturumTest : public SantralTesti {
 protected:
  std::shared_ptr<SahteBaglanti> baglanti(const std::string& anahtar, const std::string& kod = "") {
    auto b = std::make_shared<SahteBaglanti>();
    b->anahtar = anahtar;
    b->kod = kod;
    b->ad = "Telefon " + anahtar;
    b->parmak = "P-" + anahtar;
    b->ipYazi = "192.168.1.5";
    return b;
  }
  void cihazEkle(const std::string& id, const std::string& anahtar, Izin izin = {true, false, false, true, {}},
                 bool ana = false) {
    KilitTut k(s->mu);
    s->ayarAlani.ayar.cihazlar.push_back(Cihaz{id, "Cihaz " + id, anahtar, ana, false, izin});
  }
  std::string kod() {
    KilitTut k(s->mu);
    return s->eslemeKoduKilitli();
  }

};

TEST_F(OturumTest, BilinenAnahtarGirisYapar) {
  cihazEkle("1001", "K1", {true, false, false, true, {}}, /*ana=*/true);
  auto b = baglanti("K1");
  s->kaydet(b);
  ASSERT_EQ(b->turler(), std::vector<std::string>{"hosgeldin"});
  const Mesaj& h = b->giden[0];
  EXPECT_EQ(h.id, "1001");
  EXPECT_EQ(h.ad, "Cihaz 1001");
  EXPECT_EQ(h.rol, "ana");
  ASSERT_TRUE(h.izin);
  EXPECT_EQ(h.izin->hatlar, (std::vector<int>{1, 2}));
  EXPECT_EQ(h.hatAdlari, (std::map<std::string, std::string>{{"1", "Hat 1"}, {"2", "Hat 2"}}));
  EXPECT_EQ(gunluk.back(), "cihaz bağlandı: 1001 Cihaz 1001");
  KilitTut k(s->mu);
  EXPECT_EQ(s->cihazAlani.baglar.at("1001"), b);
}

TEST_F(OturumTest, IkinciBaglantiEskisiniKapatir) {
  cihazEkle("1001", "K1");
  auto eski = baglanti("K1"), yeni = baglanti("K1");
  s->kaydet(eski);
  s->kaydet(yeni);
  EXPECT_TRUE(eski->kapandi);
  EXPECT_TRUE(eski->ayrildi);
  EXPECT_EQ(yeni->turler(), std::vector<std::string>{"hosgeldin"});
  EXPECT_NE(std::find(gunluk.begin(), gunluk.end(), "cihaz ayrıldı: 1001"), gunluk.end());
  gunluk.clear();
  s->ayril(eski);  // the old reader's own release does nothing more
  EXPECT_TRUE(gunluk.empty());
  KilitTut k(s->mu);
  EXPECT_EQ(s->cihazAlani.baglar.at("1001"), yeni);
}

TEST_F(OturumTest, EslemeKoduTekKullanimlik) {
  std::string k = kod();
  EXPECT_EQ(k.size(), 16u);
  auto ilk = baglanti("YENI1", k);
  s->kaydet(ilk);
  ASSERT_EQ(ilk->turler(), std::vector<std::string>{"onay_bekleniyor"});
  EXPECT_EQ(ilk->giden[0].parmak, "P-YENI1");
  EXPECT_EQ(gunluk.back(), "onay bekleyen cihaz: P-YENI1 (Telefon YENI1) 192.168.1.5");

  auto ikinci = baglanti("YENI2", k);
  s->kaydet(ikinci);
  EXPECT_EQ(ikinci->turler(), (std::vector<std::string>{"hata", "<kapat>"}));
  EXPECT_EQ(ikinci->giden[0].hata, "eşleme kodu geçersiz ya da süresi geçmiş");
  EXPECT_EQ(gunluk.back(), "eşleme kodu geçersiz: P-YENI2 (Telefon YENI2) 192.168.1.5");

  {
    KilitTut kl(s->mu);
    s->cihazAlani.kodlar["ESKI"] = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  }
  auto suresiGecmis = baglanti("YENI3", "ESKI");
  s->kaydet(suresiGecmis);
  EXPECT_EQ(suresiGecmis->turler(), (std::vector<std::string>{"hata", "<kapat>"}));
  auto kodsuz = baglanti("YENI4");
  s->kaydet(kodsuz);
  EXPECT_EQ(kodsuz->turler(), (std::vector<std::string>{"hata", "<kapat>"}));
}

TEST_F(OturumTest, BekleyenlerAyniParmakYenilerSiniriAsamaz) {
  auto a = baglanti("A", kod());
  s->kaydet(a);
  auto aYeniden = baglanti("A", kod());
  s->kaydet(aYeniden);
  EXPECT_TRUE(a->kapandi);
  {
    KilitTut k(s->mu);
    EXPECT_EQ(s->cihazAlani.bekleyen.size(), 1u);
    EXPECT_EQ(s->cihazAlani.bekleyen.at("P-A"), aYeniden);
  }
  s->ayril(a);  // the replaced connection's release leaves the new entry alone
  {
    KilitTut k(s->mu);
    EXPECT_EQ(s->cihazAlani.bekleyen.at("P-A"), aYeniden);
  }
  for (int i = 0; i < 19; ++i) s->kaydet(baglanti("B" + std::to_string(i), kod()));
  std::string son = kod();
  auto fazla = baglanti("FAZLA", son);
  s->kaydet(fazla);
  EXPECT_EQ(fazla->giden.at(0).hata, "çok fazla onay bekleyen cihaz");
  KilitTut k(s->mu);
  EXPECT_EQ(s->cihazAlani.bekleyen.size(), 20u);
  EXPECT_FALSE(s->cihazAlani.kodlar.contains(son));  // the code is used up all the same
}

TEST_F(OturumTest, IzinMesajiKurallari) {
  struct Durum {
    const char* ad;
    std::vector<HatBilgi> hatlar;
    std::vector<int> izinHatlar;
    std::map<std::string, std::vector<std::string>> erisim;
    std::vector<int> beklenenIzinli;
    std::vector<int> beklenenGorunen;
    bool disArama;
  } durumlar[] = {
      {"hat bildirilmedi", {}, {}, {}, {1, 2}, {}, true},
      {"yalnız hat 3 izinli", {}, {3}, {}, {}, {}, false},
      {"bildirilen hatlar", {{1, "A", ""}, {3, "B", "555"}}, {}, {}, {1, 3}, {1, 3}, true},
      {"erişim kısıtı", {{1, "", ""}, {2, "", ""}}, {}, {{"2", {"1009"}}}, {1}, {1}, true},
      {"izin ve erişim kesişimi", {{1, "", ""}, {2, "", ""}}, {2}, {{"2", {"1002"}}}, {2}, {1, 2}, true},
  };
  for (const auto& d : durumlar) {
    KilitTut k(s->mu);
    s->hatAlani.hatlar = d.hatlar;
    s->ayarAlani.ayar.hatErisim = d.erisim;
    s->ayarAlani.ayar.hatAdlari = {{"1", "Hat 1"}, {"2", "Hat 2"}, {"3", "Yedek"}};
    s->ayarAlani.ayar.smsYon = {{"2", HatYonu{{}, {"1002"}}}, {"1", HatYonu{{}, {"1002", "1003"}}}, {"0", HatYonu{{}, {"1002"}}}};
    Cihaz c{"1002", "Ayşe", "K", false, false, Izin{true, true, false, true, d.izinHatlar}};
    s->ayarAlani.ayar.cihazlar = {c};
    Mesaj m = s->izinMesajiKilitli(c);
    EXPECT_EQ(m.t, "izin") << d.ad;
    ASSERT_TRUE(m.izin) << d.ad;
    EXPECT_EQ(m.izin->hatlar, d.beklenenIzinli) << d.ad;
    EXPECT_EQ(m.izin->disArama, d.disArama) << d.ad;
    EXPECT_EQ(m.izin->sms, d.disArama) << d.ad;
    EXPECT_TRUE(m.izin->yurtDisi) << d.ad;
    std::vector<int> gorunen;
    for (const auto& h : m.hatlar) gorunen.push_back(h.no);
    EXPECT_EQ(gorunen, d.beklenenGorunen) << d.ad;
    for (const auto& [no, ad] : m.hatAdlari) EXPECT_TRUE(s->hatAcikKilitli("1002", std::stoi(no))) << d.ad << no;
    EXPECT_EQ(m.kodHat, (std::vector<int>{1, 2})) << d.ad;
    EXPECT_EQ(s->ayarAlani.ayar.cihazlar[0].izin.hatlar, d.izinHatlar);  // the stored settings stay
  }
}

TEST_F(OturumTest, IsleOnaysizVeBilinmeyenKomut) {
  auto bekleyen = baglanti("W", kod());
  s->kaydet(bekleyen);
  bekleyen->giden.clear();
  s->isle(bekleyen, mesaj("nabiz"));
  Mesaj rehber = mesaj("rehber");
  s->isle(bekleyen, rehber);
  ASSERT_EQ(bekleyen->turler(), (std::vector<std::string>{"nabiz", "hata"}));
  EXPECT_EQ(jsonYaz(bekleyen->giden[0]), R"({"t":"nabiz"})");
  EXPECT_EQ(bekleyen->giden[1].hata, "cihaz sahibin onayını bekliyor");

  cihazEkle("1001", "K1");
  auto b = baglanti("K1");
  s->kaydet(b);
  b->giden.clear();
  Mesaj m;
  ASSERT_FALSE(jsonOku(R"({"T":"uç\"uş","CAGRI":"12"})", m));
  s->isle(b, m);
  ASSERT_EQ(b->giden.size(), 1u);
  EXPECT_EQ(jsonYaz(b->giden[0]), R"({"t":"hata","cagri":"12","hata":"bilinmeyen komut \"uç\\\"uş\""})");
}

TEST_F(OturumTest, AyrilanBaglantininSatirlariIslenmez) {
  cihazEkle("1001", "K1");
  cihazEkle("1002", "K2");
  auto eski = baglanti("K1"), yeni = baglanti("K1"), hedef = baglanti("K2");
  s->kaydet(eski);
  s->kaydet(yeni);  // replaces the first link, whose reader may still hold lines
  s->kaydet(hedef);
  ASSERT_TRUE(eski->ayrildi);
  hedef->giden.clear();
  Mesaj ara = mesaj("ara");
  ara.hedef = "1002";
  s->isle(eski, ara);
  {
    KilitTut k(s->mu);
    EXPECT_TRUE(s->cagriAlani.cagrilar.empty());
    EXPECT_TRUE(s->cihazAlani.jetonlar.empty());
  }
  EXPECT_TRUE(hedef->giden.empty());

  s->isle(yeni, ara);  // the live link dials as usual
  EXPECT_EQ(hedef->turler(), std::vector<std::string>{"caliyor"});
  KilitTut k(s->mu);
  EXPECT_EQ(s->cagriAlani.cagrilar.size(), 1u);
}

// Commands that start calls or ring devices, sent in a burst by one phone: the cap on open
// calls refuses what would open a fourth, and once a few went through the rate refuses the
// rest; each run of refusals is logged once. The main phone's SIM calls are under a bound
// of their own.
TEST_F(OturumTest, AramaBaslatanKomutlarSinirlanir) {
  std::map<std::string, std::shared_ptr<SahteBaglanti>> tel;
  for (const char* id : {"1000", "1001", "1002", "1003", "1004"})
    cihazEkle(id, std::string("K") + id, {true, false, false, true, {}}, /*ana=*/id == std::string("1000"));
  for (const char* id : {"1000", "1001", "1002", "1003", "1004"}) s->kaydet(tel[id] = baglanti(std::string("K") + id));
  const auto komut = [](const char* t, const char* hedef = "") {
    Mesaj m = mesaj(t);
    m.hedef = hedef;
    m.numara = "05321234567";
    m.hat = 1;
    m.durum = "bitti";
    return m;
  };
  const std::string acik = "aynı anda en çok 3 görüşme açılabilir";
  struct {
    const char* kim;
    Mesaj m;
    const char* bitir;       // ends what the command started: unbounded, after each one
    const char* cagriTuru;   // the message that names the call it started
    std::vector<std::string> ilk;  // the error answered to each of the first commands ("" none)
    std::string sonra;       // the refusal once the burst is spent ("" none expected)
  } durumlar[] = {
      {"1001", komut("ara", "1002"), nullptr, nullptr, {"", "", "", acik, acik, acik, acik, acik, acik}, ""},
      {"1002", komut("ara", "81"), nullptr, nullptr, {"", "", "", acik, acik, acik}, ""},
      {"1003", komut("ara", "1004"), "kapat", "cagri", std::vector<std::string>(6, ""),
       "çok sık arama; biraz bekleyip yeniden deneyin"},
      // Every phone above has spent a bound of its own: the SIM calls still come in.
      {"1000", komut("gsm_gelen"), "gsm_durum", "gsm_kabul", std::vector<std::string>(10, ""),
       "çok sık gelen arama bildirimi"},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.kim);
    auto& b = *tel[d.kim];
    std::vector<std::string> cevaplar;
    for (std::size_t i = 0; i < d.ilk.size() + (d.sonra.empty() ? 0 : 4); ++i) {
      b.giden.clear();
      s->isle(tel[d.kim], d.m);
      cevaplar.push_back(b.son("hata").hata);
      if (d.bitir) {
        Mesaj bitir = komut(d.bitir);
        bitir.cagri = b.son(d.cagriTuru).cagri;
        s->isle(tel[d.kim], bitir);
      }
    }
    const std::vector<std::string> ilk(cevaplar.begin(), cevaplar.begin() + static_cast<std::ptrdiff_t>(d.ilk.size()));
    EXPECT_EQ(ilk, d.ilk);
    if (!d.sonra.empty()) {
      // Afterwards the refusal, or one let through when a token came back meanwhile.
      for (std::size_t i = d.ilk.size(); i < cevaplar.size(); ++i)
        EXPECT_TRUE(cevaplar[i] == d.sonra || cevaplar[i].empty()) << i << ": " << cevaplar[i];
      EXPECT_NE(std::find(cevaplar.begin() + static_cast<std::ptrdiff_t>(d.ilk.size()), cevaplar.end(), d.sonra),
                cevaplar.end());
    }
    // One log line for each run of refusals by a bound.
    const auto sinirda = [&](const std::string& c) { return !c.empty() && (c == d.sonra || c == acik); };
    long seriler = 0;
    for (std::size_t i = 0; i < cevaplar.size(); ++i) seriler += sinirda(cevaplar[i]) && (i == 0 || !sinirda(cevaplar[i - 1]));
    EXPECT_EQ(std::count_if(gunluk.begin(), gunluk.end(),
                            [&](const std::string& g) { return g.starts_with(std::string("cihaz sınırı: ") + d.kim + " "); }),
              seriler);
    KilitTut k(s->mu);
    EXPECT_LE(acikGorusmeKilitli(*s, b), kEnCokAcikGorusme);
  }
}

TEST_F(OturumTest, DoluKuyrukBaglantiyiKapatir) {
  cihazEkle("1001", "K1");
  auto b = baglanti("K1");
  b->sigar = 0;
  s->kaydet(b);
  EXPECT_TRUE(b->kapandi);
}

TEST_F(OturumTest, RetGunluguDakikadaOn) {
  using namespace std::chrono;
  auto dakika = [] { return duration_cast<seconds>(system_clock::now().time_since_epoch()).count() / 60; };
  for (int deneme = 0; deneme < 2; ++deneme) {  // a second try if the minute turned meanwhile
    gunluk.clear();
    {
      KilitTut k(s->mu);
      s->cihazAlani.redDk = 0;  // a fresh counter
    }
    auto bas = dakika();
    for (int i = 0; i < 11; ++i) s->redGunlukle("geçersiz anahtar", "10.0.0.1:5555");
    if (dakika() != bas) continue;
    ASSERT_EQ(gunluk.size(), 10u);
    EXPECT_EQ(gunluk[0], "bağlantı reddedildi (geçersiz anahtar): 10.0.0.1:5555");
    {
      KilitTut k(s->mu);
      s->cihazAlani.redDk = bas - 1;  // as if those eleven came in the minute before
    }
    s->redGunlukle("imza doğrulanamadı", "10.0.0.2:5555");
    EXPECT_EQ(gunluk.size(), 11u);  // a new minute logs again
    return;
  }
}

// A stranger without a valid code can be refused as fast as it can connect; the log keeps a
// bounded share of those lines instead of one per attempt.
TEST_F(OturumTest, GecersizKodSeliGunluguDoldurmaz) {
  for (int i = 0; i < 1000; ++i) {
    auto b = baglanti("YABANCI" + std::to_string(i), "YANLIS");
    s->kaydet(b);
    ASSERT_EQ(b->turler(), (std::vector<std::string>{"hata", "<kapat>"}));
  }
  auto satir = std::count_if(gunluk.begin(), gunluk.end(),
                             [](const std::string& g) { return g.starts_with("eşleme kodu geçersiz: "); });
  EXPECT_GE(satir, 1);
  EXPECT_LE(satir, 31);
}

}  // namespace
}  // namespace santral
