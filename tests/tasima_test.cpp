// Moving the main phone's exchange to this one: the simulator sends a data folder as a ZIP
// archive to an exchange in process whose restart operation only records that it ran.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "calisan_santral.h"
#include "santral/arsiv_testi.h"
#include "santral/ayar.h"
#include "santral/gecici_klasor.h"
#include "santral/tasima.h"
#include "santral/temel/dosya.h"
#include "santral/test_sistemi.h"
#include "test_telefonu.h"
#include "tools/telefon/tasima.h"

namespace santral::test {
namespace {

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

  explicit BilgisayardakiSantral(bool yenidenBaslatir = true)
      : st([this, yenidenBaslatir](Santral& s) {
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

    BilgisayardakiSantral pc;
    yaz(pc.st.veri() + "/gunluk.log", "bilgisayarın günlüğü\n");
    yaz(pc.st.veri() + "/pencere/Default/Cookies", "bilgisayar");
    const auto onceki = icerik(pc.st.veri());

    telefon::TasimaAyari ta;
    ta.parca = 1000;  // many pieces
    Hata h = telefon::santraliTasi(*tel, ayarlar(pc.st, pc.st.kod()), bayt(arsiv), ta);
    ASSERT_FALSE(h) << h.mesaj << "\n" << pc.st.gunlukMetni();
    pc.cevapAlindi = true;
    ASSERT_TRUE(pc.yenidenBaslatildi());
    EXPECT_TRUE(pc.cevaptanSonra);
    EXPECT_FALSE(pc.st.gunlukBekle("telefondan santral taşınıyor: Deneme 127.0.0.1").empty());
    EXPECT_FALSE(
        pc.st.gunlukBekle(fmt::format("santral telefondan taşındı ({} bayt); yeniden başlıyor", arsiv.size())).empty());
    EXPECT_TRUE(pc.artikYok());
    tel->kapat();

    // The phone's files are in place, those a move never carries are the computer's own,
    // and everything the computer had is in one backup folder.
    auto simdi = icerik(pc.st.veri());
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
      {"büyük harfli özet", saglam, buyukHarf, "taşıma verisi yolda bozuldu; yeniden deneyin"},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    if (zipYok && (d.arsiv == sifirlar || d.arsiv == bagli)) continue;
    ASSERT_FALSE(d.arsiv.empty());
    BilgisayardakiSantral pc;
    const auto onceki = icerik(pc.st.veri());
    telefon::TasimaAyari ta;
    ta.imza = d.imza;
    auto t = yeniTelefon();
    Hata h = telefon::santraliTasi(*t, ayarlar(pc.st, pc.st.kod()), bayt(d.arsiv), ta);
    EXPECT_EQ(h.mesaj, d.hata);
    t->kapat();
    EXPECT_TRUE(pc.artikYok());
    EXPECT_EQ(icerik(pc.st.veri()), onceki);
    EXPECT_EQ(pc.yenidenBaslatma, 0);
    if (d.hata.starts_with("taşıma açılamadı: ")) {
      EXPECT_FALSE(pc.st.gunlukBekle(d.hata).empty());
    }
  }
}

// Who may move an exchange here: a fresh exchange with a valid code and a restart operation.
TEST(Tasima, TasimaKabulKosullari) {
  auto tel = yeniTelefon();
  TelefondakiSantral telefondaki(*tel);
  const std::string arsiv = telefondaki.libzipIle();
  struct Durum {
    const char* ad;
    bool yenidenBaslatir;
    const char* eslenmis;  // "": none, "yerel": only the computer's phone, "telefon": a phone
    bool kodVar;
    std::string hata;  // empty: moved
    std::string gunluk;
  } durumlar[] = {
      {"eşlenmiş telefon var", true, "telefon", true,
       "bu bilgisayardaki santralde eşlenmiş telefonlar var; taşıma yalnız yeni kurulmuş santrale yapılır", ""},
      {"yalnız bilgisayarın telefonu", true, "yerel", true, "", ""},
      {"yeniden başlatılamaz", false, "", true, "bu santral taşıma kabul etmiyor", ""},
      {"kodsuz", true, "", false, "eşleme kodu geçersiz ya da süresi geçmiş", "taşıma reddedildi, kod geçersiz: "},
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
    const std::string kod = d.kodVar ? pc.st.kod() : "YOKBOYLEKOD";
    const auto onceki = icerik(pc.st.veri());
    auto t = yeniTelefon();
    Hata h = telefon::santraliTasi(*t, ayarlar(pc.st, kod), bayt(arsiv));
    EXPECT_EQ(h.mesaj, d.hata);
    pc.cevapAlindi = h.mesaj.empty();
    t->kapat();
    if (d.hata.empty()) {
      EXPECT_TRUE(pc.yenidenBaslatildi());
      EXPECT_TRUE(pc.cevaptanSonra);
    } else {
      EXPECT_EQ(pc.yenidenBaslatma, 0);
    }
    EXPECT_TRUE(pc.artikYok());
    if (!d.hata.empty()) {
      EXPECT_EQ(icerik(pc.st.veri()), onceki);
    }
    if (!d.gunluk.empty()) {
      EXPECT_FALSE(pc.st.gunlukBekle(d.gunluk + t->parmakIzi() + " 127.0.0.1").empty());
    }
    {
      KilitTut k(pc.st.s().mu);
      EXPECT_FALSE(pc.st.s().cihazAlani.kodlar.contains(kod));  // used up whatever followed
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
    telefon::BaglanAyar b = ayarlar(pc.st, pc.st.kod());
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

}  // namespace
}  // namespace santral::test
