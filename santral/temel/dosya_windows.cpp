// The system part of dosya.h on Windows: UTF-8 paths become UTF-16 for the W functions,
// files are opened binary, shareable for reading, writing and deleting (so that a file
// open somewhere can still be replaced or removed, as on POSIX systems) and never
// inherited. Owner-only modes mean nothing here: the data folder under the user's
// profile is the user's already.
#include "santral/win32.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "santral/temel/dosya.h"
#include "santral/temel/genis_windows.h"
#include "santral/temel/kodlama.h"

namespace santral {
namespace {

constexpr DWORD kPaylasim = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// FileRenameInfoEx (Windows 10 1607), which the headers name only for later targets.
constexpr auto kYenidenAdlandirmaEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
// Seconds from 1601-01-01 (FILETIME's start) to 1970-01-01.
constexpr std::int64_t kFiletimeFarki = 11'644'473'600;

HANDLE tutamakOf(std::intptr_t t) { return reinterpret_cast<HANDLE>(t); }

HataTuru turu(DWORD no) {
  switch (no) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH: return HataTuru::yok;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return HataTuru::var;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD: return HataTuru::izin;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_CANT_ACCESS_FILE: return HataTuru::gecersiz;
    default: return HataTuru::genel;
  }
}

// The system's own text for `no`, in the user's language, without the closing line break.
std::string sistemMetni(DWORD no) {
  wchar_t* tampon = nullptr;
  // The system allocates the text and stores its address in tampon, hence the cast and the
  // LocalFree below. IGNORE_INSERTS is needed because messages with placeholders such as %1 get no
  // arguments here.
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, no, 0,
      reinterpret_cast<LPWSTR>(&tampon), 0, nullptr);
  std::string metin;
  if (n > 0 && tampon) metin = dar(std::wstring_view(tampon, n));
  if (tampon) ::LocalFree(tampon);
  while (!metin.empty() && (metin.back() == '\n' || metin.back() == '\r' || metin.back() == ' ' || metin.back() == '.'))
    metin.pop_back();
  if (metin.empty()) metin = fmt::format("Windows hatası {}", no);
  return metin;
}

// genis_windows.h has an overload taking the path as a string_view. A std::string path matches
// this one more closely, so the calls in this file get the wider mapping of turu.
Hata windowsHatasi(std::string_view islem, const std::string& yol, DWORD no) {
  return Hata(turu(no), fmt::format("{} {}: {}", islem, yol, sistemMetni(no)));
}

// Reads the thread's last error, so it must come right after the failed call, before another
// system call can replace the code.
Hata sonHata(std::string_view islem, const std::string& yol) { return windowsHatasi(islem, yol, ::GetLastError()); }

Hata gecersizYol(std::string_view islem, const std::string& yol) {
  return Hata(HataTuru::gecersiz, fmt::format("{} {}: geçersiz yol", islem, yol));
}

std::chrono::system_clock::time_point zamanDan(FILETIME ft) {
  using namespace std::chrono;
  // FILETIME counts 100 ns steps: 116'444'736'000'000'000 of them are the 11'644'473'600 seconds
  // subtracted below and give 1970-01-01 exactly. The count is signed so that earlier times come
  // out negative.
  const std::int64_t yuzNs =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
  const auto unix = duration<std::int64_t, std::ratio<1, 10'000'000>>(yuzNs) - seconds(kFiletimeFarki);
  return system_clock::time_point(duration_cast<system_clock::duration>(unix));
}

// Leaves the handle open; closing it stays with the caller.
Sonuc<DosyaDurumu> tutamakDurumu(HANDLE h, const std::string& yol) {
  BY_HANDLE_FILE_INFORMATION b{};
  if (!::GetFileInformationByHandle(h, &b)) return basarisiz(sonHata("stat", yol));
  DosyaDurumu d;
  // Tested before the folder bit, because a link to a folder carries both attributes and must not
  // be taken for a folder.
  if (b.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) d.tur = DosyaTuru::diger;
  else if (b.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) d.tur = DosyaTuru::klasor;
  else d.tur = ::GetFileType(h) == FILE_TYPE_DISK ? DosyaTuru::duzenli : DosyaTuru::diger;
  d.boy = (static_cast<std::uint64_t>(b.nFileSizeHigh) << 32) | b.nFileSizeLow;
  d.degisme = zamanDan(b.ftLastWriteTime);
  // The index is unique only within one volume; it takes dugum and aygit together to tell whether
  // two paths lead to the same file.
  d.dugum = (static_cast<std::uint64_t>(b.nFileIndexHigh) << 32) | b.nFileIndexLow;
  d.aygit = b.dwVolumeSerialNumber;
  return d;
}

// Splits the offset into halves: 0x1'0000'0005 gives Offset 5 and OffsetHigh 1. The handles from
// Dosya::ac are not overlapped, so a call given this structure still waits until it is done and
// needs no event.
OVERLAPPED konumda(std::uint64_t konum) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(konum & 0xFFFF'FFFFu);
  o.OffsetHigh = static_cast<DWORD>(konum >> 32);
  return o;
}

// Caps one call at 1 GiB, since the system takes a 32-bit count: a plain cast would turn 4 GiB
// into 0. Callers therefore have to expect fewer bytes than they asked for.
DWORD parca(std::size_t n) { return static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30)); }

// Renames a file over another that may still be open elsewhere (a reader of the history
// keeps the old file), as POSIX rename does: Windows 10's rename with POSIX semantics on
// the file's own handle, then flushed so the new name is on disk. False where the system
// or the volume does not offer it, or the rename fails; the caller then uses MoveFileExW,
// which reports the error.
bool posixAdlandir(const std::wstring& eski, const std::wstring& yeni) {
  std::wstring tam(MAX_PATH, L'\0');
  for (;;) {
    // The result means two things: the length without the NUL when the path fits, the size needed
    // with the NUL when it does not. For 300 characters the first call returns 301, the second
    // 300, which is below the new size and ends the loop.
    const DWORD n = ::GetFullPathNameW(yeni.c_str(), static_cast<DWORD>(tam.size()), tam.data(), nullptr);
    if (n == 0) return false;
    if (n < tam.size()) {
      tam.resize(n);
      break;
    }
    tam.resize(n);
  }
  // DELETE is the right a rename needs, GENERIC_WRITE the one FlushFileBuffers needs. The flag
  // makes a link itself move, not its target. A folder does not open without
  // FILE_FLAG_BACKUP_SEMANTICS, so folders go to the caller's MoveFileExW.
  HANDLE h = ::CreateFileW(eski.c_str(), DELETE | GENERIC_WRITE, kPaylasim, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // In bytes and without the NUL, as FileNameLength wants it; the buffer has room for the NUL
  // besides, already zero from the vector.
  const DWORD adBoyu = static_cast<DWORD>(tam.size() * sizeof(wchar_t));
  std::vector<std::byte> tampon(offsetof(FILE_RENAME_INFO, FileName) + adBoyu + sizeof(wchar_t));
  auto* bilgi = reinterpret_cast<FILE_RENAME_INFO*>(tampon.data());
  bilgi->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  bilgi->RootDirectory = nullptr;
  bilgi->FileNameLength = adBoyu;
  std::memcpy(bilgi->FileName, tam.data(), adBoyu);
  const bool tamam =
      ::SetFileInformationByHandle(h, kYenidenAdlandirmaEx, bilgi, static_cast<DWORD>(tampon.size())) != FALSE;
  // The flush does not change the result: the rename has happened by now, and false would send the
  // caller to MoveFileExW with an old name that is gone.
  if (tamam) ::FlushFileBuffers(h);
  ::CloseHandle(h);
  return tamam;
}

}  // namespace

Sonuc<DosyaDurumu> dosyaDurumu(const std::string& yol, bool bagIzle) {
  const auto w = genis(yol);
  if (!w) return basarisiz(gecersizYol("stat", yol));
  DWORD bayrak = FILE_FLAG_BACKUP_SEMANTICS;  // folders open too
  if (!bagIzle) bayrak |= FILE_FLAG_OPEN_REPARSE_POINT;
  // Asking for attributes only lets the lookup work on a file whose contents may not be read.
  HANDLE h = ::CreateFileW(w->c_str(), FILE_READ_ATTRIBUTES, kPaylasim, nullptr, OPEN_EXISTING, bayrak, nullptr);
  if (h == INVALID_HANDLE_VALUE) return basarisiz(sonHata("stat", yol));
  auto d = tutamakDurumu(h, yol);
  ::CloseHandle(h);
  return d;
}

Sonuc<Dosya> Dosya::ac(const std::string& yol, Acma nasil, unsigned) {
  const auto w = genis(yol);
  if (!w) return basarisiz(gecersizYol("open", yol));
  DWORD erisim = FILE_READ_ATTRIBUTES | SYNCHRONIZE;
  if (nasil & Acma::oku) erisim |= GENERIC_READ;
  if (nasil & Acma::ekle) erisim |= FILE_APPEND_DATA;  // without FILE_WRITE_DATA: every write lands at the end
  else if (nasil & Acma::yaz) erisim |= GENERIC_WRITE;
  const bool olustur = nasil & Acma::olustur;
  // A link refused in the last element is found before anything is cut.
  const bool kes = (nasil & Acma::kes) && !(nasil & Acma::bagIzleme);
  // olustur with kes empties or creates, olustur alone keeps what is there, kes alone needs an
  // existing file. With bagIzleme kes is false here, so nothing is cut until the link check below
  // has passed.
  const DWORD yontem = olustur ? (kes ? CREATE_ALWAYS : OPEN_ALWAYS) : (kes ? TRUNCATE_EXISTING : OPEN_EXISTING);
  DWORD bayrak = FILE_ATTRIBUTE_NORMAL;
  if (!olustur) bayrak |= FILE_FLAG_BACKUP_SEMANTICS;  // a folder opens and then reads as one, as on POSIX
  if (nasil & Acma::bagIzleme) bayrak |= FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE h = ::CreateFileW(w->c_str(), erisim, kPaylasim, nullptr, yontem, bayrak, nullptr);
  if (h == INVALID_HANDLE_VALUE) return basarisiz(sonHata("open", yol));
  Dosya d(reinterpret_cast<std::intptr_t>(h), yol);
  if (nasil & Acma::bagIzleme) {
    // The flag has opened a link itself instead of its target. Asking the open handle rather than
    // the path means the answer is about the very file that will be used.
    FILE_ATTRIBUTE_TAG_INFO etiket{};
    if (!::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &etiket, sizeof etiket))
      return basarisiz(sonHata("open", yol));
    if (etiket.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
      return basarisiz(Hata(HataTuru::gecersiz, fmt::format("open {}: bir bağlantı", yol)));
    if (nasil & Acma::kes)
      if (Hata e = d.boyKoy(0)) return basarisiz(e);
  }
  return d;
}

Sonuc<std::size_t> Dosya::oku(std::span<std::uint8_t> tampon) {
  DWORD n = 0;
  if (!::ReadFile(tutamakOf(tutamak_), tampon.data(), parca(tampon.size()), &n, nullptr)) {
    const DWORD no = ::GetLastError();
    // The writer closing its end of a pipe counts as the end of the data, not as a failure. An
    // empty buffer also gives 0, so 0 means the end only when room was offered.
    if (no == ERROR_HANDLE_EOF || no == ERROR_BROKEN_PIPE) return std::size_t{0};
    return basarisiz(windowsHatasi("read", yol_, no));
  }
  return static_cast<std::size_t>(n);
}

Sonuc<std::size_t> Dosya::okuKonumda(std::span<std::uint8_t> tampon, std::uint64_t konum) {
  OVERLAPPED o = konumda(konum);
  DWORD n = 0;
  if (!::ReadFile(tutamakOf(tutamak_), tampon.data(), parca(tampon.size()), &n, &o)) {
    const DWORD no = ::GetLastError();
    // With an explicit offset, reading at or past the end fails with this code instead of
    // succeeding with 0 bytes.
    if (no == ERROR_HANDLE_EOF) return std::size_t{0};
    return basarisiz(windowsHatasi("read", yol_, no));
  }
  return static_cast<std::size_t>(n);
}

// One call, which may take only part of veri; the caller has to go on from the returned count.
Sonuc<std::size_t> Dosya::birKezYaz(std::span<const std::uint8_t> veri) {
  DWORD n = 0;
  if (!::WriteFile(tutamakOf(tutamak_), veri.data(), parca(veri.size()), &n, nullptr))
    return basarisiz(sonHata("write", yol_));
  return static_cast<std::size_t>(n);
}

Hata Dosya::yazKonumda(std::span<const std::uint8_t> veri, std::uint64_t konum) {
  while (!veri.empty()) {
    OVERLAPPED o = konumda(konum);
    DWORD n = 0;
    if (!::WriteFile(tutamakOf(tutamak_), veri.data(), parca(veri.size()), &n, &o)) return sonHata("write", yol_);
    // Success with no bytes written would otherwise repeat this loop forever.
    if (n == 0) return Hata(fmt::format("write {}: hiçbir bayt yazılamadı", yol_));
    veri = veri.subspan(n);
    konum += n;
  }
  return {};
}

Hata Dosya::boyKoy(std::uint64_t boy) {
  // Sets the size directly, without using or moving the file position, so it can follow positioned
  // writes; a larger boy extends the file.
  FILE_END_OF_FILE_INFO bilgi{};
  bilgi.EndOfFile.QuadPart = static_cast<LONGLONG>(boy);
  if (!::SetFileInformationByHandle(tutamakOf(tutamak_), FileEndOfFileInfo, &bilgi, sizeof bilgi))
    return sonHata("truncate", yol_);
  return {};
}

Hata Dosya::kipKoy(unsigned) { return {}; }

Hata Dosya::esitle() {
  // Needs write access: a handle opened only for reading fails here with izin.
  if (!::FlushFileBuffers(tutamakOf(tutamak_))) return sonHata("sync", yol_);
  return {};
}

Sonuc<DosyaDurumu> Dosya::durum() const { return tutamakDurumu(tutamakOf(tutamak_), yol_); }

Hata Dosya::kapat() {
  if (!acik()) return {};
  // Marked closed before the call, so even a failed close is not tried again; the system may by
  // then have given the same handle value to something else.
  HANDLE h = tutamakOf(std::exchange(tutamak_, kKapali));
  if (!::CloseHandle(h)) return sonHata("close", yol_);
  return {};
}

Hata yenidenAdlandir(const std::string& eski, const std::string& yeni) {
  const auto e = genis(eski), y = genis(yeni);
  if (!e || !y) return gecersizYol("rename", yeni);
  if (posixAdlandir(*e, *y)) return {};
  // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy
  // that readers could see half done.
  if (!::MoveFileExW(e->c_str(), y->c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return sonHata("rename", yeni);
  return {};
}

Hata dosyaSil(const std::string& yol) {
  const auto w = genis(yol);
  if (!w) return gecersizYol("remove", yol);
  if (!::DeleteFileW(w->c_str())) return sonHata("remove", yol);
  return {};
}

Hata klasorOlustur(const std::string& yol) {
  const auto w = genis(yol);
  if (!w) return gecersizYol("mkdir", yol);
  // Makes one level: a missing parent gives yok, and something already at yol gives var.
  if (!::CreateDirectoryW(w->c_str(), nullptr)) return sonHata("mkdir", yol);
  return {};
}

// The rename has been flushed (posixAdlandir) or written through (MOVEFILE_WRITE_THROUGH).
void klasoruEsitle(const std::string&) {}

Hata klasoruGez(const std::string& yol, const std::function<void(std::string_view ad)>& ad) {
  auto w = genis(yol);
  if (!w) return gecersizYol("open", yol);
  if (!w->empty() && w->back() != L'\\' && w->back() != L'/') *w += L'\\';
  *w += L'*';
  WIN32_FIND_DATAW g{};
  HANDLE h = ::FindFirstFileExW(w->c_str(), FindExInfoBasic, &g, FindExSearchNameMatch, nullptr,
                                FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD no = ::GetLastError();
    if (no == ERROR_FILE_NOT_FOUND) return {};  // nothing in it, not even "."
    return windowsHatasi("open", yol, no);
  }
  do {
    // The first entry is already in g, hence the do loop. Each name is a temporary string, so the
    // callback must copy what it wants to keep.
    const std::wstring_view s = g.cFileName;
    if (s != L"." && s != L"..") ad(dar(s));
  } while (::FindNextFileW(h, &g));
  ::FindClose(h);
  return {};
}

Sonuc<std::string> benzersizDosya(const std::string& klasor, std::string_view onEk) {
  constexpr char kHarfler[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  const std::string sablon = yolBirlestir(klasor, std::string(onEk) + "XXXXXX");
  // Starts as a taken name to let the first try in. Only a taken name is tried again; another
  // error ends the loop at once, and 100 taken names end as var.
  DWORD no = ERROR_FILE_EXISTS;
  for (int deneme = 0; deneme < 100 && (no == ERROR_FILE_EXISTS || no == ERROR_ALREADY_EXISTS); ++deneme) {
    std::uint8_t rastgele[6];
    rastgeleDoldur(rastgele);
    std::string ad = sablon.substr(0, sablon.size() - 6);
    // sizeof counts the closing NUL, so the divisor is 36: byte 200 gives index 20, the letter u.
    for (std::uint8_t b : rastgele) ad += kHarfler[b % (sizeof kHarfler - 1)];
    const auto w = genis(ad);
    if (!w) return basarisiz(gecersizYol("open", sablon));
    // CREATE_NEW checks and creates in one step, so two processes that draw the same name cannot
    // both get it. The empty file stays behind to hold the name.
    HANDLE h = ::CreateFileW(w->c_str(), GENERIC_WRITE, kPaylasim, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      ::CloseHandle(h);
      return ad;
    }
    no = ::GetLastError();
  }
  return basarisiz(windowsHatasi("open", sablon, no));
}

}  // namespace santral
