// vemtar-santral: one executable for every role of the host side.
#include <cstdio>
#include <string>
#include <vector>

#include "calistir.h"
#include "gunluk.h"
#include "komut_satiri.h"
#include "santral/temel/dosya.h"

using namespace santral;

int main(int argc, char** argv) {
  std::vector<std::string> argumanlar(argv + 1, argv + argc);
  KomutSatiri k = komutSatiriniAyristir(argumanlar, varsayilanVeriKlasoru());
  if (k.cikis >= 0) {
    std::fputs(k.cikti.c_str(), stderr);
    return k.cikis;
  }
  const Secenekler& s = k.secenekler;
  if (s.kur || s.kaldir) {
    std::fputs("kurma ve kaldırma bu sistemde henüz yok\n", stderr);
    return kCikisHata;
  }
  if (Hata h = klasorYap(s.veri)) {
    std::fprintf(stderr, "%s\n", h.mesaj.c_str());
    return kCikisHata;
  }
  if (s.cocuk) {
    auto gunluk = Gunlukcu::ac(s.veri, kSantralOneki, /*dondur=*/false);
    return santralCalistir(s, *gunluk, /*bekciIzle=*/true);
  }
  // Without a watchdog yet, a plain start runs the exchange in this process. It is the
  // only process, so it rotates the log as the watchdog would.
  auto gunluk = Gunlukcu::ac(s.veri, kSantralOneki, /*dondur=*/true);
  return santralCalistir(s, *gunluk, /*bekciIzle=*/false);
}
