/*
 * Loads and saves the settings record as ayar.json in the data folder, and loads the usage record
 * kept beside it. Writes of the settings end in ayarMetniYaz, including the one ayarOku makes when
 * the file is absent, so the file mode is chosen in one place.
 */
#include "santral/ayar.h"

#include <charconv>

#include <fmt/format.h>

#include "santral/temel/bicim.h"
#include "santral/temel/dosya.h"

namespace santral {

bool hatAnahtariGecerli(std::string_view k) {
  int hat = 0;
  auto [son, ec] = std::from_chars(k.data(), k.data() + k.size(), hat);
  // from_chars accepts leading zeros, so "01" parses to 1; writing 1 back as "1" and comparing
  // rejects it.
  return ec == std::errc() && son == k.data() + k.size() && hat >= 1 && hat <= kHatSayisi &&
         std::to_string(hat) == k;
}

Hata hatYok(std::string_view k) { return fmt::format("hat {} yok (1-{})", tirnakla(k), kHatSayisi); }

Sonuc<Ayar> ayarOku(const std::string& veri) {
  Ayar a;  // the defaults
  const std::string yol = yolBirlestir(veri, "ayar.json");
  auto metin = dosyaOku(yol);
  if (!metin) {
    // Only an absent file leads to writing defaults; after another read error that would replace
    // settings which may still exist.
    if (metin.error().tur() != HataTuru::yok) return basarisiz(metin.error());
    if (Hata h = ayarYaz(veri, a)) return basarisiz(h);
    return a;
  }
  // Decoding over the defaults merges maps: a file naming only line 3 in hat_adlari
  // keeps the default names of lines 1 and 2.
  if (Hata h = jsonOku(*metin, a)) return basarisiz(sar("ayar.json okunamadı", h));
  return a;
}

Hata ayarYaz(const std::string& veri, const Ayar& a) { return ayarMetniYaz(veri, ayarMetni(a)); }

std::string ayarMetni(const Ayar& a) { return jsonYazGirintili(a); }

Hata ayarMetniYaz(const std::string& veri, std::string_view metin) {
  return atomikYaz(yolBirlestir(veri, "ayar.json"), metin, kSahipDosya);
}

Kullanim kullanimOku(const std::string& veri) {
  Kullanim k;
  auto metin = dosyaOku(yolBirlestir(veri, "kullanim.json"));
  if (!metin || jsonOku(*metin, k)) return Kullanim{};
  return k;
}

}  // namespace santral
