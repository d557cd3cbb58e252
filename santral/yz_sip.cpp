// Plain sockets (soket.h): the call is one TCP connection and one UDP socket, each read
// by a task of its own that waits on its socket and on the call's stop signal, so closing
// the call wakes both at once. The calling task makes every signalling decision
// and sends every RTP packet; it waits on the endpoint (frames, stop signal, wake-ups).
#include "santral/yz_sip.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "santral/sip_mesaj.h"
#include "santral/soket.h"
#include "santral/temel/bicim.h"
#include "santral/temel/kodlama.h"
#include "santral/yz_uc.h"

namespace santral {
namespace {

using Saat = std::chrono::steady_clock;

// Each byte becomes two lowercase hex digits, so the text is 2n long: hexRastgele(6) gives a
// 12-character tag.
std::string hexRastgele(std::size_t n) {
  std::string s;
  for (std::uint8_t b : rastgeleBaytlar(n)) s += fmt::format("{:02x}", b);
  return s;
}

// Milliseconds left until `son`, kept in 0..60000. A deadline already past gives 0, not a negative
// wait, and the cap is applied before the cast, so a distant deadline can't overflow int.
int kalanMs(Saat::time_point son) {
  const auto k = std::chrono::duration_cast<std::chrono::milliseconds>(son - Saat::now()).count();
  return k < 0 ? 0 : static_cast<int>(std::min<long long>(k, 60'000));
}

// Packs address and port into the low 48 bits so that both fit in the one atomic sesHedef_; stored
// apart, a sender could pair a new address with an old port. With ip 0x0A000001 and port 0x4000
// the value is 0x0A0000014000; `>> 16` gives the address back and the low 16 bits the port.
std::uint64_t hedefPaketi(std::uint32_t ip, std::uint16_t port) { return std::uint64_t{ip} << 16 | port; }

struct MedyaSoketi {
  soket::Soket fd;
  std::uint16_t port = 0;
};

// Tries up to 50 random ports. An error from udpAc ends the search at once, while a successful
// result with no socket in it moves on to another port.
Sonuc<MedyaSoketi> rtpAc() {
  for (int deneme = 0; deneme < 50; ++deneme) {
    const auto r = rastgeleBaytlar(2);
    // Two random bytes modulo 8192 give 0..8191, so the port is even and lies in 16384..32766.
    // Bytes 0x20 0x01 make 8193, which leaves 1 and gives port 16386.
    const auto port = static_cast<std::uint16_t>(16384 + 2 * ((r[0] << 8 | r[1]) % 8192));
    auto s = soket::udpAc(port);
    if (!s) return basarisiz(s.error());
    if (*s) return MedyaSoketi{std::move(**s), port};
  }
  return basarisiz("16384-32766 arasında boş ses kapısı bulunamadı");
}

// Sends the request up to three times and waits `bekle` after each. It reads from the media socket
// itself, so it has to finish before rtpAlici starts; otherwise the two would take each other's
// datagrams.
std::optional<std::pair<std::uint32_t, std::uint16_t>> stunSor(const soket::Soket& udp, std::string_view sunucu,
                                                               std::chrono::milliseconds bekle) {
  auto [host, port] = sipSunucuBol(sunucu.empty() ? kVarsayilanStun : sunucu);
  if (port.empty()) port = "3478";
  const auto hedef = soket::ipv4Coz(host, port);
  if (!hedef) return std::nullopt;
  // One id serves all three attempts, so a late answer to an earlier request is still accepted.
  StunKimlik kimlik;
  rastgeleDoldur(kimlik);
  const auto istek = stunIstegi(kimlik);
  for (int deneme = 0; deneme < 3; ++deneme) {
    (void)soket::udpGonder(udp, istek, hedef->first, hedef->second);
    const auto son = Saat::now() + bekle;
    for (;;) {
      // The wait shrinks with the attempt's fixed deadline. A datagram that stunCevap does not
      // accept uses up time but does not extend the attempt.
      if (!soket::okunabilir(udp, kalanMs(son))) break;
      std::array<std::uint8_t, 1500> b;
      soket::SoketAdresi kimden;
      const soket::Okuma o = soket::udpAl(udp, b, kimden);
      if (o.n < 0) continue;
      if (auto c = stunCevap(std::span(b.data(), static_cast<std::size_t>(o.n)), kimlik)) return c;
    }
  }
  return std::nullopt;
}

// Messages from the SIP reading task; after them, at most one read error.
class SipKuyrugu {
 public:
  // The limit holds back the reading task: while koy waits, nothing more is read from the TCP
  // connection.
  static constexpr std::size_t kKapasite = 16;
  // Waits while the queue is full; false once the call has closed it.
  bool koy(SipMesaj m) {
    std::unique_lock k(mu_);
    cv_.wait(k, [&] { return kapali_ || q_.size() < kKapasite; });
    // kapat also ends the wait, and the message is then dropped. Without this a reader stuck on a
    // full queue could never be joined.
    if (kapali_) return false;
    q_.push_back(std::move(m));
    // Both the waiting koy and the waiting bekle sleep on this one condition variable, hence
    // notify_all.
    cv_.notify_all();
    return true;
  }
  // Never waits for room, and only the first error is kept. It is stored apart from q_, so
  // messages that arrived before the error are still handed out first.
  void hataKoy(Hata h) {
    std::lock_guard k(mu_);
    if (!hata_) hata_ = std::move(h);
    cv_.notify_all();
  }
  // Frees a waiting koy only; bekle does not look at kapali_, and messages already queued stay
  // there.
  void kapat() {
    std::lock_guard k(mu_);
    kapali_ = true;
    cv_.notify_all();
  }
  // A message, or the read error once no message waits, or nothing.
  std::optional<Sonuc<SipMesaj>> al() {
    std::lock_guard k(mu_);
    return alKilitli();
  }
  // As al, waiting until `son` at most.
  std::optional<Sonuc<SipMesaj>> bekle(Saat::time_point son) {
    std::unique_lock k(mu_);
    cv_.wait_until(k, son, [&] { return !q_.empty() || hata_; });
    return alKilitli();
  }

 private:
  // Call with mu_ held. A message is removed and makes room for a waiting koy, but the error
  // stays, so every call after the last message returns it again.
  std::optional<Sonuc<SipMesaj>> alKilitli() {
    if (!q_.empty()) {
      SipMesaj m = std::move(q_.front());
      q_.pop_front();
      cv_.notify_all();
      return m;
    }
    if (hata_) return basarisiz(*hata_);
    return std::nullopt;
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<SipMesaj> q_;
  std::optional<Hata> hata_;
  bool kapali_ = false;
};

// A one-shot timer that wakes the calling task through the endpoint.
class Zamanlayici {
 public:
  ~Zamanlayici() { durdur(); }
  // Start it once per object: durdur leaves dur_ set, so a later start would end without firing.
  // `uc` is used from the thread and must live until durdur has returned.
  void baslat(std::chrono::milliseconds sure, YzUc& uc) {
    t_ = std::thread([this, sure, &uc] {
      std::unique_lock k(mu_);
      // True means durdur came first; then neither the flag is set nor the endpoint woken.
      if (cv_.wait_for(k, sure, [&] { return dur_; })) return;
      // Set before the wake-up, because the woken task decides by doldu() whether the time is up.
      doldu_.store(true);
      uc.uyar();
    });
  }
  void durdur() {
    {
      std::lock_guard k(mu_);
      dur_ = true;
    }
    cv_.notify_all();
    // Joined after mu_ is released, since the thread needs the lock to leave its wait. A timer
    // never started or already joined is skipped, so the destructor may call this again.
    if (t_.joinable()) t_.join();
  }
  bool doldu() const { return doldu_.load(); }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool dur_ = false;
  std::atomic<bool> doldu_{false};
  std::thread t_;
};

const char* yukAdi(std::uint8_t yuk) { return yuk == 8 ? "PCMA" : "PCMU"; }

// Outside text in a log line, cut short: a status line or an SDP may be up to 64 KiB.
std::string kisa(std::string_view s) { return ilkKarakterler(s, 300); }

// One outgoing call, run once through calis. sipOkuyucu hands messages over through sipQ_, and
// rtpAlici feeds uc_.q; what rtpAlici shares with the calling task while running is atomic. The
// dialog fields, yuk_ and giden_ belong to the calling task and need no lock. The log function is
// called from both the calling task and rtpAlici, so it must bear concurrent calls.
class SipArama {
 public:
  SipArama(YzUc& uc, std::string_view hedef, bool kopru, const SipGunluk& gunluk, const SipSureleri& sureler)
      : uc_(uc), hedef_(hedef), kopru_(kopru), gunluk_(gunluk), sureler_(sureler) {}

  Hata calis(std::string_view sunucu, std::string_view stun);

 private:
  void log(const std::string& s) { gunluk_(s); }
  Hata yolla(const SipMesaj& m) { return soket::tcpYaz(tcp_, m.yazi(), sureler_.yazma); }
  // A new branch marks a new transaction; z9hG4bK is the prefix RFC 3261 requires. CANCEL and the
  // ACK of a refusal belong to the INVITE's transaction and reuse inviteVia_ instead.
  std::string yeniVia() { return fmt::format("Via: SIP/2.0/TCP {};branch=z9hG4bK{};rport", imza_, hexRastgele(8)); }
  // `via` and `cseq` are whole header lines, `to` is only the value. From, with its tag, and
  // Call-ID stay the same through the call, which is how the far side recognises the dialog.
  SipMesaj istek(std::string ilk, const std::string& via, const std::string& to, const std::string& cseq) const {
    SipMesaj m;
    m.ilk = std::move(ilk);
    m.baslik = {via, "Max-Forwards: 70", "From: " + from_, "To: " + to, "Call-ID: " + callId_, cseq};
    return m;
  }
  // The ACK of a 2xx is a transaction of its own, so it takes a new Via and goes to the far side's
  // Contact along the route, but keeps the INVITE's CSeq number 1. cevapBekle must have filled
  // uzakTo_, uzakHedef_ and rota_ first.
  SipMesaj ack200() {
    SipMesaj m = istek("ACK " + uzakHedef_ + " SIP/2.0", yeniVia(), uzakTo_, "CSeq: 1 ACK");
    m.baslik.insert(m.baslik.end(), rota_.begin(), rota_.end());
    return m;
  }
  // A media address of the far side, corrected when the bridge names a public one.
  std::uint64_t kopruDuzelt(std::uint32_t ip, std::uint16_t port) {
    // Only the address is replaced, by that of the TCP peer; the port from the SDP stays. A
    // private or local address is kept, as is any address when the peer has no IPv4 address.
    if (!kopru_ || ozelYaDaYerel(ip) || !esIp_) return hedefPaketi(ip, port);
    log(fmt::format("Retell SIP: köprünün SDP'sindeki genel adres {} yerine {} kullanılıyor", adresYazi(ip, port),
                    adresYazi(*esIp_, port)));
    return hedefPaketi(*esIp_, port);
  }
  // An empty `h` is a normal end. calis calls this after both tasks are joined, so the counters
  // are final.
  Hata sonLog(Hata h) {
    log(fmt::format("Retell SIP sonu: {}; giden {} ses paketi; ses kapısına gelen {} UDP paketi, {} tanesi Retell sesi",
                    h ? h.mesaj : "bitti", giden_, udp_.load(), ses_.load()));
    return h;
  }
  void sipOkuyucu();
  void rtpAlici();
  Hata cevapBekle();
  Hata gorusme();
  void cevapla(const SipMesaj& r);

  YzUc& uc_;
  const std::string hedef_;
  const bool kopru_;
  const SipGunluk& gunluk_;
  const SipSureleri sureler_;

  soket::Soket tcp_;
  soket::Durdurucu dur_;
  MedyaSoketi medya_;
  std::optional<std::uint32_t> esIp_;  // the TCP peer's IPv4 address
  std::string istekUri_, imza_, from_, to_, callId_, contact_, teklif_, inviteVia_;
  // Taken from the 200: the To value including the far side's tag, and the URI to which ACK and
  // BYE are sent.
  std::string uzakTo_, uzakHedef_;
  // Complete "Route: " lines, in the order they are sent.
  std::vector<std::string> rota_;
  std::uint8_t yuk_ = 8;
  SipKuyrugu sipQ_;
  // Packed by hedefPaketi. Written by the calling task from SDP and by rtpAlici from the source of
  // arriving audio; the last write wins.
  std::atomic<std::uint64_t> sesHedef_{0};
  std::uint64_t giden_ = 0;
  std::atomic<std::uint64_t> udp_{0}, ses_{0};
  Zamanlayici cevapZamani_, sesZamani_;
};

// Ends on a read or parse error, end of stream, the stop signal or a closed queue. Each message or
// error is followed by uc_.uyar(), because the calling task sleeps on the endpoint and not on
// sipQ_.
void SipArama::sipOkuyucu() {
  SipAyristirici a;
  std::array<char, 4096> b;
  for (;;) {
    // One read may bring several messages, so the parser is emptied before waiting on the socket;
    // otherwise a complete message would lie there until more bytes came.
    while (auto m = a.sonraki()) {
      if (!*m) {
        sipQ_.hataKoy(m->error());
        uc_.uyar();
        return;
      }
      if (!sipQ_.koy(std::move(**m))) return;
      uc_.uyar();
    }
    if (!soket::okunabilir(tcp_, dur_)) return;
    const soket::Okuma o = soket::oku(tcp_, b);
    if (o.n < 0 && o.tekrar) continue;
    if (o.n <= 0) {
      sipQ_.hataKoy(o.n == 0 ? Hata("EOF") : Hata(o.hata));
      return uc_.uyar();
    }
    a.ekle(std::string_view(b.data(), static_cast<std::size_t>(o.n)));
  }
}

// Starts once the call is answered and runs until the stop signal. udp_ counts every datagram
// received, ses_ only complete PCMU or PCMA packets; comparing the two in the log tells missing
// traffic from traffic that isn't audio.
void SipArama::rtpAlici() {
  std::array<std::uint8_t, 1500> b;
  // Each payload byte becomes two samples and a datagram read into `b` has at most 1500 bytes, so
  // the output always fits.
  std::array<std::int16_t, 2 * 1500> ornek;
  std::set<std::uint8_t> atlananTurler;
  bool kisaLog = false;
  // Carried across packets for the whole call, so that the interpolation has no break at packet
  // borders.
  std::int16_t tasinan = 0;
  while (soket::okunabilir(medya_.fd, dur_)) {
    soket::SoketAdresi kaynak;
    const soket::Okuma o = soket::udpAl(medya_.fd, b, kaynak);
    if (o.n < 0) continue;
    const std::ptrdiff_t n = o.n;
    const std::span<const std::uint8_t> d(b.data(), static_cast<std::size_t>(n));
    const RtpBaslik r = rtpBaslik(d);
    const std::string& kimden = kaynak.tam;
    if (udp_.fetch_add(1) == 0)
      log(fmt::format("Retell SIP: ses kapısına ilk UDP paketi geldi: {}, {} bayt, RTP türü {}", kimden, n, r.yuk));
    if (r.yuk != 0 && r.yuk != 8) {
      if (atlananTurler.insert(r.yuk).second)
        log(fmt::format("Retell SIP: ses olmayan paket atlandı (RTP türü {}, {} bayt, {})", r.yuk, n, kimden));
      continue;
    }
    // Must come before the subspan below, which is undefined for an offset past the end of the
    // packet.
    if (!r.tam) {
      if (!std::exchange(kisaLog, true))
        log(fmt::format("Retell SIP: başlığından kısa RTP paketi atlandı ({} bayt, {})", n, kimden));
      continue;
    }
    if (ses_.fetch_add(1) == 0) log(fmt::format("Retell SIP: Retell'in ilk ses paketi geldi ({}, tür {})", kimden, r.yuk));
    // Audio is sent back to where audio comes from, which replaces the SDP's address when a NAT
    // makes the two differ. Skipped packets never get this far and so don't move the target.
    if (kaynak.ipv4) sesHedef_.store(hedefPaketi(*kaynak.ipv4, kaynak.port));
    const auto yuk = d.subspan(r.uzunluk);
    const std::size_t adet = g711Yukselt(yuk, r.yuk, tasinan, ornek);
    uc_.q.ekle(std::span<const std::int16_t>(ornek.data(), adet));
  }
}

// Returns an empty Hata once the call is answered and acknowledged, with the dialog fields, yuk_
// and sesHedef_ ready for gorusme; otherwise the reason it failed.
Hata SipArama::cevapBekle() {
  auto cancel = [&](const char* neden) -> Hata {
    // RFC 3261 matches a CANCEL to its INVITE by the branch, so URI, Via, To and CSeq number are
    // those of the INVITE.
    SipMesaj m = istek("CANCEL " + istekUri_ + " SIP/2.0", inviteVia_, to_, "CSeq: 1 CANCEL");
    (void)yolla(m);
    return neden;
  };
  Cerceve kare;
  for (;;) {
    switch (uc_.bekle(kare)) {
      case YzUc::Olay::dur:
        return cancel("görüşme Retell açmadan bitti (CANCEL yollandı)");
      case YzUc::Olay::kare:
        continue;  // no audio before the answer
      case YzUc::Olay::uyari:
        break;
    }
    // The queue is emptied before the timer is looked at, so an answer already queued when the
    // time runs out still opens the call.
    while (auto m = sipQ_.al()) {
      if (!*m) return Hata("SIP cevabı gelmedi: " + m->error().mesaj);
      const SipMesaj& r = **m;
      const int k = r.kod();
      // Code 0 is a request, not a response; requests are only answered in gorusme.
      if (k == 0) continue;
      log("Retell SIP: ← " + kisa(r.ilk));
      // Provisional answers such as 180 leave the wait and its timer running.
      if (k < 200) continue;
      if (k < 300) {
        auto hedef = sdpHedef(r.govde);
        if (!hedef) return Hata(fmt::format("{} (SDP: {})", hedef.error().mesaj, kisa(sdpOzet(r.govde))));
        const std::uint64_t ses = kopruDuzelt(hedef->ip, hedef->port);
        yuk_ = hedef->yuk;
        uzakTo_ = r.al("To");
        const std::string contact = r.al("Contact");
        uzakHedef_ = contact.empty() ? istekUri_ : sipURI(contact);
        std::vector<std::string> rr;
        for (const auto& deger : r.hepsi("Record-Route"))
          for (auto& e : virgulBol(deger)) rr.push_back(std::move(e));
        // The caller uses the recorded route in reverse: headers "A, B" and then "C" give Route
        // lines C, B, A.
        for (auto i = rr.rbegin(); i != rr.rend(); ++i) rota_.push_back("Route: " + *i);
        if (Hata h = yolla(ack200())) return Hata("ACK yollanamadı: " + h.mesaj);
        log(fmt::format("Retell SIP: açıldı; Retell'in ses adresi {}, ses türü {} ({}); SDP: {}; ACK → {} ({} Route)",
                        adresYazi(static_cast<std::uint32_t>(ses >> 16), static_cast<std::uint16_t>(ses)), yuk_,
                        yukAdi(yuk_), kisa(sdpOzet(r.govde)), kisa(uzakHedef_), rota_.size()));
        // Stored before rtpAlici starts, so it can't overwrite an address learned from real audio.
        sesHedef_.store(ses);
        return {};
      }
      // The ACK of a refusal stays in the INVITE's transaction: same URI and Via, with the To of
      // the response because it carries the far side's tag.
      SipMesaj ack = istek("ACK " + istekUri_ + " SIP/2.0", inviteVia_, r.al("To"), "CSeq: 1 ACK");
      (void)yolla(ack);
      if (kopru_ && (k == 401 || k == 407))
        return Hata(fmt::format("FreeSWITCH kimlik istedi ({}): FreeSWITCH'te santralin adresine izin verilmeli", kisa(r.ilk)));
      return Hata("SIP araması reddedildi: " + kisa(r.ilk));
    }
    if (cevapZamani_.doldu()) return cancel("Retell 30 sn içinde aramayı açmadı (CANCEL yollandı)");
  }
}

// Answers any request with 200, copying the headers by which the sender matches the response;
// every Via value is kept, in order. A renewed INVITE gets the original offer again, so our port
// and codec don't change.
void SipArama::cevapla(const SipMesaj& r) {
  SipMesaj c;
  c.ilk = "SIP/2.0 200 OK";
  for (const char* ad : {"Via", "From", "To", "Call-ID", "CSeq"})
    for (const auto& deger : r.hepsi(ad)) c.baslik.push_back(fmt::format("{}: {}", ad, deger));
  if (r.ilk.starts_with("INVITE ")) {
    c.baslik.push_back("Contact: " + contact_);
    c.baslik.push_back("Content-Type: application/sdp");
    c.govde = teklif_;
  }
  (void)yolla(c);
}

// Runs the answered call until either side ends it, which gives an empty Hata, or until the SIP
// connection fails.
Hata SipArama::gorusme() {
  std::array<std::uint8_t, kRtpYuk> kod;
  const auto ssrcB = rastgeleBaytlar(4);
  // The first byte is widened before its shift, as 128 or more shifted by 24 would not fit a
  // signed int.
  const std::uint32_t ssrc = std::uint32_t{ssrcB[0]} << 24 | ssrcB[1] << 16 | ssrcB[2] << 8 | ssrcB[3];
  std::uint16_t sira = 0;
  std::uint32_t zaman = 0;
  bool sesYokBakildi = false;
  Cerceve kare;
  for (;;) {
    switch (uc_.bekle(kare)) {
      case YzUc::Olay::dur: {
        // The INVITE had CSeq 1, so the next request in the dialog takes 2; it follows the same
        // route as the ACK.
        SipMesaj bye = istek("BYE " + uzakHedef_ + " SIP/2.0", yeniVia(), uzakTo_, fmt::format("CSeq: {} {}", 2, "BYE"));
        bye.baslik.insert(bye.baslik.end(), rota_.begin(), rota_.end());
        (void)yolla(bye);
        log("Retell SIP: görüşme bizden bitti, BYE → " + kisa(uzakHedef_));
        const auto son = Saat::now() + sureler_.byeCevap;
        // Waits on sipQ_ directly, passing over other messages. A read error ends the wait as
        // well, since no answer can follow it.
        for (;;) {
          auto m = sipQ_.bekle(son);
          if (!m) {
            log("Retell SIP: BYE'a 2 sn'de cevap gelmedi");
            return {};
          }
          if (!*m) return {};
          if ((*m)->kod() != 0 && (*m)->al("CSeq").ends_with("BYE")) {
            log("Retell SIP: BYE cevabı ← " + kisa((*m)->ilk));
            return {};
          }
        }
      }
      case YzUc::Olay::kare: {
        g711Indir(kare, yuk_, kod);
        const auto paket = rtpPaketi(sira, zaman, ssrc, yuk_, kod);
        const std::uint64_t hedef = sesHedef_.load();
        if (soket::udpGonder(medya_.fd, paket, static_cast<std::uint32_t>(hedef >> 16), static_cast<std::uint16_t>(hedef)))
          ++giden_;
        // Number and time advance even when the send failed, so the far side sees a lost packet
        // and not a shifted timeline. One payload byte is one 8 kHz sample, hence the step of
        // kRtpYuk; both counters wrap around as RTP expects.
        ++sira;
        zaman += kRtpYuk;
        // A frame does not look at the queue; messages are handled after a wake-up, which
        // sipOkuyucu raises for each one.
        continue;
      }
      case YzUc::Olay::uyari:
        break;
    }
    while (auto m = sipQ_.al()) {
      if (!*m) return Hata("SIP bağlantısı koptu: " + m->error().mesaj);
      const SipMesaj& r = **m;
      if (const int k = r.kod(); k != 0) {
        // The far side repeats its 200 until an ACK reaches it, so every repeat is acknowledged
        // again.
        if (k >= 200 && k < 300 && r.al("CSeq").ends_with("INVITE")) {
          log("Retell SIP: 200 OK tekrar geldi (ACK ulaşmamış), ACK yeniden yollandı");
          (void)yolla(ack200());
        } else {
          log("Retell SIP: ← " + kisa(r.ilk));
        }
        continue;
      }
      const std::string yontem = r.ilk.substr(0, r.ilk.find(' '));
      // SIP has no response to an ACK.
      if (yontem == "ACK") continue;
      if (yontem != "OPTIONS") log("Retell SIP: Retell'den " + kisa(yontem));
      cevapla(r);
      // A renewed INVITE may move the audio; without an address in its body the target stays as it
      // was.
      if (yontem == "INVITE")
        if (auto adres = sdpAdres(r.govde)) sesHedef_.store(kopruDuzelt(adres->first, adres->second));
      if (yontem == "BYE" || yontem == "CANCEL") {
        log(fmt::format("Retell SIP: görüşmeyi Retell bitirdi ({})", kisa(yontem)));
        return {};
      }
    }
    // The exchange comes before the ses_ test, so the check is made once, at the first wake-up
    // after the timer fires. It only logs; the call goes on.
    if (sesZamani_.doldu() && !std::exchange(sesYokBakildi, true) && ses_.load() == 0)
      log(fmt::format("Retell SIP: 5 sn'dir Retell'den ses gelmedi (giden {} ses paketi, ses kapısına gelen {} UDP paketi)",
                      giden_, udp_.load()));
  }
}

// The media socket comes first because STUN goes out through it and the offer names its port.
// Failures before the tasks start return directly, without the closing log line.
Hata SipArama::calis(std::string_view sunucu, std::string_view stun) {
  auto medya = rtpAc();
  if (!medya) return medya.error();
  medya_ = std::move(*medya);

  auto [host, port] = sipSunucuBol(sunucu);
  if (port.empty()) {
    // SRV is asked only for a host name given without a port, and its answer replaces both host
    // and port. An IP address, or a name with no SRV answer, gets 5060.
    const bool ipMi = soket::ipMetni(host);
    if (auto srv = ipMi ? std::nullopt : sipSrv(host)) {
      host = srv->first;
      port = std::to_string(srv->second);
    } else {
      port = "5060";
    }
  }
  const std::string sunucuAdresi = host.find(':') != std::string::npos ? fmt::format("[{}]:{}", host, port) : host + ":" + port;
  auto tcp = soket::tcpBaglan(host, port, sureler_.baglanma);
  if (!tcp) return Hata(fmt::format("SIP sunucusuna bağlanılamadı ({}, TCP): {}", sunucuAdresi, tcp.error().mesaj));
  tcp_ = std::move(*tcp);
  auto dur = soket::Durdurucu::ac();
  if (!dur) return Hata(dur.error());
  dur_ = std::move(*dur);

  const soket::SoketAdresi yerelA = soket::yerelAdres(tcp_), esA = soket::esAdresi(tcp_);
  esIp_ = esA.ipv4;

  std::string genelIp = yerelA.ip, not_;
  // "-" turns STUN off, while an empty text makes stunSor use the default server.
  if (stun == "-") {
    not_ = "STUN kapalı, yerel adres";
  } else if (auto g = stunSor(medya_.fd, stun, sureler_.stunCevap)) {
    genelIp = ipYazi(g->first);
    // Only the address is taken from STUN; the offer still names the local port.
    not_ = fmt::format("STUN ile genel IP; STUN kapısı {} kullanılmadı", g->second);
  } else {
    not_ = "STUN cevap vermedi, yerel adres";
  }
  const bool v6 = genelIp.find(':') != std::string::npos;
  imza_ = v6 ? fmt::format("[{}]:{}", genelIp, yerelA.port) : fmt::format("{}:{}", genelIp, yerelA.port);
  const std::string teklifAdresi = fmt::format("{}:{}", genelIp, medya_.port);
  istekUri_ = "sip:" + hedef_ + ";transport=tcp";
  callId_ = hexRastgele(12);
  from_ = fmt::format("<sip:kvx@{}>;tag={}", v6 ? "[" + genelIp + "]" : genelIp, hexRastgele(6));
  to_ = "<sip:" + hedef_ + ">";
  contact_ = fmt::format("<sip:kvx@{};transport=tcp>", imza_);
  // Offers A-law alone, plus telephone-event. ptime 20 fits one mixer frame: 320 samples at 16 kHz
  // become 160 at 8 kHz, which is 20 ms.
  teklif_ = fmt::format(
      "v=0\r\no=kvx {} 1 IN IP4 {}\r\ns=kvx\r\nc=IN IP4 {}\r\nt=0 0\r\nm=audio {} RTP/AVP 8 101\r\n"
      "a=rtpmap:8 PCMA/8000\r\na=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-15\r\na=ptime:20\r\na=sendrecv\r\n",
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count(),
      genelIp, genelIp, medya_.port);
  inviteVia_ = yeniVia();
  SipMesaj invite = istek("INVITE " + istekUri_ + " SIP/2.0", inviteVia_, to_, "CSeq: 1 INVITE");
  for (const char* b : {"Contact: ", "User-Agent: KVX-Santral/0.4.14", "Allow: INVITE, ACK, BYE, CANCEL, OPTIONS",
                        "Content-Type: application/sdp"})
    invite.baslik.push_back(std::string_view(b) == "Contact: " ? b + contact_ : b);
  invite.govde = teklif_;
  log(fmt::format("Retell SIP: INVITE {} → {} (TCP, yerel {}); Via/Contact {}; SDP ses {} (yerel ses kapısı 0.0.0.0:{}; {}); "
                  "teklif PCMA/8000, telephone-event/101",
                  istekUri_, esA.tam, yerelA.tam, imza_, teklifAdresi, medya_.port, not_));
  if (Hata h = yolla(invite)) return Hata("INVITE yollanamadı: " + h.mesaj);

  // From here on there must be no early return: destroying a joinable std::thread ends the
  // program.
  std::thread okuyucu([this] { sipOkuyucu(); });
  std::thread alici;
  cevapZamani_.baslat(sureler_.cevap, uc_);
  Hata sonuc = cevapBekle();
  cevapZamani_.durdur();
  // An empty Hata means the call was answered; only then are audio packets read and the silence
  // timer started.
  if (!sonuc) {
    alici = std::thread([this] { rtpAlici(); });
    sesZamani_.baslat(sureler_.sesYok, uc_);
    sonuc = gorusme();
    sesZamani_.durdur();
  }
  // Both signals come before the joins: ver wakes tasks waiting on a socket, kapat a reader
  // waiting in koy on a full queue. Without either one, a join could wait forever.
  dur_.ver();
  sipQ_.kapat();
  okuyucu.join();
  if (alici.joinable()) alici.join();
  return sonLog(std::move(sonuc));
}

}  // namespace

// Splits "host:port"; the port is empty when none is given. "[a::b]:5070" gives "a::b" and "5070",
// and a bare "a::b" comes back whole, since more than one colon means IPv6 and not a port.
std::pair<std::string, std::string> sipSunucuBol(std::string_view s) {
  if (s.starts_with('[')) {
    const auto k = s.find(']');
    // Without a closing bracket the text is returned unsplit.
    if (k == std::string_view::npos) return {std::string(s), {}};
    const std::string host(s.substr(1, k - 1));
    if (k + 1 < s.size() && s[k + 1] == ':') return {host, std::string(s.substr(k + 2))};
    return {host, {}};
  }
  const auto iki = s.find(':');
  if (iki == std::string_view::npos || s.find(':', iki + 1) != std::string_view::npos) return {std::string(s), {}};
  return {std::string(s.substr(0, iki)), std::string(s.substr(iki + 1))};
}

Hata sipCagri(YzUc& uc, std::string_view hedef, std::string_view sunucu, std::string_view stun, bool kopru,
              const SipGunluk& gunluk, const SipSureleri& sureler) {
  // Blocks for the whole call. `uc` and `gunluk` are held by reference, but both tasks are joined
  // before calis returns, so they need only outlive this function.
  SipArama c(uc, hedef, kopru, gunluk, sureler);
  return c.calis(sunucu, stun);
}

}  // namespace santral
