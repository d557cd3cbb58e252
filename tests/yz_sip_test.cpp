// The voice bridge's SIP call against real peers on loopback: SIPp (scenarios in
// tests/sip) as the far side over TCP, playing a tone file made with sox and echoing RTP;
// coturn as the STUN server and dnsmasq answering the SRV lookup.

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "santral/sip_mesaj.h"
#include "santral/yz_sip.h"
#include "santral/yz_uc.h"
#include "tests/santralde.h"
#include "tests/sipp.h"

namespace santral::test {
namespace {

Cerceve tonCercevesi(double hz, double genlik) {
  Cerceve c;
  for (std::size_t i = 0; i < c.size(); ++i)
    c[i] = static_cast<std::int16_t>(genlik * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / 16000.0));
  return c;
}

// One call on a thread of its own, with a 1000 Hz tone fed to it as the mixer would.
struct Arama {
  YzUc uc{kYzSinirKopru};
  Gunluk gunluk;
  Hata sonuc;
  std::atomic<bool> bitti{false};
  std::thread t, besleyici;

  Arama(std::string hedef, std::string sunucu, std::string stun, bool kopru, SipSureleri sureler = {}) {
    t = std::thread([=, this] {
      sonuc = sipCagri(uc, hedef, sunucu, stun, kopru, gunluk.f, sureler);
      bitti = true;
      uc.kapat();
    });
    besleyici = std::thread([this] {
      const Cerceve ton = tonCercevesi(1000, 6000);
      while (!uc.durdu()) {
        (void)uc.gidenKoy(ton);
        std::this_thread::sleep_for(20ms);
      }
    });
  }
  Hata bitir() {
    t.join();
    besleyici.join();
    return sonuc;
  }
  ~Arama() {
    uc.kapat();
    if (t.joinable()) t.join();
    if (besleyici.joinable()) besleyici.join();
  }
  // The strongest `hz` component over the frames waiting in the endpoint's queue.
  double enGuclu(double hz) {
    double r = 0;
    while (auto k = uc.q.kare()) r = std::max(r, ton(*k, hz));
    return r;
  }
};

const SipMesaj* bul(const std::vector<SipMesaj>& v, std::string_view bas, std::size_t kacinci = 0) {
  for (const auto& m : v)
    if (m.ilk.starts_with(bas) && kacinci-- == 0) return &m;
  return nullptr;
}

std::string dal(const SipMesaj& m) {
  std::smatch e;
  const std::string via = m.al("Via");
  return std::regex_search(via, e, std::regex("branch=(z9hG4bK[0-9a-f]{16});rport$")) ? e[1].str() : "";
}

using UdpUcu = boost::asio::ip::udp::endpoint;

UdpUcu v4Adres(const std::string& ip, std::uint16_t port) {
  const UdpUcu u = udpUcu4(ip + ":" + std::to_string(port));
  EXPECT_FALSE(u.address().is_unspecified()) << ip;
  return u;
}

// A UDP socket of the test on a loopback address (all of 127/8 is this host's), standing
// for the far side's audio.
struct UdpUc {
  UdpSoket soket;

  explicit UdpUc(const std::string& ip) : soket(ip) {}
  std::uint16_t port() const { return soket.port(); }
  std::string portYazi() const { return std::to_string(port()); }
  // The next datagram within `sure`, and where it came from; nothing when none came.
  std::optional<std::vector<std::uint8_t>> al(UdpUcu* kimden = nullptr, std::chrono::milliseconds sure = 10s) {
    auto d = soket.al(sure, kimden);
    if (!d) return std::nullopt;
    return std::vector<std::uint8_t>(d->begin(), d->end());
  }
  void yolla(const std::vector<std::uint8_t>& d, const UdpUcu& hedef) {
    EXPECT_TRUE(soket.yolla(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()), hedef));
  }
};

// An RTP packet of payload type `yuk` with 160 bytes of A-law silence.
std::vector<std::uint8_t> rtp(std::uint8_t yuk) {
  std::vector<std::uint8_t> d(12 + kRtpYuk, 0xD5);
  std::fill(d.begin(), d.begin() + 12, 0);
  d[0] = 0x80;
  d[1] = yuk;
  return d;
}

TEST(YzSip, SunucuMetni) {
  using P = std::pair<std::string, std::string>;
  const std::pair<const char*, P> tablo[] = {
      {"sip.ornek.com", {"sip.ornek.com", ""}}, {"sip.ornek.com:5080", {"sip.ornek.com", "5080"}},
      {"[2001:db8::1]:5070", {"2001:db8::1", "5070"}}, {"[2001:db8::1]", {"2001:db8::1", ""}},
      {"2001:db8::1", {"2001:db8::1", ""}},            {"10.0.0.5:15060", {"10.0.0.5", "15060"}},
  };
  for (const auto& [metin, beklenen] : tablo) EXPECT_EQ(sipSunucuBol(metin), beklenen) << metin;
}

// The far side rings, answers through three Record-Route entries, echoes our audio, asks
// OPTIONS, sends a re-INVITE and hangs up.
TEST(YzSip, KarsiAcarSoruSorarVeKapatir) {
  if (auto neden = windowstaYok("sipp")) GTEST_SKIP() << *neden;
  const std::uint16_t medya = bosPort(SOCK_DGRAM);
  Sipp sipp("acilis_yanki.xml", {"-mi", "127.0.0.1", "-mp", std::to_string(medya), "-rtp_echo"});
  Arama a("call_abc@ajan.test", sipp.sunucu(), "-", false);
  EXPECT_FALSE(a.bitir()) << a.sonuc.mesaj;
  EXPECT_EQ(sipp.bitir(), 0);
  const std::string g = a.gunluk.hepsi();

  EXPECT_TRUE(a.gunluk.bekle("Retell SIP: ← SIP/2.0 180 Ringing", 0s)) << g;
  EXPECT_TRUE(a.gunluk.bekle("Retell SIP: ← SIP/2.0 200 OK", 0s)) << g;
  const std::string uc = fmt::format("127.0.0.1:{}", sipp.port);
  EXPECT_TRUE(a.gunluk.bekle(fmt::format("ses adresi 127.0.0.1:{}, ses türü 0 (PCMU); SDP: c=IN IP4 127.0.0.1 | m=audio {} "
                                         "RTP/AVP 18 0; ACK → sip:ajan@{};transport=tcp (3 Route)",
                                         medya, medya, uc),
                             0s))
      << g;
  EXPECT_TRUE(a.gunluk.bekle("STUN kapalı, yerel adres", 0s)) << g;
  EXPECT_TRUE(a.gunluk.bekle("Retell SIP: Retell'den INVITE", 0s)) << g;
  EXPECT_EQ(a.gunluk.kac("OPTIONS"), 0u) << g;
  EXPECT_TRUE(a.gunluk.bekle("Retell SIP: görüşmeyi Retell bitirdi (BYE)", 0s)) << g;
  EXPECT_TRUE(a.gunluk.bekle("Retell SIP sonu: bitti;", 0s)) << g;
  // Our tone came back through the echo.
  EXPECT_GT(a.enGuclu(1000), kDuyulur);

  const auto m = sipp.alinanlar();
  const SipMesaj* invite = bul(m, "INVITE ");
  const SipMesaj* ack = bul(m, "ACK ");
  ASSERT_TRUE(invite && ack);
  EXPECT_EQ(invite->ilk, "INVITE sip:call_abc@ajan.test;transport=tcp SIP/2.0");
  const std::vector<std::string> adlar = [&] {
    std::vector<std::string> r;
    for (const auto& b : invite->baslik) r.push_back(b.substr(0, b.find(':')));
    return r;
  }();
  EXPECT_EQ(adlar, (std::vector<std::string>{"Via", "Max-Forwards", "From", "To", "Call-ID", "CSeq", "Contact", "User-Agent",
                                             "Allow", "Content-Type", "Content-Length"}));
  EXPECT_TRUE(std::regex_match(invite->al("Via"), std::regex(R"(SIP/2\.0/TCP 127\.0\.0\.1:\d+;branch=z9hG4bK[0-9a-f]{16};rport)")))
      << invite->al("Via");
  EXPECT_TRUE(std::regex_match(invite->al("From"), std::regex("<sip:kvx@127\\.0\\.0\\.1>;tag=[0-9a-f]{12}")));
  EXPECT_TRUE(std::regex_match(invite->al("Call-ID"), std::regex("[0-9a-f]{24}")));
  EXPECT_EQ(invite->al("To"), "<sip:call_abc@ajan.test>");
  EXPECT_TRUE(std::regex_match(invite->govde, std::regex("v=0\r\no=kvx \\d+ 1 IN IP4 127\\.0\\.0\\.1\r\ns=kvx\r\nc=IN IP4 127\\.0\\.0\\.1\r\n"
                                                           "t=0 0\r\nm=audio \\d*[02468] RTP/AVP 8 101\r\na=rtpmap:8 PCMA/8000\r\n"
                                                           "a=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-15\r\na=ptime:20\r\n"
                                                           "a=sendrecv\r\n")))
      << invite->govde;

  // The ACK of the 200: to the Contact, a new branch, the route set reversed.
  EXPECT_EQ(ack->ilk, fmt::format("ACK sip:ajan@{};transport=tcp SIP/2.0", uc));
  EXPECT_NE(dal(*ack), "");
  EXPECT_NE(dal(*ack), dal(*invite));
  EXPECT_EQ(ack->hepsi("Route"), (std::vector<std::string>{fmt::format("<sip:vekil3@{};transport=tcp;lr>", uc),
                                                           fmt::format("<sip:vekil2@{};transport=tcp;lr>", uc),
                                                           fmt::format("<sip:vekil1@{};transport=tcp;lr>", uc)}));
  EXPECT_EQ(ack->al("CSeq"), "1 ACK");
  EXPECT_EQ(ack->al("To"), fmt::format("<sip:call_abc@ajan.test>;tag=ajan1"));

  // The answers to OPTIONS and to the re-INVITE copy the request's headers; only the
  // latter carries our offer again.
  const SipMesaj* secenek = bul(m, "SIP/2.0 200 OK", 0);
  const SipMesaj* davet = bul(m, "SIP/2.0 200 OK", 1);
  const SipMesaj* bye = bul(m, "SIP/2.0 200 OK", 2);
  ASSERT_TRUE(secenek && davet && bye);
  EXPECT_EQ(secenek->al("CSeq"), "1 OPTIONS");
  EXPECT_EQ(secenek->govde, "");
  EXPECT_EQ(secenek->al("Call-ID"), invite->al("Call-ID"));
  EXPECT_TRUE(secenek->al("Via").starts_with("SIP/2.0/TCP 127.0.0.1:"));
  EXPECT_EQ(davet->al("CSeq"), "2 INVITE");
  EXPECT_EQ(davet->al("Contact"), invite->al("Contact"));
  EXPECT_EQ(davet->govde, invite->govde);
  EXPECT_EQ(bye->al("CSeq"), "3 BYE");
}

// The far side answers with PCMA and our test socket as its audio address, repeats its 200,
// then streams a tone from its own port; we end the call.
TEST(YzSip, BizKapatiriz) {
  if (auto neden = windowstaYok("sipp")) GTEST_SKIP() << *neden;
  UdpUc udp("127.0.0.1");
  Sipp sipp("biz_bitiririz.xml", {"-mi", "127.0.0.1", "-set", "rtpport", udp.portYazi()},
            [](const std::string& klasor) {
              const std::string k = fmt::format("sox -n -r 8000 -c 1 -e a-law -t raw '{}/ton.al' synth 10 sine 600 vol 0.5", klasor);
              ASSERT_EQ(std::system(k.c_str()), 0);
            });
  Arama ar("call_x@ajan.test", sipp.sunucu(), "-", false);

  // The first ten packets as they reached the address the answer gave.
  std::vector<std::vector<std::uint8_t>> paketler;
  UdpUcu bizim;
  while (paketler.size() < 10) {
    auto b = udp.al(&bizim, 5s);
    ASSERT_TRUE(b) << ar.gunluk.hepsi();
    paketler.push_back(std::move(*b));
  }
  for (std::size_t i = 0; i < paketler.size(); ++i) {
    const auto& p = paketler[i];
    ASSERT_EQ(p.size(), 172u);
    EXPECT_EQ(p[0], 0x80);
    EXPECT_EQ(p[1], 8);
    EXPECT_EQ(p[2] << 8 | p[3], static_cast<int>(i));
    EXPECT_EQ(std::uint32_t{p[4]} << 24 | p[5] << 16 | p[6] << 8 | p[7], 160 * i);
    EXPECT_TRUE(std::equal(p.begin() + 8, p.begin() + 12, paketler[0].begin() + 8));
  }
  std::int16_t tasinan = 0;
  const auto ornek = g711Yukselt(std::span(paketler[9]).subspan(12), 8, tasinan);
  EXPECT_GT(ton(ornek, 1000), kDuyulur);

  // Datagrams that are not audio, sent from the test's socket: logged once per kind and
  // never followed (the audio address does not move to the test's socket).
  bizim.address(boost::asio::ip::address_v4::loopback());
  auto yolla = [&](const std::vector<std::uint8_t>& d) { udp.yolla(d, bizim); };
  std::vector<std::uint8_t> olay(16, 0), kisa(30, 0);
  olay[0] = 0x80, olay[1] = 101;
  kisa[0] = 0x8F, kisa[1] = 8;  // fifteen CSRCs in a 30-byte packet
  for (int i = 0; i < 3; ++i) yolla(olay), yolla(kisa), yolla({1, 2, 3});
  ASSERT_TRUE(ar.gunluk.bekle("başlığından kısa RTP paketi atlandı (30 bayt")) << ar.gunluk.hepsi();
  // Each kind's line comes as its first datagram is read, in the order they were sent; the
  // last kind's may still be on its way when the short packet's line is there.
  EXPECT_TRUE(ar.gunluk.bekle("ses olmayan paket atlandı (RTP türü 101, 16 bayt"));
  EXPECT_TRUE(ar.gunluk.bekle("ses olmayan paket atlandı (RTP türü 255, 3 bayt"));

  ASSERT_TRUE(ar.gunluk.bekle("Retell SIP: 200 OK tekrar geldi (ACK ulaşmamış), ACK yeniden yollandı"));
  ASSERT_TRUE(ar.gunluk.bekle("Retell SIP: Retell'in ilk ses paketi geldi (127.0.0.1:", 15s)) << ar.gunluk.hepsi();
  std::this_thread::sleep_for(600ms);  // the queue fills with the streamed tone
  ar.uc.kapat();
  EXPECT_FALSE(ar.bitir()) << ar.sonuc.mesaj;
  EXPECT_EQ(sipp.bitir(), 0);
  const std::string g = ar.gunluk.hepsi();
  EXPECT_EQ(ar.gunluk.kac("ses olmayan paket atlandı (RTP türü 101"), 1u) << g;
  EXPECT_EQ(ar.gunluk.kac("başlığından kısa"), 1u) << g;
  EXPECT_TRUE(ar.gunluk.bekle("ses türü 8 (PCMA)", 0s)) << g;
  EXPECT_TRUE(ar.gunluk.bekle("Retell SIP: görüşme bizden bitti, BYE → sip:ajan@127.0.0.1:", 0s)) << g;
  EXPECT_TRUE(ar.gunluk.bekle("Retell SIP: BYE cevabı ← SIP/2.0 200 OK", 0s)) << g;
  EXPECT_GT(ar.enGuclu(600), kDuyulur);

  // Once the stream's audio came from another port, ours followed it there: the test's
  // socket saw fewer packets than were sent.
  std::smatch e;
  ASSERT_TRUE(std::regex_search(g, e, std::regex("Retell SIP sonu: bitti; giden (\\d+) ses paketi"))) << g;
  std::size_t gelen = paketler.size();
  while (udp.al(nullptr, 50ms)) ++gelen;  // what is still queued (the call has ended)
  EXPECT_LT(gelen, std::stoul(e[1]));

  const auto m = sipp.alinanlar();
  const SipMesaj* ack1 = bul(m, "ACK ", 0);
  const SipMesaj* ack2 = bul(m, "ACK ", 1);
  const SipMesaj* bye = bul(m, "BYE ");
  ASSERT_TRUE(ack1 && ack2 && bye);
  EXPECT_NE(dal(*ack1), dal(*ack2));
  EXPECT_EQ(ack2->ilk, ack1->ilk);
  EXPECT_EQ(bye->al("CSeq"), "2 BYE");
  EXPECT_EQ(bye->al("To"), ack1->al("To"));
  EXPECT_TRUE(bye->hepsi("Route").empty());
}

// Answers that end the call before it opens; every one sends its ACK (or CANCEL) on the
// INVITE's branch.
TEST(YzSip, AcilmayanAramalar) {
  if (auto neden = windowstaYok("sipp")) GTEST_SKIP() << *neden;
  struct Durum {
    const char* ad;
    std::string senaryo;
    bool kopru;
    bool durdur;  // the stop signal comes while it rings
    std::string hata;
    const char* son;  // the last request we sent, "" for none
  } durumlar[] = {
      {"486", "486 Busy Here", false, false, "SIP araması reddedildi: SIP/2.0 486 Busy Here", "ACK "},
      {"köprüden 407", "407 Proxy Authentication Required", true, false,
       "FreeSWITCH kimlik istedi (SIP/2.0 407 Proxy Authentication Required): FreeSWITCH'te santralin adresine izin verilmeli",
       "ACK "},
      {"Retell'den 407", "407 Proxy Authentication Required", false, false,
       "SIP araması reddedildi: SIP/2.0 407 Proxy Authentication Required", "ACK "},
      {"cevapsız", "cevapsiz.xml", false, false, "Retell 30 sn içinde aramayı açmadı (CANCEL yollandı)", "CANCEL "},
      {"çalarken biten", "cevapsiz.xml", false, true, "görüşme Retell açmadan bitti (CANCEL yollandı)", "CANCEL "},
      {"yalnız 18", "sdp18.xml", false, false,
       "karşı taraf PCMU ya da PCMA kabul etmiyor (SDP: c=IN IP4 127.0.0.1 | m=audio 40000 RTP/AVP 18)", ""},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    const bool red = !d.senaryo.ends_with(".xml");
    Sipp sipp(red ? "./red.xml" : d.senaryo, {}, [&](const std::string& klasor) {
      if (red) redYaz(klasor, d.senaryo);
    });
    SipSureleri sureler;
    sureler.cevap = d.durdur ? 60s : 1500ms;
    Arama a("call_r@ajan.test", sipp.sunucu(), "-", d.kopru, sureler);
    if (d.durdur) {
      ASSERT_TRUE(a.gunluk.bekle("180 Ringing"));
      a.uc.kapat();
    }
    EXPECT_EQ(a.bitir().mesaj, d.hata);
    EXPECT_EQ(sipp.bitir(), 0);
    EXPECT_TRUE(a.gunluk.bekle("Retell SIP sonu: " + d.hata + "; giden 0 ses paketi", 0s)) << a.gunluk.hepsi();
    const auto m = sipp.alinanlar();
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m.size(), std::string(d.son).empty() ? 1u : 2u);
    if (m.size() != 2) continue;
    EXPECT_TRUE(m[1].ilk.starts_with(d.son)) << m[1].ilk;
    EXPECT_EQ(m[1].ilk.substr(m[1].ilk.find(' ')), m[0].ilk.substr(m[0].ilk.find(' ')));
    EXPECT_EQ(dal(m[1]), dal(m[0]));
    EXPECT_EQ(m[1].al("CSeq"), std::string("1 ") + std::string(d.son).substr(0, std::string(d.son).size() - 1));
    EXPECT_EQ(m[1].al("Call-ID"), m[0].al("Call-ID"));
    EXPECT_EQ(m[1].al("From"), m[0].al("From"));
    const std::string to = d.son == std::string("CANCEL ") ? m[0].al("To") : m[0].al("To") + ";tag=ajan1";
    EXPECT_EQ(m[1].al("To"), to);
  }
}

TEST(YzSip, BaglanamayanSunucu) {
  YzUc uc(kYzSinirKopru);
  Gunluk g;
  const std::uint16_t port = bosPort(SOCK_STREAM);
  const Hata h = sipCagri(uc, "call@x", fmt::format("127.0.0.1:{}", port), "-", false, g.f);
  // The reason in the system's words ("Connection refused" on Linux).
  const std::string red = boost::system::error_code(boost::asio::error::connection_refused).message();
  EXPECT_EQ(h.mesaj, fmt::format("SIP sunucusuna bağlanılamadı (127.0.0.1:{}, TCP): {}", port, red));
}

// dnsmasq on loopback answers the SRV lookup; coturn on loopback answers STUN.
TEST(YzSip, SrvVeStun) {
  if (auto neden = windowstaYok("sipp")) GTEST_SKIP() << *neden;
  GeciciKlasor k;
  const std::uint16_t dns = bosPort(SOCK_DGRAM), stun = bosPort(SOCK_DGRAM);
  Sipp sipp("sdp18.xml");
  Surec dnsmasq({"-c", fmt::format("exec dnsmasq --keep-in-foreground --log-facility=- --port={} --listen-address=127.0.0.1 "
                                   "--bind-interfaces --no-resolv --no-hosts --user=root --pid-file={}/pid "
                                   "--srv-host=_sip._tcp.ajan.test,127.0.0.1,{}",
                                   dns, k.yol(), sipp.port)},
                "/bin/sh");
  Surec coturn({"-c", fmt::format("exec turnserver --stun-only --listening-ip=127.0.0.1 --listening-port={} --no-tls "
                                  "--no-dtls --no-cli --log-file=stdout --simple-log >/dev/null 2>&1",
                                  stun)},
               "/bin/sh");
  ASSERT_TRUE(kosulBekle([&] {
    std::ifstream f("/proc/net/udp");
    std::string s((std::istreambuf_iterator<char>(f)), {});
    return s.find(fmt::format(":{:04X} ", dns)) != std::string::npos && s.find(fmt::format(":{:04X} ", stun)) != std::string::npos;
  }));
  auto dnsSunucusu = std::make_unique<OrtamDegiskeni>("KVX_DNS", fmt::format("127.0.0.1:{}", dns));
  EXPECT_EQ(sipSrv("ajan.test"), (std::pair<std::string, std::uint16_t>{"127.0.0.1", sipp.port}));
  EXPECT_EQ(sipSrv("baska.test"), std::nullopt);

  YzUc uc(kYzSinirKopru);
  Gunluk g;
  const Hata h = sipCagri(uc, "call_s@ajan.test", "ajan.test", fmt::format("127.0.0.1:{}", stun), false, g.f);
  dnsSunucusu.reset();
  EXPECT_TRUE(h.mesaj.starts_with("karşı taraf PCMU ya da PCMA kabul etmiyor")) << h.mesaj;
  EXPECT_EQ(sipp.bitir(), 0);
  std::smatch e;
  const std::string satir = g.bekle("Retell SIP: INVITE ", 0s).value_or("");
  ASSERT_TRUE(std::regex_search(satir, e, std::regex("yerel ses kapısı 0\\.0\\.0\\.0:(\\d+); STUN ile genel IP; STUN kapısı (\\d+) kullanılmadı")))
      << g.hepsi();
  EXPECT_EQ(e[1], e[2]);  // nothing translates addresses on loopback
  EXPECT_NE(satir.find(fmt::format("→ 127.0.0.1:{} (TCP", sipp.port)), std::string::npos) << satir;

  // A STUN server that never answers: three tries, then the local address.
  Sipp sipp2("sdp18.xml");
  YzUc uc2(kYzSinirKopru);
  Gunluk g2;
  const Hata h2 = sipCagri(uc2, "call@x", sipp2.sunucu(), fmt::format("127.0.0.1:{}", bosPort(SOCK_DGRAM)), false, g2.f,
                           SipSureleri{.stunCevap = 50ms});
  EXPECT_TRUE(h2.mesaj.starts_with("karşı taraf PCMU ya da PCMA kabul etmiyor")) << h2.mesaj;
  EXPECT_EQ(sipp2.bitir(), 0);
  EXPECT_TRUE(g2.bekle("; STUN cevap vermedi, yerel adres)", 0s)) << g2.hepsi();
}


// The far side answers but sends no audio: once the wait has passed (shortened here), one
// line says so with the counters. Telephone events reach the audio port meanwhile: they
// count as received datagrams, not as audio, so the line still comes.
TEST(YzSip, KarsidanSesGelmezse) {
  if (auto neden = windowstaYok("sipp")) GTEST_SKIP() << *neden;
  UdpUc karsi("127.0.0.1");
  Sipp sipp("adres.xml", {"-set", "sesip", "127.0.0.1", "-set", "sesport", karsi.portYazi()});
  Arama a("call_q@ajan.test", sipp.sunucu(), "-", false, SipSureleri{.sesYok = 1500ms});
  const std::string invite = a.gunluk.bekle("Retell SIP: INVITE ").value_or("");
  std::smatch e;
  ASSERT_TRUE(std::regex_search(invite, e, std::regex("SDP ses 127\\.0\\.0\\.1:(\\d+) "))) << a.gunluk.hepsi();
  const UdpUcu bizim = v4Adres("127.0.0.1", static_cast<std::uint16_t>(std::stoi(e[1])));
  karsi.yolla(rtp(101), bizim);
  karsi.yolla(rtp(101), bizim);

  const auto satir = a.gunluk.bekle("Retell SIP: 5 sn'dir Retell'den ses gelmedi");
  ASSERT_TRUE(satir) << a.gunluk.hepsi();
  EXPECT_TRUE(std::regex_match(
      *satir, std::regex(R"(Retell SIP: 5 sn'dir Retell'den ses gelmedi \(giden \d+ ses paketi, ses kapısına gelen 2 UDP paketi\))")))
      << *satir;
  a.uc.kapat();
  EXPECT_FALSE(a.bitir()) << a.sonuc.mesaj;
  EXPECT_EQ(sipp.bitir(), 0);
  const std::string g = a.gunluk.hepsi();
  EXPECT_EQ(a.gunluk.kac("5 sn'dir"), 1u) << g;
  EXPECT_TRUE(a.gunluk.bekle("ses kapısına gelen 2 UDP paketi, 0 tanesi Retell sesi", 0s)) << g;
}

// The audio address the answer names. The owner's bridge sits on the local network: a
// public address in its SDP is replaced by the bridge's own (the TCP peer's), the port
// kept; private and loopback addresses, and any address from the hosted service, are used
// as they came. Then, as behind address translation, the far side's audio comes from
// elsewhere, and ours follows it there.
TEST(YzSip, SdpAdresiVeSesinGeldigiYer) {
  if (auto neden = windowstaYok("sipp")) GTEST_SKIP() << *neden;
  struct Durum {
    const char* ad;
    bool kopru;
    std::string sdpIp;     // what the answer names, with the port of `dinleyen`
    std::string dinleyen;  // where the test's socket waits
    bool duzeltir;
    bool ulasir;  // our audio reaches the test's socket
  } durumlar[] = {
      {"köprü, genel adres", true, "203.0.113.7", "127.0.0.3", true, true},
      {"köprü, yerel adres", true, "127.0.0.2", "127.0.0.2", false, true},
      {"Retell, genel adres", false, "203.0.113.7", "127.0.0.3", false, false},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    UdpUc karsi(d.dinleyen);
    // SIPp, the far side's signalling, on 127.0.0.3: the TCP peer.
    Sipp sipp("adres.xml", {"-set", "sesip", d.sdpIp, "-set", "sesport", karsi.portYazi()}, {}, "127.0.0.3");
    Arama a("call_k@ajan.test", sipp.sunucu(), "-", d.kopru);
    const std::string hedef = fmt::format("{}:{}", d.duzeltir ? "127.0.0.3" : d.sdpIp, karsi.port());
    ASSERT_TRUE(a.gunluk.bekle(fmt::format("Retell SIP: açıldı; Retell'in ses adresi {}, ses türü 8 (PCMA)", hedef)))
        << a.gunluk.hepsi();
    if (d.duzeltir) {
      EXPECT_TRUE(a.gunluk.bekle(fmt::format("Retell SIP: köprünün SDP'sindeki genel adres {}:{} yerine {} kullanılıyor",
                                             d.sdpIp, karsi.port(), hedef),
                                 0s))
          << a.gunluk.hepsi();
    }
    EXPECT_EQ(a.gunluk.kac("köprünün SDP'sindeki"), d.duzeltir ? 1u : 0u) << a.gunluk.hepsi();
    if (d.ulasir) {
      UdpUcu bizim;
      const auto ilk = karsi.al(&bizim);
      ASSERT_TRUE(ilk) << a.gunluk.hepsi();
      EXPECT_EQ(ilk->size(), kRtpPaket);
      // Audio from another address and port of the far side: ours goes there next.
      UdpUc nat("127.0.0.4");
      bizim.address(boost::asio::ip::address_v4::loopback());
      nat.yolla(rtp(8), bizim);
      const auto sonra = nat.al();
      ASSERT_TRUE(sonra) << a.gunluk.hepsi();
      EXPECT_EQ(sonra->size(), kRtpPaket);
      EXPECT_TRUE(a.gunluk.bekle(fmt::format("Retell SIP: Retell'in ilk ses paketi geldi (127.0.0.4:{}, tür 8)", nat.port()), 0s))
          << a.gunluk.hepsi();
    }
    a.uc.kapat();
    EXPECT_FALSE(a.bitir()) << a.sonuc.mesaj;
    EXPECT_EQ(sipp.bitir(), 0);
  }
}

// The far side's re-INVITE names another audio address: after our 200, our audio goes
// there (a bridge's public address corrected as in the answer).
TEST(YzSip, YenidenDavetSesiTasir) {
  if (auto neden = windowstaYok("sipp")) GTEST_SKIP() << *neden;
  struct Durum {
    const char* ad;
    bool kopru;
    std::string yeniSdpIp;  // what the re-INVITE names, with the port of the second socket
    std::string yeniDinleyen;
  } durumlar[] = {
      {"Retell", false, "127.0.0.2", "127.0.0.2"},
      {"köprü, genel adres", true, "198.51.100.9", "127.0.0.3"},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    UdpUc ilk("127.0.0.1"), yeni(d.yeniDinleyen);
    Sipp sipp("yeniden_davet.xml",
              {"-set", "sesip", "127.0.0.1", "-set", "sesport", ilk.portYazi(), "-set", "yeniip", d.yeniSdpIp, "-set",
               "yeniport", yeni.portYazi()},
              {}, "127.0.0.3");
    Arama a("call_y@ajan.test", sipp.sunucu(), "-", d.kopru);
    ASSERT_TRUE(ilk.al()) << a.gunluk.hepsi();
    const auto tasinan = yeni.al();
    ASSERT_TRUE(tasinan) << a.gunluk.hepsi();
    EXPECT_EQ(tasinan->size(), kRtpPaket);
    EXPECT_TRUE(a.gunluk.bekle("Retell SIP: Retell'den INVITE", 0s)) << a.gunluk.hepsi();
    if (d.kopru) {
      EXPECT_TRUE(a.gunluk.bekle(fmt::format("Retell SIP: köprünün SDP'sindeki genel adres {}:{} yerine 127.0.0.3:{} kullanılıyor",
                                             d.yeniSdpIp, yeni.port(), yeni.port()),
                                 0s))
          << a.gunluk.hepsi();
    }
    EXPECT_EQ(a.gunluk.kac("köprünün SDP'sindeki"), d.kopru ? 1u : 0u) << a.gunluk.hepsi();
    a.uc.kapat();
    EXPECT_FALSE(a.bitir()) << a.sonuc.mesaj;
    EXPECT_EQ(sipp.bitir(), 0);
  }
}

}  // namespace
}  // namespace santral::test
