// The mixing pass against the straightforward mix it replaced, where every listener adds
// up the other talking legs' frames one by one. Both run on identical exchanges fed the
// same random audio; what every leg hears (local audio function, sealed datagrams,
// recordings) must be the same sample for sample.
#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "santral/gecici_klasor.h"
#include "santral/karistirici_referans.h"
#include "santral/santral.h"

namespace santral {
namespace {

using referans::tekTekKaristir;

// ---- the scene ----

class SesBaglantisi : public Baglanti {
 public:
  bool gonder(Mesaj) override { return true; }
  void kapat() override {}
};

AnahtarCifti anahtarlar() {
  Baytlar sir(32, 0x31), tuz(32, 0x47);
  return *anahtarlariTuret(sir, tuz);
}

// Legs of the scene, in the order they are created (the same in every exchange).
enum Bacaklar : std::size_t {
  kIkiliA, kIkiliB,              // two-party call
  kBekleyenKonusan, kBekletilen,  // normal call, other party held: music
  kCalmadaArayan, kCalan,         // first ringing: no music
  kParkta,                        // parked alone: music
  kOda0, kOda1, kOda2, kOda3, kOdaBekletilen, kOdaCalan,  // room, recorded, beeps
  kSesliArayan, kSesliKaydedici,  // voicemail: passive leg plays, then records
  kUdpA, kUdpB,                   // two-party call sealed into datagrams
  kKalabalik0,                    // loud room of 12: clips
  kBacakSayisi = kKalabalik0 + 12
};

struct Sahne {
  GeciciKlasor klasor;
  std::string veri = klasor.yol();
  std::unique_ptr<Santral> s;
  std::vector<std::shared_ptr<Bacak>> bacak;
  std::vector<std::vector<Cerceve>> duyulan;  // per leg, what its local audio function got
  std::vector<Cerceve> udpDuyulan;            // opened datagrams, tick by tick
  Cagri* oda = nullptr;
  Cagri* bekleyen = nullptr;
  AnahtarCifti karsi = anahtarlar();          // the phones' side, to open datagrams

  // A start that fails throws: the test fails there, before the scene is built.
  Sahne() : duyulan(kBacakSayisi) {
    auto y = Santral::Yeni(veri);
    if (!y) throw std::runtime_error("santral açılamadı: " + y.error().mesaj);
    s = std::move(*y);
    KilitTut kilit(s->mu);
    auto cihaz = [&](Cagri& c, BacakDurumu d) {
      auto b = std::make_shared<SesBaglantisi>();
      const std::size_t i = bacak.size();
      b->ses = [this, i](std::uint32_t, std::span<const std::int16_t> o) {
        Cerceve f;
        std::copy(o.begin(), o.end(), f.begin());
        duyulan[i].push_back(f);
      };
      bacak.push_back(s->bacakEkleKilitli(c, b, d));
    };
    auto udpCihaz = [&](Cagri& c) {
      auto b = std::make_shared<SesBaglantisi>();
      b->sifre = std::make_unique<OturumSifresi>(anahtarlar());
      auto bk = s->bacakEkleKilitli(c, b, BacakDurumu::konusuyor);
      bk->udp = UdpAdres{{}, static_cast<std::uint16_t>(40000 + bacak.size())};
      bacak.push_back(bk);
    };

    Cagri& ikili = s->yeniCagriKilitli(CagriTuru::normal);
    cihaz(ikili, BacakDurumu::konusuyor);
    cihaz(ikili, BacakDurumu::konusuyor);

    bekleyen = &s->yeniCagriKilitli(CagriTuru::normal);
    cihaz(*bekleyen, BacakDurumu::konusuyor);
    cihaz(*bekleyen, BacakDurumu::bekletti);

    Cagri& calma = s->yeniCagriKilitli(CagriTuru::normal);
    calma.ilkCalma = true;
    cihaz(calma, BacakDurumu::konusuyor);
    cihaz(calma, BacakDurumu::caliyor);

    Cagri& park = s->yeniCagriKilitli(CagriTuru::park);
    cihaz(park, BacakDurumu::konusuyor);

    oda = &s->yeniCagriKilitli(CagriTuru::oda);
    for (int i = 0; i < 4; ++i) cihaz(*oda, BacakDurumu::konusuyor);
    cihaz(*oda, BacakDurumu::bekletti);
    cihaz(*oda, BacakDurumu::caliyor);
    Ornekler sinyal = bip();
    bacak[kOda0]->ek.assign(sinyal.begin(), sinyal.end());
    bacak[kOda2]->ek.assign(sinyal.begin(), sinyal.begin() + 500);  // ends inside a frame
    oda->kayit = s->kayitYazici().ac(veri + "/oda.wav");

    Cagri& sesli = s->yeniCagriKilitli(CagriTuru::sesli);
    cihaz(sesli, BacakDurumu::konusuyor);
    auto kaydedici = s->bacakEkleKilitli(sesli, nullptr, BacakDurumu::konusuyor);
    kaydedici->oynat.ekle(Ornekler(sinyal.begin(), sinyal.begin() + 1000));
    kaydedici->oynat.ekle(sinyal);
    kaydedici->kayit = s->kayitYazici().ac(veri + "/sesli.wav");
    bacak.push_back(kaydedici);

    Cagri& udp = s->yeniCagriKilitli(CagriTuru::normal);
    udpCihaz(udp);
    udpCihaz(udp);

    Cagri& kalabalik = s->yeniCagriKilitli(CagriTuru::oda);
    for (int i = 0; i < 12; ++i) cihaz(kalabalik, BacakDurumu::konusuyor);
    EXPECT_EQ(bacak.size(), std::size_t{kBacakSayisi});
  }
  ~Sahne() { s.reset(); }

  enum class Gecis { referans, butun, parcali };
  // One tick: the frames the phones sent since the last one, then the pass: the reference,
  // the whole pass, or the pass one call per part as a clock too late for all of it runs it.
  void tik(int n, const std::vector<std::vector<Ornekler>>& gelen, Gecis gecis) {
    KilitTut kilit(s->mu);
    // Changes between ticks, as commands would make them.
    if (n == 20) {
      bacak[kBekletilen]->durum = BacakDurumu::konusuyor;  // resumed: the music stops
      bacak[kOdaBekletilen]->durum = BacakDurumu::konusuyor;
      bacak[kIkiliB]->durum = BacakDurumu::bekletti;       // the other one now hears music
    }
    if (n == 40) {
      bacak[kIkiliB]->durum = BacakDurumu::konusuyor;
      Ornekler sinyal = bip();
      for (const auto& b : oda->bacaklar) b->ek.insert(b->ek.end(), sinyal.begin(), sinyal.end());
    }
    for (std::size_t i = 0; i < bacak.size(); ++i)
      for (const auto& k : gelen[i]) bacak[i]->gelen.push_back(k);
    const std::uint32_t zaman = 1000u + 20u * static_cast<std::uint32_t>(n);
    if (gecis == Gecis::referans) {
      tekTekKaristir(*s, zaman);
    } else if (gecis == Gecis::butun) {
      s->tikKilitli(zaman);
    } else {
      s->tikBaslaKilitli(zaman);
      std::string kaldigi;
      std::size_t parca = 1;
      while (!s->karistirKilitli(kaldigi, std::chrono::steady_clock::time_point::min())) ++parca;
      s->tikBitirKilitli();
      EXPECT_EQ(parca, s->cagriAlani.cagrilar.size());
    }
    s->gidenSesiMuhurle();
    for (std::size_t i = 0; i < s->gidenSesSayisi; ++i) {
      Cerceve f;
      AcilanSes a = sesAc(*karsi.santralden, kSesSantralden, s->gidenSes[i].datagram, f);
      EXPECT_TRUE(a.kabul && a.ornekSayisi == kCerceveOrnek);
      udpDuyulan.push_back(f);
    }
  }

  // Closes both recordings and returns them.
  std::pair<Ornekler, Ornekler> kayitlar() {
    Hata hatalar[2];
    {
      KilitTut kilit(s->mu);
      s->kayitYazici().kapat(oda->kayit, [&](KayitSonu son) { hatalar[0] = son.hata; });
      s->kayitYazici().kapat(bacak[kSesliKaydedici]->kayit, [&](KayitSonu son) { hatalar[1] = son.hata; });
    }
    s->kayitlariBekle();
    EXPECT_FALSE(hatalar[0]);
    EXPECT_FALSE(hatalar[1]);
    return {*wavOku(veri + "/oda.wav"), *wavOku(veri + "/sesli.wav")};
  }
};

// What every device leg's phone sends, tick by tick: mostly one frame, sometimes none
// (lost), sometimes two (a burst); the loud room's frames are large enough to clip.
std::vector<std::vector<std::vector<Ornekler>>> plan(int tikler, std::uint32_t tohum) {
  std::mt19937 r(tohum);
  std::uniform_int_distribution<int> sayi(0, 19), orta(-6000, 6000), tam(-32768, 32767);
  std::vector<std::vector<std::vector<Ornekler>>> p(static_cast<std::size_t>(tikler),
                                                     std::vector<std::vector<Ornekler>>(kBacakSayisi));
  for (auto& tik : p)
    for (std::size_t i = 0; i < kBacakSayisi; ++i) {
      if (i == kSesliKaydedici) continue;  // passive: no phone behind it
      int z = sayi(r);
      int kac = z < 2 ? 0 : z == 19 ? 2 : 1;
      if (&tik == &p[0]) kac = 1;  // the first tick always has every frame
      for (int k = 0; k < kac; ++k) {
        Ornekler o(kCerceveOrnek);
        for (auto& v : o) v = static_cast<std::int16_t>(i >= kKalabalik0 ? tam(r) : orta(r));
        tik[i].push_back(std::move(o));
      }
    }
  return p;
}

TEST(KaristiriciEsdeger, ToplamEksiKendisiTekTekToplamlaAyni) {
  constexpr int kTik = 60;
  for (std::uint32_t tohum : {1u, 2u, 3u}) {
    SCOPED_TRACE(tohum);
    const auto p = plan(kTik, tohum);
    Sahne eski, yeni, parcali;
    for (int n = 0; n < kTik; ++n) {
      eski.tik(n, p[static_cast<std::size_t>(n)], Sahne::Gecis::referans);
      yeni.tik(n, p[static_cast<std::size_t>(n)], Sahne::Gecis::butun);
      parcali.tik(n, p[static_cast<std::size_t>(n)], Sahne::Gecis::parcali);
    }

    // The reference did what this scene is for; checked directly, not against the pass.
    const auto& e = eski.duyulan;
    ASSERT_EQ(e[kIkiliA].size(), std::size_t{kTik});
    EXPECT_TRUE(std::equal(e[kIkiliA][0].begin(), e[kIkiliA][0].end(), p[0][kIkiliB][0].begin()));
    EXPECT_TRUE(std::equal(e[kParkta][0].begin(), e[kParkta][0].end(), eski.s->sesAlani.muzik.begin()));
    EXPECT_TRUE(std::all_of(e[kCalmadaArayan][0].begin(), e[kCalmadaArayan][0].end(), [](auto v) { return v == 0; }));
    EXPECT_EQ(e[kBekletilen].size(), std::size_t{kTik - 20});
    bool kirpildi = false;
    for (const auto& f : e[kKalabalik0]) kirpildi |= std::count(f.begin(), f.end(), 32767) && std::count(f.begin(), f.end(), -32768);
    EXPECT_TRUE(kirpildi);
    EXPECT_EQ(eski.udpDuyulan.size(), std::size_t{2 * kTik});

    auto [eskiOda, eskiSesli] = eski.kayitlar();
    EXPECT_EQ(eskiOda.size(), kTik * kCerceveOrnek);
    EXPECT_GT(eskiSesli.size(), 0u);
    for (Sahne* sahne : {&yeni, &parcali}) {
      SCOPED_TRACE(sahne == &yeni ? "bütün" : "parçalı");
      for (std::size_t i = 0; i < kBacakSayisi; ++i) {
        ASSERT_EQ(sahne->duyulan[i].size(), e[i].size()) << "bacak " << i;
        for (std::size_t k = 0; k < e[i].size(); ++k) ASSERT_EQ(sahne->duyulan[i][k], e[i][k]) << "bacak " << i << " kare " << k;
      }
      EXPECT_EQ(sahne->udpDuyulan, eski.udpDuyulan);
      auto [oda, sesli] = sahne->kayitlar();
      EXPECT_EQ(oda, eskiOda);
      EXPECT_EQ(sesli, eskiSesli);
      for (std::size_t i = 0; i < kBacakSayisi; ++i) EXPECT_EQ(sahne->bacak[i]->sira, eski.bacak[i]->sira) << i;
      EXPECT_EQ(sahne->bekleyen->muzikPos, eski.bekleyen->muzikPos);
    }
  }
}

// Between two parts of a pass the lock is free: a call may end, a call may begin and a leg
// may move from a call already mixed to one still to come. Every leg still talking hears
// exactly one frame in the pass, and what ended is not touched.
TEST(KaristiriciEsdeger, ParcalarArasindakiDegisikliklerdeHerBacakBirKezDuyar) {
  Sahne sahne;
  KilitTut kilit(sahne.s->mu);
  Santral& s = *sahne.s;
  std::vector<std::size_t> once(kBacakSayisi);
  for (std::size_t i = 0; i < kBacakSayisi; ++i) once[i] = sahne.duyulan[i].size();

  s.tikBaslaKilitli(1000);
  std::string kaldigi;
  ASSERT_FALSE(s.karistirKilitli(kaldigi, std::chrono::steady_clock::time_point::min()));  // the two-party call
  // The two-party call's A moves into the last call (the loud room).
  Cagri* ikili = sahne.bacak[kIkiliA]->c;
  Cagri* kalabalik = sahne.bacak[kKalabalik0]->c;
  ASSERT_NE(ikili, kalabalik);
  ASSERT_LT(ikili->no, kaldigi);
  ASSERT_GE(kalabalik->no, kaldigi);
  auto a = sahne.bacak[kIkiliA];
  std::erase(ikili->bacaklar, a);
  a->c = kalabalik;
  kalabalik->bacaklar.push_back(a);
  // The held call ends; a new call with one talking leg begins.
  Cagri* bekleyen = sahne.bekleyen;
  const std::size_t bekleyenDuydu = sahne.duyulan[kBekleyenKonusan].size();
  ASSERT_GE(bekleyen->no, kaldigi);
  s.bitirKilitli(*bekleyen);
  auto yeniBaglanti = std::make_shared<SesBaglantisi>();
  yeniBaglanti->ses = [](std::uint32_t, std::span<const std::int16_t>) {};
  auto yeniBacak = s.bacakEkleKilitli(s.yeniCagriKilitli(CagriTuru::normal), yeniBaglanti, BacakDurumu::konusuyor);
  while (!s.karistirKilitli(kaldigi, std::chrono::steady_clock::time_point::min())) {
  }
  s.tikBitirKilitli();

  EXPECT_EQ(sahne.duyulan[kIkiliA].size(), once[kIkiliA] + 1) << "moved leg: one frame, from its first call";
  EXPECT_EQ(sahne.duyulan[kIkiliB].size(), once[kIkiliB] + 1);
  EXPECT_EQ(sahne.duyulan[kBekleyenKonusan].size(), bekleyenDuydu) << "an ended call is not mixed";
  for (std::size_t i = kKalabalik0; i < kBacakSayisi; ++i) EXPECT_EQ(sahne.duyulan[i].size(), once[i] + 1) << i;
  EXPECT_EQ(yeniBacak->gecis, s.cagriAlani.gecis) << "a call begun during the pass is mixed when its number comes";
}

}  // namespace
}  // namespace santral
