#pragma once
// The greeting's sound files in the data folder: six announcements per line
// ("karsilama_<line>_<kind>.wav"), one recording notice for all lines (kayit_anonsu.wav)
// and the spoken numbers 0-24 and "ile" (folder sayilar) from which the out-of-hours
// message speaks the opening hours. All are WAV files of the exchange's format.
//
// File operations need no lock: they touch only the data folder, which is fixed before
// the exchange serves; they must not run under it. hatSesi and mesaiDisiSesiKilitli only
// look up the sounds loaded beforehand; mesaiDisiSesiKilitli reads the business hours and
// needs s.mu.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "santral/santral.h"
#include "santral/ses_kuyrugu.h"
#include "santral/temel/hata.h"
#include "santral/wav.h"

namespace santral {

// Kinds of greeting sound.
namespace sesTuru {
inline constexpr const char* ici = "ici";                    // in-hours greeting
inline constexpr const char* aktarma = "aktarma";            // transfer / menu announcement
inline constexpr const char* ulasilamiyor = "ulasilamiyor";  // the extension cannot be reached
inline constexpr const char* kvkk = "kvkk";                  // personal-data notice
inline constexpr const char* disi = "disi";                  // out-of-hours message, before the hours
inline constexpr const char* disiSon = "disi_son";           // out-of-hours message, after the hours
inline constexpr const char* anons = "anons";                // recording notice, all lines
inline constexpr const char* sayi = "sayi";                  // a spoken number word, all lines
}  // namespace sesTuru

// The path of a line's sound; "anons" gives kayit_anonsu.wav. No validation.
std::string karsilamaDosyasi(const Santral& s, int hat, std::string_view tur);
// The sound's samples as karsilamaSesleriniYukle last loaded them, shared with the cache;
// none when the file was missing, unreadable or not a valid WAV. Reads no file: safe under
// the lock.
PaylasilanSes hatSesi(const Santral& s, int hat, std::string_view tur);
// Loads into s.sesler every sound a greeting on line `hat` may play: its six kinds, the
// recording notice and the spoken numbers. Reads only files changed since they were
// loaded. Never under the lock: callers run it before taking it for a call on the line.
void karsilamaSesleriniYukle(const Santral& s, int hat);
// "ile" or a whole number 0-24 written without sign or leading zeros.
bool sayiAdi(std::string_view kelime);

// Checks a request naming a sound and gives its path. `ilk` is the line number, or the
// number word for kind "sayi" (whose folder is made here); "anons" ignores it.
// Errors: "ses türü geçersiz", "sesli sayı %q olamaz (0-24 ya da ile)", "hat %q yok (1-8)".
Sonuc<std::string> karsilamaSesYolu(const Santral& s, std::string_view ilk, std::string_view tur);
// Stores an uploaded sound (at most 30 MiB of the body read) through a ".yeni" file; an
// upload that is not a WAV of the exchange's format, or one without samples ("ses yok"),
// leaves the previous file in place and gives "karşılama sesi: <cause>". Logs "karşılama sesi değişti: hat <ilk> <kind>".
Hata karsilamaSesYukle(Santral& s, std::string_view ilk, std::string_view tur, std::string_view govde);
// The sound as a normalised WAV (fresh 44-byte header, little-endian samples); none when
// the file cannot be read as a WAV.
Sonuc<std::optional<Baytlar>> karsilamaSesWAV(const Santral& s, std::string_view ilk, std::string_view tur);
// Deletes a sound; one that does not exist is not an error.
Hata karsilamaSesSil(const Santral& s, std::string_view ilk, std::string_view tur);
// The sounds that exist with their lengths in seconds, computed from the file size, in
// this order: "<line>_<kind>" for lines 1-8 and the six per-line kinds, "anons",
// "sayi_0" ... "sayi_24", "sayi_ile".
std::vector<std::pair<std::string, double>> karsilamaSesleri(const Santral& s);

// The out-of-hours message of a line: "disi", the opening and closing hours spoken as
// "<open> ile <close>" (0 spoken as 24; left out unless all three number files have
// samples), then "disi_son". None when the line has no "disi" sound.
std::optional<SesKuyrugu> mesaiDisiSesiKilitli(const Santral& s, int hat) REQUIRES(s.mu);

}  // namespace santral
