/*
 * Lists, opens and describes the .wav files of two folders for HTTP serving, and replaces the hold
 * music from an upload. Listing and opening both start from dosyaKlasoru, while sunumKarari works
 * from a size, a time and the request's headers alone, without touching the disk. An upload is
 * written beside its target, decoded and renamed by wavYukle; muzikYukle then saves the setting
 * and swaps the samples in memory. The upload lock is released before ayarMu is taken, and the
 * exchange's mu is taken last, inside ayarMu.
 */
#include "santral/dosyalar.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <ctime>
#include <limits>
#include <mutex>

#include <fmt/format.h>

#include "santral/kayit.h"
#include "santral/santral.h"
#include "santral/temel/dosya.h"
#include "santral/wav.h"
#include "santral/yonetim_ayar.h"

namespace santral {
namespace {

using namespace std::chrono;

// Taken off the file size before the playing time is worked out; a plain PCM WAV header has this
// length.
constexpr std::size_t kWavBasligi = 44;
// 16,000 samples of 2 bytes each second, so a file of 320,044 bytes lasts 10 seconds.
constexpr double kSaniyeBayt = 32'000;  // 16 kHz, 16-bit mono

// ---- the HTTP side ----

constexpr std::array<const char*, 7> kGunler = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 7> kUzunGunler = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                    "Thursday", "Friday", "Saturday"};
// Counted from 0 while calendar months count from 1: the parser adds 1 to the index and httpTarihi
// takes 1 off.
constexpr std::array<const char*, 12> kAylar = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string_view kirp(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Folds ASCII letters only, so the result does not depend on the locale.
bool buyukKucukEsit(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto k = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return k(x) == k(y);
         });
}

// A reader over a date text.
struct Okuyucu {
  std::string_view s;
  // Once false it stays false, and each later step fails without consuming text. A caller can thus
  // run a whole sequence of steps and look at `tamam` once at the end; the numbers returned before
  // that check may be meaningless zeros.
  bool tamam = true;

  void sabit(std::string_view beklenen) {
    if (tamam && s.starts_with(beklenen)) s.remove_prefix(beklenen.size());
    else tamam = false;
  }
  // Exactly `n` digits (a leading blank allowed when `bosluklu`).
  int sayi(std::size_t n, bool bosluklu = false) {
    if (!tamam || s.size() < n) {
      tamam = false;
      return 0;
    }
    int v = 0;
    for (std::size_t i = 0; i < n; ++i) {
      char c = s[i];
      // The blank stands for a leading zero: " 6" reads as 6 and still uses up two characters.
      if (c == ' ' && bosluklu && i == 0 && n > 1) continue;
      if (c < '0' || c > '9') {
        tamam = false;
        return 0;
      }
      v = v * 10 + (c - '0');
    }
    s.remove_prefix(n);
    return v;
  }
  template <std::size_t N>
  int ad(const std::array<const char*, N>& adlar) {
    // Gives the index of the name found. A failure also returns 0, the index of the first name, so
    // only `tamam` tells them apart.
    for (std::size_t i = 0; tamam && i < N; ++i) {
      if (s.starts_with(adlar[i])) {
        s.remove_prefix(std::strlen(adlar[i]));
        return static_cast<int>(i);
      }
    }
    tamam = false;
    return 0;
  }
  // "hh:mm:ss", the time of day every HTTP date form carries.
  struct Saat {
    int sa = 0, dk = 0, sn = 0;
  };
  Saat saat() {
    Saat z;
    z.sa = sayi(2);
    sabit(":");
    z.dk = sayi(2);
    sabit(":");
    z.sn = sayi(2);
    return z;
  }
};

// The readers check only that digits are there; ranges are checked here. A 31st of February fails
// ymd.ok(), and a leap second written as 60 is refused too.
std::optional<SistemZamani> tarih(int yil, int ay, int gun, int saat, int dakika, int saniye) {
  // The system clock counts nanoseconds: years outside 1678-2261 would overflow it.
  if (yil < 1678 || yil > 2261) return std::nullopt;
  const year_month_day ymd{year(yil), month(static_cast<unsigned>(ay)), day(static_cast<unsigned>(gun))};
  if (!ymd.ok() || saat > 23 || dakika > 59 || saniye > 59) return std::nullopt;
  return SistemZamani(sys_days(ymd) + hours(saat) + minutes(dakika) + seconds(saniye));
}

// Each list member of an If-Match / If-None-Match value equal to "*"; entity tags never
// match, since no tag is handed out.
bool yildizVar(std::string_view deger) {
  // Walks the list from comma to comma; without a further comma substr takes the rest, so the last
  // member is tested as well.
  while (!deger.empty()) {
    const auto virgul = deger.find(',');
    if (kirp(deger.substr(0, virgul)) == "*") return true;
    if (virgul == std::string_view::npos) break;
    deger.remove_prefix(virgul + 1);
  }
  return false;
}

// A decimal number; an overlong one saturates. Nothing for an empty or non-digit text.
std::optional<std::uint64_t> ondalik(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  constexpr std::uint64_t enBuyuk = std::numeric_limits<std::uint64_t>::max();
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t r = static_cast<std::uint64_t>(c - '0');
    // The test comes before the multiplication, which could wrap to a small number. Once at the
    // maximum, the value stays there for the remaining digits, so an overlong range end is later
    // cut to the file and an overlong start lies past it.
    v = v > (enBuyuk - r) / 10 ? enBuyuk : v * 10 + r;
  }
  return v;
}

// In sunumKarari these become 200 with the whole file, 416, and 206 with one part.
enum class AralikTuru { yok, karsilanamaz, tek };
struct Aralik {
  AralikTuru tur = AralikTuru::yok;
  std::uint64_t bas = 0, son = 0;  // inclusive
};

// One byte range of a Range value against a non-empty file; `yok` for anything to ignore.
Aralik aralikCoz(std::string_view deger, std::uint64_t boy) {
  // `boy` must not be 0, or boy - 1 would wrap; sunumKarari checks that first. For a file of 1000
  // bytes, "bytes=200-299" gives 200 to 299, "bytes=900-" and "bytes=-100" both give 900 to 999,
  // and "bytes=1000-" cannot be satisfied.
  deger = kirp(deger);
  const auto esit = deger.find('=');
  if (esit == std::string_view::npos || !buyukKucukEsit(kirp(deger.substr(0, esit)), "bytes")) return {};
  std::vector<std::string_view> parcalar;
  std::string_view liste = deger.substr(esit + 1);
  for (;;) {
    const auto virgul = liste.find(',');
    // Empty members are dropped, so "bytes=0-9," still counts as a single range.
    if (auto p = kirp(liste.substr(0, virgul)); !p.empty()) parcalar.push_back(p);
    if (virgul == std::string_view::npos) break;
    liste.remove_prefix(virgul + 1);
  }
  if (parcalar.size() != 1) return {};  // none, or several: the whole file
  const std::string_view p = parcalar[0];
  const auto tire = p.find('-');
  if (tire == std::string_view::npos) return {};
  const std::string_view ilk = p.substr(0, tire), sonMetin = p.substr(tire + 1);
  if (ilk.empty()) {  // suffix: the last n bytes
    auto n = ondalik(sonMetin);
    if (!n) return {};
    if (*n == 0) return {AralikTuru::karsilanamaz};
    // The minimum keeps a suffix longer than the file from going below zero: the last 5000 bytes
    // of 1000 are 0 to 999.
    return {AralikTuru::tek, boy - std::min(*n, boy), boy - 1};
  }
  auto bas = ondalik(ilk);
  if (!bas) return {};
  std::uint64_t son = boy - 1;
  if (!sonMetin.empty()) {
    auto s = ondalik(sonMetin);
    // An end before the start makes the header malformed, hence ignored. This is tested before the
    // start is held against the size, so for 1000 bytes "2000-1500" yields the whole file but
    // "2000-2500" a 416.
    if (!s || *s < *bas) return {};
    son = std::min(*s, boy - 1);
  }
  if (*bas >= boy) return {AralikTuru::karsilanamaz};
  return {AralikTuru::tek, *bas, son};
}

// One lock for the process, held by wavYukle from before the side file is created until it is
// renamed or deleted.
std::mutex& yuklemeKilidi() {
  static std::mutex mu;
  return mu;
}

}  // namespace

// ---- listing and opening ----

std::optional<std::string> dosyaKlasoru(const Santral& s, std::string_view tur) {
  if (tur == "kayitlar") {
    // The recordings folder is read under the lock, which is released on return, so the callers
    // below do their disk work without it.
    KilitTut kilit(s.mu);
    return kayitKlasoruKilitli(s);
  }
  if (tur == "sesli") return yolBirlestir(s.veriKlasoru(), "sesli_mesajlar");
  return std::nullopt;
}

Sonuc<std::vector<DosyaBilgi>> dosyalar(const Santral& s, std::string_view tur) {
  auto klasor = dosyaKlasoru(s, tur);
  if (!klasor) return basarisiz(Hata(std::string(kBilinmeyenTur)));
  // The result of the folder walk is dropped: a folder that cannot be read gives a short or empty
  // list, not an error.
  std::vector<DosyaBilgi> liste;
  (void)klasoruGez(*klasor, [&](std::string_view ad) {
    if (!ad.ends_with(".wav")) return;
    const auto st = dosyaDurumu(yolBirlestir(*klasor, std::string(ad)), false);
    // Folders, links and devices are neither listed nor served.
    if (!st || st->tur != DosyaTuru::duzenli) return;
    // A file shorter than the header gets 0, as the unsigned subtraction would wrap.
    const double sure = st->boy < kWavBasligi ? 0 : static_cast<double>(st->boy - kWavBasligi) / kSaniyeBayt;
    liste.push_back({std::string(ad), rfc3339(st->degisme), sure});
  });
  // Only the n greatest names are put in order, in descending order, and the rest is cut off,
  // which is cheaper than sorting a large folder whole.
  const std::size_t n = std::min(liste.size(), kDosyaListeSiniri);
  std::partial_sort(liste.begin(), liste.begin() + static_cast<std::ptrdiff_t>(n), liste.end(),
                    [](const DosyaBilgi& a, const DosyaBilgi& b) { return a.ad > b.ad; });
  liste.resize(n);
  return liste;
}

bool dosyaAdiGecerli(std::string_view ad) {
  // The length 4 is given because the set itself holds a NUL, at which a plain literal would end.
  // Without separators the name stays a single component inside the folder.
  return ad.ends_with(".wav") && ad.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

Sonuc<std::string> dosyaYolu(const Santral& s, std::string_view tur, std::string_view ad) {
  const Hata gecersiz(HataTuru::gecersiz, std::string(kGecersizDosya));
  auto klasor = dosyaKlasoru(s, tur);
  if (!klasor || !dosyaAdiGecerli(ad)) return basarisiz(gecersiz);
  std::string yol = yolBirlestir(*klasor, std::string(ad));
  // Refuses only something that exists and is not a regular file; for a missing file the path is
  // still returned.
  if (auto st = dosyaDurumu(yol, false); st && st->tur != DosyaTuru::duzenli) return basarisiz(gecersiz);
  return yol;
}

Sonuc<AcikDosya> dosyaAc(const Santral& s, std::string_view tur, std::string_view ad) {
  const Hata gecersiz(HataTuru::gecersiz, std::string(kGecersizDosya));
  auto klasor = dosyaKlasoru(s, tur);
  if (!klasor || !dosyaAdiGecerli(ad)) return basarisiz(gecersiz);
  // Without waiting, so that a FIFO under a .wav name cannot stall the caller. A symbolic
  // link fails with kind gecersiz, a missing folder with yok.
  auto d = Dosya::ac(yolBirlestir(*klasor, std::string(ad)), Acma::oku | Acma::bagIzleme | Acma::beklemeden);
  // A link gets the same error as a bad name, while other errors keep their kind, so a missing
  // file can be told from a refused one.
  if (!d) return basarisiz(d.error().tur() == HataTuru::gecersiz ? gecersiz : d.error());
  // Asked of the open handle and not of the path, so type, size and time belong to the very file
  // that will be read, even if the name is replaced meanwhile.
  auto st = d->durum();
  if (!st) return basarisiz(st.error());
  if (st->tur != DosyaTuru::duzenli) return basarisiz(gecersiz);
  return AcikDosya(std::move(*d), st->boy, st->degisme);
}

// ---- hold music ----

Baytlar muzikWAV(const Santral& s) {
  Ornekler ornekler;
  {
    KilitTut kilit(s.mu);
    // Copied under the lock and encoded after it, so that building the WAV does not hold up the
    // exchange.
    ornekler = s.sesAlani.muzik;
  }
  return wavBaytlari(ornekler);
}

// The target keeps its old content until the final rename, so a broken upload or undecodable sound
// leaves it as it was. `okunan` is filled before that rename and counts only when no error is
// returned.
Hata wavYukle(const std::string& hedef, const GovdeOkuyucu& oku, std::string_view onEk, Ornekler* okunan) {
  // Two uploads at once would write the same ".yeni" file.
  std::lock_guard yukleme(yuklemeKilidi());
  const std::string gecici = hedef + ".yeni";

  auto dosya = Dosya::ac(gecici, Acma::yaz | Acma::olustur | Acma::kes, 0666);
  if (!dosya) return sar(onEk, dosya.error());
  Hata hata;
  std::vector<std::uint8_t> tampon(64 * 1024);
  // Caps the bytes read in total, whatever the reader has to offer; each request is the smaller of
  // this and the buffer.
  std::uint64_t kalan = kYuklemeSiniri;
  while (kalan > 0 && !hata) {
    const std::size_t istek = static_cast<std::size_t>(std::min<std::uint64_t>(kalan, tampon.size()));
    auto n = oku(std::span(tampon.data(), istek));
    if (!n) {
      hata = n.error();
      break;
    }
    if (*n == 0) break;
    // Believing such a count would write from beyond the buffer and wrap `kalan`.
    if (*n > istek) {
      hata = "gövde okuyucusu fazla bayt bildirdi";
      break;
    }
    kalan -= *n;
    hata = dosya->yaz(std::span(tampon.data(), *n));
  }
  if (!hata) hata = dosya->esitle();
  // Closed after a failure too, since the side file is deleted below; a close error is kept only
  // when nothing failed earlier.
  if (Hata h = dosya->kapat(); h && !hata) hata = h;
  if (!hata) {
    auto ornekler = wavOku(gecici);
    if (!ornekler) hata = ornekler.error();
    else if (ornekler->empty()) hata = "ses yok";
    else if (okunan) *okunan = std::move(*ornekler);
  }
  if (hata) {
    (void)dosyaSil(gecici);
    return sar(onEk, hata);
  }
  if (Hata h = yenidenAdlandir(gecici, hedef)) {
    (void)dosyaSil(gecici);
    return h;
  }
  return {};
}

GovdeOkuyucu metindenOku(std::string_view govde) {
  // The closure advances its own view, so each call continues where the last one stopped and an
  // exhausted text gives 0, the end for wavYukle. The text is not copied and must outlive the
  // reader.
  return [govde](std::span<std::uint8_t> tampon) mutable -> Sonuc<std::size_t> {
    const std::size_t n = std::min(tampon.size(), govde.size());
    std::memcpy(tampon.data(), govde.data(), n);
    govde.remove_prefix(n);
    return n;
  };
}

Hata muzikYukle(Santral& s, const GovdeOkuyucu& oku) {
  // An empty file would make the sound loader fall back to the built-in music. The check
  // decodes the file once, without the lock; only the swap happens under it.
  Ornekler ornekler;
  if (Hata h = wavYukle(yolBirlestir(s.veriKlasoru(), std::string(kMuzikDosyasi)), oku, "müzik", &ornekler))
    return h;
  std::optional<Sonuc<Ornekler>> yeni{std::move(ornekler)};

  // Save before apply, as a settings change (ayarDegistirOkunmus).
  std::lock_guard ayarKilidi(s.ayarMu);
  // The change is made on a copy and written to disk first, so the setting in memory does not run
  // ahead of the saved one.
  Ayar aday = ayarKopyasi(s);
  const std::string onceki = aday.muzik;
  aday.muzik = std::string(kMuzikDosyasi);
  Hata h = ayarMetniYaz(s.veriKlasoru(), ayarMetni(aday));
  // Taken only after the disk write, and held to the end so that the setting's name and the
  // samples change together.
  KilitTut kilit(s.mu);
  if (h) {
    // The samples playing stay; a restart would play what the unchanged setting names,
    // and when that was muzik.wav it is the new file already.
    if (onceki == kMuzikDosyasi) s.muzikKoyKilitli(std::move(yeni));
    return h;
  }
  s.ayarAlani.ayar.muzik = std::string(kMuzikDosyasi);
  s.muzikKoyKilitli(std::move(yeni));
  s.gunluk("bekletme müziği değişti");
  return {};
}

Hata muzikYukle(Santral& s, std::string_view govde) { return muzikYukle(s, metindenOku(govde)); }

// ---- serving ----

std::string httpTarihi(SistemZamani t) {
  // Rounds down, also for times before the epoch, so the time of day is not negative; fractions of
  // a second are dropped.
  const auto gunu = floor<days>(t);
  const year_month_day tarih{gunu};
  const hh_mm_ss saat{floor<seconds>(t) - gunu};
  return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", kGunler[weekday{gunu}.c_encoding()],
                     static_cast<unsigned>(tarih.day()), kAylar[static_cast<unsigned>(tarih.month()) - 1],
                     static_cast<int>(tarih.year()), saat.hours().count(), saat.minutes().count(),
                     saat.seconds().count());
}

// Tries the three HTTP date forms, each with a fresh reader from the start of the text, and
// accepts one only when nothing is left over. The weekday must be a known name but is not compared
// with the date.
std::optional<SistemZamani> httpTarihiCoz(std::string_view metin) {
  // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT"
  {
    Okuyucu o{metin};
    o.ad(kGunler);
    o.sabit(", ");
    const int gun = o.sayi(2);
    o.sabit(" ");
    const int ay = o.ad(kAylar) + 1;
    o.sabit(" ");
    const int yil = o.sayi(4);
    o.sabit(" ");
    const auto z = o.saat();
    o.sabit(" GMT");
    if (o.tamam && o.s.empty()) return tarih(yil, ay, gun, z.sa, z.dk, z.sn);
  }
  // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT"
  {
    Okuyucu o{metin};
    o.ad(kUzunGunler);
    o.sabit(", ");
    const int gun = o.sayi(2);
    o.sabit("-");
    const int ay = o.ad(kAylar) + 1;
    o.sabit("-");
    int yil = o.sayi(2);
    // Two-digit years split at 69: 94 becomes 1994, 69 becomes 1969 and 68 becomes 2068.
    yil += yil >= 69 ? 1900 : 2000;
    o.sabit(" ");
    const auto z = o.saat();
    o.sabit(" GMT");
    if (o.tamam && o.s.empty()) return tarih(yil, ay, gun, z.sa, z.dk, z.sn);
  }
  // asctime: "Sun Nov  6 08:49:37 1994"
  {
    Okuyucu o{metin};
    o.ad(kGunler);
    o.sabit(" ");
    const int ay = o.ad(kAylar) + 1;
    o.sabit(" ");
    // asctime pads a one-digit day with a blank.
    const int gun = o.sayi(2, true);
    o.sabit(" ");
    const auto z = o.saat();
    o.sabit(" ");
    const int yil = o.sayi(4);
    if (o.tamam && o.s.empty()) return tarih(yil, ay, gun, z.sa, z.dk, z.sn);
  }
  return std::nullopt;
}

// The order of the checks decides: first the preconditions that give 412, then the cache checks
// that give 304, and only then the range. Each of the first two returns as soon as it settles the
// answer, so a range is not looked at for a file the client already has.
SunumKarari sunumKarari(const KosulluIstek& istek, std::uint64_t boy, SistemZamani degisme) {
  SunumKarari k;
  const bool getVeyaHead = istek.yontem == "GET" || istek.yontem == "HEAD";
  // A time at or before the epoch is taken as unknown: no Last-Modified and no date checks.
  const bool zamanVar = degisme > SistemZamani{};
  // HTTP dates carry whole seconds. A file changed at 12.7 s is announced as 12, and compared
  // unrounded it would look newer than its own Last-Modified.
  const SistemZamani saniye = floor<seconds>(degisme);
  if (zamanVar) k.basliklar.emplace_back("Last-Modified", httpTarihi(degisme));
  // A date header that holds: nothing when absent, unparsable or without a file time.
  auto tarihBasligi = [&](std::string_view deger) -> std::optional<SistemZamani> {
    deger = kirp(deger);
    if (deger.empty() || !zamanVar) return std::nullopt;
    return httpTarihiCoz(deger);
  };

  bool onKosul = true;
  // If-Match, when present, hides If-Unmodified-Since; a list of tags without "*" fails and gives
  // 412.
  if (!kirp(istek.ifMatch).empty()) onKosul = yildizVar(istek.ifMatch);
  else if (auto t = tarihBasligi(istek.ifUnmodifiedSince)) onKosul = saniye <= *t;
  if (!onKosul) {
    k.durum = 412;
    return k;
  }
  // If-None-Match likewise hides If-Modified-Since, even when it holds only tags and so changes
  // nothing.
  if (!kirp(istek.ifNoneMatch).empty()) {
    if (yildizVar(istek.ifNoneMatch)) {
      k.durum = getVeyaHead ? 304 : 412;
      return k;
    }
  } else if (getVeyaHead) {
    if (auto t = tarihBasligi(istek.ifModifiedSince); t && saniye <= *t) {
      k.durum = 304;
      return k;
    }
  }

  Aralik a;
  // An empty file has no satisfiable range and is sent as 200 with length 0.
  if (getVeyaHead && boy > 0 && !kirp(istek.range).empty()) {
    bool aralikGecerli = true;
    if (std::string_view ir = kirp(istek.ifRange); !ir.empty()) {
      // An entity tag never matches; a date must equal the file's time exactly.
      auto t = ir.starts_with('"') || ir.starts_with("W/") ? std::nullopt : tarihBasligi(ir);
      // If the file has changed since, the range is dropped and the whole file sent, so the client
      // does not join parts of two versions.
      aralikGecerli = t && *t == saniye;
    }
    if (aralikGecerli) a = aralikCoz(istek.range, boy);
  }

  switch (a.tur) {
    case AralikTuru::karsilanamaz:
      k.durum = 416;
      // Tells the client the real size, from which it can ask for a range that exists.
      k.basliklar.emplace_back("Content-Range", fmt::format("bytes */{}", boy));
      return k;
    case AralikTuru::tek:
      k.durum = 206;
      k.bas = a.bas;
      // Both ends are inclusive: 200 to 299 is 100 bytes.
      k.uzunluk = a.son - a.bas + 1;
      k.basliklar.emplace_back("Content-Range", fmt::format("bytes {}-{}/{}", a.bas, a.son, boy));
      break;
    case AralikTuru::yok:
      k.durum = 200;
      k.bas = 0;
      k.uzunluk = boy;
      break;
  }
  k.basliklar.emplace_back("Accept-Ranges", "bytes");
  k.basliklar.emplace_back("Content-Length", std::to_string(k.uzunluk));
  // HEAD gets the status and headers of the same GET, Content-Length included, but no body.
  k.govde = istek.yontem != "HEAD";
  return k;
}

}  // namespace santral
