#pragma once
// The AI providers' key vault: `yz_anahtar.json` in the data folder, one member per
// provider holding its key sealed for the current user (muhur.h) in standard Base64.
// Keys never leave through the window, the log or the settings.
//
// Nothing here may run under the exchange's lock: reading and writing touch the disk and
// the platform's secret store. What the status needs under the lock, whether a provider
// has a key, is kept in memory (`varMi`), set at start-up and by every write.
#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "santral/muhur.h"
#include "santral/temel/hata.h"

namespace santral {

inline constexpr std::string_view kYzKasaDosyasi = "yz_anahtar.json";
inline constexpr std::array<std::string_view, 2> kYzSaglayicilar{"openai", "retell"};
constexpr std::size_t kYzAnahtarSiniri = 512;        // bytes of a key
constexpr std::size_t kYzKasaDosyaSiniri = 64 * 1024;  // a larger vault file reads as empty

// Thread-safety: every member may be called from any thread, never under the exchange's
// lock; writes are serialised by the vault's own lock. `varMi` takes no lock and touches
// no file, so it may be called under the exchange's lock.
class YzKasa {
 public:
  // Reads the vault once to learn which providers have a key.
  YzKasa(std::string veriKlasoru, std::unique_ptr<KullaniciMuhru> muhur);

  // The vault as provider → sealed Base64; a missing, oversized or unreadable file, or
  // one that is not a JSON object of texts, gives an empty map.
  std::map<std::string, std::string> oku() const;
  // The plain key; empty when there is none or it does not unseal (another user's or
  // machine's vault reads as no key).
  std::string anahtar(std::string_view saglayici) const;
  // Stores a provider's key, or deletes it for an empty key. On success `gunluk` (when
  // given) is told which provider and whether its key was deleted, for the log line.
  Hata yaz(std::string_view saglayici, std::string_view anahtar,
           const std::function<void(std::string_view saglayici, bool silindi)>& gunluk = {});
  // Whether the vault holds a non-empty member for the provider (not whether it unseals).
  bool varMi(std::string_view saglayici) const;

  std::string yol() const;

 private:
  std::string klasor_;
  std::unique_ptr<KullaniciMuhru> muhur_;
  std::mutex yazMu_;                       // one write at a time
  std::array<std::atomic<bool>, 2> var_{};  // per kYzSaglayicilar
};

}  // namespace santral
