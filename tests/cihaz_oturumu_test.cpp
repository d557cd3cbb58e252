// Device sessions over real sockets: the phone simulator against an exchange in process.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "calisan_santral.h"
#include "santral/bulma.h"
#include "santral/temel/kodlama.h"
#include "santral/test_sistemi.h"
#include "santral/yonetim.h"
#include "test_telefonu.h"
#include "tools/telefon/telefon.h"

namespace santral::test {
namespace {

using namespace std::chrono_literals;
using telefon::Telefon;

TEST(CihazOturumu, YeniTelefonEslesirOnaylanincaGirer) {
  CalisanSantral st;
  auto t = yeniTelefon();
  const std::string kod = st.kod();
  Hata baglanti = t->baglan(ayarlar(st, kod, std::string(50, 'x') + "ş"));
  ASSERT_FALSE(baglanti) << baglanti.mesaj;
  auto kayit = t->kayitBekle(5s);
  ASSERT_TRUE(kayit) << kayit.error().mesaj;
  EXPECT_EQ(kayit->t, "onay_bekleniyor");
  EXPECT_EQ(kayit->parmak, t->parmakIzi());
  EXPECT_FALSE(st.gunlukBekle("onay bekleyen cihaz: " + t->parmakIzi() + " (" + std::string(40, 'x') + ") 127.0.0.1").empty());

  // Waiting: a heartbeat is answered, anything else is refused.
  ASSERT_FALSE(t->gonder(mesaj("nabiz")));
  EXPECT_TRUE(t->bekle("nabiz", 5s));
  ASSERT_FALSE(t->gonder(mesaj("rehber")));
  auto h = t->bekle("hata", 5s);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->hata, "cihaz sahibin onayını bekliyor");

  // The owner sees the words in the status and approves through the management service.
  Istek durum;
  durum.yontem = "GET";
  durum.yol = "/v1/durum";
  durum.baslik = {{"host", "127.0.0.1:1"}, {"authorization", "Bearer " + st.s().yonetimJetonu()}};
  durum.esAdresi = "127.0.0.1";
  Json d = Json::parse(yonetimIsle(st.s(), durum).govde);
  ASSERT_EQ(d["bekleyen"].size(), 1u);
  EXPECT_EQ(d["bekleyen"][0]["sozcuk"], t->sozcukler());
  EXPECT_EQ(d["bekleyen"][0]["ip"], "127.0.0.1");
  Istek onay = durum;
  onay.yontem = "POST";
  onay.yol = "/v1/onayla";
  onay.baslik["content-type"] = "application/json";
  onay.govde = R"({"parmak":")" + t->parmakIzi() + R"(","id":"1001","izin":{"dis_arama":true,"sms":true}})";
  Yanit onayYaniti = yonetimIsle(st.s(), onay);
  ASSERT_EQ(onayYaniti.durum, 200) << onayYaniti.govde;
  auto hos = t->bekle("hosgeldin", 5s);
  ASSERT_TRUE(hos);
  EXPECT_EQ(hos->id, "1001");
  EXPECT_EQ(hos->rol, "sube");
  Mesaj bilinmez = mesaj("uçur");
  bilinmez.cagri = "c12";
  ASSERT_FALSE(t->gonder(bilinmez));
  h = t->bekle("hata", 5s);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->cagri, "c12");
  EXPECT_EQ(h->hata, "bilinmeyen komut \"uçur\"");

  // The code was used up.
  auto ikinci = yeniTelefon();
  ASSERT_FALSE(ikinci->baglan(ayarlar(st, kod)));
  auto red = ikinci->kayitBekle(5s);
  ASSERT_FALSE(red);
  EXPECT_EQ(red.error().mesaj, "eşleme kodu geçersiz ya da süresi geçmiş");
}

TEST(CihazOturumu, IkinciBaglantiKazanirEskisiAyrilir) {
  CalisanSantral st([](Santral& s) { s.Telefonda = true; });
  auto t = yeniTelefon();
  st.cihazEkle(cihaz("1001", *t, /*ana=*/true));
  ASSERT_FALSE(t->baglan(ayarlar(st)));
  auto hos = t->kayitBekle(5s);
  ASSERT_TRUE(hos) << hos.error().mesaj;
  EXPECT_EQ(hos->t, "hosgeldin");
  EXPECT_EQ(hos->rol, "ana");
  EXPECT_TRUE(hos->kayitYok);

  // The same key on a second link: two phones loaded from one key file.
  GeciciKlasor k;
  auto t2 = Telefon::dosyadan(k / "anahtar");
  ASSERT_TRUE(t2);
  st.cihazEkle(cihaz("1002", **t2));
  ASSERT_FALSE((*t2)->baglan(ayarlar(st)));
  ASSERT_TRUE((*t2)->kayitBekle(5s));
  auto t3 = Telefon::dosyadan(k / "anahtar");
  ASSERT_FALSE((*t3)->baglan(ayarlar(st)));
  ASSERT_TRUE((*t3)->kayitBekle(5s));
  EXPECT_FALSE(st.gunlukBekle("cihaz ayrıldı: 1002").empty());
  for (int i = 0; i < 100 && (*t2)->bagli(); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE((*t2)->bagli());
  EXPECT_TRUE((*t3)->bagli());
  KilitTut kl(st.s().mu);
  EXPECT_EQ(st.s().cihazAlani.baglar.size(), 2u);
}

TEST(CihazOturumu, ElSikismaRetleri) {
  CalisanSantral st;
  struct Durum {
    const char* ad;
    std::function<void(Mesaj&)> degistir;
    const char* hata;    // what the phone is told
    const char* gunluk;  // the refusal's reason in the log; empty: none
  } durumlar[] = {
      {"geçersiz anahtar", [](Mesaj& m) { if (m.t == "merhaba") m.anahtar = "QUJD"; }, "geçersiz anahtar",
       "bağlantı reddedildi (geçersiz anahtar)"},
      {"eski uygulama", [](Mesaj& m) { if (m.t == "merhaba") m.ge = "!!"; },
       "uygulama eski: şifreli bağlantı için güncelleyin", "bağlantı reddedildi (şifresiz eski uygulama)"},
      {"geçersiz nokta", [](Mesaj& m) { if (m.t == "merhaba") m.ge = base64(Baytlar(65, 4)); },
       "geçersiz geçici anahtar", ""},
      {"yanlış imza", [](Mesaj& m) { if (m.t == "cevap") m.imza = base64(Baytlar(70, 1)); }, "imza doğrulanamadı",
       "bağlantı reddedildi (imza doğrulanamadı)"},
  };
  for (const auto& d : durumlar) {
    auto t = yeniTelefon();
    auto a = ayarlar(st);
    a.elSikismaDegistir = d.degistir;
    Hata h = t->baglan(a);
    if (!h) {
      auto k = t->kayitBekle(5s);
      ASSERT_FALSE(k) << d.ad;
      h = k.error();
    }
    EXPECT_NE(h.mesaj.find(d.hata), std::string::npos) << d.ad << ": " << h.mesaj;
    if (*d.gunluk) {
      EXPECT_FALSE(st.gunlukBekle(d.gunluk).empty()) << d.ad;
    }
  }
  EXPECT_EQ(st.gunlukSay("geçersiz geçici anahtar"), 0);

  TcpIstemci ham(st.cihazAdresi());
  ASSERT_TRUE(ham.bagli());
  ASSERT_TRUE(ham.yaz("{\"t\":\"ara\"}\n"));
  EXPECT_EQ(ham.kapanincayaKadarOku(5s), "");  // nothing is written back
  EXPECT_TRUE(ham.kapandi());
  EXPECT_FALSE(st.gunlukBekle("bağlantı reddedildi (el sıkışma yok ya da şifresiz komut): 127.0.0.1:").empty());
}

TEST(CihazOturumu, BozukVeTekrarlananSatirBaglantiyiKapatir) {
  CalisanSantral st;
  struct {
    const char* ad;
    std::function<void(Telefon&)> bozukSatir;
  } durumlar[] = {
      {"tekrar", [](Telefon& t) {
         std::string s = t.satirMuhurle(R"({"t":"nabiz"})");
         ASSERT_FALSE(t.hamSatirYaz(s));
         ASSERT_FALSE(t.hamSatirYaz(s));
       }},
      {"şifresiz", [](Telefon& t) { ASSERT_FALSE(t.hamSatirYaz(R"({"t":"nabiz"})")); }},
      {"JSON değil", [](Telefon& t) { ASSERT_FALSE(t.muhurluYaz("nabiz")); }},
      {"çok uzun", [](Telefon& t) { ASSERT_FALSE(t.hamSatirYaz(std::string(600'000, 'A'))); }},
  };
  int id = 1000;
  for (const auto& d : durumlar) {
    auto t = yeniTelefon();
    std::string no = std::to_string(++id);
    st.cihazEkle(cihaz(no, *t));
    ASSERT_FALSE(t->baglan(ayarlar(st))) << d.ad;
    ASSERT_TRUE(t->kayitBekle(5s)) << d.ad;
    d.bozukSatir(*t);
    EXPECT_FALSE(st.gunlukBekle("cihaz ayrıldı: " + no).empty()) << d.ad;
    for (int i = 0; i < 100 && t->bagli(); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(t->bagli()) << d.ad;
  }
  EXPECT_GE(st.gunlukSay("şifreli satır bozuk, bağlantı kapatıldı: "), 3);
}

// Deeply nested JSON, first as the plain first line and then sealed from a logged-in
// phone, is refused; the exchange keeps serving the phones that come after.
TEST(CihazOturumu, DerinIcIceSatirSantraliDusurmez) {
  CalisanSantral st;
  const std::string derin =
      R"({"t":"merhaba","ayar":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}";
  {
    TcpIstemci ham(st.cihazAdresi());
    ASSERT_TRUE(ham.bagli());
    ham.yaz(derin + "\n");  // may be cut short by the exchange closing
    EXPECT_EQ(ham.kapanincayaKadarOku(10s), "");
    EXPECT_TRUE(ham.kapandi());
  }
  auto t = yeniTelefon();
  st.cihazEkle(cihaz("1001", *t));
  ASSERT_FALSE(t->baglan(ayarlar(st)));
  ASSERT_TRUE(t->kayitBekle(5s));
  ASSERT_FALSE(t->muhurluYaz(derin));
  EXPECT_FALSE(st.gunlukBekle("şifreli satır bozuk, bağlantı kapatıldı: " + t->parmakIzi()).empty());

  auto sonraki = yeniTelefon();
  st.cihazEkle(cihaz("1002", *sonraki));
  ASSERT_FALSE(sonraki->baglan(ayarlar(st)));
  auto hos = sonraki->kayitBekle(5s);
  ASSERT_TRUE(hos) << hos.error().mesaj;
  EXPECT_EQ(hos->id, "1002");
}

// Before the handshake a line is short: one far longer than a handshake message closes the
// connection as soon as it is seen, without waiting for the handshake's deadline.
TEST(CihazOturumu, ElSikismadaUzunSatirBaglantiyiKapatir) {
  CalisanSantral st([](Santral& s) { s.oturumSureleri.elSikisma = std::chrono::minutes(10); });
  TcpIstemci ham(st.cihazAdresi());
  ASSERT_TRUE(ham.bagli());
  ham.yaz(R"({"t":"merhaba","ad":")" + std::string(40'000, 'x'));
  EXPECT_EQ(ham.kapanincayaKadarOku(30s), "");
  EXPECT_TRUE(ham.kapandi());
}

TEST(CihazOturumu, SureleriGecenBaglantiKapanir) {
  CalisanSantral st([](Santral& s) {
    s.oturumSureleri.elSikisma = 300ms;
    s.oturumSureleri.okuma = 400ms;
    s.oturumSureleri.yoklama = 100ms;
  });
  // Opens the port and sends nothing: closed when the handshake's time is up.
  TcpIstemci ham(st.cihazAdresi());
  ASSERT_TRUE(ham.bagli());
  auto bas = std::chrono::steady_clock::now();
  EXPECT_EQ(ham.kapanincayaKadarOku(5s), "");
  EXPECT_TRUE(ham.kapandi());
  EXPECT_GE(std::chrono::steady_clock::now() - bas, 300ms);
  EXPECT_EQ(st.gunlukSay("bağlantı reddedildi"), 0);  // a slow handshake is not a refusal

  // Logged in, it stays through probes it answers, and is dropped once it falls silent.
  auto t = yeniTelefon();
  st.cihazEkle(cihaz("1001", *t));
  ASSERT_FALSE(t->baglan(ayarlar(st)));
  ASSERT_TRUE(t->kayitBekle(5s));
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(t->bagli()) << t->kopmaNedeni().mesaj << "\n" << st.gunlukMetni();
  EXPECT_TRUE(t->bekle("yokla", 1s));
  t->yoklaYanitla(false);
  EXPECT_FALSE(st.gunlukBekle("cihaz ayrıldı: 1001", 3s).empty());
  for (int i = 0; i < 100 && t->bagli(); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(t->bagli());
}

TEST(CihazOturumu, SesDatagramlariBacagaUlasir) {
  CalisanSantral st;
  auto t = yeniTelefon();
  st.cihazEkle(cihaz("1001", *t));
  t->otomatikSes(false);
  ASSERT_FALSE(t->baglan(ayarlar(st)));
  ASSERT_TRUE(t->kayitBekle(5s));
  auto bacak = std::make_shared<Bacak>();
  bacak->jeton = 0x5151;
  {
    KilitTut k(st.s().mu);
    bacak->baglanti = st.s().cihazAlani.baglar.at("1001");
    st.s().cihazAlani.jetonlar[bacak->jeton] = bacak;
  }
  std::vector<std::int16_t> cerceve(kCerceveOrnek, 1234);
  ASSERT_FALSE(t->sesGonder(bacak->jeton, {}));
  ASSERT_FALSE(t->sesGonder(bacak->jeton, cerceve));
  Baytlar eski = t->datagramMuhurle(bacak->jeton, cerceve);
  ASSERT_FALSE(t->sesGonder(bacak->jeton, cerceve));
  ASSERT_FALSE(t->datagramGonder(eski));  // arrives late: its counter is behind
  for (int i = 0; i < 100; ++i) {
    {
      KilitTut k(st.s().mu);
      if (bacak->sonSira >= 4) break;
    }
    std::this_thread::sleep_for(10ms);
  }
  KilitTut k(st.s().mu);
  EXPECT_EQ(bacak->sonSira, 4u);
  EXPECT_EQ(bacak->gelen.size(), 2u);
  ASSERT_TRUE(bacak->udp);
  EXPECT_EQ(bacak->udp->kapi, t->udpKapisi());
  EXPECT_EQ(bacak->gelen.back()[319], 1234);
}

// The handshake and line sealing checked by a phone written with another library.
TEST(CihazOturumu, BagimsizTelefonlaElSikisma) {
  if (auto neden = programYok("/usr/bin/python3")) GTEST_SKIP() << *neden;
  if (std::system("/usr/bin/python3 -c 'import cryptography' 2>/dev/null") != 0) GTEST_SKIP() << "python3-cryptography yok";
  CalisanSantral st;
  Anahtar anahtar = geciciAnahtar();
  Baytlar pkix = pkixBaytlari(anahtar.get());
  st.cihazEkle(Cihaz{"1005", "Python", base64(pkix), false, false, Izin{}});
  GeciciKlasor k;
  {
    unsigned char* der = nullptr;
    int n = i2d_PrivateKey(anahtar.get(), &der);
    ASSERT_GT(n, 0);
    FILE* f = fopen((k / "anahtar").c_str(), "wb");
    fwrite(der, 1, static_cast<std::size_t>(n), f);
    fclose(f);
    OPENSSL_free(der);
  }
  const std::string adres = st.cihazAdresi();
  std::string komut = std::string("/usr/bin/python3 ") + KVX_KAYNAK "/tests/python/telefon_el_sikisma.py 127.0.0.1 " +
                      adres.substr(adres.rfind(':') + 1) + " " + (k / "anahtar") + " " + st.parmak() + " 2>&1";
  int durum = -1;
  const std::string cikti = kabukCiktisi(komut, &durum);
  EXPECT_EQ(durum, 0) << cikti;
  Mesaj hos, nabiz;
  auto ayrim = cikti.find('\n');
  ASSERT_NE(ayrim, std::string::npos) << cikti;
  ASSERT_FALSE(jsonOku(cikti.substr(0, ayrim), hos)) << cikti;
  EXPECT_EQ(hos.t, "hosgeldin");
  EXPECT_EQ(hos.id, "1005");
  EXPECT_EQ(cikti.substr(ayrim + 1), "{\"t\":\"nabiz\"}\n");
}

TEST(CihazOturumu, BulmaIsareti) {
  CalisanSantral st;
  auto adres = st.s().BulmaDinle("127.0.0.1:0");
  ASSERT_TRUE(adres) << adres.error().mesaj;
  UdpSoket soran;
  const auto hedef = udpUcu4(*adres);
  const std::string cihazKapisi = st.cihazAdresi().substr(st.cihazAdresi().rfind(':') + 1);
  const std::string yanit = "KVX-BURADA " + st.parmak() + " " + cihazKapisi;
  struct {
    std::string soru;
    bool yanitlanir;
  } durumlar[] = {
      {"KVX-BUL *", true},
      {"KVX-BUL " + st.parmak(), true},
      {"KVX-BUL*", false},
      {"KVX-BUL *x", false},
      {"KVX-BUL " + st.parmak() + "\n", false},
      {"KVX-BUL " + std::string(43, 'A'), false},
  };
  for (const auto& d : durumlar) {
    ASSERT_TRUE(soran.yolla(d.soru, hedef));
    const auto gelen = soran.al(300ms);
    if (d.yanitlanir) EXPECT_EQ(gelen.value_or(""), yanit) << d.soru;
    else EXPECT_FALSE(gelen) << d.soru;
  }
}

// The beacon listens only where the device listener accepts: with the listener on loopback
// it takes that address whatever it is asked, and a query sent to any other address is
// not answered.
TEST(CihazOturumu, BulmaIsaretiYalnizCihazAdresinde) {
  CalisanSantral st;  // the device listener on 127.0.0.1
  struct {
    const char* istenen;
    std::string sonuc;  // the bound address's beginning, or the error
  } durumlar[] = {
      {"0.0.0.0:0", "127.0.0.1:"},
      {":0", "127.0.0.1:"},
      {"127.0.0.1:0", "127.0.0.1:"},
      {"127.0.0.2:0", "listen udp4 127.0.0.2:0: cihaz kapısı yalnız 127.0.0.1 adresinde"},
      {"[::1]:0", "listen udp4 [::1]:0: IPv4 adresi değil"},
  };
  for (const auto& d : durumlar) {
    auto adres = st.s().BulmaDinle(d.istenen);
    EXPECT_EQ(adres ? adres->substr(0, d.sonuc.size()) : adres.error().mesaj, d.sonuc) << d.istenen;
  }

  auto adres = st.s().BulmaDinle("0.0.0.0:0");
  ASSERT_TRUE(adres) << adres.error().mesaj;
  const auto hedef = udpUcu4(*adres);
  UdpSoket baskaAdrese;
  ASSERT_TRUE(baskaAdrese.yolla("KVX-BUL *", {boost::asio::ip::make_address("127.0.0.2"), hedef.port()}));
  EXPECT_FALSE(baskaAdrese.al(300ms));
  UdpSoket soran;  // a fresh socket: a system may report the first one's unreachable port on it
  ASSERT_TRUE(soran.yolla("KVX-BUL *", hedef));
  EXPECT_TRUE(soran.al(10s));
}

// A burst of queries from one address gets that address's burst of answers (and at most
// one a second after it), and one log line; another address is still answered.
TEST(CihazOturumu, BulmaIsaretiSikligiSinirli) {
  CalisanSantral st;
  auto adres = st.s().BulmaDinle("127.0.0.1:0");
  ASSERT_TRUE(adres) << adres.error().mesaj;
  const auto hedef = udpUcu4(*adres);
  UdpSoket soran;
  const auto bas = std::chrono::steady_clock::now();
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(soran.yolla("KVX-BUL *", hedef)) << i;
  int yanit = 0;
  while (soran.al(500ms)) ++yanit;
  const auto saniye = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - bas).count();
  EXPECT_GE(yanit, kBulmaKaynakKova);
  EXPECT_LE(yanit, kBulmaKaynakKova + saniye + 1);
  EXPECT_FALSE(st.gunlukBekle("bulma soruları sınırlandı (aynı adresten çok sık): 127.0.0.1").empty())
      << st.gunlukMetni();
  EXPECT_EQ(st.gunlukSay("bulma soruları sınırlandı"), 1) << st.gunlukMetni();

  // Under Wine 8 the answer to a socket bound to 127.0.0.2 never arrives (why is not
  // established); the limit itself is checked above there too.
  if (wineAltinda()) return;
  UdpSoket baska("127.0.0.2");
  ASSERT_TRUE(baska.yolla("KVX-BUL *", hedef));
  EXPECT_TRUE(baska.al(10s)) << "another address has its own allowance";
}

TEST(CihazOturumu, BulmaIsaretiOkumaHatasindanSonraSurer) {
  if (wineAltinda())
    GTEST_SKIP() << "Wine, bağlantısız UDP soketine gelen ICMP 'port unreachable' yanıtını (Windows'ta WSAECONNRESET) "
                    "alma hatası olarak bildirmez";
  CalisanSantral st;
  auto adres = st.s().BulmaDinle("127.0.0.1:0");
  ASSERT_TRUE(adres) << adres.error().mesaj;
  const auto hedef = udpUcu4(*adres);
  ASSERT_TRUE(udpAlmaHatasiDogur(hedef.port()));
  EXPECT_FALSE(st.gunlukBekle("bulma kapısı okunamadı: ").empty()) << st.gunlukMetni();

  UdpSoket soran;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(soran.yolla("KVX-BUL *", hedef));
    EXPECT_EQ(soran.al(10s).value_or("").substr(0, 11), "KVX-BURADA ") << i;
  }
}

}  // namespace
}  // namespace santral::test
