#pragma once
// The SMS record: one JSON object per line in sms.jsonl and the "sms" member of messages.
#include <cstdint>
#include <string>
#include <tuple>

#include "santral/temel/json.h"

namespace santral {

struct SMS {
  std::string no;      // "s1", "s2", ...
  std::int64_t zaman = 0;  // Unix milliseconds
  std::string yon;     // "gelen" or "giden"
  int hat = 0;         // SIM line 1..8
  std::string numara;  // the other party's number
  std::string metin;
  bool kod = false;    // a verification-code SMS
  std::string kimden;  // for sent SMS: a device number or "MCP"
  std::string durum;   // for sent SMS: "bekliyor", "gitti" or "hata..."

  static constexpr auto alanlar() {
    return std::make_tuple(alan("no", &SMS::no), alan("zaman", &SMS::zaman), alan("yon", &SMS::yon),
                           alan("hat", &SMS::hat), alan("numara", &SMS::numara), alan("metin", &SMS::metin),
                           alan("kod", &SMS::kod, BosAtla), alan("kimden", &SMS::kimden, BosAtla),
                           alan("durum", &SMS::durum, BosAtla));
  }
  bool operator==(const SMS&) const = default;
};

}  // namespace santral
