#pragma once
// The command line: single-dash options, "-name value" or "-name=value"; switches by name
// alone or with "=false"/"=true". Parsing stops at the first argument that is not an option
// (or after "--").
#include <string>
#include <vector>

namespace santral {

struct Secenekler {
  std::string veri;                         // data folder
  std::string cihaz = ":17200";             // device TCP + UDP address
  std::string yonetim = "127.0.0.1:17201";  // loopback management address
  bool cocuk = false;                       // run as the exchange process
  bool pencere = true;                      // open the window at start
  bool kur = false;
  bool kaldir = false;
  bool sessiz = false;
  bool telefon = false;                     // running inside the main phone
};

struct KomutSatiri {
  Secenekler secenekler;
  // -1: go on; 0: help was asked (print `cikti`, exit 0); 2: bad command line (exit 2).
  int cikis = -1;
  std::string cikti;  // for standard error: the usage, after the reason when there is one
};

// `argumanlar` are the arguments after the program name.
KomutSatiri komutSatiriniAyristir(const std::vector<std::string>& argumanlar, const std::string& varsayilanVeri);

// The user's configuration folder joined with "VemtarSantral" ($XDG_CONFIG_HOME, else
// ~/.config; on Windows the roaming application-data folder); the relative "veri" when
// it cannot be determined.
std::string varsayilanVeriKlasoru();

}  // namespace santral
