#pragma once
// The system-specific steps of installing and removing, under the shared flow of
// kurulum.cpp (questions, order, error reporting). Each system's kurulum_*.cpp has them.
#include <string>

#include "kurulum.h"

namespace santral {

inline constexpr const char* kSurumYazisi = "0.4.14";

// Copies the executable into place and registers it (menu entry, start at logon);
// starts the installed copy unless `sessiz`. Stops at the first failing step.
Hata kur(bool sessiz);

// Removes the menu entry and the start-at-logon registration; errors are ignored.
void kayitlariSil(const KurulumYollari& y);

// Removes the program folder, after this process has ended when it runs from there.
void programKlasorunuSil(const KurulumYollari& y);

// A file or folder at the UTF-8 path exists.
bool yolVar(const std::string& yol);

// Removes a file, or a folder with everything in it: true when it is gone.
bool yoluSil(const std::string& yol);

}  // namespace santral
