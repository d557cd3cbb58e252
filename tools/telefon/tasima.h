#pragma once
// The phone's side of moving its exchange to a computer: packing a data folder as a ZIP
// archive and sending it over a connection opened with `tasi`.
#include <cstddef>
#include <span>
#include <string>

#include "santral/temel/hata.h"
#include "santral/temel/kodlama.h"
#include "tools/telefon/telefon.h"

namespace telefon {

// Every regular file under `klasor` as a deflated entry named by its path relative to it
// (slash-separated). Folders are implied by their files; links and devices are left out.
Sonuc<santral::Baytlar> klasoruPaketle(const std::string& klasor);

struct TasimaAyari {
  // Bytes of the archive per `tasima_parca`; the sealed line of 192 KiB stays well within
  // the exchange's line limit.
  std::size_t parca = 192 * 1024;
  // The digest sent in `tasima_son`; empty: the archive's SHA-256 in lower-case hex.
  std::string imza;
  Sure sure{30000};  // for each answer of the exchange
};

// Connects with `tasi` set in `merhaba` (the phone must not be connected), waits for
// `tasima_hazir`, sends the archive in pieces and `tasima_son`, and waits for
// `tasima_tamam`. Errors: the connection's, a `hata` from the exchange (its text as it
// stands), "yanıt gelmedi" when the time runs out.
Hata santraliTasi(Telefon& t, BaglanAyar ayar, std::span<const std::uint8_t> arsiv, const TasimaAyari& tasima = {});

// The SHA-256 of `b` in lower-case hex.
std::string sha256Hex(std::span<const std::uint8_t> b);

}  // namespace telefon
