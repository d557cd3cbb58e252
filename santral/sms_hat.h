#pragma once
// SMS through the main phone's SIM lines (store, routing, sending) and the SIM lines and
// line settings exchanged with the main phone.
//
// Every function named ...Kilitli expects the exchange's lock (s.mu) held by its caller.
// A returned error is a Turkish sentence sent to the device as it stands.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "santral/ayar.h"
#include "santral/baglanti.h"
#include "santral/mesaj.h"
#include "santral/santral.h"
#include "santral/sms.h"
#include "santral/temel/hata.h"

namespace santral {

// Records kept in memory; older ones stay only in sms.jsonl.
inline constexpr std::size_t kSmsBellek = 2000;
// Longest number (in characters) taken from the main phone, for an SMS or a call.
inline constexpr std::size_t kGelenNumaraSiniri = 40;

// A caller's number as the main phone reports it, made safe to store and to put into
// file names: white space trimmed, control characters dropped, cut to its first
// kGelenNumaraSiniri characters.
std::string gelenNumara(std::string_view ham);

// ---- the store (sms.cpp) ----

// What sms.jsonl holds: the newest kSmsBellek records, each in its last state, and the
// highest identifier counter in the file.
struct SmsDeposu {
  std::vector<SMS> smsler;
  std::uint64_t sayac = 0;
};
// Reads sms.jsonl from the data folder (a file that cannot be opened gives an empty
// store). Reads files only: call it without the lock and hand the result to `smsler` and
// `smsSayac` under it.
SmsDeposu smsOku(const std::string& veri);
// Inserts or replaces the record in memory, then appends it as one line to sms.jsonl.
// A failed append is logged; the record in memory stays.
void smsYazKilitli(Santral& s, const SMS& sms) REQUIRES(s.mu);

// ---- routing ----

// A verification-code text: a code word and a run of 4 to 8 digits standing alone.
bool kodMu(std::string_view metin);
// May device `id` see this SMS?
bool smsGorurKilitli(const Santral& s, const std::string& id, const SMS& sms) REQUIRES(s.mu);
// Sends the record as an "sms" message to every connected device that may see it.
void smsDagitKilitli(Santral& s, const SMS& sms) REQUIRES(s.mu);
// The last `n` SMS device `id` may see, oldest first.
std::vector<SMS> smsListeKilitli(const Santral& s, const std::string& id, std::size_t n) REQUIRES(s.mu);

// ---- device commands and sending ----

// "sms_gelen" from the main phone: stores and routes a received SMS.
Hata smsGelenKilitli(Santral& s, const std::shared_ptr<Baglanti>& b, const Mesaj& m) REQUIRES(s.mu);
// "sms_gonder" from a device: sends an SMS through the main phone.
Hata smsGonderKilitli(Santral& s, const std::shared_ptr<Baglanti>& b, int hat, const std::string& numara,
                      const std::string& metin) REQUIRES(s.mu);
// The common sending operation: checks, stores the record as pending and hands it to the
// main phone. `gonderen` is a device number or "MCP"; `ana` says it is the main phone.
// Returns the new SMS identifier.
Sonuc<std::string> smsYollaKilitli(Santral& s, const std::string& gonderen, bool ana, int hat,
                                   const std::string& numara, const std::string& metin, const Izin& izin) REQUIRES(s.mu);
// "sms_sonuc" from the main phone: the outcome of a sent SMS ("gitti" or "hata...").
Hata smsSonucKilitli(Santral& s, const std::shared_ptr<Baglanti>& b, const std::string& no,
                     const std::string& durum) REQUIRES(s.mu);

// ---- lines and line settings (hatlar.cpp) ----

// "hatlar" from the main phone: replaces the known SIM lines and refreshes every
// connected device's permissions.
Hata hatlarBildirKilitli(Santral& s, const std::shared_ptr<Baglanti>& b, const std::vector<HatBilgi>& hatlar) REQUIRES(s.mu);
// The {"t": "ayar"} message carrying the line settings for the main phone. Its settings
// part needs no lock (hatAyariGovdesi, from a copy of the settings); hatAyariMesaji adds
// the SIM lines and encodes it.
Mesaj hatAyariMesajiKilitli(const Santral& s) REQUIRES(s.mu);
Json hatAyariGovdesi(const Ayar& a);
Mesaj hatAyariMesaji(Json govde, const std::vector<HatBilgi>& hatlar);
// "ayar_yaz" from the main phone: applies the line-related keys of `ham` as a settings
// change. Takes s.ayarMu and s.mu itself (the save runs without `mu`): call without them.
Hata hatAyariYaz(Santral& s, const std::shared_ptr<Baglanti>& b, std::string_view ham) EXCLUDES(s.mu);
// The connection of the main phone, or null when it is not connected.
std::shared_ptr<Baglanti> anaBaglantiKilitli(const Santral& s) REQUIRES(s.mu);

}  // namespace santral
