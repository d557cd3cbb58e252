// Device sessions under the exchange's lock: registration, login, permission messages and
// release. The socket side of a session lives in oturum_ag.cpp.
#include <algorithm>
#include <charconv>
#include <chrono>

#include "santral/esleme.h"
#include "santral/santral.h"
#include "santral/temel/kodlama.h"

namespace santral {
namespace {

// A line number written as plain decimal ("1"); 0 for anything else.
int hatNumarasi(std::string_view metin) {
  int hat = 0;
  auto [son, ec] = std::from_chars(metin.data(), metin.data() + metin.size(), hat);
  // The round trip through to_string admits one spelling per number: "01" parses to 1 but prints
  // as "1", so it gives 0. A negative such as "-3" does pass, which is why callers also test for
  // hat > 0.
  if (ec != std::errc() || son != metin.data() + metin.size() || std::to_string(hat) != metin) return 0;
  return hat;
}

}  // namespace

void reddet(Baglanti& b, const std::string& neden) {
  Mesaj h = mesaj("hata");
  h.hata = neden;
  if (!b.gonder(std::move(h))) return;  // closed already
  // Queued behind the error rather than calling kapat(), since a closed connection hands its
  // sender nothing more and the reason would be lost.
  b.gonder(mesaj(kKapatIsareti));
}

// Takes the lock itself. At most 10 refusals are logged per clock minute, so a burst across a
// minute's end can log 20.
void Santral::redGunlukle(const std::string& neden, const std::string& adres) {
  using namespace std::chrono;
  std::int64_t dk = duration_cast<seconds>(system_clock::now().time_since_epoch()).count() / 60;
  KilitTut kilit(mu);
  if (dk != cihazAlani.redDk) {
    cihazAlani.redDk = dk;
    cihazAlani.redSay = 0;
  }
  if (++cihazAlani.redSay <= 10) gunluk("bağlantı reddedildi ({}): {}", neden, adres);
}

// The pointer leads into the settings' own list: use it only under the lock and before that list
// changes.
const Cihaz* Santral::cihazBulKilitli(const std::string& id) const {
  for (const Cihaz& c : ayarAlani.ayar.cihazlar)
    if (c.id == id) return &c;
  return nullptr;
}

bool Santral::hatAcikKilitli(const std::string& id, int hat) const {
  const Cihaz* c = cihazBulKilitli(id);
  if (!c) return false;
  if (c->ana || hat == 0) return true;
  auto erisim = ayarAlani.ayar.hatErisim.find(std::to_string(hat));
  if (erisim == ayarAlani.ayar.hatErisim.end()) return true;
  return std::find(erisim->second.begin(), erisim->second.end(), id) != erisim->second.end();
}

std::string Santral::eslemeKoduKilitli() {
  auto simdi = std::chrono::steady_clock::now();
  // Expired codes are cleared only when a new one is made, so kaydet() checks the expiry again.
  std::erase_if(cihazAlani.kodlar, [&](const auto& k) { return simdi > k.second; });
  std::string kod;
  do kod = base32(rastgeleBaytlar(10));
  while (cihazAlani.kodlar.contains(kod));
  cihazAlani.kodlar[kod] = simdi + std::chrono::seconds(300);
  return kod;
}

void Santral::kaydet(const std::shared_ptr<Baglanti>& b) {
  if (Telefonda) adresDosyasiniOku(*this);  // for the welcome message, read before the lock
  KilitTut kilit(mu);
  // A known key logs in at once, whatever code it sent.
  for (const Cihaz& c : ayarAlani.ayar.cihazlar) {
    if (c.anahtar == b->anahtar) {
      girisYapKilitli(b, c);
      return;
    }
  }
  auto kod = cihazAlani.kodlar.find(b->kod);
  if (b->kod.empty() || kod == cihazAlani.kodlar.end() || std::chrono::steady_clock::now() > kod->second) {
    gunluk("eşleme kodu geçersiz: {} ({}) {}", b->parmak, b->ad, b->ipYazi);
    reddet(*b, "eşleme kodu geçersiz ya da süresi geçmiş");
    return;
  }
  cihazAlani.kodlar.erase(kod);  // a code serves one device
  // A device that reconnects while waiting replaces its older connection and so isn't held to the
  // limit of 20.
  if (auto eski = cihazAlani.bekleyen.find(b->parmak); eski != cihazAlani.bekleyen.end()) {
    eski->second->kapat();
  } else if (cihazAlani.bekleyen.size() >= 20) {
    reddet(*b, "çok fazla onay bekleyen cihaz");
    return;
  }
  cihazAlani.bekleyen[b->parmak] = b;
  gunluk("onay bekleyen cihaz: {} ({}) {}", b->parmak, b->ad, b->ipYazi);
  Mesaj m = mesaj("onay_bekleniyor");
  m.parmak = b->parmak;
  b->gonder(std::move(m));
}

void Santral::girisYapKilitli(const std::shared_ptr<Baglanti>& b, const Cihaz& c) {
  if (auto eski = cihazAlani.baglar.find(c.id); eski != cihazAlani.baglar.end() && eski->second != b) {
    // A copy, because ayrilKilitli() erases the map entry that `eski` points to while still using
    // the connection. It must run before the new connection takes the slot, or the old one's legs
    // would stay in their calls.
    auto onceki = eski->second;
    onceki->kapat();
    ayrilKilitli(onceki);  // the newest connection wins
  }
  b->cihazId = c.id;
  if (c.ana) b->yedekAyarla(kAnaKuyrukYedegi);
  cihazAlani.baglar[c.id] = b;
  gunluk("cihaz bağlandı: {} {}", c.id, c.ad);
  // The welcome is the permission message under another name, so a device learns its lines and
  // rights at login.
  Mesaj m = izinMesajiKilitli(c);
  m.t = "hosgeldin";
  m.id = c.id;
  m.ad = c.ad;
  m.rol = c.ana ? "ana" : "sube";
  m.kayitYok = Telefonda;
  m.adresler = adresler(*this);
  b->gonder(std::move(m));
}

Mesaj Santral::izinMesajiKilitli(const Cihaz& c) const {
  Izin izin = c.izin;
  std::vector<int> hatNolari;
  // Until the main phone reports its lines, 1 and 2 are assumed; `hatlar` then stays empty.
  if (hatAlani.hatlar.empty()) hatNolari = {1, 2};
  else
    for (const HatBilgi& h : hatAlani.hatlar) hatNolari.push_back(h.no);

  Mesaj m = mesaj("izin");
  std::vector<int> gorunen;
  for (std::size_t i = 0; i < hatNolari.size(); ++i) {
    if (!hatAcikKilitli(c.id, hatNolari[i])) continue;
    gorunen.push_back(hatNolari[i]);
    if (!hatAlani.hatlar.empty()) m.hatlar.push_back(hatAlani.hatlar[i]);
  }
  for (const auto& [no, ad] : ayarAlani.ayar.hatAdlari)
    if (int hat = hatNumarasi(no); hat > 0 && hatAcikKilitli(c.id, hat)) m.hatAdlari[no] = ad;
  std::vector<int> izinli;
  for (int h : gorunen)
    if (c.izin.hatlar.empty() || std::find(c.izin.hatlar.begin(), c.izin.hatlar.end(), h) != c.izin.hatlar.end())
      izinli.push_back(h);
  izin.hatlar = izinli;
  // An empty list would otherwise read as no restriction, so the rights are switched off too.
  if (izinli.empty()) izin.disArama = izin.sms = false;
  m.izin = izin;
  for (const auto& [no, yon] : ayarAlani.ayar.smsYon)
    if (int hat = hatNumarasi(no); hat > 0 && std::find(yon.kod.begin(), yon.kod.end(), c.id) != yon.kod.end())
      m.kodHat.push_back(hat);
  std::sort(m.kodHat.begin(), m.kodHat.end());
  return m;
}

void Santral::izinleriYenileKilitli() {
  // A full queue closes its connection but leaves this map alone, so the loop stays valid.
  for (const auto& [id, b] : cihazAlani.baglar)
    if (const Cihaz* c = cihazBulKilitli(id)) b->gonder(izinMesajiKilitli(*c));
}

void Santral::ayril(const std::shared_ptr<Baglanti>& b) {
  KilitTut kilit(mu);
  ayrilKilitli(b);
}

void Santral::ayrilKilitli(const std::shared_ptr<Baglanti>& b) {
  // Runs once per connection: a replaced one comes here again when its reader ends.
  if (b->ayrildi) return;
  b->ayrildi = true;
  // The slot may already belong to a newer connection with the same fingerprint, so the connection
  // is compared too.
  if (auto w = cihazAlani.bekleyen.find(b->parmak); w != cihazAlani.bekleyen.end() && w->second == b) cihazAlani.bekleyen.erase(w);
  if (b->cihazId.empty()) return;
  auto g = cihazAlani.baglar.find(b->cihazId);
  if (g == cihazAlani.baglar.end() || g->second != b) return;
  cihazAlani.baglar.erase(g);
  gunluk("cihaz ayrıldı: {}", b->cihazId);
  // Its legs leave every call silently; the other parties are tidied as after a hang-up.
  for (Cagri* c : cagriListesiKilitli()) {
    bool ayrilan = false;
    // Walks a copy, so taking a leg out cannot upset the loop.
    auto kopya = c->bacaklar;
    for (const auto& bacak : kopya) {
      if (bacak->baglanti != b) continue;
      cikarKilitli(bacak, false);
      ayrilan = true;
    }
    if (ayrilan) toparlaKilitli(*c);
  }
}

}  // namespace santral
