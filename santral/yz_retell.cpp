/*
 * Places a call with a hosted voice agent in two stages, HTTP first and SIP second. retellCalis
 * turns the configured agent into an identifier, listing the provider's agents if it was given a
 * name, then posts a registration body built from the request. The call identifier in the answer
 * becomes the user part of the SIP address that sipCagri dials, so nothing is dialled unless
 * registration succeeded. Failures at each stage come back as an error whose text names the step.
 */
#include "santral/yz_retell.h"


#include <fmt/format.h>

#include "santral/santral.h"
#include "santral/temel/bicim.h"
#include "santral/temel/harf.h"
#include "santral/yapayzeka.h"
#include "santral/yz_sip.h"
#include "santral/yz_uc.h"
#include "santral/yz_ws.h"

namespace santral {
namespace {

constexpr std::size_t kListeSiniri = 4194304;
constexpr std::size_t kKayitSiniri = 65536;
// Bounds the listing even if the server keeps announcing more pages: at 1000 agents requested per
// page, 20 pages cover 20000.
constexpr int kEnCokSayfa = 20;
constexpr std::size_t kHataGovdesi = 1000;  // characters of an error answer's body kept in the message
constexpr std::string_view kSesliFiltre =
    R"({"filter_criteria":{"channel":{"type":"string","op":"eq","value":"voice"}}})";

struct RetellAjan {
  std::string agent_id;
  std::string agent_name;
  static constexpr auto alanlar() {
    return std::make_tuple(alan("agent_id", &RetellAjan::agent_id), alan("agent_name", &RetellAjan::agent_name));
  }
};
struct RetellAjanListesi {
  std::vector<RetellAjan> items;
  bool has_more = false;
  std::string pagination_key;
  static constexpr auto alanlar() {
    return std::make_tuple(alan("items", &RetellAjanListesi::items), alan("has_more", &RetellAjanListesi::has_more),
                           alan("pagination_key", &RetellAjanListesi::pagination_key));
  }
};
struct RetellKayitCevabi {
  std::string call_id;
  static constexpr auto alanlar() { return std::make_tuple(alan("call_id", &RetellKayitCevabi::call_id)); }
};

WsIstemci::Basliklar basliklar(std::string_view anahtar) {
  return {{"Authorization", {"Bearer " + std::string(anahtar)}}, {"Content-Type", {"application/json"}}};
}

// A text in a form where letters differ no more in case: each code point mapped to upper
// then lower case by the system's Unicode tables; bytes that are not UTF-8 stay apart.
std::u32string katla(std::string_view s) {
  std::u32string r;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the sequence length, and 0 marks a byte that can't start one.
    // For "ü", C3 BC, 0xC3 >> 5 is 6, so n is 2.
    const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    char32_t c = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
    // The length is checked before the loop reads on, so a sequence cut off at the end of the text
    // is never read past it.
    bool gecerli = n > 0 && i + n <= s.size();
    for (std::size_t k = 1; gecerli && k < n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      gecerli = (d & 0xC0) == 0x80;
      // Each continuation byte adds six bits: for C3 BC, 0x03 shifted by six and joined with 0x3C
      // gives U+00FC.
      c = c << 6 | (d & 0x3F);
    }
    if (!gecerli) {
      r.push_back(0x110000 + b);  // outside Unicode: equal only to the same byte
      // Only the bad byte is skipped, so a valid character right after it is still decoded.
      ++i;
      continue;
    }
    r.push_back(harfKatla(c));
    i += n;
  }
  return r;
}

// As a URL query's value: unreserved characters stay, a space becomes "+", the rest %XX.
std::string sorguKacir(std::string_view s) {
  std::string r;
  for (const char ch : s) {
    // std::isalnum is undefined for negative values other than EOF, which a plain char can hold
    // for bytes from 0x80 up.
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') r += ch;
    else if (c == ' ') r += '+';
    else r += fmt::format("%{:02X}", c);
  }
  return r;
}

std::string hataGovdesi(const std::string& govde) { return ilkKarakterler(boslukKirp(govde), kHataGovdesi); }

// The call identifier goes into the SIP request's URI as its user part: only characters
// that need no escaping there.
bool cagriKimligiMi(std::string_view k) {
  // An "@" is refused along with other reserved characters, so the host that retellCalis appends
  // stays the only one in the address.
  if (k.empty() || k.size() > 200) return false;
  for (const char ch : k) {
    const auto c = static_cast<unsigned char>(ch);
    if (!std::isalnum(c) && std::string_view("-_.!~*'()").find(ch) == std::string_view::npos) return false;
  }
  return true;
}

}  // namespace

std::string retellNumara(std::string_view n) {
  if (n.starts_with('+')) return std::string(n);
  // Only the length and the leading zero are tested: "05321234567" loses its zero and becomes
  // "+905321234567", while the twelve characters of "005321234567" pass unchanged.
  if (n.size() == 11 && n[0] == '0') return "+90" + std::string(n.substr(1));
  if (n.size() == 10) return "+90" + std::string(n);
  return std::string(n);
}

Json retellKayitGovdesi(const YzIstek& istek, const std::string& ajanId) {
  Json j = {{"agent_id", ajanId}, {"direction", istek.gelen ? "inbound" : "outbound"}};
  const std::string uzak = retellNumara(istek.numara);
  // The direction decides which side is the remote party: the caller on an incoming call, the
  // callee on an outgoing one. The own line number is sent exactly as configured, without
  // retellNumara, and is left out when empty.
  if (istek.gelen) {
    if (!istek.hatNo.empty()) j["to_number"] = istek.hatNo;
    j["from_number"] = uzak;
  } else {
    j["to_number"] = uzak;
    if (!istek.hatNo.empty()) j["from_number"] = istek.hatNo;
  }
  Json meta = {{"kaynak", "kvx"}};
  if (istek.gelen) meta["devir"] = "evet";
  j["metadata"] = meta;
  if (!istek.bilgi.empty()) {
    Json b = Json::object();
    for (const auto& [ad, deger] : istek.bilgi) b[ad] = deger;
    j["retell_llm_dynamic_variables"] = b;
  }
  return j;
}

std::string retellKayitGunlukte(const Json& govde) {
  // Works on a copy, since the caller still has to send the real values.
  Json j = govde;
  if (auto i = j.find("retell_llm_dynamic_variables"); i != j.end()) {
    std::vector<std::string> adlar;
    for (const auto& [ad, deger] : i->items()) adlar.push_back(ad);
    std::sort(adlar.begin(), adlar.end());
    *i = adlar;
  }
  return j.dump();
}

Sonuc<std::string> retellAjanKimligi(std::string_view adres, std::string_view anahtar, std::string_view ajan) {
  const std::string ad = boslukKirp(ajan);
  // An identifier is returned without a request, so an agent whose name itself starts with
  // "agent_" can't be found by name.
  if (ad.size() >= 6 && ad.starts_with("agent_")) return ad;
  const std::u32string aranan = katla(ad);
  std::vector<std::string> bulunan;
  std::string sayfaAnahtari;
  for (int sayfa = 0; sayfa < kEnCokSayfa; ++sayfa) {
    std::string url = std::string(adres) + "/v2/list-agents?limit=1000";
    if (sayfa > 0) url += "&pagination_key=" + sorguKacir(sayfaAnahtari);
    auto c = httpPost(url, basliklar(anahtar), kSesliFiltre, kListeSiniri, kRetellSure);
    if (!c) return basarisiz(c.error());
    if (c->durum < 200 || c->durum > 299)
      return basarisiz(fmt::format("Retell ajan listesi alınamadı: {} {}", c->durumMetni, hataGovdesi(c->govde)));
    RetellAjanListesi liste;
    if (Hata h = jsonOku(c->govde, liste)) return basarisiz("Retell ajan listesi okunamadı: " + h.mesaj);
    // Names are compared trimmed and case-folded. An identifier listed twice is kept once, so that
    // repeats of one agent don't look like two agents sharing a name.
    for (const auto& a : liste.items)
      if (!a.agent_id.empty() && katla(boslukKirp(a.agent_name)) == aranan &&
          std::find(bulunan.begin(), bulunan.end(), a.agent_id) == bulunan.end())
        bulunan.push_back(a.agent_id);
    // Without a key there is no next page to ask for, whatever has_more says.
    if (!liste.has_more || liste.pagination_key.empty()) break;
    sayfaAnahtari = liste.pagination_key;
  }
  // Decided only after the listing ends, because a second agent of the same name may appear on a
  // later page.
  if (bulunan.size() == 1) return bulunan[0];
  if (bulunan.size() > 1)
    return basarisiz(fmt::format("Retell'de {} adlı {} ajan var; ayara ajan kimliğini agent_... yazın", tirnakla(ad),
                                 bulunan.size()));
  return basarisiz(fmt::format("Retell'de {} adlı sesli ajan yok (ayara ajan kimliğini agent_... yazın)", tirnakla(ad)));
}

Hata retellCalis(Santral& s, YzUc& uc, const YzIstek& istek) {
  const std::string adres = istek.adres.empty() ? std::string(kRetellApi) : istek.adres;
  auto ajanId = retellAjanKimligi(adres, istek.anahtar, istek.ajan);
  if (!ajanId) return ajanId.error();
  const Json govde = retellKayitGovdesi(istek, *ajanId);
  // Logged before the request, so a failed registration leaves its body in the log too, with the
  // variables reduced to their names.
  s.gunluk("{}Retell kaydı: POST {}/v2/register-phone-call {} (ayardaki ajan {})", kYZGunlukOnEki, gunlukMetni(adres),
           gunlukMetni(retellKayitGunlukte(govde)), gunlukMetni(tirnakla(istek.ajan)));
  auto c = httpPost(adres + "/v2/register-phone-call", basliklar(istek.anahtar), govde.dump(), kKayitSiniri, kRetellSure);
  if (!c) return c.error();
  if (c->durum < 200 || c->durum > 299)
    return Hata(fmt::format("Retell aramayı kaydetmedi: {} {}", c->durumMetni, hataGovdesi(c->govde)));
  RetellKayitCevabi kayit;
  // An unreadable answer and an identifier unfit for a SIP address end the same way, before any
  // SIP traffic.
  if (jsonOku(c->govde, kayit) || !cagriKimligiMi(kayit.call_id)) return "Retell call_id vermedi";
  s.gunluk("{}Retell araması kaydedildi: {}", kYZGunlukOnEki, kayit.call_id);

  const SipGunluk gunluk = [&s](const std::string& satir) { s.gunluk("{}{}", kYZGunlukOnEki, gunlukMetni(satir)); };
  // With a bridge, its address is both the host of the SIP address and the next argument.
  // Otherwise the host stays kRetellSip, even when istek.sip replaces the argument after it.
  if (!istek.kopru.empty()) {
    s.gunluk("{}Retell sesi FreeSWITCH köprüsünden: {}", kYZGunlukOnEki, gunlukMetni(istek.kopru));
    return sipCagri(uc, kayit.call_id + "@" + istek.kopru, istek.kopru, "-", true, gunluk);
  }
  return sipCagri(uc, kayit.call_id + "@" + std::string(kRetellSip), istek.sip.empty() ? std::string(kRetellSip) : istek.sip,
                  istek.stun, false, gunluk);
}

}  // namespace santral
