// The hosted agent's link against a FAKE of the provider's REST interface (Node's https
// in tests/yz/sahte_retell.mjs) with a CA made for the test and trusted through
// SSL_CERT_FILE, and SIPp as the SIP side.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "santral/santral.h"
#include "santral/yz_retell.h"
#include "santral/yz_uc.h"
#include "tests/sipp.h"

namespace santral::test {
namespace {

using namespace std::chrono_literals;

// The fake provider on its own CA, trusted for the fixture's lifetime.
class RetellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp, so on a machine without node or openssl neither the rest of
    // the setup nor the test body runs.
    for (const char* p : {"node", "openssl"})
      if (auto neden = windowstaYok(p)) GTEST_SKIP() << *neden;
    // The certificate must name localhost, because adres below uses that host and the TLS client
    // checks it.
    ASSERT_TRUE(sertifikaYap(k, "DNS:localhost,IP:127.0.0.1"));
    sunucu = std::make_unique<Surec>(
        std::vector<std::string>{std::string(KVX_KAYNAK) + "/tests/yz/sahte_retell.mjs", k.yol() + "/sunucu.pem",
                                 k.yol() + "/sunucu.key"},
        yoldaBul("node"));
    // The port is known only once the fake prints it, so this wait also makes sure the fake is up
    // before a test calls it.
    auto satir = sunucu->satirBekle("port ");
    ASSERT_TRUE(satir);
    adres = "https://localhost:" + satir->substr(satir->find("port ") + 5);
    guven = std::make_unique<OrtamDegiskeni>("SSL_CERT_FILE", k.yol() + "/ca.pem");
  }
  // The requests the fake received since the last call, each as its JSON report.
  std::vector<nlohmann::json> istekler() {
    // Reading stops at the first 300 ms without a report. A request reported later than that would
    // be counted in the next case.
    std::vector<nlohmann::json> r;
    while (auto s = sunucu->satirBekle("istek ", 300ms)) r.push_back(nlohmann::json::parse(s->substr(s->find("istek ") + 6)));
    return r;
  }

  // Members are destroyed in reverse order: the folder comes first here so that it outlives the
  // process and the variable that use paths inside it.
  GeciciKlasor k;
  std::unique_ptr<Surec> sunucu;
  std::unique_ptr<OrtamDegiskeni> guven;
  std::string adres;
};

TEST_F(RetellTest, AjanKimligi) {
  // Compared as text with the body sent, so key order and spacing count too.
  const std::string filtre = R"({"filter_criteria":{"channel":{"type":"string","op":"eq","value":"voice"}}})";
  struct Durum {
    // Sent as the bearer key, and it also selects the fake's answer: the same name "Satış" gives
    // agent_satis under "x" but a 401 under "red".
    const char* anahtar;
    const char* ajan;
    std::string beklenen;  // the identifier, or the error's start
    bool hata;
    // Requests the fake must see. Text that starts with agent_ after trimming is taken as the
    // identifier and costs none; a listing that always offers a further page is given up after 20.
    std::size_t istek;
  } durumlar[] = {
      {"x", "  agent_abc \t", "agent_abc", false, 0},
      {"x", "agent_", "agent_", false, 0},
      {"x", "Satış", "agent_satis", false, 1},
      {"iki-sayfa", " SATIŞ", "agent_ikinci", false, 2},
      {"ikiz", "DESTEK", "Retell'de \"DESTEK\" adlı 2 ajan var; ayara ajan kimliğini agent_... yazın", true, 1},
      {"x", "Yok", "Retell'de \"Yok\" adlı sesli ajan yok (ayara ajan kimliğini agent_... yazın)", true, 1},
      {"red", "Satış", "Retell ajan listesi alınamadı: 401 Unauthorized {\"error\":\"bad key\"}", true, 1},
      {"bozuk", "Satış", "Retell ajan listesi okunamadı: ", true, 1},
      {"sonsuz", "Satış", "Retell'de \"Satış\" adlı sesli ajan yok", true, 20},
      {"buyuk", "Satış", "localhost:", true, 1},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.anahtar + std::string(" ") + d.ajan);
    const auto r = retellAjanKimligi(adres, d.anahtar, d.ajan);
    if (d.hata) {
      // The streamed *r is evaluated only when the assertion fails, which is when r holds a value;
      // the r.error() below relies on the same rule.
      ASSERT_FALSE(r) << *r;
      // Only the start is compared, so the table can leave out endings such as the JSON parser's
      // own words.
      EXPECT_TRUE(r.error().mesaj.starts_with(d.beklenen)) << r.error().mesaj;
    } else {
      ASSERT_TRUE(r) << r.error().mesaj;
      EXPECT_EQ(*r, d.beklenen);
    }
    // Called even where no request is expected: it proves the zero and leaves nothing behind for
    // the next case.
    const auto is = istekler();
    ASSERT_EQ(is.size(), d.istek);
    for (std::size_t i = 0; i < is.size(); ++i) {
      EXPECT_EQ(is[i]["yetki"], std::string("Bearer ") + d.anahtar);
      EXPECT_EQ(is[i]["tur"], "application/json");
      EXPECT_EQ(is[i]["govde"], filtre);
      const std::string yol = is[i]["yol"];
      // The first page has no key. Later ones carry it URL-encoded, "/" as %2F and "ü" as its
      // UTF-8 bytes %C3%BC. Only "sonsuz" reaches the last branch, for i from 1 to 19.
      if (i == 0) EXPECT_EQ(yol, "/v2/list-agents?limit=1000");
      else if (std::string(d.anahtar) == "iki-sayfa") EXPECT_EQ(yol, "/v2/list-agents?limit=1000&pagination_key=s+2%2F%C3%BC");
      else EXPECT_EQ(yol, "/v2/list-agents?limit=1000&pagination_key=k");
    }
  }
}

TEST_F(RetellTest, GuvenilmeyenSertifikaReddedilir) {
  GeciciKlasor bos;
  // Both variables are needed: the file setting replaces the fixture's ca.pem with a path that
  // does not exist, and the empty folder keeps OpenSSL from finding certificates in its default
  // directory.
  OrtamDegiskeni dosya("SSL_CERT_FILE", bos.yol() + "/yok.pem"), klasor("SSL_CERT_DIR", bos.yol());
  const auto r = retellAjanKimligi(adres, "x", "Satış");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().mesaj.find("certificate verify failed"), std::string::npos) << r.error().mesaj;
}

// The whole link: registration, then the SIP call to the identifier at SIPp.
TEST_F(RetellTest, KayitVeSipAramasi) {
  struct Durum {
    const char* ad;
    bool gelen;
    bool kopru;
    // Sent unchanged as from_number on the outbound call; the inbound case leaves it empty and
    // expects no to_number.
    std::string hatNo;
    std::map<std::string, std::string> bilgi;
    nlohmann::json govde;  // what registration sends, without agent_id
    std::string senaryo;   // SIPp's final status
    std::string hata;
  } durumlar[] = {
      {"giden", false, false, "05550000001", {{"musteri", "Ayşe"}, {"borc", "120 TL"}},
       {{"direction", "outbound"}, {"to_number", "+905321234567"}, {"from_number", "05550000001"},
        {"metadata", {{"kaynak", "kvx"}}}, {"retell_llm_dynamic_variables", {{"borc", "120 TL"}, {"musteri", "Ayşe"}}}},
       "486 Busy Here", "SIP araması reddedildi: SIP/2.0 486 Busy Here"},
      {"köprüden gelen", true, true, "", {},
       {{"direction", "inbound"}, {"from_number", "+905321234567"}, {"metadata", {{"kaynak", "kvx"}, {"devir", "evet"}}}},
       "407 Proxy Authentication Required",
       "FreeSWITCH kimlik istedi (SIP/2.0 407 Proxy Authentication Required): FreeSWITCH'te santralin adresine izin verilmeli"},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    GeciciKlasor veri;
    // Declared before s because the log callback holds a reference to it: s is destroyed first and
    // can still log while it goes.
    Gunluk g;
    auto s = Santral::Yeni(veri.yol(), [&g](const std::string& satir) { g.ekle(satir); });
    ASSERT_TRUE(s) << s.error().mesaj;
    Sipp sipp("./red.xml", {}, [&](const std::string& klasor) { redYaz(klasor, d.senaryo); });
    YzIstek istek;
    istek.saglayici = "retell";
    istek.anahtar = "anahtar1";
    istek.adres = adres;
    // A name rather than an identifier, so the lookup is request 0 and the registration request 1.
    istek.ajan = "Satış";
    // Registered in international form, the leading 0 replaced by +90: to_number when we call,
    // from_number when the call came in.
    istek.numara = "05321234567";
    istek.hatNo = d.hatNo;
    istek.gelen = d.gelen;
    istek.bilgi = d.bilgi;
    istek.stun = "-";
    if (d.kopru) istek.kopru = sipp.sunucu();
    else istek.sip = sipp.sunucu();
    YzUc uc(kYzSinirKopru);
    EXPECT_EQ(retellCalis(**s, uc, istek).mesaj, d.hata);
    EXPECT_EQ(sipp.bitir(), 0);

    const auto is = istekler();
    ASSERT_EQ(is.size(), 2u);
    EXPECT_EQ(is[1]["yol"], "/v2/register-phone-call");
    EXPECT_EQ(is[1]["yetki"], "Bearer anahtar1");
    EXPECT_EQ(is[1]["tur"], "application/json");
    nlohmann::json beklenen = d.govde;
    beklenen["agent_id"] = "agent_satis";
    // The body arrives as a string inside the report, hence the second parse. Comparing parsed
    // values ignores key order but still fails on an extra or missing field.
    EXPECT_EQ(nlohmann::json::parse(is[1]["govde"].get<std::string>()), beklenen);

    // Without the bridge the INVITE keeps the provider's host in its URI although istek.sip takes
    // the connection to SIPp; over the bridge the URI names the bridge itself.
    const std::string hedef = d.kopru ? sipp.sunucu() : std::string(kRetellSip);
    const auto m = sipp.alinanlar();
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m[0].ilk, "INVITE sip:call_test1@" + hedef + ";transport=tcp SIP/2.0");
    // retellCalis has returned, so its lines are already in the log and need no waiting.
    EXPECT_TRUE(g.bekle("yapay zekâ: Retell araması kaydedildi: call_test1", 0s)) << g.hepsi();
    EXPECT_TRUE(g.bekle("yapay zekâ: Retell SIP: INVITE sip:call_test1@" + hedef, 0s)) << g.hepsi();
    EXPECT_EQ(g.kac("yapay zekâ: Retell sesi FreeSWITCH köprüsünden: " + sipp.sunucu()), d.kopru ? 1u : 0u) << g.hepsi();
    // The log names the facts but never their values.
    const auto kayit = g.bekle("yapay zekâ: Retell kaydı: POST " + adres + "/v2/register-phone-call {", 0s);
    ASSERT_TRUE(kayit) << g.hepsi();
    EXPECT_TRUE(kayit->ends_with(" (ayardaki ajan \"Satış\")")) << *kayit;
    EXPECT_EQ(kayit->find("Ayşe"), std::string::npos);
    EXPECT_EQ(kayit->find("120 TL"), std::string::npos);
    // The names come out sorted, borc before musteri, whatever order the table lists them in.
    if (!d.bilgi.empty()) {
      EXPECT_NE(kayit->find(R"("retell_llm_dynamic_variables":["borc","musteri"])"), std::string::npos) << *kayit;
    }
  }
}

// Apart from the key the cases send the same request, so the key alone decides how the fake
// answers the registration.
TEST_F(RetellTest, KayitRetleri) {
  const std::pair<const char*, const char*> durumlar[] = {
      {"kayit-red", "Retell aramayı kaydetmedi: 402 Payment Required payment required"},
      {"callsiz", "Retell call_id vermedi"},
      {"kotu-call", "Retell call_id vermedi"},
      // Printable, but each would change the SIP request line's meaning: another host, a
      // URI parameter, the end of the URI.
      {"call=a@evil.example", "Retell call_id vermedi"},
      {"call=a;maddr=x", "Retell call_id vermedi"},
      {"call=a>b", "Retell call_id vermedi"},
      {"call=a b", "Retell call_id vermedi"},
      {"call=a:b", "Retell call_id vermedi"},
  };
  GeciciKlasor veri;
  auto s = Santral::Yeni(veri.yol());
  ASSERT_TRUE(s) << s.error().mesaj;
  for (const auto& [anahtar, hata] : durumlar) {
    YzIstek istek;
    istek.anahtar = anahtar;
    istek.adres = adres;
    // Already an identifier, so no lookup is made and the single request below is the
    // registration.
    istek.ajan = "agent_1";
    istek.numara = "123";
    istek.sip = "127.0.0.1:1";  // never reached
    YzUc uc(kYzSinirKopru);
    EXPECT_EQ(retellCalis(**s, uc, istek).mesaj, hata) << anahtar;
    const auto is = istekler();
    ASSERT_EQ(is.size(), 1u);
    // A short number passes through unchanged, unlike 05321234567 above, which gains +90.
    EXPECT_EQ(nlohmann::json::parse(is[0]["govde"].get<std::string>())["to_number"], "123");
  }
}

}  // namespace
}  // namespace santral::test
