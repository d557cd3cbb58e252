/*
 * Carries out the exchange's two handshake steps. soruHazirla checks `merhaba`, makes a fresh
 * ephemeral key and signs a random challenge; cevapDogrula checks the device's signature over the
 * same values and derives the session keys. The two share only the ElSikisma object, so
 * cevapDogrula must get the one that a successful soruHazirla filled.
 */
#include "santral/el_sikisma.h"

#include "santral/temel/kodlama.h"

namespace santral {
namespace {

std::unexpected<ElSikismaRet> ret(std::string gunluk, std::string cihaza) {
  return std::unexpected(ElSikismaRet{std::move(gunluk), std::move(cihaza)});
}

}  // namespace

std::expected<Mesaj, ElSikismaRet> soruHazirla(EVP_PKEY* kimlik, const std::string& kimlikPkix,
                                               const std::optional<Mesaj>& merhaba, ElSikisma& es) {
  if (!merhaba || merhaba->t != "merhaba") return ret("el sıkışma yok ya da şifresiz komut", "");
  auto pkix = base64Coz(merhaba->anahtar);
  es.cihazAnahtari = pkix ? ecAnahtar(*pkix) : nullptr;
  if (!es.cihazAnahtari) return ret("geçersiz anahtar", "geçersiz anahtar");
  es.pkix = std::move(*pkix);
  es.ge = base64CozHosgorulu(merhaba->ge);
  if (es.ge.empty()) return ret("şifresiz eski uygulama", "uygulama eski: şifreli bağlantı için güncelleyin");

  Anahtar gecici = geciciAnahtar();
  // Both texts are empty for an internal failure, so by the rule of ElSikismaRet nothing is logged
  // or written to the device.
  if (!gecici) return ret("", "");
  auto sir = ortakSir(gecici.get(), es.ge);
  if (!sir) return ret("", sir.error().mesaj);
  es.sir = std::move(*sir);
  es.soru = rastgeleBaytlar(32);
  es.se = noktaBaytlari(gecici.get());
  // The challenge and both points go in the same order as in cevapDogrula; only the label differs,
  // "cihaz" there.
  auto imza = imzala(kimlik, imzaOzeti("santral", es.soru, es.ge, es.se));
  if (!imza) return ret("", "");

  Mesaj m = mesaj("soru");
  m.soru = base64(es.soru);
  m.se = base64(es.se);
  m.skimlik = kimlikPkix;
  m.simza = base64(*imza);
  return m;
}

std::expected<std::unique_ptr<OturumSifresi>, ElSikismaRet> cevapDogrula(const ElSikisma& es,
                                                                          const std::optional<Mesaj>& cevap) {
  Baytlar imza = cevap ? base64CozHosgorulu(cevap->imza) : Baytlar{};
  // A missing `cevap` must be tested first, because the next test dereferences it.
  if (!cevap || cevap->t != "cevap" ||
      !imzaDogru(es.cihazAnahtari.get(), imzaOzeti("cihaz", es.soru, es.ge, es.se), imza))
    return ret("imza doğrulanamadı", "imza doğrulanamadı");
  auto anahtarlar = anahtarlariTuret(es.sir, es.soru);
  if (!anahtarlar) return ret("", "");
  return std::make_unique<OturumSifresi>(std::move(*anahtarlar));
}

}  // namespace santral
