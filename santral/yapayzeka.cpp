#include "santral/yapayzeka.h"

#include <algorithm>

#include <fmt/format.h>

#include "santral/santral.h"
#include "santral/yz_kasa.h"

namespace santral {
namespace {

// Whether the vault holds a key for the provider; judged from memory, as this runs under
// the lock.
bool anahtarVar(const Santral& s, std::string_view saglayici) { return s.yzKasa && s.yzKasa->varMi(saglayici); }

}  // namespace

std::string_view yzAdi(std::string_view saglayici) {
  if (saglayici == "openai") return "ChatGPT";
  if (saglayici == "retell") return "Retell";
  return {};
}

Hata yzAnahtarYaz(Santral& s, std::string_view saglayici, std::string_view anahtar) {
  if (!s.yzKasa) return "anahtar kasası açılmamış";
  return s.yzKasa->yaz(saglayici, anahtar, [&s](std::string_view p, bool silindi) {
    if (silindi) s.gunluk("{}{} anahtarı silindi", kYZGunlukOnEki, yzAdi(p));
    else s.gunluk("{}{} anahtarı kaydedildi", kYZGunlukOnEki, yzAdi(p));
  });
}

Sonuc<std::string> yzHazirKilitli(const Santral& s, const Cagri& c) {
  const YZAyar& a = s.ayarAlani.ayar.yapayZeka;
  const std::string saglayici = a.saglayici.empty() ? "retell" : a.saglayici;
  const bool gsm = std::any_of(c.bacaklar.begin(), c.bacaklar.end(), [](const auto& b) { return b->gsm; });
  if (c.tur != CagriTuru::normal || !gsm) return basarisiz("yapay zekâ yalnız dış hat görüşmesine girer");
  if (yzAdi(saglayici).empty())
    return basarisiz("yapay zekâ sağlayıcısı seçilmemiş (pencerede Yapay zekâ sayfası)");
  if (saglayici == "retell" && a.retellAjan.empty()) return basarisiz("Retell ajan kimliği (agent_id) girilmemiş");
  if (!anahtarVar(s, saglayici))
    return basarisiz(fmt::format("{} anahtarı girilmemiş (pencerede Yapay zekâ sayfası)", yzAdi(saglayici)));
  return saglayici;
}

}  // namespace santral
