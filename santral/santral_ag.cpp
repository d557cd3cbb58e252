// The exchange's sockets: Dinle, Adresler, Sun and the device accept loop.
// This unit and the other *_ag units are the only ones that include Boost.Asio.
#include "santral/ag_adres.h"
#include "santral/ag_ic.h"
#include "santral/ag_sistem.h"
#include "santral/ses_gonderici.h"
#include "santral/tasima.h"
#include "santral/temel/dosya.h"
#include "santral/temel/kodlama.h"

namespace asio = boost::asio;
using asio::ip::tcp;
using asio::ip::udp;

namespace santral {

void HataKuyrugu::koy(Hata h) {
  std::lock_guard k(mu_);
  if (kuyruk_.size() < 3) kuyruk_.push_back(std::move(h));
  cv_.notify_one();
}

Hata HataKuyrugu::bekle() {
  std::unique_lock k(mu_);
  cv_.wait(k, [&] { return !kuyruk_.empty(); });
  return kuyruk_.front();
}

BaglantiSayaci::BaglantiSayaci(std::size_t adresBasina, std::size_t toplam) : durum_(std::make_shared<Durum>()) {
  durum_->adresSiniri = adresBasina;
  durum_->toplamSiniri = toplam;
}

BaglantiSayaci::Karar BaglantiSayaci::al(const IpAdres& ip) {
  Karar karar;
  std::function<void()> kes;
  {
    std::lock_guard k(durum_->mu);
    Durum& d = *durum_;
    const bool adresDolu = d.adres[ip.bayt] >= d.adresSiniri;
    if (adresDolu || d.yerler.size() >= d.toplamSiniri) {
      // The oldest idle place: of the same address when that address is at its cap.
      auto eski = std::ranges::find_if(d.yerler, [&](const auto& y) {
        return y.second.bosta && (!adresDolu || y.second.adres == ip.bayt);
      });
      if (eski == d.yerler.end()) {
        if (d.adres[ip.bayt] == 0) d.adres.erase(ip.bayt);
        return karar;
      }
      kes = std::move(eski->second.kes);
      auto a = d.adres.find(eski->second.adres);
      if (--a->second == 0) d.adres.erase(a);
      d.yerler.erase(eski);
      karar.yerineKesildi = true;
    }
    ++d.adres[ip.bayt];
    const std::uint64_t no = ++d.sira;
    d.yerler.emplace(no, Kayit{ip.bayt});
    karar.yer = Yer(durum_, no);
  }
  if (kes) kes();
  return karar;
}

void BaglantiSayaci::Yer::birak() {
  if (!durum_) return;
  // This may be the last holder of the shared state (the counter went first): it must
  // outlive the lock on its own mutex.
  const std::shared_ptr<Durum> d = std::move(durum_);
  std::lock_guard k(d->mu);
  // A place cut for a newcomer was given back then.
  if (auto y = d->yerler.find(no_); y != d->yerler.end()) {
    auto a = d->adres.find(y->second.adres);
    if (--a->second == 0) d->adres.erase(a);
    d->yerler.erase(y);
  }
}

bool BaglantiSayaci::Yer::bosta(std::function<void()> kes) {
  if (!durum_) return false;
  std::lock_guard k(durum_->mu);
  auto y = durum_->yerler.find(no_);
  if (y == durum_->yerler.end()) return false;
  y->second.bosta = true;
  y->second.kes = std::move(kes);
  return true;
}

bool BaglantiSayaci::Yer::mesgul() {
  if (!durum_) return false;
  std::lock_guard k(durum_->mu);
  auto y = durum_->yerler.find(no_);
  if (y == durum_->yerler.end()) return false;
  y->second.bosta = false;
  y->second.kes = {};
  return true;
}

BaglantiSayaci::Yer& BaglantiSayaci::Yer::operator=(Yer&& o) noexcept {
  if (this != &o) {
    birak();
    durum_ = std::move(o.durum_);
    no_ = o.no_;
  }
  return *this;
}

IpAdres ipAdresi(const asio::ip::address& a) {
  IpAdres ip;
  auto v6 = a.is_v4() ? asio::ip::make_address_v6(asio::ip::v4_mapped, a.to_v4()) : a.to_v6();
  ip.bayt = v6.to_bytes();
  return ip;
}

Santral::Santral(std::string veri) : ag_(std::make_unique<Ag>()), veri_(std::move(veri)) {}
// Only tests destroy an exchange: the host ends the process instead.
Santral::~Santral() {
  tasimaDurdur(*this);  // its thread still uses the connection and the log
  ag_->durdur = true;
  ag_->io.stop();
  for (auto& is : ag_->isler) is.join();
}

namespace {

Hata dinleTcp(tcp::acceptor& a, const std::string& adres) {
  auto uc = tcpUcu(adres);
  if (!uc) return sar("listen tcp " + adres, uc.error());
  boost::system::error_code ec;
  a.open(uc->protocol(), ec);
  if (!ec && uc->address().is_v6()) a.set_option(asio::ip::v6_only(false), ec);
  if (!ec) ec = dinlemeyeHazirlaAsio(a.native_handle(), true);
  if (!ec) a.bind(*uc, ec);
  if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    a.close();
    return "listen tcp " + adres + ": " + ec.message();
  }
  return {};
}

Hata dinleUdp(udp::socket& s, const std::string& adres, unsigned short tcpKapisi) {
  auto uc = udpUcu(adres);
  if (!uc) return sar("listen udp " + adres, uc.error());
  // Phones send their audio to the device port: with port 0 the UDP socket takes the
  // port the TCP listener got.
  if (uc->port() == 0) uc->port(tcpKapisi);
  boost::system::error_code ec;
  s.open(uc->protocol(), ec);
  if (!ec && uc->address().is_v6()) s.set_option(asio::ip::v6_only(false), ec);
  if (!ec) ec = dinlemeyeHazirlaAsio(s.native_handle(), false);
  if (!ec) s.bind(*uc, ec);
  if (ec) {
    s.close();
    return "listen udp " + adres + ": " + ec.message();
  }
  return {};
}

}  // namespace

Hata Santral::Dinle(const std::string& cihazTcp, const std::string& cihazUdp, const std::string& yonetim) {
  if (Hata h = dinleTcp(ag_->cihazTcp, cihazTcp)) return h;
  if (Hata h = dinleUdp(ag_->cihazUdp, cihazUdp, ag_->cihazTcp.local_endpoint().port())) return h;
  if (Hata h = dinleTcp(ag_->yon, yonetim)) return h;
  jeton_ = base64Url(rastgeleBaytlar(24));
  return atomikYaz(yolBirlestir(veri_, "yonetim.jeton"), jeton_, kSahipDosya);
}

BagliAdresler Santral::Adresler() const {
  boost::system::error_code ec;
  return {uctanYazi(ag_->cihazTcp.local_endpoint(ec)), uctanYazi(ag_->cihazUdp.local_endpoint(ec)),
          uctanYazi(ag_->yon.local_endpoint(ec))};
}

namespace {

// Whether accepting may go on after `ec` (see kabulHatasiGecici of ag_sistem.h).
bool kabulHatasiGecici(const boost::system::error_code& ec) {
  return ec.category() == boost::system::system_category() && santral::kabulHatasiGecici(ec.value());
}

// Accepts device connections; each runs on a strand of its own. One beyond the handshake
// caps takes the place of the oldest connection still in its handshake (from its own
// address when that address is at its cap).
asio::awaitable<void> kabulDongusu(Santral& s) {
  co_await SantralAg::kabulEt(s, SantralAg::ag(s).cihazTcp, SantralAg::ag(s).elSikismamis,
                              "el sıkışması bitmemiş bağlantı çok", [&s](tcp::socket soket, BaglantiSayaci::Yer yer) {
                                auto yurutucu = soket.get_executor();
                                asio::co_spawn(yurutucu, SantralAg::baglantiKabul(s, std::move(soket), std::move(yer)),
                                               asio::detached);
                              });
}

}  // namespace

asio::awaitable<void> SantralAg::kabulEt(Santral& s, tcp::acceptor& a, BaglantiSayaci& sayac, std::string_view kalabalik,
                                         std::function<void(tcp::socket, BaglantiSayaci::Yer)> bagla) {
  using namespace std::chrono_literals;
  auto& ag = *s.ag_;
  std::chrono::milliseconds bekleme = 0ms;
  for (;;) {
    auto [ec, soket] = co_await a.async_accept(asio::make_strand(ag.io), asio::as_tuple(asio::use_awaitable));
    if (!ec) {
      bekleme = 0ms;
      boost::system::error_code e;
      auto uc = soket.remote_endpoint(e);
      if (e) continue;
      auto karar = sayac.al(ipAdresi(uc.address()));
      if (karar.yerineKesildi) s.gunluk("{}, en eski boştaki kapatıldı, yerine: {}", kalabalik, uctanYazi(uc));
      if (karar.yer) bagla(std::move(soket), std::move(*karar.yer));
      else s.gunluk("{}, yenisi kapatıldı: {}", kalabalik, uctanYazi(uc));
      continue;
    }
    if (!kabulHatasiGecici(ec)) {
      ag.hatalar.koy("accept tcp: " + ec.message());
      co_return;
    }
    bekleme = std::clamp(bekleme * 2, std::chrono::milliseconds(100ms), std::chrono::milliseconds(1s));
    s.gunluk("bağlantı kabul edilemedi ({}), {} ms sonra yeniden denenecek", ec.message(), bekleme.count());
    asio::steady_timer zaman(a.get_executor(), bekleme);
    co_await zaman.async_wait(asio::as_tuple(asio::use_awaitable));
  }
}

asio::awaitable<void> SantralAg::udpDinle(Santral& s) {
  auto& soket = s.ag_->cihazUdp;
  std::array<std::uint8_t, 2048> tampon;  // allocated once, reused for every datagram
  udp::endpoint kaynak;
  for (;;) {
    auto [ec, n] = co_await soket.async_receive_from(asio::buffer(tampon), kaynak, asio::as_tuple(asio::use_awaitable));
    if (ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor || !soket.is_open()) {
      s.ag_->hatalar.koy("read udp: " + ec.message());
      co_return;
    }
    if (ec) continue;  // a datagram that did not fit, or a passing error: dropped
    UdpAdres adres{ipAdresi(kaynak.address()), kaynak.port()};
    s.sesAl(std::span(tampon.data(), n), adres);
  }
}

namespace {

// The call timer: a steady_timer on the I/O context. Stopping it cancels the wait; the
// generation check in the action covers one that already fired and waits for the lock.
class AgCagriZamani : public CagriZamani {
 public:
  AgCagriZamani(asio::io_context& io, std::chrono::milliseconds sure) : zaman(io, sure) {}
  void durdur() override { zaman.cancel(); }
  asio::steady_timer zaman;
};

}  // namespace

void Santral::zamanlaKilitli(Cagri& c, std::chrono::milliseconds sure, std::function<void(Cagri&)> eylem) {
  zamaniDurdurKilitli(c);
  auto zaman = std::make_unique<AgCagriZamani>(ag_->io, sure);
  zaman->zaman.async_wait([this, no = c.no, nesil = c.nesil, eylem = std::move(eylem)](boost::system::error_code ec) {
    if (ec) return;
    KilitTut kilit(mu);
    auto it = cagriAlani.cagrilar.find(no);
    if (it == cagriAlani.cagrilar.end() || it->second->nesil != nesil) return;
    eylem(*it->second);
  });
  c.zaman = std::move(zaman);
}

namespace {

std::uint32_t mikrosaniye(std::chrono::steady_clock::duration d) {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
  return static_cast<std::uint32_t>(std::clamp<long long>(us, 0, UINT32_MAX));
}

}  // namespace

void TikOlcusu::ekle(std::uint32_t deger) {
  std::lock_guard k(mu_);
  halka_[sayi_++ % halka_.size()] = deger;
}

std::vector<std::uint32_t> TikOlcusu::son() const {
  std::lock_guard k(mu_);
  if (sayi_ <= halka_.size()) return {halka_.begin(), halka_.begin() + static_cast<std::ptrdiff_t>(sayi_)};
  std::vector<std::uint32_t> v(halka_.size());
  auto eski = halka_.begin() + static_cast<std::ptrdiff_t>(sayi_ % halka_.size());
  std::rotate_copy(halka_.begin(), eski, halka_.end(), v.begin());
  return v;
}

// The mixing clock: one pass every 20 ms on absolute deadlines; a tick that falls due
// while the previous one still runs is skipped, not queued. The pass runs under the lock,
// in parts; its datagrams are sealed and leave after it.
void SantralAg::karistirici(Santral& s) {
  Santral::Ag& ag = *s.ag_;
  using Saat = std::chrono::steady_clock;
  constexpr auto kAralik = std::chrono::milliseconds(20);
  constexpr auto kParca = std::chrono::microseconds(100);
  SesGonderici gonderici(ag.cihazUdp.native_handle(), ag.cihazUdp.local_endpoint().address().is_v6());
  s.gunluk("karıştırıcı saati: {}", saatOnceligiAl());
  {
    KilitTut kilit(s.mu);
    s.cagriAlani.saatIsi = std::this_thread::get_id();
  }
  TikBekleyici bekleyici;
  auto sonraki = Saat::now();
  while (!ag.durdur) {
    sonraki += kAralik;
    if (auto simdi = Saat::now(); simdi > sonraki) sonraki += (simdi - sonraki) / kAralik * kAralik;
    bekleyici.bekle(sonraki);
    ag.gecikmeler.ekle(mikrosaniye(Saat::now() - sonraki));
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
    // The pass holds the lock for at most about kParca at a time, so that a device's
    // command or datagram waits for it no longer than that.
    const auto bas = Saat::now();
    {
      KilitTut kilit(s.mu);
      s.tikBaslaKilitli(static_cast<std::uint32_t>(ms.count()));
    }
    std::string kaldigi;  // the call number the pass goes on from
    for (bool bitti = false; !bitti;) {
      KilitTut kilit(s.mu);
      bitti = s.karistirKilitli(kaldigi, Saat::now() + kParca);
      if (bitti) s.tikBitirKilitli();
    }
    ag.sureler.ekle(mikrosaniye(Saat::now() - bas));  // its own mutex: not taken under the exchange's lock
    // gidenSes is written only by the pass, which only this thread runs.
    s.gidenSesiMuhurle();
    gonderici.gonder(std::span(s.gidenSes.data(), s.gidenSesSayisi));
  }
}

std::vector<std::uint32_t> Santral::tikGecikmeleri() const { return ag_->gecikmeler.son(); }
std::vector<std::uint32_t> Santral::tikSureleri() const { return ag_->sureler.son(); }

Hata Santral::Sun() {
  asio::co_spawn(ag_->io, kabulDongusu(*this), asio::detached);
  asio::co_spawn(ag_->io, SantralAg::udpDinle(*this), asio::detached);
  asio::co_spawn(ag_->io, SantralAg::yonetimSun(*this), asio::detached);
  ag_->isler.emplace_back([this] { SantralAg::karistirici(*this); });
  for (int i = 0; i < 2; ++i)
    ag_->isler.emplace_back([this] {
      auto is = asio::make_work_guard(ag_->io);
      ag_->io.run();
    });
  return ag_->hatalar.bekle();
}

void Santral::Durdur(const std::string& neden) { ag_->hatalar.koy(neden); }

}  // namespace santral
