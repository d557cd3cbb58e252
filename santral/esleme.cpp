/*
 * Works out at which IPv4 addresses phones can reach the exchange and turns them into pairing
 * links and QR codes. Interface addresses are filtered and ranked, the main phone's adresler.txt
 * is merged in, the device port is appended, and teklifKur builds the offer from the result. The
 * file's text is kept per data folder behind its own mutex, so that ipler can answer under the
 * exchange's lock without reading the disk.
 */
#include "santral/esleme.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>
#include <mutex>

#include <boost/asio/ip/address.hpp>

#include "santral/qr.h"
#include "santral/santral.h"
#include "santral/sifre.h"
#include "santral/temel/dosya.h"
#include "santral/temel/ipv4.h"
#include "santral/temel/kodlama.h"

namespace santral {
namespace {

constexpr std::string_view kLinkBasi = "vemtar-santral://esle?a=";

bool aralikta(std::uint32_t a, std::uint32_t ag, int onek) {
  const std::uint32_t maske = onek == 0 ? 0 : ~std::uint32_t{0} << (32 - onek);
  return (a & maske) == (ag & maske);
}

bool ozel(std::uint32_t a) {
  return aralikta(a, 0x0A000000, 8) || aralikta(a, 0xAC100000, 12) || aralikta(a, 0xC0A80000, 16);
}

bool tailscale(std::uint32_t a) { return aralikta(a, 0x64400000, 10); }

// The dotted form of an IPv4 address, also when written in IPv6 form (::ffff:a.b.c.d);
// empty for anything else.
std::string ipv4Bicimi(const std::string& ip) {
  if (ipv4Oku(ip)) return ip;
  boost::system::error_code ec;
  const auto a6 = boost::asio::ip::make_address_v6(ip, ec);
  if (ec || !a6.is_v4_mapped()) return {};
  return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, a6).to_string();
}

int derece(std::string_view ip) {
  if (ip.starts_with("192.168.137.")) return 2;
  if (ip.starts_with("192.168.")) return 0;
  if (ip.starts_with("10.")) return 1;
  if (tailscaleAdresi(ip)) return 3;
  return 2;
}

}  // namespace

bool ozelAdres(std::string_view ip) {
  auto a = ipv4Oku(ip);
  return a && ozel(*a);
}

bool tailscaleAdresi(std::string_view ip) {
  auto a = ipv4Oku(ip);
  return a && tailscale(*a);
}

std::string agTuru(std::string_view ip) { return tailscaleAdresi(ip) ? "tailscale" : "ev"; }

std::vector<std::string> yerelAdresleriSirala(const std::string& tercihli, const std::vector<ArayuzAdresi>& arayuzler) {
  std::vector<std::string> liste;
  // A preferred address outside the private ranges gets no special place; a Tailscale one can
  // still enter through the interface list, with rank 3.
  const bool tercihliVar = ozelAdres(tercihli);
  if (tercihliVar) liste.push_back(tercihli);
  for (const ArayuzAdresi& a : arayuzler) {
    // An address on an interface that is down cannot be reached.
    if (!a.acik) continue;
    std::string ip = ipv4Bicimi(a.ip);
    if (ip.empty() || !(ozelAdres(ip) || tailscaleAdresi(ip))) continue;
    if (std::find(liste.begin(), liste.end(), ip) != liste.end()) continue;
    liste.push_back(std::move(ip));
  }
  // The rank -1 keeps the preferred address ahead even of 192.168.x, which has 0. The sort must be
  // stable, since equal ranks keep the order of the interfaces.
  std::stable_sort(liste.begin(), liste.end(), [&](const std::string& x, const std::string& y) {
    auto sira = [&](const std::string& ip) { return tercihliVar && ip == tercihli ? -1 : derece(ip); };
    return sira(x) < sira(y);
  });
  return liste;
}

std::vector<std::string> yerelAdresler() { return yerelAdresleriSirala(tercihliAdres(), arayuzAdresleri()); }

std::vector<std::string> telefonAdresleriEkle(std::vector<std::string> liste, std::string_view dosyaMetni) {
  constexpr std::string_view kBosluk = " \t\n\r\v\f";
  std::size_t i = 0;
  // The limit only stops adding: a list that already holds eight or more is returned uncut, though
  // still regrouped below.
  while (liste.size() < kTelefonAdresSiniri) {
    i = dosyaMetni.find_first_not_of(kBosluk, i);
    if (i == std::string_view::npos) break;
    std::size_t son = dosyaMetni.find_first_of(kBosluk, i);
    if (son == std::string_view::npos) son = dosyaMetni.size();
    std::string alan(dosyaMetni.substr(i, son - i));
    i = son;
    if (!(ozelAdres(alan) || tailscaleAdresi(alan))) continue;
    if (std::find(liste.begin(), liste.end(), alan) != liste.end()) continue;
    liste.push_back(std::move(alan));
  }
  std::stable_partition(liste.begin(), liste.end(), [](const std::string& ip) { return !tailscaleAdresi(ip); });
  return liste;
}

std::vector<std::string> ipler(const Santral& s) { return ipler(s, yerelAdresler()); }

namespace {

// adresler.txt as last read, per data folder: under the exchange's lock the welcome
// message takes its addresses from here instead of the disk.
std::mutex adresDosyasiMu;
// The caller must hold adresDosyasiMu, also while it uses the returned reference.
std::map<std::string, std::string>& adresDosyalari() {
  static std::map<std::string, std::string> m;
  return m;
}

}  // namespace

// The disk is read before the mutex is taken, so a slow read does not hold up the others. A failed
// read stores an empty text in place of the older one. The returned copy is made while the mutex
// is still held.
std::string adresDosyasiniOku(const Santral& s) {
  auto metin = dosyaOku(yolBirlestir(s.veriKlasoru(), "adresler.txt"));
  std::string icerik = metin ? std::move(*metin) : std::string();
  std::lock_guard k(adresDosyasiMu);
  return adresDosyalari()[s.veriKlasoru()] = std::move(icerik);
}

std::vector<std::string> ipler(const Santral& s, std::vector<std::string> yerel) {
  if (!s.Telefonda) return yerel;
  std::string metin;
  if (!SantralKilidi::tutuluyor()) {
    metin = adresDosyasiniOku(s);
  } else {
    // If the file was not read before for this folder, operator[] adds an empty text and no
    // address is gained from it.
    std::lock_guard k(adresDosyasiMu);
    metin = adresDosyalari()[s.veriKlasoru()];
  }
  return telefonAdresleriEkle(std::move(yerel), metin);
}

std::string cihazAdresi(std::string_view ip, int port) {
  std::string p = std::to_string(port);
  if (ip.find(':') != std::string_view::npos) return "[" + std::string(ip) + "]:" + p;
  return std::string(ip) + ":" + p;
}

int cihazPortu(const Santral& s) {
  const std::string adres = s.Adresler().cihazTcp;
  // The last colon is the one before the port, also in a form such as "[::1]:17200". Anything but
  // a whole number from 0 to 65535 after it gives 0, which callers treat as not listening.
  const auto iki = adres.rfind(':');
  if (iki == std::string::npos) return 0;
  int port = 0;
  const char* bas = adres.data() + iki + 1;
  const char* son = adres.data() + adres.size();
  auto [p, hata] = std::from_chars(bas, son, port);
  if (hata != std::errc() || p != son || port < 0 || port > 65535) return 0;
  return port;
}

std::vector<std::string> adresler(const Santral& s) {
  const int port = cihazPortu(s);
  if (port == 0) return {};
  std::vector<std::string> sonuc;
  for (const std::string& ip : ipler(s)) sonuc.push_back(cihazAdresi(ip, port));
  return sonuc;
}

std::string eslemeLinki(std::string_view adres, std::string_view kod, std::string_view parmak) {
  std::string l(kLinkBasi);
  l.append(adres).append("&k=").append(kod).append("&p=").append(parmak);
  return l;
}

std::string birlesikLink(std::string_view ilk, const std::vector<std::string>& digerleri, std::string_view kod,
                         std::string_view parmak) {
  std::string l(kLinkBasi);
  l.append(ilk).append("&y=");
  for (std::size_t i = 0; i < digerleri.size(); ++i) l.append(i ? "," : "").append(digerleri[i]);
  l.append("&k=").append(kod).append("&p=").append(parmak);
  return l;
}

std::string qrVeriAdresi(std::string_view metin) {
  auto svg = qrSVG(metin);
  if (!svg) return {};
  return "data:image/svg+xml;base64," + base64(baytlar(*svg));
}

EslemeTeklifi teklifKur(const std::string& kod, const std::string& parmak, const std::vector<std::string>& ipler,
                        int port) {
  EslemeTeklifi t;
  t.kod = kod;
  std::vector<std::string> adres, link, qr, tur;
  if (port > 0) {
    // Nothing is pushed until the QR code exists, so index i means the same address in all four
    // lists.
    for (const std::string& ip : ipler) {
      std::string a = cihazAdresi(ip, port);
      std::string l = eslemeLinki(a, kod, parmak);
      std::string q = qrVeriAdresi(l);
      if (q.empty()) continue;  // the link does not fit a QR code
      adres.push_back(std::move(a));
      link.push_back(std::move(l));
      qr.push_back(std::move(q));
      tur.push_back(agTuru(ip));
    }
  }

  if (adres.size() > 1) {
    std::vector<std::string> digerleri;
    // Starts at 1 because adres[0] is always the link's "a". Tailscale addresses go to the front
    // since the loop below drops from the back.
    for (const char* hangi : {"tailscale", "ev"})
      for (std::size_t i = 1; i < adres.size(); ++i)
        if (tur[i] == hangi) digerleri.push_back(adres[i]);
    // If not even one other address fits, the list runs empty and both combined fields stay "".
    while (!digerleri.empty()) {
      std::string l = birlesikLink(adres[0], digerleri, kod, parmak);
      std::string q = qrVeriAdresi(l);
      if (!q.empty()) {
        t.birlesik = std::move(l);
        t.birlesikQr = std::move(q);
        break;
      }
      digerleri.pop_back();
    }
  }

  if (!adres.empty()) {
    t.adresler = std::move(adres);
    t.baglantilar = std::move(link);
    t.qr = std::move(qr);
    t.turler = std::move(tur);
  }
  return t;
}

EslemeTeklifi eslemeTeklifi(Santral& s) {
  std::string kod;
  {
    // The lock ends with this block, so ipler below runs without it and reads adresler.txt afresh
    // instead of using the kept text.
    KilitTut kilit(s.mu);
    kod = s.eslemeKoduKilitli();
  }
  const std::string parmak = KimlikParmak(pkixBaytlari(s.kimlik()));
  return teklifKur(kod, parmak, ipler(s), cihazPortu(s));
}

}  // namespace santral
