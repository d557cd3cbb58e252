// Installing, updating and removing into a temporary home folder.
#include <filesystem>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "kurulum.h"
#include "masaustu_yardimci.h"
#include "santral/temel/dosya.h"
#include "yardimci.h"

namespace santral::test {
namespace {
namespace fs = std::filesystem;

// A home folder whose path needs every kind of quoting a desktop entry knows.
struct Ev {
  GeciciKlasor k;
  // Ends in a backslash followed by "ters": a reader that misses one level of escaping would see a
  // tab and "ers".
  std::string ev = k / "ev \"çift\" 'tek' $HOME `x` %f \\ters";
  std::string veri = k / "veri";
  std::string sahte = k / "sahte";
  // With the XDG variables gone the paths fall back to their defaults under HOME, and with no
  // display set no dialog can appear. Declared after `ev`, because members are built in this order
  // and HOME needs its value.
  Ortam ortam{{"HOME", ev},
               {"XDG_DATA_HOME", std::nullopt},
               {"XDG_CONFIG_HOME", std::nullopt},
               {"DISPLAY", std::nullopt},
               {"WAYLAND_DISPLAY", std::nullopt}};
  KurulumYollari y;
  Ev() {
    fs::create_directories(ev);
    fs::create_directories(veri);
    // Asked only now, while HOME points into the temporary folder; earlier it would give the real
    // user's paths.
    y = kurulumYollari();
  }
};

// A desktop entry's keys of one group ("Desktop Entry", "Desktop Action kaldir").
std::string deger(const std::string& girdi, const std::string& grup, const std::string& anahtar) {
  auto bas = girdi.find("[" + grup + "]\n");
  if (bas == std::string::npos) return "";
  // The group ends where the next line starts with a bracket, or at the end of the text, so a key
  // of a later group is never returned.
  auto son = girdi.find("\n[", bas + 1);
  std::string g = girdi.substr(bas, son == std::string::npos ? std::string::npos : son - bas);
  // The newline in front ties the key to the start of a line, so "Name" doesn't match inside
  // "GenericName=". The header's own newline serves the first key.
  auto p = g.find("\n" + anahtar + "=");
  if (p == std::string::npos) return "";
  // Skips the newline, the key and the equals sign: for "Exec" that is 4 + 2 = 6 characters.
  p += anahtar.size() + 2;
  return g.substr(p, g.find('\n', p) - p);
}

// Reads an Exec value as a launcher does: first the string escapes, then the quoted
// arguments with their backslash escapes and "%%". What the rules leave undefined (a
// field code or an unescaped ` or $ inside quotes) comes back as the word "TANIMSIZ".
std::vector<std::string> execOku(const std::string& deger) {
  std::string d;
  for (std::size_t i = 0; i < deger.size(); ++i) {
    if (deger[i] == '\\' && i + 1 < deger.size()) {
      char c = deger[++i];
      // An escaped backslash becomes one backslash here, and the second pass may take that one as
      // an escape again. A literal backslash in a quoted argument therefore stands as four in the
      // file: four, then two, then one.
      d += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    } else {
      d += deger[i];
    }
  }
  std::vector<std::string> a;
  std::string cur;
  // `var` records that an argument has begun. It keeps an empty pair of quotes as an argument of
  // its own, while several blanks in a row add none.
  bool tirnak = false, var = false;
  for (std::size_t i = 0; i < d.size(); ++i) {
    char c = d[i];
    if (tirnak) {
      if (c == '"') {
        tirnak = false;
      } else if (c == '\\' && i + 1 < d.size()) {
        cur += d[++i];
      } else if (c == '%') {
        // "%%" gives one percent sign; "%f" from the home folder's name, left undoubled, ends the
        // reading as undefined.
        if (i + 1 < d.size() && d[i + 1] == '%') cur += d[++i];
        else return {"TANIMSIZ"};
      } else if (c == '`' || c == '$') {
        return {"TANIMSIZ"};
      } else {
        cur += c;
      }
    } else if (c == '"') {
      tirnak = var = true;
    } else if (c == ' ') {
      if (var) a.push_back(cur);
      cur.clear();
      var = false;
    } else {
      cur += c;
      var = true;
    }
  }
  if (tirnak) return {"TANIMSIZ"};
  if (var) a.push_back(cur);
  return a;
}

// desktop-file-validate's complaints about the entry (empty when it is valid).
std::string dogrula(const std::string& yol) {
  // The home path holds quotes: the validator reads a copy under a plain name.
  std::string kopya = fs::temp_directory_path() / ("kvx-dogrula-" + std::to_string(::getpid()) + ".desktop");
  // Overwriting is allowed so that a copy left by an interrupted run under the same process number
  // doesn't make this throw.
  fs::copy_file(yol, kopya, fs::copy_options::overwrite_existing);
  std::string sonuc;
  // The pipe carries standard output only, so the error stream is joined to it.
  if (FILE* f = ::popen(("desktop-file-validate " + kopya + " 2>&1").c_str(), "r")) {
    char t[512];
    while (std::fgets(t, sizeof t, f)) sonuc += t;
    // A failure that printed nothing would otherwise look like a valid entry.
    if (int kod = ::pclose(f); kod != 0) sonuc += "(çıkış " + std::to_string(kod) + ")";
  }
  fs::remove(kopya);
  return sonuc;
}

// Asks for the execute bit of owner, group and others together: 0755 passes, 0744 doesn't.
bool calistirilabilir(const std::string& yol) {
  struct stat st{};
  return ::stat(yol.c_str(), &st) == 0 && (st.st_mode & 0111) == 0111;
}

TEST(Kurulum, SessizKurmaVeKaldirma) {
  if (std::system("desktop-file-validate --help >/dev/null 2>&1") != 0) GTEST_SKIP() << "desktop-file-utils yok";
  Ev e;
  // atomikYaz gives a value that tests true on failure, hence the ASSERT_FALSE. The file stands
  // for the user's data and is looked for again after the removal.
  ASSERT_FALSE(atomikYaz(e.veri + "/ayar.json", "{}"));
  Surec kur({"-kur", "-sessiz", "-veri", e.veri, "-yonetim", "127.0.0.1:1"});
  ASSERT_EQ(kur.bitisBekle(std::chrono::seconds(60)), 0) << kur.hataCiktisi();

  // The path is spelled out here, and those of the two entries below, so that a change in what
  // kurulumYollari returns doesn't pass unnoticed.
  EXPECT_EQ(e.y.program, e.ev + "/.local/share/VemtarSantral/vemtar-santral");
  EXPECT_TRUE(calistirilabilir(e.y.program));
  // The two fallbacks differ on purpose: if neither file could be read, equal defaults would pass
  // as equal contents.
  EXPECT_EQ(dosyaOku(e.y.program).value_or("a"), dosyaOku(programYolu()).value_or("b"));
  EXPECT_EQ(dosyaOku(e.y.simge).value_or("a"), dosyaOku(std::string(KVX_KAYNAK) + "/santral/arayuz/simge.png").value_or("b"));
  EXPECT_FALSE(fs::exists(e.y.program + ".yeni"));

  auto menu = dosyaOku(e.ev + "/.local/share/applications/Kovaxa.desktop");
  auto acilis = dosyaOku(e.ev + "/.config/autostart/Kovaxa.desktop");
  ASSERT_TRUE(menu && acilis);
  for (const std::string& yol : {e.y.menu, e.y.acilis}) EXPECT_EQ(dogrula(yol), "") << yol;
  EXPECT_EQ(deger(*menu, "Desktop Entry", "Name"), "Kovaxa (K.V.X.)");
  // One element means the blanks, quotes and signs in the path all survived both levels of
  // escaping.
  EXPECT_EQ(execOku(deger(*menu, "Desktop Entry", "Exec")), std::vector<std::string>{e.y.program});
  EXPECT_EQ(execOku(deger(*menu, "Desktop Action kaldir", "Exec")),
            (std::vector<std::string>{e.y.program, "-kaldir"}));
  EXPECT_EQ(execOku(deger(*acilis, "Desktop Entry", "Exec")),
            (std::vector<std::string>{e.y.program, "-pencere=false"}));
  // Icon is a plain string value without Exec's quoting, so of all the odd characters in the path
  // only the backslash is doubled.
  EXPECT_EQ(deger(*menu, "Desktop Entry", "Icon"), std::string(e.y.simge).replace(e.y.simge.find("\\ters"), 1, "\\\\"));

  // The installed copy asked to install itself changes nothing.
  fs::remove(e.y.menu);
  // Started from the installed path. The menu entry was deleted beforehand as a probe: a second
  // installation would have put it back.
  Surec yine({"-kur", "-sessiz", "-veri", e.veri}, e.y.program);
  EXPECT_EQ(yine.bitisBekle(std::chrono::seconds(60)), 0) << yine.hataCiktisi();
  EXPECT_FALSE(fs::exists(e.y.menu));

  Surec kaldir({"-kaldir", "-sessiz", "-veri", e.veri}, e.y.program);
  EXPECT_EQ(kaldir.bitisBekle(std::chrono::seconds(60)), 0) << kaldir.hataCiktisi();
  EXPECT_FALSE(fs::exists(e.y.klasor));
  EXPECT_FALSE(fs::exists(e.y.acilis));
  EXPECT_TRUE(fs::exists(e.veri + "/ayar.json"));  // silent removal keeps the data
}

TEST(Kurulum, CalisanKopyaUzerineGuncelleme) {
  Ev e;
  Surec kur({"-kur", "-sessiz", "-veri", e.veri});
  ASSERT_EQ(kur.bitisBekle(std::chrono::seconds(60)), 0) << kur.hataCiktisi();

  // A fixed port rather than 0, because the update has to be given the address of the running
  // exchange.
  const std::string yonetim = "127.0.0.1:" + std::to_string(bosKapi());
  Surec calisan({"-veri", e.veri, "-cihaz", "127.0.0.1:0", "-yonetim", yonetim, "-pencere=false"}, e.y.program);
  // The update must find an exchange that already answers, or there would be nothing to close.
  ASSERT_TRUE(gunlukteBekle(e.veri, "hazır")) << calisan.hataCiktisi();

  Surec guncelle({"-kur", "-sessiz", "-veri", e.veri, "-yonetim", yonetim});
  EXPECT_EQ(guncelle.bitisBekle(std::chrono::seconds(60)), 0) << guncelle.hataCiktisi();
  EXPECT_EQ(calisan.bitisBekle(), 0);  // closed through its management port: the watchdog ends too
  // Exactly one of each line: the exchange was asked once and wasn't started again to be closed a
  // second time.
  EXPECT_EQ(gunlukteKac(e.veri, "kurulum isteğiyle kapanıyor"), 1);
  EXPECT_EQ(gunlukteKac(e.veri, "santral sahibin isteğiyle kapatıldı"), 1);
  // The replaced program stays beside the new one under this name until the installed copy starts
  // again.
  EXPECT_TRUE(fs::exists(e.y.program + ".eski"));
  EXPECT_TRUE(calistirilabilir(e.y.program));

  // The next start of the installed copy clears the old one away.
  Surec sonraki({"-cocuk", "-veri", e.veri, "-cihaz", "127.0.0.1:0", "-yonetim", "127.0.0.1:0"}, e.y.program);
  // The clean-up has to be over by the time the exchange reports ready, so the check comes right
  // after this wait.
  ASSERT_TRUE(sonraki.satirBekle("hazır")) << sonraki.hataCiktisi();
  EXPECT_FALSE(fs::exists(e.y.program + ".eski"));
  // Closing its standard input is what ends a child started with -cocuk, here with code 0.
  sonraki.girdiyiKapat();
  EXPECT_EQ(sonraki.bitisBekle(), 0);
}

// The questions and notices go through zenity when a display exists: a stand-in answers
// them from a list and keeps the texts it was shown.
TEST(Kurulum, SorulariylaKaldirma) {
  const std::string kaldirilsin =
      "K.V.X. bu bilgisayardan kaldırılsın mı?\n\nSantral kapanır; telefonlar birbirini ve dışarıyı arayamaz.";
  const std::string verilerSilinsin =
      "Ayarlar, cihaz eşlemeleri, görüşme kayıtları, SMS'ler ve sesli mesajlar da silinsin mi?\n\nHayır derseniz "
      "yeniden kurulunca kaldığı yerden devam eder.";
  // Refusing the first question leaves everything in place and shows nothing more. Agreeing
  // removes the program, the second answer decides about the data, and a closing notice follows in
  // both cases.
  struct {
    const char* cevaplar;  // zenity's exit codes in turn: 0 yes, 1 no
    bool programGider, veriGider;
    std::vector<std::string> metinler;
  } durumlar[] = {
      {"1", false, false, {kaldirilsin}},
      {"0 1", true, false, {kaldirilsin, verilerSilinsin, "K.V.X. kaldırıldı."}},
      {"0 0", true, true, {kaldirilsin, verilerSilinsin, "K.V.X. kaldırıldı."}},
  };
  for (const auto& d : durumlar) {
    Ev e;
    Ortam o{{"DISPLAY", ":99"}, {"PATH", e.sahte + ":" + std::string(std::getenv("PATH"))}};
    // Takes the first answer as exit code and writes the rest back. From "0 1" the list becomes "0
    // 1 0": the first call exits 0 and leaves "1 0", the second exits 1, the third 0. The added 0
    // answers the notice once the list is used up. The arguments are recorded before this part
    // runs, so `set` may replace them.
    sahteProgram(e.sahte, "zenity",
                 "set -- $(cat '" + e.sahte + "/cevaplar') 0; k=$1; shift; echo \"$@\" > '" + e.sahte +
                     "/cevaplar'; exit $k");
    ASSERT_FALSE(atomikYaz(e.sahte + "/cevaplar", d.cevaplar));
    ASSERT_FALSE(atomikYaz(e.veri + "/ayar.json", "{}"));
    // Installed silently, so the texts collected below come from the removal alone.
    Surec kur({"-kur", "-sessiz", "-veri", e.veri});
    ASSERT_EQ(kur.bitisBekle(std::chrono::seconds(60)), 0) << kur.hataCiktisi();

    Surec kaldir({"-kaldir", "-veri", e.veri, "-yonetim", "127.0.0.1:1"}, e.y.program);
    EXPECT_EQ(kaldir.bitisBekle(std::chrono::seconds(60)), 0) << kaldir.hataCiktisi();
    EXPECT_EQ(!fs::exists(e.y.program), d.programGider) << d.cevaplar;
    EXPECT_EQ(!fs::exists(e.y.menu), d.programGider) << d.cevaplar;
    EXPECT_EQ(!fs::exists(e.veri), d.veriGider) << d.cevaplar;
    std::vector<std::string> metinler;
    for (const auto& c : cagrilar(e.sahte, "zenity")) {
      EXPECT_NE(std::find(c.begin(), c.end(), "--title=K.V.X."), c.end());
      EXPECT_NE(std::find(c.begin(), c.end(), "--no-markup"), c.end());
      for (const std::string& a : c)
        if (a.starts_with("--text=")) metinler.push_back(a.substr(7));
    }
    EXPECT_EQ(metinler, d.metinler) << d.cevaplar;
  }
}

TEST(Kurulum, HataIletisi) {
  Ev e;
  Ortam o{{"DISPLAY", ":99"}, {"PATH", e.sahte + ":" + std::string(std::getenv("PATH"))}};
  sahteProgram(e.sahte, "zenity");
  // The program folder's place is taken by a file.
  fs::create_directories(fs::path(e.y.klasor).parent_path());
  // The installation then can't create its folder, and the failed mkdir is what the message has to
  // report.
  ASSERT_FALSE(atomikYaz(e.y.klasor, "x"));
  Surec kur({"-kur", "-veri", e.veri, "-yonetim", "127.0.0.1:1"});
  EXPECT_EQ(kur.bitisBekle(std::chrono::seconds(60)), 1);
  EXPECT_NE(kur.hataCiktisi().find("kurulum: "), std::string::npos) << kur.hataCiktisi();
  auto c = cagrilar(e.sahte, "zenity");
  // One call only: neither a question nor a success notice may accompany the error.
  ASSERT_EQ(c.size(), 1u);
  EXPECT_NE(std::find(c[0].begin(), c[0].end(), "--error"), c[0].end());
  // Only the start is compared, as the path and the system's own wording follow.
  EXPECT_NE(std::find_if(c[0].begin(), c[0].end(),
                         [](const std::string& a) { return a.starts_with("--text=K.V.X. kurulamadı:\n\nmkdir "); }),
            c[0].end());
}

TEST(Kurulum, KurulsunMuSorusu) {
  Ev e;
  Ortam o{{"DISPLAY", ":99"}, {"PATH", e.sahte + ":" + std::string(std::getenv("PATH"))}};
  sahteProgram(e.sahte, "zenity", "exit 1");
  EXPECT_FALSE(kurulsunMu());
  fs::create_directories(e.y.klasor);
  // A program already at the installed path is what turns the question from installing into
  // updating.
  ASSERT_FALSE(atomikYaz(e.y.program, "x", 0755));
  EXPECT_FALSE(kurulsunMu());
  auto c = cagrilar(e.sahte, "zenity");
  ASSERT_EQ(c.size(), 2u);
  EXPECT_NE(std::find(c[0].begin(), c[0].end(),
                      "--text=K.V.X. bu bilgisayara kurulsun mu?\n\nProgram klasörüne kopyalanır, Başlat menüsüne "
                      "eklenir ve bilgisayar açılınca kendiliğinden çalışır."),
            c[0].end());
  // The text contains the program's version, so this expectation has to change along with it.
  EXPECT_NE(std::find(c[1].begin(), c[1].end(),
                      "--text=K.V.X. bu dosyadaki sürüme (0.4.14) güncellensin mi?\n\nAyarlar ve cihaz eşlemeleri "
                      "korunur. Santral birkaç saniye kapanıp yeniden açılır."),
            c[1].end());
  for (const auto& soru : c) EXPECT_NE(std::find(soru.begin(), soru.end(), "--question"), soru.end());
}

}  // namespace
}  // namespace santral::test
