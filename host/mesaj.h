#pragma once
// Questions and notices to the user, titled "K.V.X.".
#include <string>

namespace santral {

enum class MesajTuru {
  soru,            // Yes and No, Yes the default
  soruHayirIlk,    // Yes and No, No the default
  hata,            // an error notice
  bilgi,           // an information notice
};

// Shows `metin` through zenity when a display exists, else on the terminal when standard
// input is one (where only "e"/"evet" is yes); true when the user answered yes (for notices:
// when it was shown).
// Without either a question is answered no and a notice goes to standard error.
bool mesaj(const std::string& metin, MesajTuru tur);

}  // namespace santral
