// kvx-telefon: stands in for the phone app, to try the exchange without an Android phone.
//
// One phone: connects, prints every message it receives as one JSON line on standard
// output, and reads commands from standard input, one per line (see kYardim). Load mode
// (-yuk N) runs N phones from this process: they pair up and call each other, talk for
// -sure seconds and print what audio each sent and received (with -rapor also while they talk).
// With -damga they also measure the delay the exchange adds to their audio.
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "santral/temel/dosya.h"
#include "santral/wav.h"
#include "tools/telefon/tasima.h"
#include "tools/telefon/telefon.h"

namespace {

using namespace std::chrono_literals;
using santral::Hata;
using santral::Mesaj;
using telefon::Telefon;

constexpr char kKullanim[] = R"(kullanım: kvx-telefon [seçenekler]
  -adres makine:kapı   santralın cihaz kapısı (ör. 127.0.0.1:17200)
  -link BAĞLANTI       eşleme bağlantısı: vemtar-santral://esle?a=...&k=...&p=...
  -kod KOD             eşleme kodu (yeni telefon)
  -parmak PARMAK       santralın kimlik parmak izi (43 karakter)
  -anahtar DOSYA       telefonun anahtar dosyası (yoksa oluşturulur; varsayılan telefon.anahtar)
  -ad AD               telefonun adı (varsayılan kvx-telefon)
  -ana                 ana telefon gibi davran: gsm_ara ve sms_yolla kendiliğinden yanıtlanır
  -cevap SANİYE        -ana ile gsm_ara'nın "baglandi" yanıtından önceki bekleme (varsayılan 1)
  -ton HZ              mikrofon yerine bu frekansta ton gönder (0: sessizlik)
  -yuk N               N telefonu birlikte çalıştır (yük denemesi)
  -klasor KLASÖR       -yuk ile anahtarların klasörü (varsayılan telefonlar)
  -kodlar DOSYA        -yuk ile eşleme kodları, satır başına bir kod
  -sure SANİYE         -yuk ile konuşma süresi (varsayılan 10)
  -aramasiz            -yuk ile telefonlar birbirini aramaz, yalnız bağlı kalır
  -rapor SANİYE        -yuk ile her bu kadar saniyede bir telefon başına ses sayaçlarını yaz
  -damga               -yuk ile çerçevelere gönderim zamanını koy, santralın eklediği ses gecikmesini ölç
  -patlama SANİYE      -yuk ile her bu kadar saniyede bir 5 çerçeveyi tutup birden gönder
  -kayma PPM           -yuk ile telefonların saati bu kadar milyonda bir hızlı işlesin
  -tasi KLASÖR         ana telefondaki santralın veri klasörünü ZIP olarak bu santrala taşı
                       (-kod ile bilgisayardaki santralın verdiği eşleme kodu)
)";

constexpr char kYardim[] = R"(komutlar:
  ara HEDEF [HAT]              dahili ya da dış arama
  cevapla|kapat|al|beklet|devam ÇAĞRI
  tus ÇAĞRI TUŞLAR
  gsm_gelen NUMARA HAT         (ana telefon) hatta arama geliyor
  gsm_durum ÇAĞRI DURUM        (ana telefon) baglandi ya da bitti
  sms_gelen HAT NUMARA METİN   (ana telefon) gelen SMS
  hatlar NO[:OPERATÖR[:NUMARA]] ...   (ana telefon) SIM hatları
  gonder JSON                  bu metni olduğu gibi şifreleyip gönder
  cal DOSYA.wav | ton HZ | sessiz     mikrofon
  kaydet DOSYA.wav | kaydet    duyulanı dosyaya yaz / yazmayı bitir
  bacaklar                     bilinen görüşme bacakları
  cik
)";

struct Ayarlar {
  std::string adres, link, kod, parmak, anahtar = "telefon.anahtar", ad = "kvx-telefon";
  bool ana = false;
  bool aramasiz = false;
  bool damga = false;
  double cevap = 1, ton = 0;
  int yuk = 0;
  std::string klasor = "telefonlar", kodlar;
  std::string tasi;  // data folder to move
  double sure = 10;
  double rapor = 0;
  double patlama = 0, kayma = 0;
};

// Single-dash options, "-ad değer" or "-ad=değer"; switches alone or "=true"/"=false".
// Returns -1 to go on, otherwise the exit code.
int ayristir(int argc, char** argv, Ayarlar& a) {
  std::map<std::string, std::string*> metinler = {
      {"adres", &a.adres}, {"link", &a.link},     {"kod", &a.kod},       {"parmak", &a.parmak},
      {"anahtar", &a.anahtar}, {"ad", &a.ad},     {"klasor", &a.klasor}, {"kodlar", &a.kodlar},
      {"tasi", &a.tasi}};
  std::map<std::string, double*> sayilar = {{"cevap", &a.cevap}, {"ton", &a.ton}, {"sure", &a.sure},
                                          {"rapor", &a.rapor},
                                          {"patlama", &a.patlama}, {"kayma", &a.kayma}};
  auto hata = [](const std::string& s) {
    std::cerr << s << "\n" << kKullanim;
    return 2;
  };
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-h" || arg == "-yardim" || arg == "--help") {
      std::cerr << kKullanim;
      return 0;
    }
    if (arg.size() < 2 || arg[0] != '-') return hata("beklenmeyen argüman: " + arg);
    arg.erase(0, arg.starts_with("--") ? 2 : 1);
    std::optional<std::string> deger;
    if (auto esit = arg.find('='); esit != std::string::npos) {
      deger = arg.substr(esit + 1);
      arg.resize(esit);
    }
    if (arg == "ana" || arg == "aramasiz" || arg == "damga") {
      (arg == "ana" ? a.ana : arg == "aramasiz" ? a.aramasiz : a.damga) = !deger || *deger == "true" || *deger == "1";
      continue;
    }
    auto sonraki = [&]() -> std::optional<std::string> {
      if (deger) return deger;
      if (i + 1 < argc) return std::string(argv[++i]);
      return std::nullopt;
    };
    if (auto it = metinler.find(arg); it != metinler.end()) {
      auto d = sonraki();
      if (!d) return hata("-" + arg + " bir değer ister");
      *it->second = *d;
    } else if (auto is = sayilar.find(arg); is != sayilar.end() || arg == "yuk") {
      auto d = sonraki();
      double x = 0;
      try {
        std::size_t n = 0;
        if (d) x = std::stod(*d, &n);
        if (!d || n != d->size() || x < 0) throw std::invalid_argument("");
      } catch (const std::exception&) {
        return hata("-" + arg + " sıfır ya da pozitif bir sayı ister");
      }
      if (arg == "yuk") a.yuk = static_cast<int>(x);
      else *is->second = x;
    } else {
      return hata("bilinmeyen seçenek: -" + arg);
    }
  }
  return -1;
}

// Where to connect and whom to trust, from the link, the options and the stored record.
struct Hedef {
  std::vector<std::string> adresler;
  std::string kod, parmak;
};

santral::Sonuc<Hedef> hedefBul(const Ayarlar& a, const std::string& anahtarDosyasi, const std::string& kod) {
  Hedef h;
  auto kayit = telefon::santralKaydiOku(telefon::santralKaydiYolu(anahtarDosyasi));
  if (!kayit) return santral::basarisiz(kayit.error());
  if (!a.link.empty()) {
    auto l = telefon::eslemeLinkiCoz(a.link);
    if (!l) return santral::basarisiz(l.error());
    h.adresler = l->adresler;
    h.kod = l->kod;
    h.parmak = l->parmak;
  }
  if (!a.adres.empty()) h.adresler.insert(h.adresler.begin(), a.adres);
  if (!kod.empty()) h.kod = kod;
  if (!a.parmak.empty()) h.parmak = a.parmak;
  for (const auto& ad : kayit->adresler)
    if (std::find(h.adresler.begin(), h.adresler.end(), ad) == h.adresler.end()) h.adresler.push_back(ad);
  if (h.parmak.empty()) h.parmak = kayit->parmak;
  if (h.adresler.empty()) return santral::basarisiz("santral adresi yok: -adres ya da -link verin");
  if (h.parmak.empty()) return santral::basarisiz("santralın parmak izi bilinmiyor: -parmak ya da -link verin");
  return h;
}

// Tries the addresses in order; the first handshake that succeeds wins. The exchange's
// fingerprint and the address are then kept beside the key for the next start.
Hata baglan(Telefon& t, const Hedef& h, const std::string& ad, const std::string& anahtarDosyasi, bool sessiz) {
  Hata son;
  for (const auto& adres : h.adresler) {
    telefon::BaglanAyar b;
    b.adres = adres;
    b.ad = ad;
    b.kod = h.kod;
    b.beklenenParmak = h.parmak;
    son = t.baglan(b);
    if (!son) {
      const auto yol = telefon::santralKaydiYolu(anahtarDosyasi);
      auto kayit = telefon::santralKaydiOku(yol).value_or(telefon::SantralKaydi{});
      kayit.parmak = h.parmak;
      kayit.adresler.erase(std::remove(kayit.adresler.begin(), kayit.adresler.end(), adres), kayit.adresler.end());
      kayit.adresler.insert(kayit.adresler.begin(), adres);
      if (Hata yh = telefon::santralKaydiYaz(yol, kayit))
        std::cerr << "santral kaydı yazılamadı: " << yh.mesaj << "\n";
      if (!sessiz) std::cerr << "bağlandı: " << adres << "\n";
      return {};
    }
    if (!sessiz && h.adresler.size() > 1) std::cerr << adres << ": " << son.mesaj << "\n";
  }
  return son;
}

std::vector<std::string> sozcukle(const std::string& satir) {
  std::istringstream in(satir);
  std::vector<std::string> s;
  for (std::string w; in >> w;) s.push_back(w);
  return s;
}

int sayiyaCevir(const std::string& s) {
  try {
    return std::stoi(s);
  } catch (const std::exception&) {
    return -1;
  }
}

// One command line from standard input; false for "cik".
bool komut(Telefon& t, const std::string& satir) {
  const auto s = sozcukle(satir);
  if (s.empty()) return true;
  const std::string& k = s[0];
  auto kalan = [&](std::size_t kelime) {
    // The rest of the line after `kelime` words, blanks inside kept.
    std::size_t yer = 0;
    for (std::size_t i = 0; i < kelime; ++i) {
      yer = satir.find_first_not_of(" \t", yer);
      yer = satir.find_first_of(" \t", yer);
      if (yer == std::string::npos) return std::string();
    }
    yer = satir.find_first_not_of(" \t", yer);
    return yer == std::string::npos ? std::string() : satir.substr(yer);
  };
  auto yolla = [&](const Mesaj& m) {
    if (Hata h = t.gonder(m)) std::cerr << "gönderilemedi: " << h.mesaj << "\n";
  };
  auto eksik = [&](const char* bicim) { std::cerr << "kullanım: " << bicim << "\n"; };

  if (k == "cik") return false;
  if (k == "yardim" || k == "?") {
    std::cerr << kYardim;
  } else if (k == "ara") {
    if (s.size() < 2) return eksik("ara HEDEF [HAT]"), true;
    Mesaj m = santral::mesaj("ara");
    m.hedef = s[1];
    if (s.size() > 2) m.hat = sayiyaCevir(s[2]);
    yolla(m);
  } else if (k == "cevapla" || k == "kapat" || k == "al" || k == "beklet" || k == "devam") {
    if (s.size() < 2) return eksik((k + " ÇAĞRI").c_str()), true;
    Mesaj m = santral::mesaj(k);
    m.cagri = s[1];
    yolla(m);
  } else if (k == "tus") {
    if (s.size() < 3) return eksik("tus ÇAĞRI TUŞLAR"), true;
    Mesaj m = santral::mesaj("tus");
    m.cagri = s[1];
    m.numara = s[2];
    yolla(m);
  } else if (k == "gsm_gelen") {
    if (s.size() < 3) return eksik("gsm_gelen NUMARA HAT"), true;
    Mesaj m = santral::mesaj("gsm_gelen");
    m.numara = s[1];
    m.hat = sayiyaCevir(s[2]);
    yolla(m);
  } else if (k == "gsm_durum") {
    if (s.size() < 3) return eksik("gsm_durum ÇAĞRI DURUM"), true;
    Mesaj m = santral::mesaj("gsm_durum");
    m.cagri = s[1];
    m.durum = s[2];
    yolla(m);
  } else if (k == "sms_gelen") {
    if (s.size() < 4) return eksik("sms_gelen HAT NUMARA METİN"), true;
    Mesaj m = santral::mesaj("sms_gelen");
    m.hat = sayiyaCevir(s[1]);
    m.numara = s[2];
    m.metin = kalan(3);
    m.zaman = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch()).count();
    yolla(m);
  } else if (k == "hatlar") {
    Mesaj m = santral::mesaj("hatlar");
    for (std::size_t i = 1; i < s.size(); ++i) {
      std::istringstream parca(s[i]);
      std::string no, op, numara;
      std::getline(parca, no, ':');
      std::getline(parca, op, ':');
      std::getline(parca, numara);
      m.hatlar.push_back({sayiyaCevir(no), op, numara});
    }
    yolla(m);
  } else if (k == "gonder") {
    if (Hata h = t.muhurluYaz(kalan(1))) std::cerr << "gönderilemedi: " << h.mesaj << "\n";
  } else if (k == "cal") {
    if (s.size() < 2) return eksik("cal DOSYA.wav"), true;
    auto o = santral::wavOku(kalan(1));
    if (!o) return std::cerr << o.error().mesaj << "\n", true;
    t.mikrofon(std::move(*o));
  } else if (k == "ton") {
    t.mikrofonTon(s.size() > 1 ? sayiyaCevir(s[1]) : 440);
  } else if (k == "sessiz") {
    t.mikrofon({});
  } else if (k == "kaydet") {
    Hata h = s.size() > 1 ? t.hoparlorAc(kalan(1)) : t.hoparlorKapat();
    if (h) std::cerr << h.mesaj << "\n";
  } else if (k == "bacaklar") {
    for (const auto& b : t.bacaklar())
      std::cerr << b.cagri << " jeton " << b.jeton << (b.konusuyor ? " konuşuyor" : " bekliyor") << "\n";
  } else {
    std::cerr << "bilinmeyen komut: " << k << " (yardim yazın)\n";
  }
  return true;
}

// Moves the exchange of a data folder to the one addressed: tries the addresses in order
// until one answers the handshake.
int tasi(const Ayarlar& a) {
  auto t = Telefon::dosyadan(a.anahtar);
  if (!t) return std::cerr << t.error().mesaj << "\n", 1;
  auto hedef = hedefBul(a, a.anahtar, a.kod);
  if (!hedef) return std::cerr << hedef.error().mesaj << "\n", 2;
  auto arsiv = telefon::klasoruPaketle(a.tasi);
  if (!arsiv) return std::cerr << arsiv.error().mesaj << "\n", 1;
  std::cerr << "arşiv: " << arsiv->size() << " bayt\n";
  Hata son;
  for (const auto& adres : hedef->adresler) {
    telefon::BaglanAyar b;
    b.adres = adres;
    b.ad = a.ad;
    b.kod = hedef->kod;
    b.beklenenParmak = hedef->parmak;
    son = telefon::santraliTasi(**t, b, *arsiv);
    (*t)->kapat();
    if (!son) {
      std::cerr << "taşındı: " << adres << "\n";
      return 0;
    }
    std::cerr << adres << ": " << son.mesaj << "\n";
  }
  return 1;
}

int tekTelefon(const Ayarlar& a) {
  auto t = Telefon::dosyadan(a.anahtar);
  if (!t) return std::cerr << t.error().mesaj << "\n", 1;
  auto hedef = hedefBul(a, a.anahtar, a.kod);
  if (!hedef) return std::cerr << hedef.error().mesaj << "\n", 2;
  std::cerr << "telefonun parmak izi: " << (*t)->parmakIzi() << " · " << (*t)->sozcukler() << "\n";
  if (Hata h = baglan(**t, *hedef, a.ad, a.anahtar, false)) return std::cerr << h.mesaj << "\n", 1;
  (*t)->anaOtomatik(a.ana, std::chrono::milliseconds(static_cast<long long>(a.cevap * 1000)));
  if (a.ton > 0) (*t)->mikrofonTon(a.ton);

  std::mutex ciktiMu;
  std::atomic<bool> bitti{false};
  std::thread yazici([&] {
    while (!bitti) {
      auto m = (*t)->sonraki(200ms);
      if (!m) {
        if (!(*t)->bagli()) break;
        continue;
      }
      if (m->t == "hosgeldin" && !m->adresler.empty()) {
        const auto yol = telefon::santralKaydiYolu(a.anahtar);
        auto kayit = telefon::santralKaydiOku(yol).value_or(telefon::SantralKaydi{});
        kayit.adresler = m->adresler;
        if (Hata h = telefon::santralKaydiYaz(yol, kayit))
          std::cerr << "santral kaydı yazılamadı: " << h.mesaj << "\n";
      }
      std::lock_guard k(ciktiMu);
      std::cout << santral::jsonYaz(*m) << std::endl;
    }
    if (!bitti) {
      Hata neden = (*t)->kopmaNedeni();
      std::cerr << "bağlantı koptu" << (neden ? ": " + neden.mesaj : std::string()) << "\n";
      // Standard input may block for ever: the process ends here.
      std::fflush(stdout);
      std::_Exit(1);
    }
  });

  for (std::string satir; std::getline(std::cin, satir);) {
    if (!komut(**t, satir)) break;
  }
  bitti = true;
  yazici.join();
  if (Hata h = (*t)->hoparlorKapat()) std::cerr << h.mesaj << "\n";
  (*t)->kapat();
  return 0;
}

// ---- load mode ----

// The delay the exchange adds to audio (-damga). Every frame a phone sends carries a mark
// and its send time on the system's wall clock (microseconds, 45 bits over three samples)
// in its first four samples; in a two-party call the other side hears exactly that frame
// and notes receive − send. The wall clock is shared by every process on the machine, so
// the other side may be another program that stamps its frames the same way (the
// management window's phone in the benchmark of its audio path).
class GecikmeOlcer {
 public:
  using Saat = std::chrono::steady_clock;

  // On a phone's audio clock, just before the frame is sealed.
  void damgala(std::span<std::int16_t, santral::kCerceveOrnek> k) {
    sira_.fetch_add(1, std::memory_order_relaxed);
    const std::uint64_t us = duvar();
    k[0] = kIsaret;
    for (std::size_t i = 0; i < 3; ++i) k[1 + i] = static_cast<std::int16_t>((us >> (15 * i)) & 0x7fff);
  }
  // On a phone's audio receiver, as a frame arrives.
  void duyuldu(const telefon::GelenSes& g) {
    if (g.ornekler.size() < 4 || g.ornekler[0] != kIsaret) return;  // silence: nothing came to be mixed
    std::uint64_t gonderildi = 0;
    for (std::size_t i = 0; i < 3; ++i) gonderildi |= (static_cast<std::uint64_t>(g.ornekler[1 + i]) & 0x7fff) << (15 * i);
    std::int64_t gecen = static_cast<std::int64_t>((duvar() - gonderildi) & kDuvarMaskesi);
    // Below zero when the sender's clock runs a little ahead of this one.
    if (gecen > static_cast<std::int64_t>(kDuvarMaskesi / 2)) gecen -= static_cast<std::int64_t>(kDuvarMaskesi) + 1;
    std::lock_guard k(mu_);
    olcumler_.push_back({simdi(), gecen * 1000});
  }
  // Every phone starts holding back frames now.
  void patlamaBasladi() {
    std::lock_guard k(mu_);
    patlamalar_.push_back(simdi());
  }
  // The percentiles of the delays of frames heard from `bas` on: all of them, those heard
  // within 2 s after a burst was let go (it is held for 100 ms), and those heard later.
  void yaz(Saat::time_point bas) {
    std::lock_guard k(mu_);
    const std::int64_t b = bas.time_since_epoch().count();
    const std::int64_t pencere = std::chrono::nanoseconds(2100ms).count();
    std::vector<std::int64_t> hepsi, icinde, sonra;
    for (const auto& [t, d] : olcumler_) {
      if (t < b) continue;
      hepsi.push_back(d);
      // The latest burst that started before this frame was heard, if any.
      auto p = std::upper_bound(patlamalar_.begin(), patlamalar_.end(), t);
      if (p == patlamalar_.begin()) continue;
      (t < *std::prev(p) + pencere ? icinde : sonra).push_back(d);
    }
    std::cout << fmt::format("ses gecikmesi: gönderilen {} çerçeve, duyulan {}\n", sira_.load(), olcumler_.size());
    yuzdeYaz("tümü", hepsi);
    if (patlamalar_.empty()) return;
    yuzdeYaz(fmt::format("{} patlamadan sonraki 2 s içinde", patlamalar_.size()), icinde);
    yuzdeYaz("patlamadan 2 s sonra, bir sonrakine dek", sonra);
  }

 private:
  static constexpr std::int16_t kIsaret = 0x4b56;
  static constexpr std::uint64_t kDuvarMaskesi = (std::uint64_t{1} << 45) - 1;  // a year of microseconds

  static std::int64_t simdi() { return Saat::now().time_since_epoch().count(); }
  static std::uint64_t duvar() {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch());
    return static_cast<std::uint64_t>(us.count()) & kDuvarMaskesi;
  }
  static void yuzdeYaz(const std::string& ad, std::vector<std::int64_t> v) {
    std::sort(v.begin(), v.end());
    auto ms = [&](double q) {
      return v.empty() ? 0.0 : static_cast<double>(v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))]) / 1e6;
    };
    std::cout << fmt::format("ses gecikmesi, {}: {} çerçeve, p50 {:.1f} ms, p99 {:.1f} ms, en çok {:.1f} ms\n", ad,
                             v.size(), ms(0.5), ms(0.99), ms(1.0));
  }

  std::atomic<std::uint32_t> sira_{0};
  std::mutex mu_;
  std::vector<std::pair<std::int64_t, std::int64_t>> olcumler_;  // (heard, delay) in steady-clock ns
  std::vector<std::int64_t> patlamalar_;
};

struct YukTelefonu {
  std::string anahtarDosyasi;
  std::unique_ptr<Telefon> t;
  std::string id;
  std::thread is;
};

int yuk(const Ayarlar& a) {
  if (Hata h = santral::klasorYap(a.klasor)) return std::cerr << h.mesaj << "\n", 1;
  std::vector<std::string> kodlar;
  if (!a.kodlar.empty()) {
    auto metin = santral::dosyaOku(a.kodlar);
    if (!metin) return std::cerr << metin.error().mesaj << "\n", 1;
    kodlar = sozcukle(*metin);
  }

  std::vector<YukTelefonu> tel(static_cast<std::size_t>(a.yuk));
  GecikmeOlcer olcer;
  for (std::size_t i = 0; i < tel.size(); ++i) {
    auto& y = tel[i];
    y.anahtarDosyasi = santral::yolBirlestir(a.klasor, fmt::format("telefon-{:03}.anahtar", i + 1));
    auto t = Telefon::dosyadan(y.anahtarDosyasi);
    if (!t) return std::cerr << t.error().mesaj << "\n", 1;
    y.t = std::move(*t);
    if (a.damga)
      y.t->olcumKancalari([&olcer](std::uint32_t, std::span<std::int16_t, santral::kCerceveOrnek> k) { olcer.damgala(k); },
                          [&olcer](const telefon::GelenSes& g) { olcer.duyuldu(g); });
    if (a.kayma > 0) y.t->saatKaymasi(a.kayma);
    auto hedef = hedefBul(a, y.anahtarDosyasi, i < kodlar.size() ? kodlar[i] : std::string());
    if (!hedef) {
      std::cerr << fmt::format("telefon {}: {}\n", i + 1, hedef.error().mesaj);
      continue;
    }
    if (Hata h = baglan(*y.t, *hedef, fmt::format("{} {}", a.ad, i + 1), y.anahtarDosyasi, true)) {
      std::cerr << fmt::format("telefon {}: {}\n", i + 1, h.mesaj);
      continue;
    }
    auto kayit = y.t->kayitBekle(10s);
    if (!kayit) {
      std::cerr << fmt::format("telefon {}: {}\n", i + 1, kayit.error().mesaj);
    } else if (kayit->t == "onay_bekleniyor") {
      std::cerr << fmt::format("telefon {}: sahibin onayı bekleniyor ({} · {})\n", i + 1, kayit->parmak,
                               y.t->sozcukler());
    } else {
      y.id = kayit->id;
    }
    y.t->mikrofonTon(300.0 + 20.0 * static_cast<double>(i));
  }

  // Every phone answers what rings on it; then logged-in phones pair up and call.
  std::atomic<bool> dur{false};
  for (auto& y : tel) {
    if (!y.t->bagli()) continue;
    y.is = std::thread([&y, &dur] {
      while (!dur) {
        auto m = y.t->bekle([](const Mesaj& m) { return m.t == "caliyor" || m.t == "hosgeldin"; }, 200ms);
        if (!m) continue;
        if (m->t == "hosgeldin") {
          y.id = m->id;  // approved while the load ran; not called any more
        } else {
          Mesaj c = santral::mesaj("cevapla");
          c.cagri = m->cagri;
          // Fails only on a link that is gone; the table at the end shows it "bağlı değil".
          (void)y.t->gonder(c);
        }
      }
    });
  }
  std::vector<YukTelefonu*> girmis;
  for (auto& y : tel)
    if (y.t->bagli() && !y.id.empty()) girmis.push_back(&y);
  for (std::size_t i = 0; !a.aramasiz && i + 1 < girmis.size(); i += 2) {
    Mesaj m = santral::mesaj("ara");
    m.hedef = girmis[i + 1]->id;
    if (Hata h = girmis[i]->t->gonder(m)) std::cerr << fmt::format("{}: {}\n", girmis[i]->id, h.mesaj);
  }
  const auto bas = std::chrono::steady_clock::now();
  auto saniye = [](double s) { return std::chrono::milliseconds(static_cast<long long>(s * 1000)); };
  const auto son = bas + saniye(a.sure);
  // Bursts: every phone holds back five frames (100 ms) and then sends them at once.
  std::thread patlatici;
  if (a.patlama > 0)
    patlatici = std::thread([&] {
      for (auto t = bas + saniye(a.patlama); t + 3s < son; t += saniye(a.patlama)) {
        std::this_thread::sleep_until(t);
        olcer.patlamaBasladi();
        for (auto* y : girmis) y->t->sesBiriktir(5);
      }
    });
  // Running counters while the load lasts, for tools that watch the audio rate over time.
  for (auto sonraki = bas + saniye(a.rapor); a.rapor > 0 && sonraki < son; sonraki += saniye(a.rapor)) {
    std::this_thread::sleep_until(sonraki);
    const double gecen = std::chrono::duration<double>(std::chrono::steady_clock::now() - bas).count();
    for (std::size_t i = 0; i < tel.size(); ++i) {
      const auto s = tel[i].t->sesSayaci();
      std::cout << fmt::format("anlık {:.2f} telefon-{:03} {} {} giden {} gelen {}\n", gecen, i + 1,
                               tel[i].id.empty() ? "-" : tel[i].id, tel[i].t->bagli() ? "bağlı" : "bağlı_değil",
                               s.gidenCerceve, s.gelenCerceve);
    }
    std::cout.flush();
  }
  std::this_thread::sleep_until(son);
  if (patlatici.joinable()) patlatici.join();
  for (auto* y : girmis) {
    for (const auto& b : y->t->bacaklar()) {
      Mesaj m = santral::mesaj("kapat");
      m.cagri = b.cagri;
      (void)y->t->gonder(m);  // as for the answers above
    }
  }
  std::this_thread::sleep_for(200ms);
  dur = true;
  for (std::size_t i = 0; i < tel.size(); ++i) {
    auto& y = tel[i];
    if (y.is.joinable()) y.is.join();
    const auto s = y.t->sesSayaci();
    std::cout << fmt::format("telefon-{:03} {:>4} {:<11} giden {:>6} çerçeve {:>5} canlı tut  gelen {:>6} çerçeve "
                             "{:>5} canlı tut  reddedilen {}\n",
                             i + 1, y.id.empty() ? "-" : y.id, y.t->bagli() ? "bağlı" : "bağlı değil",
                             s.gidenCerceve, s.gidenCanliTut, s.gelenCerceve, s.gelenCanliTut, s.reddedilen);
    y.t->kapat();
  }
  if (a.damga) olcer.yaz(bas + 2s);  // calls are set up and their audio flows by then
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef SIGPIPE
  // A reader of our output that goes away makes writes fail, not the process end.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  Ayarlar a;
  if (int kod = ayristir(argc, argv, a); kod >= 0) return kod;
  if (a.yuk > 0) return yuk(a);
  if (!a.tasi.empty()) return tasi(a);
  return tekTelefon(a);
}
