#pragma once
// The realtime speech model's link ("openai", shown as ChatGPT): one WebSocket carrying the
// caller's audio up as 8 kHz µ-law in 100 ms chunks and the model's spoken answer down,
// cut short when the caller speaks over it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "santral/cagri.h"
#include "santral/temel/hata.h"

namespace santral {

class Santral;
class YzUc;
class YzKuyruk;
struct YzIstek;

inline constexpr std::string_view kOpenaiAdres = "wss://api.openai.com/v1/realtime";
inline constexpr std::string_view kOpenaiModel = "gpt-realtime-2.1";
inline constexpr std::string_view kOpenaiSes = "marin";
inline constexpr std::size_t kOpenaiParca = 1600;  // 16 kHz samples per audio event: 100 ms

// The WebSocket address: the base (the built-in one when istek.adres is empty) with the
// model as query.
std::string openaiUrl(const YzIstek& istek);
// The two events that configure the session, in the order they are sent.
std::vector<std::string> openaiAyarOlaylari(const YzIstek& istek);

// Gathers the mixer's frames into 100 ms audio events.
class OpenaiGonderici {
 public:
  // The event to send once a whole chunk has gathered, else nothing.
  std::optional<std::string> ekle(const Cerceve& kare);

 private:
  std::vector<std::int16_t> bekleyen_;
};

// The receiving side: decodes the provider's events, fills the endpoint's queue and
// decides what to answer. Owned by the receiving task alone.
class OpenaiAlici {
 public:
  explicit OpenaiAlici(YzKuyruk& q) : q_(q) {}
  struct Sonuc {
    std::string gonder;         // an event to send back, empty for none
    std::optional<std::pair<std::string, std::string>> hata;  // a provider error: code, message
    std::optional<Hata> son;    // the link must end with this error
  };
  Sonuc isle(std::string_view metin);

 private:
  YzKuyruk& q_;
  std::string oge_;          // the output item being queued
  std::size_t sayi_ = 0;     // 16 kHz samples of that item queued
  std::int16_t tasinan_ = 0; // the upsampler's carried sample
};

// Runs the link until the endpoint's stop signal (no error), a write or read error, the
// server's close or a fatal provider error. Without the exchange's lock.
Hata openaiCalis(Santral& s, YzUc& uc, const YzIstek& istek);

}  // namespace santral
