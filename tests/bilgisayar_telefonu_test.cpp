// The computer's phone over real sockets: a hand-written WebSocket client on the
// management port, against an exchange running in process with simulated phones.
#include <atomic>
#include <cstring>

#include "santral/ayar.h"
#include "santral/durum.h"
#include "santral/temel/json.h"
#include "santral/ws_istemci_cercevesi.h"
#include "santral/yonetim.h"
#include "santralde.h"

namespace santral::test {
namespace {

constexpr std::uint8_t kMetin = 0x81, kIkili = 0x82, kKapat = 0x88, kPing = 0x89;
constexpr std::size_t kSesYuku = 644;

// The headers of a valid upgrade, with the example key of RFC 6455.
const std::string kYukseltme =
    "Upgrade: websocket\r\nConnection: keep-alive, Upgrade\r\nSec-WebSocket-Version: 13\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";

std::string istekMetni(const std::string& host, const std::string& basliklar) {
  return "GET /v1/telefon HTTP/1.1\r\nHost: " + host + "\r\n" + basliklar + "\r\n";
}

struct SunucuCercevesi {
  std::uint8_t ilk = 0;  // FIN, RSV and opcode
  std::string yuk;
};

// The window's side of the link: the request, then frames written by hand and the
// server's frames taken apart.
class Pencere {
 public:
  Pencere(CalisanSantral& st, const std::string& anahtar) : tcp_(st.adresler().yonetim) {
    const std::string& adres = st.adresler().yonetim;
    tcp_.yaz(istekMetni(adres, kYukseltme + "Origin: http://" + adres + "\r\nSec-WebSocket-Protocol: vemtar, " +
                                   anahtar + "\r\n"));
    tampon_ = tcp_.gelinceyeKadarOku("\r\n\r\n", 5s);
    const auto son = tampon_.find("\r\n\r\n");
    if (son == std::string::npos) return;
    baslik_ = tampon_.substr(0, son + 4);
    tampon_.erase(0, son + 4);
  }

  const std::string& baslik() const { return baslik_; }
  bool ham(std::string_view bayt) { return tcp_.yaz(bayt); }
  bool gonder(const Mesaj& m) { return tcp_.yaz(istemciCercevesi(kMetin, jsonYaz(m))); }
  bool ses(std::uint32_t jeton, std::span<const std::int16_t> ornekler, std::size_t boy = kSesYuku) {
    std::string yuk(boy, '\0');
    for (int i = 0; i < 4; ++i) yuk[static_cast<std::size_t>(i)] = static_cast<char>(jeton >> (24 - 8 * i));
    for (std::size_t i = 0; i < ornekler.size() && 5 + 2 * i < boy; ++i) {
      yuk[4 + 2 * i] = static_cast<char>(ornekler[i] & 0xFF);
      yuk[5 + 2 * i] = static_cast<char>(static_cast<std::uint16_t>(ornekler[i]) >> 8);
    }
    return tcp_.yaz(istemciCercevesi(kIkili, yuk));
  }

  // The next frame; nothing when the link closes or the time runs out.
  std::optional<SunucuCercevesi> cerceve(std::chrono::milliseconds sure = kBekle) {
    const auto son = Saat::now() + sure;
    for (;;) {
      if (auto c = al()) return c;
      const auto kalan = std::chrono::duration_cast<std::chrono::milliseconds>(son - Saat::now());
      if (kalan.count() <= 0) return std::nullopt;
      std::string gelen = tcp_.baytOku(1, kalan);
      if (gelen.empty()) return std::nullopt;
      tampon_ += gelen;
    }
  }

  // The next message of type `t`; the frames before it are passed over.
  std::optional<Mesaj> mesaj(const std::string& t, std::chrono::milliseconds sure = kBekle) {
    const auto son = Saat::now() + sure;
    while (auto c = cerceve(std::chrono::duration_cast<std::chrono::milliseconds>(son - Saat::now()))) {
      Mesaj m;
      if (c->ilk == kMetin && !jsonOku(c->yuk, m) && m.t == t) return m;
    }
    return std::nullopt;
  }

  // The next `n` audio frames for `jeton` that carry sound, as samples; each frame read on
  // the way is handed to `her` (when given) first.
  Cerceveler sesler(std::uint32_t jeton, std::size_t n, const std::function<void(const SunucuCercevesi&)>& her = {}) {
    Cerceveler o;
    const auto son = Saat::now() + kBekle;
    while (o.size() < n) {
      auto c = cerceve(std::chrono::duration_cast<std::chrono::milliseconds>(son - Saat::now()));
      if (!c) break;
      if (her) her(*c);
      if (c->ilk != kIkili || c->yuk.size() != kSesYuku) continue;
      const auto bayt = [&](std::size_t i) { return static_cast<std::uint8_t>(c->yuk[i]); };
      if (((std::uint32_t{bayt(0)} << 24) | (std::uint32_t{bayt(1)} << 16) | (std::uint32_t{bayt(2)} << 8) | bayt(3)) != jeton)
        continue;
      std::vector<std::int16_t> k(kCerceveOrnek);
      for (std::size_t i = 0; i < kCerceveOrnek; ++i)
        k[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(bayt(4 + 2 * i) | (bayt(5 + 2 * i) << 8)));
      if (tepe(k) >= 1000) o.push_back(std::move(k));
    }
    return o;
  }

  // Reads until the exchange closes the connection; false when it stays open.
  bool kapandi(std::chrono::milliseconds sure = 5s) {
    tcp_.kapanincayaKadarOku(sure, false);
    return tcp_.kapandi();
  }

 private:
  std::optional<SunucuCercevesi> al() {
    if (tampon_.size() < 2) return std::nullopt;
    const auto bayt = [&](std::size_t i) { return static_cast<std::uint8_t>(tampon_[i]); };
    EXPECT_EQ(bayt(1) & 0x80, 0) << "sunucu çerçevesi maskeli";
    std::size_t baslik = 2;
    std::uint64_t n = bayt(1) & 0x7F;
    if (n >= 126) {
      const std::size_t ek = n == 126 ? 2 : 8;
      if (tampon_.size() < 2 + ek) return std::nullopt;
      n = 0;
      for (std::size_t i = 0; i < ek; ++i) n = (n << 8) | bayt(2 + i);
      baslik += ek;
    }
    if (tampon_.size() < baslik + n) return std::nullopt;
    SunucuCercevesi c{bayt(0), tampon_.substr(baslik, static_cast<std::size_t>(n))};
    tampon_.erase(0, baslik + static_cast<std::size_t>(n));
    return c;
  }

  TcpIstemci tcp_;
  std::string tampon_, baslik_;
};

// A window logged in as the computer's phone: its welcome message checked.
std::unique_ptr<Pencere> acikPencere(CalisanSantral& st, const std::string& beklenenNo = "1002") {
  auto p = std::make_unique<Pencere>(st, yeniOturum(st.s()));
  EXPECT_TRUE(p->baslik().starts_with("HTTP/1.1 101 ")) << p->baslik();
  auto h = p->mesaj("hosgeldin");
  EXPECT_TRUE(h) << st.gunlukMetni();
  if (h) {
    EXPECT_EQ(h->id, beklenenNo);
  }
  return p;
}

// The link opens on a window session key offered as a subprotocol and the window's own
// Origin, before and without the management credential; then only on a WebSocket upgrade.
TEST(BilgisayarTelefonu, AcilisIstegi) {
  CalisanSantral st;
  const std::string adres = st.adresler().yonetim;
  const std::string anahtar = yeniOturum(st.s());
  const std::string kapi = adres.substr(adres.rfind(':') + 1);
  const std::string origin = "Origin: http://" + adres + "\r\n";
  const std::string protokol = "Sec-WebSocket-Protocol: vemtar, " + anahtar + "\r\n";
  const std::string baskaKapi = "Origin: http://127.0.0.1:" + std::to_string(std::stoi(kapi) + 1) + "\r\n";
  struct {
    const char* ad;
    std::string host, basliklar;
    const char* durum;
    const char* govde;  // of a refusal
  } durumlar[] = {
      {"geçerli", adres, kYukseltme + origin + protokol, "HTTP/1.1 101 ", nullptr},
      {"anahtar önce", adres, kYukseltme + origin + "Sec-WebSocket-Protocol: " + anahtar + " , vemtar\r\n",
       "HTTP/1.1 101 ", nullptr},
      {"başka kapıdan Origin", adres, kYukseltme + baskaKapi + protokol, "HTTP/1.1 401", "oturum gerekli\n"},
      {"Origin yok", adres, kYukseltme + protokol, "HTTP/1.1 401", "oturum gerekli\n"},
      {"bilinmeyen anahtar", adres, kYukseltme + origin + "Sec-WebSocket-Protocol: vemtar, " + std::string(32, 'A') + "\r\n",
       "HTTP/1.1 401", "oturum gerekli\n"},
      {"anahtarsız", adres, kYukseltme + origin + "Sec-WebSocket-Protocol: vemtar\r\n", "HTTP/1.1 401",
       "oturum gerekli\n"},
      {"yönetim jetonu anahtar değil", adres,
       kYukseltme + origin + "Sec-WebSocket-Protocol: vemtar, " + st.s().yonetimJetonu() + "\r\n", "HTTP/1.1 401",
       "oturum gerekli\n"},
      {"yükseltmesiz", adres, origin + protokol, "HTTP/1.1 400", "WebSocket gerekli\n"},
      {"sürüm 12", adres,
       "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 12\r\nSec-WebSocket-Key: a\r\n" + origin + protokol,
       "HTTP/1.1 400", "WebSocket gerekli\n"},
      {"yabancı Host", "ornek.com:80", kYukseltme + "Origin: http://ornek.com:80\r\n" + protokol, "HTTP/1.1 403",
       "geçersiz Host\n"},
  };
  for (const auto& d : durumlar) {
    TcpIstemci c(adres);
    ASSERT_TRUE(c.yaz(istekMetni(d.host, d.basliklar)));
    const std::string yanit = c.gelinceyeKadarOku(d.govde ? d.govde : "\r\n\r\n", 5s);
    const std::string baslik = yanit.substr(0, yanit.find("\r\n\r\n") + 2);
    EXPECT_TRUE(yanit.starts_with(d.durum)) << d.ad << ": " << yanit;
    if (d.govde) {
      EXPECT_TRUE(yanit.ends_with("\r\n\r\n" + std::string(d.govde))) << d.ad << ": " << yanit;
    } else {
      EXPECT_NE(baslik.find("\r\nSec-WebSocket-Protocol: vemtar\r\n"), std::string::npos) << d.ad;
      EXPECT_NE(baslik.find("\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"), std::string::npos) << d.ad;
      EXPECT_NE(baslik.find("\r\nUpgrade: websocket\r\n"), std::string::npos) << d.ad;
    }
  }
}

// The first window creates the computer's device under the first free number and saves
// it; a second window logs in as the same device and the first is closed.
TEST(BilgisayarTelefonu, IlkPencereCihaziEkler) {
  const Cihaz bilgisayar{"1002", "Bu bilgisayar", "", false, true, Izin{.disArama = true}};
  {
    CalisanSantral st;
    auto ilk = acikPencere(st);
    auto a = ayarOku(st.veri());
    ASSERT_TRUE(a) << a.error().mesaj;
    ASSERT_EQ(a->cihazlar.size(), 1u);
    EXPECT_EQ(a->cihazlar[0], bilgisayar);
    EXPECT_NE(st.gunlukBekle("bilgisayarın telefonu eklendi: 1002"), "");
    // The heartbeat is answered.
    ASSERT_TRUE(ilk->gonder(mesaj("nabiz")));
    EXPECT_TRUE(ilk->mesaj("nabiz"));

    auto ikinci = acikPencere(st);
    EXPECT_TRUE(ilk->kapandi());
    ASSERT_TRUE(ikinci->gonder(mesaj("nabiz")));
    EXPECT_TRUE(ikinci->mesaj("nabiz"));
    EXPECT_EQ(st.gunlukSay("bilgisayarın telefonu eklendi"), 1);
    KilitTut k(st.s().mu);
    EXPECT_EQ(st.s().ayarAlani.ayar.cihazlar.size(), 1u);
  }
  {
    CalisanSantral st;
    st.cihazEkle(Cihaz{"1002", "Telefon", "K", false, false, {}});
    auto p = acikPencere(st, "1000");
    auto a = ayarOku(st.veri());
    ASSERT_TRUE(a);
    ASSERT_EQ(a->cihazlar.size(), 2u);
    EXPECT_EQ(a->cihazlar[1].id, "1000");
    EXPECT_TRUE(a->cihazlar[1].yerel);
  }
  {
    CalisanSantral st;
    for (int no = 1000; no <= 1099; ++no) st.cihazEkle(Cihaz{std::to_string(no), "T", "K", false, false, {}});
    Pencere p(st, yeniOturum(st.s()));
    auto h = p.mesaj("hata");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->hata, "boş numara kalmadı");
    EXPECT_TRUE(p.kapandi());
  }
}

// Frames the link refuses close it; control frames are answered; the largest frame is read.
TEST(BilgisayarTelefonu, Cerceveler) {
  CalisanSantral st;
  std::string nabiz = jsonYaz(mesaj("nabiz"));
  nabiz.resize(65'536, ' ');  // trailing blanks: still one JSON value
  struct {
    const char* ad;
    std::string bayt;
    bool kapanir;
  } durumlar[] = {
      {"maskesiz", istemciCercevesi(kMetin, jsonYaz(mesaj("nabiz")), true), true},
      {"FIN yok", istemciCercevesi(0x01, jsonYaz(mesaj("nabiz"))), true},
      {"65.537 bayt", istemciCercevesi(kMetin, nabiz + " "), true},
      {"işlem kodu 3", istemciCercevesi(0x83, "x"), true},
      {"RSV1", istemciCercevesi(0xC1, jsonYaz(mesaj("nabiz"))), true},
      {"65.536 bayt", istemciCercevesi(kMetin, nabiz), false},
      {"bozuk JSON atlanır", istemciCercevesi(kMetin, "{\"t\":") + istemciCercevesi(kMetin, jsonYaz(mesaj("nabiz"))),
       false},
      {"pong yok sayılır", istemciCercevesi(0x8A, "p") + istemciCercevesi(kMetin, jsonYaz(mesaj("nabiz"))), false},
  };
  for (const auto& d : durumlar) {
    auto p = acikPencere(st);
    const bool yazildi = p->ham(d.bayt);  // a refused frame may be cut off while it is written
    if (d.kapanir) {
      EXPECT_TRUE(p->kapandi()) << d.ad;
    } else {
      EXPECT_TRUE(yazildi) << d.ad;
      EXPECT_TRUE(p->mesaj("nabiz")) << d.ad;
    }
  }

  auto p = acikPencere(st);
  ASSERT_TRUE(p->ham(istemciCercevesi(kPing, "merhaba")));
  auto pong = p->cerceve();
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->ilk, 0x8A);
  EXPECT_EQ(pong->yuk, "merhaba");
  ASSERT_TRUE(p->ham(istemciCercevesi(kKapat, "")));
  auto kapat = p->cerceve();
  ASSERT_TRUE(kapat);
  EXPECT_EQ(kapat->ilk, kKapat);
  EXPECT_EQ(kapat->yuk, "");
  EXPECT_TRUE(p->kapandi());
}

// A call between the window and a phone: each hears the other through the link's audio
// frames; frames of another size or for another device's leg are not heard; the window
// going away ends the call.
TEST(BilgisayarTelefonu, PencereIleTelefonKonusur) {
  constexpr double kTonPencere = 697, kTonTelefon = 1209, kTonYabanci = 1633;
  Santralde s;
  Telefon& t = s.ekle("1001");
  ASSERT_TRUE(s.baglan({"1001"}));
  auto p = acikPencere(s.st);
  Mesaj ara = mesaj("ara");
  ara.hedef = "1001";
  ASSERT_TRUE(p->gonder(ara));
  auto cagri = p->mesaj("cagri");
  ASSERT_TRUE(cagri) << s.st.gunlukMetni();
  const std::string no = cagri->cagri;
  auto cal = bekle(t, "caliyor", no);
  ASSERT_TRUE(cal);
  ASSERT_FALSE(t.gonder(komut("cevapla", no)));
  ASSERT_TRUE(p->mesaj("baglandi"));

  // Every frame the window receives is checked for the foreign tone.
  double yabanciEnFazla = 0;
  auto yabanciDuyulur = [&](const SunucuCercevesi& c) {
    if (c.ilk != kIkili || c.yuk.size() != kSesYuku) return;
    std::vector<std::int16_t> k(kCerceveOrnek);
    std::memcpy(k.data(), c.yuk.data() + 4, 2 * kCerceveOrnek);  // little-endian host
    yabanciEnFazla = std::max(yabanciEnFazla, ton(k, kTonYabanci));
  };

  // The phone is heard in the window.
  t.mikrofonTon(kTonTelefon);
  auto duyulan = p->sesler(cagri->jeton, 10, yabanciDuyulur);
  ASSERT_EQ(duyulan.size(), 10u);
  for (const auto& k : duyulan) EXPECT_GT(ton(k, kTonTelefon), kDuyulur);

  // The window is heard on the phone, and then frames it must not take are not.
  auto ornekler = [](double hz) {
    std::vector<std::int16_t> o(kCerceveOrnek);
    for (std::size_t i = 0; i < o.size(); ++i)
      o[i] = static_cast<std::int16_t>(6000 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / 16000.0));
    return o;
  };
  std::atomic<int> asama{0};  // 0: the window's tone, 1: frames to ignore, 2: stop
  std::thread gonderici([&] {
    const auto pencere = ornekler(kTonPencere), yabanci = ornekler(kTonYabanci);
    while (asama != 2) {
      if (asama == 0) {
        p->ses(cagri->jeton, pencere);
      } else {
        p->ses(cagri->jeton, yabanci, kSesYuku - 1);
        p->ses(cagri->jeton, yabanci, kSesYuku + 1);
        p->ses(cal->jeton, yabanci);  // the phone's own leg
      }
      std::this_thread::sleep_for(20ms);
    }
  });
  auto telefonda = gelenCerceveler(t, cal->jeton, 10, true);
  asama = 1;
  // The window's last frames are still on their way: passed over up to the first frame
  // without its tone.
  for (int i = 0; i < 250; ++i) {
    auto g = t.sesBekle(cal->jeton, kBekle);
    if (!g || (!g->ornekler.empty() && ton(g->ornekler, kTonPencere) < kDuyulmaz)) break;
  }
  auto sonra = gelenCerceveler(t, cal->jeton, 25, false);
  asama = 2;
  gonderici.join();
  ASSERT_EQ(telefonda.size(), 10u);
  for (const auto& k : telefonda) EXPECT_GT(ton(k, kTonPencere), kDuyulur);
  ASSERT_EQ(sonra.size(), 25u);
  for (const auto& k : sonra) EXPECT_LT(tepe(k), 1000);
  p->sesler(cagri->jeton, 1000, yabanciDuyulur);  // whatever came meanwhile
  EXPECT_LT(yabanciEnFazla, kDuyulmaz);

  // The window closes: its leg leaves and the call ends for the phone.
  ASSERT_TRUE(p->ham(istemciCercevesi(kKapat, "")));
  EXPECT_TRUE(bekle(t, "bitti", no));
  EXPECT_TRUE(s.bitti(no));
}

// A window that sends nothing within the read deadline is disconnected and its device
// shows as not connected.
TEST(BilgisayarTelefonu, SessizPencereKapanir) {
  CalisanSantral st([](Santral& s) { s.oturumSureleri.okuma = 300ms; });
  auto bagli = [&] {
    KilitTut k(st.s().mu);
    for (const auto& c : durumKilitli(st.s()).cihazlar)
      if (c.id == "1002") return c.bagli;
    return false;
  };
  auto p = acikPencere(st);
  EXPECT_TRUE(bagli());
  EXPECT_TRUE(p->kapandi());
  for (auto son = Saat::now() + kBekle; bagli() && Saat::now() < son;) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(bagli());
}

}  // namespace
}  // namespace santral::test
