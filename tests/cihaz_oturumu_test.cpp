// Device sessions over real sockets: the phone simulator against an exchange in process.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "calisan_santral.h"
#include "santral/temel/kodlama.h"
#include "santral/yonetim.h"
#include "test_telefonu.h"
#include "tools/telefon/telefon.h"

namespace santral::test {
namespace {

using namespace std::chrono_literals;
using telefon::Telefon;

// A plain TCP client for what the simulator would never send.
class HamIstemci {
 public:
  explicit HamIstemci(const std::string& adres) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(std::stoi(adres.substr(adres.rfind(':') + 1))));
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ADD_FAILURE() << "bağlanılamadı";
  }
  ~HamIstemci() { close(fd_); }
  void yaz(const std::string& s) { ASSERT_TRUE(gonder(s)); }
  // Writes all of `s`; false when the exchange closed the connection first.
  bool gonder(const std::string& s) {
    for (std::size_t giden = 0; giden < s.size();) {
      ssize_t n = send(fd_, s.data() + giden, s.size() - giden, MSG_NOSIGNAL);
      if (n <= 0) return false;
      giden += static_cast<std::size_t>(n);
    }
    return true;
  }
  // Everything the exchange writes until it closes the connection (or the time runs out).
  std::string kapanincayaKadarOku(std::chrono::seconds sure) {
    timeval tv{static_cast<time_t>(sure.count()), 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string okunan;
    char tampon[4096];
    for (;;) {
      ssize_t n = read(fd_, tampon, sizeof tampon);
      if (n <= 0) {
        kapandi = n == 0 || errno == ECONNRESET;
        return okunan;
      }
      okunan.append(tampon, static_cast<std::size_t>(n));
    }
  }
  bool kapandi = false;

 private:
  int fd_;
};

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

  HamIstemci ham(st.cihazAdresi());
  ham.yaz("{\"t\":\"ara\"}\n");
  EXPECT_EQ(ham.kapanincayaKadarOku(5s), "");  // nothing is written back
  EXPECT_TRUE(ham.kapandi);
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
    HamIstemci ham(st.cihazAdresi());
    ham.gonder(derin + "\n");  // may be cut short by the exchange closing
    EXPECT_EQ(ham.kapanincayaKadarOku(10s), "");
    EXPECT_TRUE(ham.kapandi);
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
  HamIstemci ham(st.cihazAdresi());
  ham.gonder(R"({"t":"merhaba","ad":")" + std::string(40'000, 'x'));
  EXPECT_EQ(ham.kapanincayaKadarOku(30s), "");
  EXPECT_TRUE(ham.kapandi);
}

TEST(CihazOturumu, SureleriGecenBaglantiKapanir) {
  CalisanSantral st([](Santral& s) {
    s.oturumSureleri.elSikisma = 300ms;
    s.oturumSureleri.okuma = 400ms;
    s.oturumSureleri.yoklama = 100ms;
  });
  // Opens the port and sends nothing: closed when the handshake's time is up.
  HamIstemci ham(st.cihazAdresi());
  auto bas = std::chrono::steady_clock::now();
  EXPECT_EQ(ham.kapanincayaKadarOku(5s), "");
  EXPECT_TRUE(ham.kapandi);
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
  if (access("/usr/bin/python3", X_OK) != 0 || std::system("/usr/bin/python3 -c 'import cryptography' 2>/dev/null") != 0)
    GTEST_SKIP() << "python3-cryptography yok";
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
  FILE* p = popen(komut.c_str(), "r");
  ASSERT_TRUE(p);
  std::string cikti;
  char tampon[4096];
  while (std::size_t n = fread(tampon, 1, sizeof tampon, p)) cikti.append(tampon, n);
  EXPECT_EQ(pclose(p), 0) << cikti;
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
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  timeval tv{0, 300'000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in hedef{};
  hedef.sin_family = AF_INET;
  hedef.sin_port = htons(static_cast<std::uint16_t>(std::stoi(adres->substr(adres->rfind(':') + 1))));
  inet_pton(AF_INET, "127.0.0.1", &hedef.sin_addr);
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
    sendto(fd, d.soru.data(), d.soru.size(), 0, reinterpret_cast<sockaddr*>(&hedef), sizeof hedef);
    char tampon[200];
    ssize_t n = recv(fd, tampon, sizeof tampon, 0);
    if (d.yanitlanir) EXPECT_EQ(std::string(tampon, static_cast<std::size_t>(std::max<ssize_t>(n, 0))), yanit) << d.soru;
    else EXPECT_LT(n, 0) << d.soru;
  }
  close(fd);
}

// The UDP socket of this process bound to `kapi`, or -1.
int yerelUdpSoketi(std::uint16_t kapi) {
  for (int fd = 0; fd < 4096; ++fd) {
    int tur = 0;
    socklen_t turBoyu = sizeof tur;
    sockaddr_in a{};
    socklen_t boy = sizeof a;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &tur, &turBoyu) != 0 || tur != SOCK_DGRAM) continue;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &boy) == 0 && a.sin_family == AF_INET &&
        ntohs(a.sin_port) == kapi)
      return fd;
  }
  return -1;
}

TEST(CihazOturumu, BulmaIsaretiOkumaHatasindanSonraSurer) {
  CalisanSantral st;
  auto adres = st.s().BulmaDinle("127.0.0.1:0");
  ASSERT_TRUE(adres) << adres.error().mesaj;
  const auto kapi = static_cast<std::uint16_t>(std::stoi(adres->substr(adres->rfind(':') + 1)));
  const int isaret = yerelUdpSoketi(kapi);
  ASSERT_GE(isaret, 0);
  // With IP_RECVERR the "port unreachable" answer to a datagram the beacon's socket sends
  // to a closed port becomes a receive error on that socket.
  int bir = 1;
  ASSERT_EQ(setsockopt(isaret, IPPROTO_IP, IP_RECVERR, &bir, sizeof bir), 0);
  sockaddr_in kapali{};
  socklen_t boy = sizeof kapali;
  int gecici = socket(AF_INET, SOCK_DGRAM, 0);
  kapali.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.1", &kapali.sin_addr);
  ASSERT_EQ(bind(gecici, reinterpret_cast<sockaddr*>(&kapali), sizeof kapali), 0);
  ASSERT_EQ(getsockname(gecici, reinterpret_cast<sockaddr*>(&kapali), &boy), 0);
  close(gecici);
  ASSERT_EQ(sendto(isaret, "x", 1, 0, reinterpret_cast<sockaddr*>(&kapali), sizeof kapali), 1);
  EXPECT_FALSE(st.gunlukBekle("bulma kapısı okunamadı: ").empty()) << st.gunlukMetni();

  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  timeval tv{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in hedef{};
  hedef.sin_family = AF_INET;
  hedef.sin_port = htons(kapi);
  inet_pton(AF_INET, "127.0.0.1", &hedef.sin_addr);
  const std::string soru = "KVX-BUL *";
  for (int i = 0; i < 2; ++i) {
    sendto(fd, soru.data(), soru.size(), 0, reinterpret_cast<sockaddr*>(&hedef), sizeof hedef);
    char tampon[200];
    ssize_t n = recv(fd, tampon, sizeof tampon, 0);
    EXPECT_EQ(std::string(tampon, static_cast<std::size_t>(std::max<ssize_t>(n, 0))).substr(0, 11), "KVX-BURADA ")
        << i;
  }
  close(fd);
}

}  // namespace
}  // namespace santral::test
