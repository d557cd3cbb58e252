#pragma once
// Decoded sound files kept in memory, so that nothing under the exchange's lock reads or
// decodes a file. yukle (never under the lock) reads a file when the one on disk is not
// the one held: a file is known by its path, size, change time (ns) and inode, so an
// upload that replaces it is read again at once and an unchanged file is not re-read.
// bul (under the lock or anywhere) only looks at what was loaded last for the path.
// Buffers are shared and immutable; the cache is bounded by its total samples, the least
// recently used files going first. Thread-safe (a short lock of its own, never held across
// a file operation).
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "santral/wav.h"

namespace santral {

class SesOnbellegi {
 public:
  static constexpr std::size_t kOrnekSiniri = 64u << 20;  // 128 MiB of samples

  explicit SesOnbellegi(std::size_t ornekSiniri = kOrnekSiniri) : sinir_(ornekSiniri) {}

  // The file's samples as they are on disk now (read when not held yet); nothing for a
  // missing or unreadable file, which is then also forgotten. Not under the lock.
  std::shared_ptr<const Ornekler> yukle(const std::string& yol);
  // What yukle last found for `yol`; nothing when it found nothing or was never asked.
  std::shared_ptr<const Ornekler> bul(const std::string& yol);
  // Forgets `yol` (its file was removed).
  void unut(const std::string& yol);

 private:
  struct Kimlik {
    std::int64_t boy = 0, zamanNs = 0;
    std::uint64_t inode = 0, aygit = 0;
    bool operator==(const Kimlik&) const = default;
  };
  struct Kayit {
    Kimlik kimlik;
    std::shared_ptr<const Ornekler> ornekler;
    std::list<std::string>::iterator sira;  // place in kullanim_
  };
  void koyKilitli(const std::string& yol, Kimlik kimlik, std::shared_ptr<const Ornekler> o);
  void silKilitli(std::map<std::string, Kayit>::iterator it);

  const std::size_t sinir_;
  std::mutex mu_;
  std::map<std::string, Kayit> kayitlar_;
  std::list<std::string> kullanim_;  // most recently used first
  std::size_t toplam_ = 0;           // samples held
};

}  // namespace santral
