#pragma once
// The host's few platform facilities that its shared units need: the user's configuration
// folder, the log file and standard error, standard input, the open-file limit. The
// platform's side lives in sistem_<platform>.cpp.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace santral {

// The program's arguments after its name, in UTF-8: argv on Linux; on Windows the
// process's UTF-16 command line split by the C runtime's rules (argc and argv, in the
// ANSI code page, are not used there).
std::vector<std::string> programArgumanlari(int argc, char** argv);

// A system handle: a file descriptor on Linux, a HANDLE on Windows.
using Tanitici = std::intptr_t;
inline constexpr Tanitici kTaniticiYok = -1;

// `ad` inside the user's configuration folder ($XDG_CONFIG_HOME when absolute, else
// ~/.config on Linux; the roaming application-data folder on Windows); empty when that
// folder cannot be determined.
std::string ayarKlasorunde(const std::string& ad);

// Opens `yol` for appending, creating it with mode 0600 when missing; the handle is not
// inherited by child processes. kTaniticiYok when it cannot be opened.
Tanitici ekleyerekAc(const std::string& yol);
// Writes all of `s`, retrying interrupted and short writes; gives up quietly on an error.
void hepsiniYaz(Tanitici t, std::string_view s);
void taniticiKapat(Tanitici t);
// Standard error, for hepsiniYaz (on a Windows console the text is shown as UTF-8).
Tanitici hataCiktisi();

// Reads standard input and discards it until its end (or a read error); then returns.
void girdiSonunuBekle();

// Raises the limit on this process's open descriptors as far as allowed; the limit then
// in force as the log states it ("sınırsız" or a figure), or empty where the platform
// has no such limit.
std::string acikDosyaSiniriniYukselt();

}  // namespace santral
