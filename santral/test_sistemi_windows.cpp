// The Windows side of test_sistemi.h: no owner-only modes and no FIFOs; symbolic links
// where the user may make them.
#include "santral/test_sistemi.h"

#include <cstdint>
#include <filesystem>
#include <system_error>

#include <gtest/gtest.h>

#include "santral/temel/dosya.h"
#include "santral/temel/genis_windows.h"

namespace santral::test {

std::optional<unsigned> kipi(const std::string&) { return std::nullopt; }

bool fifoYap(const std::string&) { return false; }

bool bagYap(const std::string& hedef, const std::string& ad) {
  std::error_code ec;
  std::filesystem::create_symlink(yolDan(hedef), yolDan(ad), ec);
  return !ec;
}

void degismeKoy(const std::string& yol, std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  // FILETIME: hundreds of nanoseconds since 1601-01-01.
  constexpr std::int64_t kFark = 11'644'473'600;
  // Added after the cast: 1601 in nanoseconds is beyond 64 bits.
  using YuzNs = duration<std::int64_t, std::ratio<1, 10'000'000>>;
  const auto yuzNs = duration_cast<YuzNs>(t.time_since_epoch()) + YuzNs(seconds(kFark));
  const auto u = static_cast<std::uint64_t>(yuzNs.count());
  const FILETIME ft{static_cast<DWORD>(u), static_cast<DWORD>(u >> 32)};
  const auto w = genis(yol);
  ASSERT_TRUE(w) << yol;
  HANDLE h = ::CreateFileW(w->c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << "CreateFileW " << yol << ": " << ::GetLastError();
  EXPECT_TRUE(::SetFileTime(h, nullptr, &ft, &ft)) << "SetFileTime " << yol << ": " << ::GetLastError();
  ::CloseHandle(h);
}

bool wineAltinda() { return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

}  // namespace santral::test
