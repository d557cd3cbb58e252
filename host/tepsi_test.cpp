// The tray icon on a private session bus (the tepsi_oturum_veriyolu ctest entry) against a
// stand-in tray host, and with no bus at all (tepsi_veriyolu_yok). Skipped elsewhere.
// Waits are bounded only so a fault fails instead of hanging; nothing here measures time.
#include "tepsi.h"

#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "santral/gecici_klasor.h"
#include "santral/temel/dosya.h"

namespace santral {
namespace {

using namespace std::chrono_literals;

constexpr const char* kIzleyici = "org.kde.StatusNotifierWatcher";
constexpr const char* kSoru =
    "Santral kapanırsa telefonlar birbirini ve dışarıyı arayamaz, gelen aramalar karşılanmaz.\n\n"
    "Yine de kapatılsın mı?";

// Polls `kosul` until it holds or a generous bound passes.
bool bekle(const std::function<bool()>& kosul) {
  for (auto son = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < son;) {
    if (kosul()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return kosul();
}

GDBusConnection* baglan() {
  GError* hata = nullptr;
  gchar* adres = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &hata);
  EXPECT_TRUE(adres) << (hata ? hata->message : "");
  GDBusConnection* c = g_dbus_connection_new_for_address_sync(
      adres,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &hata);
  EXPECT_TRUE(c) << (hata ? hata->message : "");
  g_free(adres);
  if (hata) g_error_free(hata);
  return c;
}

// A method call's reply, or nothing (with the error's text in `hataMetni`).
GVariant* cagir(GDBusConnection* c, const std::string& ad, const char* yol, const char* arayuz, const char* yontem,
                GVariant* parametre, std::string* hataMetni = nullptr) {
  GError* hata = nullptr;
  GVariant* v = g_dbus_connection_call_sync(c, ad.c_str(), yol, arayuz, yontem, parametre, nullptr,
                                            G_DBUS_CALL_FLAGS_NO_AUTO_START, 10'000, nullptr, &hata);
  if (hata) {
    if (hataMetni) *hataMetni = hata->message;
    g_error_free(hata);
  }
  return v;
}

// A property's value, or nothing when the object does not answer.
GVariant* ozellik(GDBusConnection* c, const std::string& ad, const char* yol, const char* arayuz, const char* ozellikAdi) {
  GVariant* v = cagir(c, ad, yol, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", arayuz, ozellikAdi));
  if (!v) return nullptr;
  GVariant* ic = nullptr;
  g_variant_get(v, "(v)", &ic);
  g_variant_unref(v);
  return ic;
}

std::string yazdir(GVariant* v) {
  gchar* s = g_variant_print(v, TRUE);
  std::string o = s;
  g_free(s);
  return o;
}

std::string metinOzelligi(GDBusConnection* c, const std::string& ad, const char* ozellikAdi) {
  GVariant* v = ozellik(c, ad, "/StatusNotifierItem", "org.kde.StatusNotifierItem", ozellikAdi);
  if (!v) return "<yok>";
  std::string s = g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(v, G_VARIANT_TYPE_OBJECT_PATH)
                      ? g_variant_get_string(v, nullptr)
                      : yazdir(v);
  g_variant_unref(v);
  return s;
}

bool adSahipli(GDBusConnection* c, const std::string& ad) {
  GVariant* v = cagir(c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                      g_variant_new("(s)", ad.c_str()));
  if (!v) return false;
  gboolean var = FALSE;
  g_variant_get(v, "(b)", &var);
  g_variant_unref(v);
  return var;
}

// A stand-in tray host: owns org.kde.StatusNotifierWatcher on a connection and a thread of
// its own; refuses the first `reddet` registrations (-1: every one).
class SahteIzleyici {
 public:
  explicit SahteIzleyici(int reddet = 0) : reddet_(reddet) {
    std::promise<void> hazir;
    is_ = std::thread([this, &hazir] { calis(hazir); });
    hazir.get_future().wait();
  }
  ~SahteIzleyici() {
    // Through the loop's context: the loop may not be running yet.
    GSource* s = g_idle_source_new();
    g_source_set_callback(s, [](gpointer d) { g_main_loop_quit(static_cast<GMainLoop*>(d)); return G_SOURCE_REMOVE; },
                          dongu_, nullptr);
    g_source_attach(s, baglam_);
    g_source_unref(s);
    is_.join();
  }

  int cagrilar() {
    std::lock_guard k(mu_);
    return cagri_;
  }
  std::vector<std::string> kayitlar() {
    std::lock_guard k(mu_);
    return kayit_;
  }
  // The item's bus name once it has registered.
  std::string oge() {
    EXPECT_TRUE(bekle([this] { return !kayitlar().empty(); })) << "simge kaydolmadı";
    auto k = kayitlar();
    return k.empty() ? "" : k.front();
  }

 private:
  void calis(std::promise<void>& hazir) {
    GMainContext* baglam = baglam_ = g_main_context_new();
    g_main_context_push_thread_default(baglam);
    dongu_ = g_main_loop_new(baglam, FALSE);
    GDBusConnection* c = baglan();
    GDBusNodeInfo* dugum = g_dbus_node_info_new_for_xml(
        R"(<node><interface name="org.kde.StatusNotifierWatcher">
             <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
           </interface></node>)",
        nullptr);
    static const GDBusInterfaceVTable tablo{&SahteIzleyici::cagri, nullptr, nullptr, {}};
    guint kayit = c ? g_dbus_connection_register_object(c, "/StatusNotifierWatcher", dugum->interfaces[0], &tablo, this,
                                                        nullptr, nullptr)
                    : 0;
    EXPECT_NE(kayit, 0u);
    GVariant* v = c ? cagir(c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                            g_variant_new("(su)", kIzleyici, 4u))  // do not queue
                    : nullptr;
    guint32 sonuc = 0;
    if (v) g_variant_get(v, "(u)", &sonuc), g_variant_unref(v);
    EXPECT_EQ(sonuc, 1u) << "izleyici adı alınamadı";
    hazir.set_value();
    g_main_loop_run(dongu_);
    if (c) {
      g_dbus_connection_unregister_object(c, kayit);
      g_dbus_connection_close_sync(c, nullptr, nullptr);
      g_object_unref(c);
    }
    g_dbus_node_info_unref(dugum);
    while (g_main_context_iteration(baglam, FALSE)) {
    }
    g_main_context_pop_thread_default(baglam);
    g_main_loop_unref(dongu_);
    g_main_context_unref(baglam);
  }

  static void cagri(GDBusConnection*, const gchar* gonderen, const gchar*, const gchar*, const gchar*, GVariant* p,
                    GDBusMethodInvocation* cagri, gpointer veri) {
    auto* t = static_cast<SahteIzleyici*>(veri);
    const char* servis = nullptr;
    g_variant_get(p, "(&s)", &servis);
    std::lock_guard k(t->mu_);
    ++t->cagri_;
    if (t->reddet_ < 0 || t->cagri_ <= t->reddet_) {
      g_dbus_method_invocation_return_dbus_error(cagri, "org.kde.StatusNotifierWatcher.Error", "reddedildi");
      return;
    }
    // The item names itself by the connection it is served from.
    EXPECT_STREQ(servis, gonderen);
    t->kayit_.push_back(servis);
    g_dbus_method_invocation_return_value(cagri, nullptr);
  }

  int reddet_;
  std::thread is_;
  GMainContext* baglam_ = nullptr;
  GMainLoop* dongu_ = nullptr;
  std::mutex mu_;
  int cagri_ = 0;
  std::vector<std::string> kayit_;
};

// What the tray's actions record. The raise and question actions run on threads the tray
// detaches, which may start after the test that caused them has ended: they hold this
// record, so it outlives them.
struct EylemKaydi {
  std::mutex mu;
  std::condition_variable cv;
  int gosterilen = 0;
  bool gosterBeklesin = false;  // the raise action waits until this is cleared
  std::vector<std::string> sorular;
  bool cevap = false;
  bool soruBeklesin = false;  // the question waits until this is cleared
  int kapatilan = 0;
  bool kapatirkenOgeYoktu = false;
  std::string oge;  // the item's bus name, for the close action's check
};

// The tray on its own thread with recording actions, and a client connection to poke it.
struct TepsiDuzeni {
  GeciciKlasor k;
  std::unique_ptr<Gunlukcu> gunluk = Gunlukcu::ac(k.yol(), kSantralOneki, false);
  GDBusConnection* istemci = baglan();

  std::shared_ptr<EylemKaydi> kayit = std::make_shared<EylemKaydi>();
  std::mutex& mu = kayit->mu;
  std::condition_variable& cv = kayit->cv;
  int& gosterilen = kayit->gosterilen;
  bool& gosterBeklesin = kayit->gosterBeklesin;
  std::vector<std::string>& sorular = kayit->sorular;
  bool& cevap = kayit->cevap;
  bool& soruBeklesin = kayit->soruBeklesin;
  int& kapatilan = kayit->kapatilan;
  bool& kapatirkenOgeYoktu = kayit->kapatirkenOgeYoktu;
  std::string& oge = kayit->oge;
  std::atomic<bool> dondu{false};
  std::jthread is;

  explicit TepsiDuzeni(std::chrono::milliseconds aralik = 2s) {
    TepsiEylemleri e{
        .goster =
            [k = kayit] {
              std::unique_lock l(k->mu);
              k->cv.wait(l, [&] { return !k->gosterBeklesin; });
              ++k->gosterilen;
            },
        .sor =
            [k = kayit](const std::string& soru) {
              std::unique_lock l(k->mu);
              k->sorular.push_back(soru);
              k->cv.wait(l, [&] { return !k->soruBeklesin; });
              return k->cevap;
            },
        .kapat =
            [this] {
              std::string ad;
              {
                std::lock_guard l(mu);
                ++kapatilan;
                ad = oge;
              }
              // The icon must already be off the bus when the exchange is closed. This runs
              // on the tray's loop, so an icon still exported would not answer: a call that
              // times out means it was still there; any other failure that it was gone.
              GError* hata = nullptr;
              GVariant* v = g_dbus_connection_call_sync(
                  istemci, ad.c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                  g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Status"), nullptr,
                  G_DBUS_CALL_FLAGS_NO_AUTO_START, 10'000, nullptr, &hata);
              std::lock_guard l(mu);
              kapatirkenOgeYoktu = v == nullptr && !g_error_matches(hata, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
              if (v) g_variant_unref(v);
              if (hata) g_error_free(hata);
            },
        .aralik = aralik,
    };
    is = std::jthread([this, e](std::stop_token dur) {
      tepsiCalistir(*gunluk, e, dur);
      dondu = true;
    });
  }
  ~TepsiDuzeni() {
    is.request_stop();
    birak();
    if (is.joinable()) is.join();
    if (istemci) g_object_unref(istemci);
  }

  void ogeyiTanit(const std::string& ad) {
    std::lock_guard l(mu);
    oge = ad;
  }
  template <typename F>
  auto oku(F f) {
    std::lock_guard l(mu);
    return f();
  }
  void birak() {
    {
      std::lock_guard l(mu);
      gosterBeklesin = soruBeklesin = false;
    }
    cv.notify_all();
  }
  std::string gunlukMetni() {
    gunluk->bosalt();
    return dosyaOku(k.yol() + "/gunluk.log").value_or("");
  }
  static int say(const std::string& metin, const std::string& parca) {
    int n = 0;
    for (auto i = metin.find(parca); i != std::string::npos; i = metin.find(parca, i + 1)) ++n;
    return n;
  }

  // A menu event; true when the menu accepted it.
  bool menuOlayi(int id, const char* olay = "clicked") {
    GVariant* v = cagir(istemci, oge, "/MenuBar", "com.canonical.dbusmenu", "Event",
                        g_variant_new("(isvu)", id, olay, g_variant_new_int32(0), 0u));
    if (v) g_variant_unref(v);
    return v != nullptr;
  }
};

class TepsiVeriyolu : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("KVX_TEPSI_VERIYOLU") == nullptr) GTEST_SKIP() << "needs the tepsi_oturum_veriyolu ctest entry";
  }
};

TEST_F(TepsiVeriyolu, KaydolurVeOzellikleriniVerir) {
  SahteIzleyici izleyici;
  TepsiDuzeni d;
  std::string oge = izleyici.oge();
  ASSERT_FALSE(oge.empty());
  struct {
    const char* ad;
    const char* beklenen;
  } durumlar[] = {{"Title", "K.V.X."},
                  {"Status", "Active"},
                  {"Category", "Communications"},
                  {"Menu", "/MenuBar"},
                  {"ItemIsMenu", "false"},
                  {"ToolTip", "('', @a(iiay) [], 'K.V.X. santral çalışıyor', '')"}};
  for (const auto& c : durumlar) EXPECT_EQ(metinOzelligi(d.istemci, oge, c.ad), c.beklenen) << c.ad;

  GVariant* p = ozellik(d.istemci, oge, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "IconPixmap");
  ASSERT_TRUE(p);
  ASSERT_GT(g_variant_n_children(p), 0u);
  bool opakVar = false;
  for (gsize i = 0; i < g_variant_n_children(p); ++i) {
    gint32 en = 0, boy = 0;
    GVariant* bayt = nullptr;
    g_variant_get_child(p, i, "(ii@ay)", &en, &boy, &bayt);
    gsize n = 0;
    const auto* b = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bayt, &n, 1));
    EXPECT_EQ(n, static_cast<gsize>(en) * boy * 4) << en;
    for (gsize j = 0; j < n; j += 4) opakVar = opakVar || b[j] == 255;
    g_variant_unref(bayt);
  }
  EXPECT_TRUE(opakVar) << "the icon is blank";
  g_variant_unref(p);
}

// Labels (or the separator) of the menu's items in order, from GetLayout.
std::vector<std::string> menuSatirlari(GVariant* duzen) {
  std::vector<std::string> satirlar;
  GVariant* kok = g_variant_get_child_value(duzen, 1);
  GVariant* cocuklar = g_variant_get_child_value(kok, 2);
  for (gsize i = 0; i < g_variant_n_children(cocuklar); ++i) {
    GVariant* sarili = g_variant_get_child_value(cocuklar, i);
    GVariant* oge = g_variant_get_variant(sarili);
    GVariant* ozellikler = g_variant_get_child_value(oge, 1);
    const char* s = nullptr;
    if (g_variant_lookup(ozellikler, "label", "&s", &s)) satirlar.push_back(s);
    else if (g_variant_lookup(ozellikler, "type", "&s", &s)) satirlar.push_back(std::string("<") + s + ">");
    else satirlar.push_back("?");
    for (GVariant* v : {ozellikler, oge, sarili}) g_variant_unref(v);
  }
  g_variant_unref(cocuklar);
  g_variant_unref(kok);
  return satirlar;
}

TEST_F(TepsiVeriyolu, MenuDuzeni) {
  SahteIzleyici izleyici;
  TepsiDuzeni d;
  d.ogeyiTanit(izleyici.oge());
  GVariant* duzen = cagir(d.istemci, d.oge, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                          g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  ASSERT_TRUE(duzen);
  EXPECT_EQ(menuSatirlari(duzen), (std::vector<std::string>{"Pencereyi aç", "<separator>", "Santrali kapat"}));
  g_variant_unref(duzen);

  // The host also asks for the items' properties by id; an unknown id is an error.
  GVariant* ozellikler = cagir(d.istemci, d.oge, "/MenuBar", "com.canonical.dbusmenu", "GetGroupProperties",
                               g_variant_new("(@ai@as)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                             g_variant_new_strv(nullptr, 0)));
  ASSERT_TRUE(ozellikler);
  std::string metin = yazdir(ozellikler);
  for (const char* s : {"Pencereyi aç", "separator", "Santrali kapat"}) EXPECT_NE(metin.find(s), std::string::npos) << s;
  g_variant_unref(ozellikler);
  EXPECT_FALSE(d.menuOlayi(99));

  // Events may also come in a group: the known ones act, the unknown ids come back.
  GVariantBuilder olaylar;
  g_variant_builder_init(&olaylar, G_VARIANT_TYPE("a(isvu)"));
  g_variant_builder_add(&olaylar, "(isvu)", 1, "clicked", g_variant_new_int32(0), 0u);
  g_variant_builder_add(&olaylar, "(isvu)", 99, "clicked", g_variant_new_int32(0), 0u);
  GVariant* hatalar = cagir(d.istemci, d.oge, "/MenuBar", "com.canonical.dbusmenu", "EventGroup",
                            g_variant_new("(a(isvu))", &olaylar));
  ASSERT_TRUE(hatalar);
  EXPECT_EQ(yazdir(hatalar), "([99],)");
  g_variant_unref(hatalar);
  EXPECT_TRUE(bekle([&] { return d.oku([&] { return d.gosterilen == 1; }); }));
}

TEST_F(TepsiVeriyolu, PencereyiAcVeSolTikPencereyiGosterir) {
  SahteIzleyici izleyici;
  TepsiDuzeni d;
  d.ogeyiTanit(izleyici.oge());
  // The raise action is held: the icon keeps answering meanwhile.
  d.oku([&] { return d.gosterBeklesin = true; });
  ASSERT_TRUE(d.menuOlayi(1));
  GVariant* v = cagir(d.istemci, d.oge, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                      g_variant_new("(ii)", 10, 10));
  ASSERT_TRUE(v);
  g_variant_unref(v);
  EXPECT_EQ(metinOzelligi(d.istemci, d.oge, "Status"), "Active");
  d.birak();
  EXPECT_TRUE(bekle([&] { return d.oku([&] { return d.gosterilen == 2; }); }));
  EXPECT_EQ(d.oku([&] { return d.sorular.size(); }), 0u);
}

TEST_F(TepsiVeriyolu, SantraliKapat) {
  for (bool evet : {false, true}) {
    SCOPED_TRACE(evet ? "Evet" : "Hayır");
    SahteIzleyici izleyici;
    TepsiDuzeni d;
    d.ogeyiTanit(izleyici.oge());
    d.oku([&] { return d.cevap = evet; });
    ASSERT_TRUE(d.menuOlayi(3));
    ASSERT_TRUE(bekle([&] { return d.oku([&] { return !d.sorular.empty(); }); }));
    EXPECT_EQ(d.oku([&] { return d.sorular.front(); }), kSoru);
    if (!evet) {
      // Nothing closes; the icon stays, and the menu asks again.
      ASSERT_TRUE(bekle([&] {
        d.menuOlayi(3);
        return d.oku([&] { return d.sorular.size() >= 2; });
      }));
      EXPECT_EQ(metinOzelligi(d.istemci, d.oge, "Status"), "Active");
      EXPECT_TRUE(adSahipli(d.istemci, d.oge));
      EXPECT_EQ(d.oku([&] { return d.kapatilan; }), 0);
      EXPECT_FALSE(d.dondu);
    } else {
      ASSERT_TRUE(bekle([&] { return d.dondu.load(); }));
      EXPECT_EQ(d.oku([&] { return d.kapatilan; }), 1);
      EXPECT_TRUE(d.oku([&] { return d.kapatirkenOgeYoktu; }));
      EXPECT_TRUE(bekle([&] { return !adSahipli(d.istemci, d.oge); }));
    }
  }
}

TEST_F(TepsiVeriyolu, SoruAcikkenIkinciIstekSorulmaz) {
  SahteIzleyici izleyici;
  TepsiDuzeni d;
  d.ogeyiTanit(izleyici.oge());
  d.oku([&] { return d.soruBeklesin = true; });
  ASSERT_TRUE(d.menuOlayi(3));
  ASSERT_TRUE(bekle([&] { return d.oku([&] { return d.sorular.size() == 1; }); }));
  // Dropped while the first question is open. A second question would come at once; this
  // short look can miss one but never fails a correct tray.
  ASSERT_TRUE(d.menuOlayi(3));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(d.oku([&] { return d.sorular.size(); }), 1u);
  d.birak();
  // After the No the menu asks again.
  ASSERT_TRUE(bekle([&] {
    d.menuOlayi(3);
    return d.oku([&] { return d.sorular.size() >= 2; });
  }));
  EXPECT_EQ(d.oku([&] { return d.kapatilan; }), 0);
}

TEST_F(TepsiVeriyolu, ReddedenIzleyiciyeYenidenDenenir) {
  struct {
    int reddet;
    int beklenenCagri;
    bool eklendi;
  } durumlar[] = {{3, 4, true}, {-1, 31, false}};
  for (const auto& c : durumlar) {
    SCOPED_TRACE(c.reddet);
    SahteIzleyici izleyici(c.reddet);
    TepsiDuzeni d(1ms);
    if (c.eklendi) {
      EXPECT_FALSE(izleyici.oge().empty());
    } else {
      ASSERT_TRUE(bekle([&] { return d.gunlukMetni().find("saat yanındaki simge eklenemedi") != std::string::npos; }));
    }
    EXPECT_EQ(izleyici.cagrilar(), c.beklenenCagri);
    EXPECT_EQ(TepsiDuzeni::say(d.gunlukMetni(), "saat yanındaki simge eklenemedi"), c.eklendi ? 0 : 1);
  }
}

TEST_F(TepsiVeriyolu, SonradanGelenIzleyiciyeKaydolur) {
  // What happens before a new tray host takes the name.
  enum Once { izleyiciYokVazgecti, reddedildiDenemeSuruyor, kayitliydi };
  struct {
    const char* ad;
    Once once;
    std::chrono::milliseconds aralik;
  } durumlar[] = {
      {"31 denemeden sonra", izleyiciYokVazgecti, 1ms},
      // The next try of the series is an hour off: only the new host's arrival brings it.
      {"deneme arasında", reddedildiDenemeSuruyor, std::chrono::hours(1)},
      {"panel yeniden başlayınca", kayitliydi, std::chrono::hours(1)},
  };
  for (const auto& c : durumlar) {
    SCOPED_TRACE(c.ad);
    std::unique_ptr<SahteIzleyici> ilk;
    if (c.once == reddedildiDenemeSuruyor) ilk = std::make_unique<SahteIzleyici>(-1);
    if (c.once == kayitliydi) ilk = std::make_unique<SahteIzleyici>();
    TepsiDuzeni d(c.aralik);
    switch (c.once) {
      case izleyiciYokVazgecti:
        ASSERT_TRUE(bekle([&] { return d.gunlukMetni().find("saat yanındaki simge eklenemedi") != std::string::npos; }));
        break;
      case reddedildiDenemeSuruyor:
        ASSERT_TRUE(bekle([&] { return ilk->cagrilar() == 1; }));
        break;
      case kayitliydi:
        ASSERT_FALSE(ilk->oge().empty());
        break;
    }
    ilk.reset();
    SahteIzleyici yeni;
    std::string ad = yeni.oge();
    ASSERT_FALSE(ad.empty());
    EXPECT_EQ(metinOzelligi(d.istemci, ad, "Title"), "K.V.X.");
  }
}

TEST(TepsiVeriyoluYok, GunlugeYazipDoner) {
  if (std::getenv("KVX_TEPSI_VERIYOLU_YOK") == nullptr) GTEST_SKIP() << "needs the tepsi_veriyolu_yok ctest entry";
  GeciciKlasor k;
  auto gunluk = Gunlukcu::ac(k.yol(), kSantralOneki, false);
  int cagrilan = 0;
  tepsiCalistir(*gunluk, {.goster = [&] { ++cagrilan; }, .sor = [&](const std::string&) { return ++cagrilan, true; },
                          .kapat = [&] { ++cagrilan; }});
  gunluk->bosalt();
  std::string metin = dosyaOku(k.yol() + "/gunluk.log").value_or("");
  EXPECT_EQ(TepsiDuzeni::say(metin, "simge penceresi kurulamadı"), 1) << metin;
  EXPECT_EQ(cagrilan, 0);
}

}  // namespace
}  // namespace santral
