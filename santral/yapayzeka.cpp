#include "santral/yapayzeka.h"

#include <algorithm>

#include <fmt/format.h>

#include "santral/dis_hat.h"
#include "santral/sms_hat.h"
#include "santral/santral.h"
#include "santral/temel/bicim.h"
#include "santral/temel/desen.h"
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

Sonuc<std::string> yzAraKilitli(Santral& s, const std::string& numara, const std::string& saglayiciIstenen,
                                const std::map<std::string, std::string>& bilgi) {
  const Ayar& ayar = s.ayarAlani.ayar;
  const YZAyar& a = ayar.yapayZeka;
  const std::string saglayici = saglayiciIstenen.empty() ? a.saglayici : saglayiciIstenen;
  auto red = [&](Hata h) -> Sonuc<std::string> {
    s.gunluk("{}arama reddedildi ({}): {}", kYZGunlukOnEki, gunlukMetni(numara), gunlukMetni(h.mesaj));
    return basarisiz(std::move(h));
  };
  if (saglayici.empty()) return red("yapay zekâ sağlayıcısı seçilmemiş (sahip, pencerede Yapay zekâ sayfası)");
  if (yzAdi(saglayici).empty()) return red(fmt::format("bilinmeyen sağlayıcı {} (retell ya da openai)", tirnakla(saglayici)));
  if (a.hat == 0) return red("yapay zekâ aramalarının hattı seçilmemiş (sahip, pencerede Yapay zekâ sayfası)");
  if (std::find(ayar.ajanHatlar.begin(), ayar.ajanHatlar.end(), a.hat) == ayar.ajanHatlar.end())
    return red(fmt::format("{}. hat ajanlara kapalı; yalnız sahip açar", a.hat));
  if (!uyar(Desen::DisNumara, numara)) return red("numara geçersiz");
  if (numaraTuru(numara) != "normal")
    return red("yapay zekâ yalnız Türkiye'deki normal numaraları arar (yurt dışı, 0900'lü, kısa ve acil numara yok)");
  if (saglayici == "retell" && a.retellAjan.empty()) return red("Retell ajan kimliği (agent_id) girilmemiş");
  if (!anahtarVar(saglayici))
    return red(fmt::format("{} anahtarı girilmemiş (sahip, pencerede Yapay zekâ sayfası)", yzAdi(saglayici)));
  if (ayar.gunlukDisDk > 0 && bugunKullanimKilitli(s) >= 60 * ayar.gunlukDisDk) return red("günlük dış arama sınırı doldu");
  if (!anaBaglantiKilitli(s)) return red("ana telefon bağlı değil");
  if (gsmMesgulKilitli(s)) return red("hat meşgul (aynı anda tek dış görüşme)");
  if (bilgi.size() > 30) return red("bilgi en çok 30 alan olabilir");
  for (const auto& [ad, deger] : bilgi)
    if (!enFazlaKarakter(ad, 64) || !enFazlaKarakter(deger, 1000)) return red("bilgi alanı çok uzun");
  // The provider links that would carry the call are not part of this build; without a
  // stored key the checks above always stop first.
  return red(fmt::format("{} anahtarı girilmemiş (sahip, pencerede Yapay zekâ sayfası)", yzAdi(saglayici)));
}

}  // namespace santral
