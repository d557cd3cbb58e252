#pragma once
// The management HTTP service without the socket: the outer checks (loopback peer, Host,
// security headers, credential, body type) and the route table. yonetim_ag.cpp reads
// requests off the management listener, hands them here and writes the replies.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "santral/temel/dosya.h"

namespace santral {

class Santral;

inline constexpr std::size_t kJsonGovdeSiniri = 262'144;
inline constexpr std::size_t kSesSilGovdeSiniri = 1024;           // POST /v1/karsilama_sil
inline constexpr std::size_t kEnBuyukGovde = 30 * 1024 * 1024;    // the most read of any body (a WAV upload)

struct Istek {
  std::string yontem;                        // "GET", "POST", "HEAD", ...
  std::string yol;                           // the path, without the query
  std::string sorguMetni;                    // the raw query (after "?")
  std::map<std::string, std::string> baslik; // header name in lower case -> first value
  std::string govde;
  bool govdeTasti = false;                   // the body was longer than its route takes
  std::string esAdresi;                      // the peer's IP address as text
};

struct Yanit {
  int durum = 200;
  std::vector<std::pair<std::string, std::string>> baslik;
  std::string govde;
  Dosya dosya;                        // an open file whose bytes [bas, bas + uzunluk) are the body;
  std::uint64_t bas = 0, uzunluk = 0; // the writer closes it
  std::function<void()> sonra;        // started once the reply has been written
  // The request opens the computer's phone link: the connection is handed over to it,
  // which writes this 101 reply itself (yonetim_ag.cpp).
  bool telefon = false;
  void basligiKoy(const std::string& ad, const std::string& deger);
};

// How much of a request's body the server reads: the two WAV uploads through 30 MiB and
// POST /v1/karsilama_sil through 1 KiB, leaving anything beyond unread (`kesilir`); every
// other body through 256 KiB, a longer one refused (Istek::govdeTasti).
struct GovdeSiniri {
  std::size_t bayt;
  bool kesilir;
};
GovdeSiniri govdeSiniri(const Istek& istek);

// Everything decided on the request's header alone: the peer, Host, credential and body
// type checks and the route lookup. /v1/telefon, past the peer and Host checks, is
// decided by its own session key and Origin and the WebSocket upgrade: a refusal, or the
// 101 reply marked `telefon`. The reply when the request is answered without its
// body (a refusal, a window file), else nothing: read the body, then call yonetimIsle.
std::optional<Yanit> basliktanYanit(Santral& s, const Istek& istek);

// Handles one whole request; the exchange's lock is taken inside, only around operations.
Yanit yonetimIsle(Santral& s, const Istek& istek);

// A fresh window session key, added to the session set (takes the lock).
std::string yeniOturum(Santral& s);

// The query's parameters, percent-decoded; the first value of each name.
std::map<std::string, std::string> sorguCoz(const std::string& sorgu);

}  // namespace santral
