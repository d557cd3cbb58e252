/*
 * Keeps provider keys as sealed Base64 members of one JSON file and rereads that file for each
 * lookup, so no plain key is held between calls. Storing a key trims and checks it, seals it,
 * merges it into the map just read and replaces the file. The constructor and each successful
 * write also refresh the in-memory flags, which answer presence queries without disk access or
 * unsealing.
 */
#include "santral/yz_kasa.h"

#include <algorithm>

#include <openssl/crypto.h>

#include "santral/temel/bicim.h"
#include "santral/temel/dosya.h"
#include "santral/temel/json.h"
#include "santral/temel/kodlama.h"

namespace santral {
namespace {

// The index doubles as the provider's slot in `var_`. The match is exact, so "Retell" gives -1.
int saglayiciSirasi(std::string_view s) {
  const auto i = std::find(kYzSaglayicilar.begin(), kYzSaglayicilar.end(), s);
  return i == kYzSaglayicilar.end() ? -1 : static_cast<int>(i - kYzSaglayicilar.begin());
}

// At most `sinir` bytes of the file; nothing when it is missing, unreadable or larger.
std::optional<std::string> sinirliOku(const std::string& yol, std::size_t sinir) {
  auto d = Dosya::ac(yol, Acma::oku);
  if (!d) return std::nullopt;
  // The spare byte tells a full file from an oversized one: with a limit of 65536, a file of that
  // size ends at n = 65536 and passes, while a larger one reaches 65537 and is refused.
  std::string s(sinir + 1, '\0');
  std::size_t n = 0;
  while (n < s.size()) {
    auto r = d->oku(std::span(reinterpret_cast<std::uint8_t*>(s.data()) + n, s.size() - n));
    if (!r) return std::nullopt;  // an error reads as too large: nothing
    if (*r == 0) break;
    n += *r;
  }
  if (n > sinir) return std::nullopt;
  s.resize(n);
  return s;
}

// Wipes a string holding key material when it goes out of scope.
struct SilinenMetin {
  std::string m;
  ~SilinenMetin() { OPENSSL_cleanse(m.data(), m.size()); }
};

}  // namespace

YzKasa::YzKasa(std::string veriKlasoru, std::unique_ptr<KullaniciMuhru> muhur)
    : klasor_(std::move(veriKlasoru)), muhur_(std::move(muhur)) {
  const auto kasa = oku();
  for (std::size_t i = 0; i < kYzSaglayicilar.size(); ++i) {
    const auto u = kasa.find(std::string(kYzSaglayicilar[i]));
    var_[i].store(u != kasa.end() && !u->second.empty());
  }
}

std::string YzKasa::yol() const { return yolBirlestir(klasor_, std::string(kYzKasaDosyasi)); }

std::map<std::string, std::string> YzKasa::oku() const {
  std::map<std::string, std::string> kasa;
  const auto metin = sinirliOku(yol(), kYzKasaDosyaSiniri);
  if (!metin) return kasa;
  Json j;
  if (jsonAyristir(*metin, j) || !j.is_object()) return kasa;
  for (const auto& [ad, deger] : j.items()) {
    // One non-text member voids the whole vault, including members already collected.
    if (!deger.is_string()) return {};
    kasa[ad] = deger.get<std::string>();
  }
  return kasa;
}

std::string YzKasa::anahtar(std::string_view saglayici) const {
  const auto kasa = oku();
  const auto u = kasa.find(std::string(saglayici));
  if (u == kasa.end()) return {};
  const std::optional<Baytlar> muhurlu = base64Coz(u->second);
  if (!muhurlu || muhurlu->empty()) return {};
  Sonuc<Baytlar> acik = muhur_->ac(*muhurlu);
  if (!acik) return {};
  std::string a(acik->begin(), acik->end());
  // Only this buffer is wiped; the returned copy is the caller's to clear.
  OPENSSL_cleanse(acik->data(), acik->size());
  return a;
}

bool YzKasa::varMi(std::string_view saglayici) const {
  const int i = saglayiciSirasi(saglayici);
  return i >= 0 && var_[static_cast<std::size_t>(i)].load();
}

Hata YzKasa::yaz(std::string_view saglayici, std::string_view anahtar,
                 const std::function<void(std::string_view, bool)>& gunluk) {
  const int sira = saglayiciSirasi(saglayici);
  if (sira < 0) return Hata(HataTuru::gecersiz, "bilinmeyen sağlayıcı " + tirnakla(saglayici));
  SilinenMetin a{boslukKirp(anahtar)};
  if (a.m.size() > kYzAnahtarSiniri || a.m.find_first_of("\r\n ") != std::string::npos)
    return Hata(HataTuru::gecersiz, "anahtar geçersiz görünüyor");

  std::lock_guard k(yazMu_);
  // Read under the lock, because the whole file is rewritten from this map: two overlapping
  // writers would otherwise drop each other's member.
  auto kasa = oku();
  const std::string ad(saglayici);
  if (a.m.empty()) {
    kasa.erase(ad);
  } else {
    Sonuc<Baytlar> muhurlu = muhur_->muhurle(baytlar(a.m));
    if (!muhurlu) return sar("anahtar şifrelenemedi", muhurlu.error());
    kasa[ad] = base64(*muhurlu);
  }
  Json j = Json::object();
  for (const auto& [p, m] : kasa) j[p] = m;
  if (Hata h = atomikYaz(yol(), j.dump(2) + "\n", kSahipDosya)) return h;
  // Reached only once the file is replaced, so a failed seal or write leaves the flags matching
  // the old vault.
  for (std::size_t i = 0; i < kYzSaglayicilar.size(); ++i) {
    const auto u = kasa.find(std::string(kYzSaglayicilar[i]));
    var_[i].store(u != kasa.end() && !u->second.empty());
  }
  // Runs with `yazMu_` still held, so the callback must not call `yaz` on this vault.
  if (gunluk) gunluk(saglayici, a.m.empty());
  return {};
}

}  // namespace santral
