// vemtar-santral: one executable for every role of the host side.
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bekci.h"
#include "calistir.h"
#include "gunluk.h"
#include "komut_satiri.h"
#include "kurulum.h"
#include "pencere.h"
#include "santral/temel/dosya.h"
#include "sistem.h"
#include "yonetim_istemci.h"

using namespace santral;

int main(int argc, char** argv) {
  std::vector<std::string> argumanlar = programArgumanlari(argc, argv);
  KomutSatiri k = komutSatiriniAyristir(argumanlar, varsayilanVeriKlasoru());
  if (k.cikis >= 0) {
    hepsiniYaz(hataCiktisi(), k.cikti);  // UTF-8, also on a Windows console
    return k.cikis;
  }
  const Secenekler& s = k.secenekler;
  if (s.kur) return kurulum(s.veri, s.yonetim, s.sessiz);
  if (s.kaldir) return kaldirma(s.veri, s.yonetim, s.sessiz);
  // Started by double-click from elsewhere: offer to install.
  if (argumanlar.empty() && kurulmamis() && kurulsunMu()) return kurulum(s.veri, s.yonetim, false);
  eskiyiTemizle();
  if (Hata h = klasorYap(s.veri)) {
    hepsiniYaz(hataCiktisi(), h.mesaj + "\n");
    return kCikisHata;
  }
  if (s.cocuk) {
    auto gunluk = Gunlukcu::ac(s.veri, kSantralOneki, /*dondur=*/false);
    return santralCalistir(s, *gunluk, /*bekciIzle=*/true);
  }

  // Signals reach the watchdog through its self-pipe from here on, whichever thread the
  // system delivers them to.
  sinyalleriYakala();
  auto gunluk = Gunlukcu::ac(s.veri, kBekciOneki, /*dondur=*/true);
  if (oturumAl(s.veri, s.yonetim)) {
    // An exchange of this data folder already answers: only its window.
    if (s.pencere) pencereAc(*gunluk, s.veri, s.yonetim);
    return 0;
  }
  if (s.pencere) {
    Gunlukcu* g = gunluk.get();
    std::thread([g, veri = s.veri, yonetim = s.yonetim] { pencereAc(*g, veri, yonetim); }).detach();
  }
  int kod = bekci(*gunluk, {.argumanlar = argumanlar});
  // The window task may still be waiting: the process ends without unwinding it.
  gunluk->bosalt();
  std::_Exit(kod);
}
