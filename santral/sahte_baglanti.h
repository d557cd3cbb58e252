#pragma once
// Test double of a device connection: records what it is sent, can be made to refuse.
#include <string>
#include <vector>

#include "santral/baglanti.h"

namespace santral {

class SahteBaglanti : public Baglanti {
 public:
  bool gonder(Mesaj m) override {
    if (kapandi || giden.size() >= sigar) {
      kapat();
      return false;
    }
    giden.push_back(std::move(m));
    return true;
  }
  void kapat() override { kapandi = true; }

  // The types of the messages sent so far; the close marker shows as "<kapat>".
  std::vector<std::string> turler() const {
    std::vector<std::string> t;
    for (const auto& m : giden) t.push_back(m.t == kKapatIsareti ? "<kapat>" : m.t);
    return t;
  }
  // The last message of type `t`, or an empty message.
  Mesaj son(const std::string& t) const {
    for (auto it = giden.rbegin(); it != giden.rend(); ++it)
      if (it->t == t) return *it;
    return {};
  }

  std::vector<Mesaj> giden;
  std::size_t sigar = kCikisKuyrugu;
  bool kapandi = false;
};

}  // namespace santral
