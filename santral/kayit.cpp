// Call recordings, voicemail, the voicemail greeting and the call history.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "santral/santral.h"
#include "santral/temel/dosya.h"
#include "santral/temel/zaman.h"
#include "santral/yapayzeka.h"

namespace santral {
namespace {

constexpr long long kGecmisSiniri = 2'097'152;
constexpr std::size_t kEnUzunGecmisSatiri = 65'536;

// Keeps '+', ASCII digits and letters; every other byte becomes '_'.
std::string dosyaAdiParcasi(const std::string& metin) {
  if (metin.empty()) return "bilinmiyor";
  std::string o = metin;
  for (char& ch : o) {
    unsigned char u = static_cast<unsigned char>(ch);
    if (!(u == '+' || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z'))) ch = '_';
  }
  return o;
}

std::string wavAdi(const std::string& birinci, const std::string& ikinci) {
  return dosyaZamani(SistemSaati::now()) + "_" + dosyaAdiParcasi(birinci) + "_" + ikinci + ".wav";
}

std::string sonParca(const std::string& yol) { return yol.substr(yol.rfind('/') + 1); }

std::chrono::milliseconds saniyeden(double sn) {
  return std::chrono::milliseconds(static_cast<long long>(sn * 1000.0));
}

}  // namespace

bool Santral::kayitGerekKilitli(int hat) const {
  return ayarAlani.ayar.kayit && !Telefonda &&
         (ayarAlani.ayar.kayitHatlar.empty() ||
          std::find(ayarAlani.ayar.kayitHatlar.begin(), ayarAlani.ayar.kayitHatlar.end(), hat) != ayarAlani.ayar.kayitHatlar.end());
}

std::string Santral::kayitKlasoruKilitli() const {
  return ayarAlani.ayar.kayitKlasor.empty() ? yolBirlestir(veriKlasoru(), "kayitlar") : ayarAlani.ayar.kayitKlasor;
}

void Santral::kayitBaslatKilitli(Cagri& c) {
  if (kayitGerekKilitli(c.hat) && !c.kayit && c.tur == CagriTuru::normal) kayitAcKilitli(c);
}

void Santral::kayitAcKilitli(Cagri& c) {
  const std::string klasor = kayitKlasoruKilitli();
  const std::string ad = wavAdi(c.kimden, c.no);
  // The folder and the file are made by the recording thread. When that fails, the call
  // (if it still records into this file) stops recording and its phones are told.
  auto kayit = std::make_shared<KayitTutamagi>();
  *kayit = kayitYazici().ac(yolBirlestir(klasor, ad), klasor, false, [this, no = c.no, kayit](Hata h) {
    KilitTut kilit(mu);
    gunluk("kayıt açılamadı: {}", h.mesaj);
    auto it = cagriAlani.cagrilar.find(no);
    if (it != cagriAlani.cagrilar.end() && it->second->kayit == *kayit) {
      Cagri& c = *it->second;
      kayitKapatKilitli(c.kayit);
      c.kayitD.clear();
      kayitBildirKilitli(c);
    }
    kayit->reset();
  });
  c.kayit = *kayit;
  c.kayitD = ad;
  c.kayitDur = false;
}

void Santral::kayitKapatKilitli(KayitTutamagi& k) {
  if (!k) return;
  kayitYazici().kapat(k, [this](KayitSonu son) {
    if (!son.acildi || !son.hata) return;
    KilitTut kilit(mu);
    gunluk("kayıt kapatılamadı: {}", son.hata.mesaj);
  });
  k.reset();
}

Hata Santral::kayitDegistirKilitli(const std::shared_ptr<Baglanti>& b, const std::string& no, bool ac) {
  auto it = cagriAlani.cagrilar.find(no);
  if (it == cagriAlani.cagrilar.end()) return "böyle bir görüşme yok";
  Cagri& c = *it->second;
  bool icinde = std::any_of(c.bacaklar.begin(), c.bacaklar.end(), [&](const auto& g) {
    return g->cihazBacagi() && g->baglanti == b &&
           (g->durum == BacakDurumu::konusuyor || g->durum == BacakDurumu::bekletti);
  });
  if (!icinde) return "bu görüşmede değilsiniz";
  if (Telefonda) return "kayıt yalnız santral bilgisayardayken yapılır";
  if (c.tur != CagriTuru::normal) return "bu görüşme kaydedilemez";
  if (ac && !c.kayit) {
    kayitAcKilitli(c);
  } else {
    c.kayitDur = !ac;
  }
  gunluk("kayıt {}: {} ({})", ac ? "başladı" : "durdu", c.no, b->cihazId);
  kayitBildirKilitli(c);
  return {};
}

void Santral::kayitBildirKilitli(Cagri& c) {
  for (const auto& g : c.bacaklar) {
    if (!g->cihazBacagi()) continue;
    Mesaj m = mesaj("kayit");
    m.cagri = c.no;
    m.durum = c.kayitta() ? "acik" : "kapali";
    gonder(*g, std::move(m));
  }
}

void Santral::sesliMesajKilitli(Cagri& c, const std::string& sahip, bool yalnizBip) {
  calanlariSusturKilitli(c, false);
  gsmCevaplaKilitli(c);
  c.tur = CagriTuru::sesli;
  c.sesliKime = sahip;
  c.yer.clear();
  const std::string klasor = yolBirlestir(veriKlasoru(), "sesli_mesajlar");
  c.dosya = yolBirlestir(klasor, wavAdi(c.kimden, dosyaAdiParcasi(sahip)));

  auto kaydedici = bacakEkleKilitli(c, nullptr, BacakDurumu::konusuyor);
  if (!yalnizBip) kaydedici->oynat.assign(sesAlani.karsilama.begin(), sesAlani.karsilama.end());
  Ornekler sinyal = bip();
  kaydedici->oynat.insert(kaydedici->oynat.end(), sinyal.begin(), sinyal.end());
  kaydedici->kayit = kayitYazici().ac(c.dosya, klasor, false, [this](Hata h) {
    KilitTut kilit(mu);
    gunluk("sesli mesaj açılamadı: {}", h.mesaj);
  });

  for (const auto& g : c.bacaklar) {
    if (!g->cihazBacagi() || g->durum != BacakDurumu::konusuyor) continue;
    Mesaj m = mesaj("baglandi");
    m.cagri = c.no;
    m.jeton = g->jeton;
    m.durum = "sesli";
    gonder(*g, std::move(m));
  }
  zamanlaKilitli(c, saniyeden(ayarAlani.ayar.sesliSure), [this](Cagri& c) { mu.tutuldu(); bitirKilitli(c); });
  toparlaKilitli(c);
}

Hata Santral::karsilamaKaydiKilitli(const std::shared_ptr<Baglanti>& b) {
  // Every greeting recording writes the same temporary file: one at a time.
  for (const auto& [no, c] : cagriAlani.cagrilar)
    if (c->tur == CagriTuru::karsilama) return "karşılama kaydı zaten sürüyor";
  Cagri& c = yeniCagriKilitli(CagriTuru::karsilama);
  c.kimden = b->cihazId;
  auto cihaz = bacakEkleKilitli(c, b, BacakDurumu::konusuyor);
  auto kaydedici = bacakEkleKilitli(c, nullptr, BacakDurumu::konusuyor);
  Ornekler sinyal = bip();
  kaydedici->oynat.assign(sinyal.begin(), sinyal.end());
  // The samples become the greeting without reading the file back. A file that cannot
  // be made ends the call.
  kaydedici->kayit = kayitYazici().ac(yolBirlestir(veriKlasoru(), "karsilama.wav"), {}, true,
                                      [this, no = c.no, k = std::weak_ptr<Bacak>(kaydedici)](Hata h) {
                                        KilitTut kilit(mu);
                                        gunluk("karşılama kaydı açılamadı: {}", h.mesaj);
                                        auto it = cagriAlani.cagrilar.find(no);
                                        auto bacak = k.lock();
                                        if (it != cagriAlani.cagrilar.end() && bacak && bacak->c == it->second.get())
                                          bitirKilitli(*it->second);
                                      });
  Mesaj m = mesaj("cagri");
  m.cagri = c.no;
  m.jeton = cihaz->jeton;
  b->gonder(std::move(m));
  zamanlaKilitli(c, saniyeden(ayarAlani.ayar.sesliSure), [this](Cagri& c) { mu.tutuldu(); bitirKilitli(c); });
  return {};
}

void Santral::gecmisYazKilitli(const Cagri& c) {
  if (c.tur == CagriTuru::oda || c.tur == CagriTuru::karsilama || c.kimden.empty()) return;
  GecmisKaydi k;
  k.zaman = rfc3339(c.basla);
  k.kimden = c.kimden;
  k.ad = cihazAdiKilitli(c.kimden);
  k.hedef = c.hedef;
  k.hat = c.hat;
  k.acan = c.acan;
  if (!c.yz.empty()) {
    k.yon = "giden";
    const std::string_view ad = yzAdi(c.yz);
    k.ad = "Yapay zekâ (" + std::string(ad.empty() ? std::string_view(c.yz) : ad) + ")";
  } else if (cihazBulKilitli(c.kimden)) {
    bool disari = !c.hedef.empty() && !cihazBulKilitli(c.hedef) && c.hedef != "71" && c.hedef != "72" && c.hedef != "73";
    k.yon = disari ? "giden" : "ic";
  } else {
    k.yon = "gelen";
  }
  k.sonuc = "cevapsiz";
  if (c.acildi != SistemSaati::time_point{}) {
    k.sonuc = "acildi";
    k.sure = std::chrono::duration<double>(SistemSaati::now() - c.acildi).count();
  }
  if (c.tur == CagriTuru::sesli) {
    k.sonuc = "sesli";
    k.sesli = sonParca(c.dosya);
  }
  k.kayit = c.kayitD;

  // Appended by the ordered writer after the lock. The devices' "bitti" and the answers
  // queued after this wait until the line is written, and gecmis() waits for it too.
  std::string satir = jsonYaz(k) + "\n";
  const std::size_t boy = satir.size();
  siraliYazici_->koy({}, boy, [this, satir = std::move(satir)] {
    const std::string yol = yolBirlestir(veriKlasoru(), "gecmis.jsonl");
    diskteKilitYok("geçmiş ekle", yol.c_str());
    {
      std::lock_guard dosyaKilidi(gecmisMu);
      struct stat st{};
      if (::stat(yol.c_str(), &st) == 0 && st.st_size > kGecmisSiniri)
        ::rename(yol.c_str(), yolBirlestir(veriKlasoru(), "gecmis.1.jsonl").c_str());
    }
    int fd = ::open(yol.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
      gunluk("geçmiş yazılamadı: open {}: {}", yol, std::strerror(errno));
      return;
    }
    if (::write(fd, satir.data(), satir.size()) != static_cast<ssize_t>(satir.size()))
      gunluk("geçmiş yazılamadı: write {}: {}", yol, std::strerror(errno));
    ::close(fd);
  });
}

std::vector<GecmisKaydi> Santral::gecmis(std::size_t n) const {
  // Records queued before this call (a call that has ended) are written first.
  siraliYazici_->bekle();
  // Both files are opened together, between rotations: an open file keeps its records
  // whatever is renamed afterwards, so no record is read twice or missed.
  int fd[2];
  {
    std::lock_guard dosyaKilidi(gecmisMu);
    fd[0] = ::open(yolBirlestir(veriKlasoru(), "gecmis.jsonl").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    fd[1] = ::open(yolBirlestir(veriKlasoru(), "gecmis.1.jsonl").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  }
  std::vector<GecmisKaydi> sonuc;
  for (int f : fd) {
    if (f < 0) continue;  // a file that cannot be opened contributes nothing
    std::vector<GecmisKaydi> dosyadaki;
    // An overlong line is skipped; the records after it still count.
    if (sonuc.size() < n)
      (void)satirlariOku(f, kEnUzunGecmisSatiri, [&](std::string_view satir) {
        GecmisKaydi k;
        if (!jsonOku(satir, k)) dosyadaki.push_back(std::move(k));
      });
    ::close(f);
    for (auto it = dosyadaki.rbegin(); it != dosyadaki.rend() && sonuc.size() < n; ++it) sonuc.push_back(std::move(*it));
  }
  return sonuc;
}

}  // namespace santral
