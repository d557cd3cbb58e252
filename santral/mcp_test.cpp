// The MCP endpoint driven in process: JSON-RPC edges through the management service's
// request handling, and the tools against an exchange with fake device connections.
#include "santral/mcp.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "santral/denetim.h"
#include "santral/dis_hat.h"
#include "santral/dosyalar.h"
#include "santral/gecici_klasor.h"
#include "santral/muhur.h"
#include "santral/sahte_baglanti.h"
#include "santral/santral.h"
#include "santral/santral_testi.h"
#include "santral/temel/zaman.h"
#include "santral/yapayzeka.h"
#include "santral/yonetim.h"
#include "santral/yonetim_ayar.h"
#include "santral/yz_kasa.h"

namespace santral {
namespace {

constexpr const char* kKapaliHat =
    "2. hat ajanlara kapalı; ajanların hangi hatları göreceğini yalnız sahip değiştirir (bilgisayar penceresi ya da ana "
    "telefon)";
// One text for both daily limits, SMS and outside minutes. It covers a higher number as well as 0,
// because 0 stands for no limit and is therefore the largest value, not the smallest.
constexpr const char* kSinir =
    "ajan günlük SMS ve dış arama sınırını yalnız düşürebilir; yükseltmeyi ya da kaldırmayı (0) yalnız sahip yapar";
// Expected from hat_yonlendirme and also from ayar_degistir, since a closed line's ringing order
// and greeting can be reached through either tool.
constexpr const char* kYonlendirme = "bu hat ajanlara kapalı; yönlendirmesini yalnız sahip değiştirir";
// Answers the "kod" argument of hat_yonlendirme and the whole "sms_yon" member of ayar_degistir,
// which also holds the routing of codes.
constexpr const char* kKodYonu =
    "doğrulama kodlarının yönünü yalnız sahip değiştirir (bilgisayar penceresi ya da ana telefon, S10)";

// What a tool call answered.
struct AracCevabi {
  // The text of the first content item: JSON written out as a string for tools that return data, a
  // plain sentence for the others and for refusals.
  std::string metin;
  // Taken from "isError", which a successful result leaves out; a missing member therefore reads
  // as false.
  bool hata = false;
  // Only for answers whose text is JSON. Check `hata` first where a refusal is possible, because a
  // refusal is a bare sentence.
  Json json() const { return Json::parse(metin); }
};

// 1001 is the main phone, 1002 the computer's phone, 1003 may call out and send SMS on
// line 1 only, 1004 on lines 1 and 2. Line 1 is open to agents, line 2 closed. All are
// connected.
class McpTest : public SantralTesti {
 protected:
  // Brings the exchange to the state described above: listen, set the settings in memory, save
  // them, then log the phones in. The table tests call it again after ac() for each case, so it
  // must not rely on what an earlier case left. Port 0 lets the system pick free ports.
  void kur() override {
    ASSERT_FALSE(s->Dinle("127.0.0.1:0", "127.0.0.1:0", "127.0.0.1:0"));
    std::unique_lock k(s->mu);
    Ayar& a = s->ayarAlani.ayar;
    a = Ayar{};  // whatever an earlier case saved
    // The order of this list matters: later cases reach the computer's phone as cihazlar[1]. The
    // empty line list at the end of the main phone's permissions means every line, not none.
    a.cihazlar = {Cihaz{"1001", "Ana", "K1", true, false, Izin{true, true, true, true, {}}},
                  Cihaz{"1002", "Bu bilgisayar", "", false, true, Izin{.disArama = true}},
                  Cihaz{"1003", "Ofis", "K3", false, false, Izin{.disArama = true, .sms = true, .hatlar = {1}}},
                  Cihaz{"1004", "Depo", "K4", false, false, Izin{.disArama = true, .sms = true, .hatlar = {1, 2}}}};
    a.ajanHatlar = {1};
    a.sira = {{"1", {SiraAdimi{{"1003"}, 20}}}, {"2", {SiraAdimi{{"1004"}, 20}}}};
    // The first list of a HatYonu takes ordinary messages, the second takes verification codes.
    // Here only codes are routed, to 1003, so a test can change the first list and see that the
    // second stays.
    a.smsYon = {{"1", HatYonu{{}, {"1003"}}}};
    // A copy taken under the lock, so the file is written from one consistent state while the lock
    // is released.
    const Ayar kayit = a;
    k.unlock();  // no file is written under the exchange's lock
    ASSERT_FALSE(ayarYaz(veri, kayit));
    k.lock();
    // Logs in one fake connection per device, with that device's key and number. `tel` keeps the
    // connections by number, so a test can look up what a phone was sent; a repeated kur()
    // replaces the old entries.
    for (const Cihaz& c : s->ayarAlani.ayar.cihazlar) {
      auto b = std::make_shared<SahteBaglanti>();
      b->anahtar = c.anahtar;
      b->cihazId = c.id;
      s->girisYapKilitli(b, c);
      tel[c.id] = b;
    }
  }

  // Posts one body and returns the parsed answer. Protocol errors also come with status 200, so
  // the default fits them too; a caller has to look for "error" in the object itself.
  Json rpc(const std::string& govde, int durum = 200) {
    McpYaniti y = mcpIsle(*s, govde, false);
    EXPECT_EQ(y.durum, durum) << govde;
    // A 202 has an empty body, which cannot be parsed, so the caller gets a JSON null instead.
    if (y.durum != 200) return nullptr;
    EXPECT_TRUE(y.govde.ends_with("}\n")) << y.govde;
    return Json::parse(y.govde);
  }

  // Runs a tool through the full JSON-RPC path and not by its handler, so argument handling and
  // the audit trail take part. A tool's refusal is still a "result", marked by isError; an "error"
  // member would mean that the call itself was malformed or the tool unknown, and fails the test.
  AracCevabi arac(const std::string& ad, const Json& arg) {
    Json istek = {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"}, {"params", {{"name", ad}, {"arguments", arg}}}};
    Json y = rpc(istek.dump());
    EXPECT_FALSE(y.contains("error")) << y.dump();
    const Json& r = y["result"];
    return {r["content"][0]["text"].get<std::string>(), r.value("isError", false)};
  }

  // Returns a copy taken under the lock, so a test can hold the settings from before a call and
  // compare them with those after it.
  Ayar ayar() {
    KilitTut k(s->mu);
    return s->ayarAlani.ayar;
  }

  // A call in progress made directly, as the call engine leaves one.
  std::string cagri(int hat, const std::string& kimden, const std::string& hedef) {
    KilitTut k(s->mu);
    Cagri& c = s->yeniCagriKilitli(CagriTuru::normal);
    c.hat = hat;
    c.kimden = kimden;
    c.hedef = hedef;
    // The leg is put on 1003 whatever `hedef` says, so the call counts as being in conversation
    // even when the target is a parking place such as "72" or an outside number.
    s->bacakEkleKilitli(c, tel.at("1003"), BacakDurumu::konusuyor);
    return c.no;
  }
};

// When the body cannot be used as a request, the answer carries a null id and -32700; once the id
// is readable it comes back with its own type, such as 2 or "x". Member names match in any letter
// case ("ID", "Method"), but tool names do not: "Durum" is unknown although "durum" exists.
TEST_F(McpTest, ProtokolUclari) {
  struct {
    const char* ad;
    std::string govde;
    Json id;
    int kod;  // 0: a result
    const char* mesaj;
  } durumlar[] = {
      {"bozuk JSON", "{\"id\":1,", nullptr, -32700, "JSON okunamadı"},
      {"toplu istek", R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", nullptr, -32700, "JSON okunamadı"},
      {"nesne değil", "17", nullptr, -32700, "JSON okunamadı"},
      {"metin olmayan yöntem", R"({"id":1,"method":5})", nullptr, -32700, "JSON okunamadı"},
      {"çok derin", std::string(100'000, '['), nullptr, -32700, "JSON okunamadı"},
      {"bilinmeyen yöntem", R"({"id":1,"method":"yok/boyle"})", 1, -32601, "bilinmeyen yöntem: yok/boyle"},
      {"null kimlik de cevaplanır", R"({"id":null,"method":"yok"})", nullptr, -32601, "bilinmeyen yöntem: yok"},
      {"parametresiz araç çağrısı", R"({"id":2,"method":"tools/call"})", 2, -32602, "geçersiz parametre"},
      {"parametre nesne değil", R"({"id":2,"method":"tools/call","params":[1]})", 2, -32602, "geçersiz parametre"},
      {"ad metin değil", R"({"id":2,"method":"tools/call","params":{"name":3}})", 2, -32602, "geçersiz parametre"},
      {"bilinmeyen araç", R"({"id":"x","method":"tools/call","params":{"name":"Durum"}})", "x", -32602,
       "böyle bir araç yok: Durum"},
      {"ping, büyük harfli üyeler", R"({"ID":7,"Method":"ping"})", 7, 0, nullptr},
  };
  for (const auto& d : durumlar) {
    Json y = rpc(d.govde);
    EXPECT_EQ(y["jsonrpc"], "2.0") << d.ad;
    EXPECT_EQ(y["id"], d.id) << d.ad;
    // Exactly one of the two members must be there; having both or neither makes the two booleans
    // equal and fails.
    EXPECT_NE(y.contains("result"), y.contains("error")) << d.ad;
    if (d.kod == 0) {
      EXPECT_EQ(y["result"], Json::object()) << d.ad;
    } else {
      // Compares the whole error object, so an extra member beside code and message would fail as
      // well.
      EXPECT_EQ(y["error"], (Json{{"code", d.kod}, {"message", d.mesaj}})) << d.ad;
    }
  }

  // Notifications get no answer, whatever the method.
  for (const char* govde : {R"({"method":"notifications/initialized"})", R"({"method":"yok"})",
                            R"({"method":"tools/call","params":{"name":"cihaz_sil","arguments":{"id":"1003"}}})"}) {
    // A request without an "id" member is a notification, unlike one whose id is null, which is
    // answered above. The last body names a real device in cihaz_sil, so running it would leave
    // three devices and the count below would show it.
    McpYaniti y = mcpIsle(*s, govde, false);
    EXPECT_EQ(y.durum, 202) << govde;
    EXPECT_EQ(y.govde, "") << govde;
  }
  EXPECT_EQ(ayar().cihazlar.size(), 4u) << "a notification never runs a tool";

  // A body the service read only in part.
  EXPECT_EQ(Json::parse(mcpIsle(*s, R"({"id":1,"method":"ping"})", true).govde)["error"]["code"], -32700);
}

// The asked version "2024-11-05" comes back as it was sent; a missing or an empty one gives
// "2025-06-18".
TEST_F(McpTest, Baslangic) {
  Json y = rpc(R"({"id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})");
  EXPECT_EQ(y["result"]["protocolVersion"], "2024-11-05");
  EXPECT_EQ(y["result"]["capabilities"], (Json{{"tools", Json::object()}}));
  // The version is spelled out here and again where the "durum" tool's `surum` is checked, so both
  // must move when the service's version does.
  EXPECT_EQ(y["result"]["serverInfo"], (Json{{"name", "kvx-santral"}, {"version", "0.4.14"}}));
  EXPECT_EQ(rpc(R"({"id":1,"method":"initialize"})")["result"]["protocolVersion"], "2025-06-18");
  EXPECT_EQ(rpc(R"({"id":1,"method":"initialize","params":{"protocolVersion":""}})")["result"]["protocolVersion"],
            "2025-06-18");
}

// The endpoint behind the service's own checks.
TEST_F(McpTest, Rota) {
  // Builds a request with the full set of headers a local client sends, so that the answers differ
  // only by method, token and body. An empty `kimlik` leaves the authorization header out
  // altogether.
  auto istek = [&](const std::string& yontem, const std::string& kimlik, const std::string& govde) {
    Istek i;
    i.yontem = yontem;
    i.yol = "/mcp";
    i.baslik["host"] = "127.0.0.1:17201";
    i.baslik["content-type"] = "application/json";
    i.baslik["accept"] = "application/json, text/event-stream";
    i.baslik["mcp-protocol-version"] = "2025-06-18";
    if (!kimlik.empty()) i.baslik["authorization"] = "Bearer " + kimlik;
    i.esAdresi = "127.0.0.1";
    i.govde = govde;
    return yonetimIsle(*s, i);
  };
  const std::string jeton = s->yonetimJetonu();
  Yanit y = istek("GET", jeton, "");
  EXPECT_EQ(y.durum, 405);
  // A 405 has to name the methods that are allowed, so the exact header pair is looked for among
  // the answer's headers.
  EXPECT_TRUE(std::count(y.baslik.begin(), y.baslik.end(), std::pair<std::string, std::string>{"Allow", "POST"}));
  EXPECT_EQ(istek("POST", "", R"({"id":1,"method":"ping"})").durum, 401);
  // A wrong token gets the same 401 as a missing one.
  EXPECT_EQ(istek("POST", std::string(32, 'x'), R"({"id":1,"method":"ping"})").durum, 401);
  y = istek("POST", jeton, R"({"id":1,"method":"ping"})");
  EXPECT_EQ(y.durum, 200);
  // Compared byte for byte: member order, no spaces, and the line end after the object are part of
  // what is checked.
  EXPECT_EQ(y.govde, "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n");
  y = istek("POST", jeton, R"({"method":"notifications/initialized"})");
  EXPECT_EQ(y.durum, 202);
  EXPECT_EQ(y.govde, "");
}

// Mistakes inside a tool come back as results with isError, not as JSON-RPC errors, and land in
// the audit trail with their text as the outcome; a success is recorded there as "tamam".
TEST_F(McpTest, AracHatasiSonuctur) {
  // Arguments missing or null are an empty object; a wrong type is the tool's error.
  Json y = rpc(R"({"id":1,"method":"tools/call","params":{"name":"durum"}})");
  EXPECT_FALSE(y["result"].contains("isError"));
  EXPECT_EQ(Json::parse(y["result"]["content"][0]["text"].get<std::string>())["surum"], "0.4.14");
  EXPECT_FALSE(arac("ayar_oku", nullptr).hata);
  // A string where a number belongs. Only the presence of some text is checked, since its wording
  // is not fixed here.
  AracCevabi c = arac("gecmis", {{"n", "çok"}});
  EXPECT_TRUE(c.hata);
  EXPECT_FALSE(c.metin.empty());
  c = arac("gorusme_bitir", {{"no", "c99"}});
  EXPECT_TRUE(c.hata);
  EXPECT_EQ(c.metin, "böyle bir görüşme yok");
  EXPECT_TRUE(gunlukte("denetim: sahip · MCP gorusme_bitir · böyle bir görüşme yok"));
  EXPECT_TRUE(gunlukte("denetim: sahip · MCP durum · tamam"));
  // Keys never leave through the settings tool.
  const Json ayarlar = arac("ayar_oku", Json::object()).json();
  ASSERT_EQ(ayarlar["cihazlar"].size(), 4u);
  // 1001, 1003 and 1004 do have keys (K1, K3, K4), so an empty string here shows that they were
  // blanked and not merely absent.
  for (const Json& cihaz : ayarlar["cihazlar"]) EXPECT_EQ(cihaz["anahtar"], "");
}

// Shows that hidden records do not use up the requested count, and that the count has a default of
// 50 and a ceiling of 1000.
TEST_F(McpTest, GecmisSayisiVeKapaliHat) {
  {
    std::ofstream f(veri + "/gecmis.jsonl");
    for (int i = 0; i < 1800; ++i) {
      GecmisKaydi g;
      g.zaman = "2026-01-01T10:00:00+03:00";
      g.yon = i % 3 == 0 ? "ic" : "gelen";
      g.hat = i % 3 == 0 ? 0 : (i % 3 == 1 ? 1 : 2);
      g.kimden = std::to_string(i);
      g.sonuc = "acildi";
      f << jsonYaz(g) << "\n";
    }
  }
  struct {
    Json n;
    std::size_t beklenen;
  } durumlar[] = {{5000, 1000}, {0, 50}, {-3, 50}, {nullptr, 50}, {7, 7}};
  for (const auto& d : durumlar) {
    // A null `n` in the table means the argument is left out, not sent as null.
    Json liste = arac("gecmis", d.n.is_null() ? Json::object() : Json{{"n", d.n}}).json();
    ASSERT_EQ(liste.size(), d.beklenen) << d.n;
    EXPECT_EQ(liste[0]["kimden"], "1798") << "newest first";
    for (const Json& g : liste) EXPECT_NE(g.value("hat", 0), 2) << g.dump();
  }
}

// Lines closed to agents: their outside numbers, SMS, calls and routing stay out of reach.
TEST_F(McpTest, KapaliHatHerYerdeGizli) {
  const std::string acik = cagri(1, "05321112233", "1003");
  const std::string kapali = cagri(2, "05324445566", "1004");
  const std::string park = cagri(2, "05327778899", "72");
  const std::string giden = cagri(2, "1003", "05329990000");
  {
    KilitTut k(s->mu);
    auto sms = [&](const char* no, int hat, bool kod) {
      s->hatAlani.smsler.push_back(SMS{no, 1, "gelen", hat, "05320000000", "merhaba", kod, "", ""});
    };
    sms("s1", 1, false);
    sms("s2", 1, true);
    sms("s3", 2, false);
    sms("s4", 1, false);
  }
  // Keyed by call number, so the checks do not depend on the order in which "durum" lists the
  // calls.
  std::map<std::string, std::pair<std::string, std::string>> gorunen;
  const Json durum = arac("durum", Json::object()).json();
  for (const Json& c : durum["cagrilar"])
    gorunen[c["no"]] = {c.value("kimden", ""), c.value("hedef", "")};
  EXPECT_EQ(gorunen[acik], (std::pair<std::string, std::string>{"05321112233", "1003"}));
  // Only the outside number is replaced with "gizli"; the inside one stays. For an incoming call
  // that is `kimden`, for the outgoing one below it is `hedef`.
  EXPECT_EQ(gorunen[kapali], (std::pair<std::string, std::string>{"gizli", "1004"}));
  EXPECT_EQ(gorunen[park], (std::pair<std::string, std::string>{"gizli", "72"}));
  EXPECT_EQ(gorunen[giden], (std::pair<std::string, std::string>{"1003", "gizli"}));

  auto nolar = [](const Json& liste) {
    std::vector<std::string> o;
    for (const Json& x : liste) o.push_back(x["no"]);
    return o;
  };
  // s2 stays out although its line is open, because verification codes are not shown to agents. s3
  // stays out because of its line.
  EXPECT_EQ(nolar(arac("sms_liste", Json::object()).json()), (std::vector<std::string>{"s1", "s4"}));
  // The list runs from oldest to newest, and a count of 1 keeps the newest, s4.
  EXPECT_EQ(nolar(arac("sms_liste", {{"n", 1}}).json()), (std::vector<std::string>{"s4"}));
  EXPECT_EQ(nolar(arac("sms_liste", {{"hat", 1}}).json()), (std::vector<std::string>{"s1", "s4"}));

  struct {
    const char* arac;
    Json arg;
    std::string hata;
  } retler[] = {
      {"sms_liste", {{"hat", 2}}, kKapaliHat},
      {"sms_gonder", {{"hat", 2}, {"numara", "05321234567"}, {"metin", "x"}}, kKapaliHat},
      {"gorusme_bitir", {{"no", kapali}},
       "2. hattaki görüşme ajanlara kapalı; ajanların hangi hatları göreceğini yalnız sahip değiştirir (bilgisayar "
       "penceresi ya da ana telefon)"},
      {"hat_yonlendirme", {{"hat", 2}, {"ad", "Gizli"}}, kYonlendirme},
      {"bilgisayardan_ara", {{"numara", "05321234567"}, {"hat", 2}}, kKapaliHat},
  };
  for (const auto& r : retler) {
    AracCevabi c = arac(r.arac, r.arg);
    EXPECT_TRUE(c.hata) << r.arac;
    EXPECT_EQ(c.metin, r.hata) << r.arac;
  }
  KilitTut k(s->mu);
  EXPECT_TRUE(s->cagriAlani.cagrilar.contains(kapali));
  EXPECT_TRUE(tel.at("1001")->son("sms_yolla").t.empty());
}

// Each limit is compared with its own present value. From a minute limit of 30, asking for 60 is a
// raise and is refused although 60 is below the SMS limit; from the default, 200 minutes is a
// lowering although it is above the SMS limit. A patch that lowers one limit and raises the other
// is refused whole.
TEST_F(McpTest, AyarDegistirKurallari) {
  struct {
    const char* ad;
    std::function<void(Ayar&)> mevcut;  // before the call
    Json ayar;
    std::string sonuc;
  } durumlar[] = {
      {"SMS yönü", {}, {{"sms_yon", Json::object()}}, kKodYonu},
      {"büyük harfle SMS yönü", {}, {{"SMS_Yon", Json::object()}}, kKodYonu},
      {"ajan hatları", {}, {{"ajan_hatlar", {1, 2}}},
       "ajanların hangi hatları göreceğini yalnız sahip değiştirir (bilgisayar penceresi ya da ana telefon)"},
      {"yapay zekâ", {}, {{"yapay_zeka", {{"hat", 1}}}},
       "sesli yapay zekânın sağlayıcısını, hattını, talimatını ve anahtarlarını yalnız sahip değiştirir (bilgisayar "
       "penceresi, Yapay zekâ sayfası)"},
      {"hat erişimi", {}, {{"hat_erisim", Json::object()}},
       "hatları hangi cihazların kullanacağını ve kayıt klasörünü yalnız sahip değiştirir"},
      {"kayıt klasörü", {}, {{"kayit_klasor", "/tmp"}},
       "hatları hangi cihazların kullanacağını ve kayıt klasörünü yalnız sahip değiştirir"},
      {"kapalı hattın karşılaması", {}, {{"karsilama", {{"2", {{"acik", true}}}}}}, kYonlendirme},
      {"kapalı hattın karşılaması silinir", [](Ayar& a) { a.karsilama["2"].dahili = true; },
       {{"karsilama", Json::object()}}, kYonlendirme},
      {"açık hattın karşılaması", [](Ayar& a) { a.karsilama["2"].dahili = true; },
       {{"karsilama", {{"1", {{"dahili", true}}}, {"2", {{"dahili", true}}}}}}, "ayar değişti"},
      {"SMS sınırı düşer", {}, {{"gunluk_sms", 50}}, "ayar değişti"},
      {"SMS sınırı yükselmez", {}, {{"gunluk_sms", 200}}, kSinir},
      {"SMS sınırı kalkmaz", {}, {{"gunluk_sms", 0}}, kSinir},
      {"sınırsızdan sınıra", [](Ayar& a) { a.gunlukSms = 0; }, {{"gunluk_sms", 30}}, "ayar değişti"},
      {"dakika sınırı yükselmez", {}, {{"gunluk_dis_dk", 300}}, kSinir},
      {"SMS düşerken dakika yükselmez", {}, {{"gunluk_sms", 50}, {"gunluk_dis_dk", 300}}, kSinir},
      // Each limit against its own: minutes between the two limits, on either side.
      {"dakika SMS sınırının üstünde düşer", {}, {{"gunluk_dis_dk", 200}}, "ayar değişti"},
      {"dakika SMS sınırının altında yükselmez", [](Ayar& a) { a.gunlukDisDk = 30; }, {{"gunluk_dis_dk", 60}}, kSinir},
      {"kapalı hattın sırası", {}, {{"sira", {{"1", {{{"idler", {"1003"}}, {"sure", 20}}}}}}}, kYonlendirme},
      {"açık hattın sırası", {},
       {{"sira", {{"1", {{{"idler", {"1004"}}, {"sure", 30}}}}, {"2", {{{"idler", {"1004"}}, {"sure", 20}}}}}}},
       "ayar değişti"},
      {"süre", {}, {{"calma_sure", 30}}, "ayar değişti"},
      {"geçersiz değer ayar değişikliğinden", {}, {{"calma_sure", 0}}, "süreler 0-3600 sn arasında olmalı"},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    // Each case starts from a fresh exchange and the standard settings, so an accepted change,
    // such as a lowered limit, cannot decide the next case.
    ASSERT_TRUE(ac());
    kur();
    if (d.mevcut) {
      KilitTut k(s->mu);
      // Changes the settings in memory only, and before `once` is taken, so the comparison below
      // sees just what the tool did.
      d.mevcut(s->ayarAlani.ayar);
    }
    const Ayar once = ayar();
    AracCevabi c = arac("ayar_degistir", {{"ayar", d.ayar}});
    EXPECT_EQ(c.metin, d.sonuc);
    // "ayar değişti" is the one success text in the table; whatever else a case expects is a
    // refusal, so the error flag follows from the text.
    EXPECT_EQ(c.hata, d.sonuc != "ayar değişti");
    if (c.hata) {
      EXPECT_EQ(ayar(), once) << "a refused change changes nothing";
    } else {
      EXPECT_NE(ayar(), once);
    }
  }
  EXPECT_EQ(arac("ayar_degistir", Json::object()).metin, "ayar nesnesi gerekli");
  EXPECT_EQ(arac("ayar_degistir", {{"ayar", nullptr}}).metin, "ayar nesnesi gerekli");
}

// A sound setting through MCP names only the owner's uploaded music: a recording, a
// voicemail or any other WAV on the disk, by any spelling of its path, would become the hold
// music and GET /v1/muzik would hand its samples to whoever asks.
TEST_F(McpTest, MuzikYalnizYuklenenDosya) {
  constexpr const char* kSahibin =
      "ajan bekletme müziği olarak yalnız santrale yüklenmiş müzik dosyasını (muzik.wav) seçebilir ya da varsayılan "
      "müziğe dönebilir (boş); başka bir dosyayı ya da yolu yalnız sahip seçer (bilgisayar penceresi, Bekletme müziği "
      "sayfası)";
  // Samples of one constant value, so it is plain from the loaded music whether this file was the
  // one read.
  const Ornekler gizli(1600, 1234);
  const Baytlar wav = wavBaytlari(gizli);
  const std::string wavMetni(wav.begin(), wav.end());
  std::filesystem::create_directories(veri + "/kayitlar");
  std::filesystem::create_directories(veri + "/sesli_mesajlar");
  for (const char* ad : {"/kayitlar/2026-01-01_10-00-00_1001_1003.wav", "/sesli_mesajlar/2026-01-01_10-00-00_05321112233_1003.wav",
                         "/gizli.wav"})
    std::ofstream(veri + ad, std::ios::binary) << wavMetni;
  // The data folder's own name, needed for a path that leaves the folder and comes back into it
  // ("../<folder>/gizli.wav").
  const std::string klasorAdi = std::filesystem::path(veri).filename().string();
  // Besides files in subfolders, a parent step and a full path, the list holds "./muzik.wav" and
  // "MUZIK.WAV": the allowed name is matched exactly, not by the file it might lead to.
  const std::string reddedilen[] = {
      "kayitlar/2026-01-01_10-00-00_1001_1003.wav",
      "sesli_mesajlar/2026-01-01_10-00-00_05321112233_1003.wav",
      "gizli.wav",
      "../" + klasorAdi + "/gizli.wav",
      "sesli_mesajlar/../gizli.wav",
      veri + "/gizli.wav",
      "./muzik.wav",
      "MUZIK.WAV",
  };
  for (const std::string& yol : reddedilen) {
    SCOPED_TRACE(yol);
    AracCevabi c = arac("ayar_degistir", {{"ayar", {{"muzik", yol}}}});
    EXPECT_TRUE(c.hata);
    EXPECT_EQ(c.metin, kSahibin);
    EXPECT_EQ(ayar().muzik, "");
    KilitTut k(s->mu);
    // The setting alone is not enough to check; the samples in memory are what callers on hold
    // would hear.
    EXPECT_NE(s->sesAlani.muzik, gizli) << "the file never plays";
  }
  // Another letter case of the member name and a value that is no string still meet the owner-only
  // text, not a type error.
  EXPECT_EQ(arac("ayar_degistir", {{"ayar", {{"Muzik", 5}}}}).metin, kSahibin);

  // The owner's upload is stored as muzik.wav; the owner then went back to the built-in
  // music. An agent may choose the upload again, or the built-in music.
  const Ornekler yuklenen(3200, -777);
  const Baytlar yuklenenWav = wavBaytlari(yuklenen);
  ASSERT_EQ(muzikYukle(*s, std::string_view(reinterpret_cast<const char*>(yuklenenWav.data()), yuklenenWav.size())),
            Hata{});
  // Called directly, as the owner's path does, and not through the tool. It empties the setting
  // while the uploaded file stays, which is the state the next step needs.
  ASSERT_EQ(ayarDegistir(*s, R"({"muzik": ""})"), Hata{});
  AracCevabi c = arac("ayar_degistir", {{"ayar", {{"muzik", "muzik.wav"}}}});
  EXPECT_EQ(c.metin, "ayar değişti");
  EXPECT_EQ(ayar().muzik, "muzik.wav");
  {
    KilitTut k(s->mu);
    // Choosing the file also loads it: the samples in use are now the uploaded ones.
    EXPECT_EQ(s->sesAlani.muzik, yuklenen);
  }
  EXPECT_EQ(arac("ayar_degistir", {{"ayar", {{"muzik", "muzik.wav"}, {"calma_sure", 25}}}}).metin, "ayar değişti")
      << "the current value unchanged";
  EXPECT_EQ(arac("ayar_degistir", {{"ayar", {{"muzik", ""}}}}).metin, "ayar değişti");
  EXPECT_EQ(ayar().muzik, "");
  // The owner still names any file.
  EXPECT_EQ(ayarDegistir(*s, R"({"muzik": "kayitlar/2026-01-01_10-00-00_1001_1003.wav"})"), Hata{});
  EXPECT_EQ(arac("ayar_degistir", {{"ayar", {{"muzik", "kayitlar/2026-01-01_10-00-00_1001_1003.wav"}, {"calma_sure", 20}}}}).metin,
            "ayar değişti")
      << "sending back what the owner chose changes nothing of it";
}

// Every tool call of a burst reaches the audit file and the log, with its caller: the
// per-format limiter of the log is for what strangers can cause, not for an agent's acts.
TEST_F(McpTest, DenetimHerCagriyiTutar) {
  constexpr int kCagri = 1000;
  const Json istek = {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"}, {"params", {{"name", "durum"}}}};
  const std::string govde = istek.dump();
  // The caller's name is built from the key's name and is expected as "ajan:Claude" in each
  // record; the call after the loop passes no caller and so is recorded as "sahip".
  for (int i = 0; i < kCagri; ++i) ASSERT_EQ(mcpIsle(*s, govde, false, ajanKimligi("Claude")).durum, 200);
  (void)mcpIsle(*s, Json{{"id", 2}, {"method", "tools/call"}, {"params", {{"name", "gorusme_bitir"}, {"arguments", {{"no", "c9"}}}}}}.dump(),
                false);
  s->siraliYazici().bekle();
  // What the changing tools name.
  EXPECT_FALSE(arac("cihaz_sil", {{"id", "1004"}}).hata);
  // This call is refused, yet it appears in the trail below just like the three that succeed.
  EXPECT_TRUE(arac("izin_ver", {{"id", "1003"}, {"izin", {{"sms", true}}}}).hata);
  EXPECT_FALSE(arac("hat_yonlendirme", {{"hat", 1}, {"ad", "Satış"}}).hata);
  EXPECT_FALSE(arac("ayar_degistir", {{"ayar", {{"Calma_Sure", 30}, {"gunluk_sms", 20}}}}).hata);
  std::vector<std::string> son;
  // The newest record comes first, so the expected list runs backwards from ayar_degistir to
  // cihaz_sil. A record names the device, the line or the setting members as they were spelled in
  // the call, but not the values given.
  for (const DenetimKaydi& k : denetimKayitlari(*s, 4)) son.push_back(k.ne);
  EXPECT_EQ(son, (std::vector<std::string>{"MCP ayar_degistir (Calma_Sure, gunluk_sms)", "MCP hat_yonlendirme (hat 1)",
                                           "MCP izin_ver (1003)", "MCP cihaz_sil (1004)"}));

  std::ifstream f(veri + "/denetim.jsonl");
  std::vector<DenetimKaydi> kayitlar;
  for (std::string satir; std::getline(f, satir);) {
    DenetimKaydi k;
    ASSERT_FALSE(jsonOku(satir, k)) << satir;
    kayitlar.push_back(k);
  }
  // 1000 "durum" calls, one gorusme_bitir and the four changing calls: 1005 records, one per line
  // of the file.
  ASSERT_EQ(kayitlar.size(), kCagri + 5u);
  // Drops the four changing calls from the end, so that back() is the gorusme_bitir record.
  kayitlar.resize(kCagri + 1);
  for (int i = 0; i < kCagri; ++i) {
    EXPECT_EQ(kayitlar[i].kim, "ajan:Claude");
    EXPECT_EQ(kayitlar[i].ne, "MCP durum");
    EXPECT_EQ(kayitlar[i].sonuc, "tamam");
  }
  // The record's own time is put into the expected value, so this checks the other three fields;
  // the time is checked below, by its date part only.
  EXPECT_EQ(kayitlar.back(), (DenetimKaydi{kayitlar.back().zaman, "sahip", "MCP gorusme_bitir", "böyle bir görüşme yok"}));
  EXPECT_TRUE(kayitlar.back().zaman.starts_with(rfc3339(s->saat()).substr(0, 10))) << kayitlar.back().zaman;

  // The count reads the captured log lines directly, so it holds their mutex.
  std::lock_guard k(gunlukMu);
  // An exact count: a single line held back by the limiter would make it smaller than 1000.
  EXPECT_EQ(std::count(gunluk.begin(), gunluk.end(), "denetim: ajan:Claude · MCP durum · tamam"), kCagri);
  EXPECT_TRUE(gunlukte("denetim: sahip · MCP gorusme_bitir · böyle bir görüşme yok"));
}

TEST_F(McpTest, HatYonlendirme) {
  struct {
    Json arg;
    std::string sonuc;
    // Checks the settings after an accepted call. Left empty for a refusal, where the settings
    // must equal those from before.
    std::function<void(const Ayar&)> denetle;
  } durumlar[] = {
      {{{"hat", 1}, {"sira", Json::array()}}, "1. hattın yönlendirmesi değişti",
       [](const Ayar& a) {
         EXPECT_FALSE(a.sira.contains("1"));
         EXPECT_TRUE(a.sira.contains("2"));
       }},
      {{{"hat", 1}, {"sira", {{{"idler", {"1004"}}, {"sure", 15}}}}}, "1. hattın yönlendirmesi değişti",
       [](const Ayar& a) { EXPECT_EQ(a.sira.at("1"), (std::vector<SiraAdimi>{{{"1004"}, 15}})); }},
      {{{"hat", 1}, {"sms", {"1004"}}}, "1. hattın yönlendirmesi değişti",
       [](const Ayar& a) { EXPECT_EQ(a.smsYon.at("1"), (HatYonu{{"1004"}, {"1003"}})) << "the code routing stays"; }},
      {{{"hat", 1}, {"ad", "Satış"}}, "1. hattın yönlendirmesi değişti",
       [](const Ayar& a) {
         EXPECT_EQ(a.hatAdlari.at("1"), "Satış");
         EXPECT_EQ(a.hatAdlari.at("2"), "Hat 2");
       }},
      {{{"hat", 1}}, "değişecek alan yok (sira, sms, kod ya da ad)", {}},
      {{{"hat", 1}, {"kod", Json::array()}}, kKodYonu, {}},
      {{{"hat", 1}, {"kod", nullptr}}, kKodYonu, {}},
      {{{"hat", 9}, {"ad", "x"}}, "hat 1-8 olmalı", {}},
      {{{"hat", 0}, {"ad", "x"}}, "hat 1-8 olmalı", {}},
      {{{"hat", 1}, {"sira", {{{"idler", {"9999"}}, {"sure", 15}}}}}, "çalma sırasında 9999 diye bir cihaz yok", {}},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.arg.dump());
    ASSERT_TRUE(ac());
    kur();
    const Ayar once = ayar();
    // "kod" is refused for being present at all, even as null or an empty list, while a call with
    // nothing but the line number is told which fields it could change.
    AracCevabi c = arac("hat_yonlendirme", d.arg);
    EXPECT_EQ(c.metin, d.sonuc);
    if (d.denetle) {
      d.denetle(ayar());
    } else {
      EXPECT_EQ(ayar(), once);
    }
  }
  // An SMS routing left with no device at all goes.
  {
    KilitTut k(s->mu);
    // Unlike the routing from kur(), this one has no device for codes. Emptying the message list
    // then leaves both lists empty; with a code device the entry would have to stay.
    s->ayarAlani.ayar.smsYon["1"] = HatYonu{{"1003"}, {}};
  }
  EXPECT_EQ(arac("hat_yonlendirme", {{"hat", 1}, {"sms", Json::array()}}).metin, "1. hattın yönlendirmesi değişti");
  EXPECT_FALSE(ayar().smsYon.contains("1"));
}

// A new permission may only be equal to or narrower than the present one, field by field. For
// lines, an empty list is the widest value: 1003 going from {1} to {} is refused, while 1002 going
// from {} to {3} is accepted.
TEST_F(McpTest, IzinYalnizDaralir) {
  constexpr const char* kAcamaz =
      "ajan izin açamaz, yalnız kaldırabilir; dış arama, yurt dışı, 0900'lü numara, SMS ve hat iznini yalnız sahip "
      "açar (bilgisayar penceresi ya da ana telefon)";
  struct {
    const char* id;
    Izin izin;
    std::string sonuc;
  } durumlar[] = {
      {"1003", Izin{.disArama = true, .sms = true, .hatlar = {}}, kAcamaz},  // empty: every line
      {"1003", Izin{.disArama = true, .sms = true, .hatlar = {1, 2}}, kAcamaz},
      {"1003", Izin{.disArama = true, .yurtDisi = true, .sms = true, .hatlar = {1}}, kAcamaz},
      {"1003", Izin{.disArama = true, .ozelNumara = true, .sms = true, .hatlar = {1}}, kAcamaz},
      {"1002", Izin{.disArama = true, .sms = true}, kAcamaz},
      {"1003", Izin{.disArama = false, .sms = true, .hatlar = {1}}, "1003 izinleri değişti"},
      {"1004", Izin{.disArama = true, .sms = true, .hatlar = {2}}, "1004 izinleri değişti"},
      {"1002", Izin{.disArama = true, .hatlar = {3}}, "1002 izinleri değişti"},  // from every line to one
      {"9999", Izin{}, "9999 diye bir cihaz yok"},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.id + (" " + artiV(d.izin)));
    ASSERT_TRUE(ac());
    kur();
    AracCevabi c = arac("izin_ver", {{"id", d.id}, {"izin", kodla(d.izin)}});
    EXPECT_EQ(c.metin, d.sonuc);
    // Taken only after the call, because the tool's handler takes the lock it needs itself.
    KilitTut k(s->mu);
    const Cihaz* cihaz = s->cihazBulKilitli(d.id);
    if (cihaz) {
      // The table never asks for what a device already has, so finding the requested permission
      // stored means that the call changed it, and finding another means it was refused.
      EXPECT_EQ(cihaz->izin == d.izin, !c.hata);
    }
  }
}

TEST_F(McpTest, SmsGonderVeGorusmeBitir) {
  AracCevabi c = arac("sms_gonder", {{"hat", 1}, {"numara", "05321234567"}, {"metin", "Toplantı 15.00"}});
  ASSERT_FALSE(c.hata) << c.metin;
  // The answer comes while the message is still waiting to be sent. "s1" is the first message
  // number of a fresh exchange.
  EXPECT_EQ(c.json(), (Json{{"durum", "bekliyor"}, {"no", "s1"}}));
  {
    KilitTut k(s->mu);
    Mesaj m = tel.at("1001")->son("sms_yolla");
    ASSERT_TRUE(m.sms);
    // An agent's message is marked with "MCP" as its sender where a device's number could stand,
    // and it goes out through the main phone.
    EXPECT_EQ(m.sms->kimden, "MCP");
    EXPECT_EQ(m.sms->hat, 1);
  }
  for (const char* numara : {"+441234567890", "112", "09001234567"}) {
    c = arac("sms_gonder", {{"hat", 1}, {"numara", numara}, {"metin", "x"}});
    EXPECT_TRUE(c.hata) << numara;
  }
  {
    KilitTut k(s->mu);
    // Set only after the number cases, since a full limit would refuse those too and hide the
    // reason. One message has already gone out, so with a limit of 1 the next one is over it.
    s->ayarAlani.ayar.gunlukSms = 1;
  }
  c = arac("sms_gonder", {{"hat", 1}, {"numara", "05321234567"}, {"metin", "ikinci"}});
  EXPECT_EQ(c.metin, "günlük SMS sınırı doldu");

  const std::string no = cagri(1, "05321112233", "1003");
  c = arac("gorusme_bitir", {{"no", no}});
  EXPECT_EQ(c.metin, no + " kapatıldı");
  KilitTut k(s->mu);
  // Ending a call removes it from the exchange and tells the phone on its leg with a "bitti"
  // naming the call.
  EXPECT_FALSE(s->cagriAlani.cagrilar.contains(no));
  EXPECT_EQ(tel.at("1003")->son("bitti").cagri, no);
}

TEST_F(McpTest, BilgisayardanAra) {
  struct {
    const char* ad;
    // Runs after kur() and spoils one precondition, so that the case reaches one particular
    // refusal. These functions take the lock themselves and must be called without it.
    std::function<void()> hazirla;
    Json arg;
    std::string sonuc;  // the error, or empty for a call placed
  } durumlar[] = {
      {"geçersiz numara", {}, {{"numara", "05a"}}, "numara geçersiz"},
      {"özel numara", {}, {{"numara", "09001234567"}},
       "yalnız Türkiye'deki normal numaralar aranır (yurt dışı, 0900'lü, kısa ve acil numara yok)"},
      {"acil", {}, {{"numara", "112"}},
       "yalnız Türkiye'deki normal numaralar aranır (yurt dışı, 0900'lü, kısa ve acil numara yok)"},
      {"açık hat yok", [&] { KilitTut k(s->mu); s->ayarAlani.ayar.ajanHatlar.clear(); }, {{"numara", "05321234567"}},
       "bilgisayarın arayabileceği, ajanlara açık hat yok (sahip, Hat yönlendirme sayfası)"},
      {"izinli hat açık değil",
       [&] { KilitTut k(s->mu); s->ayarAlani.ayar.cihazlar[1].izin.hatlar = {2}; }, {{"numara", "05321234567"}},
       "bilgisayarın arayabileceği, ajanlara açık hat yok (sahip, Hat yönlendirme sayfası)"},
      {"hat dışı", {}, {{"numara", "05321234567"}, {"hat", 12}}, "hat 1-8 olmalı"},
      {"dış arama izni yok",
       [&] { KilitTut k(s->mu); s->ayarAlani.ayar.cihazlar[1].izin.disArama = false; }, {{"numara", "05321234567"}},
       "bu cihazın dış arama izni yok"},
      {"pencere bağlı değil",
       [&] { KilitTut k(s->mu); s->ayrilKilitli(tel.at("1002")); }, {{"numara", "05321234567"}},
       "bilgisayarın pencere telefonu bağlı değil (K.V.X. penceresi açık olmalı)"},
      {"bilgisayar yok",
       [&] { KilitTut k(s->mu); s->ayarAlani.ayar.cihazlar[1].yerel = false; }, {{"numara", "05321234567"}},
       "bilgisayarın telefonu yok (pencere hiç açılmamış)"},
      {"aranır", {}, {{"numara", "0532 123 45 67"}}, ""},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    ASSERT_TRUE(ac());
    kur();
    if (d.hazirla) d.hazirla();
    AracCevabi c = arac("bilgisayardan_ara", d.arg);
    if (!d.sonuc.empty()) {
      EXPECT_EQ(c.metin, d.sonuc);
      KilitTut k(s->mu);
      // A refused call must leave nothing behind, not even one without legs.
      EXPECT_TRUE(s->cagriAlani.cagrilar.empty());
      continue;
    }
    ASSERT_FALSE(c.hata) << c.metin;
    // "c1" can be expected because each case opens a fresh exchange.
    EXPECT_EQ(c.json(), (Json{{"durum", "aranıyor"}, {"no", "c1"}}));
    EXPECT_TRUE(gunlukte("bilgisayardan_ara: 05321234567 aranıyor (hat 1, c1)"));
    {
      KilitTut k(s->mu);
      Mesaj m = tel.at("1001")->son("gsm_ara");
      EXPECT_EQ(m.numara, "05321234567");
      EXPECT_EQ(m.hat, 1);
    }
    // The same request again while the first call is still being set up: the computer's phone
    // already counts as busy, though nobody has answered.
    c = arac("bilgisayardan_ara", d.arg);
    EXPECT_EQ(c.metin, "bilgisayarın telefonu meşgul (süren görüşme var)");
    EXPECT_TRUE(gunlukte(
        "bilgisayardan_ara reddedildi (05321234567, hat 1): bilgisayarın telefonu meşgul (süren görüşme var)"));
  }
  // An outside text reaches the log escaped.
  arac("bilgisayardan_ara", {{"numara", "1\n2"}});
  // The line end in the number is written as a backslash and an n, so the text cannot start a log
  // line of its own. "hat 0" shows that no line was given.
  EXPECT_TRUE(gunlukte("bilgisayardan_ara reddedildi (1\\n2, hat 0): numara geçersiz"));
}

TEST_F(McpTest, YapayZekaAraRetleri) {
  struct {
    // Empty for the first cases, which rely on the settings kur() left. The exchange is not
    // reopened between cases, so a case without this function must stay ahead of those that have
    // one.
    std::function<void(YZAyar&)> ayar;
    Json arg;
    std::string sonuc;
  } durumlar[] = {
      {{}, {{"numara", "05321234567"}}, "yapay zekâ sağlayıcısı seçilmemiş (sahip, pencerede Yapay zekâ sayfası)"},
      {{}, {{"numara", "05321234567"}, {"saglayici", "x"}}, "bilinmeyen sağlayıcı \"x\" (retell ya da openai)"},
      {{}, {{"numara", "05321234567"}, {"saglayici", "openai"}},
       "yapay zekâ aramalarının hattı seçilmemiş (sahip, pencerede Yapay zekâ sayfası)"},
      {[](YZAyar& a) { a.hat = 2; }, {{"numara", "05321234567"}, {"saglayici", "openai"}},
       "2. hat ajanlara kapalı; yalnız sahip açar"},
      {[](YZAyar& a) { a.hat = 1; }, {{"numara", "0532 1234567"}, {"saglayici", "openai"}}, "numara geçersiz"},
      {[](YZAyar& a) { a.hat = 1; }, {{"numara", "+4412345678"}, {"saglayici", "openai"}},
       "yapay zekâ yalnız Türkiye'deki normal numaraları arar (yurt dışı, 0900'lü, kısa ve acil numara yok)"},
      {[](YZAyar& a) { a.hat = 1; }, {{"numara", "05321234567"}, {"saglayici", "retell"}},
       "Retell ajan kimliği (agent_id) girilmemiş"},
      {[](YZAyar& a) { a.hat = 1; a.saglayici = "openai"; }, {{"numara", "05321234567"}},
       "ChatGPT anahtarı girilmemiş (sahip, pencerede Yapay zekâ sayfası)"},
  };
  // The refusals follow the order of the checks: provider, line, whether the line is open, number,
  // then the provider's own data. Unlike bilgisayardan_ara, this tool does not accept a number
  // with a space in it.
  for (const auto& d : durumlar) {
    if (d.ayar) {
      KilitTut k(s->mu);
      s->ayarAlani.ayar.yapayZeka = YZAyar{};
      d.ayar(s->ayarAlani.ayar.yapayZeka);
    }
    AracCevabi c = arac("yapay_zeka_ara", d.arg);
    EXPECT_TRUE(c.hata);
    EXPECT_EQ(c.metin, d.sonuc);
  }
  EXPECT_TRUE(gunlukte("yapay zekâ: arama reddedildi (05321234567): Retell ajan kimliği (agent_id) girilmemiş"));

  // Everything else in place: today's outside minutes at the daily limit stop the call, a
  // second under it lets it go.
  GeciciKlasor kullanici;
  s->yzKasa = std::make_shared<YzKasa>(veri, kullaniciMuhru({kullanici.yol(), false}));
  // Stores a made-up key, so the calls below get past the missing-key refusal and reach the daily
  // limit.
  ASSERT_FALSE(yzAnahtarYaz(*s, "openai", "sk-deneme"));
  // The limit is 1 minute, that is 60 seconds. At 60 it counts as used up and the call is refused;
  // at 59 it still goes.
  for (const double sn : {60.0, 59.0}) {
    {
      KilitTut k(s->mu);
      s->ayarAlani.ayar.yapayZeka = YZAyar{};
      s->ayarAlani.ayar.yapayZeka.saglayici = "openai";
      s->ayarAlani.ayar.yapayZeka.hat = 1;
      s->ayarAlani.ayar.gunlukDisDk = 1;
      // Must come before the seconds are written, so that they go onto the usage record this call
      // leaves for today.
      bugunKullanimKilitli(*s);
      s->ayarAlani.kullanim.sn = sn;
    }
    AracCevabi c = arac("yapay_zeka_ara", {{"numara", "05321234567"}});
    EXPECT_EQ(c.hata, sn >= 60) << sn << " sn: " << c.metin;
    if (sn >= 60) {
      EXPECT_EQ(c.metin, "günlük dış arama sınırı doldu");
      KilitTut k(s->mu);
      // The limit is checked before a call is made, so the refusal leaves no call in the exchange.
      EXPECT_TRUE(s->cagriAlani.cagrilar.empty());
    }
  }
}

// Deleting the same device twice shows that the first call really removed it: the second no longer
// finds the number.
TEST_F(McpTest, CihazSilVeEslesme) {
  EXPECT_EQ(arac("cihaz_sil", {{"id", "1004"}}).metin, "1004 iptal edildi");
  EXPECT_EQ(arac("cihaz_sil", {{"id", "1004"}}).metin, "1004 diye bir cihaz yok");
  Json kod = arac("eslesme_kodu", Json::object()).json();
  EXPECT_EQ(kod["sure_sn"], 300);
  KilitTut k(s->mu);
  // The code handed to the agent must be one the exchange itself is waiting for, not just a text
  // in the answer.
  EXPECT_TRUE(s->cihazAlani.kodlar.contains(kod["kod"].get<std::string>()));
  EXPECT_EQ(s->cihazBulKilitli("1004"), nullptr);
}

}  // namespace
}  // namespace santral
