// The WAV writer against POSIX facilities: the umask, descriptor numbers, a full device
// and the file size limit.
#include "santral/wav.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "santral/wav_testi.h"

namespace santral {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

TEST_F(WavKlasor, YaziciIzinleriUmaskIle) {
  const mode_t eski = ::umask(002);
  auto w = wavAc(yol("izin.wav"));
  ::umask(eski);
  ASSERT_TRUE(w.has_value()) << w.error().mesaj;
  struct stat st{};
  ASSERT_EQ(::stat(yol("izin.wav.yaziliyor").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0664u);
  ASSERT_EQ((*w)->kapat(), Hata());
}

TEST_F(WavKlasor, KapatilmayanYaziciTanimlayiciyiKapatir) {
  const int bosFd = ::dup(0);  // the lowest free descriptor, which the writer will take
  ASSERT_GE(bosFd, 0);
  ::close(bosFd);
  {
    auto w = wavAc(yol("yarim.wav"));
    ASSERT_TRUE(w.has_value()) << w.error().mesaj;
    (*w)->yaz(Ornekler{1, 2, 3});
  }
  EXPECT_EQ(::fcntl(bosFd, F_GETFD), -1) << "the writer's descriptor is still open";
}

TEST_F(WavKlasor, YaziciBaslikYazilamazsaGeciciKalir) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "/dev/full is not writable here";
  const std::string gecici = yol("dolu.wav.yaziliyor");
  ASSERT_EQ(::symlink("/dev/full", gecici.c_str()), 0);
  auto w = wavAc(yol("dolu.wav"));
  ASSERT_FALSE(w.has_value());
  EXPECT_THAT(w.error().mesaj, HasSubstr(std::strerror(ENOSPC)));
  EXPECT_TRUE(fs::is_symlink(gecici));
  EXPECT_FALSE(fs::exists(yol("dolu.wav")));
}

// A write cut short by the file size limit: the whole samples that reached the file
// count, the half sample is cut at close, and the writer writes nothing more, so the file
// is exactly the header and the samples it names even after the limit is lifted. Run in
// a child process so the limit does not touch the test runner.
TEST_F(WavKlasor, YaziciKisaYazmadaDurur) {
  const std::string hedef = yol("kisa.wav");
  constexpr rlim_t kSinir = 44 + 20 + 51;  // the second batch stops in mid-sample
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit r{kSinir, RLIM_INFINITY};
    if (::setrlimit(RLIMIT_FSIZE, &r) != 0) ::_exit(9);
    auto w = wavAc(hedef);
    if (!w) ::_exit(10);
    const Ornekler on(10, 7), yuz(100, 9), sonra(10, 5);
    (*w)->yaz(on);
    if ((*w)->n() != 10) ::_exit(11);
    (*w)->yaz(yuz);  // crosses the limit: 25 whole samples and one byte reach the file
    if ((*w)->n() != 35 || !(*w)->bozuk()) ::_exit(12);
    const rlimit acik{RLIM_INFINITY, RLIM_INFINITY};
    if (::setrlimit(RLIMIT_FSIZE, &acik) != 0) ::_exit(9);
    (*w)->yaz(sonra);  // would land after the stray byte: not written
    if ((*w)->n() != 35) ::_exit(13);
    if ((*w)->kapat()) ::_exit(14);
    ::_exit(0);
  }
  int durum = 0;
  ASSERT_EQ(::waitpid(pid, &durum, 0), pid);
  ASSERT_TRUE(WIFEXITED(durum));
  ASSERT_EQ(WEXITSTATUS(durum), 0) << "see the _exit codes in the child";
  const Bayt b = dosyaBaytlari(hedef);
  EXPECT_EQ(b.size(), 44u + 70u);
  EXPECT_EQ(oku32(b, 40), 70u);
  EXPECT_EQ(oku32(b, 4), 106u);
  Ornekler beklenen(10, 7);
  beklenen.insert(beklenen.end(), 25, 9);
  EXPECT_EQ(wavOku(hedef).value_or(Ornekler{}), beklenen);
}

// The reasons the system gives, as errno's texts.
TEST_F(WavKlasor, YaziciHatalarindaSisteminNedeni) {
  auto yok = wavAc(yol("yok/klasor.wav"));
  ASSERT_FALSE(yok.has_value());
  EXPECT_THAT(yok.error().mesaj, HasSubstr(std::strerror(ENOENT)));

  const std::string hedef = yol("klasor.wav");
  fs::create_directories(hedef + "/ic");  // a non-empty folder cannot be renamed over
  auto w = wavAc(hedef);
  ASSERT_TRUE(w.has_value()) << w.error().mesaj;
  EXPECT_THAT((*w)->kapat().mesaj, HasSubstr(std::strerror(EISDIR)));
}

}  // namespace
}  // namespace santral
