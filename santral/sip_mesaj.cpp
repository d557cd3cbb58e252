/*
 * Turns raw bytes into SIP messages, SDP audio targets, STUN addresses and RTP headers, and builds
 * the outgoing counterparts, without opening a socket. Bytes enter the SIP reader through ekle;
 * sonraki is then called until it yields nothing, because one piece can complete several messages.
 * The reader keeps its place in members between calls, so a message may be cut at any byte. The
 * SDP, STUN and RTP functions hold no state and build each binary number byte by byte, which keeps
 * them independent of the host's byte order.
 */
#include "santral/sip_mesaj.h"

#include <charconv>

#include <fmt/format.h>

#include "santral/temel/harf.h"
#include "santral/temel/ipv4.h"

namespace santral {
namespace {

std::string_view kirp(std::string_view s) {
  constexpr std::string_view bosluk = " \t\r\n\v\f";
  const auto a = s.find_first_not_of(bosluk);
  if (a == std::string_view::npos) return {};
  return s.substr(a, s.find_last_not_of(bosluk) - a + 1);
}

// The value of header line `satir` when its name is `ad`.
std::optional<std::string_view> baslikDegeri(std::string_view satir, std::string_view ad) {
  const auto iki = satir.find(':');
  if (iki == std::string_view::npos || iki == 0) return std::nullopt;
  // The name is trimmed too, so "content-length :5" answers a search for "Content-Length" with
  // "5".
  if (kucukHarf(kirp(satir.substr(0, iki))) != kucukHarf(ad)) return std::nullopt;
  return kirp(satir.substr(iki + 1));
}

std::vector<std::string_view> alanlar(std::string_view s) {
  std::vector<std::string_view> r;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    const std::size_t b = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
    if (i > b) r.push_back(s.substr(b, i - b));
  }
  return r;
}

// Accepts text only if it is a number from end to end. from_chars stops quietly at the first
// foreign character, so "12x" is caught by comparing p with the end; " 12" and a value too big for
// T fail through ec.
template <class T>
std::optional<T> sayi(std::string_view s) {
  T v{};
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// The lines are views into `govde` and live only as long as its bytes. Trimming removes the CR of
// a CRLF ending, so both line endings read alike.
std::vector<std::string_view> satirlar(std::string_view govde) {
  std::vector<std::string_view> r;
  while (!govde.empty()) {
    const auto lf = govde.find('\n');
    r.push_back(kirp(govde.substr(0, lf)));
    if (lf == std::string_view::npos) break;
    govde.remove_prefix(lf + 1);
  }
  return r;
}

// Big-endian: 0x21, 0x12 gives 0x2112. The caller must already know that two bytes are there.
std::uint16_t oku16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

}  // namespace

// Content-Length is computed from the body here, so `baslik` must not carry one of its own or it
// would go out twice.
std::string SipMesaj::yazi() const {
  std::string s = ilk + "\r\n";
  for (const auto& b : baslik) s += b + "\r\n";
  s += fmt::format("Content-Length: {}\r\n\r\n", govde.size());
  s += govde;
  return s;
}

std::string SipMesaj::al(std::string_view ad) const {
  for (const auto& b : baslik)
    if (auto d = baslikDegeri(b, ad)) return std::string(*d);
  return {};
}

std::vector<std::string> SipMesaj::hepsi(std::string_view ad) const {
  std::vector<std::string> r;
  for (const auto& b : baslik)
    if (auto d = baslikDegeri(b, ad)) r.emplace_back(*d);
  return r;
}

// Runs of blanks count as one separator, so "SIP/2.0  183" still gives 183.
int SipMesaj::kod() const {
  if (ilk.size() <= 7 || !ilk.starts_with("SIP/2.0 ")) return 0;
  const auto a = alanlar(ilk);
  if (a.size() < 2) return 0;
  return sayi<int>(a[1]).value_or(0);
}

void SipAyristirici::ekle(std::string_view parca) {
  if (hata_) return;
  // Emptying a fully read buffer moves no bytes; a partly read one is compacted in sonraki.
  if (bas_ > 0 && bas_ == tampon_.size()) {
    tampon_.clear();
    bas_ = 0;
  }
  tampon_ += parca;
}

std::optional<Sonuc<SipMesaj>> SipAyristirici::sonraki() {
  if (hata_) return std::nullopt;
  // Reports the failure once: hata_ stays set, so later calls to ekle and sonraki return at once.
  auto bitir = [&](Hata h) -> std::optional<Sonuc<SipMesaj>> {
    hata_ = h;
    tampon_.clear();
    bas_ = 0;
    return basarisiz(std::move(h));
  };
  while (!govdede_) {
    const auto lf = tampon_.find('\n', bas_);
    if (lf == std::string::npos) {
      // A line still arriving counts against the header's limit already.
      if (ilkVar_ && baslikBaytlari_ + (tampon_.size() - bas_) > kSipBaslikBaytlari) return bitir("SIP başlığı çok uzun");
      if (!ilkVar_ && tampon_.size() - bas_ > kSipBaslikBaytlari) return bitir("SIP başlığı çok uzun");
      // Lines already taken are dropped before waiting, so the buffer holds only the unfinished
      // line.
      if (bas_ > 0) {
        tampon_.erase(0, bas_);
        bas_ = 0;
      }
      return std::nullopt;
    }
    std::string_view satir(tampon_.data() + bas_, lf - bas_);
    // Counts the line feed and the carriage returns stripped below, so the limit measures bytes as
    // received.
    const std::size_t ham = satir.size() + 1;
    while (!satir.empty() && (satir.back() == '\r' || satir.back() == '\n')) satir.remove_suffix(1);
    if (!ilkVar_) {
      if (ham > kSipBaslikBaytlari) return bitir("SIP başlığı çok uzun");
      if (!satir.empty()) {
        m_.ilk = std::string(satir);
        ilkVar_ = true;
        baslikBaytlari_ = ham;
      }
      bas_ = lf + 1;
      continue;
    }
    baslikBaytlari_ += ham;
    if (baslikBaytlari_ > kSipBaslikBaytlari) return bitir("SIP başlığı çok uzun");
    bas_ = lf + 1;
    if (satir.empty()) {
      // A missing, malformed or overflowing length counts as 0, and the bytes after the blank line
      // then start the next message.
      const auto uzunluk = sayi<std::uint64_t>(m_.al("Content-Length")).value_or(0);
      if (uzunluk > kSipGovdeSiniri) return bitir("SIP gövdesi çok büyük");
      govdeBoyu_ = static_cast<std::size_t>(uzunluk);
      govdede_ = true;
      break;
    }
    // The blank-line test above guarantees that satir[0] exists. "Subject: x" followed by "\ty" is
    // stored as "Subject: x y".
    if ((satir[0] == ' ' || satir[0] == '\t') && !m_.baslik.empty()) {
      m_.baslik.back() += ' ';
      m_.baslik.back() += kirp(satir);
      continue;
    }
    // Continuations never reach this check; only the byte limit bounds them.
    if (m_.baslik.size() == kSipBaslikSatiri) return bitir("SIP başlığı çok uzun");
    m_.baslik.emplace_back(satir);
  }
  if (tampon_.size() - bas_ < govdeBoyu_) return std::nullopt;
  m_.govde.assign(tampon_, bas_, govdeBoyu_);
  bas_ += govdeBoyu_;
  SipMesaj m = std::move(m_);
  // A moved-from message has unspecified contents, so it is replaced before reuse. bas_ stays just
  // past the body, where the next message begins.
  m_ = {};
  ilkVar_ = govdede_ = false;
  govdeBoyu_ = baslikBaytlari_ = 0;
  return m;
}

std::string sipURI(std::string_view deger) {
  if (const auto a = deger.find('<'); a != std::string_view::npos)
    if (const auto k = deger.find('>', a + 1); k != std::string_view::npos)
      return std::string(deger.substr(a + 1, k - a - 1));
  return std::string(kirp(deger.substr(0, deger.find(';'))));
}

std::vector<std::string> virgulBol(std::string_view deger) {
  std::vector<std::string> r;
  int derinlik = 0;
  std::size_t bas = 0;
  auto koy = [&](std::size_t son) {
    const auto p = kirp(deger.substr(bas, son - bas));
    if (!p.empty()) r.emplace_back(p);
  };
  for (std::size_t i = 0; i < deger.size(); ++i) {
    if (deger[i] == '<') ++derinlik;
    // Depth stops at zero, otherwise a stray ">" would keep later commas from splitting.
    if (deger[i] == '>' && derinlik > 0) --derinlik;
    if (deger[i] == ',' && derinlik == 0) {
      koy(i);
      bas = i + 1;
    }
  }
  koy(deger.size());
  return r;
}

namespace {

struct SdpOkunan {
  std::optional<std::uint32_t> ip;
  std::optional<std::uint16_t> port;
  std::optional<std::uint8_t> yuk;
};

// A later "c=" line replaces the address, even with nothing when it cannot be read. The port
// follows the last "m=audio" line that has at least four fields, while the payload type stays with
// the first match.
SdpOkunan sdpOku(std::string_view govde) {
  SdpOkunan r;
  for (std::string_view s : satirlar(govde)) {
    if (s.starts_with("c=IN IP4 ")) {
      auto adres = kirp(s.substr(9));
      adres = adres.substr(0, adres.find('/'));  // a multicast TTL
      r.ip = ipv4Oku(adres);
    } else if (s.starts_with("m=audio ")) {
      const auto a = alanlar(s);
      if (a.size() < 4) continue;
      const auto p = sayi<std::uint16_t>(a[1]);
      // SDP uses port 0 for a refused stream, so it counts as no port.
      r.port = p && *p != 0 ? p : std::nullopt;
      // Formats start at the fourth field and their order is the sender's preference: "RTP/AVP 18
      // 8 0" gives 8.
      for (std::size_t i = 3; i < a.size() && !r.yuk; ++i)
        if (a[i] == "0" || a[i] == "8") r.yuk = static_cast<std::uint8_t>(a[i] == "8" ? 8 : 0);
    }
  }
  return r;
}

}  // namespace

Sonuc<SdpHedef> sdpHedef(std::string_view govde) {
  const SdpOkunan o = sdpOku(govde);
  if (!o.ip || !o.port) return basarisiz("karşı tarafın ses adresi yok");
  if (!o.yuk) return basarisiz("karşı taraf PCMU ya da PCMA kabul etmiyor");
  return SdpHedef{*o.ip, *o.port, *o.yuk};
}

std::optional<std::pair<std::uint32_t, std::uint16_t>> sdpAdres(std::string_view govde) {
  const SdpOkunan o = sdpOku(govde);
  if (!o.ip || !o.port) return std::nullopt;
  return std::pair{*o.ip, *o.port};
}

std::string sdpOzet(std::string_view govde) {
  std::string r;
  for (std::string_view s : satirlar(govde)) {
    if (!s.starts_with("c=") && !s.starts_with("m=")) continue;
    if (!r.empty()) r += " | ";
    r += s;
  }
  return r;
}

std::string ipYazi(std::uint32_t ip) {
  return fmt::format("{}.{}.{}.{}", ip >> 24, ip >> 16 & 255, ip >> 8 & 255, ip & 255);
}

std::string adresYazi(std::uint32_t ip, std::uint16_t port) { return fmt::format("{}:{}", ipYazi(ip), port); }

bool ozelYaDaYerel(std::uint32_t ip) {
  return (ip >> 24) == 10 || (ip >> 20) == (172u << 4 | 1) || (ip >> 16) == (192u << 8 | 168) || (ip >> 24) == 127;
}

std::array<std::uint8_t, 20> stunIstegi(const StunKimlik& kimlik) {
  // Type 0x0001, a zero attribute length and the magic cookie; the transaction id fills bytes 8 to
  // 19.
  std::array<std::uint8_t, 20> p{0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xA4, 0x42};
  std::copy(kimlik.begin(), kimlik.end(), p.begin() + 8);
  return p;
}

std::optional<std::pair<std::uint32_t, std::uint16_t>> stunCevap(std::span<const std::uint8_t> d,
                                                                 const StunKimlik& kimlik) {
  if (d.size() < 20 || oku16(d.data()) != 0x0101) return std::nullopt;
  if (!std::equal(kimlik.begin(), kimlik.end(), d.begin() + 8)) return std::nullopt;
  std::size_t i = 20;
  while (i + 4 <= d.size()) {
    const std::uint16_t tur = oku16(&d[i]);
    const std::size_t uzunluk = oku16(&d[i + 2]);
    // The length comes from the datagram, so it is checked before any value byte is read.
    if (i + 4 + uzunluk > d.size()) break;
    const std::uint8_t* v = &d[i + 4];
    // Family 1 is IPv4, and its value needs 8 bytes because v[7] is read below. An IPv6 entry is
    // stepped over.
    if ((tur == 0x0020 || tur == 0x0001) && uzunluk >= 8 && v[1] == 0x01) {
      std::uint16_t port = oku16(v + 2);
      std::uint32_t ip = std::uint32_t{v[4]} << 24 | std::uint32_t{v[5]} << 16 | std::uint32_t{v[6]} << 8 | v[7];
      if (tur == 0x0020) {
        // The port is masked with the cookie's upper half: 0xBD52 ^ 0x2112 = 0x9C40, port 40000.
        port ^= 0x2112;
        ip ^= kStunCerez;
      }
      return std::pair{ip, port};
    }
    // Values are padded to four bytes, so a length of 3 advances by 8.
    i += 4 + (uzunluk + 3) / 4 * 4;
  }
  return std::nullopt;
}

RtpBaslik rtpBaslik(std::span<const std::uint8_t> d) {
  RtpBaslik r;
  // The default result keeps kRtpDegil, a value the 7-bit payload type below can never take.
  if (d.size() < 12 || (d[0] >> 6) != 2) return r;
  r.yuk = d[1] & 0x7F;
  r.uzunluk = 12 + 4 * std::size_t{d[0] & 0x0Fu};
  // The extension's word count sits in bytes 2 and 3 of its own 4-byte header. One CSRC and two
  // words give 12 + 4 + 4 + 8 = 28.
  if ((d[0] & 0x10) && d.size() >= r.uzunluk + 4) r.uzunluk += 4 + 4 * std::size_t{oku16(&d[r.uzunluk + 2])};
  r.tam = r.uzunluk <= d.size();
  return r;
}

std::array<std::uint8_t, kRtpPaket> rtpPaketi(std::uint16_t sira, std::uint32_t zaman, std::uint32_t ssrc,
                                               std::uint8_t yuk, std::span<const std::uint8_t, kRtpYuk> ses) {
  std::array<std::uint8_t, kRtpPaket> p{};
  // Version 2 with no padding, extension or CSRC, so the audio starts at byte 12.
  p[0] = 0x80;
  p[1] = yuk & 0x7F;
  p[2] = static_cast<std::uint8_t>(sira >> 8);
  p[3] = static_cast<std::uint8_t>(sira);
  for (int i = 0; i < 4; ++i) {
    p[4 + i] = static_cast<std::uint8_t>(zaman >> (24 - 8 * i));
    p[8 + i] = static_cast<std::uint8_t>(ssrc >> (24 - 8 * i));
  }
  std::copy(ses.begin(), ses.end(), p.begin() + 12);
  return p;
}

}  // namespace santral
