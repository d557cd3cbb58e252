// Tick lateness of the mixing clock while phones talk: runs an exchange in this process on
// loopback, waits until an outside load (kvx-telefon -yuk) has CAGRI calls talking, then
// prints the percentiles of the clock's wake-up lateness, of how long its passes held the
// lock and (in a build that counts them) of how long anyone held the lock, over the next
// SANIYE seconds.
// With KVX_KILIT_YUKU=1 the lock also sees the two heaviest users beside the calls: a SIM
// call on line 1 whose caller keeps pressing # in the line's greeting (the menu with a 3 s
// announcement starts again each time; without the keys the greeting would be over after
// two rounds, so the call still in the menu at the end shows the keys were heard), from a
// main phone in this process, and a settings change saved every 100 ms.
// With KVX_YZ_BACAK=K, K of the calls also get an AI leg once they talk; an echo in this
// process stands in for each AI's provider link: every frame the AI hears goes to µ-law
// and back, as a real link codes it, and is queued as the AI's speech.
// Usage: tik_gecikmesi VERI_KLASORU SANIYE [CAGRI]   (writes the device address to VERI/adres,
// after the management address to VERI/yonetim_adres)
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <thread>

#include "santral/karsilama.h"
#include "santral/santral.h"
#include "santral/sifre.h"
#include "santral/temel/dosya.h"
#include "santral/temel/kodlama.h"
#include "santral/wav.h"
#include "santral/yapayzeka.h"
#include "santral/yonetim_ayar.h"
#include "santral/yz_ses.h"
#include "santral/yz_uc.h"
#include "tools/telefon/telefon.h"

namespace {

using namespace std::chrono_literals;

// Calls in progress, and whether every leg of every call talks.
std::pair<std::size_t, bool> cagrilar(santral::Santral& s) {
  santral::KilitTut k(s.mu);
  bool hepsi = true;
  for (const auto& [_, c] : s.cagriAlani.cagrilar)
    for (const auto& b : c->bacaklar) hepsi = hepsi && b->durum == santral::BacakDurumu::konusuyor;
  return {s.cagriAlani.cagrilar.size(), hepsi};
}

void yuzdeleriYaz(const char* ad, std::size_t n, std::size_t cagri, bool hepsi, std::uint64_t p50, std::uint64_t p99,
                  std::uint64_t p999, std::uint64_t enCok) {
  std::printf("%zu ölçüm, %zu çağrı%s: %s p50 %llu µs, p99 %llu µs, p99.9 %llu µs, en çok %llu µs "
              "(p99 20 ms'nin %%%.1f'i)\n",
              n, cagri, hepsi ? "" : " (konuşmayan bacak var)", ad, static_cast<unsigned long long>(p50),
              static_cast<unsigned long long>(p99), static_cast<unsigned long long>(p999),
              static_cast<unsigned long long>(enCok), static_cast<double>(p99) / 200.0);
}

// Percentiles of a histogram with one slot per microsecond.
void dagilimYaz(const char* ad, const santral::SantralKilidi::TutmaDagilimi& d, std::size_t cagri, bool hepsi) {
  std::uint64_t n = 0;
  for (std::uint64_t x : d.sayi) n += x;
  auto yuzde = [&](double q) -> std::uint64_t {
    const auto sira = static_cast<std::uint64_t>(q * static_cast<double>(n - 1));
    std::uint64_t birikmis = 0;
    for (std::size_t us = 0; us < d.sayi.size(); ++us)
      if ((birikmis += d.sayi[us]) > sira) return us;
    return d.enUzun;
  };
  if (n == 0) return (void)std::printf("%s: sayılmadı (KVX_OLCUM ile derlenmemiş)\n", ad);
  yuzdeleriYaz(ad, n, cagri, hepsi, yuzde(0.5), yuzde(0.99), yuzde(0.999), d.enUzun);
  for (const auto& u : d.uzunlar)
    if (u.dosya != nullptr)
      std::printf("  %s:%u: %llu kez >= %llu µs, en uzun %llu µs\n", u.dosya, u.satir,
                  static_cast<unsigned long long>(u.sayi),
                  static_cast<unsigned long long>(santral::SantralKilidi::kUzunTutma),
                  static_cast<unsigned long long>(u.enUzun));
}

// The greeting's load: line 1 answers with a menu whose announcement lasts 3 s; a main phone
// brings in a SIM call and its caller presses # once a second for `saniye` seconds.
class KarsilamaYuku {
 public:
  // Before the exchange serves: the main phone's device, the greeting and its sound.
  static std::unique_ptr<KarsilamaYuku> hazirla(santral::Santral& s) {
    auto tel = telefon::Telefon::dosyadan(s.veriKlasoru() + "/ana.anahtar");
    if (!tel) return std::fprintf(stderr, "%s\n", tel.error().mesaj.c_str()), nullptr;
    santral::Ornekler anons(16000 * 3);
    for (std::size_t i = 0; i < anons.size(); ++i)
      anons[i] = static_cast<std::int16_t>(3000 * std::sin(2 * std::numbers::pi * 1500 * static_cast<double>(i) / 16000));
    const santral::Baytlar wav = santral::wavBaytlari(anons);
    const std::string_view baytlar(reinterpret_cast<const char*>(wav.data()), wav.size());
    if (santral::Hata h = santral::atomikYaz(s.veriKlasoru() + "/karsilama_1_aktarma.wav", baytlar))
      return std::fprintf(stderr, "%s\n", h.mesaj.c_str()), nullptr;
    santral::KilitTut k(s.mu);
    s.ayarAlani.ayar.cihazlar.push_back(santral::Cihaz{"1001", "Ana", santral::base64((*tel)->kimlik()), true, false, {}});
    s.ayarAlani.ayar.karsilama["1"] = santral::Karsilama{true, {{"1", "2001"}}, false, false, ""};
    s.ayarAlani.ayar.mesai = santral::Mesai{{0, 1, 2, 3, 4, 5, 6}, "00:00", "23:59"};
    return std::unique_ptr<KarsilamaYuku>(new KarsilamaYuku(std::move(*tel)));
  }

  // Connects, brings in the call and plays the keys.
  bool basla(const std::string& adres, const std::string& parmak, int saniye) {
    telefon::BaglanAyar a;
    a.adres = adres;
    a.ad = "Ana";
    a.beklenenParmak = parmak;
    if (santral::Hata h = tel_->baglan(a)) return std::fprintf(stderr, "ana telefon: %s\n", h.mesaj.c_str()), false;
    if (!tel_->kayitBekle(5s)) return std::fprintf(stderr, "ana telefon giriş yapamadı\n"), false;
    santral::Mesaj m = santral::mesaj("gsm_gelen");
    m.numara = "05321234567";
    m.hat = 1;
    if (tel_->gonder(m) || !tel_->bekle("gsm_kabul", 5s)) return std::fprintf(stderr, "karşılama çağrısı gelmedi\n"), false;
    santral::Ornekler ses(static_cast<std::size_t>(16000) * static_cast<std::size_t>(saniye + 30));
    for (std::size_t t = 0; t + 1280 < ses.size(); t += 16000)  // '#': 941 Hz + 1477 Hz for 80 ms
      for (std::size_t i = 0; i < 1280; ++i) {
        const double z = static_cast<double>(i) / 16000;
        ses[t + i] = static_cast<std::int16_t>(5000 * (std::sin(2 * std::numbers::pi * 941 * z) +
                                                       std::sin(2 * std::numbers::pi * 1477 * z)));
      }
    tel_->mikrofon(std::move(ses));
    return true;
  }

 private:
  explicit KarsilamaYuku(std::unique_ptr<telefon::Telefon> t) : tel_(std::move(t)) {}
  std::unique_ptr<telefon::Telefon> tel_;
};

// Saves a settings change every 100 ms until `dur`.
void ayarKaydet(santral::Santral& s, const std::atomic<bool>& dur) {
  for (int i = 0; !dur; ++i) {
    if (santral::Hata h = santral::ayarDegistir(s, fmt::format(R"({{"gunluk_sms": {}}})", 100 + i % 2)))
      std::fprintf(stderr, "ayar: %s\n", h.mesaj.c_str());
    std::this_thread::sleep_for(100ms);
  }
}

// The provider's stand-in: codes each frame the AI hears as a link does, and speaks it back.
santral::Hata yankila(santral::YzUc& uc, const santral::YzIstek&) {
  santral::Cerceve kare{};
  std::array<std::uint8_t, santral::kCerceveOrnek / 2> kod{};
  std::array<std::int16_t, santral::kCerceveOrnek> ses{};
  std::int16_t tasinan = 0;
  while (uc.bekle(kare) != santral::YzUc::Olay::dur) {
    const std::size_t n = santral::g711Indir(kare, santral::kYukUlaw, kod);
    const std::size_t m = santral::g711Yukselt(std::span(kod.data(), n), santral::kYukUlaw, tasinan, ses);
    uc.q.ekle(std::span(ses.data(), m));
  }
  return {};
}

// Gives `k` of the talking calls an AI leg; how many got one.
std::size_t yzBacaklariEkle(santral::Santral& s, std::size_t k) {
  s.yzBaglantiDeneme = yankila;
  santral::KilitTut kilit(s.mu);
  std::size_t n = 0;
  for (auto& [_, c] : s.cagriAlani.cagrilar) {
    if (n == k) break;
    c->yz = "openai";
    santral::yzBaglanKilitli(s, *c);
    ++n;
  }
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "kullanım: tik_gecikmesi VERI SANIYE [CAGRI]\n");
    return 2;
  }
  const int saniye = std::atoi(argv[2]);
  const std::size_t hedef = argc == 4 ? static_cast<std::size_t>(std::atoi(argv[3])) : 0;
  const char* yuk = std::getenv("KVX_KILIT_YUKU");
  const bool kilitYuku = yuk && std::string_view(yuk) == "1";
  auto s = santral::Santral::Yeni(argv[1]);
  if (!s) {
    std::fprintf(stderr, "%s\n", s.error().mesaj.c_str());
    return 1;
  }
  santral::Santral& st = **s;
  st.Gunluk = [](const std::string& satir) { std::fprintf(stderr, "%s\n", satir.c_str()); };
  std::unique_ptr<KarsilamaYuku> karsilama;
  if (kilitYuku && !(karsilama = KarsilamaYuku::hazirla(st))) return 1;
  if (auto h = st.Dinle("127.0.0.1:0", "127.0.0.1:0", "127.0.0.1:0")) {
    std::fprintf(stderr, "%s\n", h.mesaj.c_str());
    return 1;
  }
  std::ofstream(std::string(argv[1]) + "/yonetim_adres") << st.Adresler().yonetim;
  std::ofstream(std::string(argv[1]) + "/adres") << st.Adresler().cihazTcp;
  std::thread sun([&] { (void)st.Sun(); });  // returns the reason given to Durdur below
  // The phones connect and call first; only the talking is measured: from when every leg
  // talks, or 5 s after the last call was made.
  for (int i = 0, tamam = 0; i < 3000 && tamam < 50; ++i) {
    auto [n, hepsi] = cagrilar(st);
    if (n >= hedef && hepsi) break;
    if (n >= hedef) ++tamam;
    std::this_thread::sleep_for(100ms);
  }
  if (const char* yz = std::getenv("KVX_YZ_BACAK")) {
    const std::size_t istenen = static_cast<std::size_t>(std::atoi(yz));
    std::printf("yapay zekâ bacağı olan çağrı: %zu\n", yzBacaklariEkle(st, istenen));
  }
  std::atomic<bool> dur{false};
  std::thread ayarlar;
  if (karsilama) {
    if (!karsilama->basla(st.Adresler().cihazTcp, santral::KimlikParmak(*santral::base64Coz(st.kimlikPkix())), saniye)) return 1;
    ayarlar = std::thread(ayarKaydet, std::ref(st), std::cref(dur));
  }
  {
    santral::KilitTut k(st.mu);
    (void)st.mu.tutmaDagilimi(true);  // from here on
  }
  std::this_thread::sleep_for(std::chrono::seconds(saniye));
  santral::SantralKilidi::TutmaDagilimi tutma;
  {
    santral::KilitTut k(st.mu);
    tutma = st.mu.tutmaDagilimi(false);
  }
  dur = true;
  if (ayarlar.joinable()) ayarlar.join();
  const auto [cagri, hepsi] = cagrilar(st);
  if (karsilama) {
    santral::KilitTut k(st.mu);
    std::string asama = "yok (karşılama bitti)";
    for (const auto& [_, c] : st.cagriAlani.cagrilar)
      if (c->ivr) asama = std::string(santral::metin(c->ivr->asama));
    std::printf("karşılama çağrısının aşaması: %s\n", asama.c_str());
  }
  const std::size_t tikler = static_cast<std::size_t>(saniye) * 50;
  auto yaz = [&](const char* ad, std::vector<std::uint32_t> v) {
    if (v.size() > tikler) v.erase(v.begin(), v.end() - static_cast<std::ptrdiff_t>(tikler));  // the window only
    std::sort(v.begin(), v.end());
    auto yuzde = [&](double q) -> std::uint64_t {
      return v.empty() ? 0u : v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
    };
    yuzdeleriYaz(ad, v.size(), cagri, hepsi, yuzde(0.5), yuzde(0.99), yuzde(0.999), v.empty() ? 0u : v.back());
  };
  yaz("gecikme", st.tikGecikmeleri());
  yaz("geçiş süresi", st.tikSureleri());
  dagilimYaz("kilit tutma", tutma, cagri, hepsi);
  std::fflush(stdout);
  st.Durdur("ölçüm bitti");
  sun.join();
  return 0;
}
