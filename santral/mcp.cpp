/*
 * Answers JSON-RPC requests from AI agents and runs the exchange's management tools for them,
 * refusing what is left to the owner. mcpIsle parses a request and answers the simple methods
 * itself; a tool call goes to aracCagir, which finds the tool in the table built by tabloKur, runs
 * its handler, records the outcome for the audit trail and wraps the result as text. Handlers with
 * arguments decode them and check them against the live settings, above all the list of lines open
 * to agents. Handlers wrapped in kilitli hold the exchange's lock throughout; the others lock
 * briefly or leave it to the functions they call.
 */
#include "santral/mcp.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "santral/cagri_bul.h"
#include "santral/denetim.h"
#include "santral/dis_hat.h"
#include "santral/dosyalar.h"
#include "santral/durum.h"
#include "santral/santral.h"
#include "santral/sms_hat.h"
#include "santral/temel/bicim.h"
#include "santral/temel/desen.h"
#include "santral/yapayzeka.h"
#include "santral/yonetim.h"
#include "santral/yonetim_ayar.h"

namespace santral {
namespace {

// Used by both the history and the SMS list when n is missing or not positive. The tools' schema
// text promises the same 50, so the two must change together.
constexpr int kGecmisVarsayilan = 50;
constexpr int kGecmisEnCok = 1000;
// Twice the largest answer, because records of closed lines are dropped after reading. If more
// than 1000 of the 2000 are hidden, a request for 1000 comes back short.
constexpr std::size_t kGecmisOkunan = 2000;

// Appended to the closed-line refusals and also returned alone when a settings change names
// ajan_hatlar, so it has to read well both after a semicolon and by itself.
constexpr const char* kSahipHatlari = "ajanların hangi hatları göreceğini yalnız sahip değiştirir (bilgisayar penceresi ya da ana telefon)";
constexpr const char* kKodYonu = "doğrulama kodlarının yönünü yalnız sahip değiştirir (bilgisayar penceresi ya da ana telefon, S10)";
constexpr const char* kKapaliYonlendirme = "bu hat ajanlara kapalı; yönlendirmesini yalnız sahip değiştirir";
constexpr const char* kSinirYukseltme =
    "ajan günlük SMS ve dış arama sınırını yalnız düşürebilir; yükseltmeyi ya da kaldırmayı (0) yalnız sahip yapar";

// ---- the agents' lines ----

bool icinde(const std::vector<int>& liste, int x) { return std::find(liste.begin(), liste.end(), x) != liste.end(); }

// A line key ("1" ... "8") as a number; 0 for anything else, which no agent list holds.
int hatNo(std::string_view anahtar) {
  // from_chars stops at the first character it cannot use, so the end pointer is compared too: "3"
  // gives 3, while "3x" and an empty key give 0. The range is not checked here; "12" gives 12,
  // which counts as closed unless the list holds it.
  int n = 0;
  auto [son, ec] = std::from_chars(anahtar.data(), anahtar.data() + anahtar.size(), n);
  return ec == std::errc() && son == anahtar.data() + anahtar.size() ? n : 0;
}

bool ajanaAcik(const Ayar& a, int hat) { return icinde(a.ajanHatlar, hat); }

Hata hatKapali(int hat) { return fmt::format("{}. hat ajanlara kapalı; {}", hat, kSahipHatlari); }

// ---- sound files ----

constexpr const char* kMuzikSahibin =
    "ajan bekletme müziği olarak yalnız santrale yüklenmiş müzik dosyasını (muzik.wav) seçebilir ya da varsayılan "
    "müziğe dönebilir (boş); başka bir dosyayı ya da yolu yalnız sahip seçer (bilgisayar penceresi, Bekletme müziği "
    "sayfası)";

// A hold-music setting an agent may give: the current one unchanged, empty (the built-in
// music), or the name the owner's upload is stored under (POST /v1/muzik writes muzik.wav
// in the data folder) exactly: a plain name, no folder, no "..", no other file. Any other
// value names a file the owner never chose as music (a recording, a voicemail, anything
// on the disk) and GET /v1/muzik would hand its samples out.
bool muzikAjanaAcik(const Ayar& mevcut, const Json& deger) {
  // JSON null is refused along with numbers and objects; an agent goes back to the built-in music
  // with an empty string.
  if (!deger.is_string()) return false;
  const std::string& ad = deger.get_ref<const std::string&>();
  return ad == mevcut.muzik || ad.empty() || ad == kMuzikDosyasi;
}

// ---- argument records ----

// Decodes a tool's arguments (an object) into its record, in the decoder's own words.
template <class T>
Sonuc<T> cozumle(const Json& arg) {
  // Value-initialised, so a member the decoder leaves alone keeps its default: 0, empty or no
  // value. The handlers read those defaults as "not given".
  T t{};
  if (Hata h = coz(arg, t)) return basarisiz(std::move(h));
  return t;
}

// n is 64-bit so that a huge request is clamped as it stands instead of overflowing first.
struct GecmisArg {
  std::int64_t n = 0;
  static constexpr auto alanlar() { return std::make_tuple(alan("n", &GecmisArg::n)); }
};

// For sms_liste: n of 0 or less means the default count, and hat 0 means all lines open to agents.
struct SayiArg {
  std::int64_t n = 0;
  int hat = 0;
  static constexpr auto alanlar() { return std::make_tuple(alan("n", &SayiArg::n), alan("hat", &SayiArg::hat)); }
};

// The optionals tell an absent field, which leaves the setting alone, from a present but empty
// one, which clears it. There is no member for kod; the handler looks for that key in the raw
// arguments.
struct HatYonArg {
  int hat = 0;
  std::optional<std::string> ad;
  std::optional<std::vector<SiraAdimi>> sira;
  std::optional<std::vector<std::string>> sms;
  static constexpr auto alanlar() {
    return std::make_tuple(alan("hat", &HatYonArg::hat), alan("ad", &HatYonArg::ad), alan("sira", &HatYonArg::sira),
                           alan("sms", &HatYonArg::sms));
  }
};

struct IzinArg {
  std::string id;
  Izin izin;
  static constexpr auto alanlar() { return std::make_tuple(alan("id", &IzinArg::id), alan("izin", &IzinArg::izin)); }
};

struct KimlikArg {
  std::string id;
  static constexpr auto alanlar() { return std::make_tuple(alan("id", &KimlikArg::id)); }
};

struct SmsArg {
  int hat = 0;
  std::string numara, metin;
  static constexpr auto alanlar() {
    return std::make_tuple(alan("hat", &SmsArg::hat), alan("numara", &SmsArg::numara), alan("metin", &SmsArg::metin));
  }
};

struct NoArg {
  std::string no;
  static constexpr auto alanlar() { return std::make_tuple(alan("no", &NoArg::no)); }
};

struct YzAramaArg {
  std::string numara, saglayici;
  std::map<std::string, std::string> bilgi;
  static constexpr auto alanlar() {
    return std::make_tuple(alan("numara", &YzAramaArg::numara), alan("saglayici", &YzAramaArg::saglayici),
                           alan("bilgi", &YzAramaArg::bilgi));
  }
};

// hat 0 asks the handler to choose a line; any other value must be a valid line open to agents.
struct AramaArg {
  std::string numara;
  int hat = 0;
  static constexpr auto alanlar() { return std::make_tuple(alan("numara", &AramaArg::numara), alan("hat", &AramaArg::hat)); }
};

// Builds an object from explicit pairs, which avoids nlohmann's guessing between array and object
// for nested braces. A repeated key keeps its last value.
Json nesne(std::initializer_list<std::pair<const char*, Json>> uyeler) {
  Json o = Json::object();
  for (const auto& [ad, deger] : uyeler) o[ad] = deger;
  return o;
}

// ---- handlers ----

bool parkYeri(const std::string& s) { return s == "71" || s == "72" || s == "73"; }

// The status snapshot; on a line closed to agents, outside numbers read "gizli".
Json ajanDurumuKilitli(Santral& s) REQUIRES(s.mu) {
  // The masking below edits this local snapshot, not the exchange's own calls.
  Durum d = durumKilitli(s);
  // Device numbers stay readable even on closed lines, since they name the exchange's own phones
  // and not an outside party. Lock analysis treats a lambda as a separate function, so its body
  // states again that the lock is held.
  auto cihazMi = [&](const std::string& id) {
    s.mu.tutuldu();
    return s.cihazBulKilitli(id) != nullptr;
  };
  for (CagriDurum& c : d.cagrilar) {
    // Calls with no outside line (hat 0) and calls on open lines are shown in full.
    if (c.hat == 0 || ajanaAcik(s.ayarAlani.ayar, c.hat)) continue;
    if (!c.kimden.empty() && !cihazMi(c.kimden)) c.kimden = "gizli";
    // A target can also be a parking place (71 to 73), which is no device but reveals no outside
    // number, so it stays visible. An empty field stays empty rather than turning into "gizli".
    if (!c.hedef.empty() && !cihazMi(c.hedef) && !parkYeri(c.hedef)) c.hedef = "gizli";
  }
  return kodla(d);
}

// The history, newest first, without the calls of lines closed to agents. Reads the files
// without the lock.
Sonuc<Json> gecmisArac(Santral& s, const Json& arg) {
  auto a = cozumle<GecmisArg>(arg);
  if (!a) return basarisiz(a.error());
  // A missing, zero or negative n gives 50, 200 stays 200 and 5000 becomes 1000. The clamp is done
  // on the signed 64-bit value, before the conversion to size_t.
  const std::size_t n = a->n < 1 ? kGecmisVarsayilan : static_cast<std::size_t>(std::min<std::int64_t>(a->n, kGecmisEnCok));
  std::vector<int> acik;
  {
    // Only the list of open lines is copied under the lock; the block ends before s.gecmis reads
    // the files. A change to the list made meanwhile shows up in the next request.
    KilitTut k(s.mu);
    acik = s.ayarAlani.ayar.ajanHatlar;
  }
  std::vector<GecmisKaydi> liste;
  for (GecmisKaydi& g : s.gecmis(kGecmisOkunan)) {
    if (liste.size() >= n) break;
    // Internal calls pass whatever their line field says. Hidden calls are skipped without using
    // up a place, so n counts the records actually returned.
    if (g.yon == "ic" || icinde(acik, g.hat)) liste.push_back(std::move(g));
  }
  return kodla(liste);
}

// Whether `yeni` differs from `eski` for any line closed to agents; a line missing from a
// map counts as an empty entry.
template <class V>
bool kapaliHatDegisir(const Ayar& mevcut, const std::map<std::string, V>& eski, const std::map<std::string, V>& yeni) {
  // Stands in an empty entry for a missing key, so adding an empty entry or removing one is no
  // change. V therefore needs a default constructor and operator==.
  auto deger = [](const std::map<std::string, V>& m, const std::string& k) {
    auto it = m.find(k);
    return it == m.end() ? V{} : it->second;
  };
  for (const auto* m : {&eski, &yeni})
    for (const auto& [k, e] : *m)
      if (!ajanaAcik(mevcut, hatNo(k)) && !(deger(eski, k) == deger(yeni, k))) return true;
  return false;
}

// The owner-only keys and guarded changes of a settings object, on the live settings.
Hata ayarBekcisi(const Ayar& mevcut, const Json& ayar) {
  // An empty error means "no objection" from this guard, not that the settings are valid.
  if (!ayar.is_object()) return {};  // the settings change reports it
  // For the owner-only keys the mere presence of the key is enough to refuse, even if its value is
  // null or equal to the current one.
  auto uye = [&](std::string_view ad) { return json_ic::uyeBul(ayar, ad); };
  if (uye("sms_yon")) return kKodYonu;
  if (uye("ajan_hatlar")) return kSahipHatlari;
  if (uye("yapay_zeka"))
    return "sesli yapay zekânın sağlayıcısını, hattını, talimatını ve anahtarlarını yalnız sahip değiştirir (bilgisayar penceresi, Yapay zekâ sayfası)";
  if (uye("hat_erisim") || uye("kayit_klasor"))
    return "hatları hangi cihazların kullanacağını ve kayıt klasörünü yalnız sahip değiştirir";
  if (const Json* m = uye("muzik"); m && !muzikAjanaAcik(mevcut, *m)) return kMuzikSahibin;
  if (const Json* k = uye("karsilama")) {
    // The whole map is decoded and compared, so an agent may send back closed lines as it read
    // them, as long as only open lines differ. A map that does not decode is refused here with the
    // decoder's error.
    std::map<std::string, Karsilama> yeni;
    if (Hata h = coz(*k, yeni)) return h;
    if (kapaliHatDegisir(mevcut, mevcut.karsilama, yeni)) return kKapaliYonlendirme;
  }
  // A limit may only go down; a current limit of 0 (none) may be set to anything.
  auto dusuyor = [](double eski, double yeni) { return !(eski > 0) || (yeni > 0 && yeni <= eski); };
  if (const Json* j = uye("gunluk_sms")) {
    std::int64_t yeni = 0;
    // Null and values that do not decode get no verdict here; this condition refuses only a
    // readable number that would loosen the limit.
    if (!j->is_null() && !coz(*j, yeni) && !dusuyor(mevcut.gunlukSms, static_cast<double>(yeni))) return kSinirYukseltme;
  }
  if (const Json* j = uye("gunluk_dis_dk")) {
    double yeni = 0;
    if (!j->is_null() && !coz(*j, yeni) && !dusuyor(mevcut.gunlukDisDk, yeni)) return kSinirYukseltme;
  }
  if (const Json* j = uye("sira")) {
    // Ring orders follow the same rule as the greetings above: entries of closed lines must come
    // back unchanged, and leaving one out counts as emptying it.
    std::map<std::string, std::vector<SiraAdimi>> yeni;
    if (Hata h = coz(*j, yeni)) return h;
    if (kapaliHatDegisir(mevcut, mevcut.sira, yeni)) return kKapaliYonlendirme;
  }
  return {};
}

Sonuc<Json> ayarDegistirArac(Santral& s, const Json& arg) {
  const Json* ayar = arg.is_object() ? json_ic::uyeBul(arg, "ayar") : nullptr;
  if (!ayar || ayar->is_null()) return basarisiz("ayar nesnesi gerekli");
  // The text handed to the settings change and the object the guard inspects come from this one
  // copy, so both describe the same change. Invalid UTF-8 is replaced while dumping instead of
  // throwing.
  const Json kopya = *ayar;
  if (Hata h = ayarDegistir(s, kopya.dump(-1, ' ', false, Json::error_handler_t::replace),
                            [&](const Ayar& mevcut) { return ayarBekcisi(mevcut, kopya); }))
    return basarisiz(std::move(h));
  return Json("ayar değişti");
}

Sonuc<Json> hatYonlendirmeArac(Santral& s, const Json& arg) {
  auto a = cozumle<HatYonArg>(arg);
  if (!a) return basarisiz(a.error());
  // Checked on the raw arguments because the record has no member for this key. Without the check
  // a caller could be told the routing changed although its kod was ignored.
  if (json_ic::uyeBul(arg, "kod")) return basarisiz(kKodYonu);
  if (a->hat < 1 || a->hat > kHatSayisi) return basarisiz(fmt::format("hat 1-{} olmalı", kHatSayisi));
  const std::string hat = std::to_string(a->hat);
  // The callback turns the one-line request into a partial settings text built from the settings
  // it is given. Checking the line and copying the maps in there means both work on the same
  // settings.
  Hata h = ayarDegistirIle(s, [&](const Ayar& mevcut) -> Sonuc<std::string> {
    if (!ajanaAcik(mevcut, a->hat)) return basarisiz(kKapaliYonlendirme);
    Json parca = Json::object();
    if (a->sira) {
      auto sira = mevcut.sira;
      if (a->sira->empty()) sira.erase(hat);
      else sira[hat] = *a->sira;
      parca["sira"] = kodla(sira);
    }
    if (a->sms) {
      auto yon = mevcut.smsYon;
      // operator[] creates an empty entry for a line that had none. Only sms is replaced, so the
      // owner's kod direction survives, and the entry is erased only when both are empty. This is
      // how an agent can change SMS routing although ayar_degistir refuses the sms_yon key
      // outright.
      HatYonu& bu = yon[hat];
      bu.sms = *a->sms;
      if (bu.sms.empty() && bu.kod.empty()) yon.erase(hat);
      parca["sms_yon"] = kodla(yon);
    }
    if (a->ad) {
      auto adlar = mevcut.hatAdlari;
      adlar[hat] = *a->ad;
      parca["hat_adlari"] = kodla(adlar);
    }
    // An error leaves nothing to apply, so a request that names only the line is reported instead
    // of passing as a change.
    if (parca.empty()) return basarisiz("değişecek alan yok (sira, sms, kod ya da ad)");
    return parca.dump(-1, ' ', false, Json::error_handler_t::replace);
  });
  if (h) return basarisiz(std::move(h));
  return Json(hat + ". hattın yönlendirmesi değişti");
}

// Does `yeni` allow anything `eski` does not?
bool izinGenisler(const Izin& eski, const Izin& yeni) {
  // A flag counts only when it goes from off to on; switching off or repeating the current value
  // widens nothing.
  if ((yeni.disArama && !eski.disArama) || (yeni.yurtDisi && !eski.yurtDisi) ||
      (yeni.ozelNumara && !eski.ozelNumara) || (yeni.sms && !eski.sms))
    return true;
  // An empty line list means every line, so the two empty cases must be settled before comparing
  // members. From {1,2}, {2} is narrower, while {2,3} and {} are wider; from {}, any list is the
  // same or narrower.
  if (eski.hatlar.empty()) return false;  // every line already
  if (yeni.hatlar.empty()) return true;   // every line
  return std::any_of(yeni.hatlar.begin(), yeni.hatlar.end(), [&](int h) { return !icinde(eski.hatlar, h); });
}

Sonuc<Json> izinVerArac(Santral& s, const Json& arg) {
  auto a = cozumle<IzinArg>(arg);
  if (!a) return basarisiz(a.error());
  // The callback gets the device's current permissions and refuses the change by returning an
  // error. The request's record is compared as a whole, so one widened permission refuses all of
  // it, including any removals sent with it.
  Hata h = izinVer(s, a->id, a->izin, [&](const Izin& mevcut) -> Hata {
    if (izinGenisler(mevcut, a->izin))
      return "ajan izin açamaz, yalnız kaldırabilir; dış arama, yurt dışı, 0900'lü numara, SMS ve hat iznini yalnız sahip açar (bilgisayar penceresi ya da ana telefon)";
    return {};
  });
  if (h) return basarisiz(std::move(h));
  return Json(a->id + " izinleri değişti");
}

Sonuc<Json> cihazSilArac(Santral& s, const Json& arg) {
  auto a = cozumle<KimlikArg>(arg);
  if (!a) return basarisiz(a.error());
  if (Hata h = cihazSil(s, a->id)) return basarisiz(std::move(h));
  return Json(a->id + " iptal edildi");
}

Sonuc<Json> smsListeKilitli(Santral& s, const Json& arg) REQUIRES(s.mu) {
  auto a = cozumle<SayiArg>(arg);
  if (!a) return basarisiz(a.error());
  // There is no upper cap here: the loop below ends at n or at the end of the stored messages,
  // whichever comes first.
  const std::size_t n = a->n <= 0 ? kGecmisVarsayilan : static_cast<std::size_t>(a->n);
  const Ayar& ayar = s.ayarAlani.ayar;
  if (a->hat != 0 && !ajanaAcik(ayar, a->hat)) return basarisiz(hatKapali(a->hat));
  std::vector<SMS> liste;
  const auto& smsler = s.hatAlani.smsler;
  // Walks from the newest message back so that n picks the latest matches, then reverses them.
  // With matches 1 to 5 and n = 2 it collects 5, 4 and returns 4, 5. Messages marked kod and those
  // of closed lines are skipped before counting.
  for (auto it = smsler.rbegin(); it != smsler.rend() && liste.size() < n; ++it)
    if (!it->kod && ajanaAcik(ayar, it->hat) && (a->hat == 0 || it->hat == a->hat)) liste.push_back(*it);
  std::reverse(liste.begin(), liste.end());
  return kodla(liste);
}

Sonuc<Json> smsGonderKilitli(Santral& s, const Json& arg) REQUIRES(s.mu) {
  auto a = cozumle<SmsArg>(arg);
  if (!a) return basarisiz(a.error());
  if (!ajanaAcik(s.ayarAlani.ayar, a->hat)) return basarisiz(hatKapali(a->hat));
  // The agent is not a device with stored permissions, so it brings its own record: SMS on,
  // everything else at its default. The returned number belongs to a message still waiting, hence
  // "bekliyor".
  auto no = smsYollaKilitli(s, "MCP", false, a->hat, a->numara, a->metin, Izin{.sms = true});
  if (!no) return basarisiz(no.error());
  return nesne({{"durum", "bekliyor"}, {"no", *no}});
}

Sonuc<Json> gorusmeBitirKilitli(Santral& s, const Json& arg) REQUIRES(s.mu) {
  auto a = cozumle<NoArg>(arg);
  if (!a) return basarisiz(a.error());
  const auto bulunan = cagriBulKilitli(s, a->no);
  if (!bulunan) return basarisiz(kGorusmeYok);
  Cagri& c = *bulunan;
  // Calls without an outside line may be ended by agents; a call on a closed line is refused
  // before anything is touched.
  if (c.hat != 0 && !ajanaAcik(s.ayarAlani.ayar, c.hat))
    return basarisiz(fmt::format("{}. hattaki görüşme ajanlara kapalı; {}", c.hat, kSahipHatlari));
  s.bitirKilitli(c);
  return Json(a->no + " kapatıldı");
}

Sonuc<Json> yapayZekaAraKilitli(Santral& s, const Json& arg) REQUIRES(s.mu) {
  auto a = cozumle<YzAramaArg>(arg);
  if (!a) return basarisiz(a.error());
  // No line is taken from the agent, so none is checked here; the number, provider and extra
  // details are passed on as given. Success means dialling has started, not that anyone answered.
  auto no = yzAraKilitli(s, a->numara, a->saglayici, a->bilgi);
  if (!no) return basarisiz(no.error());
  return nesne({{"durum", "aranıyor"}, {"no", *no}});
}

// The computer's phone calls `numaraHam` on line `hat` (0: the first line open to agents it
// may use) for the agent.
Sonuc<std::string> bilgisayardanAraKilitli(Santral& s, const std::string& numaraHam, int hat) REQUIRES(s.mu) {
  std::string numara = numaraHam;
  // Spaces go first, so a number typed in groups passes the format test and is dialled and logged
  // in one form.
  std::erase(numara, ' ');
  // Refusals made through this helper are logged as well as returned. It captures hat by
  // reference, so a refusal after the automatic choice logs the chosen line and not 0.
  auto red = [&](Hata h) -> Sonuc<std::string> {
    s.gunluk("bilgisayardan_ara reddedildi ({}, hat {}): {}", gunlukMetni(numara), hat, gunlukMetni(h.mesaj));
    return basarisiz(std::move(h));
  };
  const Ayar& ayar = s.ayarAlani.ayar;
  const Cihaz* yerel = nullptr;
  for (const Cihaz& c : ayar.cihazlar)
    if (c.yerel) yerel = &c;
  if (!yerel) return red("bilgisayarın telefonu yok (pencere hiç açılmamış)");
  auto bag = s.cihazAlani.baglar.find(yerel->id);
  if (bag == s.cihazAlani.baglar.end()) return red("bilgisayarın pencere telefonu bağlı değil (K.V.X. penceresi açık olmalı)");
  // A copy of the shared pointer keeps the connection alive and comparable after the dialling
  // call, whatever happens to the map entry meanwhile.
  const std::shared_ptr<Baglanti> b = bag->second;
  // The format test comes before the number's kind is looked at, so malformed text gets its own
  // message and numaraTuru sees only numbers that passed.
  if (!uyar(Desen::DisNumara, numara)) return red("numara geçersiz");
  if (numaraTuru(numara) != "normal")
    return red("yalnız Türkiye'deki normal numaralar aranır (yurt dışı, 0900'lü, kısa ve acil numara yok)");
  if (hat == 0) {
    for (int h : ayar.ajanHatlar)
      if ((yerel->izin.hatlar.empty() || icinde(yerel->izin.hatlar, h)) && s.hatAcikKilitli(yerel->id, h)) {
        hat = h;
        break;
      }
    if (hat == 0) return red("bilgisayarın arayabileceği, ajanlara açık hat yok (sahip, Hat yönlendirme sayfası)");
  }
  if (hat < 1 || hat > kHatSayisi) return red(fmt::format("hat 1-{} olmalı", kHatSayisi));
  if (!ajanaAcik(ayar, hat)) return red(hatKapali(hat));
  // Finds the call that has a leg on the computer's connection. It runs twice: before dialling a
  // hit means the phone is busy, and afterwards it finds the new call, because disAraKilitli
  // reports only an error. The first check is what makes the second hit the new call.
  auto bacakCagrisi = [&]() -> Cagri* {
    s.mu.tutuldu();
    for (const auto& [no, c] : s.cagriAlani.cagrilar)
      for (const auto& bacak : c->bacaklar)
        if (bacak->baglanti == b) return c.get();
    return nullptr;
  };
  if (bacakCagrisi()) return red("bilgisayarın telefonu meşgul (süren görüşme var)");
  if (Hata h = disAraKilitli(s, b, nullptr, numara, hat)) return red(std::move(h));
  Cagri* c = bacakCagrisi();
  if (!c) return red("görüşme açılamadı");
  s.gunluk("bilgisayardan_ara: {} aranıyor (hat {}, {})", numara, hat, c->no);
  return c->no;
}

Sonuc<Json> bilgisayardanAraArac(Santral& s, const Json& arg) REQUIRES(s.mu) {
  auto a = cozumle<AramaArg>(arg);
  if (!a) return basarisiz(a.error());
  auto no = bilgisayardanAraKilitli(s, a->numara, a->hat);
  if (!no) return basarisiz(no.error());
  return nesne({{"durum", "aranıyor"}, {"no", *no}});
}

// ---- the table ----

// Handlers that run whole under the exchange's lock; nothing they call touches a file or
// waits (files are queued to the ordered writer).
template <Sonuc<Json> (*F)(Santral&, const Json&)>
Sonuc<Json> kilitli(Santral& s, const Json& arg) {
  // Held while decoding and running, and released on return, so the audit entry in aracCagir is
  // written without this lock.
  KilitTut k(s.mu);
  return F(s, arg);
}

// Input schemas are built as sorted maps, as the protocol's examples show them, and kept
// in that order.
using Sema = nlohmann::json;

Sema ozellik(const char* tur, const char* aciklama = nullptr) {
  Sema o{{"type", tur}};
  if (aciklama) o["description"] = aciklama;
  return o;
}

Sema liste(Sema oge) { return Sema{{"type", "array"}, {"items", std::move(oge)}}; }

// The required list is added only if it has names. Dumping and parsing again carries the sorted
// order into Json: type, properties and required come out as properties, required, type.
Json sema(Sema ozellikler = Sema::object(), std::vector<std::string> gerekli = {}) {
  Sema o{{"type", "object"}, {"properties", std::move(ozellikler)}};
  if (!gerekli.empty()) o["required"] = gerekli;
  return Json::parse(o.dump());
}

constexpr const char* kHatAciklama = "Ana telefondaki hat (SIM) numarası, 1-8; durum aracındaki hatlar listesinde.";
constexpr const char* kNumaraAciklama = "Aranacak numara, örn. 05xxxxxxxxx (yalnız Türkiye, normal numara).";
constexpr const char* kSayiAciklama = "Kaç kayıt (en yenileri); verilmezse 50.";

std::vector<McpArac> tabloKur() {
  std::vector<McpArac> t;
  // Tools are listed to clients in the order they are added here. The names are also compared
  // literally in aracAdi, so renaming a tool that it treats specially loses the detail in the
  // audit trail.
  auto ekle = [&](const char* ad, const char* aciklama, Json sema, std::function<Sonuc<Json>(Santral&, const Json&)> isle) {
    t.push_back(McpArac{ad, aciklama, std::move(sema), std::move(isle)});
  };
  ekle("durum",
       "Santralin anlık durumu: cihazlar (bağlı mı), süren görüşmeler, bekleme yerleri, ana telefonun hatları, bugünkü "
       "dış arama dakikası ve SMS sayısı.",
       sema(), [](Santral& s, const Json&) -> Sonuc<Json> {
         KilitTut k(s.mu);
         return ajanDurumuKilitli(s);
       });
  // Registered without kilitli because the handler reads files and takes the lock itself for a
  // short copy.
  ekle("gecmis",
       "Son görüşmeler (en yenisi başta): kim aradı, kim açtı, süre, cevapsız mı. Sahibin ajanlara kapattığı hatların "
       "görüşmeleri görünmez.",
       sema({{"n", ozellik("integer", kSayiAciklama)}}), gecmisArac);
  ekle("ayar_oku",
       "Santral ayarı: cihazlar ve izinleri, hat adları, her hattın çalma sırası ve SMS yönü, süreler, günlük sınırlar.",
       sema(), [](Santral& s, const Json&) -> Sonuc<Json> { return kodla(anahtarsizAyar(s)); });
  ekle("ayar_degistir",
       "Ayarın verilen alanlarını değiştirir (ayar_oku'daki alan adlarıyla; verilmeyen alan aynı kalır). Örn. "
       "{\"ayar\":{\"calma_sure\":30,\"gunluk_sms\":50}}. Günlük sınırları yalnız düşürebilirsin; ajanlara kapalı "
       "hatların çalma sırasına dokunamazsın.",
       sema({{"ayar", ozellik("object")}}, {"ayar"}), ayarDegistirArac);
  ekle("hat_yonlendirme",
       "Bir hattın (1-8) yönlendirmesini değiştirir. sira: çalma adımları, örn. "
       "[{\"idler\":[\"1002\"],\"sure\":20},...]; boş liste bütün cihazları birlikte çaldırır. sms: hattın gelen "
       "SMS'lerini alacak cihazlar (boş: SMS izni olan herkes). ad: hattın adı. Verilmeyen alan aynı kalır. Doğrulama "
       "kodlarının yönünü ve ajanlara kapalı hatları yalnız sahip değiştirir.",
       sema({{"hat", ozellik("integer", kHatAciklama)},
             {"ad", ozellik("string")},
             {"sms", liste(ozellik("string"))},
             {"sira", liste(Sema{{"type", "object"},
                                 {"properties", {{"idler", liste(ozellik("string"))}, {"sure", ozellik("number")}}}})}},
            {"hat"}),
       hatYonlendirmeArac);
  ekle("izin_ver",
       "Bir cihazın izinlerini değiştirir: dışarıyı arama, yurt dışı, 0900'lü/kısa numaralar, SMS, arayabileceği "
       "hatlar (boş: hepsi). Yalnız izin kaldırabilirsin; yeni izin açmayı yalnız sahip yapar.",
       sema({{"id", ozellik("string")},
             {"izin", Sema{{"type", "object"},
                           {"properties", {{"dis_arama", ozellik("boolean")},
                                           {"yurt_disi", ozellik("boolean")},
                                           {"ozel_numara", ozellik("boolean")},
                                           {"sms", ozellik("boolean")},
                                           {"hatlar", liste(ozellik("integer"))}}}}}},
            {"id", "izin"}),
       izinVerArac);
  ekle("cihaz_sil",
       "Cihazı iptal eder: santrale bir daha bağlanamaz (yeniden eklemek için sahip QR okutup onaylar).",
       sema({{"id", ozellik("string", "Cihaz numarası (ID), örn. 1001.")}}, {"id"}), cihazSilArac);
  ekle("eslesme_kodu",
       "Yeni telefon eklemek için 5 dakikalık eşleme kodu üretir. Telefon bağlanınca onayı sahip bilgisayar "
       "penceresinden verir.",
       sema(), [](Santral& s, const Json&) -> Sonuc<Json> {
         KilitTut k(s.mu);
         // 300 seconds is the 5 minutes promised in the description. The number is written out
         // here and not taken from the code generator, so a change of lifetime has to be made here
         // as well.
         return nesne({{"kod", s.eslemeKoduKilitli()}, {"sure_sn", 300}});
       });
  ekle("sms_liste",
       "Son SMS'ler (gelen ve giden; en yenisi sonda). hat verilirse yalnız o hattınkiler. Doğrulama kodlu SMS'ler ve "
       "sahibin ajanlara kapattığı hatların SMS'leri burada görünmez.",
       sema({{"n", ozellik("integer", kSayiAciklama)},
             {"hat", ozellik("integer", "Yalnız bu hattın SMS'leri; verilmezse hepsi.")}}),
       kilitli<smsListeKilitli>);
  ekle("sms_gonder",
       "Ana telefonun seçilen hattından SMS yollar (yalnız ajanlara açık hatlar). Günlük SMS sınırı geçerlidir; acil, "
       "yurt dışı ve 0900'lü/kısa numaralara gönderilmez. Sonuç sms_liste'de durum alanında görünür (bekliyor → gitti "
       "ya da hata).",
       sema({{"hat", ozellik("integer", kHatAciklama)},
             {"numara", ozellik("string", "Alıcı numara, örn. 05xxxxxxxxx.")},
             {"metin", ozellik("string")}},
            {"hat", "numara", "metin"}),
       kilitli<smsGonderKilitli>);
  ekle("gorusme_bitir", "Süren bir görüşmeyi herkes için kapatır (no: durum'daki görüşme numarası).",
       sema({{"no", ozellik("string", "Görüşme numarası (durum aracındaki cagrilar listesinde).")}}, {"no"}),
       kilitli<gorusmeBitirKilitli>);
  ekle("yapay_zeka_ara",
       "GERÇEK ARAMA: numarayı ana telefonun, sahibin yapay zekâya ayırdığı hattından arar; karşı taraf açınca konuşan "
       "yapay zekâ görüşür (retell = Retell ajanı, openai = ChatGPT). saglayici verilmezse sahibin seçtiği varsayılan "
       "kullanılır. Kredi harcar; yalnız sahip isteyince kullanın. Sonucu gecmis, süren görüşmeyi durum gösterir "
       "(arayan \"yz\"); gorusme_bitir erken kapatır.",
       sema({{"numara", ozellik("string", kNumaraAciklama)},
             {"saglayici", Sema{{"type", "string"},
                                {"enum", {"retell", "openai"}},
                                {"description", "Verilmezse sahibin seçtiği varsayılan."}}},
             {"bilgi", Sema{{"type", "object"},
                            {"additionalProperties", ozellik("string")},
                            {"description",
                             "Görüşmeye özel bilgiler (ör. {\"musteri_adi\":\"...\"}); Retell'e dinamik değişken, "
                             "ChatGPT'ye talimatın sonuna eklenir."}}}},
            {"numara"}),
       kilitli<yapayZekaAraKilitli>);
  ekle("bilgisayardan_ara",
       "GERÇEK ARAMA: numarayı \"Bu bilgisayar\" adına (pencerenin telefonu, cihaz 1002) ana telefonun ajanlara açık "
       "hattından arar; ses pencerenin yazılım telefonundan (pencerede seçilen mikrofon ve hoparlör) geçer, bu yüzden "
       "pencere açık olmalı. Bilgisayarın dış arama izni, hat izinleri ve günlük dış arama sınırı geçerlidir; yalnız "
       "Türkiye'deki normal numaralar aranır (acil, yurt dışı, 0900'lü ve kısa numara yok). Dönen no durum aracının "
       "cagrilar listesinde aranır: gsm true olan bacak karşı tarafta çalarken \"ariyor\", açılınca \"konusuyor\" "
       "gösterir; listeden çıkan görüşme bitmiştir, sonucu (cevapsız mı, süre) gecmis'tedir. gorusme_bitir erken "
       "kapatır.",
       sema({{"numara", ozellik("string", kNumaraAciklama)},
             {"hat", ozellik("integer",
                             "Ana telefonun hattı (1-8). Verilmezse ajanlara açık ve bilgisayarın kullanabildiği ilk hat.")}},
            {"numara"}),
       kilitli<bilgisayardanAraArac>);
  return t;
}

// ---- JSON-RPC ----

std::string yaz(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n"; }

// tur is either "result" or "error", so a reply carries exactly one of them. Errors use status 200
// as well; the failure is told in the body.
McpYaniti cevap(const Json& id, const char* tur, Json deger) {
  Json o = Json::object();
  o["jsonrpc"] = "2.0";
  o["id"] = id;
  o[tur] = std::move(deger);
  return {200, yaz(o)};
}

McpYaniti hataCevabi(const Json& id, int kod, const std::string& mesaj) {
  return cevap(id, "error", nesne({{"code", kod}, {"message", mesaj}}));
}

Json araclarListesi() {
  // Built from the same table that aracCagir searches, so a listed tool can always be found by its
  // name.
  Json liste = Json::array();
  for (const McpArac& a : mcpAraclari())
    liste.push_back(nesne({{"name", a.ad}, {"description", a.aciklama}, {"inputSchema", a.sema}}));
  return nesne({{"tools", std::move(liste)}});
}

// What a tool call did, for the audit trail: "MCP <tool>", with the device a permission
// change or removal names ("MCP cihaz_sil (1003)"), the line of a routing change, and the
// keys a settings change gives, at most 12 ("MCP ayar_degistir (k1, k2)").
std::string aracAdi(const McpArac& arac, const Json& arg) {
  std::string ne = "MCP " + arac.ad;
  const auto uye = [&](std::string_view ad) { return arg.is_object() ? json_ic::uyeBul(arg, ad) : nullptr; };
  if (arac.ad == "izin_ver" || arac.ad == "cihaz_sil") {
    // Arguments reach this point as the client sent them, even when the handler refused them. The
    // type is therefore tested again and the text cut to 32 characters before it enters the audit
    // trail.
    if (const Json* id = uye("id"); id && id->is_string()) ne += " (" + ilkKarakterler(id->get<std::string>(), 32) + ")";
    return ne;
  }
  if (arac.ad == "hat_yonlendirme") {
    if (const Json* hat = uye("hat"); hat && hat->is_number_integer()) ne += " (hat " + hat->dump() + ")";
    return ne;
  }
  if (arac.ad != "ayar_degistir") return ne;
  const Json* ayar = arg.is_object() ? json_ic::uyeBul(arg, "ayar") : nullptr;
  return ayar ? ne + ayarAnahtarlari(*ayar) : ne;
}

McpYaniti aracCagir(Santral& s, const Json& id, const Json* params, std::string_view kim) {
  // Missing params are an error, but an explicit null counts as an empty object and then ends at
  // the unknown-tool reply, since it names no tool.
  if (!params || !(params->is_object() || params->is_null())) return hataCevabi(id, -32602, "geçersiz parametre");
  const Json bos = Json::object();
  const Json& p = params->is_null() ? bos : *params;
  const Json* adJ = json_ic::uyeBul(p, "name");
  if (adJ && !adJ->is_string() && !adJ->is_null()) return hataCevabi(id, -32602, "geçersiz parametre");
  const std::string ad = adJ && adJ->is_string() ? adJ->get<std::string>() : "";
  const McpArac* arac = nullptr;
  for (const McpArac& a : mcpAraclari())
    if (a.ad == ad) arac = &a;
  if (!arac) {
    // Calls to unknown tools are recorded too, under the name the client gave. Malformed params
    // return earlier and leave no entry.
    denetimYaz(s, kim, "MCP " + ad, "böyle bir araç yok");
    return hataCevabi(id, -32602, "böyle bir araç yok: " + ad);
  }

  const Json* arg = json_ic::uyeBul(p, "arguments");
  // Missing or null arguments become an empty object, so handlers without required fields work
  // without them. Both branches are lvalues, so this is a reference and bos has to outlive it.
  const Json& argumanlar = arg && !arg->is_null() ? *arg : bos;
  Sonuc<Json> sonuc = arac->isle(s, argumanlar);
  // Written after the handler returns, for success and failure alike; an empty error stands for
  // success.
  denetimYaz(s, kim, aracAdi(*arac, argumanlar), denetimSonucu(sonuc ? Hata() : sonuc.error()));
  Json metin;
  // The reply is always one text: the error message, a plain string without JSON quotes, or other
  // JSON indented by one space.
  if (!sonuc) metin = sonuc.error().mesaj;
  else if (sonuc->is_string()) metin = *sonuc;
  else metin = sonuc->dump(1, ' ', false, Json::error_handler_t::replace);
  Json r = nesne({{"content", Json::array({nesne({{"type", "text"}, {"text", std::move(metin)}})})}});
  // A refused or failed tool is still a normal result with this flag, so the agent can read the
  // reason. JSON-RPC errors are kept for requests that could not be matched to a tool.
  if (!sonuc) r["isError"] = true;
  return cevap(id, "result", std::move(r));
}

}  // namespace

const std::vector<McpArac>& mcpAraclari() {
  // Built once on the first call, which C++ makes safe across threads, and never changed
  // afterwards, so pointers to its entries stay valid.
  static const std::vector<McpArac> tablo = tabloKur();
  return tablo;
}

McpYaniti mcpIsle(Santral& s, std::string_view govde, bool tasti, std::string_view kim) {
  Json istek;
  const Json* method = nullptr;
  // The flag and the size are tested before parsing, so an oversized body costs no parse. A valid
  // document that is no object, such as an array of requests, fails as well.
  bool okundu = !tasti && govde.size() <= kJsonGovdeSiniri && !jsonAyristir(govde, istek) && istek.is_object();
  if (okundu) {
    method = json_ic::uyeBul(istek, "method");
    okundu = !method || method->is_string() || method->is_null();
  }
  // The request's id is not known at this point, so the error carries a null id.
  if (!okundu) return hataCevabi(nullptr, -32700, "JSON okunamadı");
  // Looked up before the method is acted on: a tools/call without an id gets an empty 202 and runs
  // no tool.
  const Json* id = json_ic::uyeBul(istek, "id");
  if (!id) return {202, ""};  // a notification
  const std::string yontem = method && method->is_string() ? method->get<std::string>() : "";
  const Json* params = json_ic::uyeBul(istek, "params");

  if (yontem == "ping") return cevap(*id, "result", Json::object());
  if (yontem == "initialize") {
    // A fallback only: any non-empty version string the client sends is echoed back without
    // comparing it to a list.
    std::string surum = "2025-06-18";
    if (params && params->is_object())
      if (const Json* v = json_ic::uyeBul(*params, "protocolVersion"); v && v->is_string() && !v->get<std::string>().empty())
        surum = v->get<std::string>();
    return cevap(*id, "result",
                 nesne({{"protocolVersion", surum},
                        {"capabilities", nesne({{"tools", Json::object()}})},
                        {"serverInfo", nesne({{"name", "kvx-santral"}, {"version", kSurum}})},
                        {"instructions",
                         "K.V.X. santrali: cihaz numaraları 1000-1099 (ana telefon SIM'leri taşır), hatlar 1-8. Önce "
                         "durum ya da ayar_oku ile bakın. Yeni cihazı yalnız sahip onaylar."}}));
  }
  if (yontem == "tools/list") return cevap(*id, "result", araclarListesi());
  if (yontem == "tools/call") return aracCagir(s, *id, params, kim);
  // A missing or null method arrives here as an empty name, because only a method of another type
  // is refused during parsing.
  return hataCevabi(*id, -32601, "bilinmeyen yöntem: " + yontem);
}

}  // namespace santral
