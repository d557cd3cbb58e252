#pragma once
// The wire formats of the voice bridge's SIP call, without any I/O: SIP messages read
// from a byte stream and written whole, the few SDP facts the call needs, the STUN
// Binding exchange and the RTP header. Everything here reads hostile bytes and is bounded.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "santral/temel/hata.h"

namespace santral {

inline constexpr std::size_t kSipBaslikSatiri = 101;     // most header lines in one message
inline constexpr std::size_t kSipBaslikBaytlari = 65536;  // start line and header lines together
inline constexpr std::size_t kSipGovdeSiniri = 65536;

// One SIP message: the start line, the header lines each whole ("Name: value") in received
// order, and the body.
struct SipMesaj {
  std::string ilk;
  std::vector<std::string> baslik;
  std::string govde;

  // The start line, the header lines and a Content-Length of the body, ready to send.
  std::string yazi() const;
  // The first value of header `ad` (letter case ignored), empty when there is none.
  std::string al(std::string_view ad) const;
  std::vector<std::string> hepsi(std::string_view ad) const;
  // A response's status code; 0 for a request or an unreadable status line.
  int kod() const;
};

// Reads messages out of a TCP byte stream, fed in pieces of any size. Blank lines between
// messages are skipped; a header line that starts with white space continues the one
// before it. Memory stays within the header and body limits plus one piece.
class SipAyristirici {
 public:
  void ekle(std::string_view parca);
  // The next whole message; nothing when more bytes are needed; an error when the stream
  // breaks a limit (after which it yields nothing more).
  std::optional<Sonuc<SipMesaj>> sonraki();

 private:
  std::string tampon_;
  std::size_t bas_ = 0;       // start of the unread part of tampon_
  SipMesaj m_;                // the message being read
  bool ilkVar_ = false;       // m_.ilk has been read
  bool govdede_ = false;      // the header ended; waiting for govdeBoyu_ bytes
  std::size_t govdeBoyu_ = 0;
  std::size_t baslikBaytlari_ = 0;
  std::optional<Hata> hata_;
};

// The URI in a header value: between < and >, else up to the first ";".
std::string sipURI(std::string_view deger);
// A header value split at commas outside angle brackets, each part trimmed, empty parts left out.
std::vector<std::string> virgulBol(std::string_view deger);

// The far side's audio address in an SDP body (IPv4 in host byte order).
struct SdpHedef {
  std::uint32_t ip = 0;
  std::uint16_t port = 0;
  std::uint8_t yuk = 0;  // 0 PCMU or 8 PCMA
};
Sonuc<SdpHedef> sdpHedef(std::string_view govde);
// Only the address: for a re-INVITE, whose payload types do not matter.
std::optional<std::pair<std::uint32_t, std::uint16_t>> sdpAdres(std::string_view govde);
// The "c=" and "m=" lines joined with " | ", for the log.
std::string sdpOzet(std::string_view govde);

// IPv4 address and port texts; ip in host byte order.
std::string ipYazi(std::uint32_t ip);
std::string adresYazi(std::uint32_t ip, std::uint16_t port);
// 10/8, 172.16/12, 192.168/16 and 127/8.
bool ozelYaDaYerel(std::uint32_t ip);

// STUN Binding (RFC 5389).
inline constexpr std::uint32_t kStunCerez = 0x2112A442;
using StunKimlik = std::array<std::uint8_t, 12>;
std::array<std::uint8_t, 20> stunIstegi(const StunKimlik& kimlik);
// The mapped address of a Binding success answering `kimlik`; nothing for any other datagram.
std::optional<std::pair<std::uint32_t, std::uint16_t>> stunCevap(std::span<const std::uint8_t> d,
                                                                 const StunKimlik& kimlik);

// RTP.
inline constexpr std::size_t kRtpYuk = 160;  // 20 ms of G.711 at 8 kHz
inline constexpr std::size_t kRtpPaket = 12 + kRtpYuk;
inline constexpr std::uint8_t kRtpDegil = 255;  // payload type of a datagram that is not RTP
struct RtpBaslik {
  std::uint8_t yuk = kRtpDegil;
  std::size_t uzunluk = 0;  // header length with CSRCs and extension
  bool tam = false;         // the datagram holds its whole header
};
RtpBaslik rtpBaslik(std::span<const std::uint8_t> d);
std::array<std::uint8_t, kRtpPaket> rtpPaketi(std::uint16_t sira, std::uint32_t zaman, std::uint32_t ssrc,
                                               std::uint8_t yuk, std::span<const std::uint8_t, kRtpYuk> ses);

}  // namespace santral
