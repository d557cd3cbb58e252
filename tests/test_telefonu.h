#pragma once
// Making phones for the tests that drive an exchange in process: a fresh simulated phone,
// its connection settings and the device entry that pairs it.
#include <memory>
#include <string>

#include "calisan_santral.h"
#include "santral/temel/kodlama.h"
#include "tools/telefon/telefon.h"

namespace santral::test {

inline std::unique_ptr<telefon::Telefon> yeniTelefon() { return std::make_unique<telefon::Telefon>(geciciAnahtar()); }

inline telefon::BaglanAyar ayarlar(CalisanSantral& st, const std::string& kod = "", const std::string& ad = "Deneme") {
  telefon::BaglanAyar a;
  a.adres = st.cihazAdresi();
  a.ad = ad;
  a.kod = kod;
  a.beklenenParmak = st.parmak();
  return a;
}

// A paired device named "Telefon <id>" with outside calls and SMS allowed.
inline Cihaz cihaz(const std::string& id, const telefon::Telefon& t, bool ana = false) {
  return Cihaz{id, "Telefon " + id, base64(t.kimlik()), ana, false, Izin{true, false, false, true, {}}};
}

}  // namespace santral::test
