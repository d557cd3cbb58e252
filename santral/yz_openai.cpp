/*
 * Carries a call's audio over one WebSocket to a realtime speech model and back. openaiCalis
 * connects, sends the settings events, then splits the work: the calling thread packs mixer frames
 * into upload events, while a second thread decodes incoming events into the endpoint's queue. A
 * failure on the receiving side is stored under a mutex before the endpoint is woken, so the
 * sending loop finds it and ends. Closing the socket must come before joining the thread, which
 * may be waiting in a read.
 */
#include "santral/yz_openai.h"

#include <algorithm>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "santral/santral.h"
#include "santral/temel/bicim.h"
#include "santral/temel/json.h"
#include "santral/temel/kodlama.h"
#include "santral/yapayzeka.h"
#include "santral/yz_ses.h"
#include "santral/yz_uc.h"
#include "santral/yz_ws.h"

namespace santral {
namespace {

constexpr std::size_t kGunlukSiniri = 200;  // characters of a provider's text in a log line

// A query value: unreserved bytes stay, a space becomes '+', everything else %XX.
std::string sorguKacisi(std::string_view s) {
  std::string o;
  for (unsigned char ch : s) {
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '_' ||
        ch == '.' || ch == '~')
      o += static_cast<char>(ch);
    else if (ch == ' ')
      o += '+';
    else
      o += fmt::format("%{:02X}", ch);
  }
  return o;
}

std::string dis(std::string_view s) { return gunlukMetni(ilkKarakterler(s, kGunlukSiniri)); }

// The members of a provider event this link reads; others are ignored.
struct OlayHatasi {
  std::string message;
  std::string code;
  static constexpr auto alanlar() {
    return std::make_tuple(alan("message", &OlayHatasi::message), alan("code", &OlayHatasi::code));
  }
};
struct Olay {
  std::string type;
  std::string delta;
  std::string item_id;
  std::optional<OlayHatasi> error;
  static constexpr auto alanlar() {
    return std::make_tuple(alan("type", &Olay::type), alan("delta", &Olay::delta), alan("item_id", &Olay::item_id),
                           alan("error", &Olay::error));
  }
};

}  // namespace

std::string openaiUrl(const YzIstek& istek) {
  const std::string model = istek.model.empty() ? std::string(kOpenaiModel) : istek.model;
  // The query is appended as it is, so istek.adres must not already contain a "?".
  return (istek.adres.empty() ? std::string(kOpenaiAdres) : istek.adres) + "?model=" + sorguKacisi(model);
}

std::vector<std::string> openaiAyarOlaylari(const YzIstek& istek) {
  const Json pcmu = {{"type", "audio/pcmu"}};
  Json oturum = {{"type", "realtime"}};
  Json cikis = {{"format", pcmu}};
  // Without a prompt id the session is spelled out here, with defaults for an empty model or
  // voice. With one, instructions and turn detection are left out, and a voice is sent only if the
  // request names one.
  if (istek.prompt.empty()) {
    oturum["model"] = istek.model.empty() ? std::string(kOpenaiModel) : istek.model;
    oturum["instructions"] = istek.talimat;
    oturum["output_modalities"] = Json::array({"audio"});
    cikis["voice"] = istek.ses.empty() ? std::string(kOpenaiSes) : istek.ses;
    oturum["audio"] = {{"input", {{"format", pcmu}, {"turn_detection", {{"type", "semantic_vad"}}}}}, {"output", cikis}};
  } else {
    oturum["output_modalities"] = Json::array({"audio"});
    Json prompt = {{"id", istek.prompt}};
    if (!istek.promptSurum.empty()) prompt["version"] = istek.promptSurum;
    if (!istek.bilgi.empty()) {
      Json d = Json::object();
      for (const auto& [ad, deger] : istek.bilgi) d[ad] = deger;
      prompt["variables"] = d;
    }
    oturum["prompt"] = prompt;
    if (!istek.ses.empty()) cikis["voice"] = istek.ses;
    oturum["audio"] = {{"input", {{"format", pcmu}}}, {"output", cikis}};
  }
  const Json guncelle = {{"type", "session.update"}, {"session", oturum}};
  const Json yanit = {{"type", "response.create"}};
  // The settings go first so that the answer requested by response.create is already made under
  // them.
  return {guncelle.dump(), yanit.dump()};
}

std::optional<std::string> OpenaiGonderici::ekle(const Cerceve& kare) {
  bekleyen_.insert(bekleyen_.end(), kare.begin(), kare.end());
  if (bekleyen_.size() < kOpenaiParca) return std::nullopt;
  // The downsampler halves the rate: 1600 gathered samples become 800 µ-law bytes, 100 ms at 8
  // kHz.
  const Baytlar ulaw = g711Indir(bekleyen_, kYukUlaw);
  bekleyen_.clear();
  const Json j = {{"type", "input_audio_buffer.append"}, {"audio", base64(ulaw)}};
  return j.dump();
}

OpenaiAlici::Sonuc OpenaiAlici::isle(std::string_view metin) {
  Sonuc r;
  Olay o;
  // An event that can't be parsed yields an empty result, so the link simply goes on.
  if (jsonOku(metin, o)) return r;
  if (o.type == "response.audio.delta" || o.type == "response.output_audio.delta") {
    auto bayt = base64Coz(o.delta);
    if (!bayt) return r;
    // The count belongs to one item and restarts with the next, but the queue is not emptied here
    // and may still hold the previous item's tail.
    if (o.item_id != oge_) {
      oge_ = o.item_id;
      sayi_ = 0;
    }
    const auto ornekler = g711Yukselt(*bayt, kYukUlaw, tasinan_);
    q_.ekle(ornekler);
    sayi_ += ornekler.size();
  } else if (o.type == "input_audio_buffer.speech_started") {
    // Emptying comes first, so the old answer stops even when nothing is sent back. The count
    // returned is what the caller never heard.
    const std::size_t c = q_.bosalt();
    if (!oge_.empty() && c > 0) {
      // With 48000 samples queued for the item and 16000 left unplayed, 32000 were heard, giving
      // audio_end_ms 2000. The leftover can exceed sayi_ when it includes an earlier item's
      // samples; the result is then 0 instead of an unsigned wraparound.
      const std::size_t duyulan = sayi_ > c ? sayi_ - c : 0;
      const Json j = {{"type", "conversation.item.truncate"},
                      {"item_id", oge_},
                      {"content_index", 0},
                      {"audio_end_ms", duyulan * 1000 / 16000}};
      r.gonder = j.dump();
    }
  } else if (o.type == "error" && o.error) {
    r.hata = std::make_pair(o.error->code, o.error->message);
    // Each provider error is reported, but only a bad key or an exhausted quota ends the link.
    if (o.error->code.find("invalid_api_key") != std::string::npos ||
        o.error->code.find("insufficient_quota") != std::string::npos)
      r.son = Hata(o.error->message);
  }
  return r;
}

Hata openaiCalis(Santral& s, YzUc& uc, const YzIstek& istek) {
  WsIstemci::Basliklar basliklar{{"Authorization", {"Bearer " + istek.anahtar}}};
  auto baglanti = WsIstemci::baglan(openaiUrl(istek), basliklar);
  if (!baglanti) return baglanti.error();
  WsIstemci& ws = **baglanti;
  for (const std::string& olay : openaiAyarOlaylari(istek))
    if (Hata h = ws.yaz(WsTur::metin, olay)) {
      ws.kapat();
      return h;
    }

  std::mutex hataMu;
  std::optional<Hata> alHata;  // guarded by hataMu; set once, by the receiving task
  std::thread alici([&] {
    OpenaiAlici a(uc.q);
    // Stores the error first and wakes the endpoint after releasing the lock, so the woken loop
    // finds it and needn't wait for the mutex.
    auto bitir = [&](Hata h) {
      {
        std::lock_guard k(hataMu);
        alHata = std::move(h);
      }
      uc.uyar();
    };
    for (;;) {
      auto m = ws.oku();
      if (!m) return bitir(m.error());
      if (m->tur != WsTur::metin) continue;
      OpenaiAlici::Sonuc r = a.isle(m->veri);
      if (r.hata) s.gunluk("{}ChatGPT hatası: {} {}", kYZGunlukOnEki, dis(r.hata->first), dis(r.hata->second));
      // A failed write shows again as the next read's error.
      if (!r.gonder.empty()) (void)ws.yaz(WsTur::metin, r.gonder);
      if (r.son) return bitir(std::move(*r.son));
    }
  });

  OpenaiGonderici gonderici;
  Cerceve kare;
  Hata sonuc;
  for (bool devam = true; devam;) {
    switch (uc.bekle(kare)) {
      case YzUc::Olay::dur:
        devam = false;
        break;
      // A wake-up without a stored error leaves the loop running.
      case YzUc::Olay::uyari: {
        std::lock_guard k(hataMu);
        if (alHata) {
          sonuc = *alHata;
          devam = false;
        }
        break;
      }
      case YzUc::Olay::kare:
        if (auto olay = gonderici.ekle(kare))
          if (Hata h = ws.yaz(WsTur::metin, *olay)) {
            sonuc = h;
            devam = false;
          }
        break;
    }
  }
  // Closing makes a pending read fail, which lets the thread finish; joining first could wait
  // forever. The error this read reports is not copied to sonuc, so a normal stop still returns no
  // error.
  ws.kapat();
  // The thread uses this function's locals by reference, and destroying an unjoined std::thread
  // terminates the program, so each way out after its start must pass here.
  alici.join();
  return sonuc;
}

}  // namespace santral
