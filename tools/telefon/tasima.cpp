/*
 * Packs a folder into a ZIP archive held in memory and sends such an archive to the exchange over
 * a freshly opened phone connection. The transfer is strictly sequential: connect with the flag
 * set in the first message, wait until the exchange is ready, send base64 pieces, send a closing
 * message with a digest, then wait for the verdict. The first error ends it. The phone is not
 * disconnected here, neither on success nor on error, so that stays with the caller.
 */
#include "tools/telefon/tasima.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include <zip.h>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "santral/temel/dosya.h"

namespace telefon {

namespace fs = std::filesystem;
using santral::basarisiz;
using santral::Baytlar;

Sonuc<Baytlar> klasoruPaketle(const std::string& klasor) {
  zip_error_t e;
  zip_error_init(&e);
  zip_source_t* kaynak = zip_source_buffer_create(nullptr, 0, 0, &e);
  if (kaynak == nullptr) return basarisiz(santral::Hata(std::string("zip: ") + zip_error_strerror(&e)));
  zip_source_keep(kaynak);  // read back after the archive is closed
  // Two references exist once the archive is open: zip_close or zip_discard gives up the
  // archive's, tutucu gives up this one.
  std::unique_ptr<zip_source_t, decltype(&zip_source_free)> tutucu(kaynak, zip_source_free);
  zip_t* z = zip_open_from_source(kaynak, ZIP_TRUNCATE, &e);
  if (z == nullptr) return basarisiz(santral::Hata(std::string("zip: ") + zip_error_strerror(&e)));
  // For failures while z is open. The text is copied into neden before zip_discard frees z. A
  // successful zip_close has already freed z, so later steps return their errors directly.
  auto hata = [&](const std::string& neden) {
    zip_discard(z);
    return basarisiz(santral::Hata("zip: " + neden));
  };
  std::error_code ec;
  std::vector<fs::path> dosyalar;
  const fs::path kok = santral::yolDan(klasor);
  for (fs::recursive_directory_iterator it(kok, ec), son; !ec && it != son; it.increment(ec))
    if (it->is_regular_file() && !it->is_symlink()) dosyalar.push_back(it->path());
  if (ec) return hata(klasor + ": " + ec.message());
  // Directory iteration has no fixed order; sorting makes the order of the entries repeatable.
  std::sort(dosyalar.begin(), dosyalar.end());
  for (const auto& yol : dosyalar) {
    const std::u8string ad8 = fs::relative(yol, kok).generic_u8string();
    const std::string ad(ad8.begin(), ad8.end());
    // libzip takes file names as UTF-8 on every system.
    const std::string yolU8 = santral::yolMetni(yol);
    zip_source_t* d = zip_source_file(z, yolU8.c_str(), 0, -1);
    if (d == nullptr) return hata(yolU8 + ": " + zip_strerror(z));
    if (zip_file_add(z, ad.c_str(), d, ZIP_FL_ENC_UTF_8) < 0) {
      // zip_file_add takes over d only when it succeeds.
      zip_source_free(d);
      return hata(ad + ": " + zip_strerror(z));
    }
  }
  // The archive is written here, not in the loop above, so trouble reading a file may show up only
  // now.
  if (zip_close(z) != 0) return hata(zip_strerror(z));
  zip_stat_t st;
  if (zip_source_stat(kaynak, &st) != 0 || zip_source_open(kaynak) != 0)
    return basarisiz(santral::Hata("zip: arşiv okunamadı"));
  Baytlar arsiv(static_cast<std::size_t>(st.size));
  const zip_int64_t n = zip_source_read(kaynak, arsiv.data(), arsiv.size());
  zip_source_close(kaynak);
  if (n != static_cast<zip_int64_t>(arsiv.size())) return basarisiz(santral::Hata("zip: arşiv okunamadı"));
  return arsiv;
}

std::string sha256Hex(std::span<const std::uint8_t> b) {
  unsigned char ozet[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(b.data(), b.size(), ozet, &n, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < n; ++i) hex += fmt::format("{:02x}", ozet[i]);
  return hex;
}

Hata santraliTasi(Telefon& t, BaglanAyar ayar, std::span<const std::uint8_t> arsiv, const TasimaAyari& tasima) {
  auto onceki = ayar.elSikismaDegistir;
  // The flag is set first, so the caller's own hook still sees it and has the last word.
  ayar.elSikismaDegistir = [onceki](Mesaj& m) {
    if (m.t == "merhaba") m.tasi = true;
    if (onceki) onceki(m);
  };
  if (Hata h = t.baglan(ayar)) return h;
  auto yanit = [&](std::string_view beklenen) -> Hata {
    auto m = t.bekle([&](const Mesaj& m) { return m.t == beklenen || m.t == "hata"; }, tasima.sure);
    if (!m) return t.bagli() ? Hata("yanıt gelmedi") : (t.kopmaNedeni() ? t.kopmaNedeni() : Hata("bağlantı kapandı"));
    if (m->t == "hata") return m->hata;
    return {};
  };
  if (Hata h = yanit("tasima_hazir")) return h;
  // A piece size of 0 would never advance the loop. Ten bytes in pieces of 4 go out as 4, 4 and 2.
  const std::size_t parca = std::max<std::size_t>(tasima.parca, 1);
  for (std::size_t i = 0; i < arsiv.size(); i += parca) {
    Mesaj m = santral::mesaj("tasima_parca");
    m.metin = santral::base64(arsiv.subspan(i, std::min(parca, arsiv.size() - i)));
    if (Hata h = t.gonder(m)) {
      Hata neden = yanit("");  // a refusal the exchange sent before closing says more
      return neden ? neden : h;
    }
  }
  Mesaj son = santral::mesaj("tasima_son");
  son.imza = tasima.imza.empty() ? sha256Hex(arsiv) : tasima.imza;
  if (Hata h = t.gonder(son)) return h;
  return yanit("tasima_tamam");
}

}  // namespace telefon
