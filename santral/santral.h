#pragma once
// The exchange: the one object that holds all state, its lock, its listeners and the
// host's callbacks.
//
// Locking: `mu` guards every field declared after it except those marked "set before Sun".
// It is never held across a co_await, nor across any file operation (the file helpers
// check it in debug builds); functions that expect it held carry "Kilitli" in their name.
// The contract is written into the code and checked by clang (-Wthread-safety, the
// KVX_KILIT_DENETIMI build that scripts/test.sh runs): the guarded parts carry GUARDED_BY(mu),
// every ...Kilitli function REQUIRES(mu) (free functions REQUIRES(s.mu)), functions that
// take the lock themselves EXCLUDES(mu), and the lock is taken with KilitTut. Code that
// runs under the lock where the analysis cannot follow the caller (a call timer's action,
// a callback handed to a ...Kilitli function) starts with mu.tutuldu(), which aborts a
// debug build when the thread does not hold it. The few fields after `mu` without
// GUARDED_BY say who may touch them instead.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "santral/ayar.h"
#include "santral/baglanti.h"
#include "santral/cagri.h"
#include "santral/gecmis.h"
#include "santral/mesaj.h"
#include "santral/ses_onbellegi.h"
#include "santral/sirali_yazici.h"
#include "santral/sifre.h"
#include "santral/sms.h"
#include "santral/temel/hata.h"
#include "santral/temel/jeton_kovasi.h"
#include "santral/temel/kilit.h"
#include "santral/temel/siklik.h"
#include "santral/wav.h"

namespace santral {

inline constexpr const char* kSurum = "0.4.14";

class YzKasa;
class YzUc;
struct YzIstek;
struct YzGorevleri;
class TasimaAlici;

// Endpoint overrides for the AI providers; empty means the built-in endpoints.
struct YZDenemeAdresleri {
  std::string OpenAI, RetellAPI, RetellSIP, STUN;
};

// The class of an outside number: "acil", "yurt_disi", "normal" or "ozel".
std::string numaraTuru(std::string numara);

// Deadlines of device sessions; tests shorten them.
struct OturumSureleri {
  std::chrono::milliseconds elSikisma{20'000};  // the whole handshake
  std::chrono::milliseconds okuma{60'000};      // between two lines from a device
  std::chrono::milliseconds yazma{10'000};      // one write to a device
  std::chrono::milliseconds yoklama{20'000};    // between two `yokla` probes
  std::chrono::milliseconds tasimaOnayi{600'000};  // a received move waiting for the owner
};

// Bytes a moved exchange's archive may have (Santral::tasimaSiniri by default).
inline constexpr std::uint64_t kTasimaSiniri = 1ull << 32;

// The bounds one device is under (arama.h), each a token bucket: call attempts (dialling,
// consultation, pickup, transfer), keys sent into an outside call and, from the main phone,
// arriving SIM calls reported.
struct CihazSinirlari {
  JetonKovasi arama{6, std::chrono::milliseconds(500)};  // a burst of 6, then 2 a second
  JetonKovasi tus{20, std::chrono::milliseconds(100)};    // a burst of 20, then 10 a second
  JetonKovasi gsmGelen{10, std::chrono::seconds(1)};      // a burst of 10, then 1 a second
  bool reddediyor = false;  // its last bounded command was refused (and that was logged)
};

// Waits of the greeting; tests shorten them.
struct KarsilamaSureleri {
  std::chrono::milliseconds calma{2'000};      // ringing before the greeting answers
  std::chrono::milliseconds sessizlik{1'500};  // silence before the first announcement
  std::chrono::milliseconds pay{200};          // added to an announcement's length
  std::chrono::milliseconds tus{6'000};        // waiting for a key after the menu
  std::chrono::milliseconds hane{4'000};       // waiting for an extension's next digit
  std::chrono::milliseconds cihaz{30'000};     // ringing the extension chosen in the menu
};

// The bound addresses reported by Adresler, as "host:port" texts.
struct BagliAdresler {
  std::string cihazTcp, cihazUdp, yonetim;
};

class Santral {
  friend struct SantralAg;
  struct Ag;  // sockets, I/O context and threads; defined in ag_ic.h
  // Declared first so that it is destroyed last: connections held in the maps below own
  // sockets of its I/O context.
  std::unique_ptr<Ag> ag_;

 public:
  // Creates the exchange on a data folder: settings, daily usage, identity key, start-up
  // repairs (the cut last line of the append-only files, recordings left half-written by
  // a crash), sounds, SMS. `gunluk` (if given) becomes Gunluk at once, so the start-up's
  // own lines reach the log.
  static Sonuc<std::unique_ptr<Santral>> Yeni(const std::string& veri,
                                              std::function<void(const std::string&)> gunluk = {});
  ~Santral();

  // Opens the device TCP listener, the device UDP socket and the management listener,
  // then writes a new management token to yonetim.jeton. Stops at the first error.
  Hata Dinle(const std::string& cihazTcp, const std::string& cihazUdp, const std::string& yonetim);
  BagliAdresler Adresler() const;
  // Serves until one of the serving tasks fails and returns that task's error. The other
  // tasks are not stopped: the host ends the process.
  Hata Sun();
  // Answers discovery queries on `adres` (UDP, IPv4) from a task of its own; returns the
  // bound address. Call after Dinle.
  Sonuc<std::string> BulmaDinle(const std::string& adres);
  // Makes Sun return `neden` (tests end an in-process exchange this way; the destructor
  // then stops the I/O threads).
  void Durdur(const std::string& neden);

  // Logs one formatted line through the host's Gunluk callback. Lines of one format are
  // rate-limited (a burst of 30, then one per 2 s), since most can be caused from the
  // network; the next line written says how many were left out.
  template <class... A>
  void gunluk(fmt::format_string<A...> bicim, A&&... a) const {
    std::uint64_t atlanan = 0;
    if (!gunlukSiniri_.izin(fmt::string_view(bicim).data(), atlanan)) return;
    std::string satir = fmt::format(bicim, std::forward<A>(a)...);
    if (atlanan > 0) satir += fmt::format(" (öncesinde {} benzer satır yazılmadı)", atlanan);
    Gunluk(satir);
  }

  // ---- host callbacks and flags: set before Sun, only read afterwards ----
  std::function<void(const std::string&)> Gunluk = [](const std::string&) {};  // must be thread-safe
  std::function<void()> PencereGoster;
  std::function<void()> KapatIstegi;
  std::function<void()> YenidenBaslat;
  std::function<Sonuc<std::string>()> KlasorSec;
  bool Telefonda = false;
  YZDenemeAdresleri YZDeneme;
  // One minute of the AI's longest call (en_uzun_dk); tests shorten it.
  std::chrono::milliseconds yzDakika{60'000};
  // Runs the provider link of an AI leg in place of the built-in ones when set (tests).
  std::function<Hata(YzUc& uc, const YzIstek& istek)> yzBaglantiDeneme;
  // The AI providers' key vault, made by Yeni; tests may replace it before Sun. Only its
  // varMi may be called under `mu`.
  std::shared_ptr<YzKasa> yzKasa;
  OturumSureleri oturumSureleri;
  KarsilamaSureleri karsilamaSureleri;
  // Bytes a moved exchange's archive may have; tests lower it.
  std::uint64_t tasimaSiniri = kTasimaSiniri;

  const std::string& veriKlasoru() const { return veri_; }
  const std::string& yonetimJetonu() const { return jeton_; }  // set before Sun
  EVP_PKEY* kimlik() const { return kimlik_.get(); }         // set before Sun
  const std::string& kimlikPkix() const { return kimlikPkix_; }  // its public key, Base64 PKIX

  // Serializes every change of `ayar` that is saved to ayar.json: taken before `mu`, held
  // across the save (done without `mu`), so the file's order is the order of the changes
  // and nothing changes the settings between a change's check and its apply.
  std::mutex ayarMu;

  // The move in progress (tasima.cpp), at most one; known by a weak pointer, so it is gone
  // when its receiver is. Its own lock, never `mu`, never held across the disk.
  std::mutex tasimaMu;
  std::weak_ptr<TasimaAlici> tasimaSuren;  // guarded by tasimaMu
  std::thread tasimaIsi;  // guarded by tasimaMu: the latest move's own thread, joined at the end

  // ---- guarded by mu ----
  // The guarded state, one part per area. Every part is guarded as a whole: `s.part.field`
  // needs `mu` held.
  mutable SantralKilidi mu;

  // Settings, their daily usage and the management sessions.
  struct AyarAlani {
    Ayar ayar;
    Kullanim kullanim;
    std::set<std::string> oturum;  // management session keys handed out
    // The agents' MCP credentials (ajan_anahtarlari.json, not ayar.json); changed only by
    // the owner's routes, saved under ayarMu before they are applied (ajan_anahtari.h).
    std::vector<AjanAnahtari> ajanAnahtarlari;
  };
  // Sounds played by the exchange itself.
  struct SesAlani {
    Ornekler muzik;      // hold music, 16 kHz mono
    PaylasilanSes karsilama = std::make_shared<const Ornekler>();  // the voicemail greeting, empty when absent
  };
  // Device connections, pairing and the audio tokens of their legs.
  struct CihazAlani {
    std::map<std::string, std::shared_ptr<Baglanti>> baglar;    // device id -> logged-in connection
    std::map<std::string, std::shared_ptr<Baglanti>> bekleyen;  // fingerprint -> waiting connection
    std::map<std::string, std::chrono::steady_clock::time_point> kodlar;  // pairing code -> expiry
    std::map<std::string, std::chrono::steady_clock::time_point> tasimaKodlari;  // move code -> expiry
    std::int64_t redDk = 0;  // minute of the refusal-log counter
    int redSay = 0;          // refusals logged in that minute
    std::map<std::uint32_t, std::shared_ptr<Bacak>> jetonlar;  // audio token -> leg with a connection
    std::map<std::string, CihazSinirlari> sinirlar;  // device id -> its bounds, kept across its reconnections
  };
  // SIM lines of the main phone and the stored SMS.
  struct HatAlani {
    std::vector<HatBilgi> hatlar;  // SIM lines reported by the main phone
    std::vector<SMS> smsler;       // stored SMS, oldest first, at most 2,000
    std::uint64_t smsSayac = 0;    // highest SMS counter used
  };
  // Calls in progress and what the mixing clock hands over to them.
  struct CagriAlani {
    std::map<std::string, std::shared_ptr<Cagri>> cagrilar;  // call number -> call in progress
    std::uint64_t sayac = 0;                                 // calls created since start
    // Keys heard in greeting calls during one pass, handled after every call is mixed.
    std::vector<std::pair<std::shared_ptr<Cagri>, char>> tuslar;
    std::uint64_t gecis = 0;  // passes of the clock begun since start
    std::thread::id saatIsi;  // the clock's thread, set when it starts; none before
  };

  AyarAlani ayarAlani GUARDED_BY(mu);
  SesAlani sesAlani GUARDED_BY(mu);
  CihazAlani cihazAlani GUARDED_BY(mu);
  HatAlani hatAlani GUARDED_BY(mu);
  CagriAlani cagriAlani GUARDED_BY(mu);

  // Sounds are read from disk without the lock and swapped in under it.
  // The hold music the setting `muzikAyari` names (relative to the data folder), read with
  // wavOkuSinirli and kMuzikSiniri; nothing for an empty setting. Takes no lock.
  std::optional<Sonuc<Ornekler>> muzikOku(const std::string& muzikAyari) const;
  // Makes what muzikOku read the hold music: the built-in music when nothing was named,
  // or when the file failed or holds no samples (logged "bekletme müziği okunamadı: %v").
  void muzikKoyKilitli(std::optional<Sonuc<Ornekler>> okunan) REQUIRES(mu);
  // karsilama.wav of the data folder; empty when it is missing or unusable. Takes no lock.
  Ornekler karsilamaOku() const;

  // ---- device sessions ----
  // Logs a refused handshake, at most ten per calendar minute. Takes the lock.
  void redGunlukle(const std::string& neden, const std::string& adres) EXCLUDES(mu);
  // Registers a freshly authenticated connection: a known key logs in, a valid pairing
  // code waits for approval, anything else is refused. Takes the lock.
  void kaydet(const std::shared_ptr<Baglanti>& b) EXCLUDES(mu);
  void girisYapKilitli(const std::shared_ptr<Baglanti>& b, const Cihaz& c) REQUIRES(mu);
  Mesaj izinMesajiKilitli(const Cihaz& c) const REQUIRES(mu);
  void izinleriYenileKilitli() REQUIRES(mu);
  void ayril(const std::shared_ptr<Baglanti>& b) EXCLUDES(mu);
  void ayrilKilitli(const std::shared_ptr<Baglanti>& b) REQUIRES(mu);
  // Handles one command of a logged-in or waiting connection. Takes the lock.
  void isle(const std::shared_ptr<Baglanti>& b, const Mesaj& m) EXCLUDES(mu);

  // A single-use pairing code valid for 300 s; drops the expired ones.
  std::string eslemeKoduKilitli() REQUIRES(mu);
  const Cihaz* cihazBulKilitli(const std::string& id) const REQUIRES(mu);
  // May device `id` use line `hat`? Line 0 and the main phone: always.
  bool hatAcikKilitli(const std::string& id, int hat) const REQUIRES(mu);

  // ---- calls and legs (cagri.cpp) ----
  Cagri& yeniCagriKilitli(CagriTuru tur) REQUIRES(mu);
  std::shared_ptr<Bacak> bacakEkleKilitli(Cagri& c, std::shared_ptr<Baglanti> b, BacakDurumu durum) REQUIRES(mu);
  // Removes a leg; with `bildir` its device gets "bitti" (the main phone "gsm_kapat").
  void cikarKilitli(const std::shared_ptr<Bacak>& b, bool bildir) REQUIRES(mu);
  // Ends the call when no party is left to talk to.
  void toparlaKilitli(Cagri& c) REQUIRES(mu);
  void bitirKilitli(Cagri& c) REQUIRES(mu);
  // Arms the call's one timer; the action runs under the lock, only if the call is still
  // registered and no newer timer was armed or stopped since.
  void zamanlaKilitli(Cagri& c, std::chrono::milliseconds sure, std::function<void(Cagri&)> eylem) REQUIRES(mu);
  void zamaniDurdurKilitli(Cagri& c) REQUIRES(mu);
  std::vector<Cagri*> cagriListesiKilitli() const REQUIRES(mu);  // by number, byte-wise
  void calanlariSusturKilitli(Cagri& c, bool cevaplandi) REQUIRES(mu);
  void baglandiBildirKilitli(Cagri& c) REQUIRES(mu);
  // Tells the main phone to answer the call's waiting SIM call, if it has one.
  void gsmCevaplaKilitli(Cagri& c) REQUIRES(mu);
  void tasiKilitli(const std::shared_ptr<Bacak>& b, Cagri& yeni) REQUIRES(mu);
  bool kayitliMiKilitli(const Cagri& c) const REQUIRES(mu);  // still the call registered under its number
  // Sends a message to a leg's device; a full queue closes the connection.
  static void gonder(const Bacak& b, Mesaj m);

  // Today's local date; tests replace the clock.
  // Not guarded: set before Sun, only called afterwards.
  std::function<SistemSaati::time_point()> saat = [] { return SistemSaati::now(); };

  // ---- files written after the lock, recordings, history ----
  // The thread that writes kullanim.json, sms.jsonl and gecmis.jsonl after the lock (set
  // before Sun; thread-safe). A message to a device, or a management answer, queued after
  // a write waits until the write is done.
  SiraliYazici& siraliYazici() { return *siraliYazici_; }
  // Greeting sounds and spoken numbers, loaded before the lock is taken (thread-safe).
  mutable SesOnbellegi sesler;
  // The recording thread (set before Sun; thread-safe).
  KayitYazici& kayitYazici() { return *kayitYazici_; }
  // Waits until the recording thread has done everything queued so far. Not with `mu`.
  void kayitlariBekle() { kayitYazici_->bekle(); }
  // The newest `n` history records, newest first. Reads files only: no lock needed (it
  // takes gecmisMu briefly).
  std::vector<GecmisKaydi> gecmis(std::size_t n) const;
  // Orders the rotation gecmis.jsonl -> gecmis.1.jsonl against a reader opening both
  // files, so a reader sees either both before or both after it. Not `mu`: a reader
  // holds it only for two opens; taken after `mu` by the writer, never before it.
  mutable std::mutex gecmisMu;

  // ---- the mixing clock (karistirici.cpp) ----
  // One 20 ms pass over every call; the frames to send are left in `gidenSes`. Once the
  // clock runs, only its thread may call it: the clock seals and sends gidenSes after the
  // lock.
  void tikKilitli(std::uint32_t zamanDamgasi) REQUIRES(mu);
  // The same pass in parts, so that the clock never holds the lock long: tikBaslaKilitli
  // begins it; each karistirKilitli mixes the calls from number `sonraki` on until `bitis`
  // has passed and leaves in `sonraki` where to go on, returning true once every call is
  // mixed; tikBitirKilitli then hands the keys heard to the greetings. The lock may be let
  // go between the parts: calls that end meanwhile are skipped, calls that begin are mixed
  // when their number comes, and a leg moved to a call further on is not mixed twice.
  void tikBaslaKilitli(std::uint32_t zamanDamgasi) REQUIRES(mu);
  bool karistirKilitli(std::string& sonraki, std::chrono::steady_clock::time_point bitis) REQUIRES(mu);
  void tikBitirKilitli() REQUIRES(mu);
  struct GidenSes {
    UdpAdres adres;
    Baytlar datagram;  // filled by gidenSesiMuhurle
    std::shared_ptr<Baglanti> bag;  // whose key seals it; let go once sealed
    std::uint32_t jeton = 0;
    Cerceve kare{};
  };
  // Not guarded: written only by the pass, which once the clock runs only the clock's
  // thread calls; sealed and read by that thread right after the pass, without the lock
  // (before the clock runs, by whoever calls tikKilitli, under the lock).
  std::vector<GidenSes> gidenSes;  // filled by the pass, sent by the clock after the lock
  std::size_t gidenSesSayisi = 0;
  std::uint32_t gidenZaman = 0;  // the stamp of the latest pass
  // Queues `kare` for listener `dinleyen`'s device (by the pass).
  void gidenSesKoy(const Bacak& dinleyen, const Cerceve& kare);
  // Seals the frames of the latest pass into their datagrams.
  // The clock's thread after the lock: sealing is most of a pass's work and needs nothing
  // the lock guards (a connection's key is set before it logs in and never changes; each
  // datagram holds its connection).
  void gidenSesiMuhurle();
  // How late the clock's latest passes (at most 65,536) woke up, in microseconds, oldest
  // first.
  std::vector<std::uint32_t> tikGecikmeleri() const;
  // How long the same passes took, from their first part to their last, in microseconds.
  std::vector<std::uint32_t> tikSureleri() const;

  // ---- audio datagrams ----
  // Accepts one device datagram from `kaynak`; false when dropped. Takes the lock itself,
  // twice, and opens the datagram between.
  bool sesAl(std::span<const std::uint8_t> datagram, const UdpAdres& kaynak) EXCLUDES(mu);

 private:
  // The leg a datagram with this token and counter from `kaynak` may feed, or null.
  Bacak* sesBacagiKilitli(std::uint32_t jeton, std::uint64_t sayac, const UdpAdres& kaynak) REQUIRES(mu);

  explicit Santral(std::string veri);

  const std::string veri_;
  std::string jeton_;
  Anahtar kimlik_;
  std::string kimlikPkix_;
  mutable SiklikSiniri gunlukSiniri_{30, std::chrono::seconds(2)};
  // Declared last so that it is destroyed first: it finishes the queued files, and its
  // callbacks use the members above.
  std::unique_ptr<SiraliYazici> siraliYazici_;  // after the recording thread: its callbacks may queue
  std::unique_ptr<KayitYazici> kayitYazici_;

 public:
  // The AI links' tasks (yapayzeka.cpp). Declared last so that it is destroyed first: its
  // destructor stops every link and waits for the tasks, whose clean-up needs the rest.
  std::shared_ptr<YzGorevleri> yzGorevleri;
};

}  // namespace santral
