#pragma once
// What the key vault's tests share: a vault over fresh folders, and whole files read and
// written.
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "santral/gecici_klasor.h"
#include "santral/yz_kasa.h"

namespace santral {

inline std::string oku(const std::string& yol) {
  std::ifstream f(yolDan(yol), std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

inline void yaz(const std::string& yol, const std::string& metin) {
  std::ofstream f(yolDan(yol), std::ios::binary | std::ios::trunc);
  f << metin;
}

// A vault over a data folder with a file master key in a folder of its own (no secret
// store), as on a machine without a desktop session.
struct Kasa {
  GeciciKlasor veri, kullanici;
  std::unique_ptr<YzKasa> k = yeni();
  std::unique_ptr<YzKasa> yeni() {
    return std::make_unique<YzKasa>(veri.yol(), kullaniciMuhru({kullanici.yol(), false}));
  }
};

}  // namespace santral
