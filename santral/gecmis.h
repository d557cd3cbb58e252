#pragma once
// The call history record: one JSON object per line in gecmis.jsonl.
#include <string>
#include <tuple>

#include "santral/temel/json.h"

namespace santral {

struct GecmisKaydi {
  std::string zaman;   // when the call was created, RFC 3339
  std::string yon;     // "gelen", "giden" or "ic"
  std::string kimden;  // calling party
  std::string ad;      // its name
  std::string hedef;   // last target
  int hat = 0;
  std::string acan;    // who answered first
  std::string sonuc;   // "cevapsiz", "acildi" or "sesli"
  double sure = 0;     // seconds from the first answer to the end
  std::string kayit;   // file name of the call recording
  std::string sesli;   // file name of the voicemail

  static constexpr auto alanlar() {
    return std::make_tuple(alan("zaman", &GecmisKaydi::zaman), alan("yon", &GecmisKaydi::yon),
                           alan("kimden", &GecmisKaydi::kimden), alan("ad", &GecmisKaydi::ad, BosAtla),
                           alan("hedef", &GecmisKaydi::hedef, BosAtla), alan("hat", &GecmisKaydi::hat, BosAtla),
                           alan("acan", &GecmisKaydi::acan, BosAtla), alan("sonuc", &GecmisKaydi::sonuc),
                           alan("sure", &GecmisKaydi::sure), alan("kayit", &GecmisKaydi::kayit, BosAtla),
                           alan("sesli", &GecmisKaydi::sesli, BosAtla));
  }
  bool operator==(const GecmisKaydi&) const = default;
};

}  // namespace santral
