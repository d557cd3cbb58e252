// SMS through the main phone: the store (sms.jsonl plus the newest records in memory),
// who sees which SMS, incoming SMS, sending and the outcome reported back. Everything here
// runs with the exchange's lock held.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <unordered_map>

#include "santral/dis_hat.h"
#include "santral/santral.h"
#include "santral/sms_hat.h"
#include "santral/temel/bicim.h"
#include "santral/temel/desen.h"
#include "santral/temel/dosya.h"

namespace santral {
namespace {

constexpr std::size_t kSatirSiniri = 1 << 20;  // longest line read back from sms.jsonl

std::string smsDosyasi(const Santral& s) { return yolBirlestir(s.veriKlasoru(), "sms.jsonl"); }

std::int64_t simdiMs(const Santral& s) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(s.saat().time_since_epoch()).count();
}

// The counter of an identifier "s<n>"; 0 when it has no decimal counter.
std::uint64_t smsNumarasi(std::string_view no) {
  // The prefix is optional, and the number has to fill the rest: "s7" gives 7, while "s7x" and a
  // value beyond 64 bits give 0, which never raises the counter in smsOku.
  if (no.starts_with('s')) no.remove_prefix(1);
  std::uint64_t n = 0;
  auto [son, ec] = std::from_chars(no.data(), no.data() + no.size(), n);
  return ec == std::errc() && son == no.data() + no.size() ? n : 0;
}

bool numaraGecerli(std::string_view n) {
  // Bytes can stand for characters here, since only ASCII passes; spaces count towards the 20.
  return !n.empty() && n.size() <= 20 &&
         std::all_of(n.begin(), n.end(), [](char c) { return c == '+' || c == ' ' || (c >= '0' && c <= '9'); });
}

bool anaMi(const Santral& s, const Baglanti& b) REQUIRES(s.mu) {
  const Cihaz* c = s.cihazBulKilitli(b.cihazId);
  return c && c->ana;
}

bool icinde(const std::vector<std::string>& liste, const std::string& id) {
  return std::find(liste.begin(), liste.end(), id) != liste.end();
}

}  // namespace

std::string gelenNumara(std::string_view ham) {
  std::string n = boslukKirp(ham);
  std::erase_if(n, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
  return ilkKarakterler(n, kGelenNumaraSiniri);
}

SmsDeposu smsOku(const std::string& veri) {
  SmsDeposu depo;
  const std::string yol = yolBirlestir(veri, "sms.jsonl");
  auto dosya = Dosya::ac(yol, Acma::oku | Acma::beklemeden);
  if (!dosya) return depo;
  std::vector<SMS> hepsi;
  std::unordered_map<std::string, std::size_t> yer;  // identifier -> index in `hepsi`
  // An overlong or broken line is skipped; the lines after it are still read.
  (void)satirlariOku(*dosya, kSatirSiniri, [&](std::string_view satir) {
    if (!satir.empty() && satir.back() == '\r') satir.remove_suffix(1);
    SMS sms;
    if (satir.empty() || jsonOku(satir, sms) || sms.no.empty()) return;
    // Taken from each readable record, including those cut off below, so a new identifier stays
    // above the ones in the file: s7 followed by s5 leaves 7, and the next SMS is s8.
    depo.sayac = std::max(depo.sayac, smsNumarasi(sms.no));
    if (auto it = yer.find(sms.no); it != yer.end()) {
      // A repeated identifier is a later state of the same SMS; it takes the place of the earlier
      // one, so the order is that of first appearance.
      hepsi[it->second] = std::move(sms);
    } else {
      // The index is the slot push_back fills next, and the identifier is copied before sms is
      // moved from.
      yer.emplace(sms.no, hepsi.size());
      hepsi.push_back(std::move(sms));
    }
  });
  std::size_t atla = hepsi.size() > kSmsBellek ? hepsi.size() - kSmsBellek : 0;
  depo.smsler.assign(std::make_move_iterator(hepsi.begin() + static_cast<std::ptrdiff_t>(atla)),
                     std::make_move_iterator(hepsi.end()));
  return depo;
}

void smsYazKilitli(Santral& s, const SMS& sms) {
  // Searched from the newest end; a match keeps its position, so an outcome does not move the SMS
  // in the lists.
  auto ayni = std::find_if(s.hatAlani.smsler.rbegin(), s.hatAlani.smsler.rend(), [&](const SMS& x) { return x.no == sms.no; });
  if (ayni != s.hatAlani.smsler.rend()) {
    *ayni = sms;
  } else {
    s.hatAlani.smsler.push_back(sms);
    if (s.hatAlani.smsler.size() > kSmsBellek)
      s.hatAlani.smsler.erase(s.hatAlani.smsler.begin(), s.hatAlani.smsler.begin() + static_cast<std::ptrdiff_t>(s.hatAlani.smsler.size() - kSmsBellek));
  }

  // Appended by the ordered writer after the lock; the main phone's acknowledgement (the
  // "sms" message queued after this) is held back until the line is written.
  std::string satir = jsonYaz(sms) + "\n";
  // Measured first: call arguments are evaluated in no fixed order, so satir could already be
  // moved from.
  const std::size_t boy = satir.size();
  // The empty key keeps the writer from skipping a line when another follows. The path is worked
  // out here, under the lock, and travels in the closure to the writer thread.
  s.siraliYazici().koy({}, boy, [&s, yol = smsDosyasi(s), satir = std::move(satir)] {
    diskteKilitYok("sms ekle", yol.c_str());
    if (Hata h = dosyayaEkle(yol, satir)) s.gunluk("sms yazılamadı: {}", h.mesaj);
  });
}

bool kodMu(std::string_view metin) { return uyar(Desen::KodSozcuk, metin) && uyar(Desen::KodRakam, metin); }

// The order of the checks decides. Line access comes first and binds even the sender; a code SMS
// then goes only to devices in yon.kod, whatever their SMS permission. The two empty lists differ:
// an empty yon.kod leaves the main phone alone, an empty yon.sms admits each device with the
// permission.
bool smsGorurKilitli(const Santral& s, const std::string& id, const SMS& sms) {
  const Cihaz* c = s.cihazBulKilitli(id);
  if (!c) return false;
  if (c->ana) return true;
  if (!s.hatAcikKilitli(id, sms.hat)) return false;
  HatYonu yon;
  if (auto it = s.ayarAlani.ayar.smsYon.find(std::to_string(sms.hat)); it != s.ayarAlani.ayar.smsYon.end()) yon = it->second;
  if (sms.kod) return icinde(yon.kod, id);
  if (!sms.kimden.empty() && sms.kimden == id) return true;
  return c->izin.sms && (yon.sms.empty() || icinde(yon.sms, id));
}

void smsDagitKilitli(Santral& s, const SMS& sms) {
  for (const auto& [id, b] : s.cihazAlani.baglar) {
    if (!smsGorurKilitli(s, id, sms)) continue;
    // Built anew for each connection, because gonder is handed the message by move.
    Mesaj m = mesaj("sms");
    m.sms = sms;
    b->gonder(std::move(m));
  }
}

std::vector<SMS> smsListeKilitli(const Santral& s, const std::string& id, std::size_t n) {
  std::vector<SMS> liste;
  // n counts visible SMS only: the walk goes on past hidden ones until n are found or the store
  // ends.
  for (auto it = s.hatAlani.smsler.rbegin(); it != s.hatAlani.smsler.rend() && liste.size() < n; ++it)
    if (smsGorurKilitli(s, id, *it)) liste.push_back(*it);
  std::reverse(liste.begin(), liste.end());
  return liste;
}

Hata smsGelenKilitli(Santral& s, const std::shared_ptr<Baglanti>& b, const Mesaj& m) {
  if (!anaMi(s, *b)) return "yalnız ana telefon";
  if (m.hat < 1 || m.hat > kHatSayisi || m.numara.empty() || !enFazlaKarakter(m.numara, kGelenNumaraSiniri) ||
      !enFazlaKarakter(m.metin, 5000))
    return "geçersiz SMS";
  SMS sms;
  // Raised after the checks, so a refused message uses up no number.
  sms.no = "s" + std::to_string(++s.hatAlani.smsSayac);
  sms.zaman = m.zaman > 0 ? m.zaman : simdiMs(s);
  sms.yon = "gelen";
  sms.hat = m.hat;
  sms.numara = m.numara;
  sms.metin = m.metin;
  sms.kod = m.kodSms || kodMu(m.metin);
  smsYazKilitli(s, sms);
  s.gunluk("SMS geldi: hat {}{}", sms.hat, sms.kod ? " (doğrulama kodu)" : "");
  smsDagitKilitli(s, sms);
  return {};
}

Hata smsGonderKilitli(Santral& s, const std::shared_ptr<Baglanti>& b, int hat, const std::string& numara,
                      const std::string& metin) {
  // A device no longer in the settings gives null and goes on with a default Izin, not as the main
  // phone.
  const Cihaz* c = s.cihazBulKilitli(b->cihazId);
  auto no = smsYollaKilitli(s, b->cihazId, c && c->ana, hat, numara, metin, c ? c->izin : Izin{});
  return no ? Hata{} : no.error();
}

Sonuc<std::string> smsYollaKilitli(Santral& s, const std::string& gonderen, bool ana, int hat,
                                   const std::string& numaraHam, const std::string& metinHam, const Izin& izin) {
  auto red = [&](Hata h) {
    s.gunluk("SMS reddedildi: {} (hat {}): {}", gonderen, hat, h.mesaj);
    return basarisiz(std::move(h));
  };
  if (!izin.sms && !ana) return red("bu cihazın SMS izni yok");
  if (hat < 1 || hat > kHatSayisi) return red("geçersiz hat");
  // Line access applies to known devices only; for a sender such as "MCP" the lookup finds nothing
  // and the check is passed over.
  if (s.cihazBulKilitli(gonderen) && !s.hatAcikKilitli(gonderen, hat))
    return red(fmt::format("bu cihaz {}. hattı kullanamaz", hat));
  // An empty list means that no lines are known, and then the line is not checked against it.
  if (!s.hatAlani.hatlar.empty() &&
      std::none_of(s.hatAlani.hatlar.begin(), s.hatAlani.hatlar.end(), [&](const HatBilgi& h) { return h.no == hat; }))
    return red(fmt::format("ana telefonda {}. hat yok", hat));

  const std::string numara = boslukKirp(numaraHam);
  const std::string metin = boslukKirp(metinHam);
  if (!numaraGecerli(numara)) return red("geçersiz numara");
  if (metin.empty() || !enFazlaKarakter(metin, 1000)) return red("mesaj 1-1000 harf olmalı");

  // Classified without spaces, so "1 1 2" counts as the emergency number 112, while the record
  // keeps the spaces.
  std::string bitisik = numara;
  std::erase(bitisik, ' ');
  const std::string sinif = numaraTuru(bitisik);
  if (sinif == "acil") return red("acil numaraya SMS gönderilmez");
  if (sinif == "ozel" && !izin.ozelNumara) return red("bu cihazın 0900'lü ve kısa numaralara izni yok");
  if (sinif == "yurt_disi" && !izin.yurtDisi) return red("bu cihazın yurt dışı izni yok");

  // Has to come before the comparison: after midnight the count of the day before must not use up
  // the new day's limit.
  bugunKullanimKilitli(s);
  if (s.ayarAlani.ayar.gunlukSms >= 1 && s.ayarAlani.kullanim.sms >= s.ayarAlani.ayar.gunlukSms) return red("günlük SMS sınırı doldu");

  auto anaBag = anaBaglantiKilitli(s);
  if (!anaBag) return red("ana telefon bağlı değil");

  SMS sms;
  // Stays used up when gonder fails below, so identifiers can have gaps.
  sms.no = "s" + std::to_string(++s.hatAlani.smsSayac);
  sms.zaman = simdiMs(s);
  sms.yon = "giden";
  sms.hat = hat;
  sms.numara = numara;
  sms.metin = metin;
  sms.kimden = gonderen;
  sms.durum = "bekliyor";

  // Handed over first: a main phone whose queue is full is disconnected by gonder, and
  // the SMS would otherwise wait forever as "bekliyor" and count against the limit.
  Mesaj yolla = mesaj("sms_yolla");
  yolla.sms = sms;
  if (!anaBag->gonder(std::move(yolla))) return red("ana telefon bağlı değil");

  s.ayarAlani.kullanim.sms++;
  kullanimYazKilitli(s);
  smsYazKilitli(s, sms);
  s.gunluk("SMS gönderiliyor: {} (hat {})", gonderen, hat);
  smsDagitKilitli(s, sms);
  return sms.no;
}

Hata smsSonucKilitli(Santral& s, const std::shared_ptr<Baglanti>& b, const std::string& no,
                     const std::string& durum) {
  if (!anaMi(s, *b)) return "yalnız ana telefon";
  // Searches memory only, so an SMS pushed out by kSmsBellek newer ones is no longer found. A
  // received SMS has the same kind of identifier and must not match.
  auto it = std::find_if(s.hatAlani.smsler.rbegin(), s.hatAlani.smsler.rend(),
                         [&](const SMS& x) { return x.no == no && x.yon == "giden"; });
  if (it == s.hatAlani.smsler.rend()) return "böyle bir SMS yok";
  if (durum != "gitti" && !durum.starts_with("hata")) return "geçersiz SMS durumu";
  // A copy is changed, so that the stored record and the file line are both updated in
  // smsYazKilitli.
  SMS sms = *it;
  sms.durum = durum;
  smsYazKilitli(s, sms);
  smsDagitKilitli(s, sms);
  return {};
}

}  // namespace santral
