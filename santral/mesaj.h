#pragma once
// The device message: one JSON object per line on the device link (sealed after the
// handshake) or per WebSocket text frame for the computer's phone. `t` names the message
// and is always written; every other member is left out when empty.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "santral/ayar.h"
#include "santral/sms.h"
#include "santral/temel/json.h"

namespace santral {

// A directory entry.
struct Kisi {
  std::string id;
  std::string ad;
  std::string tur;
  std::string durum;
  std::string bilgi;

  static constexpr auto alanlar() {
    return std::make_tuple(alan("id", &Kisi::id), alan("ad", &Kisi::ad, BosAtla), alan("tur", &Kisi::tur),
                           alan("durum", &Kisi::durum), alan("bilgi", &Kisi::bilgi, BosAtla));
  }
  bool operator==(const Kisi&) const = default;
};

// A SIM line reported by the main phone.
struct HatBilgi {
  int no = 0;
  std::string operator_;
  std::string numara;

  static constexpr auto alanlar() {
    return std::make_tuple(alan("no", &HatBilgi::no), alan("operator", &HatBilgi::operator_, BosAtla),
                           alan("numara", &HatBilgi::numara, BosAtla));
  }
  bool operator==(const HatBilgi&) const = default;
};

struct Mesaj {
  std::string t;
  std::string id;
  std::string ad;
  std::string anahtar;
  std::string kod;
  std::string soru;
  std::string imza;
  std::string parmak;
  std::string hedef;
  int hat = 0;
  std::string cagri;
  std::string diger;
  std::string yeni;
  std::string kimden;
  std::uint32_t jeton = 0;
  std::string durum;
  std::string numara;
  std::string dosya;
  bool bekletme = false;
  std::string hata;
  std::string rol;
  std::vector<Kisi> liste;
  std::optional<Izin> izin;
  std::map<std::string, std::string> hatAdlari;
  std::vector<HatBilgi> hatlar;
  std::vector<int> kodHat;
  HamJson ayar;
  std::string metin;
  std::int64_t zaman = 0;
  bool kodSms = false;
  std::optional<SMS> sms;
  std::vector<SMS> smsler;
  std::string ge;
  std::string se;
  std::string skimlik;
  std::string simza;
  bool tasi = false;
  bool kayitYok = false;
  std::vector<std::string> adresler;

  static constexpr auto alanlar() {
    return std::make_tuple(
        alan("t", &Mesaj::t), alan("id", &Mesaj::id, BosAtla), alan("ad", &Mesaj::ad, BosAtla),
        alan("anahtar", &Mesaj::anahtar, BosAtla), alan("kod", &Mesaj::kod, BosAtla),
        alan("soru", &Mesaj::soru, BosAtla), alan("imza", &Mesaj::imza, BosAtla),
        alan("parmak", &Mesaj::parmak, BosAtla), alan("hedef", &Mesaj::hedef, BosAtla),
        alan("hat", &Mesaj::hat, BosAtla), alan("cagri", &Mesaj::cagri, BosAtla),
        alan("diger", &Mesaj::diger, BosAtla), alan("yeni", &Mesaj::yeni, BosAtla),
        alan("kimden", &Mesaj::kimden, BosAtla), alan("jeton", &Mesaj::jeton, BosAtla),
        alan("durum", &Mesaj::durum, BosAtla), alan("numara", &Mesaj::numara, BosAtla),
        alan("dosya", &Mesaj::dosya, BosAtla), alan("bekletme", &Mesaj::bekletme, BosAtla),
        alan("hata", &Mesaj::hata, BosAtla), alan("rol", &Mesaj::rol, BosAtla),
        alan("liste", &Mesaj::liste, BosAtla), alan("izin", &Mesaj::izin, BosAtla),
        alan("hat_adlari", &Mesaj::hatAdlari, BosAtla), alan("hatlar", &Mesaj::hatlar, BosAtla),
        alan("kod_hat", &Mesaj::kodHat, BosAtla), alan("ayar", &Mesaj::ayar, BosAtla),
        alan("metin", &Mesaj::metin, BosAtla), alan("zaman", &Mesaj::zaman, BosAtla),
        alan("kod_sms", &Mesaj::kodSms, BosAtla), alan("sms", &Mesaj::sms, BosAtla),
        alan("smsler", &Mesaj::smsler, BosAtla), alan("ge", &Mesaj::ge, BosAtla), alan("se", &Mesaj::se, BosAtla),
        alan("skimlik", &Mesaj::skimlik, BosAtla), alan("simza", &Mesaj::simza, BosAtla),
        alan("tasi", &Mesaj::tasi, BosAtla), alan("kayit_yok", &Mesaj::kayitYok, BosAtla),
        alan("adresler", &Mesaj::adresler, BosAtla));
  }
};

// The internal close marker: queued last, it closes the connection after everything
// before it has been written. Never written to a device.
inline const std::string kKapatIsareti = std::string("\0kapat", 6);

inline Mesaj mesaj(std::string t) {
  Mesaj m;
  m.t = std::move(t);
  return m;
}

}  // namespace santral
