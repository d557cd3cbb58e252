#include "mesaj.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "surec.h"

namespace santral {
namespace {

bool ekranVar() {
  for (const char* ad : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* d = std::getenv(ad);
    if (d && *d) return true;
  }
  return false;
}

bool soruMu(MesajTuru t) { return t == MesajTuru::soru || t == MesajTuru::soruHayirIlk; }

// zenity's answer: 1 yes, 0 no, -1 it could not be asked.
int zenityIle(const std::string& metin, MesajTuru tur) {
  std::string zenity = yoldaBul("zenity");
  if (zenity.empty()) return -1;
  std::vector<std::string> a{zenity};
  switch (tur) {
    case MesajTuru::soru: a.push_back("--question"); break;
    case MesajTuru::soruHayirIlk: a.insert(a.end(), {"--question", "--default-cancel"}); break;
    case MesajTuru::hata: a.push_back("--error"); break;
    case MesajTuru::bilgi: a.push_back("--info"); break;
  }
  if (soruMu(tur)) a.insert(a.end(), {"--ok-label=Evet", "--cancel-label=Hayır"});
  // The text is shown as it stands: paths may hold markup characters.
  a.insert(a.end(), {"--title=K.V.X.", "--no-markup", "--text=" + metin});
  auto pid = surecBaslat({.argumanlar = a});
  if (!pid) return -1;
  int durum = 0;
  while (::waitpid(*pid, &durum, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(durum)) return 0;
  int kod = WEXITSTATUS(durum);
  if (kod == 0) return 1;
  if (kod == 1 || kod == 5) return 0;  // No, or the dialog's own time-out
  return -1;                           // zenity failed (no display it can open)
}

}  // namespace

bool mesaj(const std::string& metin, MesajTuru tur) {
  if (ekranVar()) {
    int c = zenityIle(metin, tur);
    if (c >= 0) return c == 1;
  }
  if (::isatty(STDIN_FILENO)) {
    std::cerr << "K.V.X.\n\n" << metin << "\n";
    if (!soruMu(tur)) return true;
    // On a terminal an empty answer is no: a stray Enter must not install or remove.
    std::cerr << "[e/H] " << std::flush;
    std::string cevap;
    if (!std::getline(std::cin, cevap)) return false;
    while (!cevap.empty() && (cevap.back() == ' ' || cevap.back() == '\r')) cevap.pop_back();
    return cevap == "e" || cevap == "E" || cevap == "evet" || cevap == "Evet" || cevap == "y" || cevap == "yes";
  }
  if (!soruMu(tur)) std::cerr << metin << "\n";
  return false;
}

}  // namespace santral
