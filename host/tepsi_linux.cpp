/*
 * Shows one tray icon with a small menu over D-Bus and runs the caller's actions from it. calis
 * blocks in a private GLib loop: kur exports the icon and menu objects, kaydol asks the tray host
 * to show them, and the host's calls then arrive as callbacks on the loop's thread. Raising the
 * window and asking the close question run on detached threads, so the icon keeps answering
 * meanwhile; the question's answer returns to the loop as an idle source. A zero ogeKaydi_ means
 * the icon is down, and bitti_, guarded by mu_, means the loop has ended; late callbacks and
 * answers check these before acting.
 */
#include "tepsi.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include <gio/gio.h>

#include "mesaj.h"
#include "pencere.h"
#include "simge.h"

// The icon is a StatusNotifierItem on the session bus with a com.canonical.dbusmenu menu;
// the desktop's tray host finds it through org.kde.StatusNotifierWatcher.

namespace santral {
namespace {

// Registration passes only a bus name, so the host looks for the icon at this conventional path.
// Another path here would leave it unfound.
constexpr const char* kOgeYolu = "/StatusNotifierItem";
constexpr const char* kMenuYolu = "/MenuBar";
constexpr const char* kIzleyici = "org.kde.StatusNotifierWatcher";
// Counts the first try too: 31 failures are one try and 30 retries, so at the default 2000 ms the
// waits alone add up to 60 seconds before giving up.
constexpr int kDenemeSiniri = 31;
// The test compares the question with its own copy of this text, so the two change together.
constexpr const char* kKapatSorusu =
    "Santral kapanırsa telefonlar birbirini ve dışarıyı arayamaz, gelen aramalar karşılanmaz.\n\n"
    "Yine de kapatılsın mı?";

// Menu items: 0 is the root, then in order of display.
enum MenuOgesi : int { kKok = 0, kPencereyiAc = 1, kAyirac = 2, kSantraliKapat = 3 };
// Leaves out the root, which is the parent of these. GetLayout and GetGroupProperties both walk
// this array, so its order is the order shown.
constexpr int kMenuOgeleri[] = {kPencereyiAc, kAyirac, kSantraliKapat};

// kur picks the interfaces by position, the icon as interfaces[0] and the menu as interfaces[1],
// so their order here matters. GDBus checks incoming calls against these signatures, and the
// handlers below must build replies of exactly the declared types.
constexpr const char* kArayuzXml = R"xml(<node>
 <interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionMovieName" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <signal name="NewTitle"/>
  <signal name="NewIcon"/>
  <signal name="NewAttentionIcon"/>
  <signal name="NewOverlayIcon"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>
 </interface>
 <interface name="com.canonical.dbusmenu">
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
  <method name="GetLayout">
   <arg name="parentId" type="i" direction="in"/>
   <arg name="recursionDepth" type="i" direction="in"/>
   <arg name="propertyNames" type="as" direction="in"/>
   <arg name="revision" type="u" direction="out"/>
   <arg name="layout" type="(ia{sv}av)" direction="out"/>
  </method>
  <method name="GetGroupProperties">
   <arg name="ids" type="ai" direction="in"/>
   <arg name="propertyNames" type="as" direction="in"/>
   <arg name="properties" type="a(ia{sv})" direction="out"/>
  </method>
  <method name="GetProperty">
   <arg name="id" type="i" direction="in"/>
   <arg name="name" type="s" direction="in"/>
   <arg name="value" type="v" direction="out"/>
  </method>
  <method name="Event">
   <arg name="id" type="i" direction="in"/>
   <arg name="eventId" type="s" direction="in"/>
   <arg name="data" type="v" direction="in"/>
   <arg name="timestamp" type="u" direction="in"/>
  </method>
  <method name="EventGroup">
   <arg name="events" type="a(isvu)" direction="in"/>
   <arg name="idErrors" type="ai" direction="out"/>
  </method>
  <method name="AboutToShow">
   <arg name="id" type="i" direction="in"/>
   <arg name="needUpdate" type="b" direction="out"/>
  </method>
  <method name="AboutToShowGroup">
   <arg name="ids" type="ai" direction="in"/>
   <arg name="updatesNeeded" type="ai" direction="out"/>
   <arg name="idErrors" type="ai" direction="out"/>
  </method>
  <signal name="ItemsPropertiesUpdated">
   <arg name="updatedProps" type="a(ia{sv})"/>
   <arg name="removedProps" type="a(ias)"/>
  </signal>
  <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
  <signal name="ItemActivationRequested"><arg name="id" type="i"/><arg name="timestamp" type="u"/></signal>
 </interface>
</node>)xml";

// Relies on the ids running without a gap from 0 to 3: 3 is known, 4 and -1 are not. An item added
// after the last one must also move the upper bound.
bool bilinenOge(int id) { return id >= kKok && id <= kSantraliKapat; }

// Owns a GLib reference for one scope.
template <typename T, void (*Birak)(T*)>
struct GSahip {
  T* p = nullptr;
  GSahip() = default;
  explicit GSahip(T* x) : p(x) {}
  GSahip(const GSahip&) = delete;
  GSahip& operator=(const GSahip&) = delete;
  ~GSahip() {
    if (p) Birak(p);
  }
};
void hataBirak(GError* e) { g_error_free(e); }
void dugumBirak(GDBusNodeInfo* d) { g_dbus_node_info_unref(d); }

std::string hataMetni(GError* e) { return e ? e->message : "bilinmeyen hata"; }

// A menu item's properties, only those named in `adlar` when it holds any.
GVariant* ogeOzellikleri(int id, GVariant* adlar) {
  // An id without a case below gives an empty dictionary, not an error; callers that must refuse
  // unknown ids check bilinenOge themselves.
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  auto ekle = [&](const char* ad, GVariant* deger) {
    // An empty name list means that the host wants every property, so the search is skipped.
    bool iste = g_variant_n_children(adlar) == 0;
    for (gsize i = 0; !iste && i < g_variant_n_children(adlar); ++i) {
      const char* s = nullptr;
      g_variant_get_child(adlar, i, "&s", &s);
      iste = g_strcmp0(s, ad) == 0;
    }
    // The builder takes over the floating value when it is added. A value not asked for has no
    // owner, so it is sunk and released here or it would leak.
    if (iste) g_variant_builder_add(&b, "{sv}", ad, deger);
    else g_variant_unref(g_variant_ref_sink(deger));
  };
  switch (id) {
    case kKok: ekle("children-display", g_variant_new_string("submenu")); break;
    case kPencereyiAc: ekle("label", g_variant_new_string("Pencereyi aç")); break;
    case kAyirac: ekle("type", g_variant_new_string("separator")); break;
    case kSantraliKapat: ekle("label", g_variant_new_string("Santrali kapat")); break;
  }
  return g_variant_builder_end(&b);
}

// Builds an item and its children as (id, properties, children), returned floating for the caller
// to consume. A depth of 0 gives the item alone, 1 adds its children, and -1 means no limit: from
// the root the children are then built with -2, which is harmless because only the root has any.
GVariant* ogeDuzeni(int id, int derinlik, GVariant* adlar) {
  GVariantBuilder cocuklar;
  g_variant_builder_init(&cocuklar, G_VARIANT_TYPE("av"));
  if (id == kKok && derinlik != 0)
    for (int c : kMenuOgeleri) g_variant_builder_add(&cocuklar, "v", ogeDuzeni(c, derinlik - 1, adlar));
  return g_variant_new("(i@a{sv}av)", id, ogeOzellikleri(id, adlar), &cocuklar);
}

// Each image becomes width, height and its bytes, four per pixel with alpha first: a 22 by 22
// image carries 1936 bytes. GLib copies the bytes, so the reply does not depend on the vector
// afterwards.
GVariant* simgePikselleri(const std::vector<ArgbResim>& simgeler) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
  for (const ArgbResim& r : simgeler) {
    GVariant* bayt = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, r.bayt.data(), r.bayt.size(), 1);
    g_variant_builder_add(&b, "(ii@ay)", r.en, r.boy, bayt);
  }
  return g_variant_builder_end(&b);
}

// Must be held by a shared_ptr, which calis receives as `ben`: a question thread keeps its own
// reference and may still be waiting after calis has returned. The last reference, and so the
// destructor, can therefore end on that thread.
class Tepsi {
 public:
  Tepsi(Gunlukcu& gunluk, TepsiEylemleri e) : gunluk_(gunluk), e_(std::move(e)) {}

  ~Tepsi() {
    if (baglanti_) g_object_unref(baglanti_);
    if (iptal_) g_object_unref(iptal_);
    if (dongu_) g_main_loop_unref(dongu_);
    if (baglam_) g_main_context_unref(baglam_);
  }

  void calis(std::stop_token dur, const std::shared_ptr<Tepsi>& ben) {
    ben_ = ben;
    baglam_ = g_main_context_new();
    // Comes before kur because GDBus delivers object calls, signals and call results to the
    // context that is the thread's default when they are set up. Without it they would go to the
    // global context, which this loop does not run.
    g_main_context_push_thread_default(baglam_);
    dongu_ = g_main_loop_new(baglam_, FALSE);
    iptal_ = g_cancellable_new();
    if (kur()) {
      // Stopping from another thread goes through the loop's own context.
      std::stop_callback durdur(dur, [this] {
        // If stop was requested already, the callback runs right in the constructor, before the
        // loop starts. A direct g_main_loop_quit would then be lost, since g_main_loop_run marks
        // the loop as running again; the idle source waits in the context and ends the loop on its
        // first pass.
        GSource* s = g_idle_source_new();
        g_source_set_callback(s, [](gpointer d) { g_main_loop_quit(static_cast<GMainLoop*>(d)); return G_SOURCE_REMOVE; },
                              g_main_loop_ref(dongu_), [](gpointer d) { g_main_loop_unref(static_cast<GMainLoop*>(d)); });
        g_source_attach(s, baglam_);
        g_source_unref(s);
      });
      kaydol(true);
      // Leaving this block destroys `durdur`, which waits for a callback still running on another
      // thread, so no stop request reaches the loop or context during the cleanup below.
      g_main_loop_run(dongu_);
    }
    {
      // Set before birak drains the context: a question thread either attached its answer earlier,
      // and it is drained, or sees the flag and drops it. An answer attached after the drain would
      // never run, and its shared_ptr would keep this object and its context alive for good.
      std::lock_guard k(mu_);
      bitti_ = true;
    }
    birak();
    g_main_context_pop_thread_default(baglam_);
  }

 private:
  // Connects and exports the icon and its menu; false (logged) when there is no bus.
  bool kur() {
    GError* hata = nullptr;
    gchar* adres = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &hata);
    if (adres) {
      // A connection of its own: the shared one ends the process when the bus goes away.
      baglanti_ = g_dbus_connection_new_for_address_sync(
          adres,
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &hata);
      g_free(adres);
    }
    // Each step runs only if the one before it succeeded, so `hata` is still null when passed on
    // and holds at most one error.
    if (baglanti_) {
      GSahip<GDBusNodeInfo, dugumBirak> dugum(g_dbus_node_info_new_for_xml(kArayuzXml, &hata));
      static const GDBusInterfaceVTable ogeTablosu{&Tepsi::ogeCagrisi, &Tepsi::ogeOzelligi, nullptr, {}};
      static const GDBusInterfaceVTable menuTablosu{&Tepsi::menuCagrisi, &Tepsi::menuOzelligi, nullptr, {}};
      if (dugum.p) {
        ogeKaydi_ = g_dbus_connection_register_object(baglanti_, kOgeYolu, dugum.p->interfaces[0], &ogeTablosu,
                                                      this, nullptr, &hata);
        if (ogeKaydi_)
          menuKaydi_ = g_dbus_connection_register_object(baglanti_, kMenuYolu, dugum.p->interfaces[1], &menuTablosu,
                                                         this, nullptr, &hata);
      }
    }
    // The menu is registered last and a successful id is never zero, so this one test covers every
    // failure above, from the bus address onwards.
    if (!menuKaydi_) {
      GSahip<GError, hataBirak> h(hata);
      gunluk_.yaz("simge penceresi kurulamadı: " + hataMetni(hata));
      return false;
    }
    // Loaded before kaydol runs, because the host may read IconPixmap as soon as it has accepted
    // the icon.
    simgeler_ = programSimgeleri();
    // A tray host that appears later (the desktop's panel restarted) is asked again.
    izleyiciAboneligi_ = g_dbus_connection_signal_subscribe(
        baglanti_, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
        kIzleyici, G_DBUS_SIGNAL_FLAGS_NONE, &Tepsi::izleyiciDegisti, this, nullptr);
    return true;
  }

  // Takes the icon off the bus: the tray host drops an item whose connection has gone.
  void kaldir() {
    // Null when kur found no bus. With a bus this can run twice, first from kapatOnaylandi and
    // again from birak: the ids are zeroed, so the second pass unregisters nothing, and the
    // failing flush and close are ignored.
    if (!baglanti_) return;
    if (ogeKaydi_) g_dbus_connection_unregister_object(baglanti_, ogeKaydi_);
    if (menuKaydi_) g_dbus_connection_unregister_object(baglanti_, menuKaydi_);
    ogeKaydi_ = menuKaydi_ = 0;
    if (izleyiciAboneligi_) g_dbus_connection_signal_unsubscribe(baglanti_, izleyiciAboneligi_);
    izleyiciAboneligi_ = 0;
    zamanlayiciyiDurdur();
    // Ends a registration call still under way with a cancelled error, so birak need not wait out
    // its 10 second limit.
    g_cancellable_cancel(iptal_);
    // Answers already given (such as to the menu click that closes the exchange) are sent
    // before the connection goes: closing drops what is still queued.
    g_dbus_connection_flush_sync(baglanti_, nullptr, nullptr);
    g_dbus_connection_close_sync(baglanti_, nullptr, nullptr);
  }

  void birak() {
    kaldir();
    // Calls still under way end with the connection; their answers are taken here so
    // nothing of them outlives this object.
    while (bekleyenCagri_ > 0) g_main_context_iteration(baglam_, TRUE);
    // Also runs or frees answers that question threads attached before bitti_ was set. A Yes among
    // them finds ogeKaydi_ zero and closes nothing.
    while (g_main_context_iteration(baglam_, FALSE)) {
    }
  }

  // One try at registering with the tray host. `sayili`: a try of the first series, whose
  // failure leads to the next one.
  void kaydol(bool sayili) {
    // One call at a time, so the single cagriSayili_ always describes the call under way. A
    // request in the meantime is only noted, and kayitSonucu makes it when the answer arrives.
    if (cagriSuruyor_) {
      tekrarIste_ = true;
      return;
    }
    cagriSuruyor_ = true;
    cagriSayili_ = sayili;
    // The callback gets a bare pointer to this object, so birak counts on this number to wait
    // until every call has been answered.
    ++bekleyenCagri_;
    g_dbus_connection_call(baglanti_, kIzleyici, "/StatusNotifierWatcher", kIzleyici, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", g_dbus_connection_get_unique_name(baglanti_)), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, 10'000, iptal_, &Tepsi::kayitSonucu, this);
  }

  static void kayitSonucu(GObject* kaynak, GAsyncResult* sonuc, gpointer veri) {
    auto* t = static_cast<Tepsi*>(veri);
    --t->bekleyenCagri_;
    t->cagriSuruyor_ = false;
    GError* hata = nullptr;
    GVariant* cevap = g_dbus_connection_call_finish(G_DBUS_CONNECTION(kaynak), sonuc, &hata);
    GSahip<GError, hataBirak> h(hata);
    if (cevap) g_variant_unref(cevap);
    // The cancelled call or the missing icon means kaldir has run: no timer may be started and no
    // further call made.
    if (g_error_matches(hata, G_IO_ERROR, G_IO_ERROR_CANCELLED) || !t->ogeKaydi_) return;
    if (cevap) {
      // Success ends the first series for good. If the host restarts later, the new one is asked
      // once, uncounted, and a refusal then starts no timer and logs nothing.
      t->denemede_ = false;
      t->zamanlayiciyiDurdur();
    } else if (t->cagriSayili_ && t->denemede_ && ++t->basarisiz_ >= kDenemeSiniri) {
      t->denemede_ = false;
      t->gunluk_.yaz("saat yanındaki simge eklenemedi");
    } else if (t->cagriSayili_ && t->denemede_ && !t->zamanlayici_) {
      t->zamanlayici_ = g_timeout_source_new(static_cast<guint>(t->e_.aralik.count()));
      g_source_set_callback(t->zamanlayici_, &Tepsi::yenidenDene, t, nullptr);
      g_source_attach(t->zamanlayici_, t->baglam_);
    }
    if (t->tekrarIste_) {
      // A tray host appeared while the call was under way: it is asked now.
      t->tekrarIste_ = false;
      t->zamanlayiciyiDurdur();
      t->kaydol(t->denemede_);
    }
  }

  void zamanlayiciyiDurdur() {
    if (!zamanlayici_) return;
    g_source_destroy(zamanlayici_);
    g_source_unref(zamanlayici_);
    zamanlayici_ = nullptr;
  }

  static gboolean yenidenDene(gpointer veri) {
    auto* t = static_cast<Tepsi*>(veri);
    // Cleared before the new try, since kayitSonucu starts the next timer only when this is null.
    // The running source stays valid, as the context holds its own reference until G_SOURCE_REMOVE
    // drops it.
    g_source_unref(t->zamanlayici_);
    t->zamanlayici_ = nullptr;
    t->kaydol(true);
    return G_SOURCE_REMOVE;
  }

  static void izleyiciDegisti(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                              GVariant* p, gpointer veri) {
    auto* t = static_cast<Tepsi*>(veri);
    const char *ad = nullptr, *eski = nullptr, *yeni = nullptr;
    g_variant_get(p, "(&s&s&s)", &ad, &eski, &yeni);
    // The signal also comes when the host leaves, with an empty new owner, and there is nobody to
    // ask then. Going from no owner to ":1.42" does lead to a try.
    if (!t->ogeKaydi_ || g_strcmp0(ad, kIzleyici) != 0 || !yeni || !*yeni) return;
    // Within the first series the pending try is made now instead.
    t->zamanlayiciyiDurdur();
    t->kaydol(t->denemede_);
  }

  void goster() {
    // The thread takes a copy of the action and not `this`, so it may go on after the icon and
    // this object are gone.
    std::thread([g = e_.goster] {
      if (g) g();
    }).detach();
  }

  // Asks on a thread of its own (the question waits for the owner); the answer comes back
  // to the loop's thread. A second request while the question is open is dropped.
  void kapatmayiSor() {
    if (soruAcik_.exchange(true)) return;
    std::thread([ben = ben_.lock()] {
      if (!ben) return;
      // Asked without holding mu_: calis takes that lock when the loop ends and would otherwise be
      // stuck until the owner answered.
      bool evet = ben->e_.sor && ben->e_.sor(kKapatSorusu);
      std::lock_guard k(ben->mu_);
      if (ben->bitti_) return;
      // The source owns this reference, freed by its destroy function whether the answer was run
      // or only discarded.
      auto* kopya = new std::shared_ptr<Tepsi>(ben);
      GSource* s = g_idle_source_new();
      g_source_set_callback(s, evet ? &Tepsi::kapatOnaylandi : &Tepsi::kapatReddedildi, kopya,
                            [](gpointer d) { delete static_cast<std::shared_ptr<Tepsi>*>(d); });
      g_source_attach(s, ben->baglam_);
      g_source_unref(s);
    }).detach();
  }

  static gboolean kapatReddedildi(gpointer veri) {
    (*static_cast<std::shared_ptr<Tepsi>*>(veri))->soruAcik_ = false;
    return G_SOURCE_REMOVE;
  }

  static gboolean kapatOnaylandi(gpointer veri) {
    Tepsi& t = **static_cast<std::shared_ptr<Tepsi>*>(veri);
    // The icon was taken down by a stop request while the question was open, so the Yes comes too
    // late and `kapat` is not run.
    if (!t.ogeKaydi_) return G_SOURCE_REMOVE;
    // Taken down first, since `kapat` runs on this thread and the icon could not answer the host
    // meanwhile. soruAcik_ stays set after a Yes, so no second question can follow.
    t.kaldir();
    if (t.e_.kapat) t.e_.kapat();
    g_main_loop_quit(t.dongu_);
    return G_SOURCE_REMOVE;
  }

  static void ogeCagrisi(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* yontem, GVariant*,
                         GDBusMethodInvocation* cagri, gpointer veri) {
    auto* t = static_cast<Tepsi*>(veri);
    // A left click raises the window; the menu is the host's to show from the Menu path.
    if (g_strcmp0(yontem, "Activate") == 0) t->goster();
    // Every method of the interface gets an empty reply, even those that do nothing here, so the
    // host is not left waiting for its timeout.
    g_dbus_method_invocation_return_value(cagri, nullptr);
  }

  static GVariant* ogeOzelligi(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* ad, GError**,
                               gpointer veri) {
    auto* t = static_cast<Tepsi*>(veri);
    std::string_view a = ad;
    auto bosPiksel = [] { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); };
    if (a == "Category") return g_variant_new_string("Communications");
    if (a == "Id") return g_variant_new_string("Kovaxa");
    if (a == "Title") return g_variant_new_string("K.V.X.");
    if (a == "Status") return g_variant_new_string("Active");
    if (a == "WindowId") return g_variant_new_int32(0);
    if (a == "IconPixmap") return simgePikselleri(t->simgeler_);
    if (a == "OverlayIconPixmap" || a == "AttentionIconPixmap") return bosPiksel();
    if (a == "IconName" || a == "OverlayIconName" || a == "AttentionIconName" || a == "AttentionMovieName")
      return g_variant_new_string("");
    if (a == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", bosPiksel(), "K.V.X. santral çalışıyor", "");
    if (a == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (a == "Menu") return g_variant_new_object_path(kMenuYolu);
    // GDBus asks only for properties declared in kArayuzXml, and each of those is answered above.
    // A property added there needs a branch here too.
    return nullptr;
  }

  static void menuCagrisi(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* yontem,
                          GVariant* p, GDBusMethodInvocation* cagri, gpointer veri) {
    auto* t = static_cast<Tepsi*>(veri);
    // Each branch must answer the call exactly once, as the reply also releases `cagri`.
    std::string_view y = yontem;
    auto bilinmeyen = [&](int id) {
      g_dbus_method_invocation_return_error(cagri, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "bilinmeyen öge %d", id);
    };
    if (y == "GetLayout") {
      // The revision sent back is a constant 1 because the menu never changes while it runs;
      // AboutToShow answers false for the same reason.
      gint32 ust = 0, derinlik = 0;
      GVariant* adlar = nullptr;
      g_variant_get(p, "(ii@as)", &ust, &derinlik, &adlar);
      if (bilinenOge(ust))
        g_dbus_method_invocation_return_value(cagri, g_variant_new("(u@(ia{sv}av))", 1u, ogeDuzeni(ust, derinlik, adlar)));
      else
        bilinmeyen(ust);
      g_variant_unref(adlar);
    } else if (y == "GetGroupProperties") {
      GVariant *idler = nullptr, *adlar = nullptr;
      g_variant_get(p, "(@ai@as)", &idler, &adlar);
      GVariantBuilder b;
      g_variant_builder_init(&b, G_VARIANT_TYPE("a(ia{sv})"));
      auto ekle = [&](int id) { g_variant_builder_add(&b, "(i@a{sv})", id, ogeOzellikleri(id, adlar)); };
      gsize n = 0;
      const gint32* dizi = static_cast<const gint32*>(g_variant_get_fixed_array(idler, &n, sizeof(gint32)));
      // An empty id list asks for all items, which gives four entries: the root and the three
      // below it.
      if (n == 0) {
        ekle(kKok);
        for (int c : kMenuOgeleri) ekle(c);
      }
      // Unknown ids are left out without an error, and ids past the 64th are ignored, which bounds
      // the reply to one request.
      for (gsize i = 0; i < n && i < 64; ++i)
        if (bilinenOge(dizi[i])) ekle(dizi[i]);
      g_dbus_method_invocation_return_value(cagri, g_variant_new("(a(ia{sv}))", &b));
      g_variant_unref(idler);
      g_variant_unref(adlar);
    } else if (y == "GetProperty") {
      gint32 id = 0;
      const char* ad = nullptr;
      g_variant_get(p, "(i&s)", &id, &ad);
      GVariant* tek = g_variant_new_strv(&ad, 1);
      GVariant* ozellikler = g_variant_ref_sink(ogeOzellikleri(id, tek));
      // Returns a reference of its own, or null for an unknown id or a property the item lacks.
      // The reply takes another reference, so this one is released after it.
      GVariant* deger = bilinenOge(id) ? g_variant_lookup_value(ozellikler, ad, nullptr) : nullptr;
      g_variant_unref(ozellikler);
      g_variant_unref(g_variant_ref_sink(tek));
      if (deger)
        g_dbus_method_invocation_return_value(cagri, g_variant_new("(v)", deger)), g_variant_unref(deger);
      else
        bilinmeyen(id);
    } else if (y == "Event") {
      gint32 id = 0;
      const char* olay = nullptr;
      g_variant_get(p, "(i&svu)", &id, &olay, nullptr, nullptr);
      if (!bilinenOge(id)) {
        bilinmeyen(id);
        return;
      }
      // Only starts a thread at most, so the reply below goes out at once, even while the question
      // is open.
      t->olay(id, olay);
      g_dbus_method_invocation_return_value(cagri, nullptr);
    } else if (y == "EventGroup") {
      GVariantIter* it = nullptr;
      g_variant_get(p, "(a(isvu))", &it);
      GVariantBuilder hatalar;
      g_variant_builder_init(&hatalar, G_VARIANT_TYPE("ai"));
      gint32 id = 0;
      const char* olay = nullptr;
      // The string is borrowed and the unused fields are skipped with null, so stopping after 64
      // events leaves nothing to free but the iterator. Events for ids 1 and 99 act on 1 and
      // return [99].
      for (int i = 0; i < 64 && g_variant_iter_loop(it, "(i&svu)", &id, &olay, nullptr, nullptr); ++i) {
        if (bilinenOge(id)) t->olay(id, olay);
        else g_variant_builder_add(&hatalar, "i", id);
      }
      g_variant_iter_free(it);
      g_dbus_method_invocation_return_value(cagri, g_variant_new("(ai)", &hatalar));
    } else if (y == "AboutToShow") {
      g_dbus_method_invocation_return_value(cagri, g_variant_new("(b)", FALSE));
    } else if (y == "AboutToShowGroup") {
      g_dbus_method_invocation_return_value(cagri, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                                                 g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
    } else {
      g_dbus_method_invocation_return_error(cagri, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "%s", yontem);
    }
  }

  static GVariant* menuOzelligi(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* ad, GError**,
                                gpointer) {
    std::string_view a = ad;
    if (a == "Version") return g_variant_new_uint32(3);
    if (a == "TextDirection") return g_variant_new_string("ltr");
    if (a == "Status") return g_variant_new_string("normal");
    if (a == "IconThemePath") return g_variant_new_strv(nullptr, 0);
    return nullptr;
  }

  void olay(int id, const char* olay) {
    // Hosts also report events such as hovering or opening; they are accepted without effect, as
    // is a click on the separator.
    if (g_strcmp0(olay, "clicked") != 0) return;
    if (id == kPencereyiAc) goster();
    else if (id == kSantraliKapat) kapatmayiSor();
  }

  Gunlukcu& gunluk_;
  TepsiEylemleri e_;
  // Weak because a strong reference to itself would keep the object from ever being destroyed.
  std::weak_ptr<Tepsi> ben_;
  std::vector<ArgbResim> simgeler_;

  // Used on the loop's thread only.
  GMainContext* baglam_ = nullptr;
  GMainLoop* dongu_ = nullptr;
  GDBusConnection* baglanti_ = nullptr;
  GCancellable* iptal_ = nullptr;
  guint ogeKaydi_ = 0, menuKaydi_ = 0, izleyiciAboneligi_ = 0;
  GSource* zamanlayici_ = nullptr;  // the next try of the first series
  int basarisiz_ = 0;               // failed tries of the first series
  bool denemede_ = true;            // the first series is still going
  bool cagriSuruyor_ = false, cagriSayili_ = false, tekrarIste_ = false;
  int bekleyenCagri_ = 0;

  // Set by a click on the close item and cleared only by a No, so at most one question is open at
  // a time.
  std::atomic<bool> soruAcik_{false};
  std::mutex mu_;
  bool bitti_ = false;  // the loop has ended: nothing more is sent to it
};

}  // namespace

void tepsiCalistir(Gunlukcu& gunluk, TepsiEylemleri e, std::stop_token dur) {
  auto t = std::make_shared<Tepsi>(gunluk, std::move(e));
  t->calis(std::move(dur), t);
}

void tepsi(Gunlukcu& gunluk, const std::string& veri, const std::string& yonetim, std::function<void()> kapat) {
  // The paths are copied into the action because its detached thread can outlast this call. The
  // log is held by reference and must outlive any such thread.
  tepsiCalistir(gunluk, {.goster = [&gunluk, veri, yonetim] { pencereGoster(gunluk, veri, yonetim); },
                         .sor = [](const std::string& soru) { return mesaj(soru, MesajTuru::soru); },
                         .kapat = std::move(kapat)});
}

}  // namespace santral
