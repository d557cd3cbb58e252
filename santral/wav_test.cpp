/*
 * Checks the WAV header, decoder, streaming writer, crash recovery and generated sounds, mostly
 * against bytes assembled by hand. The ekle helpers append little-endian fields, parca wraps them
 * into a chunk and riff wraps chunks into a file, so malformed input is as easy to build as valid
 * input. Writer tests open a path, append batches, close, and compare the file on disk with the
 * samples counted. Two of them swap the system write for ucerBayt, whose remaining budget is the
 * global butce, so each sets butce before opening its writer. The sound tests measure peaks with
 * tepe and the strength of single frequencies with guc.
 */
#include "santral/wav.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <string_view>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "santral/temel/dosya.h"
#include "santral/test_sistemi.h"
#include "santral/wav_testi.h"

namespace santral {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Expected both for a wrong format and for a file that has no format chunk.
constexpr const char* kBicimHatasi = "WAV 16 kHz, tek kanal, 16 bit olmalı";

// ---- building test files byte by byte ----

void ekle(Bayt& b, std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }
void ekle(Bayt& b, const Bayt& e) { b.insert(b.end(), e.begin(), e.end()); }
// Low byte first whatever the host's byte order: 16000 (0x3E80) becomes 80 3E.
void ekle16(Bayt& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void ekle32(Bayt& b, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}

// A chunk whose declared size may differ from the bytes that follow it.
Bayt parca(std::string_view id, std::uint32_t bildirilen, const Bayt& icerik) {
  Bayt b;
  ekle(b, id);
  ekle32(b, bildirilen);
  ekle(b, icerik);
  return b;
}
// Declares the true size. No pad byte is added for odd-sized content; a test that needs one
// appends it itself.
Bayt parca(std::string_view id, const Bayt& icerik) {
  return parca(id, static_cast<std::uint32_t>(icerik.size()), icerik);
}

// The 16-byte body of a format chunk. Bytes per second and bytes per frame are derived from the
// other fields, so a refused variant is wrong only in the field under test: 1 channel, 16000 Hz
// and 16 bits give 32000 and 2.
Bayt bicim(std::uint16_t kanal, std::uint32_t hiz, std::uint16_t bit, std::uint16_t kod = 1) {
  Bayt b;
  ekle16(b, kod);
  ekle16(b, kanal);
  ekle32(b, hiz);
  ekle32(b, hiz * kanal * bit / 8);
  ekle16(b, static_cast<std::uint16_t>(kanal * bit / 8));
  ekle16(b, bit);
  return b;
}
Bayt dogruBicim() { return parca("fmt ", bicim(1, 16000, 16)); }

Bayt ornekBaytlari(std::initializer_list<std::int16_t> o) {
  Bayt b;
  // The cast keeps the two's complement bits, so -2 is stored as FE FF.
  for (auto x : o) ekle16(b, static_cast<std::uint16_t>(x));
  return b;
}

// Joins the pieces as they are, so a piece may also be a fragment that is no whole chunk. The RIFF
// size counts the 4-byte form type and the body but not the first 8 bytes: one 24-byte format
// chunk gives 28.
Bayt riff(std::initializer_list<Bayt> parcalar, std::string_view tur = "WAVE") {
  Bayt govde;
  for (const auto& p : parcalar) ekle(govde, p);
  Bayt b;
  ekle(b, "RIFF");
  ekle32(b, static_cast<std::uint32_t>(govde.size() + 4));
  ekle(b, tur);
  ekle(b, govde);
  return b;
}

// Returns void because gtest's ASSERT macros can only be used in functions that do.
void dosyaYaz(const std::string& yol, const Bayt& b) {
  std::ofstream f(yol, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  ASSERT_TRUE(f.good()) << yol;
}

// ---- header ----

TEST(WavBaslik, AlanlarVeTasanBoylar) {
  struct Durum {
    std::uint32_t n;
    std::uint32_t riffBoyu;
    std::uint32_t veriBoyu;
  };
  // The two sizes wrap separately. For the last row 2n is 0xFFFFFFE0, which still fits, and adding
  // 36 gives 0x100000004, which is kept as 4.
  const Durum durumlar[] = {
      {0, 36, 0},
      {3, 42, 6},
      {0x80000000u, 36, 0},                    // 2n wraps to 0
      {0xFFFFFFFFu, 0x22, 0xFFFFFFFEu},        // 2n+36 wraps past 2^32
      {0x7FFFFFF0u, 0x00000004u, 0xFFFFFFE0u}, // only the RIFF size wraps
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.n);
    // Built field by field rather than taken from a writer function, so a misplaced or wrongly
    // sized field shows up as a byte difference.
    Bayt beklenen;
    ekle(beklenen, "RIFF");
    ekle32(beklenen, d.riffBoyu);
    ekle(beklenen, "WAVEfmt ");
    ekle32(beklenen, 16);
    ekle16(beklenen, 1);
    ekle16(beklenen, 1);
    ekle32(beklenen, 16000);
    ekle32(beklenen, 32000);
    ekle16(beklenen, 2);
    ekle16(beklenen, 16);
    ekle(beklenen, "data");
    ekle32(beklenen, d.veriBoyu);
    const auto b = wavBaslik(d.n);
    EXPECT_EQ(Bayt(b.begin(), b.end()), beklenen);
  }
}

// ---- decoding ----

TEST(WavCoz, Reddedilenler) {
  struct Durum {
    const char* ad;
    Bayt veri;
    std::string hata;
  };
  // One byte short of the 12-byte head, so the form type cannot be compared in full.
  Bayt onBirBayt;
  ekle(onBirBayt, "RIFF");
  ekle32(onBirBayt, 4);
  ekle(onBirBayt, "WAV");
  // Exactly 12 bytes: the signature is complete, so the failure moves on from "WAV değil" to the
  // missing format.
  Bayt yalnizBaslik;
  ekle(yalnizBaslik, "RIFF");
  ekle32(yalnizBaslik, 4);
  ekle(yalnizBaslik, "WAVE");
  // The chunk declares 16 bytes but only 14 follow. A data chunk cut short like this is accepted,
  // a format chunk is not.
  Bayt ilkOnDort = bicim(1, 16000, 16);
  ilkOnDort.resize(14);
  Bayt kesikBicim = riff({parca("fmt ", 16, ilkOnDort)});
  Bayt riffDegil = riff({dogruBicim()});
  // Turns the F at index 3 into X; the rest of the file stays valid.
  riffDegil[3] = 'X';

  // Three kinds of failure are told apart: a wrong signature, a format chunk that is too short or
  // cut off, and a format that is missing or not 16 kHz mono 16-bit. The zero-filled 14-byte chunk
  // must fail for its length, before its fields are judged.
  const Durum durumlar[] = {
      {"iki kanal", riff({parca("fmt ", bicim(2, 16000, 16)), parca("data", ornekBaytlari({1}))}), kBicimHatasi},
      {"8 kHz", riff({parca("fmt ", bicim(1, 8000, 16)), parca("data", ornekBaytlari({1}))}), kBicimHatasi},
      {"8 bit", riff({parca("fmt ", bicim(1, 16000, 8)), parca("data", ornekBaytlari({1}))}), kBicimHatasi},
      {"fmt yok", riff({parca("data", ornekBaytlari({1, 2}))}), kBicimHatasi},
      {"yalnız 12 baytlık baş", yalnizBaslik, kBicimHatasi},
      {"14 baytlık fmt", riff({parca("fmt ", Bayt(14, 0)), parca("data", ornekBaytlari({1}))}), "bozuk WAV"},
      {"fmt 16 der, dosya 14 baytta biter", kesikBicim, "bozuk WAV"},
      // A bad chunk after good data still fails as a whole.
      {"veriden sonra bozuk fmt",
       riff({dogruBicim(), parca("data", ornekBaytlari({1, 2})), parca("fmt ", Bayt(8, 0))}), "bozuk WAV"},
      {"WAVE yerine AVI ", riff({dogruBicim()}, "AVI "), "WAV değil"},
      {"RIFF yerine RIFX", riffDegil, "WAV değil"},
      {"boş", {}, "WAV değil"},
      {"yalnız RIFF", Bayt{'R', 'I', 'F', 'F'}, "WAV değil"},
      {"11 bayt", onBirBayt, "WAV değil"},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    auto s = wavCoz(d.veri);
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().mesaj, d.hata);
  }
}

TEST(WavCoz, ParcaYuruyusu) {
  struct Durum {
    const char* ad;
    Bayt veri;
    Ornekler beklenen;
  };
  // The declared size stays 3 while 4 bytes follow it. A walk that did not skip the pad would read
  // the next chunk's id one byte early and miss the data.
  Bayt tekBoyluListe = parca("LIST", Bayt{'a', 'b', 'c'});
  tekBoyluListe.push_back(0);  // pad byte after an odd-sized chunk
  // Five bytes hold two whole samples; the fifth byte must not become half of a third.
  Bayt tekSonBayt = ornekBaytlari({-2, -32768});
  tekSonBayt.push_back(0x7F);
  // Seven bytes are present where the chunk will declare 1000, so three whole samples are
  // expected.
  Bayt eksikVeri = ornekBaytlari({5, -6, 7});
  eksikVeri.push_back(0x44);  // the file ends inside the declared data, on an odd byte
  Bayt uzunBicim = bicim(1, 16000, 16, 3);  // format code 3, plus an extension size field
  ekle16(uzunBicim, 0);

  // The size 0xFFFFFFFF guards the offset arithmetic: rounded up to even in 32 bits it wraps to 0,
  // and the walk would then step into the LIST body and find the nested data chunk with 13. The
  // row with data before the format shows that the format may be checked only after the whole
  // walk.
  const Durum durumlar[] = {
      {"fmt var, data yok", riff({dogruBicim()}), {}},
      {"data var olandan uzun", riff({dogruBicim(), parca("data", 1000, eksikVeri)}), {5, -6, 7}},
      {"data boyu 0xFFFFFFFF", riff({dogruBicim(), parca("data", 0xFFFFFFFFu, ornekBaytlari({9, 10}))}), {9, 10}},
      {"tek boylu LIST ve dolgu", riff({dogruBicim(), tekBoyluListe, parca("data", ornekBaytlari({7, 8}))}), {7, 8}},
      {"iki data, sonraki geçer",
       riff({dogruBicim(), parca("data", ornekBaytlari({1})), parca("data", ornekBaytlari({2, 3}))}), {2, 3}},
      {"tek son bayt atlanır", riff({dogruBicim(), parca("data", tekSonBayt)}), {-2, -32768}},
      {"fmt, data'dan sonra", riff({parca("data", ornekBaytlari({4})), dogruBicim()}), {4}},
      {"biçim kodu bakılmaz, 18 baytlık fmt", riff({parca("fmt ", uzunBicim), parca("data", ornekBaytlari({11}))}), {11}},
      {"LIST boyu 0xFFFFFFFF kalanı yutar",
       riff({dogruBicim(), parca("data", ornekBaytlari({12})), parca("LIST", 0xFFFFFFFFu, parca("data", ornekBaytlari({13})))}),
       {12}},
      {"sonda 8 bayttan az kalır", riff({dogruBicim(), parca("data", ornekBaytlari({14})), Bayt{'d', 'a', 't', 'a', 2, 0, 0}}),
       {14}},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    auto s = wavCoz(d.veri);
    ASSERT_TRUE(s.has_value()) << s.error().mesaj;
    EXPECT_EQ(*s, d.beklenen);
  }
}

// ---- files ----

TEST_F(WavKlasor, BosBaslikliDosyaBosOkunur) {
  // A valid format with zero samples is a success with an empty list, not an error.
  const auto b = wavBaslik(0);
  dosyaYaz(yol("bos.wav"), Bayt(b.begin(), b.end()));
  auto s = wavOku(yol("bos.wav"));
  ASSERT_TRUE(s.has_value()) << s.error().mesaj;
  EXPECT_TRUE(s->empty());
}

TEST_F(WavKlasor, OkumaHatasiOlduguGibiDoner) {
  const std::string eksik = yol("yok.wav");
  auto s = wavOku(eksik);
  ASSERT_FALSE(s.has_value());
  // wavOku must pass the file layer's error on unchanged, without wrapping it or turning it into a
  // WAV error.
  EXPECT_EQ(s.error(), dosyaOku(eksik).error());
  EXPECT_THAT(s.error().mesaj, HasSubstr(eksik));
}

// ---- writer ----

TEST_F(WavKlasor, YaziciGidisDonus) {
  const std::string hedef = yol("kayit.wav");
  auto w = wavAc(hedef);
  ASSERT_TRUE(w.has_value()) << w.error().mesaj;
  EXPECT_EQ((*w)->yol(), hedef);
  EXPECT_TRUE(fs::exists(hedef + ".yaziliyor"));
  EXPECT_FALSE(fs::exists(hedef));

  // Includes both ends of the 16-bit range, where a sign or byte order mistake would show.
  const Ornekler ilk = {1, -2, 32767, -32768};
  const Ornekler ses = bip();
  (*w)->yaz(ilk);
  (*w)->yaz({});
  (*w)->yaz(std::span(ses).first(1001));
  // The empty batch in between adds nothing. With 1005 samples the file is 44 + 2010 = 2054 bytes
  // and its RIFF size is 2046.
  const std::uint32_t n = 4 + 1001;
  EXPECT_EQ((*w)->n(), n);

  // A default Hata means no error.
  ASSERT_EQ((*w)->kapat(), Hata());
  EXPECT_FALSE(fs::exists(hedef + ".yaziliyor"));

  const Bayt b = dosyaBaytlari(hedef);
  // Has to stop the test on a mismatch, because the header reads and the std::equal below assume
  // at least 44 bytes.
  ASSERT_EQ(b.size(), 44 + 2 * n);
  EXPECT_EQ(oku32(b, 4), 2 * n + 36);
  EXPECT_EQ(oku32(b, 40), 2 * n);
  const auto baslik = wavBaslik(n);
  EXPECT_TRUE(std::equal(baslik.begin(), baslik.end(), b.begin()));

  Ornekler beklenen = ilk;
  beklenen.insert(beklenen.end(), ses.begin(), ses.begin() + 1001);
  auto geri = wavOku(hedef);
  ASSERT_TRUE(geri.has_value()) << geri.error().mesaj;
  EXPECT_EQ(*geri, beklenen);

  // Closed for good: a second close reports, writing does nothing, and neither that nor
  // the destructor touches the descriptor (or handle) number, which a new file now reuses.
  auto baska = Dosya::ac(hedef, Acma::oku);
  ASSERT_TRUE(baska) << baska.error().mesaj;
  EXPECT_NE((*w)->kapat(), Hata());
  (*w)->yaz(ilk);
  EXPECT_EQ((*w)->n(), n);
  // Destroys the writer while the other file is open, so a second close of the old descriptor
  // would hit that file.
  w->reset();
  std::uint8_t ilkBaytlar[4] = {};
  auto okunan = baska->oku(ilkBaytlar);
  ASSERT_TRUE(okunan) << "the writer closed a descriptor it no longer owns: " << okunan.error().mesaj;
  EXPECT_EQ(*okunan, 4u);
  EXPECT_EQ(baska->kapat(), Hata());
  // The size is unchanged, so the batch passed after closing reached neither the count nor the
  // file.
  EXPECT_EQ(dosyaBaytlari(hedef).size(), 44 + 2 * n);
}

TEST_F(WavKlasor, YaziciEskiGeciciDosyayiKeser) {
  const std::string hedef = yol("eski.wav");
  // Longer than the new recording, so without truncation on opening, old bytes would remain behind
  // the two samples. The result must be 44 + 4 = 48 bytes.
  dosyaYaz(hedef + ".yaziliyor", Bayt(5000, 0xAB));
  auto w = wavAc(hedef);
  ASSERT_TRUE(w.has_value()) << w.error().mesaj;
  (*w)->yaz(Ornekler{3, 4});
  ASSERT_EQ((*w)->kapat(), Hata());
  EXPECT_EQ(fs::file_size(hedef), 48u);
  auto s = wavOku(hedef);
  ASSERT_TRUE(s.has_value()) << s.error().mesaj;
  EXPECT_EQ(*s, (Ornekler{3, 4}));
}

TEST_F(WavKlasor, KapatilmayanYaziciGeciciAdiBirakir) {
  // That the writer's descriptor is closed all the same is in wav_linux_test.cpp.
  const std::string hedef = yol("yarim.wav");
  {
    auto w = wavAc(hedef);
    ASSERT_TRUE(w.has_value()) << w.error().mesaj;
    (*w)->yaz(Ornekler{1, 2, 3});
    EXPECT_EQ((*w)->n(), 3u);
  }
  EXPECT_FALSE(fs::exists(hedef));
  ASSERT_TRUE(fs::exists(hedef + ".yaziliyor"));
  const Bayt b = dosyaBaytlari(hedef + ".yaziliyor");
  // The samples are on disk although the header still says 0, which is why recovery has to work
  // from the file size.
  ASSERT_EQ(b.size(), 44u + 6u);
  EXPECT_EQ(oku32(b, 40), 0u);  // the header was never rewritten
}

TEST_F(WavKlasor, YaziciAcilamazsaHataVerir) {
  auto w = wavAc(yol("yok/klasor.wav"));
  ASSERT_FALSE(w.has_value());
  // The error names the temporary path, since that is the file the writer tries to open.
  EXPECT_THAT(w.error().mesaj, HasSubstr(yol("yok/klasor.wav.yaziliyor")));
  EXPECT_EQ(w.error().tur(), HataTuru::yok) << w.error().mesaj;
}

TEST_F(WavKlasor, YaziciAdDegistiremezseHataVerir) {
  const std::string hedef = yol("klasor.wav");
  fs::create_directories(hedef + "/ic");  // a non-empty folder cannot be renamed over
  auto w = wavAc(hedef);
  ASSERT_TRUE(w.has_value()) << w.error().mesaj;
  (*w)->yaz(Ornekler{1});
  const Hata h = (*w)->kapat();
  EXPECT_THAT(h.mesaj, HasSubstr(hedef));  // the system's reason: wav_linux_test.cpp
  // A failed rename keeps the recording under its temporary name. The writer still counts as
  // closed, so the second kapat reports an error instead of trying again.
  EXPECT_TRUE(fs::exists(hedef + ".yaziliyor"));
  EXPECT_NE((*w)->kapat(), Hata());
}

// Fake write(2)s: at most three bytes per call (as a slow device or a signal may cut a
// write), and optionally "disk full" once `butce` bytes have gone through.
std::size_t butce = SIZE_MAX;
Sonuc<std::size_t> ucerBayt(Dosya& dosya, std::span<const std::uint8_t> veri) {
  // Fails only once the budget is used up; the call that reaches the limit still succeeds with a
  // short count, as a filling disk behaves.
  if (butce == 0) return basarisiz(sistemHatasi("write", dosya.yol(), ENOSPC));
  // Three is odd on purpose to the sample size: 16-bit samples get split between calls, so the
  // caller must resume at the exact byte.
  const std::size_t n = std::min({veri.size(), std::size_t{3}, butce});
  auto yazilan = dosya.birKezYaz(veri.first(n));
  // SIZE_MAX stands for no limit and is never counted down.
  if (yazilan && butce != SIZE_MAX) butce -= *yazilan;
  return yazilan;
}

TEST_F(WavKlasor, YaziciParcaParcaYazmayiTamamlar) {
  // butce is shared by the tests, so an earlier one may have left it lowered.
  butce = SIZE_MAX;
  const std::string hedef = yol("parca.wav");
  auto w = WavYazici::ac(hedef, ucerBayt);
  ASSERT_TRUE(w.has_value()) << w.error().mesaj;
  const Ornekler ilk = {1, -2, 32767, -32768, 5};
  const Ornekler ses = bip();
  (*w)->yaz(ilk);
  (*w)->yaz(std::span(ses).first(1001));
  ASSERT_EQ((*w)->kapat(), Hata());
  Ornekler hepsi = ilk;
  hepsi.insert(hepsi.end(), ses.begin(), ses.begin() + 1001);
  // Compares the whole file, so a byte lost, repeated or shifted at any of the three-byte cuts is
  // caught.
  EXPECT_EQ(dosyaBaytlari(hedef), wavBaytlari(hepsi));
}

TEST_F(WavKlasor, YaziciDiskDolunca) {
  const std::string hedef = yol("dolu.wav");
  // The header uses 44 bytes and the first batch 20, leaving 7. The second batch then goes out as
  // 3 + 3 + 1 bytes before the error, which makes 10 + 3 = 13 whole samples.
  butce = 44 + 20 + 7;  // the second batch: three samples and one byte
  auto w = WavYazici::ac(hedef, ucerBayt);
  ASSERT_TRUE(w.has_value()) << w.error().mesaj;
  (*w)->ornekleriTut();
  (*w)->yaz(Ornekler(10, 7));
  (*w)->yaz(Ornekler(100, 9));
  EXPECT_EQ((*w)->n(), 13u);
  EXPECT_TRUE((*w)->bozuk());
  butce = SIZE_MAX;  // space again: still nothing after the stray byte
  (*w)->yaz(Ornekler(10, 5));
  // Closing succeeds even after the failed write, because cutting off the stray byte makes the
  // file consistent again.
  ASSERT_EQ((*w)->kapat(), Hata());
  Ornekler beklenen(10, 7);
  beklenen.insert(beklenen.end(), 3, 9);
  EXPECT_EQ(dosyaBaytlari(hedef), wavBaytlari(beklenen));
  // The kept copy follows the count, not the samples passed in: 13 are held, the same ones as in
  // the file.
  EXPECT_EQ((*w)->tutulanlariAl(), beklenen);
}

// A ".yaziliyor" file as a writer leaves it when the process dies: the 0-sample header,
// then the samples, perhaps a stray last byte.
Bayt yarimDosya(const Ornekler& ornekler, bool tekBayt) {
  const auto baslik = wavBaslik(0);
  Bayt b(baslik.begin(), baslik.end());
  const Baytlar ses = wavBaytlari(ornekler);
  // Skips the 44 bytes of wavBaytlari's own header, which carries the real sample count; an
  // unfinished file still says 0.
  b.insert(b.end(), ses.begin() + 44, ses.end());
  if (tekBayt) b.push_back(0x55);
  return b;
}

// Runs a shell command and returns its output without trailing newlines and spaces, so it can be
// compared with exact text. The result is empty if the command cannot be started. Callers add 2>&1
// so that an error message appears in the failed comparison.
std::string komutCiktisi(const std::string& komut) {
  std::string cikti;
  FILE* p = ::popen(komut.c_str(), "r");
  if (!p) return cikti;
  char tampon[256];
  while (std::fgets(tampon, sizeof tampon, p)) cikti += tampon;
  ::pclose(p);
  while (!cikti.empty() && (cikti.back() == '\n' || cikti.back() == ' ')) cikti.pop_back();
  return cikti;
}

TEST_F(WavKlasor, YaziciBasligiSoxIleUyumlu) {
  // An independent reader checks the header here, so the test is skipped where that program is
  // missing.
  if (std::system("command -v soxi >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
  const std::string hedef = yol("sox.wav");
  auto w = wavAc(hedef);
  ASSERT_TRUE(w.has_value()) << w.error().mesaj;
  const Ornekler ses = bip();
  (*w)->yaz(ses);
  (*w)->yaz(std::span(ses).first(37));
  ASSERT_EQ((*w)->kapat(), Hata());

  const std::string soxi = "soxi ";
  EXPECT_EQ(komutCiktisi(soxi + "-r '" + hedef + "' 2>&1"), "16000");
  EXPECT_EQ(komutCiktisi(soxi + "-c '" + hedef + "' 2>&1"), "1");
  EXPECT_EQ(komutCiktisi(soxi + "-b '" + hedef + "' 2>&1"), "16");
  EXPECT_EQ(komutCiktisi(soxi + "-s '" + hedef + "' 2>&1"), std::to_string(3200 + 37));
  EXPECT_EQ(komutCiktisi(soxi + "-e '" + hedef + "' 2>&1"), "Signed Integer PCM");

  // A file recovered after a crash, stray byte and all.
  const std::string kurtarilan = yol("kurtarilan.wav");
  // The stray byte must not count: soxi has to report the 3200 whole samples.
  dosyaYaz(kurtarilan + ".yaziliyor", yarimDosya(ses, true));
  ASSERT_EQ(yarimWavKurtar(kurtarilan + ".yaziliyor"), YarimWav::kurtarildi);
  EXPECT_EQ(komutCiktisi(soxi + "-s '" + kurtarilan + "' 2>&1"), std::to_string(ses.size()));
  EXPECT_EQ(komutCiktisi(soxi + "-r '" + kurtarilan + "' 2>&1"), "16000");
}

// ---- files left by a crash ----

TEST_F(WavKlasor, YarimDosyaKurtarilirYaDaSilinir) {
  const Ornekler ses = [] {
    Ornekler o = bip();
    o.resize(1234);
    return o;
  }();
  // The header-only case also carries one stray byte, 45 bytes in total, which is still no whole
  // sample. The 20-byte case is shorter than a header.
  struct {
    const char* ad;
    Bayt icerik;
    YarimWav beklenen;
    std::uint32_t n;
  } durumlar[] = {
      {"örnekler", yarimDosya(ses, false), YarimWav::kurtarildi, 1234},
      {"yarım örnekle", yarimDosya(ses, true), YarimWav::kurtarildi, 1234},
      {"yalnız başlık", yarimDosya({}, true), YarimWav::silindi, 0},
      {"kısa", Bayt(20, 'R'), YarimWav::silindi, 0},
      {"başka biçim", yarimDosya(ses, false), YarimWav::silindi, 0},
  };
  // Offset 24 is the low byte of the sample rate, so 0x3E80 (16000) becomes 0x3E40 (15936).
  durumlar[4].icerik[24] = 0x40;  // another sample rate: not this writer's header
  for (auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    const std::string hedef = yol("kayit.wav");
    // The cases share one path. A file recovered by the previous case would occupy the final name,
    // and the next leftover would be removed instead of recovered.
    fs::remove(hedef);
    dosyaYaz(hedef + ".yaziliyor", d.icerik);
    // A value no case expects, so it shows that the count is written even when the file is removed
    // and the answer is 0.
    std::uint32_t n = 99;
    EXPECT_EQ(yarimWavKurtar(hedef + ".yaziliyor", &n), d.beklenen);
    EXPECT_EQ(n, d.n);
    EXPECT_FALSE(fs::exists(hedef + ".yaziliyor"));
    EXPECT_EQ(fs::exists(hedef), d.beklenen == YarimWav::kurtarildi);
    if (d.beklenen == YarimWav::kurtarildi) {
      EXPECT_EQ(dosyaBaytlari(hedef), wavBaytlari(ses));
    }
  }

  // A complete file under the final name is never replaced; the leftover goes.
  const Bayt tam = wavBaytlari(Ornekler{1, 2, 3});
  dosyaYaz(yol("var.wav"), tam);
  dosyaYaz(yol("var.wav.yaziliyor"), yarimDosya(ses, false));
  EXPECT_EQ(yarimWavKurtar(yol("var.wav.yaziliyor")), YarimWav::silindi);
  EXPECT_EQ(dosyaBaytlari(yol("var.wav")), tam);

  // Something else under such a name is left alone.
  if (test::bagYap(yol("var.wav"), yol("bag.wav.yaziliyor"))) {
    // The link leads to a complete WAV file, so the name itself must be examined, not what it
    // points to.
    EXPECT_EQ(yarimWavKurtar(yol("bag.wav.yaziliyor")), YarimWav::birakildi);
    EXPECT_TRUE(fs::is_symlink(yolDan(yol("bag.wav.yaziliyor"))));
  }
}

// ---- generated sounds ----

// Power of one frequency in a block of samples (Goertzel).
double guc(std::span<const std::int16_t> o, double frekans) {
  // Recurrence coefficient for the wanted frequency at 16 kHz; for 1000 Hz it is 2·cos(π/8), about
  // 1.848.
  const double k = 2.0 * std::cos(2.0 * std::numbers::pi * frekans / 16000.0);
  double s1 = 0, s2 = 0;
  for (auto x : o) {
    const double s0 = x + k * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  // Squared magnitude from the last two states, so the phase of the tone does not matter. It is
  // not divided by the block length, so compare results only between blocks of equal length.
  return s1 * s1 + s2 * s2 - k * s1 * s2;
}

int tepe(std::span<const std::int16_t> o) {
  int m = 0;
  // Widened to int first, because the magnitude of -32768 does not fit in 16 bits. An empty block
  // gives 0.
  for (auto x : o) m = std::max(m, std::abs(static_cast<int>(x)));
  return m;
}

TEST(WavSes, BipDegerleri) {
  const Ornekler b = bip();
  ASSERT_EQ(b.size(), 3200u);
  // 16 samples per period: 6000·sin(k·π/8), cut toward zero.
  const std::pair<std::size_t, std::int16_t> durumlar[] = {
      {0, 0},     {1, 2296},     {2, 4242},     {4, 6000},     {8, 0},       {12, -6000},
      {14, -4242}, {15, -2296},  {16, 0},       {1602, 4242},  {3198, -4242}, {3199, -2296},
  };
  // Index 2 is 6000·sin(π/4) = 4242.6, cut to 4242, and index 14 gives -4242 where rounding would
  // give -4243. Index 1602 is 100 periods later than 2, so it also shows that the phase does not
  // drift.
  for (auto [i, beklenen] : durumlar) EXPECT_EQ(b[i], beklenen) << "sample " << i;
}

TEST(WavSes, BipTepesiVeFrekansi) {
  const Ornekler b = bip();
  EXPECT_GE(tepe(b), 5990);
  EXPECT_LE(tepe(b), 6000);
  const double bin = guc(b, 1000);
  // The block lasts 0.2 s, and each listed frequency completes a whole number of cycles in it (980
  // Hz makes 196). A clean 1000 Hz tone therefore leaves almost nothing at them, even 20 Hz away.
  for (double f : {500.0, 900.0, 980.0, 1020.0, 1100.0, 2000.0}) EXPECT_GT(bin, 100 * guc(b, f)) << f << " Hz";
}

TEST(WavSes, MuzikNotalariVeSessizlik) {
  const Ornekler m = varsayilanMuzik();
  ASSERT_EQ(m.size(), 64000u);
  const std::span<const std::int16_t> s(m);
  EXPECT_EQ(m[0], 0);

  // Each note decays, and the second starts loud again.
  EXPECT_GT(tepe(s.subspan(0, 1000)), 2900);
  EXPECT_LE(tepe(s.subspan(0, 1000)), 3000);
  EXPECT_GT(tepe(s.subspan(0, 1000)), 2 * tepe(s.subspan(7000, 1000)));
  // Compares the last 1000 samples of the first note with the first 1000 of the second, which
  // starts at index 8000.
  EXPECT_GT(tepe(s.subspan(8000, 1000)), 2 * tepe(s.subspan(7000, 1000)));

  // The phase runs on at the second note: 3000·sin(659.25·π) = −3000·sin(π/4).
  EXPECT_EQ(m[8000], -2121);

  const auto birinci = s.subspan(0, 8000), ikinci = s.subspan(8000, 8000);
  // Each note must stand out against the other's frequency within its own half second, so neither
  // swapped notes nor a mix of both would pass.
  EXPECT_GT(guc(birinci, 523.25), 20 * guc(birinci, 659.25));
  EXPECT_GT(guc(ikinci, 659.25), 20 * guc(ikinci, 523.25));

  // The notes fill the first 16000 samples; the remaining 48000, three seconds, must be exactly
  // zero.
  EXPECT_TRUE(std::all_of(m.begin() + 16000, m.end(), [](std::int16_t x) { return x == 0; }));
}

}  // namespace
}  // namespace santral
