// Events of the realtime speech model: any text, split into messages at NUL bytes, keeps
// the AI's queue within its limit, answers only with a well-formed truncation whose heard
// length never exceeds what the item queued, and ends the link only on an error event.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "santral/temel/json.h"
#include "santral/yz_openai.h"
#include "santral/yz_ses.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boyut) {
  const std::string_view girdi(reinterpret_cast<const char*>(veri), boyut);
  santral::YzKuyruk q(santral::kYzSinirKonusma);
  santral::OpenaiAlici a(q);
  std::size_t bas = 0;
  while (bas <= girdi.size()) {
    std::size_t son = girdi.find('\0', bas);
    if (son == std::string_view::npos) son = girdi.size();
    const std::string_view olay = girdi.substr(bas, son - bas);
    auto r = a.isle(olay);
    if (q.boyut() > santral::kYzSinirKonusma) std::abort();
    if (!r.gonder.empty()) {
      santral::Json j = santral::Json::parse(r.gonder);
      if (j.at("type") != "conversation.item.truncate" || j.at("content_index") != 0) std::abort();
      // Never more than was queued: each input byte yields at most two samples.
      if (j.at("audio_end_ms").get<std::uint64_t>() > boyut * 2 * 1000 / 16000) std::abort();
    }
    if (r.son && olay.find("error") == std::string_view::npos) std::abort();
    bas = son + 1;
  }
  return 0;
}
