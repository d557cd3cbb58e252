/*
 * Plays a phone towards the exchange: a handshake over TCP yields the session keys, after which
 * sealed lines run over TCP and sealed audio datagrams over UDP. baglan does the handshake on the
 * caller's thread, then starts three threads: one reads and queues messages, one receives audio,
 * and one ticks about every 20 ms to send due messages and audio and to write the speaker file.
 * Public calls meet these threads in Ic, where mu guards the shared state and cv wakes waiting
 * callers. kapat joins the threads before the sockets close and must come before another baglan.
 */
#include "tools/telefon/telefon.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <numbers>
#include <thread>

#include "santral/soket.h"
#include "santral/temel/kodlama.h"

namespace telefon {

using santral::basarisiz;
using santral::kCerceveOrnek;
namespace soket = santral::soket;
using Saat = std::chrono::steady_clock;

namespace {

// Limits the unread bytes held without a line feed to 1,048,576.
constexpr std::size_t kEnUzunSatir = 1 << 20;
constexpr std::size_t kKuyrukSiniri = 1000;      // queued messages
// At 20 ms a frame, 250 entries hold 5 seconds; keep-alives take entries too.
constexpr std::size_t kSesKuyrugu = 250;         // datagrams kept per token for sesBekle
// Six frames limit the speaker's delay to 120 ms; beyond that sesAl drops the oldest.
constexpr std::size_t kHoparlorKuyrugu = 6;      // frames waiting for the speaker per token
constexpr auto kTik = std::chrono::milliseconds(20);
constexpr auto kYazmaSuresi = std::chrono::seconds(10);
constexpr char kKapandi[] = "bağlantı kapandı";

// Big-endian: the lowest byte goes last, so 0x01020304 becomes 01 02 03 04.
void be32Yaz(std::uint8_t* p, std::uint32_t v) {
  for (int i = 3; i >= 0; --i, v >>= 8) p[i] = static_cast<std::uint8_t>(v);
}
void be64Yaz(std::uint8_t* p, std::uint64_t v) {
  for (int i = 7; i >= 0; --i, v >>= 8) p[i] = static_cast<std::uint8_t>(v);
}

// Unix milliseconds reduced modulo 2^32, the time stamp of outgoing audio.
std::uint32_t zamanDamgasi() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return static_cast<std::uint32_t>(ms.count());
}

// Writes all of `veri`; a peer that takes nothing for kYazmaSuresi is given up.
Hata hepsiniYaz(const soket::Soket& s, std::string_view veri) {
  if (Hata h = soket::tcpYaz(s, veri, kYazmaSuresi)) return santral::sar("yazılamadı", h);
  return {};
}

// Lines separated by a line feed (a carriage return before it is dropped).
class SatirOkuyucu {
 public:
  // The next line from `s`, waiting until `son`, or (without one) until `dur` is given.
  // "bağlantı kapandı" at end of stream and once stopped.
  Sonuc<std::string> oku(const soket::Soket& s, std::optional<Saat::time_point> son,
                         const soket::Durdurucu* dur = nullptr) {
    // bas_ marks where the unread bytes begin. With "ab\r\ncd" buffered, the first call returns
    // "ab" and sets bas_ to 4; the next finds no line feed, trims the buffer to "cd" and waits for
    // more.
    for (;;) {
      const auto lf = tampon_.find('\n', bas_);
      if (lf != std::string::npos) {
        std::string satir = tampon_.substr(bas_, lf - bas_);
        bas_ = lf + 1;
        if (!satir.empty() && satir.back() == '\r') satir.pop_back();
        return satir;
      }
      if (tampon_.size() - bas_ > kEnUzunSatir) return basarisiz("santraldan gelen satır çok uzun");
      tampon_.erase(0, bas_);
      bas_ = 0;
      if (son) {
        const auto kalan = std::chrono::duration_cast<std::chrono::milliseconds>(*son - Saat::now()).count();
        if (kalan <= 0) return basarisiz("santral zamanında yanıt vermedi");
        // One wait lasts at most 60 s; the loop then works out the remaining time afresh and ends
        // at the deadline.
        if (!soket::okunabilir(s, static_cast<int>(std::min<long long>(kalan, 60'000)))) continue;
      } else if (dur && !soket::okunabilir(s, *dur)) {
        return basarisiz(kKapandi);
      }
      char parca[4096];
      const soket::Okuma o = soket::oku(s, parca);
      if (o.n == 0) return basarisiz(kKapandi);
      if (o.n < 0) {
        if (o.tekrar) continue;
        return basarisiz(std::string(kKapandi) + ": " + o.hata);
      }
      tampon_.append(parca, static_cast<std::size_t>(o.n));
    }
  }

 private:
  std::string tampon_;
  std::size_t bas_ = 0;
};

// Connects to the first address of `makine` that answers before `son`.
Sonuc<soket::Soket> tcpBaglan(const AdresParcalari& a, Saat::time_point son) {
  const std::string kapi = std::to_string(a.kapi);
  // A deadline already passed still gives 1 ms, so the wait handed on is never zero or negative.
  const auto kalan = std::max(Sure(1), std::chrono::duration_cast<Sure>(son - Saat::now()));
  auto s = soket::tcpBaglan(a.makine, kapi, kalan);
  if (!s) return basarisiz("santrala bağlanılamadı (" + a.makine + ":" + kapi + "): " + s.error().mesaj);
  return s;
}

std::optional<Baytlar> base64Al(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return santral::base64Coz(s);
}

}  // namespace

// ---- CihazSifresi ----

std::string CihazSifresi::satirMuhurle(std::string_view acik) {
  Baytlar muhurlu;
  // The nonce comes from the direction and the counter and must not repeat under one key, so the
  // counter moves on with each sealed line, even one that is never sent.
  cihazdan->muhurle(santral::nonceYap(santral::kSatirCihazdan, tcpGiden), {}, santral::baytlar(acik), muhurlu);
  ++tcpGiden;
  return santral::base64(muhurlu);
}

Sonuc<std::string> CihazSifresi::satirAc(std::string_view muhurlu) {
  auto ham = santral::base64Coz(muhurlu);
  if (!ham) return basarisiz("şifreli satır çözülemedi");
  Baytlar acik;
  // tcpGelen is the number the next line must have been sealed with, so a lost, repeated or
  // reordered line fails here. It advances only after a line has been verified.
  if (!santralden->ac(santral::nonceYap(santral::kSatirSantralden, tcpGelen), {}, *ham, acik))
    return basarisiz("şifreli satır doğrulanamadı");
  ++tcpGelen;
  return std::string(acik.begin(), acik.end());
}

void CihazSifresi::sesMuhurle(std::uint32_t jeton, std::uint32_t zaman, std::span<const std::int16_t> ornekler,
                              Baytlar& datagram) {
  // Advanced before use, unlike tcpGiden, and also written into the header: datagrams can be lost
  // or reordered, so the receiver cannot count them itself.
  const std::uint64_t sayac = ++udpGiden;
  datagram.resize(santral::kSesBasligi);
  datagram[0] = 'A';
  datagram[1] = 'S';
  // The token fills bytes 2 to 5 and the counter bytes 6 to 13.
  be32Yaz(datagram.data() + 2, jeton);
  be64Yaz(datagram.data() + 6, sayac);
  // A 4-byte time stamp and 2 bytes per sample: 644 bytes for 320 samples, 4 for a keep-alive.
  Baytlar yuk(4 + 2 * ornekler.size());
  be32Yaz(yuk.data(), zaman);
  for (std::size_t i = 0; i < ornekler.size(); ++i) {
    const auto v = static_cast<std::uint16_t>(ornekler[i]);
    // Samples go low byte first, unlike the numbers above: -2 is 0xFFFE and becomes FE FF.
    yuk[4 + 2 * i] = static_cast<std::uint8_t>(v);
    yuk[5 + 2 * i] = static_cast<std::uint8_t>(v >> 8);
  }
  // A copy, because datagram is also the output of the call below.
  const Baytlar baslik(datagram.begin(), datagram.end());
  cihazdan->muhurle(santral::nonceYap(santral::kSesCihazdan, sayac), baslik, yuk, datagram);
}

santral::AcilanSes CihazSifresi::sesAc(std::span<const std::uint8_t> datagram,
                                       std::span<std::int16_t, kCerceveOrnek> ornekler) const {
  return santral::sesAc(*santralden, santral::kSesSantralden, datagram, ornekler);
}

// ---- Telefon ----

struct Telefon::Ic {
  santral::Anahtar kimlik;
  Baytlar pkix;

  // Set by baglan before the threads start, released by kapat after they are joined.
  soket::Soket tcp;
  soket::Soket udp;
  soket::SoketAdresi santralUdp;
  std::uint16_t udpKapisi = 0;
  std::optional<soket::Durdurucu> durdurucu;  // wakes the reader and the audio receiver
  std::unique_ptr<SatirOkuyucu> okuyucu;
  std::unique_ptr<CihazSifresi> sifre;
  std::string santralParmak;
  // These run oku, sesAl and saat; kapat joins them before it releases what they use.
  std::thread okuyucuIs, aliciIs, saatIs;
  // Set by kapat before it wakes the threads; it also tells okumaBitir that the end was wanted.
  std::atomic<bool> dur{false};
  std::atomic<bool> bagli{false};
  std::function<void(std::uint32_t, std::span<std::int16_t, kCerceveOrnek>)> gidenKanca;  // set before the threads
  std::function<void(const GelenSes&)> gelenKanca;

  // Lines leave in the order of their counters only if sealing and writing are one step.
  std::mutex yazMu;

  mutable std::mutex mu;  // guards every member below
  std::condition_variable cv;
  std::deque<Mesaj> gelen;
  // True while no more input can arrive, so that bekle and sesBekle do not wait in vain. It starts
  // true because no reader runs before baglan.
  bool okumaBitti = true;
  Hata kopma;
  std::map<std::string, Bacak> bacaklar;  // by call number
  std::map<std::uint32_t, std::deque<GelenSes>> sesler;
  std::map<std::uint32_t, std::deque<std::vector<std::int16_t>>> hoparlorKuyrugu;
  std::unique_ptr<santral::WavYazici> hoparlor;
  santral::Ornekler mikrofon;
  std::size_t mikrofonYeri = 0;
  double tonHz = 0;
  std::int16_t tonGenlik = 0;
  std::uint64_t tonOrnegi = 0;
  // Sent by saat at the first tick after their time.
  std::vector<std::pair<Saat::time_point, Mesaj>> zamanlanmis;
  bool yoklaYanitla = true;
  bool anaOtomatik = false;
  Sure cevapSuresi{1000};
  bool otomatikSes = true;
  std::chrono::nanoseconds tikAraligi = kTik;
  int biriktir = 0;  // ticks whose frames are still to be held back
  SesSayaci sayac;
  // The last counter accepted; 0 means none yet, so the first datagram needs a counter of at least
  // 1.
  std::uint64_t sonGelenSayac = 0;

  Hata satirYaz(std::string_view satir) {
    std::lock_guard k(yazMu);
    if (!tcp.gecerli()) return "telefon bağlı değil";
    std::string s(satir);
    s += '\n';
    return hepsiniYaz(tcp, s);
  }

  Hata muhurluYaz(std::string_view acik) {
    std::lock_guard k(yazMu);
    if (!tcp.gecerli() || !sifre) return "telefon bağlı değil";
    std::string s = sifre->satirMuhurle(acik);
    s += '\n';
    return hepsiniYaz(tcp, s);
  }

  // Follows the legs named by a message from the exchange. Caller holds mu.
  void bacakIzleKilitli(const Mesaj& m) {
    if (m.cagri.empty()) return;
    const std::string& t = m.t;
    if (t == "cagri" || t == "caliyor" || t == "gsm_kabul" || t == "gsm_ara") {
      if (m.jeton == 0) return;
      auto it = bacaklar.find(m.cagri);
      // A repeat with the same token leaves the leg alone, so one already talking stays so; a new
      // token starts it over as not talking.
      if (it == bacaklar.end() || it->second.jeton != m.jeton) bacaklar[m.cagri] = {m.cagri, m.jeton, false};
    } else if (t == "baglandi" || t == "gsm_cevapla") {
      // operator[] creates the entry if the call is unknown. If neither this message nor an
      // earlier one gave a token, there is nowhere to send audio, and the entry is removed again.
      Bacak& b = bacaklar[m.cagri];
      b.cagri = m.cagri;
      if (m.jeton != 0) b.jeton = m.jeton;
      if (b.jeton == 0) bacaklar.erase(m.cagri);
      else b.konusuyor = true;
    } else if (t == "tasindi") {
      // The leg is taken out under its old number and put back under the new one. If call 7, token
      // 40, talking, moves to 9 and the message has no token, the result is call 9, token 40,
      // talking. A call not known before needs a token in the message and starts as talking.
      std::optional<Bacak> eski;
      if (auto it = bacaklar.find(m.cagri); it != bacaklar.end()) {
        eski = it->second;
        bacaklar.erase(it);
      }
      const std::string& yeni = m.yeni.empty() ? m.cagri : m.yeni;
      const std::uint32_t jeton = m.jeton != 0 ? m.jeton : (eski ? eski->jeton : 0);
      if (jeton != 0) bacaklar[yeni] = {yeni, jeton, eski ? eski->konusuyor : true};
    } else if (t == "bitti" || t == "gsm_kapat") {
      bacaklar.erase(m.cagri);
    }
  }

  // Our own messages that end or start a leg's talk.
  void gidenIzle(const Mesaj& m) {
    if (m.cagri.empty()) return;
    std::lock_guard k(mu);
    if (m.t == "kapat" || (m.t == "gsm_durum" && m.durum == "bitti")) {
      bacaklar.erase(m.cagri);
    } else if (m.t == "gsm_durum" && m.durum == "baglandi") {
      if (auto it = bacaklar.find(m.cagri); it != bacaklar.end()) it->second.konusuyor = true;
    }
  }

  Hata gonder(const Mesaj& m) {
    Hata h = muhurluYaz(santral::jsonYaz(m));
    // Legs change only after the line was written. gidenIzle takes mu, so gonder must not be
    // called with mu held.
    if (!h) gidenIzle(m);
    return h;
  }

  void okumaBitir(Hata neden) {
    bagli = false;
    std::lock_guard k(mu);
    // A link the phone closed itself has no reason to report; the first reason stays.
    if (!dur && !kopma) kopma = std::move(neden);
    okumaBitti = true;
    cv.notify_all();
  }

  void oku() {
    bool muhurluGeldi = false;
    for (;;) {
      auto satir = okuyucu->oku(tcp, std::nullopt, &*durdurucu);
      if (!satir) return okumaBitir(satir.error());
      // Before the first sealed line the exchange may still refuse in plain text (a
      // signature it did not accept); it closes the link after that.
      if (!muhurluGeldi && satir->starts_with('{')) {
        Mesaj m;
        if (!santral::jsonOku(*satir, m) && m.t == "hata") {
          // The refusal is kept as the reason for the break and also queued, so that bekle and
          // kayitBekle see it as a message. The end of stream that follows does not replace the
          // reason.
          std::lock_guard k(mu);
          if (!kopma) kopma = m.hata.empty() ? Hata("santral bağlantıyı reddetti") : Hata(m.hata);
          gelen.push_back(std::move(m));
          cv.notify_all();
          continue;
        }
      }
      auto acik = sifre->satirAc(*satir);
      if (!acik) {
        // No line is skipped: one that cannot be opened or parsed ends the link. tcp itself is
        // left for kapat to release, as other threads may still be using it.
        soket::kes(tcp);
        return okumaBitir(acik.error());
      }
      muhurluGeldi = true;
      Mesaj m;
      if (Hata h = santral::jsonOku(*acik, m)) {
        soket::kes(tcp);
        return okumaBitir(santral::sar("santraldan bozuk ileti", h));
      }
      isle(std::move(m));
    }
  }

  void isle(Mesaj m) {
    bool nabiz = false, anaCevap = false;
    Sure gecikme{};
    {
      // The settings are copied under mu and acted on after its release: gonder locks mu again,
      // and a std::mutex cannot be locked twice by one thread.
      std::lock_guard k(mu);
      bacakIzleKilitli(m);
      nabiz = m.t == "yokla" && yoklaYanitla;
      anaCevap = anaOtomatik;
      gecikme = cevapSuresi;
      // A copy, since m is still needed below. The 1001st waiting message pushes out the oldest,
      // so a queue nobody reads stays bounded.
      gelen.push_back(m);
      if (gelen.size() > kKuyrukSiniri) gelen.pop_front();
      cv.notify_all();
    }
    // A failed write means the link is gone; the reader reports that as kopmaNedeni.
    if (nabiz) (void)gonder(santral::mesaj("nabiz"));
    if (!anaCevap) return;
    if (m.t == "gsm_ara" && !m.cagri.empty()) {
      Mesaj d = santral::mesaj("gsm_durum");
      d.cagri = m.cagri;
      d.durum = "baglandi";
      std::lock_guard k(mu);
      // Scheduling the answer keeps the reader from sleeping through the delay. When saat sends
      // it, gidenIzle marks the leg as talking.
      zamanlanmis.emplace_back(Saat::now() + gecikme, std::move(d));
    } else if (m.t == "sms_yolla" && m.sms) {
      Mesaj s = santral::mesaj("sms_sonuc");
      s.id = m.sms->no;
      s.durum = "gitti";
      (void)gonder(s);  // fails only on a link that is gone, which the reader reports
    }
  }

  void sesAl() {
    Baytlar tampon(2048);
    std::array<std::int16_t, kCerceveOrnek> ornekler{};
    soket::SoketAdresi kaynak;
    while (!dur && soket::okunabilir(udp, *durdurucu)) {
      const soket::Okuma o = soket::udpAl(udp, tampon, kaynak);
      if (o.n <= 0) continue;
      const auto s = sifre->sesAc(std::span<const std::uint8_t>(tampon.data(), static_cast<std::size_t>(o.n)), ornekler);
      std::unique_lock k(mu);
      // The exchange counts datagrams per connection: an old counter is a replay.
      if (!s.kabul || s.sayac <= sonGelenSayac) {
        // A late datagram is refused as well: after 10 and 12, number 11 no longer counts.
        ++sayac.reddedilen;
        continue;
      }
      // Set only once the datagram is accepted, so a damaged counter cannot shut out the real ones
      // that follow.
      sonGelenSayac = s.sayac;
      GelenSes g{s.jeton, s.sayac, {}};
      // A full frame is audio; anything else accepted counts as a keep-alive and is queued without
      // samples.
      if (s.ornekSayisi == kCerceveOrnek) {
        ++sayac.gelenCerceve;
        g.ornekler.assign(ornekler.begin(), ornekler.end());
        if (hoparlor) {
          auto& q = hoparlorKuyrugu[s.jeton];
          if (q.size() >= kHoparlorKuyrugu) q.pop_front();
          q.push_back(g.ornekler);
        }
      } else {
        ++sayac.gelenCanliTut;
      }
      auto& q = sesler[s.jeton];
      if (q.size() >= kSesKuyrugu) q.pop_front();
      q.push_back(g);
      cv.notify_all();
      // The hook runs without mu, so it may call methods that lock it. kapat is the exception:
      // this thread would have to join itself.
      k.unlock();
      if (gelenKanca && !g.ornekler.empty()) gelenKanca(g);
    }
  }

  // The next 20 ms of the microphone. Caller holds mu.
  std::array<std::int16_t, kCerceveOrnek> mikrofonCercevesiKilitli() {
    std::array<std::int16_t, kCerceveOrnek> c{};
    // Samples win over the tone; with neither, the frame stays silent.
    if (!mikrofon.empty()) {
      for (auto& o : c) {
        o = mikrofon[mikrofonYeri];
        // The recording repeats, and a frame may run across its end.
        mikrofonYeri = (mikrofonYeri + 1) % mikrofon.size();
      }
    } else if (tonHz > 0) {
      for (auto& o : c) {
        // tonOrnegi counts on across frames, so the wave has no jump between them. At 16000
        // samples a second, 1000 Hz repeats every 16 samples.
        const double faz = 2 * std::numbers::pi * tonHz * static_cast<double>(tonOrnegi++) / 16000.0;
        o = static_cast<std::int16_t>(std::lround(tonGenlik * std::sin(faz)));
      }
    }
    return c;
  }

  Hata sesGonder(std::uint32_t jeton, std::span<const std::int16_t> ornekler) {
    if (!ornekler.empty() && ornekler.size() != kCerceveOrnek) return "ses çerçevesi 320 örnek olmalı";
    if (!udp.gecerli() || !sifre) return "telefon bağlı değil";
    Baytlar d;
    sifre->sesMuhurle(jeton, zamanDamgasi(), ornekler, d);
    if (Hata h = datagramGonder(d)) return h;
    // Counted only after the datagram went out. The lock is taken here, so callers must not hold
    // mu.
    std::lock_guard k(mu);
    ++(ornekler.empty() ? sayac.gidenCanliTut : sayac.gidenCerceve);
    return {};
  }

  Hata datagramGonder(std::span<const std::uint8_t> d) {
    if (!udp.gecerli()) return "telefon bağlı değil";
    if (!soket::udpGonder(udp, d, santralUdp)) return "datagram gönderilemedi";
    return {};
  }

  // One frame for a leg, through the measurement hook.
  void kareGonder(std::uint32_t jeton, std::array<std::int16_t, kCerceveOrnek> cerceve) {
    // cerceve is a copy for this leg, so a hook that changes the samples does not affect the other
    // legs.
    if (gidenKanca) gidenKanca(jeton, cerceve);
    // Audio is lossy by design: a frame that did not leave is missing from sesSayaci.
    (void)sesGonder(jeton, cerceve);
  }

  void saat() {
    auto sonraki = Saat::now();
    std::vector<std::pair<std::uint32_t, std::array<std::int16_t, kCerceveOrnek>>> tutulan;
    while (!dur) {
      {
        std::lock_guard k(mu);
        // The next wake-up is planned from the last planned one, not from now, so the time a tick
        // takes does not add up to drift.
        sonraki += tikAraligi;
      }
      std::this_thread::sleep_until(sonraki);
      const auto simdi = Saat::now();
      // More than 200 ms late, the plan restarts from now. A smaller delay is caught up: 100 ms
      // gives about five ticks in quick succession.
      if (simdi - sonraki > 10 * kTik) sonraki = simdi;  // a stall is not made up for

      // What the tick needs is copied out under mu and used after its release, because gonder and
      // sesGonder lock mu and a write may block for up to 10 s.
      std::vector<Mesaj> vakti;
      std::vector<Bacak> b;
      std::array<std::int16_t, kCerceveOrnek> cerceve{};
      bool ses = false, tut = false;
      {
        std::lock_guard k(mu);
        // Due messages move to the end of the vector; the partition is stable, so those due
        // together leave in the order they were added.
        auto gelmis = std::stable_partition(zamanlanmis.begin(), zamanlanmis.end(),
                                            [&](const auto& z) { return z.first > simdi; });
        for (auto it = gelmis; it != zamanlanmis.end(); ++it) vakti.push_back(std::move(it->second));
        zamanlanmis.erase(gelmis, zamanlanmis.end());
        ses = otomatikSes && bagli;
        if (ses) {
          // One frame per tick is shared by all legs; taking one for each leg would play the
          // microphone too fast.
          cerceve = mikrofonCercevesiKilitli();
          for (const auto& [_, bacak] : bacaklar) b.push_back(bacak);
          tut = biriktir > 0;
          if (tut) --biriktir;
        }
      }
      for (const Mesaj& m : vakti) (void)gonder(m);  // as in gelen: a lost link is the reader's to report
      // After sesBiriktir(3), three ticks store their frames; the fourth sends those in order and
      // then its own, a burst of four per talking leg.
      if (!tut) {
        for (const auto& [jeton, k] : tutulan) kareGonder(jeton, k);
        tutulan.clear();
      }
      for (const Bacak& bacak : b) {
        if (!bacak.konusuyor) (void)sesGonder(bacak.jeton, {});  // lossy, as kareGonder
        else if (tut) tutulan.emplace_back(bacak.jeton, cerceve);
        else kareGonder(bacak.jeton, cerceve);
      }
      hoparloraYaz();
    }
  }

  // One frame per leg, summed and clipped, into the speaker file.
  void hoparloraYaz() {
    std::lock_guard k(mu);
    if (!hoparlor) return;
    // Summed in 32 bits, as 20000 + 20000 does not fit in 16; the result is then clipped to 32767.
    std::array<std::int32_t, kCerceveOrnek> toplam{};
    for (auto& [_, q] : hoparlorKuyrugu) {
      if (q.empty()) continue;
      for (std::size_t i = 0; i < kCerceveOrnek; ++i) toplam[i] += q.front()[i];
      q.pop_front();
    }
    std::array<std::int16_t, kCerceveOrnek> cikti{};
    for (std::size_t i = 0; i < kCerceveOrnek; ++i)
      cikti[i] = static_cast<std::int16_t>(std::clamp(toplam[i], -32768, 32767));
    // Written on every tick, as silence when no leg has a frame, so the file keeps pace with the
    // ticks.
    hoparlor->yaz(cikti);
  }
};

Telefon::Telefon(santral::Anahtar kimlik) : ic_(std::make_unique<Ic>()) {
  // The public bytes must be taken before kimlik is moved away.
  ic_->pkix = santral::pkixBaytlari(kimlik.get());
  ic_->kimlik = std::move(kimlik);
}

Sonuc<std::unique_ptr<Telefon>> Telefon::dosyadan(const std::string& anahtarDosyasi) {
  auto k = telefonKimligi(anahtarDosyasi);
  if (!k) return basarisiz(k.error());
  return std::make_unique<Telefon>(std::move(*k));
}

Telefon::~Telefon() { kapat(); }

const Baytlar& Telefon::kimlik() const { return ic_->pkix; }
std::string Telefon::parmakIzi() const { return santral::parmakIzi(ic_->pkix); }
std::string Telefon::sozcukler() const { return santral::sozcukler(ic_->pkix); }

// Works on local objects until the handshake is through, so an error on the way leaves the phone
// unconnected. One deadline covers connecting and waiting for the reply; writes have their own
// limit. Success means that cevap was written, not that the exchange accepted it: a refusal
// arrives later, through the reader thread.
Hata Telefon::baglan(const BaglanAyar& ayar) {
  Ic& ic = *ic_;
  // A link the exchange has closed still occupies tcp until kapat releases it.
  if (ic.tcp.gecerli()) return "telefon zaten bağlı";
  auto adres = adresAyir(ayar.adres);
  if (!adres) return adres.error();
  const auto son = Saat::now() + ayar.sure;

  auto tcp = tcpBaglan(*adres, son);
  if (!tcp) return tcp.error();
  auto durdurucu = soket::Durdurucu::ac();
  if (!durdurucu) return santral::sar("durdurma sinyali açılamadı", durdurucu.error());

  santral::Anahtar gecici = santral::geciciAnahtar();
  const Baytlar nokta = santral::noktaBaytlari(gecici.get());
  if (nokta.empty()) return "geçici anahtar üretilemedi";

  Mesaj merhaba = santral::mesaj("merhaba");
  merhaba.anahtar = santral::base64(ic.pkix);
  merhaba.ge = santral::base64(nokta);
  merhaba.ad = ayar.ad;
  merhaba.kod = ayar.kod;
  if (ayar.elSikismaDegistir) ayar.elSikismaDegistir(merhaba);
  // The transcript holds the point as the exchange received it.
  const Baytlar cihazNokta = base64Al(merhaba.ge).value_or(nokta);
  if (Hata h = hepsiniYaz(*tcp, santral::jsonYaz(merhaba) + "\n")) return h;

  auto okuyucu = std::make_unique<SatirOkuyucu>();
  auto satir = okuyucu->oku(*tcp, son);
  if (!satir) return satir.error();
  Mesaj soru;
  if (Hata h = santral::jsonOku(*satir, soru)) return santral::sar("santralın yanıtı okunamadı", h);
  if (soru.t == "hata") return soru.hata.empty() ? Hata("santral bağlantıyı reddetti") : Hata(soru.hata);
  if (soru.t != "soru") return "el sıkışmada beklenmeyen ileti: " + soru.t;

  const auto meydan = base64Al(soru.soru);
  const auto se = base64Al(soru.se);
  const auto skimlik = base64Al(soru.skimlik);
  const auto simza = base64Al(soru.simza);
  if (!meydan || meydan->size() != 32 || !se || !skimlik || !simza) return "santralın sorusu bozuk";
  santral::Anahtar santralAnahtari = santral::ecAnahtar(*skimlik);
  if (!santralAnahtari) return "santral kimliği geçersiz";
  // The presented key proves nothing by itself: its fingerprint must be the expected one, and the
  // signature below must show that the exchange holds the private half. Both checks come before
  // our own signature is sent.
  const std::string parmak = santral::KimlikParmak(*skimlik);
  if (ayar.beklenenParmak.empty()) return "santralın parmak izi bilinmiyor: eşleme bağlantısı gerekli";
  if (parmak != ayar.beklenenParmak) return "santral kimliği beklenen değil: parmak izi uymuyor";
  if (!santral::imzaDogru(santralAnahtari.get(), santral::imzaOzeti("santral", *meydan, cihazNokta, *se), *simza))
    return "santral imzası doğrulanamadı";

  auto sir = santral::ortakSir(gecici.get(), *se);
  if (!sir) return sir.error();
  // The same transcript under another label, so neither side's signature can stand in for the
  // other's.
  auto imza = santral::imzala(ic.kimlik.get(), santral::imzaOzeti("cihaz", *meydan, cihazNokta, *se));
  if (!imza) return imza.error();
  Mesaj cevap = santral::mesaj("cevap");
  cevap.imza = santral::base64(*imza);
  if (ayar.elSikismaDegistir) ayar.elSikismaDegistir(cevap);
  if (Hata h = hepsiniYaz(*tcp, santral::jsonYaz(cevap) + "\n")) return h;
  auto anahtarlar = santral::anahtarlariTuret(*sir, *meydan);
  if (!anahtarlar) return anahtarlar.error();

  // Audio leaves from the address of the TCP link and goes to the same port number.
  soket::SoketAdresi yerel = soket::yerelAdres(*tcp);
  // Port 0 lets the system pick a free one, which is read back below for udpKapisi.
  yerel.port = 0;
  auto udp = soket::udpAdresteAc(yerel);
  if (!udp) return santral::sar("ses soketi açılamadı", udp.error());

  ic.santralUdp = soket::esAdresi(*tcp);
  ic.udpKapisi = soket::yerelAdres(*udp).port;
  ic.udp = std::move(*udp);
  {
    std::lock_guard k(ic.yazMu);
    ic.tcp = std::move(*tcp);
    ic.sifre = std::make_unique<CihazSifresi>(std::move(*anahtarlar));
  }
  ic.durdurucu = std::move(*durdurucu);
  // The same reader is carried over, since it may already have buffered bytes that follow the
  // handshake line.
  ic.okuyucu = std::move(okuyucu);
  ic.santralParmak = parmak;
  {
    std::lock_guard k(ic.mu);
    // What belonged to the previous link goes, and so do messages scheduled before connecting.
    // Microphone, speaker and the automatic settings stay.
    ic.gelen.clear();
    ic.kopma = {};
    ic.okumaBitti = false;
    ic.bacaklar.clear();
    ic.sesler.clear();
    ic.hoparlorKuyrugu.clear();
    ic.zamanlanmis.clear();
    ic.sayac = {};
    ic.sonGelenSayac = 0;
  }
  ic.dur = false;
  // Set before the threads start: oku may fail at once and set it to false, which must not be
  // overwritten.
  ic.bagli = true;
  ic.okuyucuIs = std::thread([&ic] { ic.oku(); });
  ic.aliciIs = std::thread([&ic] { ic.sesAl(); });
  ic.saatIs = std::thread([&ic] { ic.saat(); });
  return {};
}

// The order matters: dur first, so that okumaBitir records no reason; then the wake-up and the
// joins; only then are the sockets and durdurucu released, which the threads use without a common
// lock. A second call returns at once.
void Telefon::kapat() {
  Ic& ic = *ic_;
  if (!ic.tcp.gecerli()) return;
  ic.dur = true;
  ic.durdurucu->ver();
  for (std::thread* t : {&ic.okuyucuIs, &ic.aliciIs, &ic.saatIs})
    if (t->joinable()) t->join();
  {
    // Another caller may still be writing a line; the lock makes the close wait for it.
    std::lock_guard k(ic.yazMu);
    ic.tcp.kapat();
  }
  ic.udp.kapat();
  ic.durdurucu.reset();
  ic.udpKapisi = 0;
  ic.bagli = false;
  // Not reported here: an owner who needs the file checks hoparlorKapat() before kapat().
  (void)hoparlorKapat();
  std::lock_guard k(ic.mu);
  // Queued messages and audio are kept, so waiting callers can still fetch them until the next
  // baglan.
  ic.okumaBitti = true;
  ic.cv.notify_all();
}

bool Telefon::bagli() const { return ic_->bagli; }

Hata Telefon::kopmaNedeni() const {
  std::lock_guard k(ic_->mu);
  return ic_->kopma;
}

std::string Telefon::santralParmak() const { return ic_->santralParmak; }

Hata Telefon::gonder(const Mesaj& m) { return ic_->gonder(m); }

void Telefon::sonraGonder(Mesaj m, Sure gecikme) {
  std::lock_guard k(ic_->mu);
  ic_->zamanlanmis.emplace_back(Saat::now() + gecikme, std::move(m));
}

// Takes out the first queued message that fits and leaves the others in order for later calls.
// kosul runs with mu held, so it must not call methods of the phone that lock it.
std::optional<Mesaj> Telefon::bekle(const std::function<bool(const Mesaj&)>& kosul, Sure sure) {
  Ic& ic = *ic_;
  const auto son = Saat::now() + sure;
  std::unique_lock k(ic.mu);
  for (;;) {
    auto it = std::find_if(ic.gelen.begin(), ic.gelen.end(), kosul);
    if (it != ic.gelen.end()) {
      Mesaj m = std::move(*it);
      ic.gelen.erase(it);
      return m;
    }
    // Checked after the queue, so that messages received before the end are still delivered.
    if (ic.okumaBitti) return std::nullopt;
    if (ic.cv.wait_until(k, son) == std::cv_status::timeout) {
      // A message may have come in just as the time ran out; if so, the next round takes it.
      it = std::find_if(ic.gelen.begin(), ic.gelen.end(), kosul);
      if (it == ic.gelen.end()) return std::nullopt;
    }
  }
}

std::optional<Mesaj> Telefon::bekle(std::string_view t, Sure sure) {
  return bekle([t](const Mesaj& m) { return m.t == t; }, sure);
}

std::optional<Mesaj> Telefon::sonraki(Sure sure) {
  return bekle([](const Mesaj&) { return true; }, sure);
}

Sonuc<Mesaj> Telefon::kayitBekle(Sure sure) {
  auto m = bekle([](const Mesaj& m) { return m.t == "hosgeldin" || m.t == "onay_bekleniyor" || m.t == "hata"; },
                 sure);
  if (!m) {
    // bekle also gives up when the link ends, and then the recorded reason says more than a
    // missing answer.
    Hata neden = kopmaNedeni();
    return basarisiz(neden ? neden : Hata("santral kayıt yanıtı vermedi"));
  }
  if (m->t == "hata") return basarisiz(m->hata);
  return std::move(*m);
}

void Telefon::yoklaYanitla(bool ac) {
  std::lock_guard k(ic_->mu);
  ic_->yoklaYanitla = ac;
}

void Telefon::anaOtomatik(bool ac, Sure cevapSuresi) {
  // Applies to messages that arrive from now on; answers already scheduled keep their time.
  std::lock_guard k(ic_->mu);
  ic_->anaOtomatik = ac;
  ic_->cevapSuresi = cevapSuresi;
}

void Telefon::otomatikSes(bool ac) {
  // Off stops both the frames and the keep-alives sent by saat, and the microphone stands still
  // meanwhile.
  std::lock_guard k(ic_->mu);
  ic_->otomatikSes = ac;
}

std::vector<Bacak> Telefon::bacaklar() const {
  std::lock_guard k(ic_->mu);
  std::vector<Bacak> v;
  for (const auto& [_, b] : ic_->bacaklar) v.push_back(b);
  return v;
}

void Telefon::bacakEkle(const Bacak& b) {
  std::lock_guard k(ic_->mu);
  ic_->bacaklar[b.cagri] = b;
}

void Telefon::bacakBirak(const std::string& cagri) {
  std::lock_guard k(ic_->mu);
  ic_->bacaklar.erase(cagri);
}

void Telefon::mikrofon(santral::Ornekler ornekler) {
  std::lock_guard k(ic_->mu);
  ic_->mikrofon = std::move(ornekler);
  ic_->mikrofonYeri = 0;
  // Without this, an empty recording would fall back to an earlier tone instead of silence.
  ic_->tonHz = 0;
}

void Telefon::mikrofonTon(double hz, std::int16_t genlik) {
  std::lock_guard k(ic_->mu);
  ic_->mikrofon.clear();
  ic_->tonHz = hz;
  ic_->tonGenlik = genlik;
  ic_->tonOrnegi = 0;
}

Hata Telefon::hoparlorAc(const std::string& wavYolu) {
  // hoparlorKapat locks mu, so it is called before the lock below. If the previous file cannot be
  // finished, the new one is not opened.
  if (Hata h = hoparlorKapat()) return h;
  auto w = santral::wavAc(wavYolu);
  if (!w) return w.error();
  std::lock_guard k(ic_->mu);
  ic_->hoparlor = std::move(*w);
  ic_->hoparlorKuyrugu.clear();
  return {};
}

Hata Telefon::hoparlorKapat() {
  // The writer is moved out under mu and closed without it, so the threads do not wait for the
  // file and hoparloraYaz finds no writer from then on.
  std::unique_ptr<santral::WavYazici> w;
  {
    std::lock_guard k(ic_->mu);
    w = std::move(ic_->hoparlor);
  }
  return w ? w->kapat() : Hata();
}

Hata Telefon::sesGonder(std::uint32_t jeton, std::span<const std::int16_t> ornekler) {
  return ic_->sesGonder(jeton, ornekler);
}

std::optional<GelenSes> Telefon::sesBekle(std::uint32_t jeton, Sure sure) {
  Ic& ic = *ic_;
  std::unique_lock k(ic.mu);
  // Also ends when the link does, but audio already queued is still handed out. A keep-alive is
  // returned too, with empty ornekler.
  const bool geldi = ic.cv.wait_for(k, sure, [&] {
    auto it = ic.sesler.find(jeton);
    return (it != ic.sesler.end() && !it->second.empty()) || ic.okumaBitti;
  });
  auto it = ic.sesler.find(jeton);
  if (!geldi || it == ic.sesler.end() || it->second.empty()) return std::nullopt;
  GelenSes g = std::move(it->second.front());
  it->second.pop_front();
  return g;
}

void Telefon::saatKaymasi(double ppm) {
  std::lock_guard k(ic_->mu);
  // A positive ppm shortens the tick: 100 gives 19,998,000 ns instead of 20,000,000.
  ic_->tikAraligi = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::duration<double, std::nano>(std::chrono::nanoseconds(kTik).count() * (1 - ppm * 1e-6)));
}

void Telefon::sesBiriktir(int kare) {
  std::lock_guard k(ic_->mu);
  ic_->biriktir = std::max(kare, 0);
}

void Telefon::olcumKancalari(std::function<void(std::uint32_t, std::span<std::int16_t, kCerceveOrnek>)> giden,
                             std::function<void(const GelenSes&)> gelen) {
  // Set without a lock because the threads read them without one, so this must come before baglan.
  ic_->gidenKanca = std::move(giden);
  ic_->gelenKanca = std::move(gelen);
}

SesSayaci Telefon::sesSayaci() const {
  std::lock_guard k(ic_->mu);
  return ic_->sayac;
}

std::uint16_t Telefon::udpKapisi() const { return ic_->udpKapisi; }

Hata Telefon::hamSatirYaz(std::string_view satir) { return ic_->satirYaz(satir); }

Hata Telefon::muhurluYaz(std::string_view acik) { return ic_->muhurluYaz(acik); }

std::string Telefon::satirMuhurle(std::string_view acik) {
  // The line uses up a counter, so it has to be written, with hamSatirYaz, before any line sealed
  // later.
  std::lock_guard k(ic_->yazMu);
  if (!ic_->sifre || !ic_->tcp.gecerli()) return {};
  return ic_->sifre->satirMuhurle(acik);
}

Baytlar Telefon::datagramMuhurle(std::uint32_t jeton, std::span<const std::int16_t> ornekler) {
  Baytlar d;
  // Uses up an audio counter. Sent with datagramGonder, the result does not appear in sesSayaci.
  if (ic_->sifre) ic_->sifre->sesMuhurle(jeton, zamanDamgasi(), ornekler, d);
  return d;
}

Hata Telefon::datagramGonder(std::span<const std::uint8_t> datagram) { return ic_->datagramGonder(datagram); }

}  // namespace telefon
