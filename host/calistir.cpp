#include "calistir.h"

#include <cstdlib>
#include <chrono>
#include <string>
#include <utility>
#include <thread>

#include "kurulum.h"
#include "pencere.h"
#include "santral/santral.h"
#include "santral/temel/dosya.h"
#include "sistem.h"
#include "tepsi.h"

namespace santral {
namespace {

// Leaves the process at once, after the log's queued lines: the exchange has no orderly
// shutdown, and its I/O threads are still running.
[[noreturn]] void surecBitir(Gunlukcu& gunluk, int kod) {
  gunluk.bosalt();
  std::_Exit(kod);
}

// The watchdog holds the other end of standard input; when it closes the pipe or dies,
// the exchange ends.
void bekciyiIzle(Gunlukcu& gunluk) {
  std::thread([&gunluk] {
    girdiSonunuBekle();
    gunluk.yaz("bekçi gitti, santral kapanıyor");
    surecBitir(gunluk, kCikisBekciGitti);
  }).detach();
}

}  // namespace

int santralCalistir(const Secenekler& s, Gunlukcu& gunluk, bool bekciIzle) {
  if (bekciIzle) bekciyiIzle(gunluk);
  // Every connection holds a descriptor: as many as the system allows.
  if (std::string sinir = acikDosyaSiniriniYukselt(); !sinir.empty()) gunluk.yaz("açık dosya sınırı: " + sinir);

  // The start-up's own lines (repairs, unreadable music) go to the log too.
  auto yeni = Santral::Yeni(s.veri, [&gunluk](const std::string& satir) { gunluk.yaz(satir); });
  if (!yeni) {
    gunluk.yaz("santral açılamadı: " + yeni.error().mesaj);
    return kCikisHata;
  }
  // There is no orderly shutdown: once Sun runs, the process ends without destroying it.
  std::unique_ptr<Santral> sahip = std::move(*yeni);
  Santral& st = *sahip;
  st.Telefonda = s.telefon;
  st.KlasorSec = [] { return klasorSec(); };
  // The AI providers' endpoints may be pointed elsewhere (a local test server), and the
  // longest AI call shortened, from the environment.
  for (auto [ad, hedef] : {std::pair{"KVX_OPENAI_ADRES", &st.YZDeneme.OpenAI}, std::pair{"KVX_RETELL_API", &st.YZDeneme.RetellAPI},
                           std::pair{"KVX_RETELL_SIP", &st.YZDeneme.RetellSIP}, std::pair{"KVX_STUN", &st.YZDeneme.STUN}})
    if (const char* v = std::getenv(ad)) *hedef = v;
  if (const char* v = std::getenv("KVX_YZ_DAKIKA_MS")) {
    const long ms = std::strtol(v, nullptr, 10);
    if (ms > 0) st.yzDakika = std::chrono::milliseconds(ms);
  }

  if (Hata h = st.Dinle(s.cihaz, s.cihaz, s.yonetim)) {
    gunluk.yaz("kapı açılamadı (program zaten çalışıyor olabilir): " + h.mesaj);
    return kCikisKapiMesgul;
  }
  BagliAdresler a = st.Adresler();
  st.gunluk("santral {} hazır: cihaz TCP {}, UDP {}, yönetim {}", kSurum, a.cihazTcp, a.cihazUdp, a.yonetim);

  if (auto bulma = st.BulmaDinle(":17202"); !bulma)
    gunluk.yaz("bulma kapısı açılamadı (telefonlar kayıtlı adresi dener): " + bulma.error().mesaj);

  st.KapatIstegi = [&gunluk] { surecBitir(gunluk, kCikisKapat); };
  st.YenidenBaslat = [&gunluk] { surecBitir(gunluk, kCikisYenidenBaslat); };

  if (!s.telefon) {
    st.PencereGoster = [&gunluk, veri = s.veri, yonetim = a.yonetim] { pencereGoster(gunluk, veri, yonetim); };
    std::thread([&gunluk, veri = s.veri, yonetim = a.yonetim] {
      tepsi(gunluk, veri, yonetim, [&gunluk] {
        gunluk.yaz("simgeden kapatıldı");
        surecBitir(gunluk, kCikisKapat);
      });
    }).detach();
    // Left by a move from the main phone: windows opened with the old exchange's session
    // give way to a fresh one.
    if (!dosyaSil(yolBirlestir(s.veri, "tasindi"))) {
      std::thread([&gunluk, veri = s.veri, yonetim = a.yonetim] {
        pencereKapat(veri);
        pencereAc(gunluk, veri, yonetim);
      }).detach();
    }
  }

  Hata h = st.Sun();
  gunluk.yaz("santral durdu: " + h.mesaj);
  surecBitir(gunluk, kCikisHata);
}

}  // namespace santral
