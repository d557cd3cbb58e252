/*
 * Maps errno values to error kinds, converts and joins UTF-8 paths, and builds whole-file, line
 * and folder operations on the system calls behind Dosya. File helpers given a path open a Dosya,
 * work through it and return failures as Hata or Sonuc values; its destructor closes the file on
 * every exit. The helpers that touch the disk first call diskteKilitYok with their own name and
 * path. Replacing a file depends on a strict order: write, sync, close, rename, then sync the
 * folder.
 */
#include "santral/temel/dosya.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "santral/temel/kilit.h"

namespace santral {

namespace fs = std::filesystem;

HataTuru sistemHataTuru(int no) {
  switch (no) {
    case ENOENT:
    // A parent element that is not a folder means the path cannot exist, so it counts as missing
    // too.
    case ENOTDIR: return HataTuru::yok;
    case EEXIST: return HataTuru::var;
    case EACCES:
    case EPERM: return HataTuru::izin;
    case ELOOP: return HataTuru::gecersiz;
    default: return HataTuru::genel;
  }
}

Hata sistemHatasi(std::string_view islem, const std::string& yol, int no) {
  return Hata(sistemHataTuru(no), fmt::format("{} {}: {}", islem, yol, std::strerror(no)));
}

// ---- paths ----

fs::path yolDan(std::string_view utf8) {
  return fs::path(std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string yolMetni(const fs::path& yol) {
  const std::u8string u = yol.u8string();
  return std::string(u.begin(), u.end());
}

bool yolAyraci(char c) { return c == '/' || static_cast<fs::path::value_type>(c) == fs::path::preferred_separator; }

std::string yolBirlestir(const std::string& klasor, const std::string& ad) {
  // The separator test also catches "/x" on Windows, where is_absolute is false without a drive.
  if (!ad.empty() && (yolAyraci(ad.front()) || yolDan(ad).is_absolute())) return ad;
  // Adding a separator to an empty folder would turn a relative name into one under the root.
  if (klasor.empty()) return ad;
  if (yolAyraci(klasor.back())) return klasor + ad;
  return klasor + "/" + ad;
}

// ---- open files ----

Dosya& Dosya::operator=(Dosya&& o) noexcept {
  // Without this check, self-assignment would close the very handle it is meant to keep.
  if (this != &o) {
    (void)kapat();
    // Marking the source closed keeps its destructor from closing the same handle again.
    tutamak_ = std::exchange(o.tutamak_, kKapali);
    yol_ = std::move(o.yol_);
  }
  return *this;
}

// A close failure is lost here, so code that needs it calls kapat first; the second call then does
// nothing.
Dosya::~Dosya() { (void)kapat(); }

Hata Dosya::yaz(std::span<const std::uint8_t> veri) {
  while (!veri.empty()) {
    auto n = birKezYaz(veri);
    if (!n) return n.error();
    // A write of zero bytes would leave veri unchanged and the loop would never end.
    if (*n == 0) return Hata(fmt::format("write {}: hiçbir bayt yazılamadı", yol_));
    veri = veri.subspan(*n);
  }
  return {};
}

// ---- built on the above ----

namespace {

// For "data/a.json" p stops at 5, just after the separator, and the result is "data". "a.json"
// gives "." and "/a.json" keeps its "/".
std::string klasorunu(const std::string& yol) {
  std::size_t p = yol.size();
  while (p > 0 && !yolAyraci(yol[p - 1])) --p;
  if (p == 0) return ".";
  return p == 1 ? yol.substr(0, 1) : yol.substr(0, p - 1);
}

}  // namespace

Hata atomikYaz(const std::string& yol, std::string_view veri, unsigned kip) {
  diskteKilitYok("atomikYaz", yol.c_str());
  // Being in the same folder keeps the rename within one file system. The name is fixed, so calls
  // for one yol must not overlap.
  const std::string gecici = yol + ".yeni";
  Hata h;
  {
    auto d = Dosya::ac(gecici, Acma::yaz | Acma::olustur | Acma::kes, kip);
    if (!d) return d.error();
    (void)d->kipKoy(kip);  // an older temporary file may have had other bits
    h = d->yaz(veri);
    // The sync comes before the rename, so the final name does not point at data still waiting to
    // be written.
    if (!h) h = d->esitle();
    // Closed even after a failure, but the earliest error is the one reported.
    if (Hata k = d->kapat(); k && !h) h = k;
  }
  if (!h) h = yenidenAdlandir(gecici, yol);
  if (h) {
    (void)dosyaSil(gecici);
    return h;
  }
  klasoruEsitle(klasorunu(yol));  // makes the rename itself durable
  return {};
}

Hata dosyayaEkle(const std::string& yol, std::string_view veri, unsigned kip) {
  diskteKilitYok("dosyayaEkle", yol.c_str());
  auto d = Dosya::ac(yol, Acma::yaz | Acma::ekle | Acma::olustur, kip);
  if (!d) return d.error();
  return d->yaz(veri);
}

Sonuc<std::string> dosyaOku(const std::string& yol) {
  diskteKilitYok("dosyaOku", yol.c_str());
  auto d = Dosya::ac(yol, Acma::oku);
  if (!d) return basarisiz(d.error());
  std::string veri;
  // Reading until zero bytes come back, not up to a size taken beforehand, also covers a file that
  // grows meanwhile.
  std::uint8_t tampon[65536];
  for (;;) {
    auto n = d->oku(tampon);
    if (!n) return basarisiz(n.error());
    if (*n == 0) break;
    veri.append(reinterpret_cast<const char*>(tampon), *n);
  }
  return veri;
}

Sonuc<bool> sonSatiriKapat(const std::string& yol) {
  diskteKilitYok("sonSatiriKapat", yol.c_str());
  // Without waiting, so that a FIFO under the name cannot stall the start.
  auto d = Dosya::ac(yol, Acma::oku | Acma::yaz | Acma::beklemeden);
  if (!d) {
    if (d.error().tur() == HataTuru::yok) return false;
    return basarisiz(d.error());
  }
  auto st = d->durum();
  if (!st) return basarisiz(st.error());
  if (st->tur != DosyaTuru::duzenli || st->boy == 0) return false;
  std::uint8_t son = 0;
  // For a 120-byte file this reads offset 119, and a missing line feed is written at 120.
  auto n = d->okuKonumda(std::span(&son, 1), st->boy - 1);
  if (!n) return basarisiz(n.error());
  if (*n != 1) return basarisiz(Hata(fmt::format("read {}: dosya okunurken kısaldı", yol)));
  if (son == '\n') return false;
  const std::uint8_t satirSonu = '\n';
  if (Hata h = d->yazKonumda(std::span(&satirSonu, 1), st->boy)) return basarisiz(h);
  if (Hata h = d->esitle()) return basarisiz(h);
  return true;
}

// parca and uzun outlive each read, so a line may span several buffers. With sinir 5,
// "abc\nabcdefgh\nxy" passes "abc" and "xy" and returns 1. The view given to satir points into
// parca, which is cleared afterwards, so satir must copy what it keeps.
Sonuc<std::size_t> satirlariOku(Dosya& d, std::size_t sinir, const std::function<void(std::string_view)>& satir) {
  diskteKilitYok("satirlariOku", d.yol().c_str());
  std::string tampon(65536, '\0');
  std::string parca;    // the line read so far
  bool uzun = false;    // the current line has passed the limit: skipped to its end
  std::size_t atlanan = 0;
  for (;;) {
    auto n = d.oku(std::span(reinterpret_cast<std::uint8_t*>(tampon.data()), tampon.size()));
    if (!n) return basarisiz(n.error());
    if (*n == 0) break;
    std::string_view okunan(tampon.data(), *n);
    while (!okunan.empty()) {
      const std::size_t son = okunan.find('\n');
      const std::string_view bolum = okunan.substr(0, son);
      // Checked before appending, so parca never grows past sinir.
      if (!uzun && parca.size() + bolum.size() > sinir) {
        uzun = true;
        parca.clear();
      }
      if (!uzun) parca.append(bolum);
      if (son == std::string_view::npos) break;
      okunan.remove_prefix(son + 1);
      if (uzun) ++atlanan;
      else satir(parca);
      parca.clear();
      uzun = false;
    }
  }
  // An empty parca here means the input was empty or ended in a line feed, so no extra empty line
  // is passed.
  if (uzun) ++atlanan;
  else if (!parca.empty()) satir(parca);
  return atlanan;
}

Hata klasorYap(const std::string& yol) {
  diskteKilitYok("klasorYap", yol.c_str());
  if (yol.empty()) return "mkdir: boş yol";
  // Takes the ENOTDIR text but sets the kind to var, because sistemHatasi alone would report a
  // blocked path as missing.
  auto yerDolu = [](const std::string& y) { return Hata(HataTuru::var, sistemHatasi("mkdir", y, ENOTDIR).mesaj); };
  // The root ("/", "C:\") is there already; each longer prefix is checked, then made.
  std::size_t i = yolMetni(yolDan(yol).root_path()).size();
  // "/a//b" starts at 1, handles "/a", skips the empty element at 3, then handles "/a//b".
  while (i <= yol.size()) {
    std::size_t j = i;
    while (j < yol.size() && !yolAyraci(yol[j])) ++j;
    const std::string kismi = yol.substr(0, j);
    const bool bos = j == i;  // a doubled separator or the end after one
    i = j + 1;
    if (bos) continue;
    // Links are followed, so a link to a folder counts as one. When the lookup fails for whatever
    // reason, mkdir decides and supplies the error.
    if (auto st = dosyaDurumu(kismi)) {
      if (st->tur == DosyaTuru::klasor) continue;
      // Reported as mkdir reports it: at the element below the one in the way.
      std::size_t k = j;
      while (k < yol.size() && yolAyraci(yol[k])) ++k;
      while (k < yol.size() && !yolAyraci(yol[k])) ++k;
      return yerDolu(yol.substr(0, k));
    }
    Hata h = klasorOlustur(kismi);
    if (h && h.tur() == HataTuru::var) {  // made meanwhile, or a dangling link
      auto st = dosyaDurumu(kismi);
      if (st && st->tur == DosyaTuru::klasor) continue;
      return yerDolu(kismi);
    }
    if (h) return h;
  }
  return {};
}

}  // namespace santral
