#pragma once
// The WebSocket side of the computer's phone link, without the socket: the opening
// handshake's checks and accept value, the client's frames taken off a byte buffer and the
// server's frames encoded. telefon_ag.cpp moves the bytes.
//
// Only whole, masked client frames are taken: a fragmented message (a frame without FIN),
// RSV bits, an unmasked frame, a frame over 65,536 bytes or an unknown opcode is an error
// that ends the link.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "santral/temel/hata.h"

namespace santral {

inline constexpr std::size_t kWsEnBuyukYuk = 65'536;  // the longest payload of a client frame

// Opcodes served.
enum WsKod : std::uint8_t { kWsMetin = 1, kWsIkili = 2, kWsKapat = 8, kWsPing = 9, kWsPong = 10 };

struct WsCerceve {
  std::uint8_t kod = 0;
  std::string yuk;  // unmasked
};

// Takes the first frame off the front of `tampon` (the bytes received so far): the frame,
// or nothing while its bytes have not all arrived. Errors ("desteklenmeyen çerçeve",
// "çerçeve çok büyük", "bilinmeyen çerçeve") come as soon as the header shows them, so
// `tampon` never has to hold more than one frame's header and payload before a frame or
// an error.
Sonuc<std::optional<WsCerceve>> wsCerceveAl(std::string& tampon);

// One unmasked, final server frame.
std::string wsCerceve(std::uint8_t kod, std::string_view yuk);

// The Sec-WebSocket-Accept value for a client's Sec-WebSocket-Key.
std::string wsKabulDegeri(std::string_view anahtar);

}  // namespace santral
