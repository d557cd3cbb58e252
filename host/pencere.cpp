/*
 * Starts the management window in a browser. pencereAc polls oturumAl for a session key, builds
 * the address from it, then tries the browser from tarayiciYolu and falls back to the system's
 * default opener. The test settings are shared under one mutex and handed out as copies.
 */
#include "pencere.h"

#include <mutex>
#include <thread>

#include "surec.h"
#include "yonetim_istemci.h"

namespace santral {
namespace {

std::mutex testMu;
PencereTestAyari testAyari;

}  // namespace

void pencereTestAyariKoy(PencereTestAyari ayar) {
  std::lock_guard k(testMu);
  testAyari = std::move(ayar);
}

PencereTestAyari pencereTestAyari() {
  std::lock_guard k(testMu);
  return testAyari;
}

std::vector<std::string> pencereArgumanlari(const std::string& adres, const std::string& veri) {
  std::vector<std::string> a{"--app=" + adres,
                             "--user-data-dir=" + pencereProfili(veri),
                             "--autoplay-policy=no-user-gesture-required",
                             "--window-size=1280,820",
                             "--no-first-run",
                             "--no-default-browser-check",
                             "--disable-sync",
                             "--disable-features=msImplicitSignin"};
  // Binding the member keeps the returned copy alive for the whole loop, so the mutex is not held
  // here.
  for (const std::string& ek : pencereTestAyari().ekArgumanlar) a.push_back(ek);
  return a;
}

void pencereAc(Gunlukcu& gunluk, const std::string& veri, const std::string& yonetim,
               std::chrono::milliseconds sure) {
  // A steady clock keeps wall-clock changes from moving the deadline. It is checked only between
  // attempts, so even a zero `sure` gets one try.
  auto son = std::chrono::steady_clock::now() + sure;
  Sonuc<std::string> anahtar = oturumAl(veri, yonetim);
  while (!anahtar && std::chrono::steady_clock::now() < son) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    anahtar = oturumAl(veri, yonetim);
  }
  if (!anahtar) {
    gunluk.yaz("pencere açılamadı, santral cevap vermedi: " + anahtar.error().mesaj);
    return;
  }
  // The key sits in the fragment, which browsers leave out of HTTP requests.
  std::string adres = "http://" + yonetim + "/#k=" + *anahtar;
  std::string tarayici = tarayiciYolu();
  if (!tarayici.empty()) {
    std::vector<std::string> argumanlar{tarayici};
    for (std::string& a : pencereArgumanlari(adres, veri)) argumanlar.push_back(std::move(a));
    // A true result is an error: a failed start falls through to the default opener.
    if (!surecBaslatVeBirak({.argumanlar = argumanlar})) return;
  }
  if (Hata h = surecBaslatVeBirak({.argumanlar = varsayilanAcici(adres)}))
    gunluk.yaz("pencere açılamadı: " + h.mesaj);
}

}  // namespace santral
