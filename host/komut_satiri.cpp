/*
 * Turns the argument list into a Secenekler by looking each name up in one table, which also
 * produces the usage text. The table holds pointers to members, so a parsed value is stored
 * straight into the matching field. Parsing ends at the first error or help request, with the exit
 * code and text set in the result; otherwise the code stays -1.
 */
#include "komut_satiri.h"

#include <array>

#include <fmt/format.h>

#include "santral/temel/bicim.h"
#include "sistem.h"

namespace santral {
namespace {

// Exactly one of `metin` and `anahtar` is set in each row. The usage tests the first and the
// parser the second, so a row with both or neither would break one of them.
struct SecenekTanimi {
  const char* ad;
  std::string Secenekler::*metin;  // a text option, or
  bool Secenekler::*anahtar;       // a switch
  const char* yardim;
};

// In name order, as the usage lists them.
const std::array<SecenekTanimi, 9> kSecenekler{{
    {"cihaz", &Secenekler::cihaz, nullptr, "cihazların bağlandığı kapı (TCP komut + UDP ses, aynı numara)"},
    {"cocuk", nullptr, &Secenekler::cocuk, "bekçinin başlattığı santral süreci (elle kullanılmaz)"},
    {"kaldir", nullptr, &Secenekler::kaldir, "bu bilgisayardan kaldır"},
    {"kur", nullptr, &Secenekler::kur,
     "bu bilgisayara kur ya da kurulu sürümü güncelle (Program klasörü, Başlat menüsü, açılışta başlama)"},
    {"pencere", nullptr, &Secenekler::pencere, "açılışta bilgisayar penceresini aç"},
    {"sessiz", nullptr, &Secenekler::sessiz,
     "kurarken ve kaldırırken soru sorma, kurulan santrali başlatma, verilere dokunma (deneme için)"},
    {"telefon", nullptr, &Secenekler::telefon,
     "ana telefonun içinde çalışır (APK başlatır, -cocuk ile): simge ve pencere yok"},
    {"veri", &Secenekler::veri, nullptr, "ayar, kayıt ve günlük klasörü"},
    {"yonetim", &Secenekler::yonetim, nullptr, "yönetim kapısı (yalnız bu bilgisayar)"},
}};

// The defaults are read from the struct passed in, not written in the table. A switch shows its
// default only when it is true, as `pencere` does.
std::string kullanim(const Secenekler& varsayilan) {
  std::string s = "Kullanım: vemtar-santral [seçenekler]\n";
  for (const auto& t : kSecenekler) {
    if (t.metin) {
      s += fmt::format("  -{} metin\n    \t{} (varsayılan {})\n", t.ad, t.yardim, tirnakla(varsayilan.*(t.metin)));
    } else {
      s += fmt::format("  -{}\n    \t{}{}\n", t.ad, t.yardim, varsayilan.*(t.anahtar) ? " (varsayılan true)" : "");
    }
  }
  return s;
}

// The boolean spellings a switch accepts after "=".
int mantiksal(const std::string& v) {
  // Spellings match exactly: "True" is accepted, "tRUE" is not. Anything else, the empty text of
  // "-cocuk=" included, gives -1, which the parser reports as an error.
  static const std::array<const char*, 6> dogru{"1", "t", "T", "true", "TRUE", "True"};
  static const std::array<const char*, 6> yanlis{"0", "f", "F", "false", "FALSE", "False"};
  for (const char* d : dogru) if (v == d) return 1;
  for (const char* y : yanlis) if (v == y) return 0;
  return -1;
}

}  // namespace

KomutSatiri komutSatiriniAyristir(const std::vector<std::string>& argumanlar, const std::string& varsayilanVeri) {
  KomutSatiri k;
  k.secenekler.veri = varsayilanVeri;
  // Copied before any option is applied, so the usage shows the defaults even when an error
  // follows options already read.
  const Secenekler varsayilan = k.secenekler;
  auto hata = [&](const std::string& neden) {
    k.cikis = 2;
    k.cikti = neden + "\n" + kullanim(varsayilan);
    return k;
  };
  for (std::size_t i = 0; i < argumanlar.size(); ++i) {
    const std::string& a = argumanlar[i];
    // A lone "-" and an empty argument count as non-options too.
    if (a.size() < 2 || a[0] != '-') break;  // first non-option ends the options
    std::string ad = a.substr(a[1] == '-' ? 2 : 1);
    // Must come before the next check, where the empty name left by "--" would be an error.
    if (a == "--") break;
    // One or two dashes are accepted; a third is still in the name here, so "---veri=x" fails.
    if (ad.empty() || ad[0] == '-' || ad[0] == '=') return hata("hatalı seçenek biçimi: " + a);
    std::string deger;
    bool degerVar = false;
    // Split at the first "=", so the value may contain more of them: "-veri=a=b" gives "a=b".
    if (auto e = ad.find('='); e != std::string::npos) {
      deger = ad.substr(e + 1);
      ad = ad.substr(0, e);
      degerVar = true;
    }
    if (ad == "h" || ad == "help") {
      k.cikis = 0;
      k.cikti = kullanim(varsayilan);
      return k;
    }
    const SecenekTanimi* t = nullptr;
    for (const auto& s : kSecenekler)
      if (ad == s.ad) t = &s;
    if (!t) return hata("tanımsız seçenek: -" + ad);
    if (t->anahtar) {
      // A switch does not take the next argument as its value. In "-cocuk false" the switch is
      // turned on, and "false" then ends the options.
      int v = degerVar ? mantiksal(deger) : 1;
      if (v < 0) return hata(fmt::format("-{} için geçersiz değer {}: true ya da false olmalı", ad, tirnakla(deger)));
      k.secenekler.*(t->anahtar) = v == 1;
    } else {
      if (!degerVar) {
        if (i + 1 >= argumanlar.size()) return hata("-" + ad + " seçeneği bir değer ister");
        // The next argument is taken whatever it looks like, a leading dash included, and the
        // index moves past it. "-veri=" does not come here: its value is present and empty.
        deger = argumanlar[++i];
      }
      k.secenekler.*(t->metin) = deger;
    }
  }
  return k;
}

std::string varsayilanVeriKlasoru() {
  std::string klasor = ayarKlasorunde("VemtarSantral");
  return klasor.empty() ? "veri" : klasor;
}

}  // namespace santral
