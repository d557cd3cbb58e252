// Calls and legs: creation, removal, tidying up, ending, the call timer and the messages
// that report these changes. Everything here runs with the exchange's lock held.
#include <algorithm>

#include "santral/dis_hat.h"
#include "santral/karsilama.h"
#include "santral/kayit.h"
#include "santral/santral.h"
#include "santral/temel/kodlama.h"
#include "santral/yz_uc.h"

namespace santral {

void Santral::gonder(const Bacak& b, Mesaj m) {
  if (b.baglanti) b.baglanti->gonder(std::move(m));
}

// The address is compared as well as the number, so another call stored under the same number does
// not count. `c` must still be alive, since its number is read first.
bool Santral::kayitliMiKilitli(const Cagri& c) const {
  auto it = cagriAlani.cagrilar.find(c.no);
  return it != cagriAlani.cagrilar.end() && it->second.get() == &c;
}

// The map owns the new call; the returned reference holds until the call is erased from it, as
// bitirKilitli does.
Cagri& Santral::yeniCagriKilitli(CagriTuru tur) {
  auto c = std::make_shared<Cagri>();
  c->no = "c" + std::to_string(++cagriAlani.sayac);
  c->tur = tur;
  c->basla = SistemSaati::now();
  Cagri& ref = *c;
  cagriAlani.cagrilar[c->no] = std::move(c);
  return ref;
}

std::shared_ptr<Bacak> Santral::bacakEkleKilitli(Cagri& c, std::shared_ptr<Baglanti> b, BacakDurumu durum) {
  auto bacak = std::make_shared<Bacak>();
  bacak->c = &c;
  bacak->durum = durum;
  if (b) {
    bacak->baglanti = std::move(b);
    std::uint32_t jeton = 0;
    do {
      Baytlar r = rastgeleBaytlar(4);
      // The bytes are joined high byte first: 1, 2, 3, 4 give 0x01020304. Zero is drawn again
      // because cikarKilitli takes a zero token to mean that the leg has none.
      jeton = (std::uint32_t{r[0]} << 24) | (std::uint32_t{r[1]} << 16) | (std::uint32_t{r[2]} << 8) | r[3];
    } while (jeton == 0 || cihazAlani.jetonlar.contains(jeton));
    bacak->jeton = jeton;
    cihazAlani.jetonlar[jeton] = bacak;
  }
  c.bacaklar.push_back(bacak);
  return bacak;
}

// `b` must not refer to an element of c.bacaklar itself, because the erase below would change or
// destroy that pointer. Callers that loop over the legs therefore walk a copy of the list.
void Santral::cikarKilitli(const std::shared_ptr<Bacak>& b, bool bildir) {
  Cagri& c = *b->c;
  std::erase(c.bacaklar, b);
  if (b->yz) b->yz->kapat();  // stops the AI's link; its task then finds the leg gone
  if (b->jeton) cihazAlani.jetonlar.erase(b->jeton);
  // A line leg whose basla was never set adds no usage. One that began 61.5 seconds ago adds about
  // 61.5.
  if (b->gsm && b->giden && b->basla != SistemSaati::time_point{})
    kullanimEkleKilitli(*this, std::chrono::duration<double>(SistemSaati::now() - b->basla).count());
  if (b->kayit && c.tur == CagriTuru::karsilama) {
    // A new greeting only when something was said: a recording that is empty or pure
    // silence (the phone hung up before its audio came) keeps the old one. It is swapped
    // in once the recording thread has finished the file.
    kayitYazici().kapat(
        b->kayit,
        [this](KayitSonu son) {
          if (!son.acildi) return;
          KilitTut kilit(mu);
          if (son.vazgecildi) gunluk("karşılama kaydında ses yok, önceki karşılama kaldı");
          else if (son.hata) gunluk("kayıt kapatılamadı: {}", son.hata.mesaj);
          else sesAlani.karsilama = std::make_shared<const Ornekler>(std::move(son.ornekler));
        },
        true);
    // Cleared because the recording has been handed over above; kayitKapatKilitli below must not
    // get it again.
    b->kayit.reset();
  }
  if (b->kayit && c.tur == CagriTuru::sesli) {
    // The voicemail is announced once its file is complete.
    kayitYazici().kapat(b->kayit, [this, kimden = c.kimden, kime = c.sesliKime, dosya = c.dosya](KayitSonu son) {
      if (!son.acildi) return;
      KilitTut kilit(mu);
      if (son.hata) {
        gunluk("kayıt kapatılamadı: {}", son.hata.mesaj);
        return;
      }
      gunluk("sesli mesaj: {} → {} {}", kimden, kime, dosya);
      Mesaj m = mesaj("sesli_mesaj");
      m.kimden = kimden;
      m.hedef = kime;
      // Only the name after the last slash is sent: "a/b.wav" gives "b.wav". Without a slash, npos
      // + 1 wraps to 0 and the whole text is kept.
      m.dosya = dosya.substr(dosya.rfind('/') + 1);
      for (const auto& [id, bag] : cihazAlani.baglar) bag->gonder(m);
    });
    b->kayit.reset();
  }
  kayitKapatKilitli(*this, b->kayit);
  if (bildir && b->baglanti) {
    Mesaj m = mesaj(b->gsm ? "gsm_kapat" : "bitti");
    m.cagri = c.no;
    if (b->gsm) m.jeton = b->jeton;
    gonder(*b, std::move(m));
  }
}

// May destroy `c`, so a caller must not use it afterwards without checking that it still exists. A
// normal call with one talking and one ringing leg goes on; once the ringing leg is gone, one live
// leg is left alone and the call ends.
void Santral::toparlaKilitli(Cagri& c) {
  if (!kayitliMiKilitli(c)) return;
  int calan = 0, canli = 0, pasif = 0;
  for (const auto& b : c.bacaklar) {
    // A leg without a link is passive: it keeps a single talker's normal call open, but cannot
    // hold a call with no live leg.
    if (!b->baglanti) ++pasif;
    else if (b->durum == BacakDurumu::caliyor || b->durum == BacakDurumu::ariyor) ++calan;
    else ++canli;
  }
  if (canli == 0 || (c.tur == CagriTuru::normal && canli == 1 && calan == 0 && pasif == 0)) bitirKilitli(c);
  else if (c.tur == CagriTuru::ivr && c.ivr && c.ivr->asama == KarsilamaAsamasi::aktariliyor && calan == 0)
    ivrUlasilamadiKilitli(*this, c);  // the extension chosen in the greeting rejected or left
}

void Santral::bitirKilitli(Cagri& c) {
  zamaniDurdurKilitli(c);
  ivrTaniKapatKilitli(*this, c);
  // cikarKilitli erases from c.bacaklar, so looping over the list itself would use invalid
  // iterators. The copy also keeps the legs alive until the function returns.
  auto kopya = c.bacaklar;
  for (const auto& b : kopya) cikarKilitli(b, true);
  kayitKapatKilitli(*this, c.kayit);
  gecmisYazKilitli(*this, c);
  const std::string no = c.no;
  cagriAlani.cagrilar.erase(no);  // destroys `c`: nothing may touch it after this
}

// nesil rises even when no timer was set, so a value noted before this call no longer matches.
void Santral::zamaniDurdurKilitli(Cagri& c) {
  if (c.zaman) c.zaman->durdur();
  c.zaman.reset();
  ++c.nesil;
}

// The order is that of text, not of age: "c10" comes before "c2". The pointers own nothing and go
// stale when their call is erased.
std::vector<Cagri*> Santral::cagriListesiKilitli() const {
  std::vector<Cagri*> liste;
  for (const auto& [no, c] : cagriAlani.cagrilar) liste.push_back(c.get());  // std::map orders byte-wise
  return liste;
}

void Santral::calanlariSusturKilitli(Cagri& c, bool cevaplandi) {
  auto kopya = c.bacaklar;
  for (const auto& b : kopya) {
    if (b->durum != BacakDurumu::caliyor) continue;
    if (cevaplandi && b->cihazBacagi()) {
      // Passing false holds back the plain closing message, so the device gets one "bitti", the
      // one marked "baskasi". The copied list keeps the leg and its link usable after removal.
      cikarKilitli(b, false);
      Mesaj m = mesaj("bitti");
      m.cagri = c.no;
      m.durum = "baskasi";
      gonder(*b, std::move(m));
    } else {
      cikarKilitli(b, true);
    }
  }
}

void Santral::baglandiBildirKilitli(Cagri& c) {
  for (const auto& b : c.bacaklar) {
    if (!b->cihazBacagi() || b->durum != BacakDurumu::konusuyor) continue;
    Mesaj m = mesaj("baglandi");
    m.cagri = c.no;
    m.jeton = b->jeton;
    if (c.kayitta()) m.durum = "kayit";
    gonder(*b, std::move(m));
  }
}

void Santral::gsmCevaplaKilitli(Cagri& c) {
  for (const auto& g : c.bacaklar) {
    if (!g->gsm || g->durum != BacakDurumu::gelen) continue;
    // The state changes before sending, so a second run finds no leg in `gelen` and does not
    // answer the line twice.
    g->durum = BacakDurumu::konusuyor;
    Mesaj m = mesaj("gsm_cevapla");
    m.cagri = c.no;
    m.jeton = g->jeton;
    gonder(*g, std::move(m));
  }
}

// The leg keeps its token, so the entry in jetonlar stays valid; the message gives the device both
// call numbers. The old call is not tidied here, even if it has no legs left. As in cikarKilitli,
// `b` must not refer into the old call's list.
void Santral::tasiKilitli(const std::shared_ptr<Bacak>& b, Cagri& yeni) {
  Cagri& eski = *b->c;
  std::erase(eski.bacaklar, b);
  b->c = &yeni;
  yeni.bacaklar.push_back(b);
  if (b->baglanti) {
    Mesaj m = mesaj("tasindi");
    m.cagri = eski.no;
    m.yeni = yeni.no;
    m.jeton = b->jeton;
    gonder(*b, std::move(m));
  }
}

}  // namespace santral
