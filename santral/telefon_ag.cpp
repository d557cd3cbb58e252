// The computer's phone link: the management window's softphone over one WebSocket on the
// management port. After the 101 reply the connection is a device link like a phone's,
// without the handshake or the session cipher: device messages one per text frame, audio
// frames as 644-byte binary frames (the leg's token big-endian, then 320 samples
// little-endian) both ways. Frames are taken and made in ws_cerceve.cpp; the device
// record and the login in yonetim_ayar.cpp.
//
// Threading: the read loop and the writer run on the connection's strand, and only they
// touch the socket; a write holds the link's write lock (a one-place channel on the strand)
// so that the read loop's pong and close replies never split a frame of the writer's.
// gonder and the audio sink may be called from any thread (the sink by the mixing pass,
// under the exchange's lock): they only queue under the link's own small lock, without
// waiting, and wake the writer. kapat() may be called from any thread.
#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/channel.hpp>

#include "santral/ag_ic.h"
#include "santral/cikis_kuyrugu.h"
#include "santral/ws_cerceve.h"
#include "santral/yonetim.h"
#include "santral/yonetim_ayar.h"

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;
using Saat = std::chrono::steady_clock;

namespace santral {
namespace {

constexpr std::size_t kSesKuyrugu = 25;                  // audio payloads waiting for the writer
constexpr std::size_t kSesYuku = 4 + 2 * kCerceveOrnek;  // an audio frame's payload: 644 bytes
constexpr std::size_t kOkumaParcasi = 16 * 1024;         // bytes asked of the socket at a time

using SesYuku = std::array<std::uint8_t, kSesYuku>;
using Uyandir = asio::experimental::concurrent_channel<void(boost::system::error_code)>;
using YazmaKilidi = asio::experimental::channel<void(boost::system::error_code)>;

class BilgisayarBaglantisi : public Baglanti, public std::enable_shared_from_this<BilgisayarBaglantisi> {
 public:
  BilgisayarBaglantisi(tcp::socket s, SiraliYazici& y)
      : soket(std::move(s)), uyandir(soket.get_executor(), 1), yazmaKilidi(soket.get_executor(), 1), yazici(y) {
    ad = "Bu bilgisayar";
    ip = ipAdresi(asio::ip::make_address_v4("127.0.0.1"));
    ipYazi = "127.0.0.1";
    ses = [this](std::uint32_t jeton, std::span<const std::int16_t> ornekler) { sesKoy(jeton, ornekler); };
  }

  bool gonder(Mesaj m) override {
    {
      std::lock_guard k(kuyrukMu);
      if (kapandi) return false;
      // Each message carries the ordered writer's newest job at the time it was queued.
      if (mesajlar.koy(std::move(m), yazici.konan()) != KuyrukSonucu::dolu) {
        uyandir.try_send(boost::system::error_code{});
        return true;
      }
    }
    kapat();
    return false;
  }

  void yedekAyarla(std::size_t n) override {
    std::lock_guard k(kuyrukMu);
    mesajlar.yedekAyarla(n);
  }

  void kapat() override {
    {
      std::lock_guard k(kuyrukMu);
      if (kapandi) return;
      kapandi = true;
    }
    uyandir.close();  // the stop signal: the writer ends
    asio::post(soket.get_executor(), [ben = shared_from_this()] {
      boost::system::error_code ec;
      ben->soket.shutdown(tcp::socket::shutdown_both, ec);
      ben->soket.close(ec);
    });
  }

  // The audio sink: encodes the frame and queues it, dropped when 25 wait already.
  void sesKoy(std::uint32_t jeton, std::span<const std::int16_t> ornekler) {
    SesYuku yuk;
    for (int i = 0; i < 4; ++i) yuk[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(jeton >> (24 - 8 * i));
    for (std::size_t i = 0; i < kCerceveOrnek && i < ornekler.size(); ++i) {
      const auto o = static_cast<std::uint16_t>(ornekler[i]);
      yuk[4 + 2 * i] = static_cast<std::uint8_t>(o & 0xFF);
      yuk[5 + 2 * i] = static_cast<std::uint8_t>(o >> 8);
    }
    {
      std::lock_guard k(kuyrukMu);
      if (kapandi || sesSayisi == kSesKuyrugu) return;
      sesler[(sesBasi + sesSayisi) % kSesKuyrugu] = yuk;
      ++sesSayisi;
    }
    uyandir.try_send(boost::system::error_code{});
  }

  // Writes one whole frame (or the 101 reply) under the write lock within `sure`. On the
  // strand only.
  asio::awaitable<bool> yaz(const std::string& veri, std::chrono::milliseconds sure) {
    auto [kilit] = co_await yazmaKilidi.async_send(boost::system::error_code{}, asio::as_tuple(asio::use_awaitable));
    if (kilit) co_return false;
    asio::steady_timer zaman(soket.get_executor(), sure);
    auto sonuc = co_await (asio::async_write(soket, asio::buffer(veri), asio::as_tuple(asio::use_awaitable)) ||
                           zaman.async_wait(asio::as_tuple(asio::use_awaitable)));
    yazmaKilidi.try_receive([](boost::system::error_code) {});  // let the lock go
    co_return sonuc.index() == 0 && !std::get<0>(std::get<0>(sonuc));
  }

  tcp::socket soket;
  Uyandir uyandir;          // wakes the writer; closed by kapat()
  YazmaKilidi yazmaKilidi;  // holds a value while a write is under way; the strand only
  SiraliYazici& yazici;     // a message waits for the writes queued before it

  // ---- guarded by kuyrukMu ----
  std::mutex kuyrukMu;
  bool kapandi = false;
  CikisKuyrugu mesajlar{kCikisKuyrugu};
  std::array<SesYuku, kSesKuyrugu> sesler;                // a ring: sesSayisi from sesBasi on
  std::size_t sesBasi = 0, sesSayisi = 0;
};

// The writer: audio frames and messages in turn while both wait, until the stop signal,
// the close marker or a failed write.
asio::awaitable<void> yazici(std::shared_ptr<BilgisayarBaglantisi> b, std::chrono::milliseconds sure) {
  bool sesSirasi = true;
  for (;;) {
    std::optional<SesYuku> ses;
    std::optional<KuyrukOgesi> mesaj;
    {
      std::lock_guard k(b->kuyrukMu);
      if (b->kapandi) co_return;
      if (b->sesSayisi > 0 && (sesSirasi || b->mesajlar.bos())) {
        ses = b->sesler[b->sesBasi];
        b->sesBasi = (b->sesBasi + 1) % kSesKuyrugu;
        --b->sesSayisi;
      } else {
        mesaj = b->mesajlar.al();
      }
    }
    std::string cerceve;
    if (ses) {
      cerceve = wsCerceve(kWsIkili, std::string_view(reinterpret_cast<const char*>(ses->data()), ses->size()));
      sesSirasi = false;
    } else if (mesaj) {
      co_await yazilmasiniBekle(b->yazici, mesaj->sira);
      if (mesaj->m.t == kKapatIsareti) {
        b->kapat();
        co_return;
      }
      cerceve = wsCerceve(kWsMetin, jsonYaz(mesaj->m));
      sesSirasi = true;
    } else {
      auto [ec] = co_await b->uyandir.async_receive(asio::as_tuple(asio::use_awaitable));
      if (ec) co_return;  // stopped
      continue;
    }
    if (!co_await b->yaz(cerceve, sure)) {
      b->kapat();
      co_return;
    }
  }
}

// Reads client frames; holds at most one frame's bytes and one read's more.
class CerceveOkuyucu {
 public:
  explicit CerceveOkuyucu(std::string okunmus) : tampon_(std::move(okunmus)) {}

  // The next frame; an error when the stream fails or ends, a frame is refused, or the
  // deadline passes.
  asio::awaitable<Sonuc<WsCerceve>> oku(tcp::socket& s, Saat::time_point son) {
    for (;;) {
      auto c = wsCerceveAl(tampon_);
      if (!c) co_return basarisiz(c.error());
      if (*c) co_return std::move(**c);
      const std::size_t eski = tampon_.size();
      tampon_.resize(eski + kOkumaParcasi);
      asio::steady_timer zaman(s.get_executor(), son);
      auto sonuc = co_await (s.async_read_some(asio::buffer(tampon_.data() + eski, kOkumaParcasi),
                                               asio::as_tuple(asio::use_awaitable)) ||
                             zaman.async_wait(asio::as_tuple(asio::use_awaitable)));
      if (sonuc.index() == 1) co_return basarisiz("zaman aşımı");
      auto [ec, n] = std::get<0>(sonuc);
      tampon_.resize(eski + n);
      if (ec) co_return basarisiz(ec.message());
    }
  }

 private:
  std::string tampon_;
};

// An audio frame from the window: its samples join the leg's incoming queue if the leg
// is one of this link's (the oldest waiting frame makes room). Decoded before the lock.
void sesAl(Santral& s, const std::shared_ptr<Baglanti>& b, std::string_view yuk) EXCLUDES(s.mu) {
  const auto bayt = [&](std::size_t i) { return static_cast<std::uint8_t>(yuk[i]); };
  const std::uint32_t jeton = (std::uint32_t{bayt(0)} << 24) | (std::uint32_t{bayt(1)} << 16) |
                              (std::uint32_t{bayt(2)} << 8) | bayt(3);
  Ornekler kare(kCerceveOrnek);
  for (std::size_t i = 0; i < kCerceveOrnek; ++i)
    kare[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(bayt(4 + 2 * i) | (bayt(5 + 2 * i) << 8)));
  Ornekler atilan;  // freed after the lock
  KilitTut kilit(s.mu);
  auto it = s.cihazAlani.jetonlar.find(jeton);
  if (it == s.cihazAlani.jetonlar.end() || it->second->baglanti != b) return;
  Bacak& bacak = *it->second;
  if (bacak.gelen.size() >= kGelenSiniri) {
    atilan = std::move(bacak.gelen.front());
    bacak.gelen.pop_front();
  }
  bacak.gelen.push_back(std::move(kare));
}

}  // namespace

asio::awaitable<void> SantralAg::telefonSun(Santral& s, tcp::socket soket, std::string okunmus, const Yanit& y) {
  auto b = std::make_shared<BilgisayarBaglantisi>(std::move(soket), s.siraliYazici());
  std::string cevap = "HTTP/1.1 101 Switching Protocols\r\n";
  for (const auto& [ad, deger] : y.baslik) cevap += ad + ": " + deger + "\r\n";
  cevap += "\r\n";
  if (!co_await b->yaz(cevap, s.oturumSureleri.yazma)) {
    b->kapat();
    co_return;
  }
  asio::co_spawn(b->soket.get_executor(), yazici(b, s.oturumSureleri.yazma), asio::detached);
  if (Hata h = yerelGiris(s, b)) {
    reddet(*b, h.mesaj);  // the writer sends it, then closes
    co_return;
  }
  CerceveOkuyucu okuyucu(std::move(okunmus));
  for (bool devam = true; devam;) {
    auto c = co_await okuyucu.oku(b->soket, Saat::now() + s.oturumSureleri.okuma);
    if (!c) break;
    switch (c->kod) {
      case kWsMetin: {
        Mesaj m;
        if (!jsonOku(c->yuk, m)) s.isle(b, m);  // one that does not decode is skipped
        break;
      }
      case kWsIkili:
        if (c->yuk.size() == kSesYuku) sesAl(s, b, c->yuk);
        break;
      case kWsPing:
        devam = co_await b->yaz(wsCerceve(kWsPong, c->yuk), s.oturumSureleri.yazma);
        break;
      case kWsKapat:
        co_await b->yaz(wsCerceve(kWsKapat, {}), s.oturumSureleri.yazma);
        devam = false;
        break;
      default:  // a pong
        break;
    }
  }
  b->kapat();
  s.ayril(b);
}

}  // namespace santral
