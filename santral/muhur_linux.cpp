// Sealing on Linux: AES-256-GCM under a per-user master key that never lives in the data
// folder. The master key is kept in the desktop session's secret store (the Secret Service,
// e.g. GNOME Keyring or KWallet) when the session offers one, otherwise in a 0600 file in
// the user's own data folder ($XDG_DATA_HOME/VemtarSantral/kasa_ana_anahtari, by default
// ~/.local/share/...). Each sealed blob says which of the two sealed it, so a key sealed in
// a desktop session still opens there after a session without the store has sealed another.
//
// Blob: source (1 byte: 1 secret store, 2 file) | nonce (12) | ciphertext | tag (16); the
// source byte is authenticated with the rest.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>

#include <libsecret/secret.h>
#include <openssl/crypto.h>

#include "santral/muhur.h"
#include "santral/sifre.h"
#include "santral/temel/dosya.h"

namespace santral {
namespace {

constexpr std::uint8_t kKaynakSistem = 1;
constexpr std::uint8_t kKaynakDosya = 2;
constexpr std::size_t kNonce = 12;
constexpr std::size_t kEtiketBoyu = 16;
constexpr const char* kAnaDosyaAdi = "kasa_ana_anahtari";

using AnaAnahtar = std::array<std::uint8_t, 32>;

// Wipes the master key when it goes out of scope.
struct SilinenAnahtar {
  AnaAnahtar a{};
  ~SilinenAnahtar() { OPENSSL_cleanse(a.data(), a.size()); }
};

const SecretSchema* sema() {
  static const SecretSchema s = {
      "tr.vemtar.santral.KasaAnaAnahtari",
      SECRET_SCHEMA_NONE,
      {{"uygulama", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

std::string ortam(const char* ad) {
  const char* v = std::getenv(ad);
  return v ? v : "";
}

// A session bus is there to ask: its address is given, or the per-user bus socket exists.
// Without either nothing is tried, so no bus is ever launched on our behalf.
bool oturumVeriyoluVar() {
  if (!ortam("DBUS_SESSION_BUS_ADDRESS").empty()) return true;
  const std::string calisma = ortam("XDG_RUNTIME_DIR");
  struct stat st{};
  return !calisma.empty() && ::stat((calisma + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

class LinuxMuhru final : public KullaniciMuhru {
 public:
  explicit LinuxMuhru(MuhurAyari a) : ayar_(std::move(a)) {
    if (ayar_.kullaniciKlasoru.empty()) {
      std::string veri = ortam("XDG_DATA_HOME");
      if (veri.empty() || veri[0] != '/') veri = ortam("HOME") + "/.local/share";
      ayar_.kullaniciKlasoru = veri + "/VemtarSantral";
    }
  }

  Sonuc<Baytlar> muhurle(std::span<const std::uint8_t> acik) override {
    if (acik.empty()) return basarisiz("boş veri");
    std::lock_guard k(mu_);
    SilinenAnahtar ana;
    std::uint8_t kaynak = kKaynakDosya;
    bool bulundu = false;
    if (Sonuc<bool> s = sistemAnahtari(ana.a, true); s && *s) {
      kaynak = kKaynakSistem;
      bulundu = true;
    }
    if (!bulundu) {
      if (Hata h = dosyaAnahtari(ana.a, true)) return basarisiz(h);
    }
    Baytlar cikti{kaynak};
    std::array<std::uint8_t, kNonce> nonce;
    rastgeleDoldur(nonce);
    cikti.insert(cikti.end(), nonce.begin(), nonce.end());
    Aead(ana.a).muhurle(nonce, std::span(&kaynak, 1), acik, cikti);
    return cikti;
  }

  Sonuc<Baytlar> ac(std::span<const std::uint8_t> muhurlu) override {
    if (muhurlu.empty()) return basarisiz("boş veri");
    if (muhurlu.size() < 1 + kNonce + kEtiketBoyu) return basarisiz("mühürlü veri bozuk");
    const std::uint8_t kaynak = muhurlu[0];
    std::lock_guard k(mu_);
    SilinenAnahtar ana;
    if (kaynak == kKaynakSistem) {
      Sonuc<bool> s = sistemAnahtari(ana.a, false);
      if (!s) return basarisiz(s.error());
      if (!*s) return basarisiz("ana anahtar bu oturumun anahtar deposunda yok");
    } else if (kaynak == kKaynakDosya) {
      if (Hata h = dosyaAnahtari(ana.a, false)) return basarisiz(h);
    } else {
      return basarisiz("mühürlü veri bozuk");
    }
    std::array<std::uint8_t, kNonce> nonce;
    std::copy_n(muhurlu.begin() + 1, kNonce, nonce.begin());
    Baytlar acik;
    if (!Aead(ana.a).ac(nonce, muhurlu.first(1), muhurlu.subspan(1 + kNonce), acik)) {
      OPENSSL_cleanse(acik.data(), acik.size());
      return basarisiz("mühür açılamadı (başka bir kullanıcı ya da makine)");
    }
    return acik;
  }

 private:
  // The master key from the session's secret store: true when found (or, with `yap`,
  // made and stored), false when there is no store or no key in it; an error only when a
  // stored value is damaged.
  Sonuc<bool> sistemAnahtari(AnaAnahtar& ana, bool yap) {
    if (!ayar_.sistemKasasi || !oturumVeriyoluVar()) return false;
    GError* hata = nullptr;
    gchar* deger = secret_password_lookup_sync(sema(), nullptr, &hata, "uygulama", "vemtar-santral", nullptr);
    if (hata != nullptr) {
      g_error_free(hata);  // no service on the bus, or it refused: use the file
      return false;
    }
    if (deger != nullptr) {
      std::optional<Baytlar> b = base64Coz(deger);
      secret_password_free(deger);
      const bool dogru = b && b->size() == ana.size();
      if (dogru) std::copy(b->begin(), b->end(), ana.begin());
      if (b) OPENSSL_cleanse(b->data(), b->size());
      if (!dogru) return basarisiz("anahtar deposundaki ana anahtar bozuk");
      return true;
    }
    if (!yap) return false;
    rastgeleDoldur(ana);
    std::string metin = base64(ana);
    const gboolean tamam = secret_password_store_sync(sema(), SECRET_COLLECTION_DEFAULT, "Vemtar Santral anahtar kasası",
                                                      metin.c_str(), nullptr, &hata, "uygulama", "vemtar-santral",
                                                      nullptr);
    OPENSSL_cleanse(metin.data(), metin.size());
    if (hata != nullptr) g_error_free(hata);
    return tamam == TRUE;
  }

  // The master key from the user's file; with `yap` a missing one is made (0600).
  Hata dosyaAnahtari(AnaAnahtar& ana, bool yap) {
    const std::string yol = ayar_.kullaniciKlasoru + "/" + kAnaDosyaAdi;
    for (int deneme = 0; deneme < 2; ++deneme) {
      const int fd = ::open(yol.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
      if (fd >= 0) {
        std::array<std::uint8_t, 33> tampon;
        const ssize_t n = ::read(fd, tampon.data(), tampon.size());
        ::close(fd);
        const bool dogru = n == static_cast<ssize_t>(ana.size());
        if (dogru) std::copy_n(tampon.begin(), ana.size(), ana.begin());
        OPENSSL_cleanse(tampon.data(), tampon.size());
        if (!dogru) return Hata("ana anahtar dosyası bozuk: " + yol);
        return {};
      }
      if (errno != ENOENT) return sistemHatasi("ana anahtar okunamadı", yol, errno);
      if (!yap) return Hata(HataTuru::yok, "ana anahtar yok: " + yol);
      if (Hata h = klasorYap(ayar_.kullaniciKlasoru)) return h;
      const int yeni = ::open(yol.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (yeni < 0) {
        if (errno == EEXIST) continue;  // made by another process meanwhile: read that one
        return sistemHatasi("ana anahtar yazılamadı", yol, errno);
      }
      rastgeleDoldur(ana);
      const bool yazildi = ::write(yeni, ana.data(), ana.size()) == static_cast<ssize_t>(ana.size()) &&
                           ::fsync(yeni) == 0;
      const int no = errno;
      ::close(yeni);
      if (!yazildi) {
        ::unlink(yol.c_str());
        return sistemHatasi("ana anahtar yazılamadı", yol, no);
      }
      return {};
    }
    return Hata("ana anahtar okunamadı: " + yol);
  }

  MuhurAyari ayar_;
  std::mutex mu_;  // one master key fetch at a time
};

}  // namespace

std::unique_ptr<KullaniciMuhru> kullaniciMuhru(MuhurAyari ayar) { return std::make_unique<LinuxMuhru>(std::move(ayar)); }

}  // namespace santral
