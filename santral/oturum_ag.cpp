// The socket side of a device session: framing, the signed key exchange, the reader loop
// and the sender task. Registration and everything under the lock is in oturum.cpp.
//
// Threading: a connection's reader and sender coroutines both run on the connection's
// strand, so the socket is only ever touched from one of them at a time; kapat() may be
// called from any thread and posts the socket's closing to that strand.
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>

#include "santral/ag_ic.h"
#include "santral/cikis_kuyrugu.h"
#include "santral/el_sikisma.h"
#include "santral/tasima.h"
#include "santral/temel/bicim.h"
#include "santral/temel/kodlama.h"

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;
using namespace std::chrono_literals;
using Saat = std::chrono::steady_clock;

namespace santral {
namespace {

// Wakes the sender when a message was queued; closed by kapat().
using Uyandir = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

class CihazBaglantisi : public Baglanti, public std::enable_shared_from_this<CihazBaglantisi> {
 public:
  CihazBaglantisi(tcp::socket s, SiraliYazici& y)
      : soket(std::move(s)), uyandir(soket.get_executor(), 1), yokla(soket.get_executor()), yazici(y) {}

  bool gonder(Mesaj m) override {
    KuyrukSonucu sonuc;
    {
      std::lock_guard k(kuyrukMu);
      if (kapandi) return false;
      // Each message carries the ordered writer's newest job at the time it was queued.
      sonuc = kuyruk.koy(std::move(m), yazici.konan());
    }
    if (sonuc == KuyrukSonucu::dolu) {
      kapat();
      return false;
    }
    uyandir.try_send(boost::system::error_code{});
    return true;
  }

  void yedekAyarla(std::size_t n) override {
    std::lock_guard k(kuyrukMu);
    kuyruk.yedekAyarla(n);
  }

  void kapat() override {
    {
      std::lock_guard k(kuyrukMu);
      if (kapandi) return;
      kapandi = true;
    }
    uyandir.close();  // wakes the sender, which then ends
    asio::post(soket.get_executor(), [ben = shared_from_this()] {
      boost::system::error_code ec;
      ben->soket.shutdown(tcp::socket::shutdown_both, ec);
      ben->soket.close(ec);
      ben->yokla.cancel();
    });
  }

  // The next message to write; nothing when the queue is empty or the link closed.
  std::optional<KuyrukOgesi> siradaki() {
    std::lock_guard k(kuyrukMu);
    if (kapandi) return std::nullopt;
    return kuyruk.al();
  }
  bool kapali() {
    std::lock_guard k(kuyrukMu);
    return kapandi;
  }

  tcp::socket soket;
  Uyandir uyandir;
  asio::steady_timer yokla;  // the probe clock; only touched on the strand
  SiraliYazici& yazici;  // a message waits for the writes queued before it (an SMS, a call's history)

 private:
  std::mutex kuyrukMu;  // a leaf lock: guards the two below
  bool kapandi = false;
  CikisKuyrugu kuyruk{kCikisKuyrugu};
};

// Reads "\n"-separated lines; a carriage return before the line feed is dropped.
class SatirOkuyucu {
 public:
  SatirOkuyucu() { tampon_.reserve(4096); }

  // The next line, or nothing when the stream ends, fails, the line is longer than `enUzun`
  // bytes or the deadline passes.
  asio::awaitable<std::optional<std::string>> oku(tcp::socket& s, Saat::time_point son,
                                                  std::size_t enUzun = kEnUzunSatir) {
    std::size_t n = tampon_.find('\n');
    if (n == std::string::npos) {
      if (tampon_.size() > enUzun) co_return std::nullopt;
      asio::steady_timer zaman(s.get_executor(), son);
      auto sonuc = co_await (asio::async_read_until(s, asio::dynamic_buffer(tampon_, enUzun + 1), '\n',
                                                    asio::as_tuple(asio::use_awaitable)) ||
                             zaman.async_wait(asio::as_tuple(asio::use_awaitable)));
      if (sonuc.index() == 1) {
        zamanDoldu_ = true;
        co_return std::nullopt;
      }
      auto [ec, m] = std::get<0>(sonuc);
      if (ec) co_return std::nullopt;
      n = m - 1;
    }
    if (n > enUzun) co_return std::nullopt;
    std::string satir = tampon_.substr(0, n);
    tampon_.erase(0, n + 1);
    if (!satir.empty() && satir.back() == '\r') satir.pop_back();
    co_return satir;
  }
  // The last oku() failed because its deadline passed.
  bool zamanDoldu() const { return zamanDoldu_; }

 private:
  std::string tampon_;
  bool zamanDoldu_ = false;
};

asio::awaitable<bool> yaz(tcp::socket& s, const std::string& veri, Saat::time_point son) {
  asio::steady_timer zaman(s.get_executor(), son);
  auto sonuc = co_await (asio::async_write(s, asio::buffer(veri), asio::as_tuple(asio::use_awaitable)) ||
                         zaman.async_wait(asio::as_tuple(asio::use_awaitable)));
  co_return sonuc.index() == 0 && !std::get<0>(std::get<0>(sonuc));
}

std::optional<Mesaj> coz(const std::optional<std::string>& satir) {
  Mesaj m;
  if (!satir || jsonOku(*satir, m)) return std::nullopt;
  return m;
}

// The sender: writes queued messages in order and closes on the close marker.
asio::awaitable<void> gonderici(std::shared_ptr<CihazBaglantisi> b, std::chrono::milliseconds yazmaSuresi) {
  for (;;) {
    auto oge = b->siradaki();
    if (!oge) {
      if (b->kapali()) co_return;
      auto [ec] = co_await b->uyandir.async_receive(asio::as_tuple(asio::use_awaitable));
      if (ec) co_return;  // closed
      continue;
    }
    co_await yazilmasiniBekle(b->yazici, oge->sira);
    const Mesaj& m = oge->m;
    if (m.t == kKapatIsareti) {
      b->kapat();
      co_return;
    }
    std::string satir = b->sifre->satirMuhurle(jsonYaz(m)) + "\n";
    if (!co_await yaz(b->soket, satir, Saat::now() + yazmaSuresi)) {
      b->kapat();
      co_return;
    }
  }
}

// Queues `yokla` at a fixed rate, so the device always has a reason to answer in time.
asio::awaitable<void> yoklayici(std::shared_ptr<CihazBaglantisi> b, std::chrono::milliseconds aralik) {
  auto sonraki = Saat::now() + aralik;
  for (;;) {
    b->yokla.expires_at(sonraki);
    auto [ec] = co_await b->yokla.async_wait(asio::as_tuple(asio::use_awaitable));
    if (ec || b->kapali()) co_return;
    sonraki += aralik;
    if (!b->gonder(mesaj("yokla"))) co_return;
  }
}

// The signed key exchange under one 20 s deadline; on success the connection carries its
// session cipher and identity fields. A refusal is logged and answered as it says.
asio::awaitable<bool> elSikis(Santral& s, CihazBaglantisi& b, SatirOkuyucu& okuyucu, bool& tasi,
                              const std::string& adres) {
  const auto son = Saat::now() + s.oturumSureleri.elSikisma;
  auto reddedildi = [&](const ElSikismaRet& r) -> asio::awaitable<bool> {
    if (!r.gunlukNedeni.empty()) s.redGunlukle(r.gunlukNedeni, adres);
    if (!r.cihazaHata.empty()) {
      Mesaj h = mesaj("hata");
      h.hata = r.cihazaHata;
      co_await yaz(b.soket, jsonYaz(h) + "\n", son);
    }
    co_return false;
  };
  ElSikisma es;
  auto merhaba = coz(co_await okuyucu.oku(b.soket, son, kEnUzunElSikismaSatiri));
  if (okuyucu.zamanDoldu()) co_return false;  // too slow: closed without a word
  auto soru = soruHazirla(s.kimlik(), s.kimlikPkix(), merhaba, es);
  if (!soru) co_return co_await reddedildi(soru.error());
  if (!co_await yaz(b.soket, jsonYaz(*soru) + "\n", son)) co_return false;
  auto cevap = coz(co_await okuyucu.oku(b.soket, son, kEnUzunElSikismaSatiri));
  if (okuyucu.zamanDoldu()) co_return false;
  auto sifre = cevapDogrula(es, cevap);
  if (!sifre) co_return co_await reddedildi(sifre.error());

  b.sifre = std::move(*sifre);
  b.anahtar = merhaba->anahtar;
  b.kod = merhaba->kod;
  b.ad = ilkKarakterler(merhaba->ad, 40);
  b.parmak = parmakIzi(es.pkix);
  b.sozcuk = sozcukler(es.pkix);
  tasi = merhaba->tasi;
  co_return true;
}

// The next sealed message of a logged-in connection, waiting at most the read deadline.
asio::awaitable<Sonuc<Mesaj>> sonrakiMesaj(Santral& s, CihazBaglantisi& b, SatirOkuyucu& okuyucu) {
  auto satir = co_await okuyucu.oku(b.soket, Saat::now() + s.oturumSureleri.okuma);
  if (!satir) co_return basarisiz(okuyucu.zamanDoldu() ? Hata(fmt::format("{} boyunca mesaj gelmedi", sureYazi(s.oturumSureleri.okuma)))
                                                        : Hata("bağlantı kapandı"));
  auto acik = b.sifre->satirAc(*satir);
  Mesaj m;
  if (!acik || jsonOku(*acik, m)) co_return basarisiz(Hata("şifreli satır bozuk"));
  co_return m;
}

}  // namespace

asio::awaitable<void> SantralAg::baglantiKabul(Santral& s, tcp::socket soket, BaglantiSayaci::Yer yer) {
  boost::system::error_code ec;
  auto uc = soket.remote_endpoint(ec);
  if (ec) co_return;
  auto b = std::make_shared<CihazBaglantisi>(std::move(soket), s.siraliYazici());
  b->ip = ipAdresi(uc.address());
  b->ipYazi = uc.address().is_v6() && uc.address().to_v6().is_v4_mapped()
                  ? asio::ip::make_address_v4(asio::ip::v4_mapped, uc.address().to_v6()).to_string()
                  : uc.address().to_string();
  const std::string adres = b->ipYazi + ":" + std::to_string(uc.port());
  // In its handshake the connection may be cut for a newcomer over the caps.
  if (!yer.bosta([w = std::weak_ptr<CihazBaglantisi>(b)] {
        if (auto c = w.lock()) c->kapat();
      })) {
    b->kapat();
    co_return;
  }

  SatirOkuyucu okuyucu;
  bool tasi = false;
  if (!co_await elSikis(s, *b, okuyucu, tasi, adres)) {
    b->kapat();
    co_return;
  }
  if (!yer.mesgul()) {  // cut for a newcomer just as the handshake ended
    b->kapat();
    co_return;
  }
  yer.birak();  // no longer counted among connections still in their handshake
  asio::co_spawn(b->soket.get_executor(), gonderici(b, s.oturumSureleri.yazma), asio::detached);
  asio::co_spawn(b->soket.get_executor(), yoklayici(b, s.oturumSureleri.yoklama), asio::detached);
  if (tasi) {
    // Moving an exchange over from the main phone: the connection is never registered.
    {
      auto alici = std::make_shared<TasimaAlici>(s, *b);
      if (alici->basla()) {
        for (;;) {
          auto m = co_await sonrakiMesaj(s, *b, okuyucu);
          if (!m) {
            alici->okumaHatasi(m.error());
            break;
          }
          const auto adim = alici->isle(*m);
          if (adim == TasimaAlici::Adim::devam) continue;
          if (adim == TasimaAlici::Adim::kur) {
            // Unpacked, checked and held for the owner off the strand, so that this
            // connection's writer can send the answers; meanwhile the phone's answers to
            // the probes keep the connection inside its read deadline. The thread keeps
            // what it uses alive should this task end first.
            alici->isBaslat(b);
            continue;
          }
          break;
        }
      }
    }
    asio::steady_timer bekle(b->soket.get_executor(), 500ms);  // lets the last answer go out
    co_await bekle.async_wait(asio::as_tuple(asio::use_awaitable));
    b->kapat();
    co_return;
  }
  s.kaydet(b);
  for (;;) {
    auto satir = co_await okuyucu.oku(b->soket, Saat::now() + s.oturumSureleri.okuma);
    if (!satir) break;
    auto acik = b->sifre->satirAc(*satir);
    Mesaj m;
    if (!acik || jsonOku(*acik, m)) {
      s.gunluk("şifreli satır bozuk, bağlantı kapatıldı: {} {}", b->parmak, b->ipYazi);
      break;
    }
    s.isle(b, m);
  }
  b->kapat();
  s.ayril(b);
}

}  // namespace santral
