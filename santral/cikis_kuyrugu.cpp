#include "santral/cikis_kuyrugu.h"

#include <algorithm>
#include <string_view>

namespace santral {
namespace {

// State of a call at a device: a newer one of the same kind says all the older one said.
constexpr std::string_view kDurumlar[] = {"caliyor", "baglandi", "bekletme", "kayit"};
// Whole answers or settings: the newest replaces a queued one.
constexpr std::string_view kSonuGecerli[] = {"izin", "rehber", "sms_liste"};
// One queued is as good as many.
constexpr std::string_view kBiriYeter[] = {"yokla", "nabiz"};
// Notices a device can do without when its queue is full: it learns of a ringing call
// from the call's next message or not at all, hold notices are shown again on the next
// change, a lost probe or its answer only costs a probe, and an error reply a retry.
constexpr std::string_view kAtilabilir[] = {"caliyor", "bekletme", "yokla", "nabiz", "hata"};
constexpr std::size_t kEnCokTus = 20;  // keys in one gsm_tus, as a device may send them

template <std::size_t N>
bool icinde(const std::string_view (&liste)[N], const std::string& t) {
  return std::find(std::begin(liste), std::end(liste), t) != std::end(liste);
}

bool durumMu(const Mesaj& m) { return !m.cagri.empty() && icinde(kDurumlar, m.t); }

// Is the message about call `no` (a leg moved out of it included)?
bool ilgili(const Mesaj& m, const std::string& no) { return m.cagri == no || m.yeni == no; }

bool ayniDurum(const Mesaj& a, const Mesaj& b) {
  return a.t == b.t && a.cagri == b.cagri && (a.t != "bekletme" || a.kimden == b.kimden);
}

}  // namespace

bool atilabilir(const Mesaj& m) { return icinde(kAtilabilir, m.t); }

bool CikisKuyrugu::birlestir(Mesaj& m, std::uint64_t sira) {
  if (durumMu(m)) {
    for (auto it = q_.rbegin(); it != q_.rend(); ++it) {
      if (!ilgili(it->m, m.cagri)) continue;
      if (ayniDurum(it->m, m)) {
        *it = KuyrukOgesi{std::move(m), sira};
        return true;
      }
      if (!durumMu(it->m)) break;  // something else about the call came after it
    }
    return false;
  }
  if (m.t == "bitti" && !m.cagri.empty()) {
    bool gorulmedi = false;  // the call's ringing never reached the device
    for (std::size_t i = q_.size(); i-- > 0;) {
      const Mesaj& o = q_[i].m;
      if (!ilgili(o, m.cagri)) continue;
      if (!durumMu(o)) break;
      if (o.t == "caliyor") gorulmedi = true;
      q_.erase(q_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return gorulmedi;
  }
  if (icinde(kSonuGecerli, m.t)) {
    for (auto it = q_.rbegin(); it != q_.rend(); ++it)
      if (it->m.t == m.t) {
        *it = KuyrukOgesi{std::move(m), sira};
        return true;
      }
    return false;
  }
  if (icinde(kBiriYeter, m.t))
    return std::any_of(q_.begin(), q_.end(), [&](const KuyrukOgesi& o) { return o.m.t == m.t; });
  if (m.t == "hata")
    return std::any_of(q_.begin(), q_.end(), [&](const KuyrukOgesi& o) {
      return o.m.t == "hata" && o.m.hata == m.hata && o.m.cagri == m.cagri;
    });
  if (m.t == "gsm_tus" && !m.cagri.empty()) {
    for (auto it = q_.rbegin(); it != q_.rend(); ++it) {
      if (!ilgili(it->m, m.cagri)) continue;
      if (it->m.t != "gsm_tus" || it->m.jeton != m.jeton || it->m.numara.size() + m.numara.size() > kEnCokTus)
        return false;
      it->m.numara += m.numara;
      it->sira = sira;
      return true;
    }
  }
  return false;
}

KuyrukSonucu CikisKuyrugu::koy(Mesaj m, std::uint64_t sira) {
  if (birlestir(m, sira)) return KuyrukSonucu::birlesti;
  if (q_.size() < sigar_) {
    q_.push_back(KuyrukOgesi{std::move(m), sira});
    return KuyrukSonucu::kondu;
  }
  if (auto eski = std::find_if(q_.begin(), q_.end(), [](const KuyrukOgesi& o) { return atilabilir(o.m); });
      eski != q_.end()) {
    q_.erase(eski);
    q_.push_back(KuyrukOgesi{std::move(m), sira});
    return KuyrukSonucu::atildi;
  }
  if (atilabilir(m)) return KuyrukSonucu::atildi;
  if (q_.size() < sigar_ + yedek_) {
    q_.push_back(KuyrukOgesi{std::move(m), sira});
    return KuyrukSonucu::kondu;
  }
  return KuyrukSonucu::dolu;
}

std::optional<KuyrukOgesi> CikisKuyrugu::al() {
  if (q_.empty()) return std::nullopt;
  KuyrukOgesi o = std::move(q_.front());
  q_.pop_front();
  return o;
}

}  // namespace santral
