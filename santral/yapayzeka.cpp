#include "santral/yapayzeka.h"

#include <algorithm>

#include <fmt/format.h>

#include "santral/santral.h"

namespace santral {
namespace {

// Whether a provider's API key is stored. This build keeps no provider keys, so none is.
bool anahtarVar(std::string_view) { return false; }

}  // namespace

std::string_view yzAdi(std::string_view saglayici) {
  if (saglayici == "openai") return "ChatGPT";
  if (saglayici == "retell") return "Retell";
  return {};
}

Sonuc<std::string> yzHazirKilitli(const Santral& s, const Cagri& c) {
  const YZAyar& a = s.ayarAlani.ayar.yapayZeka;
  const std::string saglayici = a.saglayici.empty() ? "retell" : a.saglayici;
  const bool gsm = std::any_of(c.bacaklar.begin(), c.bacaklar.end(), [](const auto& b) { return b->gsm; });
  if (c.tur != CagriTuru::normal || !gsm) return basarisiz("yapay zekâ yalnız dış hat görüşmesine girer");
  if (yzAdi(saglayici).empty())
    return basarisiz("yapay zekâ sağlayıcısı seçilmemiş (pencerede Yapay zekâ sayfası)");
  if (saglayici == "retell" && a.retellAjan.empty()) return basarisiz("Retell ajan kimliği (agent_id) girilmemiş");
  if (!anahtarVar(saglayici))
    return basarisiz(fmt::format("{} anahtarı girilmemiş (pencerede Yapay zekâ sayfası)", yzAdi(saglayici)));
  return saglayici;
}

}  // namespace santral
