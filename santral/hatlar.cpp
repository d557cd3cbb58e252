// The SIM lines the main phone reports, and the line-related settings it reads and writes.
// Everything here runs with the exchange's lock held.
#include <algorithm>
#include <array>
#include <string_view>

#include "santral/denetim.h"
#include "santral/santral.h"
#include "santral/sms_hat.h"
#include "santral/temel/bicim.h"
#include "santral/yonetim_ayar.h"

namespace santral {
namespace {

// Bounds two things: how many entries of a report are looked at, and the highest line number
// accepted.
constexpr std::size_t kEnFazlaHat = 8;

// Looks the device up by id at each call, so the answer follows the current device record. A link
// whose id matches no device is not the main phone.
bool anaMi(const Santral& s, const Baglanti& b) REQUIRES(s.mu) {
  const Cihaz* c = s.cihazBulKilitli(b.cihazId);
  return c && c->ana;
}

// An empty number passes; the limit of 20 counts bytes, spaces included.
bool simNumarasiGecerli(std::string_view n) {
  return n.size() <= 20 &&
         std::all_of(n.begin(), n.end(), [](char c) { return c == '+' || c == ' ' || (c >= '0' && c <= '9'); });
}

// An empty map or list is written as null, as one that was never set.
template <class V>
Json bosIseNull(const V& v) {
  return v.empty() ? Json() : kodla(v);
}

// The settings keys the main phone may change.
constexpr std::array<std::string_view, 5> kHatAnahtarlari{"sira", "hat_adlari", "sms_yon", "ajan_hatlar",
                                                          "hat_erisim"};

}  // namespace

// Null when no linked device is marked as main; callers must check.
std::shared_ptr<Baglanti> anaBaglantiKilitli(const Santral& s) {
  for (const auto& [id, b] : s.cihazAlani.baglar)
    if (const Cihaz* c = s.cihazBulKilitli(id); c && c->ana) return b;
  return nullptr;
}

// Replaces the whole list, so an empty report clears it. Entries are cleaned one by one: with line
// numbers 0, 1 and 9, only 1 is kept and the report still succeeds.
Hata hatlarBildirKilitli(Santral& s, const std::shared_ptr<Baglanti>& b, const std::vector<HatBilgi>& hatlar) {
  if (!anaMi(s, *b)) return "yalnız ana telefon";
  std::vector<HatBilgi> yeni;
  // The limit counts positions in the report, not entries kept: a ninth entry is ignored even when
  // an earlier one was dropped.
  for (std::size_t i = 0; i < hatlar.size() && i < kEnFazlaHat; ++i) {
    HatBilgi h = hatlar[i];
    if (h.no < 1 || h.no > static_cast<int>(kEnFazlaHat)) continue;
    h.operator_ = ilkKarakterler(h.operator_, 30);
    // A malformed number costs the line only its number, not its place in the list.
    if (!simNumarasiGecerli(h.numara)) h.numara.clear();
    yeni.push_back(std::move(h));
  }
  s.hatAlani.hatlar = std::move(yeni);
  s.gunluk("ana telefonun hatları: {} SIM", s.hatAlani.hatlar.size());
  s.izinleriYenileKilitli();
  return {};
}

// Reads nothing but the settings passed in. The flags "ana" and "sms" are written only when true,
// so a missing key means false.
Json hatAyariGovdesi(const Ayar& a) {
  Json cihazlar = Json::array();
  for (const Cihaz& c : a.cihazlar) {
    Json j = Json::object();
    j["id"] = c.id;
    j["ad"] = c.ad;
    if (c.ana) j["ana"] = true;
    if (c.izin.sms) j["sms"] = true;
    cihazlar.push_back(std::move(j));
  }
  Json ayar = Json::object();
  ayar["sira"] = bosIseNull(a.sira);
  ayar["hat_adlari"] = bosIseNull(a.hatAdlari);
  ayar["sms_yon"] = bosIseNull(a.smsYon);
  ayar["ajan_hatlar"] = bosIseNull(a.ajanHatlar);
  ayar["hat_erisim"] = bosIseNull(a.hatErisim);
  ayar["calma_sure"] = kodla(a.calmaSure);
  ayar["hatlar"] = nullptr;  // its place: filled by hatAyariMesaji
  ayar["cihazlar"] = std::move(cihazlar);
  return ayar;
}

Mesaj hatAyariMesaji(Json govde, const std::vector<HatBilgi>& hatlar) {
  govde["hatlar"] = bosIseNull(hatlar);
  // With `replace`, invalid UTF-8 in a name becomes a replacement character; the default handler
  // would throw.
  Mesaj m = mesaj("ayar");
  m.ayar.metin = govde.dump(-1, ' ', false, Json::error_handler_t::replace);
  return m;
}

Mesaj hatAyariMesajiKilitli(const Santral& s) {
  return hatAyariMesaji(hatAyariGovdesi(s.ayarAlani.ayar), s.hatAlani.hatlar);
}

// Call without the exchange's lock: it is taken here just for the sender check and is free again
// while the text is parsed and the settings are changed.
Hata hatAyariYaz(Santral& s, const std::shared_ptr<Baglanti>& b, std::string_view ham) {
  {
    KilitTut kilit(s.mu);
    if (!anaMi(s, *b)) return "hat ayarını yalnız ana telefon değiştirir";
  }
  Json govde;  // an absent "ayar" counts as null: nothing to change
  if (!ham.empty())
    if (Hata h = jsonAyristir(ham, govde)) return h;
  if (!govde.is_null() && !govde.is_object()) return json_ic::turHatasi({}, "nesne", govde);

  // Other keys are dropped silently: from "sira" and "calma_sure" only "sira" stays. A listed key
  // set to null is kept, and counts as a change.
  Json kalan = Json::object();
  if (govde.is_object())
    for (const auto& [k, v] : govde.items())
      if (std::find(kHatAnahtarlari.begin(), kHatAnahtarlari.end(), k) != kHatAnahtarlari.end()) kalan[k] = v;
  if (kalan.empty()) return "değişecek hat ayarı yok";

  Hata h = ayarDegistirOkunmus(s, kalan.dump(-1, ' ', false, Json::error_handler_t::replace));
  // Written before the error is returned, so a failed change is audited too.
  denetimYaz(s, "sahip (ana telefon)", "hat ayarı değişikliği", denetimSonucu(h));
  if (h) return h;
  s.gunluk("hat ayarı ana telefondan değişti");
  return {};
}

}  // namespace santral
