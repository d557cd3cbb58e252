// Settings changes and device administration from the management service. Each change
// takes s.ayarMu and then the exchange's lock itself; ayar.json is written between.
#include "santral/yonetim_ayar.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "santral/esleme.h"
#include "santral/karsilama.h"
#include "santral/santral.h"
#include "santral/sms_hat.h"
#include "santral/temel/bicim.h"
#include "santral/temel/desen.h"
#include "santral/temel/dosya.h"
#include "santral/yapayzeka.h"

namespace santral {
namespace {

bool hatGecerliMi(int hat) { return hat >= 1 && hat <= kHatSayisi; }

bool cihazVar(const Ayar& a, const std::string& id) {
  return std::any_of(a.cihazlar.begin(), a.cihazlar.end(), [&](const Cihaz& c) { return c.id == id; });
}

// Creates and removes a temporary file in the folder, proving that recordings can be written.
Hata klasoreYazilabilir(const std::string& klasor) {
  auto ad = benzersizDosya(klasor, "kvx-deneme-");
  if (!ad) return ad.error();
  (void)dosyaSil(*ad);
  return {};
}

// The checks of a candidate, in order; the first failure is returned. Maps are checked
// whether or not the body changed them, so a stored entry that names a device which no
// longer exists blocks every change until it is corrected. `mevcut` is the live settings
// the candidate was built from. The new recording folder's check touches the disk: denetle
// stops before it and sets `klasor`; klasorDenetle runs it, then denetleSon the rest.
Hata denetle(const Ayar& mevcut, const Ayar& aday, std::string& klasor) {
  for (const auto& [hat, idler] : aday.hatErisim) {
    if (!hatAnahtariGecerli(hat)) return hatYok(hat);
    for (const std::string& id : idler)
      if (!cihazVar(aday, id)) return fmt::format("hat erişiminde {} diye bir cihaz yok", id);
  }

  for (int hat : aday.kayitHatlar)
    if (hat != 0 && !hatGecerliMi(hat)) return fmt::format("kayıt hattı {} yok", hat);

  if (aday.kayitKlasor != mevcut.kayitKlasor && !aday.kayitKlasor.empty()) {
    const std::string& yeni = aday.kayitKlasor;
    // Full in this system's sense: from "/" here, from a drive or a share on Windows.
    if (!yolDan(yeni).is_absolute()) return "kayıt klasörü tam yol olmalı (ör. D:\\Kayıtlar)";
    // A NUL byte would cut the path the system sees short of the path that is stored.
    if (yeni.find('\0') != std::string::npos) return "kayıt klasörü açılamadı: yolda NUL karakteri var";
    klasor = yeni;
  }
  return {};
}

// A new recording folder is made here, without the lock, and stays even when a later
// check fails.
Hata klasorDenetle(const std::string& klasor) {
  if (Hata h = klasorYap(klasor)) return sar("kayıt klasörü açılamadı", h);
  if (Hata h = klasoreYazilabilir(klasor)) return sar("kayıt klasörüne yazılamıyor", h);
  return {};
}

Hata denetleSon(const Ayar& mevcut, const Ayar& aday, const MuzikOkumasi* muzik) {
  if (Hata h = karsilamaDenetle(aday)) return h;
  // Checked only when changed: an AI setting stored before a check was tightened must not
  // block every other change.
  if (aday.yapayZeka != mevcut.yapayZeka)
    if (Hata h = yzAyarDenetle(aday.yapayZeka)) return h;

  for (const auto& [hat, adimlar] : aday.sira) {
    if (!hatAnahtariGecerli(hat)) return hatYok(hat);
    for (const SiraAdimi& adim : adimlar) {
      if (!(adim.sure > 0 && adim.sure <= 600)) return "çalma süresi 0-600 sn arasında olmalı";
      for (const std::string& id : adim.idler)
        if (!cihazVar(aday, id)) return fmt::format("çalma sırasında {} diye bir cihaz yok", id);
    }
  }

  for (double sure : {aday.calmaSure, aday.parkSure, aday.parkHerkesSure, aday.sesliSure})
    if (!(sure > 0 && sure <= 3600)) return "süreler 0-3600 sn arasında olmalı";

  for (const auto& [hat, ad] : aday.hatAdlari)
    if (!hatAnahtariGecerli(hat) || boslukKirp(ad).empty() || !enFazlaKarakter(ad, 20))
      return fmt::format("hat adı 1-20 harf olmalı (hat 1-{})", kHatSayisi);

  for (const auto& [hat, yon] : aday.smsYon) {
    if (!hatAnahtariGecerli(hat)) return hatYok(hat);
    for (const auto* liste : {&yon.sms, &yon.kod})
      for (const std::string& id : *liste)
        if (!cihazVar(aday, id)) return fmt::format("SMS yönünde {} diye bir cihaz yok", id);
  }

  for (int hat : aday.ajanHatlar)
    if (!hatGecerliMi(hat)) return fmt::format("ajan hattı {} yok (1-{})", hat, kHatSayisi);

  if (aday.gunlukSms < 0) return "günlük SMS sınırı eksi olamaz";
  if (!(aday.gunlukDisDk >= 0)) return "günlük sınır eksi olamaz";

  if (aday.muzik != mevcut.muzik && !aday.muzik.empty()) {
    if (aday.muzik.find('\0') != std::string::npos) return "bekletme müziği: yolda NUL karakteri var";
    // The file was read before the lock was taken (ayarDegistir).
    if (!muzik || muzik->ayar != aday.muzik || !muzik->ornekler)
      return "bekletme müziği: dosya okunmadan değiştirilemez";
    if (!*muzik->ornekler) return sar("bekletme müziği", muzik->ornekler->error());
  }
  return {};
}

// The device list as approvals build it: four-digit numbers, each once, one main phone at
// most, names of at most 40 characters, every phone but the computer's own with a key of
// its own.
Hata cihazlarDenetle(const Ayar& a) {
  std::set<std::string> idler, anahtarlar;
  std::string ana;
  for (const Cihaz& c : a.cihazlar) {
    if (!uyar(Desen::CihazNo, c.id)) return fmt::format("cihaz numarası 4 haneli bir sayı olmalı: {}", tirnakla(c.id));
    if (!idler.insert(c.id).second) return fmt::format("{} iki cihazda", c.id);
    if (!enFazlaKarakter(c.ad, 40)) return fmt::format("{} cihazının adı 40 harften uzun", c.id);
    if (c.ana) {
      if (!ana.empty()) return fmt::format("iki ana telefon var: {} ve {}", ana, c.id);
      ana = c.id;
    }
    if (c.yerel) continue;
    if (c.anahtar.empty()) return fmt::format("{} cihazının anahtarı yok", c.id);
    if (!anahtarlar.insert(c.anahtar).second) return fmt::format("{} cihazının anahtarı başka bir cihazda da var", c.id);
  }
  return {};
}

std::vector<Cihaz>::iterator cihazKonumu(Santral& s, const std::string& id) REQUIRES(s.mu) {
  return std::find_if(s.ayarAlani.ayar.cihazlar.begin(), s.ayarAlani.ayar.cihazlar.end(), [&](const Cihaz& c) { return c.id == id; });
}

}  // namespace

Ayar ayarKopyasi(Santral& s) {
  KilitTut kilit(s.mu);
  return s.ayarAlani.ayar;
}

Ayar anahtarsizAyar(Santral& s) {
  Ayar kopya = ayarKopyasi(s);
  for (Cihaz& c : kopya.cihazlar) c.anahtar.clear();
  return kopya;
}

namespace {
Hata ayarUygula(Santral& s, const AyarGovdesi& govdeYap, MuzikOkumasi* muzik) EXCLUDES(s.mu);
}  // namespace

Hata ayarDegistirOkunmus(Santral& s, std::string_view ham, MuzikOkumasi* muzik) {
  return ayarUygula(s, [ham](const Ayar&) -> Sonuc<std::string> { return std::string(ham); }, muzik);
}

Hata ayarDegistirIle(Santral& s, const AyarGovdesi& govde) { return ayarUygula(s, govde, nullptr); }

Hata butunAyarDenetle(const Ayar& aday, const MuzikOkumasi* muzik) {
  // Checked as a change from the defaults: what is checked only when it changes is
  // checked whenever it differs from them.
  const Ayar varsayilan;
  std::string klasor;
  if (Hata h = denetle(varsayilan, aday, klasor)) return h;
  // The folder is a path on the machine the settings were made on; it is not made or
  // tried before the owner agrees, so such settings bring none.
  if (!klasor.empty()) return "kayıt klasörü başka bir bilgisayarın yolu; taşıdıktan sonra Ayarlar'dan seçin";
  if (Hata h = cihazlarDenetle(aday)) return h;
  return denetleSon(varsayilan, aday, muzik);
}

Hata ayarDegistir(Santral& s, std::string_view ham, const std::function<Hata(const Ayar& mevcut)>& bekci) {
  // A new hold-music file is read and decoded here, without the lock; the change itself
  // keeps the order of its checks.
  MuzikOkumasi muzik;
  Json govde;
  if (!jsonAyristir(ham, govde) && govde.is_object())
    if (const Json* deger = json_ic::uyeBul(govde, "muzik"); deger && deger->is_string()) {
      muzik.ayar = deger->get<std::string>();
      if (!muzik.ayar.empty() && muzik.ayar.find('\0') == std::string::npos) muzik.ornekler = s.muzikOku(muzik.ayar);
    }
  return ayarUygula(
      s,
      [&](const Ayar& mevcut) -> Sonuc<std::string> {
        if (bekci)
          if (Hata h = bekci(mevcut)) return basarisiz(std::move(h));
        return std::string(ham);
      },
      &muzik);
}

namespace {

// Save before apply, without the disk under `mu`. s.ayarMu, held throughout, keeps every
// other change of the settings out, so a copy taken under `mu` stays the live settings
// until this change is applied: the candidate is built, checked and encoded on that copy
// without `mu`, saved, and only the apply takes `mu` again. The file therefore always
// holds the newest change.
Hata ayarUygula(Santral& s, const AyarGovdesi& govdeYap, MuzikOkumasi* muzik) {
  std::lock_guard ayarKilidi(s.ayarMu);
  const Ayar mevcut = ayarKopyasi(s);
  auto ham = govdeYap(mevcut);
  if (!ham) return ham.error();
  Json govde;
  if (Hata h = jsonAyristir(*ham, govde)) return h;
  // Keys are matched as the decoder matches them (ASCII case ignored), so a map counts as
  // given exactly when the decoder filled it. A key present with null empties its map.
  auto verildi = [&](std::string_view ad) { return govde.is_object() && json_ic::uyeBul(govde, ad) != nullptr; };

  // The candidate is a deep copy; the five maps start empty so that a map given in the
  // body replaces the current one instead of gaining entries. Nested records decode over
  // the current values (keys the body leaves out keep theirs), lists are replaced.
  Ayar aday = mevcut;
  aday.sira.clear();
  aday.hatAdlari.clear();
  aday.smsYon.clear();
  aday.hatErisim.clear();
  aday.karsilama.clear();
  if (Hata h = coz(govde, aday)) return h;
  if (!verildi("sira")) aday.sira = mevcut.sira;
  if (!verildi("hat_adlari")) aday.hatAdlari = mevcut.hatAdlari;
  if (!verildi("sms_yon")) aday.smsYon = mevcut.smsYon;
  if (!verildi("hat_erisim")) aday.hatErisim = mevcut.hatErisim;
  if (!verildi("karsilama")) aday.karsilama = mevcut.karsilama;
  // Devices change only through approval, deletion and permission changes.
  aday.cihazlar = mevcut.cihazlar;

  std::string klasor;
  if (Hata h = denetle(mevcut, aday, klasor)) return h;
  if (!klasor.empty())
    if (Hata h = klasorDenetle(klasor)) return h;
  if (Hata h = denetleSon(mevcut, aday, muzik)) return h;
  if (Hata h = ayarMetniYaz(s.veriKlasoru(), ayarMetni(aday))) return h;

  const bool muzikDegisti = aday.muzik != mevcut.muzik;
  const bool ajanDegisti = verildi("ajan_hatlar") && aday.ajanHatlar != mevcut.ajanHatlar;
  const std::vector<int> ajanHatlar = aday.ajanHatlar;
  Json hatAyari = hatAyariGovdesi(aday);  // the devices are the live ones (s.ayarMu)
  std::shared_ptr<Baglanti> ana;
  std::vector<HatBilgi> hatlar;
  {
    KilitTut kilit(s.mu);
    // Apply in place, so every holder of the record sees the new values. The live device
    // list is swapped back rather than copied: its records keep their addresses. The old
    // records are freed after the lock.
    std::swap(aday.cihazlar, s.ayarAlani.ayar.cihazlar);
    std::swap(aday, s.ayarAlani.ayar);
    if (verildi("hat_adlari") || verildi("hat_erisim") || verildi("sms_yon")) s.izinleriYenileKilitli();
    // The sounds in memory already match the other settings; only a new music changes.
    if (muzikDegisti) s.muzikKoyKilitli(s.ayarAlani.ayar.muzik.empty() ? std::nullopt : std::move(muzik->ornekler));
    ana = anaBaglantiKilitli(s);
    if (ana) hatlar = s.hatAlani.hatlar;
  }
  // The line settings go to the main phone, encoded without the lock: queued without
  // waiting; a full queue closes its connection.
  if (ana) ana->gonder(hatAyariMesaji(std::move(hatAyari), hatlar));
  if (ajanDegisti) s.gunluk("ajanların görebildiği hatlar: {}", artiV(ajanHatlar));
  s.gunluk("ayar değişti");
  return {};
}

}  // namespace

Hata onayla(Santral& s, const OnayIstegi& istek) {
  // Save before apply, as in ayarDegistirOkunmus: checked under `mu`, encoded and saved
  // without it, applied under it again; s.ayarMu keeps the device list unchanged between.
  std::lock_guard ayarKilidi(s.ayarMu);
  Cihaz yeni;
  {
    KilitTut kilit(s.mu);
    auto bekleyen = s.cihazAlani.bekleyen.find(istek.parmak);
    if (bekleyen == s.cihazAlani.bekleyen.end()) return "bu parmak iziyle onay bekleyen cihaz yok";
    if (!uyar(Desen::CihazNo, istek.id)) return "ID 4 haneli bir sayı olmalı";
    if (s.cihazBulKilitli(istek.id)) return fmt::format("{} başka bir cihazda", istek.id);
    if (istek.ana)
      for (const Cihaz& c : s.ayarAlani.ayar.cihazlar)
        if (c.ana) return fmt::format("ana telefon zaten {}", c.id);

    const std::shared_ptr<Baglanti>& b = bekleyen->second;
    std::string ad = boslukKirp(istek.ad);
    if (ad.empty()) ad = b->ad;
    ad = ilkKarakterler(ad, 40);
    yeni = Cihaz{istek.id, ad, b->anahtar, istek.ana, false, istek.izin};
  }
  Ayar aday = ayarKopyasi(s);
  aday.cihazlar.push_back(yeni);
  if (Hata h = ayarMetniYaz(s.veriKlasoru(), ayarMetni(aday))) return h;  // the phone keeps waiting
  if (s.Telefonda) adresDosyasiniOku(s);  // for the welcome message, read before the lock

  KilitTut kilit(s.mu);
  s.ayarAlani.ayar.cihazlar.push_back(yeni);
  s.gunluk("cihaz onaylandı: {} {} ({})", yeni.id, yeni.ad, istek.parmak);
  // A phone that went away during the save logs in with its key when it comes back.
  auto bekleyen = s.cihazAlani.bekleyen.find(istek.parmak);
  if (bekleyen == s.cihazAlani.bekleyen.end() || bekleyen->second->anahtar != yeni.anahtar) return {};
  std::shared_ptr<Baglanti> b = bekleyen->second;
  s.cihazAlani.bekleyen.erase(bekleyen);
  s.girisYapKilitli(b, s.ayarAlani.ayar.cihazlar.back());
  return {};
}

std::optional<std::string> yerelNumara(const Ayar& a) {
  if (!cihazVar(a, "1002")) return "1002";
  for (int no = 1000; no <= 1099; ++no)
    if (std::string id = std::to_string(no); !cihazVar(a, id)) return id;
  return std::nullopt;
}

Hata yerelGiris(Santral& s, const std::shared_ptr<Baglanti>& b) {
  // Save before apply, as in onayla; s.ayarMu keeps the device list unchanged between.
  std::lock_guard ayarKilidi(s.ayarMu);
  if (s.Telefonda) adresDosyasiniOku(s);  // for the welcome message, read before the lock
  {
    KilitTut kilit(s.mu);
    for (const Cihaz& c : s.ayarAlani.ayar.cihazlar)
      if (c.yerel) {
        s.girisYapKilitli(b, c);
        return {};
      }
  }
  Ayar aday = ayarKopyasi(s);
  auto no = yerelNumara(aday);
  if (!no) return "boş numara kalmadı";
  Cihaz yeni{*no, "Bu bilgisayar", "", false, true, Izin{.disArama = true}};
  aday.cihazlar.push_back(yeni);
  if (Hata h = ayarMetniYaz(s.veriKlasoru(), ayarMetni(aday))) return h;

  KilitTut kilit(s.mu);
  s.ayarAlani.ayar.cihazlar.push_back(std::move(yeni));
  s.gunluk("bilgisayarın telefonu eklendi: {}", *no);
  s.girisYapKilitli(b, s.ayarAlani.ayar.cihazlar.back());
  return {};
}

Hata reddetBekleyenKilitli(Santral& s, const std::string& parmak) {
  auto bekleyen = s.cihazAlani.bekleyen.find(parmak);
  if (bekleyen == s.cihazAlani.bekleyen.end()) return "bu parmak iziyle onay bekleyen cihaz yok";
  std::shared_ptr<Baglanti> b = bekleyen->second;
  s.cihazAlani.bekleyen.erase(bekleyen);
  s.gunluk("onay bekleyen cihaz reddedildi: {} ({})", parmak, b->ad);
  reddet(*b, "santral sahibi bu cihazı reddetti");
  return {};
}

namespace {

// The deletion itself, in memory.
Hata silAyarKilitli(Santral& s, const std::string& id) REQUIRES(s.mu) {
  auto konum = cihazKonumu(s, id);
  if (konum == s.ayarAlani.ayar.cihazlar.end()) return fmt::format("{} diye bir cihaz yok", id);
  const std::string ad = konum->ad;
  s.ayarAlani.ayar.cihazlar.erase(konum);

  // Emptied steps and lists stay: an empty access list leaves the line to the main phone.
  for (auto& [hat, adimlar] : s.ayarAlani.ayar.sira)
    for (SiraAdimi& adim : adimlar) std::erase(adim.idler, id);
  for (auto& [hat, yon] : s.ayarAlani.ayar.smsYon) {
    std::erase(yon.sms, id);
    std::erase(yon.kod, id);
  }
  for (auto& [hat, idler] : s.ayarAlani.ayar.hatErisim) std::erase(idler, id);

  if (auto bag = s.cihazAlani.baglar.find(id); bag != s.cihazAlani.baglar.end()) {
    std::shared_ptr<Baglanti> b = bag->second;
    b->kapat();
    s.ayrilKilitli(b);
  }
  s.gunluk("cihaz iptal edildi: {} {}", id, ad);
  return {};
}

}  // namespace

Hata cihazSil(Santral& s, const std::string& id) {
  // Applied under `mu`, saved after it; s.ayarMu keeps the saves in order.
  std::lock_guard ayarKilidi(s.ayarMu);
  {
    KilitTut kilit(s.mu);
    if (Hata h = silAyarKilitli(s, id)) return h;
  }
  return ayarMetniYaz(s.veriKlasoru(), ayarMetni(ayarKopyasi(s)));
}

Hata izinVer(Santral& s, const std::string& id, const Izin& izin, const std::function<Hata(const Izin& mevcut)>& bekci) {
  // Applied under `mu`, saved after it; s.ayarMu keeps the saves in order.
  std::lock_guard ayarKilidi(s.ayarMu);
  {
    KilitTut kilit(s.mu);
    auto konum = cihazKonumu(s, id);
    if (konum == s.ayarAlani.ayar.cihazlar.end()) return fmt::format("{} diye bir cihaz yok", id);
    if (bekci)
      if (Hata h = bekci(konum->izin)) return h;
    konum->izin = izin;
    s.gunluk("izin değişti: {} {}", id, artiV(izin));
    // A full queue closes the connection inside gonder.
    if (auto bag = s.cihazAlani.baglar.find(id); bag != s.cihazAlani.baglar.end()) bag->second->gonder(s.izinMesajiKilitli(*konum));
  }
  return ayarMetniYaz(s.veriKlasoru(), ayarMetni(ayarKopyasi(s)));
}

}  // namespace santral
