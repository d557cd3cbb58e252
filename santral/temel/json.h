#pragma once
// JSON records driven by one declarative field table per record.
//
// A record lists its members once, in file order:
//
//   struct Izin {
//     bool disArama = false; ...
//     static constexpr auto alanlar() {
//       return std::make_tuple(alan("dis_arama", &Izin::disArama),
//                              alan("yurt_disi", &Izin::yurtDisi, BosAtla), ...);
//     }
//   };
//
// Encoding writes members in table order, leaves out `BosAtla` members whose value is
// empty (false, 0, "", empty list or map), writes map keys sorted and whole numbers
// without a fraction. Decoding matches member names without regard to ASCII letter case,
// ignores members the record lacks, decodes over the values already present (maps gain
// entries, nested records keep members the input lacks, lists are replaced) and leaves a
// member unchanged for `null` (a list or map becomes empty). `HamJson` members pass through
// as JSON text.
//
// Text from outside is parsed only through jsonAyristir, which refuses documents nested
// deeper than kJsonEnDerin arrays and objects before building them: the library writes and
// copies values recursively, so an accepted value must stay shallow.
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "santral/temel/bicim.h"
#include "santral/temel/hata.h"

namespace santral {

using Json = nlohmann::ordered_json;

// A member kept as JSON text (empty: absent).
struct HamJson {
  std::string metin;
  bool operator==(const HamJson&) const = default;
};

enum AlanKipi { Her, BosAtla };

template <class T, class M>
struct Alan {
  std::string_view ad;
  M T::*uye;
  bool bosAtla;
};

template <class T, class M>
constexpr Alan<T, M> alan(std::string_view ad, M T::*uye, AlanKipi k = Her) {
  return {ad, uye, k == BosAtla};
}

template <class T>
concept Kayit = requires { T::alanlar(); };

namespace json_ic {

template <class T> struct liste : std::false_type {};
template <class E> struct liste<std::vector<E>> : std::true_type {};
template <class T> struct harita : std::false_type {};
template <class E> struct harita<std::map<std::string, E>> : std::true_type {};
template <class T> struct secimli : std::false_type {};
template <class E> struct secimli<std::optional<E>> : std::true_type {};

bool adEsit(std::string_view a, std::string_view b);  // ASCII case-insensitive
const Json* uyeBul(const Json& nesne, std::string_view ad);
std::string turAdi(const Json& j);
Hata turHatasi(std::string_view yol, std::string_view beklenen, const Json& j);
std::string altYol(std::string_view yol, std::string_view ad);

}  // namespace json_ic

// ---- emptiness (for BosAtla) ----
template <class V>
bool bosMu(const V& v) {
  if constexpr (std::is_same_v<V, bool>) return !v;
  else if constexpr (std::is_arithmetic_v<V>) return v == 0;
  else if constexpr (std::is_same_v<V, std::string>) return v.empty();
  else if constexpr (std::is_same_v<V, HamJson>) return v.metin.empty();
  else if constexpr (json_ic::liste<V>::value || json_ic::harita<V>::value) return v.empty();
  else if constexpr (json_ic::secimli<V>::value) return !v.has_value();
  else return false;  // records are never empty, as with Go's omitempty
}

// ---- encoding ----
// The deepest nesting of arrays and objects that jsonAyristir accepts.
inline constexpr int kJsonEnDerin = 64;

// Parses `metin` into `j`. A syntax error is reported with its position; a document nested
// deeper than kJsonEnDerin is refused without being built.
Hata jsonAyristir(std::string_view metin, Json& j);

template <class V>
Json kodla(const V& v) {
  if constexpr (std::is_same_v<V, bool>) {
    return Json(v);
  } else if constexpr (std::is_integral_v<V>) {
    return Json(static_cast<std::int64_t>(v));
  } else if constexpr (std::is_floating_point_v<V>) {
    // Whole numbers are written without a fraction ("40", not "40.0").
    if (std::isfinite(v) && std::trunc(v) == v && std::fabs(v) < 9.0e15)
      return Json(static_cast<std::int64_t>(v));
    return Json(static_cast<double>(v));
  } else if constexpr (std::is_same_v<V, std::string>) {
    return Json(v);
  } else if constexpr (std::is_same_v<V, HamJson>) {
    Json j;  // text that does not parse encodes as null
    if (!v.metin.empty() && jsonAyristir(v.metin, j)) return Json();
    return j;
  } else if constexpr (json_ic::liste<V>::value) {
    Json a = Json::array();
    for (const auto& e : v) a.push_back(kodla(e));
    return a;
  } else if constexpr (json_ic::harita<V>::value) {
    Json o = Json::object();  // std::map iterates in sorted key order
    for (const auto& [k, e] : v) o[k] = kodla(e);
    return o;
  } else if constexpr (json_ic::secimli<V>::value) {
    return v ? kodla(*v) : Json();
  } else {
    static_assert(Kayit<V>, "no JSON form for this type");
    Json o = Json::object();
    std::apply([&](const auto&... a) {
      ((a.bosAtla && bosMu(v.*(a.uye)) ? void() : void(o[std::string(a.ad)] = kodla(v.*(a.uye)))), ...);
    }, V::alanlar());
    return o;
  }
}

// Compact JSON text, as one device line or one file line.
template <class V>
std::string jsonYaz(const V& v) {
  return kodla(v).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// JSON text indented with two blanks per level, as settings files are written.
template <class V>
std::string jsonYazGirintili(const V& v) {
  return kodla(v).dump(2, ' ', false, Json::error_handler_t::replace);
}

// ---- decoding ----
template <class V>
Hata coz(const Json& j, V& v, std::string_view yol = {}) {
  using namespace json_ic;
  if (j.is_null()) {
    if constexpr (liste<V>::value || harita<V>::value) v.clear();
    else if constexpr (secimli<V>::value) v.reset();
    return {};
  }
  if constexpr (std::is_same_v<V, bool>) {
    if (!j.is_boolean()) return turHatasi(yol, "true ya da false", j);
    v = j.get<bool>();
  } else if constexpr (std::is_integral_v<V>) {
    if (j.is_number_integer() || j.is_number_unsigned()) {
      if (j.is_number_unsigned() && j.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
        return turHatasi(yol, "tam sayı", j);
      auto n = j.get<std::int64_t>();
      if (!std::in_range<V>(n)) return turHatasi(yol, "tam sayı", j);
      v = static_cast<V>(n);
    } else if (j.is_number_float() && std::trunc(j.get<double>()) == j.get<double>() &&
               std::fabs(j.get<double>()) < 9.0e15) {
      v = static_cast<V>(j.get<double>());
    } else {
      return turHatasi(yol, "tam sayı", j);
    }
  } else if constexpr (std::is_floating_point_v<V>) {
    if (!j.is_number()) return turHatasi(yol, "sayı", j);
    v = j.get<double>();
  } else if constexpr (std::is_same_v<V, std::string>) {
    if (!j.is_string()) return turHatasi(yol, "metin", j);
    v = j.get<std::string>();
  } else if constexpr (std::is_same_v<V, HamJson>) {
    v.metin = j.dump(-1, ' ', false, Json::error_handler_t::replace);
  } else if constexpr (liste<V>::value) {
    if (!j.is_array()) return turHatasi(yol, "liste", j);
    V yeni;
    yeni.reserve(j.size());
    for (const auto& e : j) {
      typename V::value_type x{};
      if (Hata h = coz(e, x, yol)) return h;
      yeni.push_back(std::move(x));
    }
    v = std::move(yeni);
  } else if constexpr (harita<V>::value) {
    if (!j.is_object()) return turHatasi(yol, "nesne", j);
    for (const auto& [k, e] : j.items()) {
      typename V::mapped_type x{};
      if (Hata h = coz(e, x, altYol(yol, k))) return h;
      v[k] = std::move(x);
    }
  } else if constexpr (secimli<V>::value) {
    typename V::value_type x{};
    if (Hata h = coz(j, x, yol)) return h;
    v = std::move(x);
  } else {
    static_assert(Kayit<V>, "no JSON form for this type");
    if (!j.is_object()) return turHatasi(yol, "nesne", j);
    Hata ilk;
    std::apply([&](const auto&... a) {
      ((ilk ? void() : [&] {
        if (const Json* u = uyeBul(j, a.ad)) ilk = coz(*u, v.*(a.uye), altYol(yol, a.ad));
      }()), ...);
    }, V::alanlar());
    return ilk;
  }
  return {};
}

// Parses `metin` (as jsonAyristir) and decodes it over `v`.
template <class V>
Hata jsonOku(std::string_view metin, V& v) {
  Json j;
  if (Hata h = jsonAyristir(metin, j)) return h;
  return coz(j, v);
}

// ---- %+v of a record: "{dis_arama:true hatlar:[1 2]}" ----
template <class V>
std::string artiV(const V& v) {
  if constexpr (std::is_same_v<V, bool>) {
    return v ? "true" : "false";
  } else if constexpr (std::is_integral_v<V>) {
    return std::to_string(v);
  } else if constexpr (std::is_floating_point_v<V>) {
    return gSayi(v);
  } else if constexpr (std::is_same_v<V, std::string>) {
    return v;
  } else if constexpr (std::is_same_v<V, HamJson>) {
    return v.metin;
  } else if constexpr (json_ic::liste<V>::value) {
    std::string s = "[";
    for (std::size_t i = 0; i < v.size(); ++i) s += (i ? " " : "") + artiV(v[i]);
    return s + "]";
  } else if constexpr (json_ic::harita<V>::value) {
    std::string s = "map[";
    bool ilk = true;
    for (const auto& [k, e] : v) {
      s += (ilk ? "" : " ") + k + ":" + artiV(e);
      ilk = false;
    }
    return s + "]";
  } else if constexpr (json_ic::secimli<V>::value) {
    return v ? artiV(*v) : "<nil>";
  } else {
    std::string s = "{";
    bool ilk = true;
    std::apply([&](const auto&... a) {
      ((s += (ilk ? "" : " ") + std::string(a.ad) + ":" + artiV(v.*(a.uye)), ilk = false), ...);
    }, V::alanlar());
    return s + "}";
  }
}

}  // namespace santral
