#include "santral/wav.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

#include "santral/temel/dosya.h"
#include "santral/temel/kilit.h"

namespace santral {
namespace {

constexpr std::string_view kGeciciEk = ".yaziliyor";

std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t i) {
  return static_cast<std::uint16_t>(b[i] | (b[i + 1] << 8));
}

std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t i) {
  return static_cast<std::uint32_t>(b[i]) | (static_cast<std::uint32_t>(b[i + 1]) << 8) |
         (static_cast<std::uint32_t>(b[i + 2]) << 16) | (static_cast<std::uint32_t>(b[i + 3]) << 24);
}

bool kimlik(std::span<const std::uint8_t> b, std::size_t i, std::string_view ad) {
  return std::memcmp(b.data() + i, ad.data(), 4) == 0;
}

void u16Koy(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

void u32Koy(std::uint8_t* p, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<std::uint8_t>(v >> (8 * k));
}

Sonuc<std::size_t> birKezYaz(Dosya& d, std::span<const std::uint8_t> veri) { return d.birKezYaz(veri); }

// Writes as much of `veri` as it can, retrying short writes; the bytes written. Fewer
// than asked means a real error (in `hata`) or a write that wrote nothing.
std::size_t hepsiniYaz(YazmaIslevi yazma, Dosya& d, std::span<const std::uint8_t> veri, Hata& hata) {
  std::size_t yazilan = 0;
  while (yazilan < veri.size()) {
    auto n = yazma(d, veri.subspan(yazilan));
    if (!n || *n == 0) {
      hata = n ? Hata(fmt::format("write {}: hiçbir bayt yazılamadı", d.yol())) : n.error();
      break;
    }
    yazilan += *n;
  }
  return yazilan;
}

}  // namespace

std::array<std::uint8_t, 44> wavBaslik(std::uint32_t n) {
  std::array<std::uint8_t, 44> b{};
  const std::uint32_t veriBoyu = n * 2u;  // wraps at 32 bits, as the field does
  std::memcpy(&b[0], "RIFF", 4);
  u32Koy(&b[4], veriBoyu + 36u);
  std::memcpy(&b[8], "WAVE", 4);
  std::memcpy(&b[12], "fmt ", 4);
  u32Koy(&b[16], 16);
  u16Koy(&b[20], 1);  // PCM
  u16Koy(&b[22], 1);  // one channel
  u32Koy(&b[24], kOrnekHizi);
  u32Koy(&b[28], kOrnekHizi * 2);  // bytes per second
  u16Koy(&b[32], 2);               // bytes per sample frame
  u16Koy(&b[34], 16);
  std::memcpy(&b[36], "data", 4);
  u32Koy(&b[40], veriBoyu);
  return b;
}

Baytlar wavBaytlari(std::span<const std::int16_t> ornekler) {
  const auto baslik = wavBaslik(static_cast<std::uint32_t>(ornekler.size()));
  Baytlar b(baslik.begin(), baslik.end());
  b.reserve(baslik.size() + 2 * ornekler.size());
  for (std::int16_t o : ornekler) {
    const auto u = static_cast<std::uint16_t>(o);
    b.push_back(static_cast<std::uint8_t>(u));
    b.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  return b;
}

Sonuc<Ornekler> wavCoz(std::span<const std::uint8_t> veri) {
  if (veri.size() < 12 || !kimlik(veri, 0, "RIFF") || !kimlik(veri, 8, "WAVE"))
    return basarisiz("WAV değil");

  bool bicimVar = false;
  std::uint16_t kanal = 0, bit = 0;
  std::uint32_t hiz = 0;
  std::span<const std::uint8_t> ornekVerisi;

  // Sizes are clamped to what is actually present, so `konum` never passes the end by
  // more than one pad byte and the arithmetic stays in range for any declared size.
  const std::size_t boy = veri.size();
  std::size_t konum = 12;
  while (konum <= boy && boy - konum >= 8) {
    const std::uint32_t bildirilen = u32(veri, konum + 4);
    const std::size_t kalan = boy - konum - 8;
    const std::size_t kullanilan = std::min<std::size_t>(bildirilen, kalan);
    const auto icerik = veri.subspan(konum + 8, kullanilan);
    if (kimlik(veri, konum, "fmt ")) {
      if (kullanilan < 16) return basarisiz("bozuk WAV");
      bicimVar = true;
      kanal = u16(icerik, 2);
      hiz = u32(icerik, 4);
      bit = u16(icerik, 14);
    } else if (kimlik(veri, konum, "data")) {
      ornekVerisi = icerik;
    }
    konum += 8 + kullanilan + (kullanilan & 1);
  }

  if (!bicimVar || kanal != 1 || hiz != kOrnekHizi || bit != 16)
    return basarisiz("WAV 16 kHz, tek kanal, 16 bit olmalı");

  Ornekler ornekler(ornekVerisi.size() / 2);
  for (std::size_t i = 0; i < ornekler.size(); ++i)
    ornekler[i] = static_cast<std::int16_t>(u16(ornekVerisi, 2 * i));
  return ornekler;
}

Sonuc<Ornekler> wavOku(const std::string& yol) {
  diskteKilitYok("wavOku", yol.c_str());
  auto icerik = dosyaOku(yol);
  if (!icerik) return basarisiz(std::move(icerik.error()));
  return wavCoz(std::span(reinterpret_cast<const std::uint8_t*>(icerik->data()), icerik->size()));
}

Sonuc<Ornekler> wavOkuSinirli(const std::string& yol, std::uint64_t sinir) {
  diskteKilitYok("wavOku", yol.c_str());
  // Opening a FIFO must not wait for a writer; only a regular file is read below.
  auto d = Dosya::ac(yol, Acma::oku | Acma::beklemeden);
  if (!d) return basarisiz(d.error());
  auto st = d->durum();
  if (!st) return basarisiz(st.error());
  if (st->tur != DosyaTuru::duzenli) return basarisiz(fmt::format("{}: düzenli bir dosya değil", yol));
  const auto cokBuyuk = [&] { return basarisiz(fmt::format("{}: dosya çok büyük (en çok {} bayt)", yol, sinir)); };
  if (st->boy > sinir) return cokBuyuk();
  // Read at most one byte past the limit, so a file that grows meanwhile is still bounded.
  std::vector<std::uint8_t> veri(static_cast<std::size_t>(st->boy) + 1);
  std::size_t okunan = 0;
  for (;;) {
    if (okunan == veri.size()) {
      if (veri.size() > sinir) return cokBuyuk();
      veri.resize(static_cast<std::size_t>(std::min<std::uint64_t>(sinir + 1, 2 * veri.size())));
    }
    auto n = d->oku(std::span(veri).subspan(okunan));
    if (!n) return basarisiz(n.error());
    if (*n == 0) break;
    okunan += *n;
  }
  if (okunan > sinir) return cokBuyuk();
  return wavCoz(std::span(veri.data(), okunan));
}

// ---- writer ----

// The ".yaziliyor" file is left in place: its header still counts 0 samples, and the
// final name only ever appears through kapat().
WavYazici::~WavYazici() = default;

Sonuc<std::unique_ptr<WavYazici>> WavYazici::ac(const std::string& yol, YazmaIslevi yazma) {
  diskteKilitYok("WAV aç", yol.c_str());
  if (!yazma) yazma = birKezYaz;
  const std::string gecici = yol + std::string(kGeciciEk);
  auto d = Dosya::ac(gecici, Acma::oku | Acma::yaz | Acma::olustur | Acma::kes, 0666);
  if (!d) return basarisiz(d.error());

  const auto baslik = wavBaslik(0);
  Hata hata;
  if (hepsiniYaz(yazma, *d, baslik, hata) < baslik.size()) return basarisiz(hata);
  return std::unique_ptr<WavYazici>(new WavYazici(std::move(*d), yol, yazma));
}

void WavYazici::yaz(std::span<const std::int16_t> ornekler) {
  diskteKilitYok("WAV yaz", yol_.c_str());
  if (!dosya_ || bozuk_ || ornekler.empty()) return;
  std::vector<std::uint8_t> baytlar(ornekler.size() * 2);
  for (std::size_t i = 0; i < ornekler.size(); ++i)
    u16Koy(&baytlar[2 * i], static_cast<std::uint16_t>(ornekler[i]));
  // A short write is followed by the rest, so samples never shift. After a real error
  // only the whole samples that reached the file count, and nothing more is written: the
  // next batch would land after a stray half sample. kapat() cuts that byte.
  Hata hata;
  const std::size_t yazilan = hepsiniYaz(yazma_, dosya_, baytlar, hata);
  const std::size_t tam = yazilan / 2;
  n_ += static_cast<std::uint32_t>(tam);
  if (tut_) tutulan_.insert(tutulan_.end(), ornekler.begin(), ornekler.begin() + static_cast<std::ptrdiff_t>(tam));
  if (yazilan < baytlar.size()) bozuk_ = true;
}

Hata WavYazici::kapat() {
  diskteKilitYok("WAV kapat", yol_.c_str());
  if (!dosya_) return "WAV dosyası zaten kapatıldı: " + yol_;
  // Failures here are ignored: the file keeps what reached it (see the header's contract).
  if (bozuk_) (void)dosya_.boyKoy(44 + 2 * static_cast<std::uint64_t>(n_));
  (void)dosya_.yazKonumda(wavBaslik(n_), 0);
  (void)dosya_.kapat();
  return yenidenAdlandir(yol_ + std::string(kGeciciEk), yol_);
}

void WavYazici::vazgec() {
  diskteKilitYok("WAV sil", yol_.c_str());
  if (!dosya_) return;
  (void)dosya_.kapat();
  (void)dosyaSil(yol_ + std::string(kGeciciEk));
}

YarimWav yarimWavKurtar(const std::string& gecici, std::uint32_t* n) {
  if (n) *n = 0;
  if (!gecici.ends_with(kGeciciEk)) return YarimWav::birakildi;
  const std::string hedef = gecici.substr(0, gecici.size() - kGeciciEk.size());
  auto d = Dosya::ac(gecici, Acma::oku | Acma::yaz | Acma::bagIzleme | Acma::beklemeden);
  if (!d) return YarimWav::birakildi;
  const auto st = d->durum();
  if (!st || st->tur != DosyaTuru::duzenli) return YarimWav::birakildi;
  const auto sil = [&] {
    (void)d->kapat();
    return dosyaSil(gecici) ? YarimWav::birakildi : YarimWav::silindi;
  };
  const std::uint64_t boy = st->boy;
  const std::uint64_t ornek = boy < 44 ? 0 : (boy - 44) / 2;
  if (ornek > (0xFFFFFFFFull - 36) / 2) return YarimWav::birakildi;  // the header's sizes could not hold it
  // The writer's header: "RIFF", then everything from "WAVE" to "data" as written for 0
  // samples (only the two sizes may differ).
  std::array<std::uint8_t, 44> okunan{};
  const auto bos = wavBaslik(0);
  if (boy < 44) return sil();
  const auto n44 = d->okuKonumda(okunan, 0);
  if (!n44 || *n44 != 44 || !kimlik(okunan, 0, "RIFF") || !std::equal(bos.begin() + 8, bos.begin() + 40, okunan.begin() + 8))
    return sil();
  if (ornek == 0) return sil();
  if (dosyaDurumu(hedef, false)) return sil();

  if ((boy & 1) && d->boyKoy(44 + 2 * ornek)) return YarimWav::birakildi;
  const bool tamam = !d->yazKonumda(wavBaslik(static_cast<std::uint32_t>(ornek)), 0) && !d->esitle();
  (void)d->kapat();
  if (!tamam || yenidenAdlandir(gecici, hedef)) return YarimWav::birakildi;
  if (n) *n = static_cast<std::uint32_t>(ornek);
  return YarimWav::kurtarildi;
}

// ---- generated sounds ----

Ornekler bip() {
  Ornekler o(3200);
  for (std::size_t i = 0; i < o.size(); ++i) {
    const double x = 6000.0 * std::sin(static_cast<double>(i) * 6283.185307179587 / 16000.0);
    o[i] = static_cast<std::int16_t>(std::trunc(x));
  }
  return o;
}

Ornekler varsayilanMuzik() {
  Ornekler o(64000);  // everything from 16000 on stays silent
  for (std::size_t i = 0; i < 16000; ++i) {
    // The phase runs on with i across both notes; the decay restarts with the second.
    const double f = i < 8000 ? 523.25 : 659.25;
    const double t = static_cast<double>(i < 8000 ? i : i - 8000);
    const double zarf = std::exp(-3.0 * t / 8000.0);
    const double x = 3000.0 * zarf * std::sin(f * 6.283185307179586 * static_cast<double>(i) / 16000.0);
    o[i] = static_cast<std::int16_t>(std::trunc(x));
  }
  return o;
}

}  // namespace santral
