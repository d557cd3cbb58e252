#pragma once
// One live device link: a device's TCP connection, or (later) the computer's phone over
// WebSocket. The transport implements the outgoing queue and closing.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "santral/mesaj.h"
#include "santral/sifre.h"

namespace santral {

inline constexpr std::size_t kCikisKuyrugu = 256;
// More room on the main phone's link for messages that cannot be shed.
inline constexpr std::size_t kAnaKuyrukYedegi = 768;

// An IP address in 16-byte IPv6 form; IPv4 addresses are kept IPv4-mapped, so an IPv4
// peer and its mapped form compare equal.
struct IpAdres {
  std::array<std::uint8_t, 16> bayt{};
  bool operator==(const IpAdres&) const = default;
};

// Where a leg's audio goes: IP and UDP port.
struct UdpAdres {
  IpAdres ip;
  std::uint16_t kapi = 0;
  bool operator==(const UdpAdres&) const = default;
};

class Baglanti {
 public:
  virtual ~Baglanti() = default;

  // Puts the message on the outgoing queue (capacity 256, santral/cikis_kuyrugu.h) without
  // blocking; the queue may merge it with a queued one or shed a notice to make room. When
  // it cannot be shed and does not fit, the connection is closed instead and false is
  // returned (also once closed). Any thread.
  virtual bool gonder(Mesaj m) = 0;
  // Gives messages that cannot be shed `n` more places (the main phone's link: it carries
  // the office's outside calls). Any thread.
  virtual void yedekAyarla(std::size_t) {}
  // Ends the connection: runs at most once, from any thread, any number of calls.
  virtual void kapat() = 0;

  // ---- set before the connection is shared, read-only afterwards ----
  std::string anahtar;  // the device's public key exactly as received
  std::string kod;      // the pairing code it brought
  std::string ad;       // its name, at most 40 characters
  std::string parmak;   // parmakIzi of its key
  std::string sozcuk;   // sozcukler of its key
  IpAdres ip;           // the TCP peer's address
  std::string ipYazi;   // the same, as text for log lines
  std::unique_ptr<OturumSifresi> sifre;  // empty for links that are not device TCP connections
  // Audio sink used instead of UDP by links that carry audio themselves; may be empty.
  std::function<void(std::uint32_t jeton, std::span<const std::int16_t> ornekler)> ses;

  // ---- guarded by the exchange's lock ----
  std::string cihazId;   // the logged-in device; empty while waiting for approval
  bool ayrildi = false;  // released (ayrilKilitli ran)
};

// Queues the refusal text and then the close marker; closes at once if either does not fit.
void reddet(Baglanti& b, const std::string& neden);

}  // namespace santral
