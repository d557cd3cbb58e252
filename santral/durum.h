#pragma once
// The status snapshot the management window polls: devices, phones waiting for approval,
// calls with their legs, today's usage, lines. Built under the exchange's lock, encoded
// after it is released.
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "santral/ayar.h"
#include "santral/mesaj.h"
#include "santral/santral.h"
#include "santral/temel/json.h"

namespace santral {

struct CihazDurum : Cihaz {
  bool bagli = false;  // has a live connection

  static constexpr auto alanlar() {
    return std::tuple_cat(Cihaz::alanlar(), std::make_tuple(alan("bagli", &CihazDurum::bagli)));
  }
};

struct BekleyenDurum {
  std::string parmak, ad, ip, sozcuk;
  static constexpr auto alanlar() {
    return std::make_tuple(alan("parmak", &BekleyenDurum::parmak), alan("ad", &BekleyenDurum::ad),
                           alan("ip", &BekleyenDurum::ip), alan("sozcuk", &BekleyenDurum::sozcuk));
  }
};

struct BacakDurum {
  std::string id;
  bool gsm = false;
  std::string durum;
  static constexpr auto alanlar() {
    return std::make_tuple(alan("id", &BacakDurum::id, BosAtla), alan("gsm", &BacakDurum::gsm, BosAtla),
                           alan("durum", &BacakDurum::durum));
  }
};

struct CagriDurum {
  std::string no, tur, yer, kimden, ad, hedef;
  int hat = 0;
  double sure = 0;
  std::vector<BacakDurum> bacaklar;
  static constexpr auto alanlar() {
    return std::make_tuple(alan("no", &CagriDurum::no), alan("tur", &CagriDurum::tur),
                           alan("yer", &CagriDurum::yer, BosAtla), alan("kimden", &CagriDurum::kimden, BosAtla),
                           alan("ad", &CagriDurum::ad, BosAtla), alan("hedef", &CagriDurum::hedef, BosAtla),
                           alan("hat", &CagriDurum::hat, BosAtla), alan("sure", &CagriDurum::sure),
                           alan("bacaklar", &CagriDurum::bacaklar));
  }
};

struct YZDurum {
  std::map<std::string, bool> anahtar;  // provider -> a key is stored
  static constexpr auto alanlar() { return std::make_tuple(alan("anahtar", &YZDurum::anahtar)); }
};

struct Durum {
  std::vector<CihazDurum> cihazlar;
  std::vector<BekleyenDurum> bekleyen;
  std::vector<CagriDurum> cagrilar;
  double bugunDisDk = 0;
  std::string muzik;
  bool kayit = false;
  std::string surum;
  std::vector<HatBilgi> hatlar;
  int bugunSms = 0;
  bool telefonda = false;
  YZDurum yz;
  // A moved exchange waits for the owner (GET /v1/tasima); filled after the lock, by the
  // management route only.
  bool tasima = false;

  static constexpr auto alanlar() {
    return std::make_tuple(alan("cihazlar", &Durum::cihazlar), alan("bekleyen", &Durum::bekleyen),
                           alan("cagrilar", &Durum::cagrilar), alan("bugun_dis_dk", &Durum::bugunDisDk),
                           alan("muzik", &Durum::muzik), alan("kayit", &Durum::kayit), alan("surum", &Durum::surum),
                           alan("hatlar", &Durum::hatlar), alan("bugun_sms", &Durum::bugunSms),
                           alan("telefonda", &Durum::telefonda), alan("yz", &Durum::yz),
                           alan("tasima", &Durum::tasima, BosAtla));
  }
};

// Fills the snapshot; the caller holds the exchange's lock.
Durum durumKilitli(Santral& s) REQUIRES(s.mu);

}  // namespace santral
