// Moving the main phone's exchange to this one: the simulator sends a data folder as a ZIP
// archive to an exchange in process whose restart operation only records that it ran.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "calisan_santral.h"
#include "santral/arsiv_testi.h"
#include "santral/ayar.h"
#include "santral/gecici_klasor.h"
#include "santral/mcp.h"
#include "santral/tasima.h"
#include "santral/yonetim.h"
#include "santral/temel/dosya.h"
#include "santral/test_sistemi.h"
#include "test_telefonu.h"
#include "tools/telefon/tasima.h"

namespace santral::test {
namespace {

// The data folder's files as icerik gives them, without the audit trail: it records the
// owner's acts (the move code asked for, the decision) whatever becomes of the move, and a
// move leaves it in place.
std::map<std::string, std::string> veriIcerigi(const std::string& veri) {
  auto m = icerik(veri);
  m.erase("denetim.jsonl");
  m.erase("denetim.1.jsonl");
  return m;
}

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void yaz(const std::string& yol, const std::string& metin) {
  ASSERT_FALSE(klasorYap(fs::path(yol).parent_path().string()));
  ASSERT_FALSE(atomikYaz(yol, metin));
}

// The exchange living in the main phone: its data folder with its own identity and
// settings in which `telefon` is paired as 1001, its SMS and a recording, and the names
// a move never carries (its log, window profile, an old backup).
struct TelefondakiSantral {
  GeciciKlasor klasor;
  std::string parmak;

  explicit TelefondakiSantral(const telefon::Telefon& tel) {
    auto kimlik = santralKimligi(klasor.yol());
    EXPECT_TRUE(kimlik);
    if (!kimlik) return;
    parmak = KimlikParmak(pkixBaytlari(kimlik->get()));
    auto a = ayarOku(klasor.yol());
    EXPECT_TRUE(a);
    if (!a) return;
    a->cihazlar.push_back(cihaz("1001", tel, true));
    EXPECT_FALSE(ayarYaz(klasor.yol(), *a));
    yaz(klasor / "sms.jsonl", "{\"no\":1}\n");
    yaz(klasor / "kayitlar/2026-01-01_10-00-00.wav", "RIFF");
    yaz(klasor / "gunluk.log", "telefonun günlüğü\n");
    yaz(klasor / "pencere/Default/Cookies", "telefon");
    yaz(klasor / "eski_20250101-000000/ayar.json", "{}");
  }

  // The archive as Debian's zip makes it.
  std::string zipKomutuyla(const GeciciKlasor& is) const {
    const std::string arsiv = is / "zipli.zip";
    const std::string komut = "cd '" + klasor.yol() + "' && zip -q -r -X '" + arsiv + "' . >/dev/null";
    EXPECT_EQ(std::system(komut.c_str()), 0) << komut;
    auto d = dosyaOku(arsiv);
    return d ? *d : "";
  }
  std::string libzipIle() const {
    auto a = telefon::klasoruPaketle(klasor.yol());
    EXPECT_TRUE(a) << a.error().mesaj;
    return a ? std::string(a->begin(), a->end()) : "";
  }
};

// An exchange on this computer whose restart operation is counted. A real restart ends
// the process, so the phone must have had its answer by then: the operation waits for the
// test to say that the phone got `tasima_tamam` (`cevapAlindi`) and notes whether it did.
struct BilgisayardakiSantral {
  std::atomic<int> yenidenBaslatma{0};
  std::atomic<bool> cevapAlindi{false}, cevaptanSonra{false};
  CalisanSantral st;

  explicit BilgisayardakiSantral(bool yenidenBaslatir = true, const std::function<void(Santral&)>& hazirla = {})
      : st([this, yenidenBaslatir, hazirla](Santral& s) {
          if (hazirla) hazirla(s);
          if (!yenidenBaslatir) return;
          s.YenidenBaslat = [this] {
            for (auto son = std::chrono::steady_clock::now() + 5s; !cevapAlindi && std::chrono::steady_clock::now() < son;)
              std::this_thread::sleep_for(10ms);
            cevaptanSonra = cevapAlindi.load();
            ++yenidenBaslatma;
          };
        }) {}

  bool yenidenBaslatildi() {
    for (auto son = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < son;
         std::this_thread::sleep_for(10ms))
      if (yenidenBaslatma > 0) return true;
    return false;
  }
  // A management request as the owner makes it (the management token).
  Yanit yonetim(const std::string& yontem, const std::string& yol, const std::string& govde = "") {
    Istek i;
    i.yontem = yontem;
    i.yol = yol;
    i.baslik = {{"host", "127.0.0.1:1"}, {"authorization", "Bearer " + st.s().yonetimJetonu()}};
    if (yontem == "POST") i.baslik["content-type"] = "application/json";
    i.govde = govde;
    i.esAdresi = "127.0.0.1";
    return yonetimIsle(st.s(), i);
  }
  // A move code from the owner's route.
  std::string tasimaKodu() {
    Yanit y = yonetim("POST", "/v1/tasima_kodu", "{}");
    EXPECT_EQ(y.durum, 200) << y.govde;
    return Json::parse(y.govde).value("kod", "");
  }
  // The waiting move as GET /v1/tasima shows it.
  Json bekleyen() {
    Yanit y = yonetim("GET", "/v1/tasima");
    EXPECT_EQ(y.durum, 200) << y.govde;
    return Json::parse(y.govde);
  }

  struct Tasima {
    Hata hata;                // what the phone was told; none: tasima_tamam
    std::optional<Json> ozet;  // the summary the owner saw, when it came to that
  };
  // `tel` moves `arsiv` here with `kod`. When the move comes to wait for the owner, its
  // summary is kept and `karar` answers it (true: move, false: drop); without one the
  // move is left to wait until it lapses. `bekle`, when given, runs first.
  Tasima tasi(telefon::Telefon& tel, const std::string& kod, const std::string& arsiv, std::optional<bool> karar,
              telefon::TasimaAyari ta = {}, const std::function<void()>& bekle = {}) {
    ta.sure = std::max<telefon::Sure>(ta.sure, std::chrono::milliseconds(30'000));
    auto gonderen = std::async(std::launch::async, [&] {
      return telefon::santraliTasi(tel, ayarlar(st, kod), bayt(arsiv), ta);
    });
    Tasima t;
    for (auto son = std::chrono::steady_clock::now() + 30s;
         gonderen.wait_for(10ms) != std::future_status::ready && std::chrono::steady_clock::now() < son;) {
      if (t.ozet) continue;
      Json b = bekleyen();
      if (!b.value("bekliyor", false)) continue;
      t.ozet = b["ozet"];
      if (bekle) bekle();
      if (karar) {
        Yanit y = yonetim("POST", "/v1/tasima", *karar ? R"({"onay": true})" : R"({"onay": false})");
        EXPECT_EQ(y.durum, 200) << y.govde;
      }
    }
    t.hata = gonderen.get();
    return t;
  }

  // The transfer's own files are gone.
  testing::AssertionResult artikYok() {
    for (const char* ad : {"tasima.zip", "tasima_yeni"})
      for (auto son = std::chrono::steady_clock::now() + 5s; fs::exists(st.veri() + "/" + ad);
           std::this_thread::sleep_for(10ms))
        if (std::chrono::steady_clock::now() > son) return testing::AssertionFailure() << ad << " kaldı";
    return testing::AssertionSuccess();
  }
};


TEST(Tasima, TelefondanTasinanSantralYenidenBaslayincaTanir) {
  for (const auto& [ad, zipli] : {std::pair{"zip", true}, std::pair{"libzip", false}}) {
    SCOPED_TRACE(ad);
    if (auto neden = zipli ? windowstaYok("zip") : std::nullopt) {
      RecordProperty("atlanan", "zip: " + *neden);  // the libzip archive still goes
      continue;
    }
    auto tel = yeniTelefon();
    TelefondakiSantral telefondaki(*tel);
    GeciciKlasor is;
    const std::string arsiv = zipli ? telefondaki.zipKomutuyla(is) : telefondaki.libzipIle();
    ASSERT_FALSE(arsiv.empty());
    const auto tasinan = icerik(telefondaki.klasor.yol());

    BilgisayardakiSantral pc(true, [](Santral& s) {
      s.oturumSureleri.okuma = 300ms;
      s.oturumSureleri.yoklama = 50ms;
    });
    yaz(pc.st.veri() + "/gunluk.log", "bilgisayarın günlüğü\n");
    yaz(pc.st.veri() + "/pencere/Default/Cookies", "bilgisayar");
    const auto onceki = veriIcerigi(pc.st.veri());

    telefon::TasimaAyari ta;
    ta.parca = 1000;  // many pieces
    // The owner waits longer than the read deadline: the phone's answers to the probes
    // keep the connection.
    const auto okuma = pc.st.s().oturumSureleri.okuma;
    auto bekle = [&] {
      const auto bas = std::chrono::steady_clock::now();
      while (std::chrono::steady_clock::now() - bas < 3 * okuma) {
        ASSERT_TRUE(pc.bekleyen().value("bekliyor", false));
        std::this_thread::sleep_for(10ms);
      }
      // Nothing of the phone's is in place yet.
      auto simdi = veriIcerigi(pc.st.veri());
      for (const auto& [ad, metin] : onceki) EXPECT_EQ(simdi[ad], metin) << ad;
      EXPECT_EQ(pc.yenidenBaslatma, 0);
    };
    auto t = pc.tasi(*tel, pc.tasimaKodu(), arsiv, true, ta, bekle);
    ASSERT_FALSE(t.hata) << t.hata.mesaj << "\n" << pc.st.gunlukMetni();
    pc.cevapAlindi = true;

    // What the owner saw: the phone's identity, devices, lines, counts and size.
    ASSERT_TRUE(t.ozet);
    const Json& o = *t.ozet;
    EXPECT_EQ(o["parmak"], telefondaki.parmak);
    EXPECT_EQ(o["cihazlar"], Json::parse(R"([{"id":"1001","ad":"Telefon 1001","ana":true,"yerel":false}])"));
    EXPECT_EQ(o["hat_adlari"], Json::parse(R"({"1":"Hat 1","2":"Hat 2"})"));
    EXPECT_EQ(o["sms"], 1);
    EXPECT_EQ(o["kayit"], 1);
    EXPECT_EQ(o["gecmis"], 0);
    EXPECT_EQ(o["arsiv_boyu"], arsiv.size());
    std::uint64_t boyut = 0;
    for (const auto& [ad, metin] : tasinan)
      if (!tasinmaz(ad)) boyut += metin.size();
    EXPECT_EQ(o["boyut"], boyut);
    EXPECT_EQ(o["telefon"], "Deneme");
    EXPECT_EQ(o["veri"], pc.st.veri());
    EXPECT_GT(o["kalan_sn"].get<int>(), 0);
    EXPECT_FALSE(pc.st.gunlukBekle("taşınan santral sahibin onayını bekliyor: " + telefondaki.parmak).empty());
    EXPECT_FALSE(pc.st.gunlukBekle("sahip taşımayı onayladı: " + telefondaki.parmak).empty());
    ASSERT_TRUE(pc.yenidenBaslatildi());
    EXPECT_TRUE(pc.cevaptanSonra);
    EXPECT_FALSE(pc.st.gunlukBekle("telefondan santral taşınıyor: Deneme 127.0.0.1").empty());
    EXPECT_FALSE(
        pc.st.gunlukBekle(fmt::format("santral telefondan taşındı ({} bayt); yeniden başlıyor", arsiv.size())).empty());
    EXPECT_TRUE(pc.artikYok());
    tel->kapat();

    // The phone's files are in place, those a move never carries are the computer's own,
    // and everything the computer had is in one backup folder.
    auto simdi = veriIcerigi(pc.st.veri());
    std::string yedek;
    for (const auto& [ad, _] : simdi)
      if (ad.starts_with("eski_") && ad.ends_with("/") && ad.find('/') == ad.size() - 1) {
        EXPECT_TRUE(yedek.empty()) << "iki yedek: " << yedek << " " << ad;
        yedek = ad;
      }
    ASSERT_EQ(yedek.size(), std::string("eski_20260101-101010/").size()) << yedek;
    std::map<std::string, std::string> beklenen;
    for (const auto& [ad, metin] : tasinan)
      if (!tasinmaz(ad)) beklenen[ad] = metin;
    for (const auto& [ad, metin] : onceki) {
      if (tasinmaz(ad)) beklenen[ad] = metin;
      else beklenen[yedek + ad] = metin;
    }
    beklenen[yedek] = "";
    beklenen["tasindi"] = "";
    EXPECT_EQ(simdi, beklenen);
    EXPECT_EQ(simdi.at("gunluk.log"), "bilgisayarın günlüğü\n");
    const auto denetim = dosyaOku(pc.st.veri() + "/denetim.jsonl");
    ASSERT_TRUE(denetim);
    EXPECT_NE(denetim->find("\"kim\":\"sahip\",\"ne\":\"taşıma onayı\",\"sonuc\":\"tamam\""), std::string::npos) << *denetim;
    EXPECT_TRUE(simdi.contains(yedek + "santral.anahtar"));
    EXPECT_TRUE(simdi.contains(yedek + "ayar.json"));
    ASSERT_TRUE(fs::exists(pc.st.veri() + "/tasindi"));
    EXPECT_EQ(kipi(pc.st.veri() + "/tasindi").value_or(0600u), 0600u);

    // Restarted on that folder, the exchange is the phone's: the phone is recognised.
    CalisanSantral yeni(pc.st.veri(), {});
    EXPECT_EQ(yeni.parmak(), telefondaki.parmak);
    telefon::BaglanAyar b = ayarlar(yeni);
    b.beklenenParmak = telefondaki.parmak;
    ASSERT_FALSE(tel->baglan(b));
    auto k = tel->kayitBekle(5s);
    ASSERT_TRUE(k) << k.error().mesaj;
    EXPECT_EQ(k->t, "hosgeldin");
    EXPECT_EQ(k->id, "1001");
  }
}

// Archives that must not be installed: the move fails with the reason, the exchange goes
// on with its data folder as it was.
TEST(Tasima, KabulEdilmeyenArsivVeriKlasorunuDegistirmez) {
  auto tel = yeniTelefon();
  TelefondakiSantral telefondaki(*tel);
  GeciciKlasor is;
  const std::string kimlik = *dosyaOku(telefondaki.klasor / "santral.anahtar");
  const std::string ayar = *dosyaOku(telefondaki.klasor / "ayar.json");
  auto tamArsiv = [&](const std::string& ad, const std::string& metin, unsigned kip = 0) {
    return ZipYapici().ekle("santral.anahtar", kimlik).ekle("ayar.json", ayar).ekle(ad, metin, kip).bitir();
  };
  // The phone's archive with its settings changed by `degistir`.
  auto ayarli = [&](const std::function<void(Ayar&)>& degistir) {
    auto a = ayarOku(telefondaki.klasor.yol());
    EXPECT_TRUE(a);
    if (!a) return std::string();
    degistir(*a);
    return ZipYapici().ekle("santral.anahtar", kimlik).ekle("ayar.json", ayarMetni(*a)).bitir();
  };
  auto zipKomutu = [&](const std::string& hazirla, const std::string& secenek) {
    const std::string klasor = is / ("k" + std::to_string(std::rand()));
    const std::string arsiv = klasor + ".zip";
    const std::string komut = "mkdir -p '" + klasor + "' && cd '" + klasor + "' && " + hazirla + " && zip -q -r " +
                              secenek + " '" + arsiv + "' . >/dev/null";
    EXPECT_EQ(std::system(komut.c_str()), 0) << komut;
    auto d = dosyaOku(arsiv);
    return d ? *d : "";
  };
  // The archives Info-ZIP makes need the shell and zip: where they cannot run (Windows),
  // their two cases are left out and the rest go.
  const auto zipYok = windowstaYok("zip");
  if (zipYok) RecordProperty("atlanan", "200 MB sıfır, sembolik bağlantı: " + *zipYok);
  const std::string sifirlar = zipYok ? "" : zipKomutu("truncate -s 200M sifirlar", "");
  ASSERT_LT(sifirlar.size(), 1u << 20);  // a small archive that unpacks to 200 MB
  const std::string bagli = zipYok ? "" : zipKomutu("ln -s /etc/passwd bag", "--symlinks");
  const std::string saglam = tamArsiv("sms.jsonl", "x\n");
  std::string buyukHarf = telefon::sha256Hex(bayt(saglam));
  for (auto& c : buyukHarf) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  struct Durum {
    const char* ad;
    std::string arsiv;
    std::string imza;  // empty: the right one
    std::string hata;
  } durumlar[] = {
      {"iki nokta ve ters bölü", tamArsiv("..\\x", "1"), "", "taşıma açılamadı: geçersiz dosya adı: \"..\\\\x\""},
      {"iki nokta ve bölü", tamArsiv("../x", "1"), "", "taşıma açılamadı: geçersiz dosya adı: \"../x\""},
      {"mutlak", tamArsiv("/etc/x", "1"), "", "taşıma açılamadı: geçersiz dosya adı: \"/etc/x\""},
      {"sürücü harfi", tamArsiv("C:x", "1"), "", "taşıma açılamadı: geçersiz dosya adı: \"C:x\""},
      {"sembolik bağlantı (zip --symlinks)", bagli, "",
       "taşıma açılamadı: arşivde dosya ya da klasör olmayan girdi: \"bag\""},
      {"kimliksiz", ZipYapici().ekle("ayar.json", ayar).bitir(), "", "taşıma açılamadı: santral kimliği yok"},
      {"bozuk kimlik", ZipYapici().ekle("santral.anahtar", "x").bitir(), "",
       "taşıma açılamadı: santral kimliği okunamadı: santral.anahtar bozuk"},
      {"200 MB sıfır", sifirlar, "", "taşıma açılamadı: arşivde çok büyük dosya: \"sifirlar\""},
      {"ZIP değil", "PK ama değil", "", "taşıma açılamadı: arşiv açılamadı: Not a zip archive"},
      {"yanlış özet", saglam, std::string(64, '0'), "taşıma verisi yolda bozuldu; yeniden deneyin"},
      // Settings that a settings change would refuse (the whole table is yonetim_ayar_test's).
      {"başka yerde kayıt klasörü", ayarli([&](Ayar& a) { a.kayitKlasor = (is / "kayitlar"); }), "",
       "taşıma açılamadı: ayar.json geçersiz: kayıt klasörü başka bir bilgisayarın yolu; taşıdıktan sonra Ayarlar'dan seçin"},
      {"ajan hattı 9", ayarli([](Ayar& a) { a.ajanHatlar = {1, 9}; }), "",
       "taşıma açılamadı: ayar.json geçersiz: ajan hattı 9 yok (1-8)"},
      {"beş haneli cihaz", ayarli([](Ayar& a) { a.cihazlar.at(0).id = "10001"; }), "",
       "taşıma açılamadı: ayar.json geçersiz: cihaz numarası 4 haneli bir sayı olmalı: \"10001\""},
      {"dışarıdaki müzik", ayarli([](Ayar& a) { a.muzik = "../muzik.wav"; }), "",
       "taşıma açılamadı: ayar.json geçersiz: bekletme müziği veri klasöründe bir dosya olmalı: \"../muzik.wav\""},
      {"büyük harfli özet", saglam, buyukHarf, "taşıma verisi yolda bozuldu; yeniden deneyin"},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    if (zipYok && (d.arsiv == sifirlar || d.arsiv == bagli)) continue;
    ASSERT_FALSE(d.arsiv.empty());
    BilgisayardakiSantral pc;
    const auto onceki = veriIcerigi(pc.st.veri());
    telefon::TasimaAyari ta;
    ta.imza = d.imza;
    auto t = yeniTelefon();
    auto sonuc = pc.tasi(*t, pc.tasimaKodu(), d.arsiv, false, ta);
    EXPECT_EQ(sonuc.hata.mesaj, d.hata);
    EXPECT_FALSE(sonuc.ozet) << "sahibe gösterildi";
    t->kapat();
    EXPECT_TRUE(pc.artikYok());
    EXPECT_EQ(veriIcerigi(pc.st.veri()), onceki);
    EXPECT_EQ(pc.yenidenBaslatma, 0);
    if (d.hata.starts_with("taşıma açılamadı: ")) {
      EXPECT_FALSE(pc.st.gunlukBekle(d.hata).empty());
    }
  }
}

// An agent's pairing code from MCP's eslesme_kodu.
std::string mcpEslemeKodu(Santral& s) {
  Json istek = {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"},
                {"params", {{"name", "eslesme_kodu"}, {"arguments", Json::object()}}}};
  McpYaniti y = mcpIsle(s, istek.dump(), false);
  EXPECT_EQ(y.durum, 200) << y.govde;
  Json sonuc = Json::parse(y.govde)["result"];
  EXPECT_FALSE(sonuc.value("isError", false)) << y.govde;
  return Json::parse(sonuc["content"][0]["text"].get<std::string>()).value("kod", "");
}

// Who may move an exchange here: a fresh exchange with a restart operation and a move code
// the owner made in the window. A pairing code, the owner's or an agent's, never opens a
// move and is used up by the try.
TEST(Tasima, TasimaKabulKosullari) {
  auto tel = yeniTelefon();
  TelefondakiSantral telefondaki(*tel);
  const std::string arsiv = telefondaki.libzipIle();
  enum class Kod { tasima, suresiGecmis, eslemePenceresi, eslemeMcp, yok };
  struct Durum {
    const char* ad;
    bool yenidenBaslatir;
    const char* eslenmis;  // "": none, "yerel": only the computer's phone, "telefon": a phone
    Kod kod;
    std::string hata;  // empty: moved
    std::string gunluk;
  } durumlar[] = {
      {"eşlenmiş telefon var", true, "telefon", Kod::tasima,
       "bu bilgisayardaki santralde eşlenmiş telefonlar var; taşıma yalnız yeni kurulmuş santrale yapılır", ""},
      {"yalnız bilgisayarın telefonu", true, "yerel", Kod::tasima, "", ""},
      {"yeniden başlatılamaz", false, "", Kod::tasima, "bu santral taşıma kabul etmiyor", ""},
      {"kodsuz", true, "", Kod::yok, "taşıma kodu geçersiz ya da süresi geçmiş", "taşıma reddedildi, kod geçersiz: "},
      {"süresi geçmiş taşıma kodu", true, "", Kod::suresiGecmis, "taşıma kodu geçersiz ya da süresi geçmiş",
       "taşıma reddedildi, kod geçersiz: "},
      {"pencerenin eşleme kodu", true, "", Kod::eslemePenceresi,
       "eşleme kodu taşıma açmaz; taşıma için santral penceresinde taşıma kodu alın", "taşıma reddedildi, kod geçersiz: "},
      {"ajanın eşleme kodu (MCP)", true, "", Kod::eslemeMcp,
       "eşleme kodu taşıma açmaz; taşıma için santral penceresinde taşıma kodu alın", "taşıma reddedildi, kod geçersiz: "},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    BilgisayardakiSantral pc(d.yenidenBaslatir);
    if (std::string(d.eslenmis) == "telefon") pc.st.cihazEkle(cihaz("1001", *yeniTelefon()));
    if (std::string(d.eslenmis) == "yerel") {
      Cihaz c = cihaz("1002", *yeniTelefon());
      c.yerel = true;
      pc.st.cihazEkle(c);
    }
    std::string kod = "YOKBOYLEKOD";
    switch (d.kod) {
      case Kod::tasima: kod = pc.tasimaKodu(); break;
      case Kod::suresiGecmis: {
        kod = pc.tasimaKodu();
        KilitTut k(pc.st.s().mu);
        pc.st.s().cihazAlani.tasimaKodlari.at(kod) = std::chrono::steady_clock::now() - 1s;
        break;
      }
      case Kod::eslemePenceresi: kod = Json::parse(pc.yonetim("POST", "/v1/eslesme", "{}").govde).value("kod", ""); break;
      case Kod::eslemeMcp: kod = mcpEslemeKodu(pc.st.s()); break;
      case Kod::yok: break;
    }
    ASSERT_FALSE(kod.empty());
    const auto onceki = veriIcerigi(pc.st.veri());
    auto t = yeniTelefon();
    auto sonuc = pc.tasi(*t, kod, arsiv, true);
    EXPECT_EQ(sonuc.hata.mesaj, d.hata);
    EXPECT_EQ(sonuc.ozet.has_value(), d.hata.empty());
    pc.cevapAlindi = sonuc.hata.mesaj.empty();
    t->kapat();
    if (d.hata.empty()) {
      EXPECT_TRUE(pc.yenidenBaslatildi());
      EXPECT_TRUE(pc.cevaptanSonra);
    } else {
      EXPECT_EQ(pc.yenidenBaslatma, 0);
    }
    EXPECT_TRUE(pc.artikYok());
    if (!d.hata.empty()) {
      EXPECT_EQ(veriIcerigi(pc.st.veri()), onceki);
    }
    if (!d.gunluk.empty()) {
      EXPECT_FALSE(pc.st.gunlukBekle(d.gunluk + t->parmakIzi() + " 127.0.0.1").empty());
    }
    {
      KilitTut k(pc.st.s().mu);
      // Used up whatever followed.
      EXPECT_FALSE(pc.st.s().cihazAlani.kodlar.contains(kod));
      EXPECT_FALSE(pc.st.s().cihazAlani.tasimaKodlari.contains(kod));
    }
  }
}

// The transfer's messages: what is not a piece of the archive ends the move.
TEST(Tasima, TasimaMesajlari) {
  struct Durum {
    const char* ad;
    std::vector<Mesaj> gonderilen;
    std::string hata;    // the refusal; empty: none, the phone hangs up
    std::string gunluk;  // a line that must be written
  };
  auto parca = [](const std::string& metin) {
    Mesaj m = mesaj("tasima_parca");
    m.metin = metin;
    return m;
  };
  Durum durumlar[] = {
      {"Base64 değil", {mesaj("nabiz"), parca("QUJD"), parca("QUJ!")}, "taşıma verisi bozuk ya da çok büyük", ""},
      {"dolgusuz Base64", {parca("QUI")}, "taşıma verisi bozuk ya da çok büyük", ""},
      {"başka mesaj", {parca("QUJD"), mesaj("rehber")}, "beklenmeyen taşıma mesajı", ""},
      {"yarıda kapanan", {mesaj("nabiz"), parca("QUJD")}, "", "taşıma yarıda kaldı: bağlantı kapandı"},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    BilgisayardakiSantral pc;
    auto t = yeniTelefon();
    telefon::BaglanAyar b = ayarlar(pc.st, pc.tasimaKodu());
    b.elSikismaDegistir = [](Mesaj& m) { m.tasi = m.t == "merhaba"; };
    ASSERT_FALSE(t->baglan(b));
    ASSERT_TRUE(t->bekle("tasima_hazir", 5s));
    for (const auto& m : d.gonderilen) ASSERT_FALSE(t->gonder(m));
    if (!d.hata.empty()) {
      auto h = t->bekle("hata", 5s);
      ASSERT_TRUE(h);
      EXPECT_EQ(h->hata, d.hata);
      // It is closed after the refusal.
      for (auto son = std::chrono::steady_clock::now() + 5s; t->bagli() && std::chrono::steady_clock::now() < son;)
        std::this_thread::sleep_for(10ms);
      EXPECT_FALSE(t->bagli());
    } else {
      // The archive so far is on disk while the transfer goes on.
      for (auto son = std::chrono::steady_clock::now() + 5s;
           !fs::exists(pc.st.veri() + "/tasima.zip") || fs::file_size(pc.st.veri() + "/tasima.zip") < 3;
           std::this_thread::sleep_for(10ms))
        if (std::chrono::steady_clock::now() > son) FAIL() << "tasima.zip yazılmadı";
      t->kapat();
      EXPECT_FALSE(pc.st.gunlukBekle(d.gunluk).empty()) << pc.st.gunlukMetni();
    }
    EXPECT_TRUE(pc.artikYok());
    EXPECT_EQ(pc.yenidenBaslatma, 0);
  }
}

// A move that came in intact waits for the owner; whatever ends it but the owner's yes
// leaves this exchange as it was and removes what was unpacked.
TEST(Tasima, BekleyenTasimaSahipOnaylamadanKurulmaz) {
  auto tel = yeniTelefon();
  TelefondakiSantral telefondaki(*tel);
  const std::string arsiv = telefondaki.libzipIle();
  enum class Son { red, sureDoldu, telefonAyrildi, beklenmeyenMesaj };
  struct Durum {
    const char* ad;
    Son son;
    std::string hata;    // what the phone is told; empty: it hung up itself
    std::string gunluk;  // a line that must be written
  } durumlar[] = {
      {"sahip vazgeçti", Son::red, "santralin sahibi taşımayı reddetti; bu bilgisayardaki santral değişmedi",
       "sahip taşımayı reddetti: " + telefondaki.parmak},
      {"süre doldu", Son::sureDoldu,
       "taşıma onaylanmadı: santralin sahibi zamanında yanıt vermedi; bu bilgisayardaki santral değişmedi",
       "taşıma bırakıldı: sahip 2s içinde onaylamadı"},
      {"telefon ayrıldı", Son::telefonAyrildi, "", "taşıma bırakıldı: telefon onay beklerken ayrıldı"},
      {"beklenmeyen mesaj", Son::beklenmeyenMesaj, "beklenmeyen taşıma mesajı", ""},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    BilgisayardakiSantral pc(true, [](Santral& s) { s.oturumSureleri.tasimaOnayi = 2s; });
    const auto onceki = veriIcerigi(pc.st.veri());
    auto t = yeniTelefon();
    auto bekle = [&] {
      // The status tells the window; a second move meanwhile is refused.
      EXPECT_EQ(Json::parse(pc.yonetim("GET", "/v1/durum").govde).value("tasima", false), true);
      auto ikinci = yeniTelefon();
      EXPECT_EQ(telefon::santraliTasi(*ikinci, ayarlar(pc.st, pc.tasimaKodu()), bayt(arsiv)).mesaj,
                "başka bir taşıma sürüyor; o bitince yeniden deneyin");
      if (d.son == Son::telefonAyrildi) t->kapat();
      if (d.son == Son::beklenmeyenMesaj) {
        EXPECT_FALSE(t->gonder(mesaj("rehber")));
      }
    };
    std::optional<bool> karar;
    if (d.son == Son::red) karar = false;
    auto sonuc = pc.tasi(*t, pc.tasimaKodu(), arsiv, karar, {}, bekle);
    ASSERT_TRUE(sonuc.ozet);
    if (!d.hata.empty()) {
      EXPECT_EQ(sonuc.hata.mesaj, d.hata);
    } else {
      EXPECT_TRUE(sonuc.hata);
    }
    t->kapat();
    if (!d.gunluk.empty()) {
      EXPECT_FALSE(pc.st.gunlukBekle(d.gunluk).empty()) << pc.st.gunlukMetni();
    }
    EXPECT_TRUE(pc.artikYok());
    EXPECT_EQ(veriIcerigi(pc.st.veri()), onceki);
    EXPECT_EQ(pc.yenidenBaslatma, 0);
    // Nothing waits any more: a late yes finds nothing to install.
    for (auto son = std::chrono::steady_clock::now() + 5s;
         pc.bekleyen().value("bekliyor", false) && std::chrono::steady_clock::now() < son;)
      std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(pc.bekleyen().value("bekliyor", true));
    Yanit gec = pc.yonetim("POST", "/v1/tasima", R"({"onay": true})");
    EXPECT_EQ(gec.durum, 400);
    EXPECT_EQ(Json::parse(gec.govde).value("hata", ""), "onay bekleyen taşıma yok");
    EXPECT_EQ(pc.yenidenBaslatma, 0);
  }
}

// The exchange's cap on a move: an archive over it is refused as it comes in, one that
// unpacks to more when it is unpacked.
TEST(Tasima, TasimaSiniri) {
  auto tel = yeniTelefon();
  TelefondakiSantral telefondaki(*tel);
  const std::string arsiv = ZipYapici()
                                .ekle("santral.anahtar", *dosyaOku(telefondaki.klasor / "santral.anahtar"))
                                .ekle("ayar.json", *dosyaOku(telefondaki.klasor / "ayar.json"))
                                .ekle("sifirlar.bin", std::string(100'000, '\0'))
                                .bitir();
  ASSERT_LT(arsiv.size(), 50'000u);
  struct Durum {
    const char* ad;
    std::uint64_t sinir;
    std::string hata;  // empty: it comes to wait for the owner
  } durumlar[] = {
      {"arşiv sınırın üstünde", arsiv.size() - 1, "taşıma verisi bozuk ya da çok büyük"},
      {"açılınca sınırın üstünde", 50'000, "taşıma açılamadı: arşivde çok büyük dosya: \"sifirlar.bin\""},
      {"sınırın altında", 200'000, ""},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    BilgisayardakiSantral pc(true, [&](Santral& s) { s.tasimaSiniri = d.sinir; });
    const auto onceki = veriIcerigi(pc.st.veri());
    auto t = yeniTelefon();
    auto sonuc = pc.tasi(*t, pc.tasimaKodu(), arsiv, false);
    EXPECT_EQ(sonuc.ozet.has_value(), d.hata.empty());
    EXPECT_EQ(sonuc.hata.mesaj,
              d.hata.empty() ? "santralin sahibi taşımayı reddetti; bu bilgisayardaki santral değişmedi" : d.hata);
    t->kapat();
    EXPECT_TRUE(pc.artikYok());
    EXPECT_EQ(veriIcerigi(pc.st.veri()), onceki);
  }
}

// The owner's move code comes with the links and QR codes the phone reads for pairing,
// and opens no pairing.
TEST(Tasima, TasimaKoduTeklifi) {
  BilgisayardakiSantral pc;
  Yanit y = pc.yonetim("POST", "/v1/tasima_kodu", "{}");
  ASSERT_EQ(y.durum, 200) << y.govde;
  Json o = Json::parse(y.govde);
  const std::string kod = o.value("kod", "");
  ASSERT_FALSE(kod.empty());
  EXPECT_EQ(o["sure_sn"], 300);
  // The same addresses, links and QR codes as a pairing offer, with the move code in them.
  Json e = Json::parse(pc.yonetim("POST", "/v1/eslesme", "{}").govde);
  const std::string eslemeKodu = e.value("kod", "");
  ASSERT_NE(eslemeKodu, kod);
  EXPECT_EQ(o["adresler"], e["adresler"]);
  ASSERT_EQ(o["baglantilar"].size(), e["baglantilar"].size());
  for (std::size_t i = 0; i < e["baglantilar"].size(); ++i) {
    std::string l = e["baglantilar"][i];
    l.replace(l.find("&k=" + eslemeKodu), 3 + eslemeKodu.size(), "&k=" + kod);
    EXPECT_EQ(o["baglantilar"][i], l);
    EXPECT_TRUE(o["qr"][i].get<std::string>().starts_with("data:image/svg+xml;base64,"));
  }
  // Presented for pairing, it is refused.
  auto t = yeniTelefon();
  ASSERT_FALSE(t->baglan(ayarlar(pc.st, kod)));
  auto k = t->kayitBekle(5s);
  ASSERT_FALSE(k);
  EXPECT_EQ(k.error().mesaj, "eşleme kodu geçersiz ya da süresi geçmiş");
  {
    KilitTut kilit(pc.st.s().mu);
    EXPECT_TRUE(pc.st.s().cihazAlani.bekleyen.empty());
  }
}

}  // namespace
}  // namespace santral::test
