#pragma once
// What tests need of the system that only some systems have (owner-only modes, FIFOs and
// symbolic links) or that std::filesystem does not give exactly (a modification time to
// the microsecond). test_sistemi_linux.cpp and test_sistemi_windows.cpp answer for each.
#include <chrono>
#include <optional>
#include <string>

namespace santral::test {

// The mode bits (07777) of what `yol` names, without following a link in its last element;
// ~0u when it cannot be read. Nothing where the system has no owner-only modes (Windows:
// the data folder is the user's own already), so that a test checks
// `kipi(yol).value_or(beklenen)`.
std::optional<unsigned> kipi(const std::string& yol);

// Makes a FIFO at `yol`: true when made. Where the system has them a failure fails the
// calling test; where it has none (Windows) it is false, and the test leaves out its case.
bool fifoYap(const std::string& yol);

// Makes a symbolic link `ad` to `hedef` as fifoYap does: Windows lets only administrators
// and developer mode make them, so there false leaves the case out.
bool bagYap(const std::string& hedef, const std::string& ad);

// Sets the last modification (and access) time of the file `yol` to `t`, to the
// microsecond; a failure fails the calling test.
void degismeKoy(const std::string& yol, std::chrono::system_clock::time_point t);

// Whether the tests run under Wine, which lacks some of Windows' behaviour (a test skips
// such a case there with its reason); false on other systems.
bool wineAltinda();

}  // namespace santral::test
