/*
 * Answers the HTTP requests with which the owner's window and AI agents manage the exchange on
 * this computer. `basliktanYanit` decides from the headers alone: it refuses a request, serves a
 * window file, accepts the phone's WebSocket, or returns nothing when a route is to handle it.
 * `yonetimIsle` repeats those checks once the body is there and calls the route's handler from the
 * table. Handlers decode the body, run the operation and, for the owner's changes, write the audit
 * trail. Session keys live in the exchange's settings area and are read and added under `s.mu`;
 * slow or outside work is kept out of that lock.
 */
#include "santral/yonetim.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <expected>
#include <thread>

#include <openssl/crypto.h>

#include <fmt/format.h>

#include "santral/ajan_anahtari.h"
#include "santral/arayuz.h"
#include "santral/denetim.h"
#include "santral/dosyalar.h"
#include "santral/durum.h"
#include "santral/esleme.h"
#include "santral/karsilama_ses.h"
#include "santral/mcp.h"
#include "santral/santral.h"
#include "santral/temel/bicim.h"
#include "santral/tasima.h"
#include "santral/temel/kodlama.h"
#include "santral/ws_cerceve.h"
#include "santral/yapayzeka.h"
#include "santral/yonetim_ayar.h"
#include "santral/temel/harf.h"

namespace santral {
namespace {

// The two limits are defined apart but have to agree; the build stops if one of them is changed
// alone.
static_assert(kEnBuyukGovde == kYuklemeSiniri);

constexpr const char* kIcerikJson = "application/json; charset=utf-8";

// ---- replies ----

Yanit metinYaniti(int durum, const std::string& metin) {
  Yanit y;
  y.durum = durum;
  y.basligiKoy("Content-Type", "text/plain; charset=utf-8");
  y.basligiKoy("X-Content-Type-Options", "nosniff");
  y.govde = metin + "\n";
  return y;
}

Yanit jsonYaniti(const Json& sonuc) {
  Yanit y;
  y.basligiKoy("Content-Type", kIcerikJson);
  // With `replace`, bytes that are not valid UTF-8, as a file name may hold, come out as the
  // replacement character. The default handling would throw and the request would get no reply.
  y.govde = sonuc.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  return y;
}

Yanit hataYaniti(const Hata& h) {
  Yanit y = jsonYaniti(Json{{"hata", h.mesaj}});
  y.durum = 400;
  return y;
}

Yanit tamamYaniti() { return jsonYaniti(Json{{"tamam", true}}); }

// An operation's result as the common JSON reply.
Yanit yanit(const Hata& h) { return h ? hataYaniti(h) : tamamYaniti(); }

// Put on after the reply is built. `basligiKoy` replaces a header of the same name, so these
// values win over a handler's and none appears twice. `no-store` matters because some replies
// carry a key.
void guvenlikBasliklari(Yanit& y) {
  y.basligiKoy("Content-Security-Policy",
               "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; media-src "
               "'self' blob:; connect-src 'self'; font-src 'self'; frame-ancestors 'none'; base-uri 'none'; "
               "form-action 'none'");
  y.basligiKoy("X-Content-Type-Options", "nosniff");
  y.basligiKoy("X-Frame-Options", "DENY");
  y.basligiKoy("Referrer-Policy", "no-referrer");
  y.basligiKoy("Cache-Control", "no-store");
  y.basligiKoy("Cross-Origin-Opener-Policy", "same-origin");
  y.basligiKoy("Cross-Origin-Resource-Policy", "same-origin");
}

// Decodes a JSON body read through `sinir` bytes.
template <class T>
Hata govdeCoz(const Istek& i, T& hedef, std::size_t sinir = kJsonGovdeSiniri) {
  // A body that passed the limit is refused and not parsed, since it may be cut short. The size is
  // compared as well, for a caller that gives a smaller `sinir` than the reader used.
  if (i.govdeTasti || i.govde.size() > sinir) return "istek gövdesi çok büyük";
  return jsonOku(i.govde, hedef);
}

const std::string& baslik(const Istek& i, const std::string& ad) {
  // Static, so the reference returned for a missing header stays valid after the call; callers
  // keep it and take views of it. Names are matched exactly, and lower case is what the callers
  // here pass.
  static const std::string yok;
  auto it = i.baslik.find(ad);
  return it == i.baslik.end() ? yok : it->second;
}

// ---- outer checks ----

bool loopbackMi(const std::string& ip) {
  if (ip == "::1") return true;
  std::string v4 = ip.starts_with("::ffff:") ? ip.substr(7) : ip;
  unsigned a = 0;
  auto [son, ec] = std::from_chars(v4.data(), v4.data() + v4.size(), a);
  return ec == std::errc() && son != v4.data() + v4.size() && *son == '.' && a == 127 &&
         std::count(v4.begin(), v4.end(), '.') == 3;
}

// The Host must be one of two names with a numeric port: "localhost:8080" passes, "localhost" and
// "[::1]:8080" do not. A web page whose own name was made to resolve to this computer sends that
// name here and is refused.
bool hostGecerli(const std::string& host) {
  auto p = host.rfind(':');
  if (p == std::string::npos) return false;
  std::string ad = host.substr(0, p), kapi = host.substr(p + 1);
  if (kapi.empty() || kapi.find_first_not_of("0123456789") != std::string::npos) return false;
  return ad == "127.0.0.1" || ad == "localhost";
}

std::string kimlikBilgisi(const Istek& i) {
  std::string a = baslik(i, "authorization");
  if (a.starts_with("Bearer ")) a.erase(0, 7);
  return a;
}

bool jetonEsit(const std::string& verilen, const std::string& jeton) {
  // An empty token must match nothing, or a request without a key would equal it. The sizes are
  // compared first because CRYPTO_memcmp reads the same length from both; its running time does
  // not tell where the first difference is.
  return !jeton.empty() && verilen.size() == jeton.size() &&
         CRYPTO_memcmp(verilen.data(), jeton.data(), jeton.size()) == 0;
}

// Who sent a request: the owner (the management token or a window session key), an agent
// (one of its own keys), or nobody known.
struct Arayan {
  enum class Tur { yok, sahip, ajan } tur = Tur::yok;
  std::string ajan;  // the agent key's name
  // The audit trail's `kim`.
  std::string kim() const { return tur == Tur::ajan ? ajanKimligi(ajan) : std::string(kSahip); }
};

// Tries the window sessions, then the agent keys, then the management token. The agent lookup runs
// just for a key with the agents' prefix, and by digest. Both lookups share one hold of the lock,
// while the digest and the token comparison stay outside it.
Arayan arayanBul(Santral& s, const Istek& i) {
  const std::string kimlik = kimlikBilgisi(i);
  if (kimlik.empty()) return {};
  // Only the digest of an agent key is kept; it is computed before the lock is taken.
  const std::string ozet = kimlik.starts_with(kAjanAnahtarOneki) ? ajanAnahtariOzeti(kimlik) : std::string();
  {
    KilitTut k(s.mu);
    if (s.ayarAlani.oturum.contains(kimlik)) return {Arayan::Tur::sahip, {}};
    if (!ozet.empty())
      if (auto ad = ajanBulKilitli(s, ozet)) return {Arayan::Tur::ajan, std::move(*ad)};
  }
  if (jetonEsit(kimlik, s.yonetimJetonu())) return {Arayan::Tur::sahip, {}};
  return {};
}

// An owner's action in the audit trail; the reply is the common one for its result.
Yanit denetlenen(Santral& s, std::string_view ne, const Hata& h) {
  // `h` is the result of an operation that has already run, so failures are written down as well
  // as successes. The actor is fixed as the owner, because `icDenetim` lets agent keys reach
  // nothing but /mcp.
  denetimYaz(s, kSahip, ne, denetimSonucu(h));
  return yanit(h);
}

// The window's files: "/", "/arayuz/..." -> embedded "arayuz/<name>".
Yanit arayuzSun(const std::string& yol) {
  // The callers' paths start with "/", which is cut off here: "/" gives "index.html" and
  // "/arayuz/a.js" gives "a.js". The name is looked up in the embedded table and not on disk, so a
  // path with ".." simply finds no entry.
  std::string ad = yol.substr(1);
  if (ad.empty()) ad = "index.html";
  if (ad.starts_with("arayuz/")) ad.erase(0, 7);
  const auto& dosyalar = arayuzDosyalari();
  auto it = dosyalar.find("arayuz/" + ad);
  if (it == dosyalar.end()) return metinYaniti(404, "404 page not found");
  std::string uzanti;
  auto nokta = ad.rfind('.'), bolu = ad.find_last_of("/\\");
  if (nokta != std::string::npos && (bolu == std::string::npos || nokta > bolu)) uzanti = ad.substr(nokta);
  static const std::map<std::string, std::string> turler{{".html", "text/html; charset=utf-8"},
                                                          {".css", "text/css; charset=utf-8"},
                                                          {".js", "text/javascript; charset=utf-8"},
                                                          {".png", "image/png"},
                                                          {".txt", "text/plain; charset=utf-8"}};
  auto tur = turler.find(uzanti);
  Yanit y;
  y.basligiKoy("Content-Type", tur == turler.end() ? "application/octet-stream" : tur->second);
  y.govde = std::string(it->second);
  return y;
}

// ---- the computer's phone link ----

// The window offers the subprotocols "vemtar" and its session key: the last offered name
// other than "vemtar".
std::string telefonAnahtari(const Istek& i) {
  // A browser's WebSocket cannot set an Authorization header, so the key travels as a subprotocol.
  // "vemtar, abc" is split at the comma, trimmed and gives "abc"; an empty result means no key was
  // offered.
  std::string anahtar;
  std::string_view kalan = baslik(i, "sec-websocket-protocol");
  for (;;) {
    const auto virgul = kalan.find(',');
    std::string_view parca = kalan.substr(0, virgul);
    const auto bas = parca.find_first_not_of(" \t");
    parca = bas == std::string_view::npos ? std::string_view{} : parca.substr(bas, parca.find_last_not_of(" \t") - bas + 1);
    if (!parca.empty() && parca != "vemtar") anahtar = parca;
    if (virgul == std::string_view::npos) break;
    kalan.remove_prefix(virgul + 1);
  }
  return anahtar;
}

// /v1/telefon: a window session key and the window's own Origin, then a WebSocket
// upgrade. The 101 reply marked `telefon`, or the refusal.
Yanit telefonIstegi(Santral& s, const Istek& i) {
  const std::string anahtar = telefonAnahtari(i);
  bool gecti = false;
  if (!anahtar.empty()) {
    KilitTut k(s.mu);
    gecti = s.ayarAlani.oturum.contains(anahtar);
  }
  // Browsers let a page of another site open a WebSocket here, so the Origin has to name this very
  // host. `basliktanYanit` has checked the Host before. The management token and agent keys are
  // not accepted on this path.
  if (!gecti || baslik(i, "origin") != "http://" + baslik(i, "host")) return metinYaniti(401, "oturum gerekli");
  const std::string& wsAnahtari = baslik(i, "sec-websocket-key");
  // "Connection" may be a list such as "keep-alive, Upgrade", so it is searched and not compared
  // whole; both headers are compared without regard to case.
  if (kucukHarf(baslik(i, "upgrade")) != "websocket" || kucukHarf(baslik(i, "connection")).find("upgrade") == std::string::npos ||
      baslik(i, "sec-websocket-version") != "13" || wsAnahtari.empty())
    return metinYaniti(400, "WebSocket gerekli");
  Yanit y;
  y.durum = 101;
  y.telefon = true;
  // The reply has to name one of the offered subprotocols, or the browser drops the connection. It
  // names "vemtar", so the session key is not sent back.
  y.baslik = {{"Upgrade", "websocket"},
              {"Connection", "Upgrade"},
              {"Sec-WebSocket-Accept", wsKabulDegeri(wsAnahtari)},
              {"Sec-WebSocket-Protocol", "vemtar"}};
  return y;
}

// ---- routes ----

using Isleyici = Yanit (*)(Santral& s, const Istek& i);

struct Rota {
  const char* yontem;
  const char* yol;
  Isleyici isle;
};

Yanit durumRotasi(Santral& s, const Istek&) {
  Durum d;
  {
    // The lock covers just the copy of the state; the pending move and the JSON encoding come
    // after it.
    KilitTut k(s.mu);
    d = durumKilitli(s);
  }
  d.tasima = tasimaBekleyen(s).has_value();
  return jsonYaniti(kodla(d));
}

Yanit oturumRotasi(Santral& s, const Istek& i) {
  // Asks for the management token itself. `arayanBul` also counts a window session as the owner,
  // and without this line one session key could make further ones.
  if (!jetonEsit(kimlikBilgisi(i), s.yonetimJetonu())) return metinYaniti(401, "jeton gerekli");
  return jsonYaniti(Json{{"anahtar", yeniOturum(s)}});
}

Yanit kapatRotasi(Santral& s, const Istek& i) {
  if (!jetonEsit(kimlikBilgisi(i), s.yonetimJetonu())) return metinYaniti(401, "jeton gerekli");
  if (!s.KapatIstegi) return metinYaniti(501, "kapatılamaz");
  s.gunluk("kurulum isteğiyle kapanıyor");
  denetimYaz(s, kSahip, "santrali kapatma", "tamam");
  Yanit y = tamamYaniti();
  // Kept in the reply instead of run here, since closing now would take the answer with it. The
  // thread waits 200 ms more so that the reply can leave. It is detached and holds a reference, so
  // the exchange must outlive it.
  y.sonra = [&s] {
    std::thread([&s] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      s.KapatIstegi();
    }).detach();
  };
  return y;
}

Yanit pencereRotasi(Santral& s, const Istek&) {
  Yanit y = tamamYaniti();
  if (s.PencereGoster) y.sonra = [&s] { std::thread([&s] { s.PencereGoster(); }).detach(); };
  return y;
}

Yanit ayarRotasi(Santral& s, const Istek&) { return jsonYaniti(kodla(anahtarsizAyar(s))); }

Yanit gecmisRotasi(Santral& s, const Istek& i) {
  auto sorgu = sorguCoz(i.sorguMetni);
  long long n = 1;
  if (auto it = sorgu.find("n"); it != sorgu.end()) {
    // The whole text has to be a number: "12x" and a value too large for the type fall back to 1.
    // The clamp then turns 0 into 1 and 5000 into 1000; it comes before the cast, where -3 would
    // become a huge size.
    auto [son, ec] = std::from_chars(it->second.data(), it->second.data() + it->second.size(), n);
    if (ec != std::errc() || son != it->second.data() + it->second.size()) n = 1;
  }
  n = std::clamp<long long>(n, 1, 1000);
  return jsonYaniti(kodla(s.gecmis(static_cast<std::size_t>(n))));
}

Yanit klasorSecRotasi(Santral& s, const Istek&) {
  if (!s.KlasorSec) return hataYaniti("klasör seçme penceresi yok; yolu elle yazın");
  auto yol = s.KlasorSec();
  if (!yol) return hataYaniti(yol.error());
  return jsonYaniti(Json{{"yol", *yol}});
}

struct ParmakIstegi {
  std::string parmak;
  static constexpr auto alanlar() { return std::make_tuple(alan("parmak", &ParmakIstegi::parmak)); }
};

struct KimlikIstegi {
  std::string id;
  static constexpr auto alanlar() { return std::make_tuple(alan("id", &KimlikIstegi::id)); }
};

struct YzAnahtarIstegi {
  std::string saglayici, anahtar;
  static constexpr auto alanlar() {
    return std::make_tuple(alan("saglayici", &YzAnahtarIstegi::saglayici), alan("anahtar", &YzAnahtarIstegi::anahtar));
  }
};

struct IzinIstegi {
  std::string id;
  Izin izin;
  static constexpr auto alanlar() { return std::make_tuple(alan("id", &IzinIstegi::id), alan("izin", &IzinIstegi::izin)); }
};

// Decodes the body as `T` and runs `islem` on it under the lock; the common JSON reply.
template <class T, class F>
Yanit kilitliIslem(Santral& s, const Istek& i, F islem) {
  T istek;
  if (Hata h = govdeCoz(i, istek)) return hataYaniti(h);
  KilitTut k(s.mu);
  return yanit(islem(istek));
}

Yanit reddetRotasi(Santral& s, const Istek& i) {
  ParmakIstegi r;
  if (Hata h = govdeCoz(i, r)) return hataYaniti(h);
  Hata h;
  {
    KilitTut k(s.mu);
    // The result is carried out of the block so that the audit trail is written after the lock has
    // been released.
    h = reddetBekleyenKilitli(s, r.parmak);
  }
  return denetlenen(s, "bekleyen cihazı reddetme: " + r.parmak, h);
}

// Decodes the body as `T` and runs `islem` on it; `islem` takes the locks it needs.
template <class T, class F>
Yanit kilitsizIslem(const Istek& i, F islem) {
  T istek;
  if (Hata h = govdeCoz(i, istek)) return hataYaniti(h);
  return yanit(islem(istek));
}

Yanit onaylaRotasi(Santral& s, const Istek& i) {
  OnayIstegi r;
  if (Hata h = govdeCoz(i, r)) return hataYaniti(h);
  return denetlenen(s, fmt::format("cihaz onayı: {} {} ({}{})", r.id, r.ad, r.parmak, r.ana ? ", ana telefon" : ""),
                    onayla(s, r));
}

Yanit silRotasi(Santral& s, const Istek& i) {
  KimlikIstegi r;
  if (Hata h = govdeCoz(i, r)) return hataYaniti(h);
  return denetlenen(s, "cihaz silme: " + r.id, cihazSil(s, r.id));
}

Yanit izinRotasi(Santral& s, const Istek& i) {
  IzinIstegi r;
  if (Hata h = govdeCoz(i, r)) return hataYaniti(h);
  return denetlenen(s, fmt::format("izin değişikliği: {} {}", r.id, artiV(r.izin)), izinVer(s, r.id, r.izin));
}

// The vault has its own lock and is written without the exchange's.
Yanit yzAnahtarRotasi(Santral& s, const Istek& i) {
  YzAnahtarIstegi r;
  if (Hata h = govdeCoz(i, r)) return hataYaniti(h);
  // The trail gets the provider and whether the key was stored or deleted, which an empty key asks
  // for, but not the key.
  return denetlenen(s, fmt::format("yapay zekâ sağlayıcı anahtarı {}: {}", r.anahtar.empty() ? "silme" : "kaydetme", r.saglayici),
                    yzAnahtarYaz(s, r.saglayici, r.anahtar));
}

// "ayar değişikliği (k1, k2, ...)": the top-level keys of a settings body.
std::string ayarDegisikligi(std::string_view govde) {
  Json j;
  if (jsonAyristir(govde, j)) return "ayar değişikliği";
  return "ayar değişikliği" + ayarAnahtarlari(j);
}

Yanit ayarDegistirRotasi(Santral& s, const Istek& i) {
  // `ayarDegistir` takes the raw text and not a decoded type, so the size check that `govdeCoz`
  // would make is done here.
  if (i.govdeTasti || i.govde.size() > kJsonGovdeSiniri) return hataYaniti("istek gövdesi çok büyük");
  return denetlenen(s, ayarDegisikligi(i.govde), ayarDegistir(s, i.govde));
}

// ---- the agents' keys and the audit trail ----

struct AdIstegi {
  std::string ad;
  static constexpr auto alanlar() { return std::make_tuple(alan("ad", &AdIstegi::ad)); }
};

Yanit ajanAnahtarlariRotasi(Santral& s, const Istek&) {
  Json liste = Json::array();
  for (const AjanAnahtari& a : ajanAnahtarlari(s)) liste.push_back(Json{{"ad", a.ad}, {"zaman", a.zaman}});
  return jsonYaniti(Json{{"anahtarlar", std::move(liste)}});
}

// The key is in this reply only: the exchange keeps its digest.
Yanit ajanAnahtariRotasi(Santral& s, const Istek& i) {
  AdIstegi r;
  if (Hata h = govdeCoz(i, r)) return hataYaniti(h);
  auto anahtar = ajanAnahtariOlustur(s, r.ad);
  denetimYaz(s, kSahip, "ajan anahtarı oluşturma: " + r.ad, denetimSonucu(anahtar ? Hata() : anahtar.error()));
  if (!anahtar) return hataYaniti(anahtar.error());
  // The reply gives the name in the form `ajanAdiDenetle` returns, which may differ from what was
  // typed.
  auto ad = ajanAdiDenetle(r.ad);
  return jsonYaniti(Json{{"ad", ad ? *ad : r.ad}, {"anahtar", *anahtar}});
}

Yanit ajanAnahtariSilRotasi(Santral& s, const Istek& i) {
  AdIstegi r;
  if (Hata h = govdeCoz(i, r)) return hataYaniti(h);
  return denetlenen(s, "ajan anahtarı iptali: " + r.ad, ajanAnahtariSil(s, r.ad));
}

Yanit denetimRotasi(Santral& s, const Istek& i) {
  auto sorgu = sorguCoz(i.sorguMetni);
  long long n = 200;
  if (auto it = sorgu.find("n"); it != sorgu.end()) {
    auto [son, ec] = std::from_chars(it->second.data(), it->second.data() + it->second.size(), n);
    if (ec != std::errc() || son != it->second.data() + it->second.size()) n = 200;
  }
  n = std::clamp<long long>(n, 1, 1000);
  return jsonYaniti(kodla(denetimKayitlari(s, static_cast<std::size_t>(n))));
}

// JSON-RPC for AI assistants: a notification is answered 202 with no body. The caller is
// looked up again: a key revoked since the header was read opens nothing.
Yanit mcpRotasi(Santral& s, const Istek& i) {
  const Arayan arayan = arayanBul(s, i);
  if (arayan.tur == Arayan::Tur::yok) return metinYaniti(401, "jeton gerekli");
  // The overflow flag goes along, so that a body too large is answered by the MCP side in its own
  // form. The caller's name is passed on for the audit trail.
  McpYaniti m = mcpIsle(s, i.govde, i.govdeTasti, arayan.kim());
  Yanit y;
  y.durum = m.durum;
  if (m.durum == 200) y.basligiKoy("Content-Type", kIcerikJson);
  y.govde = std::move(m.govde);
  return y;
}

Yanit eslesmeRotasi(Santral& s, const Istek&) { return jsonYaniti(kodla(eslemeTeklifi(s))); }

// ---- moving an exchange here from the main phone ----

// A move code and its offer, in the pairing offer's form.
Yanit tasimaKoduRotasi(Santral& s, const Istek&) {
  Yanit y = jsonYaniti(kodla(tasimaTeklifi(s)));
  denetimYaz(s, kSahip, "taşıma kodu oluşturma", "tamam");
  return y;
}

struct TasimaBekleyen {
  bool bekliyor = false;
  std::optional<TasimaOzeti> ozet;
  static constexpr auto alanlar() {
    return std::make_tuple(alan("bekliyor", &TasimaBekleyen::bekliyor), alan("ozet", &TasimaBekleyen::ozet));
  }
};

Yanit tasimaRotasi(Santral& s, const Istek&) {
  TasimaBekleyen b;
  b.ozet = tasimaBekleyen(s);
  b.bekliyor = b.ozet.has_value();
  return jsonYaniti(kodla(b));
}

struct TasimaKarariIstegi {
  // Optional, so that a missing answer can be told from `false`. With a plain bool, an empty
  // object {} would count as calling off the move.
  std::optional<bool> onay;
  static constexpr auto alanlar() { return std::make_tuple(alan("onay", &TasimaKarariIstegi::onay)); }
};

Yanit tasimaKarariRotasi(Santral& s, const Istek& i) {
  TasimaKarariIstegi istek;
  if (Hata h = govdeCoz(i, istek)) return hataYaniti(h);
  if (!istek.onay) return hataYaniti("onay gerekli (true: taşı, false: vazgeç)");
  return denetlenen(s, *istek.onay ? "taşıma onayı" : "taşımadan vazgeçme", tasimaKarari(s, *istek.onay));
}

Yanit dosyalarRotasi(Santral& s, const Istek& i) {
  // The map is a temporary that lives until the end of this statement. Its `[]` gives an empty
  // text when "tur" is missing, so `dosyalar` decides about that case.
  auto liste = dosyalar(s, sorguCoz(i.sorguMetni)["tur"]);
  if (!liste) return hataYaniti(liste.error());
  return jsonYaniti(kodla(*liste));
}

// One recording or voicemail, with byte ranges and conditional requests.
Yanit dosyaRotasi(Santral& s, const Istek& i) {
  auto sorgu = sorguCoz(i.sorguMetni);
  auto dosya = dosyaAc(s, sorgu["tur"], sorgu["ad"]);
  if (!dosya) {
    switch (dosya.error().tur()) {
      case HataTuru::gecersiz: return hataYaniti("geçersiz dosya");
      case HataTuru::yok: return metinYaniti(404, "404 page not found");
      case HataTuru::izin: return metinYaniti(403, "403 Forbidden");
      default: return metinYaniti(500, "500 Internal Server Error");
    }
  }
  // A missing header comes as the static empty text of `baslik`, so these views stay valid too.
  KosulluIstek kosul{i.yontem,
                     baslik(i, "range"),
                     baslik(i, "if-range"),
                     baslik(i, "if-none-match"),
                     baslik(i, "if-modified-since"),
                     baslik(i, "if-match"),
                     baslik(i, "if-unmodified-since")};
  // The views point into the request's headers, which outlive the decision.
  SunumKarari karar = sunumKarari(kosul, dosya->boy(), dosya->degisme());
  Yanit y;
  y.durum = karar.durum;
  if (karar.durum == 416) y = metinYaniti(416, "istenen aralık dosyada yok");
  y.basligiKoy("Content-Type", "audio/wav");
  for (const auto& [ad, deger] : karar.basliklar) y.basligiKoy(ad, deger);
  // With a body to send, the open file passes to the reply together with the first byte and the
  // length of the part. Otherwise, as for HEAD or an unchanged file, it stays with `dosya` and is
  // closed on return.
  if (karar.govde) {
    y.bas = karar.bas;
    y.uzunluk = karar.uzunluk;
    y.dosya = dosya->birak();
  }
  return y;
}

Yanit muzikRotasi(Santral& s, const Istek&) {
  Baytlar wav = muzikWAV(s);
  Yanit y;
  y.basligiKoy("Content-Type", "audio/wav");
  y.govde.assign(wav.begin(), wav.end());
  return y;
}

Yanit muzikYukleRotasi(Santral& s, const Istek& i) { return denetlenen(s, "bekletme müziği yükleme", muzikYukle(s, i.govde)); }

// ---- greeting sounds ----

Yanit karsilamaSesRotasi(Santral& s, const Istek& i) {
  auto sorgu = sorguCoz(i.sorguMetni);
  auto wav = karsilamaSesWAV(s, sorgu["hat"], sorgu["tur"]);
  if (!wav || !*wav) return metinYaniti(404, "ses yok");
  Yanit y;
  y.basligiKoy("Content-Type", "audio/wav");
  y.govde.assign((*wav)->begin(), (*wav)->end());
  return y;
}

Yanit karsilamaSesYukleRotasi(Santral& s, const Istek& i) {
  auto sorgu = sorguCoz(i.sorguMetni);
  return denetlenen(s, fmt::format("karşılama sesi yükleme: hat {} {}", sorgu["hat"], sorgu["tur"]),
                    karsilamaSesYukle(s, sorgu["hat"], sorgu["tur"], i.govde));
}

// {"hat": line or number word, "tur": kind}; the line may come as a number or a text.
struct SesSilIstegi {
  HamJson hat;
  std::string tur;
  static constexpr auto alanlar() { return std::make_tuple(alan("hat", &SesSilIstegi::hat), alan("tur", &SesSilIstegi::tur)); }
};

Yanit karsilamaSilRotasi(Santral& s, const Istek& i) {
  constexpr std::size_t kSinir = kSesSilGovdeSiniri;
  SesSilIstegi istek;
  std::string hat;
  Json ham;
  bool bozuk = i.govdeTasti || bool(jsonOku(std::string_view(i.govde).substr(0, kSinir), istek));
  if (!bozuk && !istek.hat.metin.empty()) {
    // `hat` holds the raw JSON of the field, which is parsed on its own: 1 and "1" both give "1",
    // and null or a missing field gives an empty text. A value such as 1.5, true or a list makes
    // the request bad.
    bozuk = bool(jsonAyristir(istek.hat.metin, ham));
    if (ham.is_string()) hat = ham.get<std::string>();
    else if (ham.is_number_integer()) hat = ham.dump();
    else if (!ham.is_null()) bozuk = true;
  }
  if (bozuk) return metinYaniti(400, "bozuk istek");
  return denetlenen(s, fmt::format("karşılama sesi silme: hat {} {}", hat, istek.tur), karsilamaSesSil(s, hat, istek.tur));
}

Yanit karsilamaSesleriRotasi(Santral& s, const Istek&) {
  auto sesler = karsilamaSesleri(s);
  return jsonYaniti(kodla(std::map<std::string, double>(sesler.begin(), sesler.end())));
}

// In registration order.
const std::vector<Rota>& rotalar() {
  // Built once and then constant, so the pointers that `rotaBul` returns into it stay valid. A
  // path with two methods has two rows, and paths are matched whole, without patterns.
  static const std::vector<Rota> tablo{
      {"GET", "/v1/durum", durumRotasi},
      {"POST", "/v1/eslesme", eslesmeRotasi},
      {"POST", "/v1/reddet", reddetRotasi},
      {"POST", "/v1/oturum", oturumRotasi},
      {"POST", "/v1/kapat", kapatRotasi},
      {"POST", "/v1/pencere", pencereRotasi},
      {"GET", "/v1/ayar", ayarRotasi},
      {"GET", "/v1/gecmis", gecmisRotasi},
      {"GET", "/v1/dosyalar", dosyalarRotasi},
      {"GET", "/v1/dosya", dosyaRotasi},
      {"GET", "/v1/muzik", muzikRotasi},
      {"POST", "/v1/muzik", muzikYukleRotasi},
      {"GET", "/v1/karsilama_ses", karsilamaSesRotasi},
      {"POST", "/v1/karsilama_ses", karsilamaSesYukleRotasi},
      {"POST", "/v1/karsilama_sil", karsilamaSilRotasi},
      {"GET", "/v1/karsilama_sesleri", karsilamaSesleriRotasi},
      {"POST", "/v1/klasor_sec", klasorSecRotasi},
      {"POST", "/v1/onayla", onaylaRotasi},
      {"POST", "/v1/sil", silRotasi},
      {"POST", "/v1/izin", izinRotasi},
      {"POST", "/mcp", mcpRotasi},
      {"POST", "/v1/ayar", ayarDegistirRotasi},
      {"POST", "/v1/yz_anahtar", yzAnahtarRotasi},
      {"GET", "/v1/ajan_anahtarlari", ajanAnahtarlariRotasi},
      {"POST", "/v1/ajan_anahtari", ajanAnahtariRotasi},
      {"POST", "/v1/ajan_anahtari_sil", ajanAnahtariSilRotasi},
      {"GET", "/v1/denetim", denetimRotasi},
      {"POST", "/v1/tasima_kodu", tasimaKoduRotasi},
      {"GET", "/v1/tasima", tasimaRotasi},
      {"POST", "/v1/tasima", tasimaKarariRotasi},
  };
  return tablo;
}

// The route for the request's path and method (a GET route also answers HEAD), or the
// reply when there is none.
std::expected<const Rota*, Yanit> rotaBul(const Istek& i) {
  // Collects the methods of the rows whose path fits but whose method does not. PUT /v1/ayar meets
  // the GET row, giving "GET, HEAD", then the POST row, giving "GET, HEAD, POST", and ends in 405
  // with that list. An empty list means that the path is unknown, hence 404.
  std::string izinli;
  for (const Rota& r : rotalar()) {
    if (i.yol != r.yol) continue;
    // `r.yontem` is a plain pointer; through the string_view its text is compared with "GET" and
    // not its address.
    if (i.yontem == r.yontem || (i.yontem == "HEAD" && std::string_view(r.yontem) == "GET")) return &r;
    if (!izinli.empty()) izinli += ", ";
    izinli += r.yontem;
    if (std::string_view(r.yontem) == "GET") izinli += ", HEAD";
  }
  if (izinli.empty()) return std::unexpected(metinYaniti(404, "404 page not found"));
  Yanit y = metinYaniti(405, "Method Not Allowed");
  y.basligiKoy("Allow", izinli);
  return std::unexpected(std::move(y));
}

// The two routes that take a WAV body.
bool wavYuklemesi(const Istek& i) {
  return i.yontem == "POST" && (i.yol == "/v1/muzik" || i.yol == "/v1/karsilama_ses");
}

// The checks after the Host check, up to the route lookup: a reply, or nothing when the
// route is to handle the request.
std::optional<Yanit> icDenetim(Santral& s, const Istek& i) {
  // The window's files need no key, because the page has to load before it can use one. What
  // follows asks for a key first, so an unknown path gives 401 and not 404 to a caller without
  // one.
  if (i.yontem == "GET" && (i.yol == "/" || i.yol.starts_with("/arayuz/"))) return arayuzSun(i.yol);
  const Arayan arayan = arayanBul(s, i);
  if (arayan.tur == Arayan::Tur::yok) return metinYaniti(401, "jeton gerekli");
  // An agent's key opens the MCP endpoint and nothing else: the owner's routes (settings,
  // devices, keys, files) stay the owner's.
  if (arayan.tur == Arayan::Tur::ajan && !(i.yontem == "POST" && i.yol == "/mcp"))
    return metinYaniti(403, "ajan anahtarı yalnız MCP için geçerli (POST /mcp); bu işlemi yalnız sahip yapar");
  // A form on another site can send a POST without asking, but not with the type application/json.
  // Requiring it keeps such forms out.
  if (i.yontem == "POST") {
    std::string tur = baslik(i, "content-type");
    // For the two uploads "audio/wav" is rewritten to the JSON type in this copy, so one check
    // serves both; an upload sent as JSON type passes as well. Other routes still refuse audio.
    if (wavYuklemesi(i))
      if (auto p = tur.find("audio/wav"); p != std::string::npos) tur.replace(p, 9, "application/json");
    if (!tur.starts_with("application/json")) return metinYaniti(415, "JSON gerekli");
  }
  auto rota = rotaBul(i);
  if (!rota) return std::move(rota.error());
  return std::nullopt;
}

}  // namespace

// Replaces the value of a header with the same name, otherwise adds it at the end. Names are
// compared by exact spelling, so callers have to write a header the same way each time.
void Yanit::basligiKoy(const std::string& ad, const std::string& deger) {
  for (auto& [a, d] : baslik)
    if (a == ad) {
      d = deger;
      return;
    }
  baslik.emplace_back(ad, deger);
}

std::string yeniOturum(Santral& s) {
  // 24 bytes give 32 characters without padding. The base64url alphabet also fits in a subprotocol
  // name, which is how the window hands this key to `telefonIstegi`. It is made before the lock is
  // taken.
  std::string anahtar = base64Url(rastgeleBaytlar(24));
  KilitTut k(s.mu);
  s.ayarAlani.oturum.insert(anahtar);
  return anahtar;
}

std::map<std::string, std::string> sorguCoz(const std::string& sorgu) {
  auto coz = [](std::string_view v) {
    std::string o;
    // Decodes "a+b%20c" to "a b c". A `%` without two hex digits after it is kept as it is, so
    // "100%" stays whole. The digits are checked first, so std::stoi cannot throw; the index then
    // skips them.
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (v[i] == '+') o += ' ';
      else if (v[i] == '%' && i + 2 < v.size() && std::isxdigit(static_cast<unsigned char>(v[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(v[i + 2]))) {
        o += static_cast<char>(std::stoi(std::string(v.substr(i + 1, 2)), nullptr, 16));
        i += 2;
      } else {
        o += v[i];
      }
    }
    return o;
  };
  std::map<std::string, std::string> o;
  std::string_view kalan = sorgu;
  while (!kalan.empty()) {
    auto amp = kalan.find('&');
    std::string_view parca = kalan.substr(0, amp);
    kalan = amp == std::string_view::npos ? std::string_view{} : kalan.substr(amp + 1);
    if (parca.empty()) continue;
    // Parts are split before they are decoded, so an encoded `&` or `=` stays inside its value. A
    // part without `=` becomes a name with an empty value.
    auto esit = parca.find('=');
    std::string ad = coz(parca.substr(0, esit));
    std::string deger = esit == std::string_view::npos ? "" : coz(parca.substr(esit + 1));
    o.emplace(std::move(ad), std::move(deger));  // the first value wins
  }
  return o;
}

// Depends on method and path alone, so it can be asked before the body is read. Its path tests
// have to stay in step with the route table.
GovdeSiniri govdeSiniri(const Istek& i) {
  if (wavYuklemesi(i)) return {kYuklemeSiniri, true};
  if (i.yontem == "POST" && i.yol == "/v1/karsilama_sil") return {kSesSilGovdeSiniri, true};
  return {kJsonGovdeSiniri, false};
}

std::optional<Yanit> basliktanYanit(Santral& s, const Istek& i) {
  if (!loopbackMi(i.esAdresi)) return metinYaniti(403, "yalnız bu bilgisayardan");
  if (!hostGecerli(baslik(i, "host"))) return metinYaniti(403, "geçersiz Host");
  // Handled before `icDenetim`, which looks for the key in the Authorization header and would
  // answer 401. The accepted upgrade goes out without the page headers.
  if (i.yol == "/v1/telefon") {
    Yanit y = telefonIstegi(s, i);
    if (!y.telefon) guvenlikBasliklari(y);
    return y;
  }
  auto y = icDenetim(s, i);
  if (y) guvenlikBasliklari(*y);
  return y;
}

Yanit yonetimIsle(Santral& s, const Istek& i) {
  // The header checks run again in full, so a key revoked while the body was arriving is refused
  // here. When they return nothing, `rotaBul` has already found a route for this request, and the
  // next line relies on that when it uses the result unchecked. Keep the route lookup as the last
  // of those checks.
  if (auto y = basliktanYanit(s, i)) return std::move(*y);
  Yanit y = (*rotaBul(i))->isle(s, i);
  guvenlikBasliklari(y);
  return y;
}

}  // namespace santral
