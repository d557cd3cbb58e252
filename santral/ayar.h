#pragma once
// The settings record `Ayar` (file ayar.json), the paired devices `Cihaz` with their
// permissions `Izin`, and the daily usage record (file kullanim.json).
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "santral/temel/hata.h"
#include "santral/temel/json.h"

namespace santral {

// Permissions of a device.
struct Izin {
  bool disArama = false;          // may make outside calls
  bool yurtDisi = false;          // may call international numbers
  bool ozelNumara = false;        // may call special-rate numbers
  bool sms = false;               // may send and receive SMS
  std::vector<int> hatlar;        // lines it may use; empty: every line open to it

  static constexpr auto alanlar() {
    return std::make_tuple(alan("dis_arama", &Izin::disArama), alan("yurt_disi", &Izin::yurtDisi, BosAtla),
                           alan("ozel_numara", &Izin::ozelNumara, BosAtla), alan("sms", &Izin::sms),
                           alan("hatlar", &Izin::hatlar, BosAtla));
  }
  bool operator==(const Izin&) const = default;
};

// A paired device.
struct Cihaz {
  std::string id;       // four-digit extension number
  std::string ad;       // display name
  std::string anahtar;  // Base64 PKIX public key exactly as the device sent it
  bool ana = false;     // the main phone (holds the SIM cards)
  bool yerel = false;   // the computer's phone inside the management window
  Izin izin;

  static constexpr auto alanlar() {
    return std::make_tuple(alan("id", &Cihaz::id), alan("ad", &Cihaz::ad), alan("anahtar", &Cihaz::anahtar),
                           alan("ana", &Cihaz::ana, BosAtla), alan("yerel", &Cihaz::yerel, BosAtla),
                           alan("izin", &Cihaz::izin));
  }
  bool operator==(const Cihaz&) const = default;
};

// One step of a line's ring sequence.
struct SiraAdimi {
  std::vector<std::string> idler;
  double sure = 0;  // seconds

  static constexpr auto alanlar() {
    return std::make_tuple(alan("idler", &SiraAdimi::idler), alan("sure", &SiraAdimi::sure));
  }
  bool operator==(const SiraAdimi&) const = default;
};

// SMS routing of a line.
struct HatYonu {
  std::vector<std::string> sms;  // ordinary SMS; empty: every device with the SMS permission
  std::vector<std::string> kod;  // verification-code SMS

  static constexpr auto alanlar() {
    return std::make_tuple(alan("sms", &HatYonu::sms, BosAtla), alan("kod", &HatYonu::kod, BosAtla));
  }
  bool operator==(const HatYonu&) const = default;
};

// Greeting and key menu of a line.
struct Karsilama {
  bool acik = false;
  std::map<std::string, std::string> tuslar;  // key -> target
  bool dahili = false;
  bool mesaiDisiSesli = false;
  std::string yzAjan;

  static constexpr auto alanlar() {
    return std::make_tuple(alan("acik", &Karsilama::acik), alan("tuslar", &Karsilama::tuslar, BosAtla),
                           alan("dahili", &Karsilama::dahili), alan("mesai_disi_sesli", &Karsilama::mesaiDisiSesli),
                           alan("yz_ajan", &Karsilama::yzAjan, BosAtla));
  }
  bool operator==(const Karsilama&) const = default;
};

// Business hours.
struct Mesai {
  std::vector<int> gunler{1, 2, 3, 4, 5};
  std::string bas = "09:00";
  std::string bit = "18:00";

  static constexpr auto alanlar() {
    return std::make_tuple(alan("gunler", &Mesai::gunler), alan("bas", &Mesai::bas), alan("bit", &Mesai::bit));
  }
  bool operator==(const Mesai&) const = default;
};

// AI voice-agent settings; every member is left out when empty.
struct YZAyar {
  std::string saglayici;
  int hat = 0;
  std::string retellAjan;
  std::string retellKopru;
  std::string openaiModel;
  std::string openaiSes;
  std::string talimat;
  std::string openaiPrompt;
  std::string openaiPromptSurum;
  double enUzunDk = 0;

  static constexpr auto alanlar() {
    return std::make_tuple(
        alan("saglayici", &YZAyar::saglayici, BosAtla), alan("hat", &YZAyar::hat, BosAtla),
        alan("retell_ajan", &YZAyar::retellAjan, BosAtla), alan("retell_kopru", &YZAyar::retellKopru, BosAtla),
        alan("openai_model", &YZAyar::openaiModel, BosAtla), alan("openai_ses", &YZAyar::openaiSes, BosAtla),
        alan("talimat", &YZAyar::talimat, BosAtla), alan("openai_prompt", &YZAyar::openaiPrompt, BosAtla),
        alan("openai_prompt_surum", &YZAyar::openaiPromptSurum, BosAtla),
        alan("en_uzun_dk", &YZAyar::enUzunDk, BosAtla));
  }
  bool operator==(const YZAyar&) const = default;
};

// Microphone and speaker chosen for the computer's phone.
struct PencereSes {
  std::string mikrofon;
  std::string mikrofonAd;
  std::string hoparlor;
  std::string hoparlorAd;

  static constexpr auto alanlar() {
    return std::make_tuple(alan("mikrofon", &PencereSes::mikrofon, BosAtla),
                           alan("mikrofon_ad", &PencereSes::mikrofonAd, BosAtla),
                           alan("hoparlor", &PencereSes::hoparlor, BosAtla),
                           alan("hoparlor_ad", &PencereSes::hoparlorAd, BosAtla));
  }
  bool operator==(const PencereSes&) const = default;
};

// The exchange's settings; a default-constructed record holds the defaults.
struct Ayar {
  std::vector<Cihaz> cihazlar;                        // paired devices, in pairing order
  std::map<std::string, std::vector<SiraAdimi>> sira; // line -> ring sequence
  std::map<std::string, HatYonu> smsYon;              // line -> SMS routing
  std::string muzik;                                  // hold-music WAV file
  bool kayit = false;                                 // record calls
  double calmaSure = 40;                              // seconds a ring step lasts
  double parkSure = 180;                              // seconds a parked call waits
  double parkHerkesSure = 30;                         // seconds every device rings for a parked call
  double sesliSure = 180;                             // longest voicemail, seconds
  double gunlukDisDk = 240;                           // daily outside-call minutes
  int gunlukSms = 100;                                // daily sent SMS
  std::map<std::string, std::string> hatAdlari{{"1", "Hat 1"}, {"2", "Hat 2"}};
  std::vector<int> ajanHatlar;                        // lines AI agents may call on
  std::map<std::string, std::vector<std::string>> hatErisim;  // line -> device ids
  std::vector<int> kayitHatlar;                       // record only these lines
  std::string kayitKlasor;                            // folder for recordings
  std::map<std::string, Karsilama> karsilama;         // line -> greeting
  Mesai mesai;
  YZAyar yapayZeka;
  PencereSes pencereSes;

  static constexpr auto alanlar() {
    return std::make_tuple(
        alan("cihazlar", &Ayar::cihazlar), alan("sira", &Ayar::sira, BosAtla),
        alan("sms_yon", &Ayar::smsYon, BosAtla), alan("muzik", &Ayar::muzik, BosAtla), alan("kayit", &Ayar::kayit),
        alan("calma_sure", &Ayar::calmaSure), alan("park_sure", &Ayar::parkSure),
        alan("park_herkes_sure", &Ayar::parkHerkesSure), alan("sesli_sure", &Ayar::sesliSure),
        alan("gunluk_dis_dk", &Ayar::gunlukDisDk), alan("gunluk_sms", &Ayar::gunlukSms),
        alan("hat_adlari", &Ayar::hatAdlari), alan("ajan_hatlar", &Ayar::ajanHatlar),
        alan("hat_erisim", &Ayar::hatErisim, BosAtla), alan("kayit_hatlar", &Ayar::kayitHatlar, BosAtla),
        alan("kayit_klasor", &Ayar::kayitKlasor, BosAtla), alan("karsilama", &Ayar::karsilama, BosAtla),
        alan("mesai", &Ayar::mesai), alan("yapay_zeka", &Ayar::yapayZeka), alan("pencere_ses", &Ayar::pencereSes));
  }
  bool operator==(const Ayar&) const = default;
};

// An agent's own credential for MCP, as ajan_anahtarlari.json keeps it (never in ayar.json):
// the name the owner gave it, the SHA-256 of the key as lower-case hex (the key itself is
// shown once and kept nowhere) and when it was made (RFC 3339).
struct AjanAnahtari {
  std::string ad;
  std::string ozet;
  std::string zaman;

  static constexpr auto alanlar() {
    return std::make_tuple(alan("ad", &AjanAnahtari::ad), alan("ozet", &AjanAnahtari::ozet),
                           alan("zaman", &AjanAnahtari::zaman));
  }
  bool operator==(const AjanAnahtari&) const = default;
};

// Today's usage of the outside lines.
struct Kullanim {
  std::string gun;  // local date YYYY-MM-DD the counters belong to
  double sn = 0;    // seconds of answered outgoing line calls
  int sms = 0;      // SMS sent through the lines

  static constexpr auto alanlar() {
    return std::make_tuple(alan("gun", &Kullanim::gun), alan("sn", &Kullanim::sn),
                           alan("sms", &Kullanim::sms, BosAtla));
  }
};

// SIM lines are numbered 1 to kHatSayisi.
inline constexpr int kHatSayisi = 8;
// A line key of a settings map: the plain decimal text of 1 to 8 ("01", "+1", "9" are not).
bool hatAnahtariGecerli(std::string_view k);
// "hat %q yok (1-8)": the refusal of a line key or number given as text.
Hata hatYok(std::string_view k);

// Reads ayar.json from the data folder over the defaults. A missing file is created with
// the defaults. A read or decoding error is returned (with the record as far as decoded);
// the file is then left untouched.
Sonuc<Ayar> ayarOku(const std::string& veri);
// Writes ayar.json atomically (two-blank indentation, 0600). Never with the exchange's
// lock held: a running exchange saves under its settings lock (Santral::ayarMu), so saves
// never interleave; a copy taken under `mu` is encoded with ayarMetni and written after it.
Hata ayarYaz(const std::string& veri, const Ayar& a);
std::string ayarMetni(const Ayar& a);
Hata ayarMetniYaz(const std::string& veri, std::string_view metin);

// Reads kullanim.json leniently: a missing or bad file gives an empty record.
Kullanim kullanimOku(const std::string& veri);

}  // namespace santral
