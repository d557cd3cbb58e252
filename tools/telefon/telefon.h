#pragma once
// The phone side of the device link: what the phone app does towards the exchange, for the
// kvx-telefon command and for tests that drive a live exchange over real sockets.
//
// One `Telefon` is one phone with its identity key. `baglan` opens the TCP link, runs the
// handshake and starts three threads:
//   - the reader: opens every sealed line, queues the message for `bekle`, answers `yokla`
//     with `nabiz`, follows the call legs named in call messages, and on the main phone
//     (when `anaOtomatik` is on) answers `gsm_ara` and `sms_yolla`;
//   - the audio receiver: opens the exchange's datagrams and queues the frames per token;
//   - the audio clock: every 20 ms sends each known leg one microphone frame while it
//     talks, else a keep-alive; mixes one received frame per leg into the speaker file;
//     sends the messages given to `sonraGonder` when they are due.
// Everything runs on plain blocking sockets; no header here pulls in networking code.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "santral/mesaj.h"
#include "santral/sifre.h"
#include "santral/temel/hata.h"
#include "santral/wav.h"
#include "tools/telefon/esleme.h"

namespace telefon {

using santral::Baytlar;
using santral::Mesaj;
using Sure = std::chrono::milliseconds;

// The phone's half of the session cipher, the mirror image of santral::OturumSifresi:
// lines out are sealed with `cihazdan` and code 3, lines in opened with `santralden` and
// code 4; datagrams out are sealed with `cihazdan` and code 1, datagrams in opened with
// `santralden` and code 2.
// Thread-safety: satirMuhurle only from one writer at a time, satirAc only from one reader
// at a time (each line counter has one user); sesMuhurle and sesAc from any thread.
class CihazSifresi {
 public:
  explicit CihazSifresi(santral::AnahtarCifti a)
      : cihazdan(std::move(a.cihazdan)), santralden(std::move(a.santralden)) {}

  // Standard Base64 of the sealed line (no line feed), counter tcpGiden, which then grows.
  std::string satirMuhurle(std::string_view acik);
  // Opens an exchange line with counter tcpGelen; "şifreli satır doğrulanamadı" (the
  // counter then stays) or "şifreli satır çözülemedi" for text that is not Base64.
  Sonuc<std::string> satirAc(std::string_view muhurlu);
  // "AS" | token BE32 | counter BE64 | seal(time stamp BE32 | samples LE16), the header as
  // additional data; the counter is udpGiden after an atomic increment (the first is 1).
  void sesMuhurle(std::uint32_t jeton, std::uint32_t zamanDamgasi, std::span<const std::int16_t> ornekler,
                  Baytlar& datagram);
  // Opens an exchange datagram (code 2); keeps no state.
  santral::AcilanSes sesAc(std::span<const std::uint8_t> datagram,
                           std::span<std::int16_t, santral::kCerceveOrnek> ornekler) const;

  std::unique_ptr<santral::Aead> cihazdan;
  std::unique_ptr<santral::Aead> santralden;
  std::uint64_t tcpGiden = 0;
  std::uint64_t tcpGelen = 0;
  std::atomic<std::uint64_t> udpGiden{0};
};

struct BaglanAyar {
  std::string adres;           // the exchange's device port, "host:port"
  std::string ad;              // the phone's name, sent in merhaba
  std::string kod;             // pairing code of a new phone; empty for a paired one
  std::string beklenenParmak;  // KimlikParmak the exchange must prove; empty: refused
  Sure sure{20000};            // for connecting and the whole handshake
  // Lets a test alter `merhaba` and `cevap` just before they are written.
  std::function<void(Mesaj&)> elSikismaDegistir;
};

// A call leg the phone knows of: its call number, audio token and whether it talks.
struct Bacak {
  std::string cagri;
  std::uint32_t jeton = 0;
  bool konusuyor = false;
  bool operator==(const Bacak&) const = default;
};

// One datagram accepted from the exchange; `ornekler` is empty for a keep-alive.
struct GelenSes {
  std::uint32_t jeton = 0;
  std::uint64_t sayac = 0;
  std::vector<std::int16_t> ornekler;
};

struct SesSayaci {
  std::uint64_t gidenCerceve = 0;   // frames sent
  std::uint64_t gidenCanliTut = 0;  // keep-alives sent
  std::uint64_t gelenCerceve = 0;   // frames accepted
  std::uint64_t gelenCanliTut = 0;  // keep-alives accepted
  std::uint64_t reddedilen = 0;     // datagrams that did not open, or came with an old counter
};

class Telefon {
 public:
  // Thread-safety, unless a function says otherwise: every function may be called from any
  // thread at any time, also while the reader and the clock run. Construction, `baglan`,
  // `kapat` and destruction belong to the owner and must not overlap each other.

  explicit Telefon(santral::Anahtar kimlik);
  // Loads or creates the key file (telefonKimligi).
  static Sonuc<std::unique_ptr<Telefon>> dosyadan(const std::string& anahtarDosyasi);
  ~Telefon();  // kapat()
  Telefon(const Telefon&) = delete;
  Telefon& operator=(const Telefon&) = delete;

  // The phone's own identity: PKIX bytes, the fingerprint and words the owner compares.
  const Baytlar& kimlik() const;
  std::string parmakIzi() const;
  std::string sozcukler() const;

  // Connects and runs the handshake; on success the three threads run. Errors: the
  // address, the connection, a plain `hata` from the exchange (its text as it stands),
  // an exchange that is not the expected one, a signature that does not verify, the time.
  // After kapat() the same phone can connect again; it starts with empty queues, no legs
  // and fresh counters. "telefon zaten bağlı" while a link is open (even one the exchange
  // has closed: call kapat() first).
  Hata baglan(const BaglanAyar& ayar);
  // Closes the link, stops and joins the threads, closes the speaker file (without
  // reporting a failure there: call hoparlorKapat() first to see it). Idempotent.
  void kapat();
  // False once the link is closed, by either side.
  bool bagli() const;
  // Why the link ended ("bağlantı kapandı", a line that did not open, the text of a plain
  // refusal...); empty while connected and when the phone closed the link itself.
  Hata kopmaNedeni() const;
  // KimlikParmak of the exchange reached by the last successful handshake.
  std::string santralParmak() const;

  // ---- lines ----

  // Seals the message as one line and writes it. Sending `kapat`, or `gsm_durum` "bitti",
  // forgets that call's leg; `gsm_durum` "baglandi" makes it talk.
  Hata gonder(const Mesaj& m);
  // Sends `m` from the clock thread once `gecikme` has passed (a write error is dropped).
  void sonraGonder(Mesaj m, Sure gecikme);

  // Takes the first queued message that `kosul` accepts, waiting up to `sure`; the others
  // stay queued in order. Nothing on time-out, or at once when the link is closed and no
  // queued message fits. The queue keeps the last 1,000 messages.
  std::optional<Mesaj> bekle(const std::function<bool(const Mesaj&)>& kosul, Sure sure);
  std::optional<Mesaj> bekle(std::string_view t, Sure sure);
  std::optional<Mesaj> sonraki(Sure sure);  // any message
  // After the handshake: the first of `hosgeldin` and `onay_bekleniyor`; a `hata` gives
  // its text, a closed link its reason.
  Sonuc<Mesaj> kayitBekle(Sure sure);

  // ---- behaviour switches (take effect at once) ----

  // Answer each `yokla` with `nabiz` (on by default). Off, the phone stays silent and the
  // exchange drops it after its idle time.
  void yoklaYanitla(bool ac);
  // Main phone: `gsm_ara` is answered with `gsm_durum` "baglandi" after `cevapSuresi`,
  // `sms_yolla` at once with `sms_sonuc` "gitti" for the record's number (off by default).
  void anaOtomatik(bool ac, Sure cevapSuresi = Sure(1000));
  // The clock sends frames and keep-alives for the known legs (on by default). Off, no
  // datagram leaves unless asked for.
  void otomatikSes(bool ac);
  // The clock ticks every 20 ms × (1 − ppm·10⁻⁶): a positive value is a phone whose clock
  // runs fast and sends more frames than the exchange takes.
  void saatKaymasi(double ppm);
  // The clock holds back the frames of the next `kare` ticks and sends them all at once,
  // just before the frames of the tick after: a network hiccup delivering a burst.
  void sesBiriktir(int kare);
  // Measurement hooks, called outside the phone's lock; set before baglan, not while
  // connected. `giden` sees every frame the clock sends just before it is sealed and may
  // change it; `gelen` sees every frame accepted from the exchange on the audio
  // receiver's thread, as it arrives.
  void olcumKancalari(std::function<void(std::uint32_t jeton, std::span<std::int16_t, santral::kCerceveOrnek>)> giden,
                      std::function<void(const GelenSes&)> gelen);

  // ---- audio ----

  // The legs known from call messages; bacakEkle adds or replaces one by call number.
  std::vector<Bacak> bacaklar() const;
  void bacakEkle(const Bacak& b);
  void bacakBirak(const std::string& cagri);

  // Microphone: these samples in a loop (empty: silence, the default), or a sine tone.
  void mikrofon(santral::Ornekler ornekler);
  void mikrofonTon(double hz, std::int16_t genlik = 6000);
  // Speaker: from now on every 20 ms one frame (the sum of one received frame of each leg,
  // silence when none came) is written to this WAV file; a file already open is closed.
  Hata hoparlorAc(const std::string& wavYolu);
  Hata hoparlorKapat();

  // Seals and sends one datagram for `jeton`: 320 samples, or none for a keep-alive.
  Hata sesGonder(std::uint32_t jeton, std::span<const std::int16_t> ornekler);
  // The next datagram accepted for `jeton` (frame or keep-alive), waiting up to `sure`.
  // Each token keeps its last 250 datagrams (5 s) for this.
  std::optional<GelenSes> sesBekle(std::uint32_t jeton, Sure sure);
  SesSayaci sesSayaci() const;
  // The local UDP port the audio leaves from; 0 when not connected.
  std::uint16_t udpKapisi() const;

  // ---- raw levers for tests ----

  // Writes `satir` and a line feed exactly as given (no sealing).
  Hata hamSatirYaz(std::string_view satir);
  // Seals any text with the next line counter and writes it.
  Hata muhurluYaz(std::string_view acik);
  // Seals with the next line counter without writing, for replaying or reordering by
  // hamSatirYaz. Empty when not connected.
  std::string satirMuhurle(std::string_view acik);
  // Seals a datagram with the next datagram counter without sending it.
  Baytlar datagramMuhurle(std::uint32_t jeton, std::span<const std::int16_t> ornekler);
  // Sends these bytes to the exchange's device port from the phone's UDP socket.
  Hata datagramGonder(std::span<const std::uint8_t> datagram);

 private:
  struct Ic;
  std::unique_ptr<Ic> ic_;
};

}  // namespace telefon
