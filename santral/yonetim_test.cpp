// The management service's outer checks and routes, called without sockets.
#include "santral/yonetim.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <gtest/gtest.h>

#include <regex>

#include "santral/ajan_anahtari.h"
#include "santral/arayuz.h"
#include "santral/denetim.h"
#include "santral/santral.h"
#include "santral/santral_testi.h"
#include "santral/temel/dosya.h"
#include "santral/temel/json.h"
#include "santral/temel/zaman.h"
#include "santral/yonetim_ayar.h"
#include "santral/yz_kasa.h"

namespace santral {
namespace {

// Drives yonetimIsle directly with hand-built requests, so the outer checks, the routes and the
// embedded window files are tested as one call. The fixture builds a request that passes the outer
// checks; a test then spoils one part, sends it, and compares status, body and headers, or looks
// into the exchange's state, its files and its log. That state is shared with the exchange, so
// tests reading it take its lock, and reading the log may need gunlukMu. The agent-key tests
// extend the fixture and also reopen the exchange on the same data folder, which needs ac() and
// then kur().
class YonetimTest : public SantralTesti {
 protected:
  // Port 0 lets the system pick free ports, so parallel runs do not collide. Dinle gives back an
  // error, hence success is the false case. Tests that reopen the exchange call this again
  // themselves.
  void kur() override { ASSERT_FALSE(s->Dinle("127.0.0.1:0", "127.0.0.1:0", "127.0.0.1:0")); }
  // Builds a request that passes the address, Host and content-type checks, so a test that changes
  // one field sees the effect of that field alone. The target is split at the first '?':
  // "/v1/gecmis?n=5" gives the path "/v1/gecmis" and the query "n=5". An empty `kimlik` leaves the
  // authorization header out entirely. Request header names are put in lower case here.
  Istek istek(const std::string& yontem, const std::string& hedef, const std::string& kimlik = "") {
    Istek i;
    i.yontem = yontem;
    auto soru = hedef.find('?');
    i.yol = hedef.substr(0, soru);
    if (soru != std::string::npos) i.sorguMetni = hedef.substr(soru + 1);
    i.baslik["host"] = "127.0.0.1:17201";
    if (!kimlik.empty()) i.baslik["authorization"] = "Bearer " + kimlik;
    if (yontem == "POST") i.baslik["content-type"] = "application/json";
    i.esAdresi = "127.0.0.1";
    return i;
  }
  // Compares names exactly, including case, and takes the first match. An absent header and an
  // empty one both give "", so a test for non-empty also proves presence.
  static std::string baslik(const Yanit& y, const std::string& ad) {
    for (const auto& [a, d] : y.baslik)
      if (a == ad) return d;
    return "";
  }
};

TEST_F(YonetimTest, DisKontrollerSirasiyla) {
  const std::string jeton = s->yonetimJetonu();
  struct Durum {
    const char* ad;
    // A std::function and not a plain function pointer, because the token rows capture `jeton`.
    std::function<void(Istek&)> degistir;
    int durum;
    // Null where the request succeeds: the status body varies, so only refusals have a fixed text.
    const char* govde;
    bool guvenlik;  // the security headers are set
  } durumlar[] = {
      {"dış eş", [](Istek& i) { i.esAdresi = "192.168.1.5"; }, 403, "yalnız bu bilgisayardan\n", false},
      {"IPv6 loopback", [](Istek& i) { i.esAdresi = "::1"; }, 200, nullptr, true},
      {"eşlenmiş loopback", [](Istek& i) { i.esAdresi = "::ffff:127.0.0.9"; }, 200, nullptr, true},
      {"kapısız Host", [](Istek& i) { i.baslik["host"] = "127.0.0.1"; }, 403, "geçersiz Host\n", false},
      {"IPv6 Host", [](Istek& i) { i.baslik["host"] = "[::1]:17201"; }, 403, "geçersiz Host\n", false},
      {"başka ad", [](Istek& i) { i.baslik["host"] = "ornek.com:17201"; }, 403, "geçersiz Host\n", false},
      {"localhost önekli ad", [](Istek& i) { i.baslik["host"] = "localhost.ornek.com:17201"; }, 403,
       "geçersiz Host\n", false},
      {"noktalı localhost", [](Istek& i) { i.baslik["host"] = "localhost.:17201"; }, 403, "geçersiz Host\n", false},
      {"127.0.0.1 önekli ad", [](Istek& i) { i.baslik["host"] = "127.0.0.1.ornek.com:17201"; }, 403,
       "geçersiz Host\n", false},
      {"localhost sonekli ad", [](Istek& i) { i.baslik["host"] = "kotulocalhost:17201"; }, 403, "geçersiz Host\n",
       false},
      {"boş kapı", [](Istek& i) { i.baslik["host"] = "127.0.0.1:"; }, 403, "geçersiz Host\n", false},
      {"sayı olmayan kapı", [](Istek& i) { i.baslik["host"] = "127.0.0.1:17201x"; }, 403, "geçersiz Host\n", false},
      {"localhost", [](Istek& i) { i.baslik["host"] = "localhost:17201"; }, 200, nullptr, true},
      {"kimliksiz", [](Istek& i) { i.baslik.erase("authorization"); }, 401, "jeton gerekli\n", true},
      {"yanlış jeton", [](Istek& i) { i.baslik["authorization"] = "Bearer " + std::string(32, 'A'); }, 401,
       "jeton gerekli\n", true},
      {"çıplak jeton", [&](Istek& i) { i.baslik["authorization"] = jeton; }, 200, nullptr, true},
      {"jetonun öneki", [&](Istek& i) { i.baslik["authorization"] = "Bearer " + jeton.substr(0, jeton.size() - 1); },
       401, "jeton gerekli\n", true},
      {"jeton ve fazlası", [&](Istek& i) { i.baslik["authorization"] = "Bearer " + jeton + "x"; }, 401,
       "jeton gerekli\n", true},
  };
  for (const auto& d : durumlar) {
    // Built anew for each row, so one row's change cannot leak into the next.
    Istek i = istek("GET", "/v1/durum", jeton);
    d.degistir(i);
    Yanit y = yonetimIsle(*s, i);
    EXPECT_EQ(y.durum, d.durum) << d.ad;
    if (d.govde) {
      EXPECT_EQ(y.govde, d.govde) << d.ad;
    }
    // One header stands for the whole set. Refusals over address or Host come without it, while a
    // 401 over the token already carries it.
    EXPECT_EQ(!baslik(y, "Content-Security-Policy").empty(), d.guvenlik) << d.ad;
  }
}

// The window's page and its files are served without a token; the request here has no
// authorization header at all.
TEST_F(YonetimTest, PencereDosyalariKimliksiz) {
  Yanit y = yonetimIsle(*s, istek("GET", "/"));
  EXPECT_EQ(y.durum, 200);
  EXPECT_EQ(baslik(y, "Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(y.govde, arayuzDosyalari().at("arayuz/index.html"));
  // Checks only that these headers are there, not what they say.
  for (const char* ad : {"Content-Security-Policy", "X-Content-Type-Options", "X-Frame-Options", "Referrer-Policy",
                         "Cache-Control", "Cross-Origin-Opener-Policy", "Cross-Origin-Resource-Policy"})
    EXPECT_FALSE(baslik(y, ad).empty()) << ad;
  EXPECT_EQ(baslik(yonetimIsle(*s, istek("GET", "/arayuz/stil.css")), "Content-Type"), "text/css; charset=utf-8");
  // Paths are matched as written, never normalised: "/arayuz/../arayuz/stil.css" would resolve to
  // a file that exists, yet it must give 404.
  for (const char* yol : {"/arayuz/yok.js", "/arayuz/../arayuz/stil.css", "/arayuz//stil.css"}) {
    Yanit yok = yonetimIsle(*s, istek("GET", yol));
    EXPECT_EQ(yok.durum, 404) << yol;
    EXPECT_EQ(yok.govde, "404 page not found\n");
  }
}

// Every embedded file is served under /arayuz/ with the type its extension names, and the
// files the window loads (from the page and from module imports) are all embedded.
TEST_F(YonetimTest, PencereDosyalariTurleriVeBaglari) {
  // Embedding a file with a new extension needs a row here as well as in the service, or the loop
  // below stops at that file.
  const std::map<std::string, std::string> turler{{"html", "text/html; charset=utf-8"},
                                                  {"css", "text/css; charset=utf-8"},
                                                  {"js", "text/javascript; charset=utf-8"},
                                                  {"png", "image/png"},
                                                  {"txt", "text/plain; charset=utf-8"}};
  const auto& dosyalar = arayuzDosyalari();
  for (const auto& [ad, icerik] : dosyalar) {
    // "arayuz/index.html" gives "html". For a name without a dot, rfind gives npos, adding 1 wraps
    // to 0, and the whole name is looked up and fails.
    std::string tur = std::string(ad.substr(ad.rfind('.') + 1));
    // Must be an ASSERT: turler.at(tur) below would throw for an unknown extension.
    ASSERT_TRUE(turler.contains(tur)) << ad;
    // The map's names already begin with "arayuz/", so a leading slash is enough to make the path.
    Yanit y = yonetimIsle(*s, istek("GET", "/" + std::string(ad)));
    EXPECT_EQ(y.durum, 200) << ad;
    EXPECT_EQ(baslik(y, "Content-Type"), turler.at(tur)) << ad;
    EXPECT_EQ(y.govde, icerik) << ad;
  }
  // Names the files outright, because the loop above would pass just as well over an empty map.
  for (const char* ad : {"index.html", "uygulama.js", "stil.css", "simge.png", "bildirimler.txt"})
    EXPECT_TRUE(dosyalar.contains("arayuz/" + std::string(ad))) << ad;

  // src="/arayuz/x", href="/arayuz/x" and `from './x.js'` must name embedded files.
  const std::regex bag(R"re((?:src|href)="/arayuz/([^"]+)"|from '\./([^']+)')re");
  // Only pages and scripts are scanned; references made inside a stylesheet are not followed.
  for (const auto& [ad, icerik] : dosyalar) {
    if (!ad.ends_with(".html") && !ad.ends_with(".js")) continue;
    // The regex iterator holds iterators into this text, so it has to be a named string that
    // outlives the loop.
    const std::string metin(icerik);
    for (std::sregex_iterator it(metin.begin(), metin.end(), bag), son; it != son; ++it) {
      // Exactly one of the two groups matches. `src="/arayuz/x.js"` fills the first and `from
      // './x.js'` the second, and both come out as "x.js".
      std::string hedef = (*it)[1].matched ? (*it)[1].str() : (*it)[2].str();
      EXPECT_TRUE(dosyalar.contains("arayuz/" + hedef)) << ad << " -> " << hedef;
    }
  }
}

// The page's security policy allows no inline script or style: index.html has no script
// without a source, no style element or attribute and no event-handler attribute.
TEST_F(YonetimTest, PencereSayfasindaSatirIciKodYok) {
  // at() throws if the page is not embedded, which fails the test and avoids searching an empty
  // text.
  const std::string sayfa(arayuzDosyalari().at("arayuz/index.html"));
  // The patterns search raw text and do not parse HTML, so a match inside a comment or visible
  // text counts too. The first one uses a negative lookahead: it matches a script tag only when no
  // src attribute comes before the closing bracket.
  const std::pair<const char*, const char*> yasaklar[] = {
      {R"(<script(?![^>]*\ssrc=)[^>]*>)", "script without src"},
      {R"(<style[\s>])", "style element"},
      {R"(\sstyle\s*=)", "style attribute"},
      {R"(<[^>]*\son[a-z]+\s*=)", "event-handler attribute"},
      {R"(javascript:)", "javascript: address"},
  };
  for (const auto& [desen, ne] : yasaklar)
    EXPECT_FALSE(std::regex_search(sayfa, std::regex(desen, std::regex::icase))) << ne;
  // The two tags are compared letter for letter, so reordering their attributes in the page fails
  // here even though a browser would not care.
  EXPECT_NE(sayfa.find(R"(<script type="module" src="/arayuz/uygulama.js"></script>)"), std::string::npos);
  EXPECT_NE(sayfa.find(R"(<link rel="stylesheet" href="/arayuz/stil.css">)"), std::string::npos);
}

// The token buys a session key, which then opens ordinary routes with or without the "Bearer "
// prefix, but not the routes that demand the token itself.
TEST_F(YonetimTest, OturumAnahtariVeYalnizJetonRotalari) {
  Yanit y = yonetimIsle(*s, istek("POST", "/v1/oturum", s->yonetimJetonu()));
  ASSERT_EQ(y.durum, 200);
  std::string anahtar = Json::parse(y.govde)["anahtar"];
  EXPECT_EQ(anahtar.size(), 32u);
  EXPECT_EQ(yonetimIsle(*s, istek("GET", "/v1/durum", anahtar)).durum, 200);
  Istek ciplak = istek("GET", "/v1/durum");
  ciplak.baslik["authorization"] = anahtar;
  EXPECT_EQ(yonetimIsle(*s, ciplak).durum, 200);
  // A session key can neither make another session nor stop the service. The answer is the same
  // 401 as for a missing credential.
  for (const char* yol : {"/v1/oturum", "/v1/kapat"}) {
    Yanit r = yonetimIsle(*s, istek("POST", yol, anahtar));
    EXPECT_EQ(r.durum, 401) << yol;
    EXPECT_EQ(r.govde, "jeton gerekli\n");
  }
  // With the token the request gets past the credential check and reaches the route; 501 is the
  // route's own answer in this setup.
  Yanit kapat = yonetimIsle(*s, istek("POST", "/v1/kapat", s->yonetimJetonu()));
  EXPECT_EQ(kapat.durum, 501);
  EXPECT_EQ(kapat.govde, "kapatılamaz\n");
}

TEST_F(YonetimTest, GovdeTuruYontemVeBilinmeyenYol) {
  const std::string j = s->yonetimJetonu();
  // The token and route are good and only the content type is wrong, so 415 can come from nothing
  // else.
  Istek metin = istek("POST", "/v1/pencere", j);
  metin.baslik["content-type"] = "text/plain";
  Yanit y = yonetimIsle(*s, metin);
  EXPECT_EQ(y.durum, 415);
  EXPECT_EQ(y.govde, "JSON gerekli\n");
  // A known path with the wrong method gives 405 and names the right one in Allow, unlike the
  // unknown path below, which gives 404.
  Yanit yanlis = yonetimIsle(*s, istek("GET", "/v1/oturum", j));
  EXPECT_EQ(yanlis.durum, 405);
  EXPECT_EQ(baslik(yanlis, "Allow"), "POST");
  Yanit yok = yonetimIsle(*s, istek("GET", "/v1/yok", j));
  EXPECT_EQ(yok.durum, 404);
  EXPECT_EQ(yok.govde, "404 page not found\n");
  // HEAD is accepted on a route that serves GET.
  EXPECT_EQ(yonetimIsle(*s, istek("HEAD", "/v1/durum", j)).durum, 200);
  Yanit pencere = yonetimIsle(*s, istek("POST", "/v1/pencere", j));
  // The trailing newline is part of the body.
  EXPECT_EQ(pencere.govde, "{\"tamam\":true}\n");
  EXPECT_EQ(baslik(pencere, "Content-Type"), "application/json; charset=utf-8");
}

// The device key must be blank in both answers while staying intact in the stored settings.
TEST_F(YonetimTest, DurumVeAyarAnahtarGostermez) {
  {
    // The block releases the lock before the requests below: they run on this same thread, and a
    // route taking `mu` would wait for itself.
    KilitTut k(s->mu);
    // The values go in by position. The third is the key the answers must blank, so reordering the
    // members of Cihaz changes what this row means.
    s->ayarAlani.ayar.cihazlar.push_back(Cihaz{"1001", "Ali", "GIZLI", true, false, Izin{true, false, false, true, {}}});
  }
  Json d = Json::parse(yonetimIsle(*s, istek("GET", "/v1/durum", s->yonetimJetonu())).govde);
  EXPECT_EQ(d["cihazlar"][0]["anahtar"], "");
  EXPECT_EQ(d["cihazlar"][0]["bagli"], false);
  EXPECT_EQ(d["cihazlar"][0]["ana"], true);
  // is_array is needed beside empty(), because empty() is also true for a JSON null.
  EXPECT_TRUE(d["bekleyen"].is_array() && d["bekleyen"].empty());
  EXPECT_TRUE(d["cagrilar"].is_array() && d["hatlar"].is_array());
  // Has to be changed together with the service's version.
  EXPECT_EQ(d["surum"], "0.4.14");
  EXPECT_EQ(d["yz"]["anahtar"]["openai"], false);
  Json a = Json::parse(yonetimIsle(*s, istek("GET", "/v1/ayar", s->yonetimJetonu())).govde);
  EXPECT_EQ(a["cihazlar"][0]["anahtar"], "");
  // Blanking must happen on a copy: if a route emptied the real key, the device's stored secret
  // would be lost.
  KilitTut k(s->mu);
  EXPECT_EQ(s->ayarAlani.ayar.cihazlar[0].anahtar, "GIZLI");
}

// The count is held between 1 and 1000, and text that is no number, an empty query or a negative
// number gives 1.
TEST_F(YonetimTest, GecmisSayisiSinirlanir) {
  {
    // The inner block closes the stream, so the rows are flushed to disk before the first request
    // reads them.
    std::ofstream f(veri + "/gecmis.jsonl");
    // The caller field carries the row number. Rows are appended oldest first, so 1199 is the
    // newest.
    for (int i = 0; i < 1200; ++i) f << R"({"zaman":"2026-01-01T00:00:00Z","yon":"gelen","kimden":")" << i
                                      << R"(","sonuc":"cevapsiz","sure":0})" << "\n";
  }
  // With 1200 rows on disk, "n=5000" giving 1000 shows the upper bound at work and not the end of
  // the file.
  struct {
    const char* sorgu;
    std::size_t beklenen;
  } durumlar[] = {{"n=0", 1}, {"n=5", 5}, {"n=5000", 1000}, {"n=abc", 1}, {"", 1}, {"n=-3", 1}};
  for (const auto& d : durumlar) {
    Json g = Json::parse(yonetimIsle(*s, istek("GET", std::string("/v1/gecmis?") + d.sorgu, s->yonetimJetonu())).govde);
    EXPECT_EQ(g.size(), d.beklenen) << d.sorgu;
    // Holds for every count: the answer starts at the newest row, so a smaller n drops the oldest
    // ones.
    EXPECT_EQ(g[0]["kimden"], "1199");
  }
}

TEST_F(YonetimTest, AyarDegisikligiVeBuyukGovde) {
  Istek i = istek("POST", "/v1/ayar", s->yonetimJetonu());
  // A body may name a single setting.
  i.govde = R"({"calma_sure": 25})";
  Yanit y = yonetimIsle(*s, i);
  EXPECT_EQ(y.govde, "{\"tamam\":true}\n");
  {
    KilitTut k(s->mu);
    EXPECT_EQ(s->ayarAlani.ayar.calmaSure, 25);
  }
  // The filler alone is as long as the limit, so the whole body exceeds it. `kayit` stands first
  // on purpose: if the body were applied in part, the last check would find it true.
  i.govde = "{\"kayit\": true, \"x\": \"" + std::string(kJsonGovdeSiniri, 'a') + "\"}";
  y = yonetimIsle(*s, i);
  EXPECT_EQ(y.durum, 400);
  EXPECT_TRUE(Json::parse(y.govde).contains("hata"));
  KilitTut k(s->mu);
  EXPECT_FALSE(s->ayarAlani.ayar.kayit);
}

// One request object is used twice with a new path and body; the token and content type stay
// valid, so both 400s come from the routes.
TEST_F(YonetimTest, BekleyenOnayiVeRetHatalari) {
  Istek i = istek("POST", "/v1/reddet", s->yonetimJetonu());
  i.govde = R"({"parmak":"YOK-YOK0"})";
  Yanit y = yonetimIsle(*s, i);
  EXPECT_EQ(y.durum, 400);
  i.yol = "/v1/onayla";
  i.govde = "bozuk";
  y = yonetimIsle(*s, i);
  EXPECT_EQ(y.durum, 400);
  // The message must speak of JSON, which tells a body that does not parse from a device that is
  // not found.
  EXPECT_NE(Json::parse(y.govde)["hata"].get<std::string>().find("JSON"), std::string::npos);
}

// The offer is good for 300 seconds, and its code must already be registered in the exchange when
// the answer goes out, or a device using it at once would be turned away.
TEST_F(YonetimTest, EslemeTeklifiKodUretir) {
  Yanit y = yonetimIsle(*s, istek("POST", "/v1/eslesme", s->yonetimJetonu()));
  ASSERT_EQ(y.durum, 200);
  Json t = Json::parse(y.govde);
  std::string kod = t["kod"];
  EXPECT_EQ(kod.size(), 16u);
  EXPECT_EQ(t["sure_sn"], 300);
  KilitTut k(s->mu);
  EXPECT_TRUE(s->cihazAlani.kodlar.contains(kod));
}

// The file has 20 bytes and both ends of a range count, so "bytes=5-9" means offset 5 and length 9
// - 5 + 1 = 5.
TEST_F(YonetimTest, KayitDosyasiAralikla) {
  std::filesystem::create_directories(veri + "/kayitlar");
  {
    // The stream is closed at the end of the block, so the file has its full 20 bytes when it is
    // served.
    std::ofstream f(veri + "/kayitlar/deneme.wav", std::ios::binary);
    f << "0123456789abcdefghij";
  }
  Istek i = istek("GET", "/v1/dosya?tur=kayitlar&ad=deneme.wav", s->yonetimJetonu());
  i.baslik["range"] = "bytes=5-9";
  Yanit y = yonetimIsle(*s, i);
  ASSERT_EQ(y.durum, 206);
  EXPECT_EQ(baslik(y, "Content-Type"), "audio/wav");
  EXPECT_EQ(baslik(y, "Content-Range"), "bytes 5-9/20");
  // The answer carries an open file with an offset and a length in place of the bytes, and whoever
  // sends it does the reading; the test therefore reads the range itself.
  EXPECT_EQ(y.bas, 5u);
  EXPECT_EQ(y.uzunluk, 5u);
  ASSERT_TRUE(y.dosya);
  std::uint8_t tampon[5];
  auto n = y.dosya.okuKonumda(tampon, 5);
  // Stops here on a failed read, because *n below is valid only on success.
  ASSERT_TRUE(n) << n.error().mesaj;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(tampon), *n), "56789");
  // "..%2Fayar.json" decodes to "../ayar.json", which would leave the recordings folder. It is
  // refused as a bad name, with 400 and not 404.
  Yanit kotu = yonetimIsle(*s, istek("GET", "/v1/dosya?tur=kayitlar&ad=..%2Fayar.json", s->yonetimJetonu()));
  EXPECT_EQ(kotu.durum, 400);
  EXPECT_EQ(Json::parse(kotu.govde)["hata"], "geçersiz dosya");
  Json liste = Json::parse(yonetimIsle(*s, istek("GET", "/v1/dosyalar?tur=kayitlar", s->yonetimJetonu())).govde);
  ASSERT_EQ(liste.size(), 1u);
  EXPECT_EQ(liste[0]["ad"], "deneme.wav");
}

TEST(YonetimSorgu, Cozme) {
  // "%20" and "+" both become a space, the first of two equal names wins so "ikinci" is dropped,
  // and a broken escape such as "%zz" is kept as it stands.
  auto s = sorguCoz("tur=kayit&ad=a%20b+c.wav&ad=ikinci&bos=&%zz=1");
  EXPECT_EQ(s["tur"], "kayit");
  EXPECT_EQ(s["ad"], "a b c.wav");
  EXPECT_EQ(s["bos"], "");
  EXPECT_EQ(s["%zz"], "1");
}

}  // namespace
}  // namespace santral

namespace santral {
namespace {

// Keys entered in the window: stored in the vault (sealed with a master key in a folder of
// the test's own), logged by the provider's display name, reported by the status only as
// present or not, refused with the vault's own words.
TEST_F(YonetimTest, YzAnahtariKasayaYazilirDurumdaGorunur) {
  // Has to live to the end of the test: the second vault, opened in the last check, needs the same
  // master key from this folder.
  GeciciKlasor kullanici;
  // Put in place before the first request, so the routes use this vault.
  s->yzKasa = std::make_shared<YzKasa>(veri, kullaniciMuhru({kullanici.yol(), false}));
  const std::string j = s->yonetimJetonu();
  auto gonder = [&](const std::string& govde) {
    Istek i = istek("POST", "/v1/yz_anahtar", j);
    i.govde = govde;
    return yonetimIsle(*s, i);
  };
  // dump() writes the names in sorted order without spaces, so comparing the text checks the whole
  // object and would also catch an extra field.
  auto anahtarlar = [&]() {
    const auto d = Json::parse(yonetimIsle(*s, istek("GET", "/v1/durum", j)).govde);
    return d.at("yz").at("anahtar").dump();
  };
  EXPECT_EQ(anahtarlar(), R"({"openai":false,"retell":false})");
  // Inside the raw string, \n is a JSON escape, so the key arrives with a newline at its end, as a
  // pasted one might. The vault stores it trimmed.
  Yanit y = gonder(R"({"saglayici":"openai","anahtar":"sk-gizli\n"})");
  EXPECT_EQ(y.durum, 200);
  EXPECT_EQ(y.govde, "{\"tamam\":true}\n");
  EXPECT_EQ(s->yzKasa->anahtar("openai"), "sk-gizli");
  EXPECT_EQ(anahtarlar(), R"({"openai":true,"retell":false})");
  EXPECT_TRUE(gunlukte("yapay zekâ: ChatGPT anahtarı kaydedildi"));
  ASSERT_EQ(gonder(R"({"saglayici":"retell","anahtar":"key_r"})").durum, 200);
  EXPECT_TRUE(gunlukte("yapay zekâ: Retell anahtarı kaydedildi"));

  struct D {
    const char* govde;
    const char* hata;
  };
  // The provider is matched by its exact identifier, so "Retell" is unknown while "retell" is
  // accepted. A space within the key is refused, unlike the trailing newline above, which is
  // trimmed.
  for (const D d : {D{R"({"saglayici":"Retell","anahtar":"x"})", "bilinmeyen sağlayıcı \"Retell\""},
                    D{R"({"saglayici":"retell","anahtar":"a b"})", "anahtar geçersiz görünüyor"}}) {
    Yanit r = gonder(d.govde);
    EXPECT_EQ(r.durum, 400) << d.govde;
    EXPECT_EQ(Json::parse(r.govde).at("hata"), d.hata) << d.govde;
  }

  // An empty key deletes the stored one, and only for the named provider: the other key is still
  // there below.
  ASSERT_EQ(gonder(R"({"saglayici":"openai","anahtar":""})").durum, 200);
  EXPECT_TRUE(gunlukte("yapay zekâ: ChatGPT anahtarı silindi"));
  EXPECT_EQ(anahtarlar(), R"({"openai":false,"retell":true})");
  EXPECT_EQ(s->yzKasa->anahtar("retell"), "key_r");
  // Goes through the log lines collected so far, including those of saving and deleting, since
  // those are the likeliest to carry a key.
  for (const auto& satir : gunluk) {
    EXPECT_EQ(satir.find("sk-gizli"), std::string::npos) << satir;
    EXPECT_EQ(satir.find("key_r"), std::string::npos) << satir;
  }
  // A restart learns which keys are stored from the file.
  EXPECT_TRUE(YzKasa(veri, kullaniciMuhru({kullanici.yol(), false})).varMi("retell"));
}

}  // namespace
}  // namespace santral

namespace santral {
namespace {

// The agents' own keys: made by the owner, opening POST /mcp and nothing else, kept only
// as a digest, revocable, and read back at the next start.
class AjanAnahtariTest : public YonetimTest {
 protected:
  // Like istek, but sends the request at once and takes a body, which matters for POST.
  Yanit gonder(const std::string& yontem, const std::string& hedef, const std::string& kimlik, const std::string& govde = "") {
    Istek i = istek(yontem, hedef, kimlik);
    i.govde = govde;
    return yonetimIsle(*s, i);
  }
  // Returns the key in plain text. The exchange keeps a digest, so a test must hold on to this
  // value to use the key later. A refusal is reported but does not stop the test, and the result
  // may then be "".
  std::string olustur(const std::string& ad) {
    Yanit y = gonder("POST", "/v1/ajan_anahtari", s->yonetimJetonu(), Json{{"ad", ad}}.dump());
    EXPECT_EQ(y.durum, 200) << y.govde;
    return Json::parse(y.govde).value("anahtar", "");
  }
  // Gives only the HTTP status, which tells whether the credential was let in; the tool's answer
  // inside the JSON-RPC body is not looked at.
  int mcp(const std::string& kimlik) {
    return gonder("POST", "/mcp", kimlik, R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"durum"}})").durum;
  }
};

// Follows one key through its life: what it opens, what it is refused, where it must not appear,
// and what a restart and a revocation do to it.
TEST_F(AjanAnahtariTest, YalnizMcpAcar) {
  const std::string jeton = s->yonetimJetonu();
  const std::string anahtar = olustur("Claude");
  ASSERT_TRUE(anahtar.starts_with("kvxa_")) << anahtar;
  EXPECT_EQ(mcp(anahtar), 200);
  EXPECT_EQ(mcp(jeton), 200) << "the owner's token opens MCP too";

  // Taken before the refused requests and compared afterwards, because a 403 alone would not show
  // that a route had left the settings untouched.
  const Ayar once = anahtarsizAyar(*s);
  // Several rows would do lasting harm if let through, such as making a second key or deleting
  // this one. GET /mcp shows that the method counts as well as the path.
  struct {
    const char* yontem;
    const char* hedef;
    const char* govde;
  } rotalar[] = {
      {"POST", "/v1/ayar", R"({"ajan_hatlar":[1,2,3],"gunluk_sms":0})"},
      {"GET", "/v1/ayar", ""},
      {"GET", "/v1/durum", ""},
      {"POST", "/v1/izin", R"({"id":"1001","izin":{"dis_arama":true}})"},
      {"POST", "/v1/ajan_anahtari", R"({"ad":"ikinci"})"},
      {"POST", "/v1/ajan_anahtari_sil", R"({"ad":"Claude"})"},
      {"GET", "/v1/ajan_anahtarlari", ""},
      {"GET", "/v1/denetim", ""},
      {"POST", "/v1/oturum", "{}"},
      {"GET", "/v1/muzik", ""},
      {"GET", "/mcp", ""},
  };
  for (const auto& r : rotalar) {
    Yanit y = gonder(r.yontem, r.hedef, anahtar, r.govde);
    // 403 and not 401: the key is known but used in the wrong place. After its revocation, further
    // down, the same key gets 401.
    EXPECT_EQ(y.durum, 403) << r.yontem << " " << r.hedef;
    EXPECT_EQ(y.govde, "ajan anahtarı yalnız MCP için geçerli (POST /mcp); bu işlemi yalnız sahip yapar\n") << r.hedef;
  }
  EXPECT_EQ(anahtarsizAyar(*s), once);
  // One key left means that neither "ikinci" was made nor "Claude" removed.
  EXPECT_EQ(ajanAnahtarlari(*s).size(), 1u);

  // Nothing shows the key: not the log, the status, the settings, the list, the files.
  std::vector<std::string> gorunen;
  for (const char* hedef : {"/v1/durum", "/v1/ayar", "/v1/ajan_anahtarlari", "/v1/denetim"})
    gorunen.push_back(gonder("GET", hedef, jeton).govde);
  // A file that cannot be read counts as empty text here.
  for (const char* dosya : {"/ajan_anahtarlari.json", "/ayar.json"}) gorunen.push_back(dosyaOku(veri + dosya).value_or(""));
  {
    std::lock_guard k(gunlukMu);
    gorunen.insert(gorunen.end(), gunluk.begin(), gunluk.end());
  }
  // Drops the five characters of "kvxa_", so the search is for the secret part and not for the
  // common prefix.
  const std::string govde = anahtar.substr(5);
  for (const std::string& g : gorunen) {
    EXPECT_EQ(g.find(govde), std::string::npos) << g;
    // Looks for the first 16 characters too, which would catch a shortened form of the key.
    EXPECT_EQ(g.find(govde.substr(0, 16)), std::string::npos) << g;
  }
  const Json dosya = Json::parse(dosyaOku(veri + "/ajan_anahtarlari.json").value());
  EXPECT_EQ(dosya["anahtarlar"][0]["ad"], "Claude");
  // The digest is taken over the whole key, prefix included.
  EXPECT_EQ(dosya["anahtarlar"][0]["ozet"], ajanAnahtariOzeti(anahtar));
#ifndef _WIN32
  // Exactly read and write for the owner, with no bits for group or others. Windows has no such
  // mode bits, so the check is left out there.
  EXPECT_EQ(std::filesystem::status(veri + "/ajan_anahtarlari.json").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif
  // The owner's list leaves out even the digest.
  EXPECT_EQ(Json::parse(gonder("GET", "/v1/ajan_anahtarlari", jeton).govde)["anahtarlar"][0].count("ozet"), 0u);

  // A restart reads the keys back; a revoked key opens nothing, at once and after a restart.
  const std::string ikinci = olustur("Yedek");
  // Opens the exchange again on the same data folder; kur() must follow, as a reopened exchange is
  // not yet listening.
  ASSERT_TRUE(ac());
  kur();
  EXPECT_EQ(mcp(anahtar), 200);
  // Asks for the token again, since `jeton` was read before the exchange was reopened.
  Yanit y = gonder("POST", "/v1/ajan_anahtari_sil", s->yonetimJetonu(), R"({"ad":"Claude"})");
  EXPECT_EQ(y.durum, 200) << y.govde;
  EXPECT_EQ(mcp(anahtar), 401);
  EXPECT_EQ(gonder("GET", "/v1/durum", anahtar).durum, 401);
  EXPECT_EQ(mcp(ikinci), 200);
  // The second restart shows that the revocation reached the file and did not just change the
  // memory.
  ASSERT_TRUE(ac());
  kur();
  EXPECT_EQ(mcp(anahtar), 401);
  EXPECT_EQ(mcp(ikinci), 200);
}

TEST_F(AjanAnahtariTest, AdlarVeSinir) {
  const std::string jeton = s->yonetimJetonu();
  const std::string kural = "ajan adı 1-40 karakter olmalı; denetim karakteri ve görünmez karakter olamaz";
  // The rows run in order on one exchange: "claude" is refused only because "Claude" was made in
  // the row before, so names are compared without regard to case. Lengths 40 and 41 sit on either
  // side of the limit.
  struct {
    std::string ad;
    std::string hata;
  } durumlar[] = {
      {"", kural},
      {"   ", kural},
      {std::string(41, 'a'), kural},
      {"satır\nsonu", kural},
      {"zil\x07", kural},
      {"ters\u202Eyazı", kural},
      {"sıfır\u200Bgenişlik", kural},
      {"Claude", ""},
      {"claude", "\"claude\" adında bir ajan anahtarı zaten var"},
      {"  <b>kalın</b> ğüşİ  ", ""},
      {std::string(40, 'x'), ""},
  };
  for (const auto& d : durumlar) {
    // The replace handler keeps dump() from throwing on text that is not valid UTF-8.
    Yanit y = gonder("POST", "/v1/ajan_anahtari", jeton, Json{{"ad", d.ad}}.dump(-1, ' ', false, Json::error_handler_t::replace));
    if (d.hata.empty()) {
      EXPECT_EQ(y.durum, 200) << d.ad << y.govde;
    } else {
      EXPECT_EQ(y.durum, 400) << d.ad;
      EXPECT_EQ(Json::parse(y.govde).value("hata", ""), d.hata) << d.ad;
    }
  }
  // Bytes that are no UTF-8 (a JSON body would not even carry them) and overlong forms.
  for (const char* ad : {"\xff\xfe", "a\xC0\x80", "a\xE0\x80\x80", "\xED\xA0\x80", "son\xC3"})
    EXPECT_FALSE(ajanAdiDenetle(ad)) << ad;
  std::vector<std::string> adlar;
  for (const AjanAnahtari& a : ajanAnahtarlari(*s)) adlar.push_back(a.ad);
  // The list keeps the order of creation. Outer spaces are trimmed before storing, while markup is
  // stored as typed.
  EXPECT_EQ(adlar, (std::vector<std::string>{"Claude", "<b>kalın</b> ğüşİ", std::string(40, 'x')}));

  // Three names exist already, so with a limit of 20 this makes 17 more, numbered 3 to 19, and the
  // next request is the first one over.
  for (std::size_t i = adlar.size(); i < kAjanAnahtariSiniri; ++i) olustur("ajan " + std::to_string(i));
  Yanit y = gonder("POST", "/v1/ajan_anahtari", jeton, R"({"ad":"bir fazla"})");
  EXPECT_EQ(y.durum, 400);
  EXPECT_EQ(Json::parse(y.govde).value("hata", ""), "en çok 20 ajan anahtarı olabilir; önce kullanılmayanı iptal edin");
  EXPECT_EQ(ajanAnahtarlari(*s).size(), kAjanAnahtariSiniri);
  y = gonder("POST", "/v1/ajan_anahtari_sil", jeton, R"({"ad":"yok"})");
  EXPECT_EQ(Json::parse(y.govde).value("hata", ""), "\"yok\" adında bir ajan anahtarı yok");
}

// A key file that does not read: the exchange starts, no agent key opens anything, the
// file is set aside and the log and audit trail say why.
TEST_F(AjanAnahtariTest, BozukDosya) {
  // A key that worked before its file was damaged, so its refusal below comes from the damage.
  const std::string anahtar = olustur("Claude");
  // The first text is not JSON at all; the others parse but hold a record that breaks the rules
  // for digests or names.
  for (const char* icerik : {"{bozuk", R"({"anahtarlar":[{"ad":"a","ozet":"kisa","zaman":""}]})",
                             R"({"anahtarlar":[{"ad":"a\u0001","ozet":"0000000000000000000000000000000000000000000000000000000000000000"}]})"}) {
    SCOPED_TRACE(icerik);
    ASSERT_FALSE(atomikYaz(veri + "/ajan_anahtarlari.json", icerik));
    {
      std::lock_guard k(gunlukMu);
      // Emptied in each round, so the line searched for below cannot come from the round before.
      gunluk.clear();
    }
    ASSERT_TRUE(ac());
    kur();
    EXPECT_EQ(mcp(anahtar), 401);
    EXPECT_TRUE(ajanAnahtarlari(*s).empty());
    // The damaged text is kept byte for byte, and a later round replaces the copy set aside
    // earlier.
    EXPECT_EQ(dosyaOku(veri + "/ajan_anahtarlari.json.bozuk").value_or(""), icerik);
    EXPECT_FALSE(std::filesystem::exists(veri + "/ajan_anahtarlari.json"));
    std::lock_guard k(gunlukMu);
    EXPECT_TRUE(std::any_of(gunluk.begin(), gunluk.end(), [&](const std::string& l) {
      return l.starts_with("denetim: santral · ajan anahtarları yüklenemedi; ajanlar bağlanamaz") &&
             l.find(yolBirlestir(veri, "ajan_anahtarlari.json") + " okunamadı: ") != std::string::npos;
    }));
  }
}

// The owner's acts through the routes, each once in the audit trail with its result,
// newest first; outside text bounded and escaped.
TEST_F(AjanAnahtariTest, DenetimSahibinIslemleri) {
  const std::string j = s->yonetimJetonu();
  // Eight acts follow, refused ones among them, since the trail records a failure with its reason
  // just as it records a success.
  ASSERT_EQ(gonder("POST", "/v1/ayar", j, R"({"calma_sure":30,"gunluk_sms":40})").durum, 200);
  ASSERT_EQ(gonder("POST", "/v1/ayar", j, R"({"calma_sure":0})").durum, 400);
  ASSERT_EQ(gonder("POST", "/v1/onayla", j, R"({"parmak":"P1","id":"1005"})").durum, 400);
  ASSERT_EQ(gonder("POST", "/v1/sil", j, R"({"id":"1009"})").durum, 400);
  ASSERT_EQ(gonder("POST", "/v1/izin", j, R"({"id":"1009","izin":{"sms":true}})").durum, 400);
  ASSERT_EQ(gonder("POST", "/v1/ajan_anahtari", j, R"({"ad":"<b>Ajan</b>"})").durum, 200);
  ASSERT_EQ(gonder("POST", "/v1/ajan_anahtari_sil", j, R"({"ad":"<b>Ajan</b>"})").durum, 200);
  // A name that is no setting is accepted with 200 but still shows up in the trail, so it brings
  // in outside text with a newline and too great a length.
  ASSERT_EQ(gonder("POST", "/v1/ayar", j, "{\"sat\\u0131r\\nsonu" + std::string(100, 'k') + "\":1}").durum, 200);

  // Seven of the eight acts, so the oldest, the first settings change, is missing from the
  // expected rows.
  Yanit y = gonder("GET", "/v1/denetim?n=7", j);
  ASSERT_EQ(y.durum, 200);
  std::vector<std::vector<std::string>> okunan;
  for (const Json& k : Json::parse(y.govde)) {
    // Compares only the date, the first ten characters, with the exchange's own clock.
    EXPECT_TRUE(k["zaman"].get<std::string>().starts_with(rfc3339(s->saat()).substr(0, 10))) << k;
    okunan.push_back({k["kim"], k["ne"], k["sonuc"]});
  }
  // In the top row the name is cut and its newline shown as backslash and n: "satır", the newline
  // and "sonu" make 10 characters, and 22 of the 100 k's bring it to 32. The permission row lists
  // the full set though the body named only `sms`.
  const std::vector<std::vector<std::string>> beklenen{
      {"sahip", "ayar değişikliği (satır\\nsonu" + std::string(22, 'k') + ")", "tamam"},
      {"sahip", "ajan anahtarı iptali: <b>Ajan</b>", "tamam"},
      {"sahip", "ajan anahtarı oluşturma: <b>Ajan</b>", "tamam"},
      {"sahip", "izin değişikliği: 1009 {dis_arama:false yurt_disi:false ozel_numara:false sms:true hatlar:[]}",
       "1009 diye bir cihaz yok"},
      {"sahip", "cihaz silme: 1009", "1009 diye bir cihaz yok"},
      {"sahip", "cihaz onayı: 1005  (P1)", "bu parmak iziyle onay bekleyen cihaz yok"},
      {"sahip", "ayar değişikliği (calma_sure)", "süreler 0-3600 sn arasında olmalı"},
  };
  EXPECT_EQ(okunan, beklenen);
  // Still eight after an earlier read, so reading the trail adds nothing to it. A count of 0 is
  // raised to 1, as in the call history.
  EXPECT_EQ(Json::parse(gonder("GET", "/v1/denetim", j).govde).size(), 8u);
  EXPECT_EQ(Json::parse(gonder("GET", "/v1/denetim?n=0", j).govde).size(), 1u);
}

// The file rotates past 1 MiB into denetim.1.jsonl; the route reads across both.
TEST_F(AjanAnahtariTest, DenetimDosyasiSinirli) {
  // Fifty characters over the limit before the number is even put in front, so each record gets
  // cut.
  const std::string uzun(kDenetimNeSiniri + 50, 'n');
  for (int i = 0; i < 5000; ++i) denetimYaz(*s, "sahip", std::to_string(i) + uzun, "tamam");
  // Records are written through a queue; without this wait the sizes below could be read before
  // the last ones reach the disk.
  s->siraliYazici().bekle();
  const auto boy = std::filesystem::file_size(veri + "/denetim.jsonl");
  EXPECT_LE(boy, kDenetimSiniri);
  // file_size throws when the file is missing, so this line also proves that a rotation took
  // place.
  EXPECT_LE(std::filesystem::file_size(veri + "/denetim.1.jsonl"), kDenetimSiniri);
  const auto kayitlar = denetimKayitlari(*s, 1000);
  // Must stop here on a short list, because the loop indexes 1000 entries.
  ASSERT_EQ(kayitlar.size(), 1000u);
  for (int i = 0; i < 1000; ++i) {
    EXPECT_EQ(kayitlar[i].ne.size(), kDenetimNeSiniri) << "bounded";
    // Runs from "4999n" down to "4000n", newest first without gaps across the two files. The "n"
    // after the number ends it, so that "499" could not pass for "4999".
    EXPECT_TRUE(kayitlar[i].ne.starts_with(std::to_string(4999 - i) + "n")) << kayitlar[i].ne.substr(0, 8);
  }
}

}  // namespace
}  // namespace santral
