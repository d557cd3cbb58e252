/*
 * Takes over a whole exchange from a zip archive sent by a phone and puts it in place of the one
 * in this data folder. TasimaAlici spends a one-use code in basla, writes and hashes the pieces in
 * isle, and hands over to a worker thread once the digest matches. The worker unpacks into a
 * staging folder under the data folder, checks the settings and identity, and waits for the
 * owner's decision. Approval renames the old files into a backup folder and the staged ones into
 * place, then restarts the process. The weak pointer tasimaSuren, guarded by tasimaMu, marks the
 * one receiver in progress; a receiver's own state is guarded by its mu_.
 */
#include "santral/tasima.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <zip.h>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "santral/ayar.h"
#include "santral/denetim.h"
#include "santral/esleme.h"
#include "santral/santral.h"
#include "santral/sifre.h"
#include "santral/temel/bicim.h"
#include "santral/temel/dosya.h"
#include "santral/temel/kilit.h"
#include "santral/temel/kodlama.h"
#include "santral/temel/zaman.h"
#include "santral/wav.h"
#include "santral/yonetim_ayar.h"

namespace santral {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kKimlikDosyasi = "santral.anahtar";

// Go's path.Clean on a slash-separated name.
std::string yolTemizle(std::string_view p) {
  const bool mutlak = !p.empty() && p.front() == '/';
  std::vector<std::string_view> parcalar;
  std::size_t i = 0;
  // The bound is inclusive, so an empty input gets one pass with an empty part. For "a/b" the
  // parts start at 0 and 2, then i becomes 4 and the loop ends.
  while (i <= p.size()) {
    std::size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view e = p.substr(i, j - i);
    i = j + 1;
    if (e.empty() || e == ".") continue;
    // A ".." removes the part before it. With none left to remove, a relative path keeps it and an
    // absolute one drops it: "a/../../b" becomes "../b", while "/a/../../b" becomes "/b". arsivAdi
    // relies on the kept leading ".." to recognise a name that climbs out.
    if (e == "..") {
      if (!parcalar.empty() && parcalar.back() != "..") parcalar.pop_back();
      else if (!mutlak) parcalar.push_back(e);
      continue;
    }
    parcalar.push_back(e);
  }
  std::string sonuc = mutlak ? "/" : "";
  for (std::size_t k = 0; k < parcalar.size(); ++k) {
    if (k > 0) sonuc += '/';
    sonuc += parcalar[k];
  }
  return sonuc.empty() ? "." : sonuc;
}

Hata gecersizAd(std::string_view saklanan) { return Hata(HataTuru::gecersiz, "geçersiz dosya adı: " + tirnakla(saklanan)); }

// zip_discard closes without writing anything back, which suits archives that are opened read-only
// here.
struct ZipKapat {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipDosyaKapat {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using Zip = std::unique_ptr<zip_t, ZipKapat>;

// Copies the error text into the result, so callers can release the zip_error_t straight
// afterwards.
Hata zipHatasi(std::string_view onEk, zip_error_t* e) { return std::string(onEk) + ": " + zip_error_strerror(e); }

// The kind bits of a Unix mode as archives store them (the high half of the external
// attributes), whatever system reads the archive.
constexpr std::uint32_t kUnixTurMaskesi = 0170000, kUnixDosya = 0100000, kUnixKlasor = 0040000;

// Copies entry `i` into the new regular file `yol`, counting the bytes as they come out.
Hata girdiYaz(zip_t* z, zip_uint64_t i, const std::string& yol, std::string_view ad, const ArsivSinirlari& sinir,
              std::uint64_t& toplam) {
  std::unique_ptr<zip_file_t, ZipDosyaKapat> f(zip_fopen_index(z, i, 0));
  if (!f) return zipHatasi(fmt::format("{} açılamadı", tirnakla(ad)), zip_get_error(z));
  diskteKilitYok("arsivCikar", yol.c_str());
  auto dosya = Dosya::ac(yol, Acma::yaz | Acma::olustur | Acma::kes | Acma::bagIzleme, kSahipDosya);
  if (!dosya) return dosya.error();
  Hata hata;
  std::vector<std::uint8_t> tampon(64 * 1024);
  std::uint64_t boy = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(f.get(), tampon.data(), tampon.size());
    if (n < 0) {
      hata = zipHatasi(fmt::format("{} okunamadı", tirnakla(ad)), zip_file_get_error(f.get()));
      break;
    }
    if (n == 0) break;
    const auto u = static_cast<std::uint64_t>(n);
    // Both limits are tested before the piece is written, so the bytes that would cross one never
    // reach the disk. Reaching a limit exactly is allowed: with 16 MiB and full 64 KiB reads, 256
    // pieces pass and the 257th is refused.
    if (boy + u > sinir.tekDosya) {
      hata = "arşivde çok büyük dosya: " + tirnakla(ad);
      break;
    }
    if (toplam + u > sinir.toplam) {
      hata = fmt::format("arşiv açılınca çok büyük (en çok {} bayt)", sinir.toplam);
      break;
    }
    boy += u;
    toplam += u;
    if ((hata = dosya->yaz(std::span(tampon.data(), static_cast<std::size_t>(n))))) break;
  }
  // A write can fail as late as the close, so its result counts too, but it does not replace an
  // earlier error that says more about the cause.
  if (Hata h = dosya->kapat(); h && !hata) hata = h;
  return hata;
}

// Stops at the first bad entry and leaves what was already unpacked in `hedef`; tasimaHazirla
// removes the staging folder when this fails.
Hata cikar(zip_t* z, const std::string& hedef, const ArsivSinirlari& sinir) {
  const zip_int64_t sayi = zip_get_num_entries(z, 0);
  if (sayi < 0) return "arşiv okunamadı";
  if (static_cast<std::uint64_t>(sayi) > sinir.girdi) return fmt::format("arşivde çok fazla girdi (en çok {})", sinir.girdi);
  std::uint64_t toplam = 0;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(sayi); ++i) {
    const char* ham = zip_get_name(z, i, 0);
    if (ham == nullptr) return zipHatasi("arşiv okunamadı", zip_get_error(z));
    const std::string_view saklanan(ham);
    // Names are checked before the skip below, so a bad name refuses the whole archive even on a
    // folder or on an entry that would not be unpacked.
    auto ad = arsivAdi(saklanan, sinir.adBoyu);
    if (!ad) return ad.error();
    zip_uint8_t sistem = 0;
    zip_uint32_t nitelik = 0;
    if (zip_file_get_external_attributes(z, i, 0, &sistem, &nitelik) != 0)
      return zipHatasi("arşiv okunamadı", zip_get_error(z));
    if (sistem == ZIP_OPSYS_UNIX) {
      // The Unix mode sits in the upper 16 bits. A symbolic link stored as 0120777 masks to
      // 0120000 and is refused, 0100644 masks to 0100000 and passes. Zero means that the archive
      // recorded no kind, which is accepted.
      const std::uint32_t tur = (nitelik >> 16) & kUnixTurMaskesi;
      if (tur != 0 && tur != kUnixDosya && tur != kUnixKlasor)
        return "arşivde dosya ya da klasör olmayan girdi: " + tirnakla(saklanan);
    }
    // The stored name is tested for the slash because cleaning removes it from `ad`. Folder
    // entries need no work, since parents are made for each file below; an empty folder is
    // therefore not recreated.
    if (saklanan.ends_with('/') || tasinmaz(*ad)) continue;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z, i, 0, &st) != 0) return zipHatasi("arşiv okunamadı", zip_get_error(z));
    if ((st.valid & ZIP_STAT_SIZE) != 0) {  // the declared size refuses early; the copy counts again
      if (st.size > sinir.tekDosya) return "arşivde çok büyük dosya: " + tirnakla(saklanan);
      // `toplam` is only compared here. girdiYaz adds the bytes really written, so a declared size
      // is not counted twice.
      if (toplam + st.size > sinir.toplam) return fmt::format("arşiv açılınca çok büyük (en çok {} bayt)", sinir.toplam);
    }
    const std::string yol = hedef + "/" + *ad;
    if (auto bolu = ad->rfind('/'); bolu != std::string::npos)
      if (Hata h = klasorYap(hedef + "/" + ad->substr(0, bolu))) return h;
    if (Hata h = girdiYaz(z, i, yol, saklanan, sinir, toplam)) return h;
  }
  return {};
}

// "20260102-150405" in local time.
std::string yedekZamani() {
  const std::tm yerel = yerelTakvim(std::time(nullptr));
  char b[32];
  std::strftime(b, sizeof b, "%Y%m%d-%H%M%S", &yerel);
  return b;
}

// The names in folder `klasor`, in no particular order.
Sonuc<std::vector<std::string>> klasordekiler(const std::string& klasor) {
  std::vector<std::string> adlar;
  // The names are gathered before anything is done with them, so tasimaKur does not rename entries
  // in a folder it is still walking.
  if (Hata h = klasoruGez(klasor, [&](std::string_view ad) { adlar.emplace_back(ad); })) return basarisiz(h);
  return adlar;
}

// Moves one top-level entry by renaming it; a folder goes along with everything in it. tasimaKur
// keeps both ends under the data folder.
Hata tasi(const std::string& kaynak, const std::string& hedef, const std::string& ad) {
  const std::string k = kaynak + "/" + ad, h = hedef + "/" + ad;
  diskteKilitYok("rename", k.c_str());
  return yenidenAdlandir(k, h);
}

// A moved exchange's settings, unpacked in `klasor`: the checks of a settings change, with
// the hold music read from there (a name inside the data folder only).
Hata tasinanAyarDenetle(const Ayar& a, const std::string& klasor) {
  MuzikOkumasi muzik;
  if (!a.muzik.empty()) {
    // The music setting goes through the same rule as archive names, so an absolute path, a drive
    // letter or a climb out of the folder is refused before any file is opened.
    auto ad = arsivAdi(a.muzik);
    if (!ad) return "bekletme müziği veri klasöründe bir dosya olmalı: " + tirnakla(a.muzik);
    muzik.ayar = a.muzik;
    muzik.ornekler = wavOkuSinirli(klasor + "/" + *ad, kMuzikSiniri);
  }
  return butunAyarDenetle(a, &muzik);
}

// Line feeds in a file; 0 when it cannot be read.
std::int64_t satirSay(const std::string& yol) {
  diskteKilitYok("satirSay", yol.c_str());
  std::ifstream f(yolDan(yol), std::ios::binary);
  std::int64_t n = 0;
  std::vector<char> tampon(64 * 1024);
  while (f) {
    f.read(tampon.data(), static_cast<std::streamsize>(tampon.size()));
    // The last read usually falls short and puts the stream in a failed state, but gcount still
    // gives the bytes it delivered, so they are counted before the loop ends. "a\nb" gives 1.
    n += std::count(tampon.data(), tampon.data() + f.gcount(), '\n');
  }
  return n;
}

// The summary of the exchange unpacked in `klasor`: its identity and settings, how many
// SMS, history records and recordings it holds and its size.
void ozetCikar(const std::string& klasor, const Ayar& a, EVP_PKEY* kimlik, TasimaOzeti& o) {
  const Baytlar pkix = pkixBaytlari(kimlik);
  o.parmak = KimlikParmak(pkix);
  o.sozcuk = sozcukler(pkix);
  // The devices are appended one by one, so a summary object that was used before must be emptied
  // first.
  o.cihazlar.clear();
  for (const Cihaz& c : a.cihazlar) o.cihazlar.push_back({c.id, c.ad, c.ana, c.yerel});
  o.hatAdlari = a.hatAdlari;
  o.ajanHatlar = a.ajanHatlar;
  o.gunlukSms = a.gunlukSms;
  o.gunlukDisDk = a.gunlukDisDk;
  o.sms = satirSay(klasor + "/sms.jsonl");
  o.gecmis = satirSay(klasor + "/gecmis.jsonl") + satirSay(klasor + "/gecmis.1.jsonl");
  o.kayit = 0;
  o.boyut = 0;
  // The error_code forms keep the walks from throwing. If the recordings folder is missing, the
  // first loop does not run and the count stays 0; the second walk sets `ec` afresh.
  std::error_code ec;
  const fs::path kayitlar = yolDan(klasor + "/kayitlar");
  for (fs::directory_iterator it(kayitlar, ec), son; !ec && it != son; it.increment(ec))
    if (it->is_regular_file(ec) && it->path().extension() == ".wav") ++o.kayit;
  for (fs::recursive_directory_iterator it(yolDan(klasor), ec), son; !ec && it != son; it.increment(ec))
    if (it->is_regular_file(ec)) o.boyut += static_cast<std::int64_t>(it->file_size(ec));
}

}  // namespace

// Allows unpacked data up to 100 times the archive size, but at least 16 MiB, and `enCok`
// overrides both. A 1000-byte archive gets 16 MiB and a 1 MiB one gets 100 MiB, if `enCok` is no
// lower. One file may use up the whole allowance.
ArsivSinirlari arsivSinirlari(std::uint64_t arsivBoyu, std::uint64_t enCok) {
  ArsivSinirlari s;
  constexpr std::uint64_t kEnAz = 16ull << 20;
  s.toplam = std::min(enCok, std::max(kEnAz, arsivBoyu * 100));
  s.tekDosya = s.toplam;
  return s;
}

// Decides by the first path part alone, so "gunluk/a.txt" is judged as "gunluk". It works in both
// directions: cikar does not unpack such entries and tasimaKur leaves the existing ones where they
// are. The two must agree, or a staged entry could meet an old one of the same name.
bool tasinmaz(std::string_view ad) {
  const std::string_view ilk = ad.substr(0, ad.find('/'));
  return ilk.starts_with("gunluk") || ilk.starts_with("denetim") || ilk == "yonetim.jeton" || ilk == "pencere" ||
         ilk.starts_with("eski_") || ilk.starts_with("tasima") || ilk == kTasindiIsareti;
}

// Turns a stored name into a relative path with forward slashes, or refuses it. Backslashes are
// converted first so that they cannot hide a ".." from the cleaning, and the tests run on the
// cleaned form: "a//./b.wav" gives "a/b.wav", while "a\..\..\b" becomes "../b" and is refused. An
// empty name cleans to "." and is refused as well. A colon is refused because on Windows it can
// mark a drive or a stream.
Sonuc<std::string> arsivAdi(std::string_view saklanan, std::size_t enUzun) {
  if (saklanan.size() > enUzun || saklanan.find('\0') != std::string_view::npos) return basarisiz(gecersizAd(saklanan));
  std::string ad(saklanan);
  std::replace(ad.begin(), ad.end(), '\\', '/');
  ad = yolTemizle(ad);
  if (ad == "." || ad == ".." || ad.starts_with('/') || ad.starts_with("../") || ad.find(':') != std::string::npos)
    return basarisiz(gecersizAd(saklanan));
  return ad;
}

Hata arsivCikar(const std::string& arsiv, const std::string& hedef, const ArsivSinirlari& sinir) {
  diskteKilitYok("arsivCikar", arsiv.c_str());
  int hata = 0;
  Zip z(zip_open(arsiv.c_str(), ZIP_RDONLY, &hata));
  if (!z) {
    // zip_open reports only a number; it is wrapped in a zip_error_t to get the message text.
    zip_error_t e;
    zip_error_init_with_code(&e, hata);
    Hata h = zipHatasi("arşiv açılamadı", &e);
    zip_error_fini(&e);
    return h;
  }
  return cikar(z.get(), hedef, sinir);
}

Hata arsivCikar(std::span<const std::uint8_t> arsiv, const std::string& hedef, const ArsivSinirlari& sinir) {
  zip_error_t e;
  zip_error_init(&e);
  // The 0 tells libzip not to free the buffer. It reads from the caller's memory without copying
  // it, so `arsiv` must stay valid until `z` is closed at the end of this function.
  zip_source_t* kaynak = zip_source_buffer_create(arsiv.data(), arsiv.size(), 0, &e);
  if (kaynak == nullptr) {
    Hata h = zipHatasi("arşiv açılamadı", &e);
    zip_error_fini(&e);
    return h;
  }
  Zip z(zip_open_from_source(kaynak, ZIP_RDONLY, &e));
  if (!z) {
    // The archive takes over the source only when the open succeeds; after a failure it still
    // belongs to this function and must be freed here.
    zip_source_free(kaynak);
    Hata h = zipHatasi("arşiv açılamadı", &e);
    zip_error_fini(&e);
    return h;
  }
  zip_error_fini(&e);
  return cikar(z.get(), hedef, sinir);
}

Hata tasimaTemizle(const std::string& veri) {
  const std::string hazirlik = veri + "/" + std::string(kTasimaHazirlik);
  diskteKilitYok("tasimaTemizle", hazirlik.c_str());
  std::error_code ec;
  // remove_all does not treat a missing folder as an error, so this can be called before a move as
  // well as after one.
  fs::remove_all(yolDan(hazirlik), ec);
  if (ec) return "silinemedi " + hazirlik + ": " + ec.message();
  return {};
}

// Unpacks and checks the archive in a freshly emptied staging folder without changing the live
// files. On success the folder stays for tasimaKur; on failure it is removed and the first error
// is returned. `ozet` is filled only after every check has passed.
Hata tasimaHazirla(const std::string& veri, const std::string& arsiv, const ArsivSinirlari& sinir,
                   const AyarDenetleyici& denetle, TasimaOzeti& ozet) {
  const std::string hazirlik = veri + "/" + std::string(kTasimaHazirlik);
  if (Hata h = tasimaTemizle(veri)) return h;
  Hata h = [&]() -> Hata {
    if (Hata h = klasorOlustur(hazirlik)) return h;
    if (Hata h = arsivCikar(arsiv, hazirlik, sinir)) return h;

    const std::string kimlik = hazirlik + "/" + std::string(kKimlikDosyasi);
    if (auto st = dosyaDurumu(kimlik, false); !st || st->tur != DosyaTuru::duzenli) return "santral kimliği yok";
    auto a = ayarOku(hazirlik);
    if (!a) return sar("ayar okunamadı", a.error());
    auto k = santralKimligi(hazirlik);
    if (!k) return sar("santral kimliği okunamadı", k.error());
    // An empty checker is allowed and skips the settings check.
    if (denetle)
      if (Hata h = denetle(*a, hazirlik)) return sar("ayar.json geçersiz", h);
    ozetCikar(hazirlik, *a, k->get(), ozet);
    return {};
  }();
  if (h) (void)tasimaTemizle(veri);
  return h;
}

Hata tasimaKur(const std::string& veri) {
  const std::string hazirlik = veri + "/" + std::string(kTasimaHazirlik);
  diskteKilitYok("tasimaKur", hazirlik.c_str());
  Hata h = [&]() -> Hata {
    auto yeniler = klasordekiler(hazirlik);
    if (!yeniler) return yeniler.error();
    // Both lists are taken before the backup folder exists, so that folder cannot turn up among
    // the entries to be moved.
    auto eskiler = klasordekiler(veri);
    if (!eskiler) return eskiler.error();
    const std::string yedek = veri + "/eski_" + yedekZamani();
    if (Hata h = klasorOlustur(yedek)) return h;
    // The old entries must leave first so that the staged ones find their names free. Earlier
    // backups stay put, because tasinmaz covers the "eski_" prefix.
    for (const auto& ad : *eskiler)
      if (!tasinmaz(ad))
        if (Hata h = tasi(veri, yedek, ad)) return h;
    for (const auto& ad : *yeniler)
      if (Hata h = tasi(hazirlik, veri, ad)) return h;
    // The mark is written last, so it appears only after every rename has succeeded.
    return atomikYaz(veri + "/" + std::string(kTasindiIsareti), "");
  }();
  (void)tasimaTemizle(veri);
  return h;
}

EslemeTeklifi tasimaTeklifi(Santral& s) {
  std::string kod;
  {
    KilitTut kilit(s.mu);
    auto& kodlar = s.cihazAlani.tasimaKodlari;
    const auto simdi = std::chrono::steady_clock::now();
    std::erase_if(kodlar, [&](const auto& k) { return simdi > k.second; });
    // Two moves are never in progress together, so a handful of live codes is plenty.
    while (kodlar.size() >= 8) kodlar.erase(std::min_element(kodlar.begin(), kodlar.end(), [](const auto& x, const auto& y) {
                                              return x.second < y.second;
                                            }));
    // The 10 random bytes give 16 base32 characters. The code must also differ from the pairing
    // codes, because basla looks the same text up in both maps.
    do kod = base32(rastgeleBaytlar(10));
    while (kodlar.contains(kod) || s.cihazAlani.kodlar.contains(kod));
    kodlar[kod] = simdi + std::chrono::seconds(kEslemeSuresiSn);
  }
  s.gunluk("taşıma kodu verildi");
  const std::string parmak = KimlikParmak(pkixBaytlari(s.kimlik()));
  return teklifKur(kod, parmak, ipler(s), cihazPortu(s));
}

std::optional<TasimaOzeti> tasimaBekleyen(Santral& s) {
  std::shared_ptr<TasimaAlici> a;
  {
    std::lock_guard k(s.tasimaMu);
    // The strong reference keeps the receiver alive after tasimaMu is released, so its own mu_ is
    // taken without holding both locks.
    a = s.tasimaSuren.lock();
  }
  if (!a) return std::nullopt;
  return a->bekleyen();
}

Hata tasimaKarari(Santral& s, bool onay) {
  std::shared_ptr<TasimaAlici> a;
  {
    std::lock_guard k(s.tasimaMu);
    a = s.tasimaSuren.lock();
  }
  if (!a || !a->karar(onay)) return "onay bekleyen taşıma yok";
  return {};
}

// Takes the receiver and the thread out under the lock, then cancels and joins without it. The
// cancel ends a wait for the owner at once, but preparation runs to its end before the flag is
// read, so the join can take that long.
void tasimaDurdur(Santral& s) {
  std::shared_ptr<TasimaAlici> a;
  std::thread is;
  {
    std::lock_guard k(s.tasimaMu);
    a = s.tasimaSuren.lock();
    is = std::move(s.tasimaIsi);
  }
  if (a) a->iptalEt();
  a.reset();
  if (is.joinable()) is.join();
}

// ---- receiving ----

struct TasimaAlici::Ozetci {
  struct Sil {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
  };
  // May be null when memory runs out; basla checks it before use.
  std::unique_ptr<EVP_MD_CTX, Sil> ctx{EVP_MD_CTX_new()};
};

TasimaAlici::TasimaAlici(Santral& s, Baglanti& b)
    : s_(s), b_(b), yol_(s.veriKlasoru() + "/" + std::string(kTasimaArsivi)), sinir_(s.tasimaSiniri) {}

TasimaAlici::~TasimaAlici() {
  (void)dosya_.kapat();
  // ozetci_ is set only after this receiver has opened the archive. One turned away earlier, for
  // instance because another move is running, must not delete the file the other is writing.
  if (ozetci_) {  // the archive was created: it goes on every way out
    diskteKilitYok("unlink", yol_.c_str());
    (void)dosyaSil(yol_);
  }
}

void TasimaAlici::reddet(const std::string& neden) { santral::reddet(b_, neden); }

// Returns false once a refusal has been sent and true once the phone has been told to start. The
// code is spent before the other conditions are looked at, so a refusal for any later reason also
// needs a new code.
bool TasimaAlici::basla() {
  bool kodGecerli = false, eslemeKodu = false, eslenmis = false;
  {
    KilitTut k(s_.mu);
    const auto simdi = std::chrono::steady_clock::now();
    auto& kodlar = s_.cihazAlani.tasimaKodlari;
    auto kod = kodlar.find(b_.kod);
    if (!b_.kod.empty() && kod != kodlar.end()) {
      kodGecerli = simdi <= kod->second;
      kodlar.erase(kod);  // one use, whatever follows
    }
    // A pairing code never opens a move; it is used up all the same.
    if (auto e = s_.cihazAlani.kodlar.find(b_.kod); !b_.kod.empty() && e != s_.cihazAlani.kodlar.end()) {
      eslemeKodu = true;
      s_.cihazAlani.kodlar.erase(e);
    }
    // A single device that is not local is enough to block the move.
    for (const Cihaz& c : s_.ayarAlani.ayar.cihazlar) eslenmis = eslenmis || !c.yerel;
  }
  if (!kodGecerli) {
    s_.gunluk("taşıma reddedildi, kod geçersiz: {} {}", b_.parmak, b_.ipYazi);
    reddet(eslemeKodu ? "eşleme kodu taşıma açmaz; taşıma için santral penceresinde taşıma kodu alın"
                      : "taşıma kodu geçersiz ya da süresi geçmiş");
    return false;
  }
  if (eslenmis) {
    reddet("bu bilgisayardaki santralde eşlenmiş telefonlar var; taşıma yalnız yeni kurulmuş santrale yapılır");
    return false;
  }
  if (!s_.YenidenBaslat) {
    reddet("bu santral taşıma kabul etmiyor");
    return false;
  }
  {
    std::lock_guard k(s_.tasimaMu);
    // The slot needs no explicit release: it counts as free once the last shared_ptr to the
    // receiver is gone. Test and claim share one lock, so two connections cannot both win it. The
    // receiver must itself be owned by a shared_ptr for weak_from_this to work.
    if (!s_.tasimaSuren.expired()) {
      reddet("başka bir taşıma sürüyor; o bitince yeniden deneyin");
      return false;
    }
    s_.tasimaSuren = weak_from_this();
  }
  s_.gunluk("telefondan santral taşınıyor: {} {}", b_.ad, b_.ipYazi);
  diskteKilitYok("open", yol_.c_str());
  auto dosya = Dosya::ac(yol_, Acma::yaz | Acma::olustur | Acma::kes | Acma::bagIzleme, kSahipDosya);
  if (!dosya) {
    reddet(dosya.error().mesaj);
    return false;
  }
  dosya_ = std::move(*dosya);
  ozetci_ = std::make_unique<Ozetci>();
  if (!ozetci_->ctx || EVP_DigestInit_ex2(ozetci_->ctx.get(), EVP_sha256(), nullptr) != 1) {
    reddet("SHA-256 başlatılamadı");
    return false;
  }
  b_.gonder(mesaj("tasima_hazir"));
  return true;
}

// Handles one message. While receiving, pieces go to the file and the digest together, and
// tasima_son leads to son. A probe is accepted in every state.
TasimaAlici::Adim TasimaAlici::isle(const Mesaj& m) {
  if (m.t == "nabiz") return Adim::devam;
  {
    std::lock_guard k(mu_);
    if (durum_ == Durum::kuruluyor || durum_ == Durum::bitti) return Adim::devam;  // the answer is on its way
    if (durum_ != Durum::aliniyor) {
      // The archive is in: only probes are answered while it is prepared and waits.
      iptal_ = true;
      cv_.notify_all();
      reddet("beklenmeyen taşıma mesajı");
      return Adim::bitti;
    }
  }
  if (m.t == "tasima_parca") {
    // A piece is a part of one line, so it is bounded by the line before it is decoded.
    auto parca = base64Coz(m.metin);
    // The total is tested before the write: with a limit of 100 and 60 bytes received, a piece of
    // 40 passes and one of 41 is refused.
    if (!parca || sayi_ + parca->size() > sinir_) {
      reddet("taşıma verisi bozuk ya da çok büyük");
      return Adim::bitti;
    }
    // A failed write does not stop the transfer. Later pieces are still hashed and counted so that
    // the digest check can finish, and hazirlaVeBekle reports the failure.
    if (!yazmaHatasi_ && dosya_.yaz(*parca)) yazmaHatasi_ = true;
    if (EVP_DigestUpdate(ozetci_->ctx.get(), parca->data(), parca->size()) != 1) {
      reddet("SHA-256 hesaplanamadı");
      return Adim::bitti;
    }
    sayi_ += parca->size();
    return Adim::devam;
  }
  if (m.t == "tasima_son") return son(m.imza);
  reddet("beklenmeyen taşıma mesajı");
  return Adim::bitti;
}

// Closes the archive and compares digests. On a match the state moves on, after which isle takes
// no more pieces, and kur asks the caller to start the worker.
TasimaAlici::Adim TasimaAlici::son(const std::string& imza) {
  const bool kapanisHatasi = static_cast<bool>(dosya_.kapat());
  unsigned char ozet[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_DigestFinal_ex(ozetci_->ctx.get(), ozet, &n) != 1) {
    reddet("SHA-256 hesaplanamadı");
    return Adim::bitti;
  }
  std::string hex;
  // Two digits per byte keep leading zeros, so 10 becomes "0a" and the 32-byte digest gives 64
  // characters.
  for (unsigned int i = 0; i < n; ++i) hex += fmt::format("{:02x}", ozet[i]);
  if (hex != imza) {  // exact: an upper-case digest does not match
    reddet("taşıma verisi yolda bozuldu; yeniden deneyin");
    return Adim::bitti;
  }
  kapanisHatasi_ = kapanisHatasi;
  std::lock_guard k(mu_);
  durum_ = Durum::hazirlaniyor;
  return Adim::kur;
}

// Ends the move after a failed preparation and tells whether the phone should still get an answer:
// false if the move was cancelled or had already ended.
bool TasimaAlici::birak() {
  std::lock_guard k(mu_);
  if (durum_ != Durum::hazirlaniyor && durum_ != Durum::bekliyor) return false;
  durum_ = Durum::bitti;
  return !iptal_;
}

void TasimaAlici::hazirlaVeBekle() {
  Hata h;
  if (yazmaHatasi_ || kapanisHatasi_) h = "tasima.zip yazılamadı";
  if (!h) {
    // Every check of a settings change, and those only a whole moved set needs.
    const AyarDenetleyici denetle = [](const Ayar& a, const std::string& klasor) {
      return tasinanAyarDenetle(a, klasor);
    };
    // Runs without mu_ although it fills ozet_: bekleyen does not read the summary until the state
    // is bekliyor.
    h = tasimaHazirla(s_.veriKlasoru(), yol_, arsivSinirlari(sayi_, sinir_), denetle, ozet_);
  }
  diskteKilitYok("unlink", yol_.c_str());
  (void)dosyaSil(yol_);  // unpacked or refused: the archive is no longer needed
  if (h) {
    s_.gunluk("taşıma açılamadı: {}", h.mesaj);
    if (birak()) reddet("taşıma açılamadı: " + h.mesaj);
    return;
  }

  std::unique_lock k(mu_);
  // A cancel that came during preparation is noticed here. No answer is sent: either isle has
  // already refused or the connection is being given up.
  if (iptal_) {
    durum_ = Durum::bitti;
    k.unlock();
    (void)tasimaTemizle(s_.veriKlasoru());
    return;
  }
  ozet_.telefon = b_.ad;
  ozet_.ip = b_.ipYazi;
  ozet_.veri = s_.veriKlasoru();
  ozet_.arsivBoyu = static_cast<std::int64_t>(sayi_);
  // Set after the summary is complete and under the same lock, so bekleyen cannot copy a
  // half-filled one.
  durum_ = Durum::bekliyor;
  sonAn_ = std::chrono::steady_clock::now() + s_.oturumSureleri.tasimaOnayi;
  s_.gunluk("taşınan santral sahibin onayını bekliyor: {} ({} {})", ozet_.parmak, b_.ad, b_.ipYazi);
  // The wait gives up mu_, which lets karar and iptalEt in. The predicate covers spurious wake-ups
  // and makes the wait return at once if the answer is already there.
  cv_.wait_until(k, sonAn_, [this] { return karar_.has_value() || iptal_; });
  // An empty optional is not equal to true, so a timeout and a refusal both fall through. An
  // approval stands even if a cancel arrives just after it.
  if (karar_ == true) {
    // Leaving bekliyor before the lock is released means that a message or read error arriving
    // from now on no longer cancels the move.
    durum_ = Durum::kuruluyor;
    k.unlock();
    kur();
    return;
  }
  durum_ = Durum::bitti;
  // The owner's decision comes first, then a cancel, then the timeout. A cancelled move gets no
  // reply, and a refusal has already been logged by karar.
  const bool iptal = iptal_ && !karar_;
  const bool sureDoldu = !karar_ && !iptal_;
  k.unlock();
  (void)tasimaTemizle(s_.veriKlasoru());
  if (iptal) {
    s_.gunluk("taşıma bırakıldı: telefon onay beklerken ayrıldı");
  } else if (sureDoldu) {
    s_.gunluk("taşıma bırakıldı: sahip {} içinde onaylamadı", sureYazi(s_.oturumSureleri.tasimaOnayi));
    reddet("taşıma onaylanmadı: santralin sahibi zamanında yanıt vermedi; bu bilgisayardaki santral değişmedi");
  } else {
    reddet("santralin sahibi taşımayı reddetti; bu bilgisayardaki santral değişmedi");
  }
}

void TasimaAlici::isBaslat(std::shared_ptr<Baglanti> b) {
  std::thread eski;
  {
    std::lock_guard k(s_.tasimaMu);
    // The old handle must be moved out first, because assigning to a std::thread that is still
    // joinable ends the process. The new thread owns both the receiver and the connection, as it
    // replies through b_ long after this call returns.
    eski = std::move(s_.tasimaIsi);
    s_.tasimaIsi = std::thread([ben = shared_from_this(), b = std::move(b)] { ben->hazirlaVeBekle(); });
  }
  // The previous move's thread has let its receiver go (only one move at a time): it is
  // ending or has ended.
  if (eski.joinable()) eski.join();
}

void TasimaAlici::iptalEt() {
  std::lock_guard k(mu_);
  iptal_ = true;
  cv_.notify_all();
}

// Gives a copy of the summary while the owner's answer is awaited, otherwise nothing.
std::optional<TasimaOzeti> TasimaAlici::bekleyen() {
  std::lock_guard k(mu_);
  if (durum_ != Durum::bekliyor) return std::nullopt;
  TasimaOzeti o = ozet_;
  const auto kalan = sonAn_ - std::chrono::steady_clock::now();
  // Rounded up so that a live offer does not show 0: 0.2 seconds left gives 1. A deadline already
  // passed gives 0.
  o.kalanSn = std::max<std::int64_t>(0, std::chrono::ceil<std::chrono::seconds>(kalan).count());
  return o;
}

// Accepts only the first decision, and only while waiting; false tells tasimaKarari that nothing
// was pending. The worker acts on it after being woken.
bool TasimaAlici::karar(bool onay) {
  std::lock_guard k(mu_);
  if (durum_ != Durum::bekliyor || karar_ || iptal_) return false;
  karar_ = onay;
  // The owner's audit line belongs here.
  if (onay) s_.gunluk("sahip taşımayı onayladı: {} ({} {})", ozet_.parmak, ozet_.telefon, ozet_.ip);
  else s_.gunluk("sahip taşımayı reddetti: {} ({} {})", ozet_.parmak, ozet_.telefon, ozet_.ip);
  cv_.notify_all();
  return true;
}

// Runs on the worker with the state at kuruluyor and without mu_, which it takes itself to set the
// final state.
void TasimaAlici::kur() {
  // No settings save may land in the data folder while it is replaced, nor between the
  // replacement and the restart: ayarMu is held from here to the end of the process.
  std::unique_lock ayarKilidi(s_.ayarMu);
  if (Hata h = tasimaKur(s_.veriKlasoru())) {
    // The process goes on after a failure, so settings saves must be let through again before the
    // reporting starts.
    ayarKilidi.unlock();
    {
      std::lock_guard k(mu_);
      durum_ = Durum::bitti;
    }
    s_.gunluk("taşıma açılamadı: {}", h.mesaj);
    tasimaDenetimi(s_, fmt::format("{} ({})", ozet_.parmak, ozet_.telefon), h);
    reddet("taşıma açılamadı: " + h.mesaj);
    return;
  }
  {
    // Set before the answer goes out, so that okumaHatasi does not log an interrupted move when
    // the phone closes the connection.
    std::lock_guard k(mu_);
    durum_ = Durum::bitti;
  }
  s_.gunluk("santral telefondan taşındı ({} bayt); yeniden başlıyor", sayi_);
  tasimaDenetimi(s_, fmt::format("{} ({}, {} bayt)", ozet_.parmak, ozet_.telefon, sayi_), {});
  b_.gonder(mesaj("tasima_tamam"));
  // Sent after the answer, so the writer comes to the answer before the sign to close.
  b_.gonder(mesaj(kKapatIsareti));
  std::this_thread::sleep_for(std::chrono::seconds(1));  // the connection's writer sends the answer meanwhile
  s_.YenidenBaslat();  // ends the process; returns only where a test stands in for the host
}

// A break while receiving is only logged, and the destructor removes the partial archive. Later on
// it cancels, and the worker clears the staging folder itself.
void TasimaAlici::okumaHatasi(const Hata& h) {
  {
    std::lock_guard k(mu_);
    if (durum_ == Durum::kuruluyor || durum_ == Durum::bitti) return;  // closed after the answer
    if (durum_ != Durum::aliniyor) {
      iptal_ = true;
      cv_.notify_all();
    }
  }
  s_.gunluk("taşıma yarıda kaldı: {}", h.mesaj);
}

}  // namespace santral
