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

namespace {

// Whether arrays and objects in `metin` nest deeper than `sinir`, found in one pass over the
// text without building anything; brackets inside strings do not count. Text with a closing
// bracket too many is not valid JSON and is left to the parser, which stops there.
bool cokDerin(std::string_view metin, int sinir) {
  int derinlik = 0;
  bool dizgide = false, kacis = false;
  for (char c : metin) {
    if (dizgide) {
      if (kacis) kacis = false;
      else if (c == '\\') kacis = true;
      else if (c == '"') dizgide = false;
    } else if (c == '"') {
      dizgide = true;
    } else if (c == '[' || c == '{') {
      if (++derinlik > sinir) return true;
    } else if (c == ']' || c == '}') {
      --derinlik;
    }
  }
  return false;
}

}  // namespace

Hata jsonAyristir(std::string_view metin, Json& j) {
  if (cokDerin(metin, kJsonEnDerin))
    return fmt::format("JSON çözülemedi: iç içe en çok {} liste ya da nesne olabilir", kJsonEnDerin);
  try {
    j = Json::parse(metin);
  } catch (const Json::exception& e) {
    // A syntax error names the byte position and what was expected; a number out of range
    // ("1e999") is refused the same way instead of escaping as an exception.
    std::string neden = e.what();
    // The library quotes the token it stopped at, which may be most of the input.
    if (auto p = neden.find("] "); p != std::string::npos) neden = neden.substr(p + 2);
    if (neden.size() > 200) neden = ilkKarakterler(neden, 160) + "…";
    return "JSON çözülemedi: " + neden;
  }
  return {};
}

}  // namespace santral
