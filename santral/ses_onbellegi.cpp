/*
 * Serves decoded samples by path from a map, with a list of paths giving the order of use. A load
 * compares the disk file's identity with the stored one and decodes only on a mismatch; a lookup
 * never touches the disk. Both move a hit to the list's front, and eviction takes from the back.
 */
#include "santral/ses_onbellegi.h"

#include "santral/temel/dosya.h"
#include "santral/temel/kilit.h"

namespace santral {

std::shared_ptr<const Ornekler> SesOnbellegi::yukle(const std::string& yol) {
  diskteKilitYok("stat", yol.c_str());
  const auto st = dosyaDurumu(yol);
  if (!st || st->tur != DosyaTuru::duzenli) {
    unut(yol);
    return nullptr;
  }
  // Taken before the read: if the file is replaced meanwhile, the older identity is stored and the
  // next call reads again.
  const Kimlik kimlik{static_cast<std::int64_t>(st->boy),
                      std::chrono::duration_cast<std::chrono::nanoseconds>(st->degisme.time_since_epoch()).count(),
                      st->dugum, st->aygit};
  {
    std::lock_guard k(mu_);
    if (auto it = kayitlar_.find(yol); it != kayitlar_.end() && it->second.kimlik == kimlik) {
      // Splicing relinks the node, so the stored iterator stays valid.
      kullanim_.splice(kullanim_.begin(), kullanim_, it->second.sira);
      return it->second.ornekler;
    }
  }
  auto okunan = wavOku(yol);
  if (!okunan) {
    unut(yol);
    return nullptr;
  }
  auto o = std::make_shared<const Ornekler>(std::move(*okunan));
  std::lock_guard k(mu_);
  koyKilitli(yol, kimlik, o);
  return o;
}

std::shared_ptr<const Ornekler> SesOnbellegi::bul(const std::string& yol) {
  std::lock_guard k(mu_);
  auto it = kayitlar_.find(yol);
  if (it == kayitlar_.end()) return nullptr;
  kullanim_.splice(kullanim_.begin(), kullanim_, it->second.sira);
  return it->second.ornekler;
}

void SesOnbellegi::unut(const std::string& yol) {
  std::lock_guard k(mu_);
  if (auto it = kayitlar_.find(yol); it != kayitlar_.end()) silKilitli(it);
}

void SesOnbellegi::koyKilitli(const std::string& yol, Kimlik kimlik, std::shared_ptr<const Ornekler> o) {
  if (auto it = kayitlar_.find(yol); it != kayitlar_.end()) silKilitli(it);
  if (o->size() > sinir_) return;  // never held: read again at each use
  while (toplam_ + o->size() > sinir_ && !kullanim_.empty()) silKilitli(kayitlar_.find(kullanim_.back()));
  kullanim_.push_front(yol);
  toplam_ += o->size();
  kayitlar_.emplace(yol, Kayit{kimlik, std::move(o), kullanim_.begin()});
}

// The map entry goes last, since it holds the size and list position.
void SesOnbellegi::silKilitli(std::map<std::string, Kayit>::iterator it) {
  toplam_ -= it->second.ornekler->size();
  kullanim_.erase(it->second.sira);
  kayitlar_.erase(it);
}

}  // namespace santral
