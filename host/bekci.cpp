/*
 * Keeps one child process running: a loop starts it, blocks until a signal or the child's end, and
 * then either returns a code or restarts it after a delay. A signal at either wait, during the run
 * or during the delay, ends the loop with 0. Child codes 3 and 4 end it too; any other end leads
 * to a restart, with the delay carried from round to round.
 */
#include "bekci.h"

#include <algorithm>

#include "bekci_cocuk.h"
#include "surec.h"

namespace santral {

using std::chrono::milliseconds;
using Saat = std::chrono::steady_clock;

std::string sureYazisi(milliseconds sure) {
  long long ms = sure.count();
  if (ms < 1000) return std::to_string(ms) + "ms";
  std::string s;
  if (ms >= 3'600'000) s += std::to_string(ms / 3'600'000) + "h";
  if (ms >= 60'000) s += std::to_string(ms / 60'000 % 60) + "m";
  s += std::to_string(ms / 1000 % 60);
  if (long long kesir = ms % 1000) {
    // Adding 1000 keeps the fraction's leading zeros: 1050 ms leaves 50, which becomes "1050",
    // then "050", then "05" without trailing zeros, giving "1.05s".
    std::string k = std::to_string(kesir + 1000).substr(1);
    k.erase(k.find_last_not_of('0') + 1);
    s += "." + k;
  }
  return s + "s";
}

Bekleme yenidenBaslatmaBeklemesi(const BekciAyari& ayar, milliseconds simdiki, Saat::duration calisma) {
  // The comparison is strict, so a run of exactly uzunCalisma keeps the grown delay. With the
  // defaults, 16 s is followed by 30 s, not 32.
  milliseconds bu = calisma > ayar.uzunCalisma ? ayar.ilkBekleme : simdiki;
  return {bu, std::min(bu * 2, ayar.enUzunBekleme)};
}

int bekci(Gunlukcu& gunluk, const BekciAyari& ayar) {
  std::string program = ayar.program.empty() ? benimYolum() : ayar.program;
  if (program.empty()) {
    gunluk.yaz("çalışan programın yolu bulunamadı");
    return 1;
  }
  Tanitici sinyal = ayar.sinyalFd != kTaniticiYok ? ayar.sinyalFd : sinyalleriYakala();
  if (sinyal == kTaniticiYok) {
    gunluk.yaz("sinyaller yakalanamadı");
    return 1;
  }
  std::vector<std::string> argumanlar{program};
  argumanlar.insert(argumanlar.end(), ayar.argumanlar.begin(), ayar.argumanlar.end());
  argumanlar.push_back("-cocuk");

  milliseconds gecikme = ayar.ilkBekleme;
  for (;;) {
    auto cocuk = bekci_ic::cocukBaslat(argumanlar);
    if (!cocuk) {
      gunluk.yaz(cocuk.error().mesaj);
      return 1;
    }
    bekci_ic::Cocuk& c = **cocuk;
    auto baslangic = Saat::now();
    gunluk.yaz("santral başlatıldı (süreç " + std::to_string(c.no()) + ")");
    if (Hata h = c.izle()) {
      gunluk.yaz(h.mesaj);
      return 1;
    }

    if (c.sinyalOnce(sinyal)) {
      c.kapat(ayar.kapanisPayi);
      gunluk.yaz("kapatıldı");
      // Must follow kapat: on Windows the console's close handler waits for this, and the process
      // may end once that handler returns.
      bekci_ic::kapanisBitti();
      return 0;
    }
    int durum = c.topla();
    auto calisma = Saat::now() - baslangic;
    if (bekci_ic::cikisKodu(durum) == 3) {
      gunluk.yaz("kapılar dolu; ikinci kopya açılmadı");
      return 3;
    }
    if (bekci_ic::cikisKodu(durum) == 4) {
      gunluk.yaz("santral sahibin isteğiyle kapatıldı");
      return 0;
    }
    Bekleme b = yenidenBaslatmaBeklemesi(ayar, gecikme, calisma);
    gunluk.yaz("santral kapandı (" + bitisYazisi(durum) + "); " + sureYazisi(b.bu) + " sonra yeniden başlıyor");
    if (bekci_ic::sinyalBekle(sinyal, b.bu)) {
      gunluk.yaz("kapatıldı");
      bekci_ic::kapanisBitti();
      return 0;
    }
    gecikme = b.sonraki;
  }
}

}  // namespace santral
