// Call recordings, voicemail, the voicemail greeting and the call history.
#include <algorithm>
#include <cstring>

#include "santral/arama.h"
#include "santral/cagri_bul.h"
#include "santral/kayit.h"
#include "santral/santral.h"
#include "santral/temel/dosya.h"
#include "santral/temel/satir_dosyasi.h"
#include "santral/temel/zaman.h"
#include "santral/yapayzeka.h"

namespace santral {
namespace {

// Checked before each append: a history file of exactly 2,097,152 bytes still takes one more line,
// and the first line after that starts a new file.
constexpr std::uint64_t kGecmisSiniri = 2'097'152;
constexpr std::size_t kEnUzunGecmisSatiri = 65'536;

// Keeps '+', ASCII digits and letters; every other byte becomes '_'.
std::string dosyaAdiParcasi(const std::string& metin) {
  // An unknown caller still gets a name part, so the file name never has an empty field.
  if (metin.empty()) return "bilinmiyor";
  std::string o = metin;
  for (char& ch : o) {
    // Works byte by byte: "+90 555" becomes "+90_555", and a letter that takes two bytes in UTF-8
    // becomes two underscores. '/' and '.' are replaced too, so a caller's number cannot add a
    // folder level to the path.
    unsigned char u = static_cast<unsigned char>(ch);
    if (!(u == '+' || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z'))) ch = '_';
  }
  return o;
}

// Only `birinci` is cleaned here. `ikinci` goes in as it stands, so the caller must pass something
// fit for a file name: a call number, or a name already run through dosyaAdiParcasi.
std::string wavAdi(const std::string& birinci, const std::string& ikinci) {
  return dosyaZamani(SistemSaati::now()) + "_" + dosyaAdiParcasi(birinci) + "_" + ikinci + ".wav";
}

// Without a '/' rfind gives npos, which wraps to 0 when 1 is added, so the whole string is
// returned.
std::string sonParca(const std::string& yol) { return yol.substr(yol.rfind('/') + 1); }

// Fractions are kept down to the millisecond and the rest is cut off: 2.5 gives 2500 ms.
std::chrono::milliseconds saniyeden(double sn) {
  return std::chrono::milliseconds(static_cast<long long>(sn * 1000.0));
}

}  // namespace

// An empty line list means every line is recorded, not none.
bool kayitGerekKilitli(const Santral& s, int hat) {
  return s.ayarAlani.ayar.kayit && !s.Telefonda &&
         (s.ayarAlani.ayar.kayitHatlar.empty() ||
          std::find(s.ayarAlani.ayar.kayitHatlar.begin(), s.ayarAlani.ayar.kayitHatlar.end(), hat) != s.ayarAlani.ayar.kayitHatlar.end());
}

std::string kayitKlasoruKilitli(const Santral& s) {
  return s.ayarAlani.ayar.kayitKlasor.empty() ? yolBirlestir(s.veriKlasoru(), "kayitlar") : s.ayarAlani.ayar.kayitKlasor;
}

// An existing handle, even of a paused recording, blocks a second open, so repeated calls do not
// start another file.
void kayitBaslatKilitli(Santral& s, Cagri& c) {
  if (kayitGerekKilitli(s, c.hat) && !c.kayit && c.tur == CagriTuru::normal) kayitAcKilitli(s, c);
}

void kayitAcKilitli(Santral& s, Cagri& c) {
  const std::string klasor = kayitKlasoruKilitli(s);
  const std::string ad = wavAdi(c.kimden, c.no);
  // The folder and the file are made by the recording thread. When that fails, the call
  // (if it still records into this file) stops recording and its phones are told.
  auto kayit = std::make_shared<KayitTutamagi>();
  *kayit = s.kayitYazici().ac(yolBirlestir(klasor, ad), klasor, false, [&s, no = c.no, kayit](Hata h) {
    // The caller holds s.mu until *kayit has been assigned, so once this lock is taken the handle
    // compared below is filled in, however early the open fails.
    KilitTut kilit(s.mu);
    s.gunluk("kayıt açılamadı: {}", h.mesaj);
    // The call is looked up again by number because it may have ended in the meantime. Comparing
    // handles leaves a newer recording of the same call alone.
    auto it = s.cagriAlani.cagrilar.find(no);
    if (it != s.cagriAlani.cagrilar.end() && it->second->kayit == *kayit) {
      Cagri& c = *it->second;
      // Closing a file that never opened reports `acildi` false, so kayitKapatKilitli logs no
      // second error.
      kayitKapatKilitli(s, c.kayit);
      c.kayitD.clear();
      kayitBildirKilitli(s, c);
    }
    kayit->reset();
  });
  // Frames may be queued on the handle at once, before the file exists: the open is ahead of them
  // in the same queue.
  c.kayit = *kayit;
  c.kayitD = ad;
  c.kayitDur = false;
}

// The queued entry holds its own copy of the handle, so `k` can be reset here while the file is
// still waiting to be finished. A second call on the same handle variable does nothing.
void kayitKapatKilitli(Santral& s, KayitTutamagi& k) {
  if (!k) return;
  s.kayitYazici().kapat(k, [&s](KayitSonu son) {
    if (!son.acildi || !son.hata) return;
    KilitTut kilit(s.mu);
    s.gunluk("kayıt kapatılamadı: {}", son.hata.mesaj);
  });
  k.reset();
}

// Lets a device in the call switch its recording on or off. Returns the refusal text, or an empty
// Hata when done.
Hata kayitDegistirKilitli(Santral& s, const std::shared_ptr<Baglanti>& b, const std::string& no, bool ac) {
  const auto bulunan = cagriBulKilitli(s, no);
  if (!bulunan) return kGorusmeYok;
  Cagri& c = *bulunan;
  // The request must come over a connection that has a leg in this call, either talking or
  // holding; a leg in another state does not count.
  bool icinde = std::any_of(c.bacaklar.begin(), c.bacaklar.end(), [&](const auto& g) {
    return g->cihazBacagi() && g->baglanti == b &&
           (g->durum == BacakDurumu::konusuyor || g->durum == BacakDurumu::bekletti);
  });
  if (!icinde) return "bu görüşmede değilsiniz";
  if (s.Telefonda) return "kayıt yalnız santral bilgisayardayken yapılır";
  if (c.tur != CagriTuru::normal) return "bu görüşme kaydedilemez";
  if (ac && !c.kayit) {
    kayitAcKilitli(s, c);
  } else {
    // Stopping only sets the pause flag and keeps the file open, so switching on again continues
    // in the same file instead of opening a second one.
    c.kayitDur = !ac;
  }
  s.gunluk("kayıt {}: {} ({})", ac ? "başladı" : "durdu", c.no, b->cihazId);
  kayitBildirKilitli(s, c);
  return {};
}

void kayitBildirKilitli(Santral& s, Cagri& c) {
  for (const auto& g : c.bacaklar) {
    if (!g->cihazBacagi()) continue;
    Mesaj m = mesaj("kayit");
    m.cagri = c.no;
    m.durum = c.kayitta() ? "acik" : "kapali";
    s.gonder(*g, std::move(m));
  }
}

// Turns a call into voicemail: silences the ringing phones, answers the GSM side, then adds a leg
// without a connection that plays the greeting and the beep and holds the recording. With
// `yalnizBip` the greeting is left out.
void sesliMesajKilitli(Santral& s, Cagri& c, const std::string& sahip, bool yalnizBip) {
  s.calanlariSusturKilitli(c, false);
  s.gsmCevaplaKilitli(c);
  c.tur = CagriTuru::sesli;
  c.sesliKime = sahip;
  c.yer.clear();
  const std::string klasor = yolBirlestir(s.veriKlasoru(), "sesli_mesajlar");
  // `sahip` is cleaned here because wavAdi does not clean its second part.
  c.dosya = yolBirlestir(klasor, wavAdi(c.kimden, dosyaAdiParcasi(sahip)));

  auto kaydedici = s.bacakEkleKilitli(c, nullptr, BacakDurumu::konusuyor);
  if (!yalnizBip) kaydedici->oynat.ekle(s.sesAlani.karsilama);
  kaydedici->oynat.ekle(bip());
  // A failed open is only logged; unlike the greeting recording, the call goes on until it is
  // ended or the time limit below runs out.
  kaydedici->kayit = s.kayitYazici().ac(c.dosya, klasor, false, [&s](Hata h) {
    KilitTut kilit(s.mu);
    s.gunluk("sesli mesaj açılamadı: {}", h.mesaj);
  });

  for (const auto& g : c.bacaklar) {
    if (!g->cihazBacagi() || g->durum != BacakDurumu::konusuyor) continue;
    Mesaj m = mesaj("baglandi");
    m.cagri = c.no;
    m.jeton = g->jeton;
    m.durum = "sesli";
    s.gonder(*g, std::move(m));
  }
  // Caps the message at `sesliSure` seconds, after which the call is ended.
  s.zamanlaKilitli(c, saniyeden(s.ayarAlani.ayar.sesliSure), [&s](Cagri& c) { s.mu.tutuldu(); s.bitirKilitli(c); });
  s.toparlaKilitli(c);
}

// Makes a call of two legs, the device and a recorder without a connection, so that what the
// device says reaches the file. Only one such call may exist at a time.
Hata karsilamaKaydiKilitli(Santral& s, const std::shared_ptr<Baglanti>& b) {
  // Every greeting recording writes the same temporary file: one at a time.
  for (const auto& [no, c] : s.cagriAlani.cagrilar)
    if (c->tur == CagriTuru::karsilama) return "karşılama kaydı zaten sürüyor";
  Cagri& c = s.yeniCagriKilitli(CagriTuru::karsilama);
  c.kimden = b->cihazId;
  auto cihaz = s.bacakEkleKilitli(c, b, BacakDurumu::konusuyor);
  auto kaydedici = s.bacakEkleKilitli(c, nullptr, BacakDurumu::konusuyor);
  kaydedici->oynat.ekle(bip());
  // The samples become the greeting without reading the file back. A file that cannot
  // be made ends the call.
  kaydedici->kayit = s.kayitYazici().ac(yolBirlestir(s.veriKlasoru(), "karsilama.wav"), {}, true,
                                      [&s, no = c.no, k = std::weak_ptr<Bacak>(kaydedici)](Hata h) {
                                        // The leg is held weakly, so this callback does not keep
                                        // it alive. The call is ended only if it is still listed
                                        // and the leg still belongs to it.
                                        KilitTut kilit(s.mu);
                                        s.gunluk("karşılama kaydı açılamadı: {}", h.mesaj);
                                        auto it = s.cagriAlani.cagrilar.find(no);
                                        auto bacak = k.lock();
                                        if (it != s.cagriAlani.cagrilar.end() && bacak && bacak->c == it->second.get())
                                          s.bitirKilitli(*it->second);
                                      });
  Mesaj m = mesaj("cagri");
  m.cagri = c.no;
  m.jeton = cihaz->jeton;
  b->gonder(std::move(m));
  s.zamanlaKilitli(c, saniyeden(s.ayarAlani.ayar.sesliSure), [&s](Cagri& c) { s.mu.tutuldu(); s.bitirKilitli(c); });
  return {};
}

// Builds the history line while the call is still intact under the lock; rooms, greeting
// recordings and calls without a caller leave no record.
void gecmisYazKilitli(Santral& s, const Cagri& c) {
  if (c.tur == CagriTuru::oda || c.tur == CagriTuru::karsilama || c.kimden.empty()) return;
  GecmisKaydi k;
  k.zaman = rfc3339(c.basla);
  k.kimden = c.kimden;
  k.ad = cihazAdiKilitli(s, c.kimden);
  k.hedef = c.hedef;
  k.hat = c.hat;
  k.acan = c.acan;
  if (!c.yz.empty()) {
    k.yon = "giden";
    const std::string_view ad = yzAdi(c.yz);
    k.ad = "Yapay zekâ (" + std::string(ad.empty() ? std::string_view(c.yz) : ad) + ")";
  } else if (s.cihazBulKilitli(c.kimden)) {
    // A device's call counts as outgoing only when its target is given, is not another device and
    // is not 71, 72 or 73; otherwise it is internal.
    bool disari = !c.hedef.empty() && !s.cihazBulKilitli(c.hedef) && c.hedef != "71" && c.hedef != "72" && c.hedef != "73";
    k.yon = disari ? "giden" : "ic";
  } else {
    k.yon = "gelen";
  }
  k.sonuc = "cevapsiz";
  // A default time point means the call was never answered, so the result stays "cevapsiz" and no
  // duration is set.
  if (c.acildi != SistemSaati::time_point{}) {
    k.sonuc = "acildi";
    k.sure = std::chrono::duration<double>(SistemSaati::now() - c.acildi).count();
  }
  // Comes after the answered check on purpose: voicemail replaces "acildi" as the result but keeps
  // the duration set there.
  if (c.tur == CagriTuru::sesli) {
    k.sonuc = "sesli";
    k.sesli = sonParca(c.dosya);
  }
  k.kayit = c.kayitD;

  // Appended by the ordered writer after the lock. The devices' "bitti" and the answers
  // queued after this wait until the line is written, and gecmis() waits for it too.
  std::string satir = jsonYaz(k) + "\n";
  // Read before the call below, because the capture moves `satir` away and the order in which
  // arguments are evaluated is not fixed.
  const std::size_t boy = satir.size();
  s.siraliYazici().koy({}, boy, [&s, satir = std::move(satir)] {
    const std::string yol = yolBirlestir(s.veriKlasoru(), "gecmis.jsonl");
    diskteKilitYok("geçmiş ekle", yol.c_str());
    {
      // gecmis() reads both files with this same mutex, so the rename cannot fall between its two
      // reads.
      std::lock_guard dosyaKilidi(s.gecmisMu);
      if (auto st = dosyaDurumu(yol); st && st->boy > kGecmisSiniri)
        (void)yenidenAdlandir(yol, yolBirlestir(s.veriKlasoru(), "gecmis.1.jsonl"));
    }
    if (Hata h = dosyayaEkle(yol, satir)) s.gunluk("geçmiş yazılamadı: {}", h.mesaj);
  });
}

std::vector<GecmisKaydi> Santral::gecmis(std::size_t n) const {
  // Records queued before this call (a call that has ended) are written first.
  siraliYazici_->bekle();
  return sonKayitlar<GecmisKaydi>(yolBirlestir(veriKlasoru(), "gecmis.jsonl"), yolBirlestir(veriKlasoru(), "gecmis.1.jsonl"),
                                  gecmisMu, kEnUzunGecmisSatiri, n);
}

}  // namespace santral
