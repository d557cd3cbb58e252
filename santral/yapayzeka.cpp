#include "santral/yapayzeka.h"

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "santral/cagri_bul.h"
#include "santral/dis_hat.h"
#include "santral/kayit.h"
#include "santral/yz_openai.h"
#include "santral/yz_retell.h"
#include "santral/yz_uc.h"
#include "santral/sms_hat.h"
#include "santral/santral.h"
#include "santral/temel/bicim.h"
#include "santral/temel/desen.h"
#include "santral/yz_kasa.h"

namespace santral {
namespace {

// Whether the vault holds a key for the provider; judged from memory, as this runs under
// the lock.
bool anahtarVar(const Santral& s, std::string_view saglayici) { return s.yzKasa && s.yzKasa->varMi(saglayici); }

// "host:port" with a non-empty host (an IPv6 host in brackets) and a port 1-65535.
bool adresKapiMi(std::string_view a) {
  std::string_view host, kapi;
  if (a.starts_with('[')) {
    const auto son = a.find(']');
    if (son == std::string_view::npos || son + 1 >= a.size() || a[son + 1] != ':') return false;
    host = a.substr(1, son - 1);
    kapi = a.substr(son + 2);
  } else {
    const auto iki = a.find(':');
    if (iki == std::string_view::npos || a.find(':', iki + 1) != std::string_view::npos) return false;
    host = a.substr(0, iki);
    kapi = a.substr(iki + 1);
  }
  if (host.empty() || kapi.empty() || kapi.size() > 5) return false;
  if (kapi.find_first_not_of("0123456789") != std::string_view::npos) return false;
  const int k = std::stoi(std::string(kapi));
  return k >= 1 && k <= 65535;
}

std::shared_ptr<Bacak> gsmBacagi(const Cagri& c) {
  for (const auto& b : c.bacaklar)
    if (b->gsm) return b;
  return nullptr;
}

// The device's own leg in the call in state `durum`, or none.
std::shared_ptr<Bacak> cihazinBacagi(const Cagri& c, const Baglanti& b, BacakDurumu durum) {
  for (const auto& g : c.bacaklar)
    if (g->cihazBacagi() && g->baglanti.get() == &b && g->durum == durum) return g;
  return nullptr;
}

void bittiGonder(const Bacak& b, const std::string& no, const char* durum) {
  Mesaj m = mesaj("bitti");
  m.cagri = no;
  m.durum = durum;
  Santral::gonder(b, std::move(m));
}

Hata saglayiciCalis(Santral& s, YzUc& uc, const YzIstek& istek) {
  if (s.yzBaglantiDeneme) return s.yzBaglantiDeneme(uc, istek);
  if (istek.saglayici == "openai") return openaiCalis(s, uc, istek);
  return retellCalis(s, uc, istek);
}

// The task of one AI leg, without the lock: runs the provider link under the longest-call
// timer, then removes the leg if the call still has it.
void baglantiGorevi(Santral& s, const std::shared_ptr<Bacak>& bacak, YzUc& uc, YzIstek istek, const std::string& no,
                    double dk, std::chrono::milliseconds sure) EXCLUDES(s.mu) {
  if (s.yzKasa) istek.anahtar = s.yzKasa->anahtar(istek.saglayici);
  std::thread zamanlayici([&] {
    if (uc.durBekle(sure)) return;
    s.gunluk("{}{} en uzun süre ({} dk) doldu, kapatılıyor", kYZGunlukOnEki, no, gSayi(dk));
    uc.kapat();
  });
  Hata h = saglayiciCalis(s, uc, istek);
  uc.kapat();  // also ends the timer
  zamanlayici.join();
  if (h) s.gunluk("{}{} bağlantısı: {}", kYZGunlukOnEki, yzAdi(istek.saglayici), gunlukMetni(h.mesaj));
  KilitTut k(s.mu);
  for (const auto& [cno, c] : s.cagriAlani.cagrilar) {
    if (c.get() != bacak->c) continue;
    if (std::find(c->bacaklar.begin(), c->bacaklar.end(), bacak) == c->bacaklar.end()) break;
    Cagri& cagri = *c;  // the map entry goes when tidying ends the call
    s.cikarKilitli(bacak, false);
    s.toparlaKilitli(cagri);
    break;
  }
}

}  // namespace

Hata yzAyarDenetle(const YZAyar& a) {
  if (!a.saglayici.empty() && yzAdi(a.saglayici).empty())
    return fmt::format("bilinmeyen sağlayıcı {}", tirnakla(a.saglayici));
  if (a.hat > kHatSayisi || a.hat < 0) return fmt::format("yapay zekâ hattı 1-{} olmalı", kHatSayisi);
  if (!(a.enUzunDk >= 0 && a.enUzunDk <= 120)) return "yapay zekâ görüşmesi en çok 120 dk olabilir";
  if (!enFazlaKarakter(a.talimat, 50000)) return fmt::format("ChatGPT talimatı en çok {} karakter olabilir", 50000);
  if (!a.openaiPrompt.empty() && !uyar(Desen::PromptKimlik, a.openaiPrompt))
    return "prompt kimliği pmpt_ ile başlamalı (OpenAI Playground'daki kimlik)";
  if (!a.openaiPromptSurum.empty() && !uyar(Desen::PromptSurum, a.openaiPromptSurum))
    return "prompt sürümü yalnız rakam olmalı (boş: güncel sürüm)";
  const std::string& k = a.retellKopru;
  if (!k.empty() && (k.size() > 100 || k.find_first_of(" ;<>@\"") != std::string::npos || !adresKapiMi(k)))
    return "Retell köprüsü adres:kapı olmalı (ör. 192.168.1.55:15060)";
  if (a.retellAjan.size() > 200 || a.openaiModel.size() > 100 || a.openaiSes.size() > 50) return "yapay zekâ ayarı çok uzun";
  return {};
}

std::string_view yzAdi(std::string_view saglayici) {
  if (saglayici == "openai") return "ChatGPT";
  if (saglayici == "retell") return "Retell";
  return {};
}

Hata yzAnahtarYaz(Santral& s, std::string_view saglayici, std::string_view anahtar) {
  if (!s.yzKasa) return "anahtar kasası açılmamış";
  return s.yzKasa->yaz(saglayici, anahtar, [&s](std::string_view p, bool silindi) {
    if (silindi) s.gunluk("{}{} anahtarı silindi", kYZGunlukOnEki, yzAdi(p));
    else s.gunluk("{}{} anahtarı kaydedildi", kYZGunlukOnEki, yzAdi(p));
  });
}

Sonuc<std::string> yzHazirKilitli(const Santral& s, const Cagri& c) {
  const YZAyar& a = s.ayarAlani.ayar.yapayZeka;
  const std::string saglayici = a.saglayici.empty() ? "retell" : a.saglayici;
  const bool gsm = std::any_of(c.bacaklar.begin(), c.bacaklar.end(), [](const auto& b) { return b->gsm; });
  if (c.tur != CagriTuru::normal || !gsm) return basarisiz("yapay zekâ yalnız dış hat görüşmesine girer");
  if (yzAdi(saglayici).empty())
    return basarisiz("yapay zekâ sağlayıcısı seçilmemiş (pencerede Yapay zekâ sayfası)");
  if (saglayici == "retell" && a.retellAjan.empty()) return basarisiz("Retell ajan kimliği (agent_id) girilmemiş");
  if (!anahtarVar(s, saglayici))
    return basarisiz(fmt::format("{} anahtarı girilmemiş (pencerede Yapay zekâ sayfası)", yzAdi(saglayici)));
  if (std::any_of(c.bacaklar.begin(), c.bacaklar.end(), [](const auto& b) { return b->yz != nullptr; }))
    return basarisiz("görüşmede zaten yapay zekâ var");
  return saglayici;
}

Sonuc<std::string> yzAraKilitli(Santral& s, const std::string& numara, const std::string& saglayiciIstenen,
                                const std::map<std::string, std::string>& bilgi) {
  const Ayar& ayar = s.ayarAlani.ayar;
  const YZAyar& a = ayar.yapayZeka;
  const std::string saglayici = saglayiciIstenen.empty() ? a.saglayici : saglayiciIstenen;
  auto red = [&](Hata h) -> Sonuc<std::string> {
    s.gunluk("{}arama reddedildi ({}): {}", kYZGunlukOnEki, gunlukMetni(numara), gunlukMetni(h.mesaj));
    return basarisiz(std::move(h));
  };
  if (saglayici.empty()) return red("yapay zekâ sağlayıcısı seçilmemiş (sahip, pencerede Yapay zekâ sayfası)");
  if (yzAdi(saglayici).empty()) return red(fmt::format("bilinmeyen sağlayıcı {} (retell ya da openai)", tirnakla(saglayici)));
  if (a.hat == 0) return red("yapay zekâ aramalarının hattı seçilmemiş (sahip, pencerede Yapay zekâ sayfası)");
  if (std::find(ayar.ajanHatlar.begin(), ayar.ajanHatlar.end(), a.hat) == ayar.ajanHatlar.end())
    return red(fmt::format("{}. hat ajanlara kapalı; yalnız sahip açar", a.hat));
  if (!uyar(Desen::DisNumara, numara)) return red("numara geçersiz");
  if (numaraTuru(numara) != "normal")
    return red("yapay zekâ yalnız Türkiye'deki normal numaraları arar (yurt dışı, 0900'lü, kısa ve acil numara yok)");
  if (saglayici == "retell" && a.retellAjan.empty()) return red("Retell ajan kimliği (agent_id) girilmemiş");
  if (!anahtarVar(s, saglayici))
    return red(fmt::format("{} anahtarı girilmemiş (sahip, pencerede Yapay zekâ sayfası)", yzAdi(saglayici)));
  if (ayar.gunlukDisDk > 0 && bugunKullanimKilitli(s) >= 60 * ayar.gunlukDisDk) return red("günlük dış arama sınırı doldu");
  if (!anaBaglantiKilitli(s)) return red("ana telefon bağlı değil");
  if (gsmMesgulKilitli(s)) return red("hat meşgul (aynı anda tek dış görüşme)");
  if (bilgi.size() > 30) return red("bilgi en çok 30 alan olabilir");
  for (const auto& [ad, deger] : bilgi)
    if (!enFazlaKarakter(ad, 64) || !enFazlaKarakter(deger, 1000)) return red("bilgi alanı çok uzun");

  Cagri& c = s.yeniCagriKilitli(CagriTuru::normal);
  c.kimden = "yz";
  c.hedef = numara;
  c.hat = a.hat;
  c.yz = saglayici;
  c.yzBilgi = bilgi;
  auto gsm = s.bacakEkleKilitli(c, anaBaglantiKilitli(s), BacakDurumu::ariyor);
  gsm->gsm = true;
  gsm->giden = true;
  Mesaj m = mesaj("gsm_ara");
  m.cagri = c.no;
  m.numara = numara;
  m.hat = a.hat;
  m.jeton = gsm->jeton;
  Santral::gonder(*gsm, std::move(m));
  s.gunluk("{}{} ile arama başladı: {} (hat {}, {})", kYZGunlukOnEki, yzAdi(saglayici), numara, a.hat, c.no);
  return c.no;
}

Hata yzDevretKilitli(Santral& s, const std::shared_ptr<Baglanti>& b, const std::string& no) {
  const auto bulunan = cagriBulKilitli(s, no);
  if (!bulunan) return kGorusmeYok;
  Cagri& c = *bulunan;
  auto bacak = cihazinBacagi(c, *b, BacakDurumu::konusuyor);
  if (!bacak) return "bu görüşmede değilsiniz (bekletilen görüşme devredilemez)";
  auto saglayici = yzHazirKilitli(s, c);
  if (saglayici) {
    auto g = gsmBacagi(c);
    if (g->durum != BacakDurumu::konusuyor || c.ilkCalma)
      saglayici = basarisiz("AI'ya yalnız bağlanmış dış hat görüşmesi devredilir");
  }
  if (!saglayici) {
    s.gunluk("{}devir reddedildi ({}, {}): {}", kYZGunlukOnEki, c.no, b->cihazId, saglayici.error().mesaj);
    return saglayici.error();
  }
  c.yz = *saglayici;
  yzBaglanKilitli(s, c);
  s.cikarKilitli(bacak, false);
  bittiGonder(*bacak, c.no, "devredildi");
  s.gunluk("{}{} görüşmeyi yapay zekâya devretti ({}, {})", kYZGunlukOnEki, b->cihazId, yzAdi(c.yz), c.no);
  s.toparlaKilitli(c);
  return {};
}

Hata yzAcKilitli(Santral& s, const std::shared_ptr<Baglanti>& b, const std::string& no) {
  const auto bulunan = cagriBulKilitli(s, no);
  if (!bulunan) return kGorusmeYok;
  Cagri& c = *bulunan;
  auto bacak = cihazinBacagi(c, *b, BacakDurumu::caliyor);
  if (!bacak) return "bu görüşme sizde çalmıyor";
  auto saglayici = yzHazirKilitli(s, c);
  if (saglayici && gsmBacagi(c)->durum != BacakDurumu::gelen)
    saglayici = basarisiz("AI yalnız dış hattan gelen aramayı açar");
  if (!saglayici) {
    s.gunluk("{}AI açamadı ({}, {}): {}", kYZGunlukOnEki, c.no, b->cihazId, saglayici.error().mesaj);
    return saglayici.error();
  }
  s.zamaniDurdurKilitli(c);
  s.cikarKilitli(bacak, false);
  bittiGonder(*bacak, c.no, "devredildi");
  s.calanlariSusturKilitli(c, true);
  s.gsmCevaplaKilitli(c);
  c.ilkCalma = false;
  c.acan = "yz";
  c.acildi = SistemSaati::now();
  c.yz = *saglayici;
  yzBaglanKilitli(s, c);
  kayitBaslatKilitli(s, c);
  s.gunluk("{}{} gelen aramayı yapay zekâya açtırdı ({}, {})", kYZGunlukOnEki, b->cihazId, yzAdi(c.yz), c.no);
  return {};
}

void yzBaglanKilitli(Santral& s, Cagri& c) {
  if (std::any_of(c.bacaklar.begin(), c.bacaklar.end(), [](const auto& b) { return b->yz != nullptr; })) return;
  const YZAyar& a = s.ayarAlani.ayar.yapayZeka;
  YzIstek istek;
  istek.saglayici = c.yz;
  const auto g = gsmBacagi(c);
  istek.gelen = g && !g->giden;
  istek.numara = istek.gelen ? c.kimden : c.hedef;
  for (const HatBilgi& h : s.hatAlani.hatlar)
    if (h.no == c.hat) istek.hatNo = h.numara;
  istek.ajan = c.yzAjan.empty() ? a.retellAjan : c.yzAjan;
  istek.model = a.openaiModel;
  istek.ses = a.openaiSes;
  istek.talimat = a.talimat;
  istek.prompt = a.openaiPrompt;
  istek.promptSurum = a.openaiPromptSurum;
  istek.bilgi = c.yzBilgi;
  istek.sip = s.YZDeneme.RetellSIP;
  istek.stun = s.YZDeneme.STUN;
  istek.kopru = a.retellKopru;
  if (c.yz == "openai") {
    istek.adres = s.YZDeneme.OpenAI;
    if (!istek.bilgi.empty() && istek.prompt.empty()) {
      istek.talimat += "\n\nBu görüşmenin bilgileri:\n";
      for (const auto& [ad, deger] : istek.bilgi) istek.talimat += fmt::format("- {}: {}\n", ad, deger);
    }
  } else {
    istek.adres = s.YZDeneme.RetellAPI;
  }
  auto bacak = s.bacakEkleKilitli(c, nullptr, BacakDurumu::konusuyor);
  auto uc = std::make_shared<YzUc>(c.yz == "openai" ? kYzSinirKonusma : kYzSinirKopru);
  bacak->yz = uc;
  const double dk = a.enUzunDk > 0 ? a.enUzunDk : 10;
  const auto sure = std::chrono::duration_cast<std::chrono::milliseconds>(s.yzDakika * dk);
  if (!s.yzGorevleri) s.yzGorevleri = std::make_shared<YzGorevleri>();
  s.yzGorevleri->baslat(uc, [&s, bacak, uc, istek = std::move(istek), no = c.no, dk, sure]() mutable {
    baglantiGorevi(s, bacak, *uc, std::move(istek), no, dk, sure);
  });
}

YzGorevleri::~YzGorevleri() {
  std::unique_lock k(mu_);
  for (const auto& z : uclar_)
    if (auto uc = z.lock()) uc->kapat();
  cv_.wait(k, [this] { return calisan_ == 0; });
}

void YzGorevleri::baslat(const std::shared_ptr<YzUc>& uc, std::function<void()> is) {
  std::lock_guard k(mu_);
  std::erase_if(uclar_, [](const auto& z) { return z.expired(); });
  uclar_.push_back(uc);
  ++calisan_;
  std::thread([this, is = std::move(is)] {
    is();
    // The last touch of the exchange: its destructor waits for this.
    std::lock_guard k(mu_);
    --calisan_;
    cv_.notify_all();
  }).detach();
}

}  // namespace santral
