// The phone against a small exchange written here: a TCP listener that plays the exchange's
// part of the handshake with the same cipher code the exchange uses (santral/sifre.h), and
// a UDP socket on the same port.
#include "tools/telefon/telefon.h"

#include <filesystem>
#include <future>
#include <latch>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "santral/gecici_klasor.h"
#include "santral/temel/dosya.h"
#include "santral/temel/kodlama.h"
#include "santral/test_sistemi.h"

namespace telefon {
namespace {

using namespace std::chrono_literals;
using santral::Anahtar;
using santral::OturumSifresi;
namespace asio = boost::asio;
using asio::ip::tcp;
using asio::ip::udp;

// Upper limit for waits that are expected to succeed, so it costs time only when something fails.
// Waits that are expected to find nothing use 200 or 300 ms instead, because they run to their end
// every time.
constexpr auto kBekle = 5s;

// How the fake exchange behaves in the handshake.
enum class Davranis {
  Dogru,        // as the exchange does
  Reddet,       // a plain `hata` instead of `soru`
  SahteImza,    // `simza` made with another key than `skimlik`
  YanlisRol,    // `simza` over the digest of role "cihaz"
  CevapReddet,  // reads `cevap`, then refuses it with a plain `hata`
};

// Plays the exchange for one phone connection. Sockets are driven only while a call runs inside
// `sureyle`, on the calling thread, so two calls that wait must not overlap: tests run `kabulEt`
// on its own thread and collect its future before they read or send anything here.
class SahteSantral {
 public:
  // Port 0 lets the system pick a free TCP port, and the UDP socket then binds to the same number,
  // because the phone is given one address for both lines and audio.
  SahteSantral()
      : kimlik_(santral::geciciAnahtar()),
        dinleyici_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)),
        udp_(io_, udp::endpoint(asio::ip::address_v4::loopback(), dinleyici_.local_endpoint().port())),
        baglanti_(io_) {}

  std::string adres() const { return "127.0.0.1:" + std::to_string(dinleyici_.local_endpoint().port()); }
  std::string parmak() const { return santral::KimlikParmak(santral::pkixBaytlari(kimlik_.get())); }

  // Accepts one connection and runs the exchange's part of the handshake.
  Hata kabulEt(Davranis d, const std::string& redMetni = "") {
    if (sureyle(kBekle, [&](auto son) { dinleyici_.async_accept(baglanti_, son); })) return "bağlantı gelmedi";
    auto satir = satirOku(kBekle);
    if (!satir) return satir.error();
    if (Hata h = santral::jsonOku(*satir, merhaba)) return h;
    if (merhaba.t != "merhaba") return "merhaba gelmedi";
    // The text is pasted into the JSON without escaping, so it must hold no quotation mark or
    // backslash. This path returns success once the refusal is written, and `sifre` stays null.
    if (d == Davranis::Reddet) return hamYaz(R"({"t":"hata","hata":")" + redMetni + "\"}");

    const auto cihazPkix = santral::base64Coz(merhaba.anahtar);
    const auto ge = santral::base64Coz(merhaba.ge);
    if (!cihazPkix || !ge) return "merhaba bozuk";
    Anahtar cihaz = santral::ecAnahtar(*cihazPkix);
    Anahtar gecici = santral::geciciAnahtar();
    const auto se = santral::noktaBaytlari(gecici.get());
    auto sir = santral::ortakSir(gecici.get(), *ge);
    if (!cihaz || !sir) return "merhaba bozuk";
    const auto meydan = santral::rastgeleBaytlar(32);
    Anahtar baska = santral::geciciAnahtar();
    // Both bad variants change exactly one thing. `SahteImza` signs the right digest with an
    // unrelated key; `YanlisRol` signs with the right key but over the phone's role, which the
    // phone must refuse because the role in the digest keeps one side's signature from passing as
    // the other's.
    auto simza = santral::imzala(d == Davranis::SahteImza ? baska.get() : kimlik_.get(),
                                 santral::imzaOzeti(d == Davranis::YanlisRol ? "cihaz" : "santral", meydan, *ge, se));
    santral::Mesaj soru = santral::mesaj("soru");
    soru.soru = santral::base64(meydan);
    soru.se = santral::base64(se);
    // The announced identity is the real one in every variant, so with a bad signature the
    // fingerprint check still passes and only the signature check can stop the phone.
    soru.skimlik = santral::base64(santral::pkixBaytlari(kimlik_.get()));
    soru.simza = santral::base64(*simza);
    if (Hata h = hamYaz(santral::jsonYaz(soru))) return h;

    auto cevapSatiri = satirOku(kBekle);
    // A phone that rejects `soru` hangs up without writing `cevap`. The handshake test looks for
    // this prefix, so the two texts must change together.
    if (!cevapSatiri) return "cevap gelmedi: " + cevapSatiri.error().mesaj;
    santral::Mesaj cevap;
    if (Hata h = santral::jsonOku(*cevapSatiri, cevap)) return h;
    const auto imza = santral::base64Coz(cevap.imza);
    // The signature is checked with the key from `merhaba` over the same challenge and ephemeral
    // points that went into `soru`. The test of `imza` has to come before it is dereferenced.
    if (cevap.t != "cevap" || !imza ||
        !santral::imzaDogru(cihaz.get(), santral::imzaOzeti("cihaz", meydan, *ge, se), *imza))
      return "imza doğrulanamadı";
    // Comes after the signature check and before the keys exist, so the refusal can only travel as
    // a plain line and `sifre` stays null here too.
    if (d == Davranis::CevapReddet) return hamYaz(R"({"t":"hata","hata":")" + redMetni + "\"}");
    auto a = santral::anahtarlariTuret(*sir, meydan);
    if (!a) return a.error();
    // Set only when the whole handshake went through; `gonder`, `acikOku` and the audio tests
    // dereference it without asking.
    sifre = std::make_unique<OturumSifresi>(std::move(*a));
    return {};
  }

  // Adds the line feed itself, so `satir` must not contain one. Nothing is sealed here, which also
  // lets a test put plain text on an established link.
  Hata hamYaz(const std::string& satir) {
    boost::system::error_code e;
    asio::write(baglanti_, asio::buffer(satir + "\n"), e);
    return e ? Hata("yazılamadı") : Hata();
  }
  // Sealing uses up one line counter, so lines must reach the phone in the order they were sealed.
  Hata gonder(const santral::Mesaj& m) { return hamYaz(sifre->satirMuhurle(santral::jsonYaz(m))); }
  // Shuts down both directions but leaves the socket open. Lines written before still reach the
  // phone, which then sees the end of the stream.
  void kapat() {
    boost::system::error_code e;
    baglanti_.shutdown(tcp::socket::shutdown_both, e);
  }

  // The next sealed line, opened (plain JSON text).
  Sonuc<std::string> acikOku(std::chrono::milliseconds sure) {
    auto satir = satirOku(sure);
    if (!satir) return satir;
    return sifre->satirAc(*satir);
  }
  // A time-out, a closed link, a line that does not open and text that is not a message all give
  // nothing. Use `acikOku` when the reason matters.
  std::optional<santral::Mesaj> oku(std::chrono::milliseconds sure = kBekle) {
    auto acik = acikOku(sure);
    santral::Mesaj m;
    if (!acik || santral::jsonOku(*acik, m)) return std::nullopt;
    return m;
  }

  struct Datagram {
    Baytlar veri;
    udp::endpoint kaynak;
  };
  // The handler writes into `d` and `n` on this stack frame, which works because `sureyle` does
  // not return before the handler has run, even on a time-out.
  std::optional<Datagram> datagramOku(std::chrono::milliseconds sure = kBekle) {
    Datagram d;
    d.veri.resize(2048);
    std::size_t n = 0;
    if (sureyle(sure, [&](auto son) {
          udp_.async_receive_from(asio::buffer(d.veri), d.kaynak, [&n, son](auto e, std::size_t k) {
            n = k;
            son(e);
          });
        }))
      return std::nullopt;
    // Cut to the received length, since both the size checks and the opening of the seal depend on
    // the exact number of bytes.
    d.veri.resize(n);
    return d;
  }
  // Sends from the socket on the device port, so the phone sees the exchange's own address as the
  // source. A send error is dropped and shows up as a datagram that never arrives.
  void datagramYolla(const Baytlar& d, std::uint16_t kapi) {
    boost::system::error_code e;
    udp_.send_to(asio::buffer(d), udp::endpoint(asio::ip::address_v4::loopback(), kapi), 0, e);
  }

  santral::Mesaj merhaba;
  std::unique_ptr<OturumSifresi> sifre;

 private:
  // Starts one asynchronous operation through `baslat` (given the completion handler) and
  // runs it for at most `sure`; the operation's error, or timed_out after cancelling it.
  template <class Baslat>
  boost::system::error_code sureyle(std::chrono::milliseconds sure, Baslat baslat) {
    // Empty means the handler has not run yet, which a default error code could not express
    // because it already means success.
    std::optional<boost::system::error_code> sonuc;
    baslat([&sonuc](boost::system::error_code e, auto&&...) { sonuc = e; });
    io_.restart();
    // Returns early when the operation completes, because the context then has no work left;
    // `restart` is needed before each run as the previous one left it stopped.
    io_.run_for(sure);
    if (sonuc) return *sonuc;
    // The caller's operation may be on any of the three sockets, so all are cancelled. The errors
    // are collected and ignored: before the accept, `baglanti_` is not open and cancelling it
    // fails.
    boost::system::error_code yok;
    dinleyici_.cancel(yok);
    udp_.cancel(yok);
    baglanti_.cancel(yok);
    io_.restart();
    // Lets the cancelled handler finish now. It holds references to `sonuc` and to the caller's
    // locals, which would dangle if it ran during a later call.
    io_.run();
    return asio::error::timed_out;
  }

  Sonuc<std::string> satirOku(std::chrono::milliseconds sure) {
    // One deadline for the whole line, so bytes that trickle in cannot extend the wait.
    const auto son = std::chrono::steady_clock::now() + sure;
    for (;;) {
      // Looks in the buffer before reading, since one read may bring several lines. With "a\nb\nc"
      // buffered, this call returns "a", the next returns "b", and "c" waits for its line feed.
      if (auto lf = tampon_.find('\n'); lf != std::string::npos) {
        std::string s = tampon_.substr(0, lf);
        tampon_.erase(0, lf + 1);
        return s;
      }
      // The cast rounds down, so less than one millisecond left already counts as a time-out.
      const auto kalan = std::chrono::duration_cast<std::chrono::milliseconds>(son - std::chrono::steady_clock::now());
      if (kalan.count() <= 0) return santral::basarisiz("zaman aşımı");
      char b[4096];
      std::size_t n = 0;
      const auto e = sureyle(kalan, [&](auto bitti) {
        baglanti_.async_read_some(asio::buffer(b), [&n, bitti](auto hata, std::size_t k) {
          n = k;
          bitti(hata);
        });
      });
      if (e == asio::error::timed_out) return santral::basarisiz("zaman aşımı");
      if (e) return santral::basarisiz("bağlantı kapandı");
      tampon_.append(b, n);
    }
  }

  // The order of these members matters: `io_` must be built before the sockets and outlive them,
  // and `dinleyici_` must come before `udp_`, whose port is taken from it.
  Anahtar kimlik_;
  asio::io_context io_;
  tcp::acceptor dinleyici_;
  udp::socket udp_;
  tcp::socket baglanti_;
  // Bytes read past the last returned line; they must survive between calls or the next line would
  // lose its beginning.
  std::string tampon_;
};

// ---- handshake ----

enum class Parmak { Dogru, Baska, Yok };

struct ElSikismaDurumu {
  const char* ad;
  Davranis davranis;
  Parmak parmak;
  std::string telefonHatasi;  // empty: the handshake succeeds
  bool cevapGider;            // the phone writes `cevap`
};

TEST(ElSikismaTest, SantralKimligiVeImzasiDogrulanir) {
  const std::vector<ElSikismaDurumu> durumlar = {
      {"doğru santral", Davranis::Dogru, Parmak::Dogru, "", true},
      {"başka santralın parmak izi", Davranis::Dogru, Parmak::Baska,
       "santral kimliği beklenen değil: parmak izi uymuyor", false},
      {"parmak izi bilinmiyor", Davranis::Dogru, Parmak::Yok,
       "santralın parmak izi bilinmiyor: eşleme bağlantısı gerekli", false},
      {"imza başka anahtarla", Davranis::SahteImza, Parmak::Dogru, "santral imzası doğrulanamadı", false},
      {"imza cihaz rolüyle", Davranis::YanlisRol, Parmak::Dogru, "santral imzası doğrulanamadı", false},
      {"santral reddediyor", Davranis::Reddet, Parmak::Dogru, "uygulama eski: şifreli bağlantı için güncelleyin",
       false},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    SahteSantral s;
    // `baglan` blocks until the handshake ends and needs answers on the way, so the exchange's
    // half has to run on another thread.
    auto santralTarafi = std::async(std::launch::async, [&] {
      return s.kabulEt(d.davranis, "uygulama eski: şifreli bağlantı için güncelleyin");
    });
    Telefon t(santral::geciciAnahtar());
    BaglanAyar b;
    b.adres = s.adres();
    b.ad = "Ali";
    b.kod = "ABCDEFGHIJKLMNOP";
    // The wrong fingerprint comes from a second, short-lived exchange with its own key, so it is
    // well formed and merely belongs to someone else. The empty one stands for a phone that was
    // never given any.
    b.beklenenParmak = d.parmak == Parmak::Dogru ? s.parmak()
                       : d.parmak == Parmak::Baska ? SahteSantral().parmak()
                                                   : "";
    const Hata h = t.baglan(b);
    EXPECT_EQ(h.mesaj, d.telefonHatasi);
    EXPECT_EQ(t.bagli(), d.telefonHatasi.empty());
    // Waits for the exchange's thread to end, which must happen before `s.merhaba` is read below.
    const Hata santralHatasi = santralTarafi.get();
    if (d.cevapGider) {
      // The exchange verified the phone's signature with the key the phone announced.
      EXPECT_FALSE(santralHatasi) << santralHatasi.mesaj;
      EXPECT_EQ(santral::base64Coz(s.merhaba.anahtar), t.kimlik());
      EXPECT_EQ(s.merhaba.ad, "Ali");
      EXPECT_EQ(s.merhaba.kod, "ABCDEFGHIJKLMNOP");
      EXPECT_EQ(t.santralParmak(), s.parmak());
    } else if (d.davranis != Davranis::Reddet) {
      // Only the beginning is compared, as the rest tells whether the link closed or the time ran
      // out. `Reddet` is left out because there the exchange never waits for `cevap`.
      EXPECT_TRUE(santralHatasi.mesaj.starts_with("cevap gelmedi")) << santralHatasi.mesaj;
    }
  }
}

// A connected phone and its fake exchange.
class BagliTelefonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto santralTarafi = std::async(std::launch::async, [&] { return s.kabulEt(Davranis::Dogru); });
    BaglanAyar b;
    b.adres = s.adres();
    b.ad = "Ali";
    b.beklenenParmak = s.parmak();
    // A `Hata` that converts to false means success. If this fails, the future's destructor still
    // waits for the exchange's thread, which ends by its own time limits.
    ASSERT_FALSE(t.baglan(b));
    ASSERT_FALSE(santralTarafi.get());
  }

  // Declared before the phone, so the phone is destroyed first and closes its link while the
  // exchange still exists.
  SahteSantral s;
  Telefon t{santral::geciciAnahtar()};
};

// ---- registration answers and refusals after the handshake ----

TEST(KayitTest, KayitYanitiVeRetlerGorunur) {
  struct Durum {
    const char* ad;
    std::function<void(SahteSantral&)> santral;
    std::string beklenenTur;    // kayitBekle succeeds with this message type
    std::string beklenenHata;   // or fails with this text
  };
  const std::vector<Durum> durumlar = {
      {"hoş geldin",
       [](SahteSantral& s) {
         santral::Mesaj m = santral::mesaj("hosgeldin");
         m.id = "1001";
         m.rol = "sube";
         EXPECT_FALSE(s.gonder(m));
       },
       "hosgeldin", ""},
      {"onay bekleniyor",
       [](SahteSantral& s) {
         santral::Mesaj m = santral::mesaj("onay_bekleniyor");
         m.parmak = "3FA0-9C1B";
         EXPECT_FALSE(s.gonder(m));
       },
       "onay_bekleniyor", ""},
      {"şifreli ret",
       [](SahteSantral& s) {
         santral::Mesaj m = santral::mesaj("hata");
         m.hata = "eşleme kodu geçersiz ya da süresi geçmiş";
         EXPECT_FALSE(s.gonder(m));
         // Closing right behind the refusal checks that `kayitBekle` reports the text of the
         // `hata` rather than the closed link.
         s.kapat();
       },
       "", "eşleme kodu geçersiz ya da süresi geçmiş"},
      {"yanlış sayaçla mühürlenmiş satır",
       [](SahteSantral& s) {
         // The phone opens its first line with counter 0, but this one is sealed with 5, so the
         // seal does not verify although key and content are right.
         s.sifre->tcpGiden = 5;
         EXPECT_FALSE(s.gonder(santral::mesaj("hosgeldin")));
       },
       "", "şifreli satır doğrulanamadı"},
      {"şifresiz satır", [](SahteSantral& s) { EXPECT_FALSE(s.hamYaz(R"({"t":"hosgeldin","id":"1001"})")); }, "",
       "şifreli satır çözülemedi"},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    SahteSantral s;
    auto santralTarafi = std::async(std::launch::async, [&] { return s.kabulEt(Davranis::Dogru); });
    Telefon t(santral::geciciAnahtar());
    ASSERT_FALSE(t.baglan({.adres = s.adres(), .beklenenParmak = s.parmak()}));
    ASSERT_FALSE(santralTarafi.get());
    d.santral(s);
    // The last two cases never queue a message; the error here is the reason the reader ended the
    // link. Plain JSON fails as Base64 before any seal is checked, hence its different text.
    auto k = t.kayitBekle(kBekle);
    if (d.beklenenHata.empty()) {
      ASSERT_TRUE(k.has_value()) << k.error().mesaj;
      EXPECT_EQ(k->t, d.beklenenTur);
    } else {
      ASSERT_FALSE(k.has_value()) << k->t;
      EXPECT_EQ(k.error().mesaj, d.beklenenHata);
    }
  }
}

TEST(KayitTest, CevaptanSonraSifresizRetMetniyleGorunur) {
  SahteSantral s;
  auto santralTarafi =
      std::async(std::launch::async, [&] { return s.kabulEt(Davranis::CevapReddet, "imza doğrulanamadı"); });
  Telefon t(santral::geciciAnahtar());
  // The phone's side of the handshake ends with writing `cevap`, so `baglan` succeeds and the
  // refusal arrives as the first line afterwards. A plain `hata` must be understood there, unlike
  // other plain lines.
  ASSERT_FALSE(t.baglan({.adres = s.adres(), .beklenenParmak = s.parmak()}));
  ASSERT_FALSE(santralTarafi.get());
  s.kapat();
  auto k = t.kayitBekle(kBekle);
  ASSERT_FALSE(k.has_value());
  EXPECT_EQ(k.error().mesaj, "imza doğrulanamadı");
  // The reason stays the refusal, not the close that followed it.
  for (int i = 0; i < 100 && t.bagli(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(t.bagli());
  EXPECT_EQ(t.kopmaNedeni().mesaj, "imza doğrulanamadı");
}

// ---- sealed lines ----

TEST_F(BagliTelefonTest, MuhurluSatirlarIkiYondeSirayla) {
  for (int i = 0; i < 3; ++i) {
    santral::Mesaj m = santral::mesaj("rehber");
    m.liste = {{.id = std::to_string(1000 + i), .tur = "cihaz", .durum = "bos"}};
    ASSERT_FALSE(s.gonder(m));
  }
  for (int i = 0; i < 3; ++i) {
    auto m = t.bekle("rehber", kBekle);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->liste.size(), 1u);
    EXPECT_EQ(m->liste[0].id, std::to_string(1000 + i));
  }

  // Eight threads write at once: the exchange must open every line, each thread's in order.
  constexpr int kIs = 8, kSatir = 100;
  // Releases all writers together so that they really compete. If sealing and writing were not one
  // step in `gonder`, lines could arrive out of counter order and fail to open.
  std::latch basla(kIs);
  std::vector<std::thread> isler;
  for (int i = 0; i < kIs; ++i) {
    isler.emplace_back([&, i] {
      basla.arrive_and_wait();
      for (int j = 0; j < kSatir; ++j) {
        santral::Mesaj m = santral::mesaj("tus");
        m.cagri = "c" + std::to_string(i);
        m.numara = std::to_string(j);
        EXPECT_FALSE(t.gonder(m));
      }
    });
  }
  // The exchange reads nothing until every writer is done, so all lines have to fit in the socket
  // buffers; much larger counts could block the writers here.
  for (auto& is : isler) is.join();
  std::vector<int> sonraki(kIs, 0);
  for (int n = 0; n < kIs * kSatir; ++n) {
    auto m = s.oku();
    ASSERT_TRUE(m) << "satır " << n;
    const int is = std::stoi(m->cagri.substr(1));
    // Lines of different threads may mix freely; only the order within one thread is fixed. "c3"
    // selects slot 3, which holds the next number expected from that thread.
    EXPECT_EQ(m->numara, std::to_string(sonraki[is]++));
  }
}

TEST_F(BagliTelefonTest, YoklaNabizlaYanitlanirKapatilincaYanitlanmaz) {
  ASSERT_FALSE(s.gonder(santral::mesaj("yokla")));
  auto acik = s.acikOku(kBekle);
  ASSERT_TRUE(acik.has_value()) << acik.error().mesaj;
  EXPECT_EQ(*acik, R"({"t":"nabiz"})");

  // Takes the first probe out of the queue, so that the later wait for `yokla` can only be met by
  // the second one.
  ASSERT_TRUE(t.bekle("yokla", kBekle));

  t.yoklaYanitla(false);
  ASSERT_FALSE(s.gonder(santral::mesaj("yokla")));
  ASSERT_TRUE(t.bekle("yokla", kBekle));  // the probe did arrive
  ASSERT_FALSE(t.gonder(santral::mesaj("rehber")));
  std::vector<std::string> gelen;
  while (auto m = s.oku(300ms)) gelen.push_back(m->t);
  // The loop above reads until 300 ms pass in silence, so a `nabiz` sent before or after `rehber`
  // would be in this list.
  EXPECT_EQ(gelen, std::vector<std::string>{"rehber"});
}

// ---- audio ----

TEST_F(BagliTelefonTest, DatagramlarSantralinAcabilecegiBicimde) {
  std::vector<std::int16_t> cerceve(santral::kCerceveOrnek);
  // Runs from -15000 to 319 * 97 - 15000 = 15943, so it fits 16 bits with no value repeated, and
  // swapped bytes or shifted samples would show up. The unsigned wrap for small `i` becomes the
  // right negative number in the cast.
  for (std::size_t i = 0; i < cerceve.size(); ++i) cerceve[i] = static_cast<std::int16_t>(i * 97 - 15000);
  ASSERT_FALSE(t.sesGonder(0xA1B2C3D4, cerceve));
  ASSERT_FALSE(t.sesGonder(0xA1B2C3D4, {}));
  EXPECT_TRUE(t.sesGonder(0xA1B2C3D4, std::span(cerceve).first(319)));  // refused, nothing sent

  std::array<std::int16_t, santral::kCerceveOrnek> acilan{};
  auto d = s.datagramOku();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->veri.size(), santral::kSesDatagramBoyu);
  EXPECT_EQ(d->kaynak.address(), asio::ip::address_v4::loopback());
  EXPECT_EQ(d->kaynak.port(), t.udpKapisi());
  auto a = santral::sesAc(*s.sifre->cihazdan, santral::kSesCihazdan, d->veri, acilan);
  ASSERT_TRUE(a.kabul);
  EXPECT_EQ(a.jeton, 0xA1B2C3D4u);
  EXPECT_EQ(a.sayac, 1u);
  EXPECT_EQ(a.ornekSayisi, santral::kCerceveOrnek);
  EXPECT_TRUE(std::equal(cerceve.begin(), cerceve.end(), acilan.begin()));

  d = s.datagramOku();
  ASSERT_TRUE(d);
  // The header takes 2 + 4 + 8 = 14 bytes and the sealed time stamp 4, which leaves 16 for the
  // authentication tag.
  EXPECT_EQ(d->veri.size(), 34u);
  a = santral::sesAc(*s.sifre->cihazdan, santral::kSesCihazdan, d->veri, acilan);
  ASSERT_TRUE(a.kabul);
  EXPECT_EQ(a.sayac, 2u);
  EXPECT_EQ(a.ornekSayisi, 0u);
  // Nothing else left the phone.
  EXPECT_FALSE(s.datagramOku(200ms));
}

TEST_F(BagliTelefonTest, SantralinSesiAcilirEskiSayacReddedilir) {
  t.otomatikSes(false);
  std::vector<std::int16_t> cerceve(santral::kCerceveOrnek, -1234);
  Baytlar ilk, ikinci, sahte;
  s.sifre->sesMuhurle(42, 0, cerceve, ilk);
  s.sifre->sesMuhurle(42, 0, {}, ikinci);
  s.datagramYolla(ilk, t.udpKapisi());
  s.datagramYolla(ikinci, t.udpKapisi());
  auto g = t.sesBekle(42, kBekle);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->sayac, 1u);
  EXPECT_EQ(g->ornekler, cerceve);
  g = t.sesBekle(42, kBekle);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->sayac, 2u);
  EXPECT_TRUE(g->ornekler.empty());

  // Dropped: a replay; a datagram the phone itself sealed (its own key and code), with a
  // counter above the last one accepted; a datagram whose header was changed.
  s.datagramYolla(ilk, t.udpKapisi());
  Baytlar kendi;
  // Sealing five times brings the phone's own counter to 5, above the 2 accepted last, so the
  // counter rule cannot be what rejects it; the key and code must.
  for (int i = 0; i < 5; ++i) kendi = t.datagramMuhurle(42, cerceve);
  s.datagramYolla(kendi, t.udpKapisi());
  Baytlar degismis = ikinci;
  // Byte 13 is the last of the big-endian counter, after 2 bytes of "AS" and 4 of token. The
  // counter turns from 2 into 9 and would pass as new, but the header is covered by the seal.
  degismis[13] = 9;
  s.datagramYolla(degismis, t.udpKapisi());
  // The wait also gives the receiver time to count all three datagrams before the counters are
  // read.
  EXPECT_FALSE(t.sesBekle(42, 300ms));
  const auto sayac = t.sesSayaci();
  EXPECT_EQ(sayac.gelenCerceve, 1u);
  EXPECT_EQ(sayac.gelenCanliTut, 1u);
  EXPECT_EQ(sayac.reddedilen, 3u);
}

TEST_F(BagliTelefonTest, BacakCalarkenCanliTutKonusurkenCerceveGonderir) {
  t.mikrofonTon(1000);
  // Skips datagrams for other tokens, up to 50 in all. The samples land in a local array that is
  // gone on return, so callers may use only the token, counter and sample count.
  auto sonrakiDatagram = [&](std::uint32_t jeton) -> std::optional<santral::AcilanSes> {
    std::array<std::int16_t, santral::kCerceveOrnek> o{};
    for (int i = 0; i < 50; ++i) {
      auto d = s.datagramOku();
      if (!d) return std::nullopt;
      auto a = santral::sesAc(*s.sifre->cihazdan, santral::kSesCihazdan, d->veri, o);
      if (a.kabul && a.jeton == jeton) return a;
    }
    return std::nullopt;
  };

  santral::Mesaj m = santral::mesaj("caliyor");
  m.cagri = "c1";
  m.jeton = 77;
  ASSERT_FALSE(s.gonder(m));
  auto a = sonrakiDatagram(77);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->ornekSayisi, 0u);

  m = santral::mesaj("baglandi");
  m.cagri = "c1";
  m.jeton = 77;
  ASSERT_FALSE(s.gonder(m));
  ASSERT_TRUE(t.bekle("baglandi", kBekle));
  // Keep-alives already in flight may come first.
  bool cerceveGeldi = false;
  for (int i = 0; i < 10 && !cerceveGeldi; ++i) {
    a = sonrakiDatagram(77);
    ASSERT_TRUE(a);
    cerceveGeldi = a->ornekSayisi == santral::kCerceveOrnek;
  }
  EXPECT_TRUE(cerceveGeldi);

  m = santral::mesaj("bitti");
  m.cagri = "c1";
  ASSERT_FALSE(s.gonder(m));
  ASSERT_TRUE(t.bekle("bitti", kBekle));
  // Checked with no further wait, so the reader has to drop the leg before it queues `bitti` for
  // `bekle`. The message names only the call, not the token.
  EXPECT_TRUE(t.bacaklar().empty());
  std::this_thread::sleep_for(100ms);
  while (s.datagramOku(0ms)) {
  }
  // At one tick every 20 ms this covers about ten ticks, in which a leg still known would have
  // sent something.
  EXPECT_FALSE(s.datagramOku(200ms));
}

TEST_F(BagliTelefonTest, AnaTelefonGsmAramayiVeSmsiYanitlar) {
  t.anaOtomatik(true, 50ms);
  santral::Mesaj m = santral::mesaj("gsm_ara");
  m.cagri = "c7";
  m.numara = "05321234567";
  m.hat = 2;
  m.jeton = 9;
  ASSERT_FALSE(s.gonder(m));
  santral::Mesaj sms = santral::mesaj("sms_yolla");
  sms.sms = santral::SMS{.no = "s4", .yon = "giden", .hat = 1, .numara = "05321234567", .metin = "merhaba",
                         .durum = "bekliyor"};
  ASSERT_FALSE(s.gonder(sms));

  // The two answers have no fixed order: the SMS result is sent at once, the call status after 50
  // ms. Other messages are passed over, with at most ten read.
  std::optional<santral::Mesaj> durum, sonuc;
  for (int i = 0; i < 10 && !(durum && sonuc); ++i) {
    auto g = s.oku();
    ASSERT_TRUE(g);
    if (g->t == "gsm_durum") durum = g;
    if (g->t == "sms_sonuc") sonuc = g;
  }
  ASSERT_TRUE(durum && sonuc);
  EXPECT_EQ(durum->cagri, "c7");
  EXPECT_EQ(durum->durum, "baglandi");
  // The answer refers to the record by its `no` field, carried in `id`.
  EXPECT_EQ(sonuc->id, "s4");
  EXPECT_EQ(sonuc->durum, "gitti");
  // The leg talks once the phone has reported the far end answering.
  const std::vector<Bacak> beklenen{{"c7", 9, true}};
  // The exchange can read `gsm_durum` before the phone has marked the leg as talking, so this
  // polls for up to 100 * 10 ms = 1 s.
  for (int i = 0; i < 100 && t.bacaklar() != beklenen; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(t.bacaklar(), beklenen);
}

// ---- pairing link, key file ----

TEST(EslemeLinkiTest, Ayristirma) {
  // A fingerprint in a link must decode to 32 bytes; the refused case with `p.substr(1)` is one
  // character short of that.
  const std::string p = santral::base64Url(Baytlar(32, 0xAB));
  struct Durum {
    std::string link;
    std::optional<EslemeLinki> beklenen;  // nothing: refused
  };
  // Accepted links show that parameters may come in any order, unknown ones are ignored,
  // surrounding white space is trimmed, and the `y` addresses follow the one from `a`. Refused are
  // another scheme, a missing, repeated or valueless parameter, an empty list entry, a port that
  // is absent or outside 1 to 65535, and an IPv6 address without brackets.
  const std::vector<Durum> durumlar = {
      {"vemtar-santral://esle?a=192.168.1.5:17200&k=ABCDEFGHIJKLMNOP&p=" + p,
       EslemeLinki{{"192.168.1.5:17200"}, "ABCDEFGHIJKLMNOP", p}},
      {"vemtar-santral://esle?a=192.168.1.5:17200&y=100.101.1.2:17200,[fd00::1]:17200&k=KOD&p=" + p,
       EslemeLinki{{"192.168.1.5:17200", "100.101.1.2:17200", "[fd00::1]:17200"}, "KOD", p}},
      {"  vemtar-santral://esle?p=" + p + "&x=1&k=KOD&a=santral.local:1\n",
       EslemeLinki{{"santral.local:1"}, "KOD", p}},
      {"http://esle?a=1.2.3.4:1&k=KOD&p=" + p, std::nullopt},
      {"vemtar-santral://esle?a=1.2.3.4:17200&p=" + p, std::nullopt},
      {"vemtar-santral://esle?a=1.2.3.4:17200&k=KOD", std::nullopt},
      {"vemtar-santral://esle?k=KOD&p=" + p, std::nullopt},
      {"vemtar-santral://esle?a=1.2.3.4:17200&k=KOD&p=" + p.substr(1), std::nullopt},
      {"vemtar-santral://esle?a=1.2.3.4&k=KOD&p=" + p, std::nullopt},
      {"vemtar-santral://esle?a=1.2.3.4:0&k=KOD&p=" + p, std::nullopt},
      {"vemtar-santral://esle?a=1.2.3.4:70000&k=KOD&p=" + p, std::nullopt},
      {"vemtar-santral://esle?a=fd00::1:17200&k=KOD&p=" + p, std::nullopt},
      {"vemtar-santral://esle?a=1.2.3.4:17200&y=5.6.7.8:1,&k=KOD&p=" + p, std::nullopt},
      {"vemtar-santral://esle?a=1.2.3.4:17200&k=KOD&k=BASKA&p=" + p, std::nullopt},
      {"vemtar-santral://esle?a=1.2.3.4:17200&k&p=" + p, std::nullopt},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.link);
    auto e = eslemeLinkiCoz(d.link);
    if (d.beklenen) {
      ASSERT_TRUE(e.has_value()) << e.error().mesaj;
      EXPECT_EQ(*e, *d.beklenen);
    } else {
      EXPECT_FALSE(e.has_value());
    }
  }
}

TEST(TelefonKimligiTest, OlusturulurYenidenYuklenirBozukDosyaKorunur) {
  const santral::GeciciKlasor klasor;
  const std::string yol = klasor / "telefon.anahtar";

  auto ilk = Telefon::dosyadan(yol);
  ASSERT_TRUE(ilk.has_value()) << ilk.error().mesaj;
  // The key file must be readable and writable by its owner alone. Where no mode can be obtained,
  // the fallback makes the check pass.
  EXPECT_EQ(santral::test::kipi(yol).value_or(0600u), 0600u);
  auto ikinci = Telefon::dosyadan(yol);
  ASSERT_TRUE(ikinci.has_value());
  // Equal keys prove that the second call loaded the file instead of creating a new identity.
  EXPECT_EQ((*ikinci)->kimlik(), (*ilk)->kimlik());
  EXPECT_TRUE(santral::ecAnahtar((*ilk)->kimlik()));

  ASSERT_FALSE(santral::atomikYaz(yol, "bozuk"));
  auto bozuk = Telefon::dosyadan(yol);
  ASSERT_FALSE(bozuk.has_value());
  EXPECT_EQ(bozuk.error().mesaj, "telefon anahtarı bozuk: " + yol);
  // The damaged file must stay as it was found: writing a new key over it would give the phone
  // another identity, which the exchange does not know.
  EXPECT_EQ(santral::dosyaOku(yol).value_or(""), "bozuk");
}

}  // namespace
}  // namespace telefon
