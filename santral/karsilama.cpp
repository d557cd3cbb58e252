// The greeting flow of a SIM line. A greeting call moves through stages (KarsilamaAsamasi):
// an announcement is played by a passive leg of the call and its end is a call timer; keys
// come from the mixing clock. Everything here runs with the exchange's lock held.
#include "santral/arama.h"
#include "santral/karsilama.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "santral/karsilama_ses.h"
#include "santral/kayit.h"
#include "santral/santral.h"
#include "santral/temel/bicim.h"
#include "santral/temel/zaman.h"
#include "santral/temel/desen.h"
#include "santral/temel/dosya.h"
#include "santral/yapayzeka.h"

namespace santral {
namespace {

using std::chrono::milliseconds;

// Declared ahead because the menu loops: ivrAktarma plays through ivrCal, whose timer runs
// ivrAnonsBitti, which can start ivrAktarma again.
void ivrAktarma(Santral& s, Cagri& c) REQUIRES(s.mu);

// The number in two characters of `s` from `i`, 0 when they are not both digits.
int ikiHane(std::string_view s, std::size_t i) {
  // Reads two characters without a length check, so the caller must guarantee that i + 1 is inside
  // the text; saatDk does so by accepting exactly five characters.
  const char a = s[i], b = s[i + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return 0;
  return (a - '0') * 10 + (b - '0');
}

bool calismaGunu(const Mesai& m, int gun) { return std::find(m.gunler.begin(), m.gunler.end(), gun) != m.gunler.end(); }

// Removes the legs that play announcements, without notice; cuts off what is playing.
void pasifleriCikar(Santral& s, Cagri& c) REQUIRES(s.mu) {
  // The loop runs over a copy, because cikarKilitli takes legs out of the call while the loop is
  // still going.
  auto kopya = c.bacaklar;
  for (const auto& b : kopya)
    if (!b->baglanti) s.cikarKilitli(b, false);
}

// The menu announcement: the line's "aktarma", else its "ici".
PaylasilanSes aktarmaSesi(const Santral& s, int hat) {
  // A line with only one of the two sounds can therefore still offer the menu; ivrBaslatKilitli
  // makes the same choice for its first announcement.
  if (auto ses = hatSesi(s, hat, sesTuru::aktarma)) return ses;
  return hatSesi(s, hat, sesTuru::ici);
}

void ivrAnonsBitti(Santral& s, Cagri& c) REQUIRES(s.mu);

// Plays `ses` to the caller in stage `asama`; its end (plus a margin) is the call's timer.
void ivrCal(Santral& s, Cagri& c, KarsilamaAsamasi asama, SesKuyrugu ses) REQUIRES(s.mu) {
  // The old player goes first, otherwise two announcements would be mixed together. The new one is
  // added with a null connection, which is the mark pasifleriCikar looks for.
  pasifleriCikar(s, c);
  c.ivr->asama = asama;
  auto oynatici = s.bacakEkleKilitli(c, nullptr, BacakDurumu::konusuyor);
  // The length is taken before the queue is moved into the leg. Multiplying as long long comes
  // before the division to keep the milliseconds: at 16000 samples a second, 24000 samples give
  // 1500 ms.
  const auto uzunluk = milliseconds(static_cast<long long>(ses.size()) * 1000 / kOrnekHizi);
  oynatici->oynat = std::move(ses);
  const milliseconds sure = uzunluk + s.karsilamaSureleri.pay;
  // The stage is not captured: ivrAnonsBitti reads it from c.ivr when the timer fires, so it acts
  // on the stage the call is in by then.
  s.zamanlaKilitli(c, sure, [&s](Cagri& c) { s.mu.tutuldu(); ivrAnonsBitti(s, c); });
}

// The caller made no usable choice. Both flags are copied first, because ivrBitirKilitli frees
// c.ivr. Voicemail is taken only out of hours and with mesaiDisiSesli set; the other combinations
// go to the ring sequence.
void ivrSure(Santral& s, Cagri& c) REQUIRES(s.mu) {
  const bool mesaide = c.ivr->mesaide;
  const bool sesliye = c.ivr->ayar.mesaiDisiSesli;
  ivrBitirKilitli(s, c);
  if (mesaide || !sesliye) hatSirasiKilitli(s, c);
  else sesliMesajKilitli(s, c, "hat" + std::to_string(c.hat), false);
}

// Chooses the next step by the stage whose sound has ended: greeting, personal-data notice and
// unreachable notice lead to the menu, the menu to a wait for a key, the out-of-hours message to
// voicemail.
void ivrAnonsBitti(Santral& s, Cagri& c) REQUIRES(s.mu) {
  if (!c.ivr) return;
  const KarsilamaAsamasi asama = c.ivr->asama;
  if (asama == KarsilamaAsamasi::karsilama || asama == KarsilamaAsamasi::kvkk ||
      asama == KarsilamaAsamasi::ulasilamiyor) {
    ivrAktarma(s, c);
  } else if (asama == KarsilamaAsamasi::aktarma) {
    pasifleriCikar(s, c);
    c.ivr->asama = KarsilamaAsamasi::bekle;
    // Silence after the menu repeats it once. After the first play cal is 1, so ivrAktarma runs
    // and raises it to 2; after the second silence 2 > 1 ends the greeting through ivrSure.
    s.zamanlaKilitli(c, s.karsilamaSureleri.tus, [&s](Cagri& c) {
      s.mu.tutuldu();
      if (!c.ivr) return;
      if (c.ivr->cal > 1) ivrSure(s, c);
      else ivrAktarma(s, c);
    });
  } else if (asama == KarsilamaAsamasi::mesaidisi) {
    // The out-of-hours message has just been played: the voicemail only beeps.
    ivrBitirKilitli(s, c);
    sesliMesajKilitli(s, c, "hat" + std::to_string(c.hat), true);
  }
}

// Starts a menu cycle. Digits left from an unfinished extension are dropped, so the next key is
// again looked up as a menu key.
void ivrAktarma(Santral& s, Cagri& c) REQUIRES(s.mu) {
  c.ivr->dahili.clear();
  ++c.ivr->cal;
  ivrCal(s, c, KarsilamaAsamasi::aktarma, SesKuyrugu(aktarmaSesi(s, c.hat)));
}

void ivrYZ(Santral& s, Cagri& c) REQUIRES(s.mu) {
  c.tur = CagriTuru::normal;  // the AI joins only ordinary outside calls
  auto saglayici = yzHazirKilitli(s, c);
  // Put back before the result is examined, because a failed check continues with the greeting and
  // the call must still be marked as one.
  c.tur = CagriTuru::ivr;
  Hata h = saglayici ? Hata{} : saglayici.error();
  // The provider is read only after h has shown that there is one. An agent id set for the
  // greeting is accepted with a single provider; an empty id passes with each of them.
  if (!h && !c.ivr->ayar.yzAjan.empty() && *saglayici != "retell")
    h = "karşılamadaki ajan kimliği yalnız Retell'de geçerli";
  if (h) {
    s.gunluk("{}karşılamada yapay zekâ açılamadı ({}): {}", kYZGunlukOnEki, c.no, h.mesaj);
    return ivrUlasilamadiKilitli(s, c);
  }
  // Copied out because ivrBitirKilitli on the next line destroys the settings it lives in.
  const std::string ajan = c.ivr->ayar.yzAjan;
  ivrBitirKilitli(s, c);
  c.acan = "yz";
  c.acildi = SistemSaati::now();
  // Provider and agent are stored on the call before yzBaglanKilitli, which is handed nothing but
  // the call.
  c.yz = *saglayici;
  c.yzAjan = ajan;
  s.zamaniDurdurKilitli(c);
  yzBaglanKilitli(s, c);
  kayitBaslatKilitli(s, c);
  s.gunluk("{}karşılamada arayan yapay zekâyı seçti ({}, {})", kYZGunlukOnEki, yzAdi(c.yz), c.no);
}

// Rings the chosen extension, or hands over to the AI for "yz". `hedef` must not refer into c.ivr:
// ivrYZ frees that object, so callers pass a copy.
void ivrCihaz(Santral& s, Cagri& c, const std::string& hedef) REQUIRES(s.mu) {
  if (hedef == "yz") return ivrYZ(s, c);
  c.hedef = hedef;
  if (caldirKilitli(s, c, {hedef}) == 0) {
    s.gunluk("karşılama: {} bağlı değil ya da bu hatta kapalı", hedef);
    return ivrUlasilamadiKilitli(s, c);
  }
  // Set only once something rings. In this stage the caller is given music and ivrTusKilitli
  // ignores keys, until the timer below declares the extension unreachable.
  c.ivr->asama = KarsilamaAsamasi::aktariliyor;
  s.zamanlaKilitli(c, s.karsilamaSureleri.cihaz, [&s](Cagri& c) {
    s.mu.tutuldu();
    ivrUlasilamadiKilitli(s, c);
  });
}

// A key in the menu ("aktarma" or "bekle").
void menuTusu(Santral& s, Cagri& c, char tus) REQUIRES(s.mu) {
  Ivr& v = *c.ivr;
  if (tus == '*') return;
  // Any key other than '*' cuts the announcement short, so callers who know the menu need not hear
  // it out.
  pasifleriCikar(s, c);
  v.asama = KarsilamaAsamasi::bekle;
  if (tus == '#') {  // the menu again, with two fresh cycles
    v.cal = 0;
    return ivrAktarma(s, c);
  }
  // Menu targets are looked up for the first key only. With a target on 1 but none on 2, pressing
  // 1 rings at once, while 2 then 1 collects the extension digits "21".
  if (v.dahili.empty()) {
    if (auto hedef = v.ayar.tuslar.find(std::string(1, tus)); hedef != v.ayar.tuslar.end()) {
      s.gunluk("karşılama: {} {} tuşladı → {}", c.kimden, tus, hedef->second);
      return ivrCihaz(s, c, std::string(hedef->second));
    }
    // Without extension dialling, a key that has no target goes straight to the line's ring
    // sequence.
    if (!v.ayar.dahili) {
      ivrBitirKilitli(s, c);
      return hatSirasiKilitli(s, c);
    }
  }
  v.dahili += tus;  // once dialling has begun, menu keys are digits too
  // Each of the first three digits starts a new wait. If it runs out, the partial number is not
  // looked up: ivrSure ends the greeting. The fourth digit is acted on at once.
  if (v.dahili.size() < 4) {
    s.zamanlaKilitli(c, s.karsilamaSureleri.hane, [&s](Cagri& c) {
      s.mu.tutuldu();
      if (c.ivr) ivrSure(s, c);
    });
    return;
  }
  s.gunluk("karşılama: {} dahili {} tuşladı", c.kimden, v.dahili);
  // Copied because a failed attempt leads back to ivrAktarma, which clears v.dahili. An unknown
  // number ends the greeting and starts the ring sequence.
  if (s.cihazBulKilitli(v.dahili)) return ivrCihaz(s, c, std::string(v.dahili));
  ivrBitirKilitli(s, c);
  hatSirasiKilitli(s, c);
}

bool varMi(const std::string& yol) { return dosyaDurumu(yol, false).has_value(); }

}  // namespace

// Deletion is defined here, where Ivr is complete, so code that only holds the pointer can do with
// a forward declaration.
void IvrSilici::operator()(Ivr* v) const { delete v; }

bool ivrMuzikIstiyor(const Ivr& v) { return v.asama == KarsilamaAsamasi::aktariliyor; }

char Ivr::arayanKaresi(std::span<const std::int16_t, kCerceveOrnek> k) {
  // A count of -1 means the diagnostics are closed: counting, measuring and writing stop, but keys
  // are still read.
  if (kare >= 0) {
    ++kare;
    for (std::int16_t o : k) tepe = std::max(tepe, std::abs(static_cast<int>(o)));
    if (tani) tani->yaz(k);
  }
  return dtmf.oku(k);
}

int saatDk(std::string_view saat) {
  if (saat.size() != 5) return 0;
  // "09:30" gives 9 * 60 + 30 = 570. The middle character is skipped unread; karsilamaDenetle is
  // what checks the form of the setting.
  return ikiHane(saat, 0) * 60 + ikiHane(saat, 3);
}

bool mesaideMi(const Mesai& m, int gun, int dakika) {
  const int bas = saatDk(m.bas), bit = saatDk(m.bit);
  // The end is exclusive: with 09:00 to 18:00, minute 1079 is inside and 1080 is outside.
  if (bit >= bas) return calismaGunu(m, gun) && bas <= dakika && dakika < bit;
  // After midnight the working day that counts is yesterday's. For 22:00 to 06:00 with only Friday
  // (5) listed, Saturday 02:00 has gun 6, and (6 + 6) % 7 = 5 finds Friday.
  return (calismaGunu(m, gun) && dakika >= bas) || (calismaGunu(m, (gun + 6) % 7) && dakika < bit);
}

bool mesaideMi(const Mesai& m, SistemSaati::time_point an) {
  const std::time_t t = SistemSaati::to_time_t(an);
  const std::tm yerel = yerelTakvim(t);
  // Seconds are dropped, so 17:59:59 is still minute 1079. tm_wday counts from Sunday as 0, the
  // numbering of the configured days.
  return mesaideMi(m, yerel.tm_wday, yerel.tm_hour * 60 + yerel.tm_min);
}

Hata karsilamaDenetle(const Ayar& aday) {
  for (const auto& [hat, k] : aday.karsilama) {
    if (!hatAnahtariGecerli(hat)) return hatYok(hat);
    if (!k.yzAjan.empty() && !uyar(Desen::YZAjan, k.yzAjan))
      return "yapay zekâ ajanı kimliği geçersiz (ör. agent_...)";
    for (const auto& [tus, hedef] : k.tuslar) {
      // Only single digits can be assigned, since menuTusu looks up one character and gives '*'
      // and '#' fixed meanings.
      if (tus.size() != 1 || tus[0] < '0' || tus[0] > '9')
        return fmt::format("menü tuşu {} olamaz (0-9)", tirnakla(tus));
      // Targets are checked against the candidate's own devices, so settings that drop a device
      // still named in a menu are refused.
      const bool cihaz =
          std::any_of(aday.cihazlar.begin(), aday.cihazlar.end(), [&](const Cihaz& d) { return d.id == hedef; });
      if (hedef != "yz" && !cihaz) return fmt::format("{}. tuşta {} diye bir cihaz yok", tus, hedef);
    }
  }
  if (!uyar(Desen::Saat, aday.mesai.bas) || !uyar(Desen::Saat, aday.mesai.bit))
    return "mesai saati SS:DD biçiminde olmalı (ör. 09:00)";
  for (int gun : aday.mesai.gunler)
    if (gun < 0 || gun > 6) return "mesai günü 0-6 arasında olmalı";
  return {};
}

// Every refusal returns before the call is modified, so the caller can start the ring sequence on
// it as it arrived.
bool ivrBaslatKilitli(Santral& s, Cagri& c, const std::shared_ptr<Bacak>& gsm) {
  auto ayar = s.ayarAlani.ayar.karsilama.find(std::to_string(c.hat));
  if (ayar == s.ayarAlani.ayar.karsilama.end() || !ayar->second.acik) return false;
  const bool mesaide = mesaideMi(s.ayarAlani.ayar.mesai, s.saat());

  // The first announcement and its stage.
  std::optional<KarsilamaAsamasi> asama;
  SesKuyrugu ses;
  if (!mesaide) {
    // Without an out-of-hours message the in-hours sounds are used below, but `mesaide` stays
    // false, so ivrSure can still choose voicemail.
    if (auto disi = mesaiDisiSesiKilitli(s, c.hat)) {
      asama = KarsilamaAsamasi::mesaidisi;
      ses = std::move(*disi);
    }
  }
  int cal = 0;
  if (!asama) {
    auto ici = hatSesi(s, c.hat, sesTuru::ici);
    auto aktarma = hatSesi(s, c.hat, sesTuru::aktarma);
    if (ici && aktarma) {
      asama = KarsilamaAsamasi::karsilama;
      ses.ekle(std::move(ici));
    } else if (ici || aktarma) {
      asama = KarsilamaAsamasi::aktarma;
      ses.ekle(aktarma ? std::move(aktarma) : std::move(ici));
      // This play does not pass through ivrAktarma, so it is counted here; otherwise the menu
      // would be heard three times instead of twice.
      cal = 1;
    } else {
      return false;
    }
  }
  // In front of it: silence, then the recording notice when the call will be recorded.
  SesKuyrugu onu;
  // Milliseconds turned into zero samples: at 16000 a second, 500 ms make 8000.
  onu.ekle(Ornekler(static_cast<std::size_t>(s.karsilamaSureleri.sessizlik.count()) * kOrnekHizi / 1000, 0));
  if (kayitGerekKilitli(s, c.hat)) onu.ekle(hatSesi(s, c.hat, sesTuru::anons));
  onu.ekle(ses);

  std::unique_ptr<Ivr, IvrSilici> ivr(new Ivr());
  ivr->ayar = ayar->second;
  ivr->mesaide = mesaide;
  ivr->cal = cal;
  if (varMi(yolBirlestir(s.veriKlasoru(), "ivr_tani")))
    ivr->tani = s.kayitYazici().ac(yolBirlestir(s.veriKlasoru(), "ivr_tani.wav"), {}, false, [&s](Hata h) {
      // The callback takes the lock itself, so it must not be run by a thread already holding it.
      KilitTut kilit(s.mu);
      s.gunluk("karşılama tanı kaydı açılamadı: {}", h.mesaj);
    });
  c.tur = CagriTuru::ivr;
  c.ilkCalma = false;
  c.ivr = std::move(ivr);

  // Held weakly, so the waiting timer does not keep a leg alive that has left the call.
  std::weak_ptr<Bacak> gsmBacagi = gsm;
  s.zamanlaKilitli(c, s.karsilamaSureleri.calma, [&s, gsmBacagi, ilk = *asama, ses = std::move(onu)](Cagri& c) {
    s.mu.tutuldu();
    // By the time the timer fires the caller may have hung up or the call been answered. It goes
    // on only if the first SIM leg is the same one, still incoming, and the greeting still exists.
    auto ilkGsm = std::find_if(c.bacaklar.begin(), c.bacaklar.end(), [](const auto& b) { return b->gsm; });
    if (ilkGsm == c.bacaklar.end() || *ilkGsm != gsmBacagi.lock() || (*ilkGsm)->durum != BacakDurumu::gelen ||
        !c.ivr)
      return;
    s.gsmCevaplaKilitli(c);
    ivrCal(s, c, ilk, ses);
  });
  return true;
}

void ivrTusKilitli(Santral& s, Cagri& c, char tus) {
  if (!c.ivr) return;
  const KarsilamaAsamasi asama = c.ivr->asama;
  if (asama == KarsilamaAsamasi::karsilama) {
    // During the greeting only '*' counts. Its notice replaces the greeting, which is not resumed:
    // the menu follows. Without a notice file the greeting simply plays on.
    if (tus != '*') return;
    if (auto kvkk = hatSesi(s, c.hat, sesTuru::kvkk)) {
      s.gunluk("karşılama: {} * tuşladı → KVKK anonsu", c.kimden);
      ivrCal(s, c, KarsilamaAsamasi::kvkk, SesKuyrugu(std::move(kvkk)));
    }
  } else if (asama == KarsilamaAsamasi::aktarma || asama == KarsilamaAsamasi::bekle) {
    menuTusu(s, c, tus);
  }
}

// Silences the ringing extension and returns the caller to the menu, after the unreachable notice
// if the line has one. The reset of cal grants two fresh plays.
void ivrUlasilamadiKilitli(Santral& s, Cagri& c) {
  if (!c.ivr) return;
  s.calanlariSusturKilitli(c, false);
  c.ivr->cal = 0;
  if (auto ses = hatSesi(s, c.hat, sesTuru::ulasilamiyor)) ivrCal(s, c, KarsilamaAsamasi::ulasilamiyor, SesKuyrugu(std::move(ses)));
  else ivrAktarma(s, c);
}

void ivrBitirKilitli(Santral& s, Cagri& c) {
  pasifleriCikar(s, c);
  // Must come before the reset below, as it reads the counters and the file handle from c.ivr.
  ivrTaniKapatKilitli(s, c);
  c.tur = CagriTuru::normal;
  c.ivr.reset();
}

void ivrTaniKapatKilitli(Santral& s, Cagri& c) {
  // The count of -1 set at the end makes a second call do nothing, so closing early and then
  // ending the greeting logs once.
  if (!c.ivr || c.ivr->kare < 0) return;
  s.gunluk("karşılama: arayan sesi {} kare, en yüksek düzey {}", c.ivr->kare, c.ivr->tepe);
  if (c.ivr->tani) {
    s.kayitYazici().kapat(c.ivr->tani, [&s](KayitSonu son) {
      // A file that never opened was already reported by the callback given in ivrBaslatKilitli;
      // only a failure after opening is logged here.
      if (!son.acildi || !son.hata) return;
      KilitTut kilit(s.mu);
      s.gunluk("karşılama tanı kaydı kapatılamadı: {}", son.hata.mesaj);
    });
    c.ivr->tani.reset();
  }
  c.ivr->kare = -1;
}

}  // namespace santral
