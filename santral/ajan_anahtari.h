#pragma once
// The agents' own credentials for MCP. The owner makes one per assistant in the window,
// names it, sees the key once and may revoke it. The exchange keeps only the key's SHA-256
// (32 random bytes, shown as "kvxa_" and their unpadded URL-safe Base64) in
// ajan_anahtarlari.json of the data folder (0600, written atomically), apart from the
// settings, so no settings change can touch it. An agent key opens POST /mcp and nothing
// else (yonetim.cpp).
//
// Changes take s.ayarMu and then `mu` themselves (saved before they are applied, like a
// settings change) and must be called without either.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "santral/ayar.h"
#include "santral/santral.h"
#include "santral/temel/hata.h"

namespace santral {

inline constexpr std::size_t kAjanAnahtariSiniri = 20;  // keys at most
inline constexpr std::size_t kAjanAdiSiniri = 40;       // characters of a name
inline constexpr std::string_view kAjanAnahtarDosyasi = "ajan_anahtarlari.json";
inline constexpr std::string_view kAjanAnahtarOneki = "kvxa_";

// A name's check: not empty after trimming, at most kAjanAdiSiniri characters, valid UTF-8
// without control, format or line-separator characters. The trimmed name, or the refusal.
Sonuc<std::string> ajanAdiDenetle(std::string_view ad);

// The SHA-256 of a presented key, lower-case hex.
std::string ajanAnahtariOzeti(std::string_view anahtar);

// Reads ajan_anahtarlari.json: a missing file is no keys; a file that does not decode, or
// holds a bad name, digest, a repeated name or more than kAjanAnahtariSiniri keys, is an
// error naming the file.
Sonuc<std::vector<AjanAnahtari>> ajanAnahtarlariniOku(const std::string& veri);

// The name of the key whose digest is `ozet`, or nothing.
std::optional<std::string> ajanBulKilitli(const Santral& s, std::string_view ozet) REQUIRES(s.mu);

// Makes a key named `ad` (ajanAdiDenetle; unique regardless of ASCII case; at most
// kAjanAnahtariSiniri keys), saves the list and returns the key: the only time it exists
// outside the caller's hands.
Sonuc<std::string> ajanAnahtariOlustur(Santral& s, std::string_view ad) EXCLUDES(s.mu);

// Revokes the key named `ad`; from then on it opens nothing.
Hata ajanAnahtariSil(Santral& s, std::string_view ad) EXCLUDES(s.mu);

// The keys without their digests (names and times), in the order they were made.
std::vector<AjanAnahtari> ajanAnahtarlari(Santral& s) EXCLUDES(s.mu);

}  // namespace santral
