/*
 * Installs the program for one user on Linux: a copy of the running executable, an icon and two
 * desktop entries, at paths all derived by kurulumYollari. New files are written under a temporary
 * name and renamed, so readers do not meet half of one. The desktop entry texts are built by
 * separate functions that escape each path for the place it is used in. The folder chooser runs
 * zenity as a child process and reads its answer through a pipe.
 */
#include "kurulum.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "komut_satiri.h"
#include "kurulum_sistem.h"
#include "santral/arayuz.h"
#include "santral/temel/dosya.h"
#include "surec.h"

namespace santral {
namespace fs = std::filesystem;

namespace {

constexpr const char* kAd = "Kovaxa (K.V.X.)";

std::string evKlasoru() {
  const char* h = std::getenv("HOME");
  return h ? h : "";
}

// An XDG base folder: the variable when it holds an absolute path, else HOME + `yedek`.
std::string xdgKlasoru(const char* degisken, const char* yedek) {
  const char* d = std::getenv(degisken);
  // A relative value is ignored, as the XDG base directory rules ask.
  if (d && d[0] == '/') return d;
  return evKlasoru() + yedek;
}

// Works on the text alone, without touching the disk: "/a//b/../c" becomes "/a/c". Symbolic links
// are not resolved.
std::string temiz(const std::string& yol) {
  if (yol.empty()) return yol;
  return fs::path(yol).lexically_normal().string();
}

// A path written into a desktop entry must stay one value on one line.
Hata girdiYoluDenetle(const std::string& yol) {
  // Unsigned, so that the bytes of non-ASCII letters, 0x80 and above, do not turn negative and get
  // refused as control characters.
  for (unsigned char c : yol)
    if (c < 0x20 || c == 0x7f) return Hata("yol bir masaüstü girdisine yazılamaz: " + yol);
  return {};
}

// Copies the contents and creates the target with mode 0755, less the umask, so that it can be
// run. On failure the target may be left incomplete, which is why kur passes a temporary name.
Hata dosyaKopyala(const std::string& kaynak, const std::string& hedef) {
  int k = ::open(kaynak.c_str(), O_RDONLY | O_CLOEXEC);
  if (k < 0) return sistemHatasi("open", kaynak, errno);
  int h = ::open(hedef.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  if (h < 0) {
    // Saved first, because the close that follows may change errno.
    int e = errno;
    ::close(k);
    return sistemHatasi("open", hedef, e);
  }
  Hata hata;
  char tampon[64 * 1024];
  for (;;) {
    ssize_t n = ::read(k, tampon, sizeof tampon);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      hata = sistemHatasi("read", kaynak, errno);
      break;
    }
    if (n == 0) break;
    // write may accept less than it was given. If 40,000 of 65,536 bytes go out, the next pass
    // sends the remaining 25,536 from where it stopped.
    for (ssize_t yazilan = 0; yazilan < n;) {
      ssize_t m = ::write(h, tampon + yazilan, static_cast<std::size_t>(n - yazilan));
      if (m < 0 && errno == EINTR) continue;
      if (m < 0) {
        hata = sistemHatasi("write", hedef, errno);
        // Leaves only the inner loop; the check after it ends the copying.
        break;
      }
      yazilan += m;
    }
    if (hata) break;
  }
  ::close(k);
  // Some file systems report a failed write only at close, so its result counts, unless an earlier
  // error is already held.
  if (::close(h) != 0 && !hata) hata = sistemHatasi("close", hedef, errno);
  return hata;
}

// A file outside the data folder that others read (menu, icon): written whole under a
// temporary name, then moved into place.
Hata okunurYaz(const std::string& yol, std::string_view icerik) {
  // The parent folder may not exist yet, for instance when nothing has used autostart for this
  // user.
  std::error_code ec;
  fs::create_directories(fs::path(yol).parent_path(), ec);
  if (ec) return Hata("mkdir " + fs::path(yol).parent_path().string() + ": " + ec.message());
  return atomikYaz(yol, icerik, 0644);
}

}  // namespace

// Order matters here: the paths are checked before anything changes, the program is in place
// before the entries that point to it, and the start comes last. The first failure ends the
// installation with its error.
Hata kur(bool sessiz) {
  const KurulumYollari y = kurulumYollari();
  const std::string ben = benimYolum();
  if (ben.empty()) return Hata("çalışan programın yolu bulunamadı");
  for (const std::string* yol : {&y.program, &y.simge})
    if (Hata h = girdiYoluDenetle(*yol)) return h;

  std::error_code ec;
  fs::create_directories(y.klasor, ec);
  if (ec) return Hata("mkdir " + y.klasor + ": " + ec.message());
  ::chmod(y.klasor.c_str(), 0755);

  if (fs::exists(y.program, ec)) {
    // The installed copy is moved aside rather than overwritten, so a process still running it
    // keeps its file. eskiyiTemizle removes the ".eski" file later.
    fs::remove(y.program + ".eski", ec);
    if (::rename(y.program.c_str(), (y.program + ".eski").c_str()) != 0)
      return sistemHatasi("rename", y.program, errno);
  }
  // Copied beside the target, so the rename stays within one folder and the program's name never
  // refers to a partly written file.
  if (Hata h = dosyaKopyala(ben, y.program + ".yeni")) return h;
  if (::rename((y.program + ".yeni").c_str(), y.program.c_str()) != 0)
    return sistemHatasi("rename", y.program + ".yeni", errno);

  const auto& dosyalar = arayuzDosyalari();
  // The icon comes from the files built into the program; when it is not among them the
  // installation goes on without it.
  if (auto it = dosyalar.find("arayuz/simge.png"); it != dosyalar.end())
    if (Hata h = okunurYaz(y.simge, it->second)) return sar("Başlat menüsü kısayolu", h);
  if (Hata h = okunurYaz(y.menu, menuGirdisi(y))) return sar("Başlat menüsü kısayolu", h);
  if (!fs::exists(y.menu, ec)) return sar("Başlat menüsü kısayolu", Hata("stat " + y.menu + ": " + ec.message()));
  if (Hata h = okunurYaz(y.acilis, acilisGirdisi(y))) return sar("açılışta başlama", h);

  if (!sessiz) {
    // `ayri` is set because the new copy has to go on after this process ends.
    if (Hata h = surecBaslatVeBirak({.argumanlar = {y.program}, .ayri = true})) return h;
  }
  return {};
}

// Errors are dropped, so an entry the user has already deleted does not stop the removal.
void kayitlariSil(const KurulumYollari& y) {
  std::error_code ec;
  fs::remove(y.acilis, ec);
  fs::remove(y.menu, ec);
}

// A running executable may be removed on Linux: the folder goes at once, even when this
// process is the installed copy.
void programKlasorunuSil(const KurulumYollari& y) {
  std::error_code ec;
  fs::remove_all(y.klasor, ec);
}

// An error while looking, such as a folder that may not be entered, counts as not there.
bool yolVar(const std::string& yol) {
  std::error_code ec;
  return fs::exists(yol, ec);
}

// A path that does not exist is no error for remove_all, so deleting twice succeeds both times.
bool yoluSil(const std::string& yol) {
  std::error_code ec;
  fs::remove_all(yol, ec);
  return !ec;
}

// With neither variable set and HOME as "/home/a", the program is
// "/home/a/.local/share/VemtarSantral/vemtar-santral" and the logon entry lies under
// "/home/a/.config/autostart".
KurulumYollari kurulumYollari() {
  KurulumYollari y;
  const std::string veri = xdgKlasoru("XDG_DATA_HOME", "/.local/share");
  const std::string ayar = xdgKlasoru("XDG_CONFIG_HOME", "/.config");
  y.klasor = veri + "/VemtarSantral";
  y.program = y.klasor + "/vemtar-santral";
  y.simge = y.klasor + "/simge.png";
  y.menu = veri + "/applications/Kovaxa.desktop";
  y.acilis = ayar + "/autostart/Kovaxa.desktop";
  return y;
}

// Both sides are normalised, so a doubled slash in XDG_DATA_HOME does not make the installed copy
// look like a foreign one.
bool kurulmamis() { return temiz(benimYolum()) != temiz(kurulumYollari().program); }

std::string masaustuDegeri(const std::string& s) {
  std::string o;
  for (char c : s) {
    switch (c) {
      case '\\': o += "\\\\"; break;
      case '\n': o += "\\n"; break;
      case '\t': o += "\\t"; break;
      case '\r': o += "\\r"; break;
      default: o += c;
    }
  }
  // A leading blank would be trimmed by readers.
  if (!o.empty() && o[0] == ' ') o = "\\s" + o.substr(1);
  return o;
}

std::string execArgumani(const std::string& s) {
  // Inside double quotes, ", `, $ and \ take a backslash; % is doubled (field codes).
  std::string q = "\"";
  // Two layers of escaping meet here. The path /a$b is first quoted as "/a\$b", and masaustuDegeri
  // then doubles the backslash to "/a\\$b". Readers undo the layers in reverse order, so the
  // quoting has to come first.
  for (char c : s) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') q += '\\';
    if (c == '%') q += '%';
    q += c;
  }
  q += '"';
  return masaustuDegeri(q);
}

std::string menuGirdisi(const KurulumYollari& y) {
  // The quotes close around the path alone, so " -kaldir" below is an argument of its own. The
  // name in "Actions=" must match the "[Desktop Action kaldir]" group for the menu to offer it.
  std::string program = execArgumani(y.program);
  return std::string("[Desktop Entry]\n") +
         "Type=Application\n"
         "Version=1.1\n"
         "Name=" + kAd + "\n"
         "Comment=Santral ve yönetim penceresi\n"
         "Exec=" + program + "\n"
         "Path=" + masaustuDegeri(y.klasor) + "\n"
         "Icon=" + masaustuDegeri(y.simge) + "\n"
         "Terminal=false\n"
         "Categories=Network;Telephony;\n"
         "Actions=kaldir;\n"
         "\n"
         "[Desktop Action kaldir]\n"
         "Name=Kaldır\n"
         "Exec=" + program + " -kaldir\n";
}

// Differs from the menu entry in starting without the window and in staying out of menus. Path and
// Icon are plain string values, so they are escaped but not quoted.
std::string acilisGirdisi(const KurulumYollari& y) {
  return std::string("[Desktop Entry]\n") +
         "Type=Application\n"
         "Version=1.1\n"
         "Name=" + kAd + "\n"
         "Exec=" + execArgumani(y.program) + " -pencere=false\n"
         "Path=" + masaustuDegeri(y.klasor) + "\n"
         "Icon=" + masaustuDegeri(y.simge) + "\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "X-GNOME-Autostart-enabled=true\n";
}

// Gives three results: the chosen path, an empty text when the user cancels, and an error when
// zenity is not found or fails.
Sonuc<std::string> klasorSec() {
  std::string zenity = yoldaBul("zenity");
  if (zenity.empty()) return basarisiz("klasör seçici yok (zenity kurulu değil)");
  int boru[2];
  if (::pipe2(boru, O_CLOEXEC) != 0) return basarisiz(sistemHatasi("pipe", "", errno));
  // zenity writes the chosen path on its standard output.
  auto pid = surecBaslat({.argumanlar = {zenity, "--file-selection", "--directory",
                                         "--title=Kayıtların yazılacağı klasör"},
                          .cikti = boru[1]});
  ::close(boru[1]);
  if (!pid) {
    ::close(boru[0]);
    return basarisiz(pid.error());
  }
  std::string cikti;
  char tampon[4096];
  // This process has closed its own write end by now; with that still open, read would wait for
  // ever instead of reporting the end when zenity exits.
  for (;;) {
    ssize_t n = ::read(boru[0], tampon, sizeof tampon);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Past about 64 KiB the output is still read but thrown away, so that the child does not block
    // on a full pipe.
    if (cikti.size() < 64 * 1024) cikti.append(tampon, static_cast<std::size_t>(n));
  }
  ::close(boru[0]);
  int durum = 0;
  // Collects the child so that it does not stay a zombie, and tries again when a signal interrupts
  // the wait.
  while (::waitpid(*pid, &durum, 0) < 0 && errno == EINTR) {
  }
  while (!cikti.empty() && (cikti.back() == '\n' || cikti.back() == '\r' || cikti.back() == ' '))
    cikti.pop_back();
  // Tested before the general failure check, which would otherwise report a cancelled dialog as an
  // error.
  if (WIFEXITED(durum) && WEXITSTATUS(durum) == 1) return std::string();  // cancelled
  if (!WIFEXITED(durum) || WEXITSTATUS(durum) != 0) return basarisiz("klasör seçilemedi: " + bitisYazisi(durum));
  return cikti;
}

}  // namespace santral
