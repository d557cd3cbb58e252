#pragma once
// The pairing offer shown in the management window and the addresses at which phones can
// reach the exchange.
//
// Two kinds of network are told apart: the home or office network ("ev") and a Tailscale
// network ("tailscale"), recognised by the shared range 100.64.0.0/10 that Tailscale
// assigns. Only IPv4 addresses in the private ranges (10/8, 172.16/12, 192.168/16) or in
// 100.64.0.0/10 are ever offered.
//
// None of these functions takes the exchange's lock except eslemeTeklifi, which takes it
// itself (so it must be called without it). The others read only what is set before Sun
// (Telefonda, the data folder, the identity key, the bound listener) and files, so they
// may be called with or without the lock.
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "santral/temel/json.h"

namespace santral {

class Santral;

inline constexpr int kEslemeSuresiSn = 300;  // lifetime of a pairing code
// At most this many addresses once adresler.txt has been added on the main phone.
inline constexpr std::size_t kTelefonAdresSiniri = 8;

// ---- address classes (dotted IPv4 text only; anything else is false) ----
bool ozelAdres(std::string_view ip);       // 10/8, 172.16/12, 192.168/16
bool tailscaleAdresi(std::string_view ip);  // 100.64.0.0/10
// "tailscale" for 100.64.0.0/10, else "ev".
std::string agTuru(std::string_view ip);

// One address of one network interface, as the system lists it.
struct ArayuzAdresi {
  std::string arayuz;       // interface name, e.g. "wlan0"
  std::string ip;           // numeric text: "192.168.1.5", "fe80::1", "::ffff:10.0.0.2"
  bool acik = false;        // the interface is up
};

// Every address of every interface (the system's side is in ag_sistem_<platform>.cpp);
// empty when they cannot be listed.
std::vector<ArayuzAdresi> arayuzAdresleri();
// The local IPv4 address the system picks for a route to 192.0.2.1 (a connected UDP
// socket; nothing is sent); empty when there is none.
std::string tercihliAdres();

// The offered addresses in rank order, from the preferred address and the interface list:
// the preferred address first when it is private; then every IPv4 address (also IPv4
// written in IPv6 form) of an interface that is up, when private or in 100.64.0.0/10,
// each once; stably sorted by rank: 192.168.x 0, 10.x 1, 192.168.137.x (a computer's own
// hotspot) and other private 2, 100.64.0.0/10 3.
std::vector<std::string> yerelAdresleriSirala(const std::string& tercihli, const std::vector<ArayuzAdresi>& arayuzler);

// The exchange's own addresses on this machine: yerelAdresleriSirala over the real
// preferred address and interfaces.
std::vector<std::string> yerelAdresler();

// Adds the addresses that the phone app wrote to adresler.txt (fields separated by white
// space): each dotted IPv4 field that is private or in 100.64.0.0/10 and not yet listed,
// while the list holds fewer than 8; then every address outside 100.64.0.0/10 is moved
// before every address inside it, each group keeping its order.
std::vector<std::string> telefonAdresleriEkle(std::vector<std::string> liste, std::string_view dosyaMetni);

// The IPs phones can reach: `yerel` (yerelAdresler() when not given), and on the main
// phone (Telefonda) also the addresses of adresler.txt in the data folder (a missing or
// unreadable file counts as empty). Under the exchange's lock the file is not read: the
// text adresDosyasiniOku last read is used, so callers that log a device in read it first.
std::string adresDosyasiniOku(const Santral& s);
std::vector<std::string> ipler(const Santral& s);
std::vector<std::string> ipler(const Santral& s, std::vector<std::string> yerel);

// IP + ":" + port, or "[" + IP + "]:" + port when the IP holds a colon.
std::string cihazAdresi(std::string_view ip, int port);
// The port of the bound device TCP listener; 0 while it is not listening.
int cihazPortu(const Santral& s);
// Device-port addresses of ipler(s), as sent in the welcome message; empty while the
// device listener is not bound.
std::vector<std::string> adresler(const Santral& s);

// "vemtar-santral://esle?a=" + address + "&k=" + code + "&p=" + fingerprint.
std::string eslemeLinki(std::string_view adres, std::string_view kod, std::string_view parmak);
// The link holding several addresses: "...?a=" + first + "&y=" + others joined by "," + "&k=...&p=...".
std::string birlesikLink(std::string_view ilk, const std::vector<std::string>& digerleri, std::string_view kod,
                         std::string_view parmak);
// "data:image/svg+xml;base64," + Base64 of the QR code's SVG; empty when the text does not
// fit a QR code.
std::string qrVeriAdresi(std::string_view metin);

// Reply of POST /v1/eslesme. The four lists run in step, one entry per address whose QR
// code could be made; they are written as null when there is none.
struct EslemeTeklifi {
  std::optional<std::vector<std::string>> adresler;     // "192.168.1.5:17200"
  std::optional<std::vector<std::string>> baglantilar;  // pairing link of each address
  std::string birlesik;                                  // link with several addresses, or ""
  std::string birlesikQr;                                // its QR code as a data URI, or ""
  std::string kod;                                       // the new pairing code
  std::optional<std::vector<std::string>> qr;           // QR code of each link as a data URI
  int sureSn = kEslemeSuresiSn;
  std::optional<std::vector<std::string>> turler;       // "ev" or "tailscale"

  static constexpr auto alanlar() {
    return std::make_tuple(alan("adresler", &EslemeTeklifi::adresler),
                           alan("baglantilar", &EslemeTeklifi::baglantilar),
                           alan("birlesik", &EslemeTeklifi::birlesik),
                           alan("birlesik_qr", &EslemeTeklifi::birlesikQr), alan("kod", &EslemeTeklifi::kod),
                           alan("qr", &EslemeTeklifi::qr), alan("sure_sn", &EslemeTeklifi::sureSn),
                           alan("turler", &EslemeTeklifi::turler));
  }
};

// The offer for a code already made, over the given IPs in order. An address whose link
// does not fit a QR code is left out. The combined link is made only when more than one
// address remains: the first one is "a"; the others follow, Tailscale ones first, and
// while the link does not fit a QR code the last of them is dropped.
EslemeTeklifi teklifKur(const std::string& kod, const std::string& parmak, const std::vector<std::string>& ipler,
                        int port);

// A new pairing code and the offer for it over ipler(s) and the device port. Takes s.mu
// only to make the code: call it without the lock.
EslemeTeklifi eslemeTeklifi(Santral& s);

}  // namespace santral
