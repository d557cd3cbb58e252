#include "santral/temel/json.h"

#include <fmt/format.h>

namespace santral {
namespace json_ic {

bool adEsit(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

// An exact match wins; otherwise the last member equal without regard to case.
const Json* uyeBul(const Json& nesne, std::string_view ad) {
  auto it = nesne.find(std::string(ad));
  if (it != nesne.end()) return &*it;
  const Json* bulunan = nullptr;
  for (const auto& [k, e] : nesne.items())
    if (adEsit(k, ad)) bulunan = &e;
  return bulunan;
}

std::string turAdi(const Json& j) {
  switch (j.type()) {
    case Json::value_t::string: return "metin";
    case Json::value_t::boolean: return "true/false";
    case Json::value_t::array: return "liste";
    case Json::value_t::object: return "nesne";
    case Json::value_t::null: return "null";
    default: return "sayı " + j.dump();
  }
}

Hata turHatasi(std::string_view yol, std::string_view beklenen, const Json& j) {
  if (yol.empty()) return fmt::format("JSON çözülemedi: {} beklenirken {} bulundu", beklenen, turAdi(j));
  return fmt::format("JSON çözülemedi: {} için {} beklenirken {} bulundu", tirnakla(yol), beklenen, turAdi(j));
}

std::string altYol(std::string_view yol, std::string_view ad) {
  if (yol.empty()) return std::string(ad);
  return std::string(yol) + "." + std::string(ad);
}

}  // namespace json_ic

Hata jsonAyristir(std::string_view metin, Json& j) {
  try {
    j = Json::parse(metin);
  } catch (const Json::exception& e) {
    // A syntax error names the byte position and what was expected; a number out of range
    // ("1e999") is refused the same way instead of escaping as an exception.
    std::string neden = e.what();
    if (auto p = neden.find("] "); p != std::string::npos) neden = neden.substr(p + 2);
    return "JSON çözülemedi: " + neden;
  }
  return {};
}

}  // namespace santral
