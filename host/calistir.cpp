#include "calistir.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <string>
#include <utility>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include "kurulum.h"
#include "pencere.h"
#include "santral/santral.h"
#include "santral/temel/dosya.h"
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
    char tampon[4096];
    for (;;) {
      ssize_t n = ::read(STDIN_FILENO, tampon, sizeof tampon);
      if (n > 0 || (n < 0 && errno == EINTR)) continue;
      break;
    }
    gunluk.yaz("bekçi gitti, santral kapanıyor");
    surecBitir(gunluk, kCikisBekciGitti);
  }).detach();
}

// Every connection holds a descriptor: raises the soft limit on open descriptors to the
// hard limit and logs the figure.
void taniticiSiniriniYukselt(Gunlukcu& gunluk) {
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) != 0) return;
  if (r.rlim_cur < r.rlim_max) {
    rlimit yeni = r;
    yeni.rlim_cur = r.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &yeni) == 0) r = yeni;
  }
  gunluk.yaz("açık dosya sınırı: " +
             (r.rlim_cur == RLIM_INFINITY ? std::string("sınırsız") : std::to_string(r.rlim_cur)));
}

}  // namespace

int santralCalistir(const Secenekler& s, Gunlukcu& gunluk, bool bekciIzle) {
  if (bekciIzle) bekciyiIzle(gunluk);
  taniticiSiniriniYukselt(gunluk);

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
    if (std::remove(yolBirlestir(s.veri, "tasindi").c_str()) == 0) {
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
