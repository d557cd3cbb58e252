// The call engine over real sockets: simulated phones dial, ring, answer, pick up, record
// and hang up on an exchange running in process. What the phones hear is checked on the
// received frames, recordings and voicemails on the files, and every call's end on the
// history.
#include <cstdio>
#include <ostream>

#include "santral/arama.h"
#include "santral/temel/dosya.h"
#include "santral/wav.h"
#include "santralde.h"

namespace santral::test {
namespace {

// Tones the phones speak: one per phone, far enough apart to tell apart in a 20 ms frame.
constexpr double kTonA = 697, kTonB = 1209, kTonC = 1633;
constexpr double kBip = 1000;      // the exchange's beep

Cerceveler cerceveyeBol(const Ornekler& o) {
  Cerceveler c;
  for (std::size_t i = 0; i + kCerceveOrnek <= o.size(); i += kCerceveOrnek)
    c.emplace_back(o.begin() + static_cast<std::ptrdiff_t>(i), o.begin() + static_cast<std::ptrdiff_t>(i + kCerceveOrnek));
  return c;
}

Mesaj ara(const std::string& hedef) {
  Mesaj m = mesaj("ara");
  m.hedef = hedef;
  return m;
}

// What soxi reports of a WAV file.
struct WavBilgi {
  std::string hiz, kanal, bit;
  double sure = -1;
};

std::string ciktisi(const std::string& komut) {
  std::string o = kabukCiktisi(komut);
  while (!o.empty() && (o.back() == '\n' || o.back() == ' ')) o.pop_back();
  return o;
}

// The same read from the file's canonical 44-byte header, where soxi cannot run; nothing
// (sure -1) when the header is not one.
WavBilgi basliktan(const std::string& yol) {
  const auto d = dosyaOku(yol);
  if (!d || d->size() < 44 || d->compare(0, 4, "RIFF") != 0 || d->compare(8, 8, "WAVEfmt ") != 0 ||
      d->compare(36, 4, "data") != 0)
    return {};
  const auto sayi = [&](std::size_t i, std::size_t n) {
    std::uint32_t v = 0;
    for (std::size_t k = n; k-- > 0;) v = (v << 8) | static_cast<std::uint8_t>((*d)[i + k]);
    return v;
  };
  const std::uint32_t hiz = sayi(24, 4), kanal = sayi(22, 2), bit = sayi(34, 2), veri = sayi(40, 4);
  if (hiz == 0 || kanal == 0 || bit == 0 || 44 + std::uint64_t{veri} != d->size()) return {};
  return {std::to_string(hiz), std::to_string(kanal), std::to_string(bit), double(veri) / (hiz * kanal * (bit / 8))};
}

WavBilgi soxi(const std::string& yol) {
  if (windowstaYok("soxi")) return basliktan(yol);
  const std::string q = " '" + yol + "' 2>/dev/null";
  WavBilgi b{ciktisi("soxi -r" + q), ciktisi("soxi -c" + q), ciktisi("soxi -b" + q)};
  const std::string sure = ciktisi("soxi -D" + q);
  if (!sure.empty()) b.sure = std::stod(sure);
  return b;
}

bool dosyaVar(const std::string& yol) { return static_cast<bool>(dosyaDurumu(yol)); }

double saniye(Saat::duration d) { return std::chrono::duration<double>(d).count(); }

// ---- internal calls ----

TEST(CagriIc, CevaplananAramadaHerTarafKarsisiniDuyarKapatincaGecmiseYazilir) {
  Santralde s;
  Telefon& a = s.ekle("1001");
  Telefon& b = s.ekle("1002");
  ASSERT_TRUE(s.baglan({"1001", "1002"}));
  a.mikrofonTon(kTonA);
  b.mikrofonTon(kTonB);

  ASSERT_FALSE(a.gonder(ara("1002")));
  auto cagri = a.bekle("cagri", kBekle);
  ASSERT_TRUE(cagri);
  const std::string no = cagri->cagri;
  EXPECT_EQ(cagri->hedef, "1002");
  EXPECT_NE(cagri->jeton, 0u);
  auto cal = bekle(b, "caliyor", no);
  ASSERT_TRUE(cal) << s.st.gunlukMetni();
  EXPECT_EQ(cal->kimden, "1001");
  EXPECT_EQ(cal->ad, "Telefon 1001");
  EXPECT_EQ(cal->diger, "");
  EXPECT_EQ(cal->hat, 0);
  EXPECT_NE(cal->jeton, 0u);
  EXPECT_NE(cal->jeton, cagri->jeton);

  // While it rings the caller hears silence, not hold music.
  auto bekleyen = gelenCerceveler(a, cagri->jeton, 5, false);
  ASSERT_EQ(bekleyen.size(), 5u);
  for (const auto& c : bekleyen) EXPECT_EQ(tepe(c), 0);

  ASSERT_FALSE(b.gonder(komut("cevapla", no)));
  auto ba = bekle(a, "baglandi", no);
  auto bb = bekle(b, "baglandi", no);
  ASSERT_TRUE(ba);
  ASSERT_TRUE(bb);
  EXPECT_EQ(ba->jeton, cagri->jeton);
  EXPECT_EQ(bb->jeton, cal->jeton);
  EXPECT_EQ(ba->durum, "");  // not recorded
  EXPECT_EQ(bb->durum, "");

  // Each side hears the other's tone and never its own.
  struct {
    const char* kim;
    Telefon& t;
    std::uint32_t jeton;
    double duyulan, kendi;
  } taraflar[] = {{"A", a, cagri->jeton, kTonB, kTonA}, {"B", b, cal->jeton, kTonA, kTonB}};
  for (const auto& d : taraflar) {
    auto duyulan = gelenCerceveler(d.t, d.jeton, 10, true);
    ASSERT_EQ(duyulan.size(), 10u) << d.kim;
    for (const auto& c : duyulan) {
      EXPECT_GT(ton(c, d.duyulan), kDuyulur) << d.kim;
      EXPECT_LT(ton(c, d.kendi), kDuyulmaz) << d.kim;
    }
  }

  std::this_thread::sleep_for(100ms);
  ASSERT_FALSE(a.gonder(komut("kapat", no)));
  auto bitti = bekle(b, "bitti", no);
  ASSERT_TRUE(bitti);
  EXPECT_EQ(bitti->durum, "");
  EXPECT_TRUE(bekle(a, "bitti", no));
  ASSERT_TRUE(s.bitti(no));
  EXPECT_TRUE(s.bos());
  auto k = s.tekKayit();
  ASSERT_TRUE(k);
  EXPECT_EQ(k->yon, "ic");
  EXPECT_EQ(k->kimden, "1001");
  EXPECT_EQ(k->ad, "Telefon 1001");
  EXPECT_EQ(k->hedef, "1002");
  EXPECT_EQ(k->acan, "1002");
  EXPECT_EQ(k->sonuc, "acildi");
  EXPECT_GT(k->sure, 0.05);
  EXPECT_LT(k->sure, 10.0);
  EXPECT_EQ(k->kayit, "");
  EXPECT_EQ(k->sesli, "");
}

// Whoever hangs up while it rings ends the call: it was never answered and leaves no voicemail.
TEST(CagriIc, CalarkenKapatilanAramaCevapsizBiter) {
  struct {
    const char* ad;
    const char* kapatan;
    const char* kalan;
  } durumlar[] = {{"aranan reddeder", "1002", "1001"}, {"arayan vazgeçer", "1001", "1002"}};
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    Santralde s;
    s.ekle("1001");
    s.ekle("1002");
    ASSERT_TRUE(s.baglan({"1001", "1002"}));
    ASSERT_FALSE(s.tel["1001"]->gonder(ara("1002")));
    auto cal = s.tel["1002"]->bekle("caliyor", kBekle);
    ASSERT_TRUE(cal);
    const std::string no = cal->cagri;

    ASSERT_FALSE(s.tel[d.kapatan]->gonder(komut("kapat", no)));
    auto bitti = bekle(*s.tel[d.kalan], "bitti", no);
    ASSERT_TRUE(bitti);
    EXPECT_EQ(bitti->durum, "");
    ASSERT_TRUE(s.bitti(no));
    EXPECT_TRUE(s.bos());
    EXPECT_FALSE(s.tel["1001"]->bekle("baglandi", 0ms));
    auto k = s.tekKayit();
    ASSERT_TRUE(k);
    EXPECT_EQ(k->sonuc, "cevapsiz");
    EXPECT_EQ(k->sure, 0);
    EXPECT_EQ(k->acan, "");
    EXPECT_EQ(k->sesli, "");
    EXPECT_FALSE(dosyaVar(s.st.veri() + "/sesli_mesajlar"));
  }
}

// A third phone picks up a call ringing elsewhere; "al" refuses what it cannot pick up.
TEST(CagriIc, CalanAramayiBaskaTelefonAlir) {
  Santralde s;
  Telefon& a = s.ekle("1001");
  Telefon& b = s.ekle("1002");
  Telefon& c = s.ekle("1003");
  ASSERT_TRUE(s.baglan({"1001", "1002", "1003"}));
  a.mikrofonTon(kTonA);
  c.mikrofonTon(kTonC);
  ASSERT_FALSE(a.gonder(ara("1002")));
  auto cagri = a.bekle("cagri", kBekle);
  ASSERT_TRUE(cagri);
  const std::string no = cagri->cagri;
  ASSERT_TRUE(bekle(b, "caliyor", no));

  ASSERT_FALSE(c.gonder(komut("al", no)));
  auto cc = bekle(c, "caliyor", no);
  ASSERT_TRUE(cc);
  EXPECT_EQ(cc->kimden, "1001");
  auto bc = bekle(c, "baglandi", no);
  ASSERT_TRUE(bc);
  EXPECT_EQ(bc->jeton, cc->jeton);
  ASSERT_TRUE(bekle(a, "baglandi", no));
  auto bb = bekle(b, "bitti", no);
  ASSERT_TRUE(bb);
  EXPECT_EQ(bb->durum, "baskasi");

  // C and A are connected to each other.
  auto duyulan = gelenCerceveler(c, cc->jeton, 5, true);
  ASSERT_EQ(duyulan.size(), 5u);
  for (const auto& f : duyulan) EXPECT_GT(ton(f, kTonA), kDuyulur);
  duyulan = gelenCerceveler(a, cagri->jeton, 5, true);
  ASSERT_EQ(duyulan.size(), 5u);
  for (const auto& f : duyulan) EXPECT_GT(ton(f, kTonC), kDuyulur);

  struct {
    const char* ad;
    Telefon& kim;
    std::string cagri;
    const char* hata;
  } retler[] = {
      {"artık çalmıyor", b, no, "bu görüşme çalmıyor"},
      {"zaten görüşmede", c, no, "bu görüşmede zaten varsınız"},
      {"olmayan görüşme", b, "c99", "böyle bir görüşme yok"},
  };
  for (const auto& r : retler) {
    ASSERT_FALSE(r.kim.gonder(komut("al", r.cagri))) << r.ad;
    auto h = bekle(r.kim, "hata", r.cagri);
    ASSERT_TRUE(h) << r.ad;
    EXPECT_EQ(h->hata, r.hata) << r.ad;
  }
  {
    KilitTut k(s.st.s().mu);
    ASSERT_TRUE(s.st.s().cagriAlani.cagrilar.contains(no));
    EXPECT_EQ(s.st.s().cagriAlani.cagrilar.at(no)->bacaklar.size(), 2u);  // A and C; the refusals changed nothing
  }

  ASSERT_FALSE(a.gonder(komut("kapat", no)));
  EXPECT_TRUE(bekle(c, "bitti", no));
  ASSERT_TRUE(s.bitti(no));
  EXPECT_TRUE(s.bos());
  auto k = s.tekKayit();
  ASSERT_TRUE(k);
  EXPECT_EQ(k->hedef, "1002");
  EXPECT_EQ(k->acan, "1003");
  EXPECT_EQ(k->sonuc, "acildi");
}

// ---- voicemail ----

struct SesliDurum {
  const char* ad;
  bool arananBagli;  // B connected: it rings for calmaSure first; otherwise voicemail at once
  double calmaSure;
  double sesliSure;
  bool arayanKapatir;  // otherwise the voicemail's time limit ends the call
};

void PrintTo(const SesliDurum& d, std::ostream* os) { *os << d.ad; }

class CagriSesliMesaj : public testing::TestWithParam<SesliDurum> {};

TEST_P(CagriSesliMesaj, CevapsizAramaSesliMesajaDuserHerkeseBildirilir) {
  const SesliDurum& d = GetParam();
  Santralde s([&](Santral& x) {
    x.ayarAlani.ayar.calmaSure = d.calmaSure;
    x.ayarAlani.ayar.sesliSure = d.sesliSure;
  });
  Telefon& a = s.ekle("1001");
  Telefon& b = s.ekle("1002");
  s.ekle("1003");
  ASSERT_TRUE(s.baglan({"1001", "1003"}));
  if (d.arananBagli) {
    ASSERT_TRUE(s.baglan({"1002"}));
  }
  a.mikrofonTon(kTonA);

  ASSERT_FALSE(a.gonder(ara("1002")));
  auto cagri = a.bekle("cagri", kBekle);
  ASSERT_TRUE(cagri);
  const std::string no = cagri->cagri;
  if (d.arananBagli) {
    ASSERT_TRUE(bekle(b, "caliyor", no));
    auto bitti = bekle(b, "bitti", no);  // its ringing stops when voicemail takes the call
    ASSERT_TRUE(bitti);
    EXPECT_EQ(bitti->durum, "");
  }
  auto bag = bekle(a, "baglandi", no);
  ASSERT_TRUE(bag) << s.st.gunlukMetni();
  const auto basla = Saat::now();
  EXPECT_EQ(bag->durum, "sesli");
  EXPECT_EQ(bag->jeton, cagri->jeton);

  // A voicemail call cannot be recorded as a call.
  ASSERT_FALSE(a.gonder(komut("kaydet", no)));
  auto h = bekle(a, "hata", no);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->hata, "bu görüşme kaydedilemez");

  double konusulan = 0;
  if (d.arayanKapatir) {
    std::this_thread::sleep_until(basla + 1s);
    konusulan = saniye(Saat::now() - basla);
    ASSERT_FALSE(a.gonder(komut("kapat", no)));
    EXPECT_TRUE(bekle(a, "bitti", no));
  } else {
    ASSERT_TRUE(bekle(a, "bitti", no));
    konusulan = saniye(Saat::now() - basla);
  }

  // Every connected phone hears of it, the caller and the owner included.
  std::string dosya;
  for (const auto& [id, t] : s.tel) {
    if (!t->bagli()) continue;
    auto m = t->bekle("sesli_mesaj", kBekle);
    ASSERT_TRUE(m) << id;
    EXPECT_EQ(m->kimden, "1001") << id;
    EXPECT_EQ(m->hedef, "1002") << id;
    if (dosya.empty()) dosya = m->dosya;
    EXPECT_EQ(m->dosya, dosya) << id;
  }
  ASSERT_TRUE(dosya.ends_with("_1001_1002.wav")) << dosya;
  EXPECT_EQ(dosya.find('/'), std::string::npos);
  ASSERT_TRUE(s.bitti(no));
  EXPECT_TRUE(s.bos());

  const std::string yol = s.st.veri() + "/sesli_mesajlar/" + dosya;
  ASSERT_TRUE(dosyaVar(yol));
  EXPECT_FALSE(dosyaVar(yol + ".yaziliyor"));
  WavBilgi w = soxi(yol);
  EXPECT_EQ(w.hiz, "16000");
  EXPECT_EQ(w.kanal, "1");
  EXPECT_EQ(w.bit, "16");
  // The file starts when the 200 ms beep has played, so it is shorter than the time the
  // caller was connected.
  EXPECT_GT(w.sure, konusulan - 0.6);
  EXPECT_LT(w.sure, konusulan - 0.08);

  auto ornekler = wavOku(yol);
  ASSERT_TRUE(ornekler) << ornekler.error().mesaj;
  auto cerceveler = cerceveyeBol(*ornekler);
  ASSERT_GE(cerceveler.size(), 20u);
  for (std::size_t i = 0; i < 10; ++i) EXPECT_LT(ton(cerceveler[i], kBip), kDuyulmaz) << "çerçeve " << i;
  std::size_t tonlu = 0;
  for (const auto& c : cerceveler) tonlu += ton(c, kTonA) > kDuyulur;
  EXPECT_GT(tonlu, cerceveler.size() / 2) << "arayanın sesi kaydedilmemiş";

  auto k = s.tekKayit();
  ASSERT_TRUE(k);
  EXPECT_EQ(k->yon, "ic");
  EXPECT_EQ(k->hedef, "1002");
  EXPECT_EQ(k->sonuc, "sesli");
  EXPECT_EQ(k->sesli, dosya);
  EXPECT_EQ(k->acan, "");
  EXPECT_EQ(k->sure, 0);
}

INSTANTIATE_TEST_SUITE_P(Cagri, CagriSesliMesaj,
                         testing::Values(SesliDurum{"CalipCevapsizKalir", true, 0.3, 5, true},
                                         // A ring time far beyond the waits: voicemail must come without it.
                                         SesliDurum{"ArananBagliDegil", false, 30, 5, true},
                                         SesliDurum{"SesliMesajSuresiDolar", true, 0.3, 1, false}),
                         [](const testing::TestParamInfo<SesliDurum>& i) { return std::string(i.param.ad); });

// ---- ring sequences of a SIM line ----

TEST(CagriSira, BagliOlmayanAdimAtlanirCevaplayincaAnaTelefonBirKezCevaplar) {
  Santralde s([](Santral& x) {
    // The first step would ring for 10 s: the second ringing within the waits below shows
    // the offline step was skipped, not waited out.
    x.ayarAlani.ayar.sira["1"] = {SiraAdimi{{"1009"}, 10}, SiraAdimi{{"1002", "1003"}, 0.3}};
  });
  Telefon& ana = s.ekle("1001", /*ana=*/true);
  Telefon& b = s.ekle("1002");
  Telefon& c = s.ekle("1003");
  Telefon& d = s.ekle("1004");
  s.ekle("1009");
  ASSERT_TRUE(s.baglan({"1001", "1002", "1003", "1004"}));

  Mesaj gelen = mesaj("gsm_gelen");
  gelen.numara = "05321234567";
  gelen.hat = 1;
  ASSERT_FALSE(ana.gonder(gelen));
  auto kabul = ana.bekle("gsm_kabul", kBekle);
  ASSERT_TRUE(kabul) << s.st.gunlukMetni();
  const std::string no = kabul->cagri;
  struct {
    Telefon& t;
    const char* diger;
  } calanlar[] = {{b, "1003 Telefon 1003"}, {c, "1002 Telefon 1002"}};
  for (const auto& r : calanlar) {
    auto cal = bekle(r.t, "caliyor", no, 2s);
    ASSERT_TRUE(cal) << s.st.gunlukMetni();
    EXPECT_EQ(cal->kimden, "05321234567");
    EXPECT_EQ(cal->ad, "");  // an outside caller is shown by number
    EXPECT_EQ(cal->hat, 1);
    EXPECT_EQ(cal->diger, r.diger);
  }

  ASSERT_FALSE(b.gonder(komut("cevapla", no)));
  auto cevap = bekle(ana, "gsm_cevapla", no);
  ASSERT_TRUE(cevap);
  EXPECT_EQ(cevap->jeton, kabul->jeton);
  ASSERT_TRUE(bekle(b, "baglandi", no));
  auto baskasi = bekle(c, "bitti", no);
  ASSERT_TRUE(baskasi);
  EXPECT_EQ(baskasi->durum, "baskasi");
  // Past the second step's time: no second answer, no voicemail, nobody dropped.
  EXPECT_FALSE(ana.bekle("gsm_cevapla", 700ms));
  EXPECT_FALSE(bekle(b, "bitti", no, 0ms));
  EXPECT_FALSE(ana.bekle("gsm_kapat", 0ms));
  EXPECT_FALSE(d.bekle("caliyor", 0ms));  // not in the sequence

  ASSERT_FALSE(b.gonder(komut("kapat", no)));
  auto kapat = bekle(ana, "gsm_kapat", no);
  ASSERT_TRUE(kapat);
  EXPECT_EQ(kapat->jeton, kabul->jeton);
  ASSERT_TRUE(s.bitti(no));
  EXPECT_TRUE(s.bos());
  auto k = s.tekKayit();
  ASSERT_TRUE(k);
  EXPECT_EQ(k->yon, "gelen");
  EXPECT_EQ(k->kimden, "05321234567");
  EXPECT_EQ(k->hat, 1);
  EXPECT_EQ(k->acan, "1002");
  EXPECT_EQ(k->sonuc, "acildi");
}

// ---- one phone's burst ----

// An office phone dials the main phone a thousand times at once while the main phone
// carries an outside call another extension answered. The main phone stays connected and
// its call keeps talking; the office phone is refused and never holds more calls than the
// cap; the refusals cost one log line; the next SIM call still comes in.
TEST(CagriSinir, AramaSeliAnaTelefonuKoparmaz) {
  Santralde s([](Santral& x) { x.ayarAlani.ayar.sira["1"] = {SiraAdimi{{"1002"}, 30}}; });
  Telefon& ana = s.ekle("1000", /*ana=*/true);
  Telefon& a = s.ekle("1001");
  Telefon& b = s.ekle("1002");
  ASSERT_TRUE(s.baglan({"1000", "1001", "1002"}));
  ana.mikrofonTon(kTonA);
  b.mikrofonTon(kTonB);

  Mesaj gelen = mesaj("gsm_gelen");
  gelen.numara = "05321234567";
  gelen.hat = 1;
  ASSERT_FALSE(ana.gonder(gelen));
  auto kabul = ana.bekle("gsm_kabul", kBekle);
  ASSERT_TRUE(kabul) << s.st.gunlukMetni();
  const std::string no = kabul->cagri;
  auto cal = bekle(b, "caliyor", no);
  ASSERT_TRUE(cal);
  ASSERT_FALSE(b.gonder(komut("cevapla", no)));
  ASSERT_TRUE(bekle(ana, "gsm_cevapla", no));
  ASSERT_TRUE(bekle(b, "baglandi", no));

  // The burst in one write; the directory asked last tells when every line was handled.
  // The phone answers no probe meanwhile: that line would take a counter sealed here.
  a.yoklaYanitla(false);
  std::string satirlar;
  for (int i = 0; i < 1000; ++i) satirlar += a.satirMuhurle(jsonYaz(ara("1000"))) + "\n";
  satirlar += a.satirMuhurle(jsonYaz(mesaj("rehber")));
  ASSERT_FALSE(a.hamSatirYaz(satirlar));
  a.yoklaYanitla(true);
  EXPECT_TRUE(a.bekle([&](const Mesaj& m) { return m.t == "hata" && m.hata == "aynı anda en çok 3 görüşme açılabilir"; }, 20s));
  ASSERT_TRUE(a.bekle("rehber", 20s)) << s.st.gunlukMetni();
  {
    KilitTut k(s.st.s().mu);
    int tutulan = 0;  // legs of 1001 in any call
    for (const auto& [n, c] : s.st.s().cagriAlani.cagrilar)
      for (const auto& g : c->bacaklar) tutulan += g->baglanti && g->baglanti->cihazId == "1001";
    EXPECT_LE(tutulan, kEnCokAcikGorusme);
    auto c = s.st.s().cagriAlani.cagrilar.find(no);
    ASSERT_NE(c, s.st.s().cagriAlani.cagrilar.end());
    std::vector<std::string> durumlar;
    for (const auto& g : c->second->bacaklar) durumlar.emplace_back(metin(g->durum));
    EXPECT_EQ(durumlar, (std::vector<std::string>{"konusuyor", "konusuyor"}));
  }
  EXPECT_EQ(s.st.gunlukSay("cihaz sınırı: 1001"), 1) << s.st.gunlukMetni();

  // The outside call still talks both ways, over the same connection of the main phone.
  struct {
    const char* kim;
    Telefon& t;
    std::uint32_t jeton;
    double duyulan;
  } taraflar[] = {{"1002", b, cal->jeton, kTonA}, {"ana", ana, kabul->jeton, kTonB}};
  for (const auto& d : taraflar) {
    auto duyulan = gelenCerceveler(d.t, d.jeton, 10, true);
    ASSERT_EQ(duyulan.size(), 10u) << d.kim;
    EXPECT_GT(ton(duyulan.back(), d.duyulan), kDuyulur) << d.kim;
  }
  EXPECT_TRUE(ana.bagli()) << ana.kopmaNedeni().mesaj;
  EXPECT_TRUE(a.bagli()) << a.kopmaNedeni().mesaj;
  EXPECT_FALSE(bekle(ana, "gsm_kapat", no, 0ms));

  // 1001 has spent its bound; the main phone's next SIM call is not refused for it.
  ASSERT_FALSE(b.gonder(komut("kapat", no)));
  ASSERT_TRUE(bekle(ana, "gsm_kapat", no));
  ASSERT_FALSE(ana.gonder(gelen));
  auto ikinci = ana.bekle([&](const Mesaj& m) { return m.t == "gsm_kabul" && m.cagri != no; }, kBekle);
  ASSERT_TRUE(ikinci) << s.st.gunlukMetni();
  EXPECT_TRUE(bekle(b, "caliyor", ikinci->cagri));
}

// ---- recording ----

TEST(CagriKayit, DurdurulanAralikDosyadaYokDevamAyniDosyaya) {
  Santralde s;
  Telefon& a = s.ekle("1001");
  Telefon& b = s.ekle("1002");
  ASSERT_TRUE(s.baglan({"1001", "1002"}));
  a.mikrofonTon(kTonA);
  b.mikrofonTon(kTonB);
  ASSERT_FALSE(a.gonder(ara("1002")));
  auto cal = b.bekle("caliyor", kBekle);
  ASSERT_TRUE(cal);
  const std::string no = cal->cagri;
  ASSERT_FALSE(b.gonder(komut("cevapla", no)));
  ASSERT_TRUE(bekle(a, "baglandi", no));

  // Both phones are told every change of the recording state.
  auto durum = [&](const char* beklenen) {
    for (Telefon* t : {&a, &b}) {
      auto m = bekle(*t, "kayit", no);
      ASSERT_TRUE(m) << beklenen;
      EXPECT_EQ(m->durum, beklenen);
    }
  };
  ASSERT_FALSE(a.gonder(komut("kaydet", no)));
  durum("acik");
  const auto t0 = Saat::now();
  std::this_thread::sleep_for(500ms);
  ASSERT_FALSE(b.gonder(komut("kaydi_durdur", no)));
  durum("kapali");
  const auto t1 = Saat::now();
  // What A says while paused must not reach the file.
  a.mikrofonTon(kTonC);
  std::this_thread::sleep_for(500ms);
  a.mikrofonTon(kTonA);
  std::this_thread::sleep_for(300ms);  // lets the paused tone drain from the queues
  ASSERT_FALSE(a.gonder(komut("kaydet", no)));
  durum("acik");
  const auto t2 = Saat::now();
  std::this_thread::sleep_for(500ms);
  const auto t3 = Saat::now();
  ASSERT_FALSE(a.gonder(komut("kapat", no)));
  ASSERT_TRUE(s.bitti(no));
  EXPECT_TRUE(s.bos());

  auto k = s.tekKayit();
  ASSERT_TRUE(k);
  ASSERT_FALSE(k->kayit.empty());
  EXPECT_TRUE(k->kayit.ends_with("_1001_" + no + ".wav")) << k->kayit;
  s.st.s().kayitlariBekle();  // the recording thread finishes the file after the call
  const std::string yol = s.st.veri() + "/kayitlar/" + k->kayit;
  ASSERT_TRUE(dosyaVar(yol));
  EXPECT_FALSE(dosyaVar(yol + ".yaziliyor"));
  WavBilgi w = soxi(yol);
  EXPECT_EQ(w.hiz, "16000");
  EXPECT_EQ(w.kanal, "1");
  EXPECT_EQ(w.bit, "16");
  const double kaydedilen = saniye(t1 - t0) + saniye(t3 - t2);
  EXPECT_GT(w.sure, kaydedilen - 0.3);
  EXPECT_LT(w.sure, kaydedilen + 0.2);
  EXPECT_LT(w.sure, saniye(t3 - t0) - 0.5);  // the pause (about 0.8 s) is missing

  auto ornekler = wavOku(yol);
  ASSERT_TRUE(ornekler) << ornekler.error().mesaj;
  auto cerceveler = cerceveyeBol(*ornekler);
  std::size_t ikisi = 0;
  for (std::size_t i = 0; i < cerceveler.size(); ++i) {
    EXPECT_LT(ton(cerceveler[i], kTonC), kDuyulmaz) << "durdurulmuşken konuşulan kayıtta, çerçeve " << i;
    ikisi += ton(cerceveler[i], kTonA) > kDuyulur && ton(cerceveler[i], kTonB) > kDuyulur;
  }
  EXPECT_GT(ikisi, cerceveler.size() / 2) << "kayıt iki tarafı birden içermeli";
}

// Automatic recording follows the settings; "kaydet" records a call they leave out.
TEST(CagriKayit, OtomatikKayitAyaraUyar) {
  struct {
    const char* ad;
    std::vector<int> hatlar;  // kayitHatlar
    bool otomatik;            // the internal call (line 0) is recorded on answer
  } durumlar[] = {{"bütün hatlar", {}, true}, {"yalnız 1. hat", {1}, false}};
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    Santralde s([&](Santral& x) {
      x.ayarAlani.ayar.kayit = true;
      x.ayarAlani.ayar.kayitHatlar = d.hatlar;
    });
    Telefon& a = s.ekle("1001");
    Telefon& b = s.ekle("1002");
    ASSERT_TRUE(s.baglan({"1001", "1002"}));
    a.mikrofonTon(kTonA);
    ASSERT_FALSE(a.gonder(ara("1002")));
    auto cal = b.bekle("caliyor", kBekle);
    ASSERT_TRUE(cal);
    const std::string no = cal->cagri;
    // Only a party of the call may switch recording: not while it still rings.
    ASSERT_FALSE(b.gonder(komut("kaydet", no)));
    auto h = bekle(b, "hata", no);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->hata, "bu görüşmede değilsiniz");

    ASSERT_FALSE(b.gonder(komut("cevapla", no)));
    for (Telefon* t : {&a, &b}) {
      auto m = bekle(*t, "baglandi", no);
      ASSERT_TRUE(m);
      EXPECT_EQ(m->durum, d.otomatik ? "kayit" : "");
    }
    if (!d.otomatik) {
      ASSERT_FALSE(b.gonder(komut("kaydet", no)));
      auto m = bekle(a, "kayit", no);
      ASSERT_TRUE(m);
      EXPECT_EQ(m->durum, "acik");
    }
    std::this_thread::sleep_for(400ms);
    ASSERT_FALSE(a.gonder(komut("kapat", no)));
    ASSERT_TRUE(s.bitti(no));
    auto k = s.tekKayit();
    ASSERT_TRUE(k);
    ASSERT_FALSE(k->kayit.empty());
    s.st.s().kayitlariBekle();
    const std::string yol = s.st.veri() + "/kayitlar/" + k->kayit;
    WavBilgi w = soxi(yol);
    EXPECT_EQ(w.hiz, "16000");
    EXPECT_GT(w.sure, 0.2);
    auto ornekler = wavOku(yol);
    ASSERT_TRUE(ornekler) << ornekler.error().mesaj;
    auto cerceveler = cerceveyeBol(*ornekler);
    ASSERT_GE(cerceveler.size(), 10u);
    std::size_t tonlu = 0;
    for (const auto& c : cerceveler) tonlu += ton(c, kTonA) > kDuyulur;
    EXPECT_GT(tonlu, cerceveler.size() / 2) << "arayanın sesi kaydedilmemiş";
  }
}

// ---- the call timer ----

// An answer stops the ring timer: its action never runs afterwards, even when the timer had
// already fired and was waiting for the lock while the answer went through.
TEST(CagriZamanlayici, CevaptanSonraEskiCalmaSuresiIslemez) {
  // The answer before the timer gets the whole ring time as its margin: a loaded machine
  // may take a good part of a second to carry it.
  struct {
    const char* ad;
    bool kilitteBekler;
    double calmaSn;
  } durumlar[] = {{"süre dolmadan cevap", false, 2}, {"süre doldu, kilidi bekliyor", true, 0.3}};
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    Santralde s([&d](Santral& x) {
      x.ayarAlani.ayar.calmaSure = d.calmaSn;
      x.ayarAlani.ayar.sesliSure = 5;
    });
    Telefon& a = s.ekle("1001");
    Telefon& b = s.ekle("1002");
    ASSERT_TRUE(s.baglan({"1001", "1002"}));
    ASSERT_FALSE(a.gonder(ara("1002")));
    auto cal = b.bekle("caliyor", kBekle);
    ASSERT_TRUE(cal);
    const auto calma = Saat::now();
    const std::string no = cal->cagri;
    if (!d.kilitteBekler) {
      ASSERT_FALSE(b.gonder(komut("cevapla", no)));
    } else {
      KilitTut k(s.st.s().mu);
      std::this_thread::sleep_until(calma + 600ms);  // the 0.3 s timer fires and waits here
      ASSERT_FALSE(cevaplaKilitli(s.st.s(), s.st.s().cihazAlani.baglar.at("1002"), no));
    }
    auto ba = bekle(a, "baglandi", no);
    ASSERT_TRUE(ba) << s.st.gunlukMetni();
    EXPECT_EQ(ba->durum, "");
    ASSERT_TRUE(bekle(b, "baglandi", no));

    // Past the ring time: had the timer's action run, it would have shown by now.
    std::this_thread::sleep_until(calma + std::chrono::duration<double>(d.calmaSn) + 500ms);
    EXPECT_FALSE(bekle(a, "bitti", no, 0ms));
    EXPECT_FALSE(bekle(b, "bitti", no, 0ms));
    EXPECT_FALSE(a.bekle("sesli_mesaj", 0ms));
    EXPECT_FALSE(bekle(a, "baglandi", no, 0ms));  // no second one saying "sesli"
    {
      KilitTut k(s.st.s().mu);
      auto it = s.st.s().cagriAlani.cagrilar.find(no);
      ASSERT_NE(it, s.st.s().cagriAlani.cagrilar.end());
      EXPECT_EQ(it->second->tur, CagriTuru::normal);
      ASSERT_EQ(it->second->bacaklar.size(), 2u);
      for (const auto& g : it->second->bacaklar) EXPECT_EQ(g->durum, BacakDurumu::konusuyor);
    }
    ASSERT_FALSE(b.gonder(komut("kapat", no)));
    ASSERT_TRUE(s.bitti(no));
    auto k = s.tekKayit();
    ASSERT_TRUE(k);
    EXPECT_EQ(k->sonuc, "acildi");
    EXPECT_FALSE(dosyaVar(s.st.veri() + "/sesli_mesajlar"));
  }
}

// ---- a phone that goes away ----

// A phone whose link ends leaves its calls silently; the other side is tidied up as if it
// had hung up.
TEST(CagriKopma, BaglantisiKopanTelefonGorusmedenCikar) {
  struct {
    const char* ad;
    bool cevapli;
    const char* giden;
    const char* kalan;
    const char* sonuc;
  } durumlar[] = {
      {"konuşurken aranan kopar", true, "1002", "1001", "acildi"},
      {"konuşurken arayan kopar", true, "1001", "1002", "acildi"},
      {"çalarken aranan kopar", false, "1002", "1001", "cevapsiz"},
      {"çalarken arayan kopar", false, "1001", "1002", "cevapsiz"},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    Santralde s;
    Telefon& a = s.ekle("1001");
    Telefon& b = s.ekle("1002");
    ASSERT_TRUE(s.baglan({"1001", "1002"}));
    ASSERT_FALSE(a.gonder(ara("1002")));
    auto cal = b.bekle("caliyor", kBekle);
    ASSERT_TRUE(cal);
    const std::string no = cal->cagri;
    if (d.cevapli) {
      ASSERT_FALSE(b.gonder(komut("cevapla", no)));
      ASSERT_TRUE(bekle(a, "baglandi", no));
    }

    s.tel[d.giden]->kapat();
    EXPECT_FALSE(s.st.gunlukBekle(std::string("cihaz ayrıldı: ") + d.giden, kBekle).empty());
    auto bitti = bekle(*s.tel[d.kalan], "bitti", no);
    ASSERT_TRUE(bitti);
    EXPECT_EQ(bitti->durum, "");
    ASSERT_TRUE(s.bitti(no));
    EXPECT_TRUE(s.bos());
    auto k = s.tekKayit();
    ASSERT_TRUE(k);
    EXPECT_EQ(k->sonuc, d.sonuc);
    EXPECT_EQ(k->acan, d.cevapli ? "1002" : "");
    EXPECT_FALSE(dosyaVar(s.st.veri() + "/sesli_mesajlar"));
  }
}

// ---- outside calls through the main phone ----

class DisArama : public testing::TestWithParam<bool> {};  // true: the extension hangs up

TEST_P(DisArama, GidenAramadaSesIkiYonluSuresiKullanimaEklenir) {
  const bool dahiliKapatir = GetParam();
  Santralde s;
  Telefon& ana = s.ekle("1001", /*ana=*/true);
  Telefon& dahili = s.ekle("1002");
  ASSERT_TRUE(s.baglan({"1001", "1002"}));
  ana.anaOtomatik(true, std::chrono::milliseconds(300));
  ana.mikrofonTon(697);
  dahili.mikrofonTon(1209);

  Mesaj m = ara("05321234567");
  m.hat = 1;
  ASSERT_FALSE(dahili.gonder(m));
  auto cagri = dahili.bekle("cagri", kBekle);
  ASSERT_TRUE(cagri);
  auto gsmAra = bekle(ana, "gsm_ara", cagri->cagri);
  ASSERT_TRUE(gsmAra);
  EXPECT_EQ(gsmAra->numara, "05321234567");
  EXPECT_EQ(gsmAra->hat, 1);
  ASSERT_TRUE(bekle(dahili, "baglandi", cagri->cagri));

  // The line's far end (the main phone's tone) reaches the extension and the other way.
  Cerceveler duyulan = gelenCerceveler(dahili, cagri->jeton, 10, true);
  Cerceveler hattaGiden = gelenCerceveler(ana, gsmAra->jeton, 10, true);
  ASSERT_EQ(duyulan.size(), 10u);
  ASSERT_EQ(hattaGiden.size(), 10u);
  EXPECT_GT(ton(duyulan.back(), 697), kDuyulur);
  EXPECT_LT(ton(duyulan.back(), 1209), kDuyulmaz);
  EXPECT_GT(ton(hattaGiden.back(), 1209), kDuyulur);
  EXPECT_LT(ton(hattaGiden.back(), 697), kDuyulmaz);

  if (dahiliKapatir) {
    ASSERT_FALSE(dahili.gonder(komut("kapat", cagri->cagri)));
    EXPECT_TRUE(bekle(ana, "gsm_kapat", cagri->cagri));
  } else {
    Mesaj bitti = komut("gsm_durum", cagri->cagri);
    bitti.durum = "bitti";
    ASSERT_FALSE(ana.gonder(bitti));
    EXPECT_TRUE(bekle(dahili, "bitti", cagri->cagri));
  }
  ASSERT_TRUE(s.bitti(cagri->cagri));
  EXPECT_TRUE(s.bos());
  auto kayit = s.tekKayit();
  ASSERT_TRUE(kayit);
  EXPECT_EQ(kayit->yon, "giden");
  EXPECT_EQ(kayit->acan, "05321234567");
  EXPECT_EQ(kayit->hat, 1);
  Kullanim k = kullanimOku(s.st.veri());
  EXPECT_GT(k.sn, 0.1);
  EXPECT_LT(k.sn, 10.0);
}

INSTANTIATE_TEST_SUITE_P(Cagri, DisArama, testing::Bool(), [](const auto& p) {
  return std::string(p.param ? "DahiliKapatir" : "HatKapatir");
});

// ---- conference rooms ----

TEST(CagriOda, UcKisiBirbiriniDuyarGirisCikistaBip) {
  Santralde s;
  const std::map<std::string, double> tonlar{{"1001", 697}, {"1002", 1209}, {"1003", 1477}};
  for (const auto& [id, hz] : tonlar) s.ekle(id).mikrofonTon(hz, 4000);
  ASSERT_TRUE(s.baglan({"1001", "1002", "1003"}));
  std::map<std::string, Mesaj> odada;
  for (const auto& [id, hz] : tonlar) {
    Telefon& t = *s.tel[id];
    ASSERT_FALSE(t.gonder(ara("81")));
    auto c = t.bekle("cagri", kBekle);
    ASSERT_TRUE(c) << id;
    EXPECT_EQ(c->hedef, "81");
    t.bacakEkle({c->cagri, c->jeton, true});  // a room talks from the start
    odada[id] = *c;
  }
  EXPECT_EQ(odada["1001"].cagri, odada["1003"].cagri);

  // Once all three are in, each hears the two others and not itself.
  std::this_thread::sleep_for(400ms);
  for (const auto& [id, hz] : tonlar) {
    Cerceveler c = gelenCerceveler(*s.tel[id], odada[id].jeton, 40, true);
    ASSERT_EQ(c.size(), 40u) << id;
    const auto& son = c.back();
    for (const auto& [digerId, digerHz] : tonlar) {
      if (digerId == id) EXPECT_LT(ton(son, digerHz), kDuyulmaz) << id << " kendini duyuyor";
      else EXPECT_GT(ton(son, digerHz), 2000) << id << " " << digerId << "'i duymuyor";
    }
  }

  // A departure: the two who stay hear one beep.
  s.tel["1003"]->mikrofonTon(0);
  ASSERT_FALSE(s.tel["1003"]->gonder(komut("kapat", odada["1003"].cagri)));
  Cerceveler sonra = gelenCerceveler(*s.tel["1001"], odada["1001"].jeton, 60, true);
  bool bip = std::any_of(sonra.begin(), sonra.end(), [](const auto& k) { return ton(k, kBip) > 2000; });
  EXPECT_TRUE(bip);
  {
    KilitTut k(s.st.s().mu);
    EXPECT_EQ(s.st.s().cagriAlani.cagrilar.at(odada["1001"].cagri)->bacaklar.size(), 2u);
  }
  for (const char* id : {"1001", "1002"}) ASSERT_FALSE(s.tel[id]->gonder(komut("kapat", odada[id].cagri)));
  ASSERT_TRUE(s.bitti(odada["1001"].cagri));
  EXPECT_TRUE(s.st.s().gecmis(10).empty());  // rooms leave no history
}

}  // namespace
}  // namespace santral::test
