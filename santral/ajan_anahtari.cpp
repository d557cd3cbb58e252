// The agents' MCP credentials: names, digests, the file and the owner's changes.
#include "santral/ajan_anahtari.h"

#include <algorithm>
#include <mutex>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <fmt/format.h>

#include "santral/temel/bicim.h"
#include "santral/temel/dosya.h"
#include "santral/temel/harf.h"
#include "santral/temel/kodlama.h"
#include "santral/temel/zaman.h"

namespace santral {
namespace {

// The file's record.
struct AjanDosyasi {
  std::vector<AjanAnahtari> anahtarlar;
  static constexpr auto alanlar() { return std::make_tuple(alan("anahtarlar", &AjanDosyasi::anahtarlar)); }
};

// Decodes the next UTF-8 code point of `s` from `i`; false on an invalid or overlong
// sequence, a surrogate or a value past U+10FFFF.
bool kodNoktasi(std::string_view s, std::size_t& i, char32_t& c) {
  // Plain char may be signed, so without this cast a byte such as 0xC3 could be negative and fall
  // into the ASCII branch below.
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char ilk = b(i);
  int ek = 0;
  if (ilk < 0x80) {
    c = ilk;
  } else if (ilk >= 0xC2 && ilk <= 0xDF) {
    // C0 and C1 are outside this range because they could only encode values below 0x80, so
    // two-byte forms need no overlong check later. C3 A7 gives 3 here, then (3 << 6) | 0x27 =
    // 0xE7, "ç".
    c = ilk & 0x1F;
    ek = 1;
  } else if (ilk >= 0xE0 && ilk <= 0xEF) {
    c = ilk & 0x0F;
    ek = 2;
  } else if (ilk >= 0xF0 && ilk <= 0xF4) {
    c = ilk & 0x07;
    ek = 3;
  } else {
    return false;
  }
  // i + ek is the index of the sequence's last byte; a three-byte form at 0 in a two-byte string
  // gives 2 >= 2 and is refused before anything is read past the end.
  if (ek > 0 && i + ek >= s.size()) return false;
  for (int k = 1; k <= ek; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return false;
    c = (c << 6) | (b(i + k) & 0x3F);
  }
  // E0 80 80 decodes to 0 and is overlong; F4 90 80 80 decodes to 0x110000, just past the limit.
  if ((ek == 2 && c < 0x800) || (ek == 3 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF)) return false;
  i += ek + 1;
  return true;
}

// Control characters, and those that reorder or hide text: the bidirectional controls,
// zero-width characters, the line and paragraph separators, the byte order mark.
bool gorunmez(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF;
}

// Upper-case hex is refused too, since digests are compared byte for byte with the lower-case
// output of ajanAnahtariOzeti.
bool ozetGecerli(std::string_view ozet) {
  return ozet.size() == 64 && ozet.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

bool ayniAd(std::string_view a, std::string_view b) { return kucukHarf(a) == kucukHarf(b); }

std::string dosyaYolu(const std::string& veri) { return yolBirlestir(veri, std::string(kAjanAnahtarDosyasi)); }

}  // namespace

Sonuc<std::string> ajanAdiDenetle(std::string_view ham) {
  constexpr const char* kKural = "ajan adı 1-40 karakter olmalı; denetim karakteri ve görünmez karakter olamaz";
  // The untrimmed text is checked, so a tab or newline at either end refuses the name instead of
  // being trimmed away.
  for (std::size_t i = 0; i < ham.size();) {
    char32_t c = 0;
    if (!kodNoktasi(ham, i, c) || gorunmez(c)) return basarisiz(kKural);
  }
  std::string ad = boslukKirp(ham);
  if (ad.empty() || !enFazlaKarakter(ad, kAjanAdiSiniri)) return basarisiz(kKural);
  return ad;
}

std::string ajanAnahtariOzeti(std::string_view anahtar) {
  unsigned char ozet[EVP_MAX_MD_SIZE];
  unsigned int boy = 0;
  if (EVP_Digest(anahtar.data(), anahtar.size(), ozet, &boy, EVP_sha256(), nullptr) != 1) std::abort();
  std::string hex;
  hex.reserve(boy * 2);
  // Two digits per byte keep leading zeros (0x0a becomes "0a"), so 32 bytes give the 64 characters
  // ozetGecerli demands.
  for (unsigned int i = 0; i < boy; ++i) hex += fmt::format("{:02x}", ozet[i]);
  return hex;
}

Sonuc<std::vector<AjanAnahtari>> ajanAnahtarlariniOku(const std::string& veri) {
  const std::string yol = dosyaYolu(veri);
  auto bozuk = [&](const std::string& neden) { return basarisiz(fmt::format("{} okunamadı: {}", yol, neden)); };
  auto metin = dosyaOku(yol);
  if (!metin) {
    // Only a missing file counts as an empty list; any other read failure is reported, so existing
    // keys are not mistaken for none.
    if (metin.error().tur() == HataTuru::yok) return std::vector<AjanAnahtari>{};
    return bozuk(metin.error().mesaj);
  }
  AjanDosyasi d;
  if (Hata h = jsonOku(*metin, d)) return bozuk(h.mesaj);
  if (d.anahtarlar.size() > kAjanAnahtariSiniri) return bozuk(fmt::format("{} anahtardan fazla", kAjanAnahtariSiniri));
  for (std::size_t i = 0; i < d.anahtarlar.size(); ++i) {
    const AjanAnahtari& a = d.anahtarlar[i];
    auto ad = ajanAdiDenetle(a.ad);
    // The stored name must already be in trimmed form: " Ali" passes the check but comes back as
    // "Ali" and is refused. Positions in the messages count from 1.
    if (!ad || *ad != a.ad) return bozuk(fmt::format("{}. anahtarın adı geçersiz", i + 1));
    if (!ozetGecerli(a.ozet)) return bozuk(fmt::format("{}. anahtarın özeti geçersiz", i + 1));
    for (std::size_t j = 0; j < i; ++j)
      if (ayniAd(d.anahtarlar[j].ad, a.ad)) return bozuk(fmt::format("{} adı iki kez var", tirnakla(a.ad)));
  }
  // A member of a local is not moved implicitly, so a plain return would copy the list.
  return std::move(d.anahtarlar);
}

std::optional<std::string> ajanBulKilitli(const Santral& s, std::string_view ozet) {
  // This fixes the length at 64 before the comparison below, which reads that many bytes from both
  // sides. CRYPTO_memcmp takes the same time wherever the digests differ.
  if (!ozetGecerli(ozet)) return std::nullopt;
  for (const AjanAnahtari& a : s.ayarAlani.ajanAnahtarlari)
    if (CRYPTO_memcmp(a.ozet.data(), ozet.data(), ozet.size()) == 0) return a.ad;
  return std::nullopt;
}

namespace {

// Save before apply: the new list is built from a copy taken under `mu`, written without
// it and applied under it again; s.ayarMu, held by the caller, keeps other changes out.
Hata kaydetVeUygula(Santral& s, std::vector<AjanAnahtari> yeni) EXCLUDES(s.mu) {
  // The file gets a copy because `yeni` is still needed for the swap; if writing fails, the list
  // in memory stays as it was.
  if (Hata h = atomikYaz(dosyaYolu(s.veriKlasoru()), jsonYazGirintili(AjanDosyasi{yeni}) + "\n", kSahipDosya))
    return sar("ajan anahtarları kaydedilemedi", h);
  KilitTut kilit(s.mu);
  // The old list ends up in the parameter, which outlives `kilit`, so it is freed after the lock
  // is released.
  std::swap(s.ayarAlani.ajanAnahtarlari, yeni);
  return {};
}

std::vector<AjanAnahtari> kopya(Santral& s) EXCLUDES(s.mu) {
  KilitTut kilit(s.mu);
  return s.ayarAlani.ajanAnahtarlari;
}

}  // namespace

Sonuc<std::string> ajanAnahtariOlustur(Santral& s, std::string_view adHam) {
  auto ad = ajanAdiDenetle(adHam);
  if (!ad) return basarisiz(ad.error());
  const std::string anahtar = std::string(kAjanAnahtarOneki) + base64Url(rastgeleBaytlar(32));
  // Held from the copy to the swap; otherwise two changes could start from the same list and the
  // later save would lose the earlier one.
  std::lock_guard ayarKilidi(s.ayarMu);
  std::vector<AjanAnahtari> liste = kopya(s);
  for (const AjanAnahtari& a : liste)
    if (ayniAd(a.ad, *ad)) return basarisiz(fmt::format("{} adında bir ajan anahtarı zaten var", tirnakla(*ad)));
  // With 19 keys a twentieth is accepted, with 20 it is refused, so the saved file stays within
  // the limit ajanAnahtarlariniOku enforces.
  if (liste.size() >= kAjanAnahtariSiniri)
    return basarisiz(fmt::format("en çok {} ajan anahtarı olabilir; önce kullanılmayanı iptal edin", kAjanAnahtariSiniri));
  liste.push_back(AjanAnahtari{*ad, ajanAnahtariOzeti(anahtar), rfc3339(s.saat())});
  if (Hata h = kaydetVeUygula(s, std::move(liste))) return basarisiz(std::move(h));
  return anahtar;
}

Hata ajanAnahtariSil(Santral& s, std::string_view ad) {
  std::lock_guard ayarKilidi(s.ayarMu);
  std::vector<AjanAnahtari> liste = kopya(s);
  // The match is exact, unlike the check on creation: "asistan" does not revoke "Asistan".
  auto it = std::find_if(liste.begin(), liste.end(), [&](const AjanAnahtari& a) { return a.ad == ad; });
  if (it == liste.end()) return fmt::format("{} adında bir ajan anahtarı yok", tirnakla(ad));
  liste.erase(it);
  // If the save fails, the key remains in the list in memory and is still found by its digest.
  return kaydetVeUygula(s, std::move(liste));
}

std::vector<AjanAnahtari> ajanAnahtarlari(Santral& s) {
  std::vector<AjanAnahtari> liste = kopya(s);
  // Only the copy is blanked; the digests ajanBulKilitli searches are untouched.
  for (AjanAnahtari& a : liste) a.ozet.clear();
  return liste;
}

}  // namespace santral
