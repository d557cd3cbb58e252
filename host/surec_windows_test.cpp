// Starting programs on Windows: the command line reaches the child argument for argument,
// only the given handles are inherited, batch files are refused, PATH lookup.
#include "surec_windows.h"

#include <gtest/gtest.h>

#include "test_cocugu_windows.h"

namespace santral {
namespace {

using test_cocugu::GeciciWinKlasor;

// Arguments a quoting mistake would split, join or alter.
const std::vector<std::string> kZorArgumanlar[] = {
    {"düz"},
    {"iki kelime", "", "sonra boş"},
    {"\"", "\"\"", "a\"b", "\"baştan", "sondan\""},
    {"a\\b", "a\\\\b", "son\\", "son\\\\", "iki kelime\\", "\\\"", "a\\\\\"b", "\\\\\\"},
    {"sekme\tile", "satır\nsonu", "dikey\vsekme", " ", "\t"},
    {"şğüıöç ĞÜŞİÖÇ", "日本語", "emoji 😀", "-veri=C:\\Kullanıcılar\\Ayşe\\Belgeler"},
    {"-x", "\"-cocuk\"", "\" -cocuk", "a b\" -cocuk \"c"},
    {"%PATH%", "^&|<>()", "!a!", "*?"},
};

TEST(SurecWindows, KomutSatiriGeriOkunur) {
  for (const auto& argumanlar : kZorArgumanlar) {
    std::vector<std::string> tam{"C:\\Program Files\\K V X\\program.exe"};
    tam.insert(tam.end(), argumanlar.begin(), argumanlar.end());
    auto satir = komutSatiriYap(tam);
    ASSERT_TRUE(satir) << satir.error().mesaj;
    int n = 0;
    wchar_t** argv = ::CommandLineToArgvW(satir->c_str(), &n);
    ASSERT_NE(argv, nullptr);
    std::vector<std::string> okunan;
    for (int i = 0; i < n; ++i) okunan.push_back(dar(argv[i]));
    ::LocalFree(argv);
    EXPECT_EQ(okunan, tam) << dar(*satir);
  }
}

TEST(SurecWindows, KomutSatiriOlamayanlar) {
  struct {
    std::vector<std::string> argumanlar;
  } durumlar[] = {
      {{}},
      {{"C:\\a\"b.exe"}},                 // a quote in the program's name cannot be escaped
      {{"p.exe", std::string("a\0b", 3)}},  // Windows arguments end at NUL
      {{"p.exe", "\xff\xfe"}},            // not UTF-8
      {{"p.exe", std::string(40'000, 'a')}},
  };
  for (const auto& d : durumlar) EXPECT_FALSE(komutSatiriYap(d.argumanlar)) << d.argumanlar.size();
}

// The test program started as "yanki": what it parsed from its own command line.
std::vector<std::string> yankiCocugu(const std::vector<std::string>& argumanlar) {
  HANDLE okuma = nullptr, yazma = nullptr;
  EXPECT_TRUE(::CreatePipe(&okuma, &yazma, nullptr, 0));
  test_cocugu::ortamKoy(L"KVX_TEST_COCUK", "yanki");
  std::vector<std::string> tam{benimYolum()};
  tam.insert(tam.end(), argumanlar.begin(), argumanlar.end());
  auto surec = surecBaslatKollu({.argumanlar = tam, .cikti = reinterpret_cast<Tanitici>(yazma)});
  ::SetEnvironmentVariableW(L"KVX_TEST_COCUK", nullptr);
  ::CloseHandle(yazma);
  std::string cikti;
  char tampon[4096];
  DWORD n = 0;
  while (::ReadFile(okuma, tampon, sizeof tampon, &n, nullptr) && n > 0) cikti.append(tampon, n);
  ::CloseHandle(okuma);
  EXPECT_TRUE(surec) << (surec ? "" : surec.error().mesaj);
  std::vector<std::string> v;
  for (std::size_t bas = 0, son; (son = cikti.find('\0', bas)) != std::string::npos; bas = son + 1)
    v.push_back(cikti.substr(bas, son - bas));
  return v;
}

TEST(SurecWindows, CocukArgumanlariAynenAlir) {
  for (const auto& argumanlar : kZorArgumanlar) {
    EXPECT_EQ(yankiCocugu(argumanlar), argumanlar);
  }
}

// The fault this guards against: a browser started by the watchdog that inherits the
// write end of the exchange's input pipe keeps the exchange alive after the watchdog.
TEST(SurecWindows, YalnizVerilenKollarMirasKalir) {
  GeciciWinKlasor k;
  SECURITY_ATTRIBUTES miras{sizeof miras, nullptr, TRUE};
  HANDLE bOku = nullptr, bYaz = nullptr;  // inheritable, but not given to the child
  ASSERT_TRUE(::CreatePipe(&bOku, &bYaz, &miras, 0));
  HANDLE gOku = nullptr, gYaz = nullptr;  // the child's input
  ASSERT_TRUE(::CreatePipe(&gOku, &gYaz, nullptr, 0));
  test_cocugu::ortamKoy(L"KVX_TEST_COCUK", "adim");
  test_cocugu::ortamKoy(L"KVX_TEST_KLASOR", k.yol());
  test_cocugu::ortamKoy(L"KVX_TEST_ADIMLAR", "girdi");
  auto surec = surecBaslatKollu({.argumanlar = {benimYolum()}, .girdi = reinterpret_cast<Tanitici>(gOku)});
  for (const wchar_t* ad : {L"KVX_TEST_COCUK", L"KVX_TEST_KLASOR", L"KVX_TEST_ADIMLAR"}) ::SetEnvironmentVariableW(ad, nullptr);
  ::CloseHandle(gOku);
  ::CloseHandle(bYaz);
  ASSERT_TRUE(surec) << surec.error().mesaj;
  // While the child runs, the other pipe has no writer left unless the child holds one.
  DWORD bekleyen = 0;
  const BOOL yazanVar = ::PeekNamedPipe(bOku, nullptr, 0, nullptr, &bekleyen, nullptr);
  const DWORD no = ::GetLastError();
  ::CloseHandle(gYaz);  // the child ends
  EXPECT_EQ(::WaitForSingleObject(surec->kol(), 60'000), WAIT_OBJECT_0);
  ::CloseHandle(bOku);
  EXPECT_FALSE(yazanVar) << "the child inherited a handle it was not given";
  EXPECT_EQ(no, static_cast<DWORD>(ERROR_BROKEN_PIPE));
}

TEST(SurecWindows, TopluIsDosyasiReddedilir) {
  GeciciWinKlasor k;
  for (const char* ad : {"betik.bat", "betik.CMD"}) {
    test_cocugu::dosyaYaz(k / ad, "@echo off\r\n");
    auto s = surecBaslat({.argumanlar = {k / ad, "a&b"}});
    ASSERT_FALSE(s) << ad;
    EXPECT_EQ(s.error().tur(), HataTuru::gecersiz) << ad;
  }
}

TEST(SurecWindows, YoldaBul) {
  auto kucuk = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  for (const char* ad : {"cmd", "cmd.exe", "CMD"}) EXPECT_TRUE(kucuk(yoldaBul(ad)).ends_with("\\cmd.exe")) << ad;
  EXPECT_EQ(yoldaBul("kvx-olmayan-program"), "");
  EXPECT_EQ(yoldaBul(""), "");
  const std::string ben = benimYolum();
  ASSERT_TRUE(kucuk(ben).ends_with(".exe")) << ben;
  EXPECT_EQ(yoldaBul(ben), ben);  // a path is only checked
  // A name is never looked up in the current folder.
  GeciciWinKlasor k;
  test_cocugu::dosyaYaz(k / "kvx-burada.exe", "MZ");
  wchar_t eski[MAX_PATH];
  ::GetCurrentDirectoryW(MAX_PATH, eski);
  ::SetCurrentDirectoryW(genis(k.yol())->c_str());
  EXPECT_EQ(yoldaBul("kvx-burada"), "");
  EXPECT_FALSE(surecBaslat({.argumanlar = {"kvx-burada"}}));
  ::SetCurrentDirectoryW(eski);
}

TEST(SurecWindows, BitisYazisi) {
  EXPECT_EQ(bitisYazisi(5), "exit status 5");
  EXPECT_EQ(bitisYazisi(static_cast<int>(0xC0000005u)), "exit status 3221225477");
}

}  // namespace
}  // namespace santral
