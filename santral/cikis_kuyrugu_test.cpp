// The outgoing queue of a device link: coalescing, shedding and the order of what is kept.
#include <sstream>

#include <gtest/gtest.h>

#include "santral/baglanti.h"
#include "santral/cikis_kuyrugu.h"

namespace santral {
namespace {

// A message written as "t c1 j=2 k=1002 n=12 h=text y=c2 d=kayit" (fields in any order).
Mesaj m(const std::string& yazi) {
  // Reading stops at whitespace, so a value cannot hold a space. The first word goes to `mesaj` as
  // the type before any field is looked at, which is why a type such as "caliyor" is never taken
  // for a call.
  std::istringstream s(yazi);
  std::string parca;
  s >> parca;
  Mesaj r = mesaj(parca);
  while (s >> parca) {
    // A call is the one field without a "=" key: any later word starting with c is the call, the c
    // included. A word that matches no prefix is passed over without an error, so a typing slip in
    // a row shows only in the comparison.
    if (parca.starts_with("c")) r.cagri = parca;
    else if (parca.starts_with("j=")) r.jeton = static_cast<std::uint32_t>(std::stoul(parca.substr(2)));
    else if (parca.starts_with("k=")) r.kimden = parca.substr(2);
    else if (parca.starts_with("n=")) r.numara = parca.substr(2);
    else if (parca.starts_with("h=")) r.hata = parca.substr(2);
    else if (parca.starts_with("y=")) r.yeni = parca.substr(2);
    else if (parca.starts_with("d=")) r.durum = parca.substr(2);
  }
  return r;
}

// The queue in the same notation, with each message's writer position: "caliyor c1 j=2 @3".
std::string yaz(const CikisKuyrugu& k) {
  // Fields come out in one fixed order, whatever order `m` read them in, and empty ones and a zero
  // `jeton` are left out. Expected strings must follow that order: "hata h=sik c1" is printed as
  // "hata c1 h=sik @7".
  std::string r;
  for (const KuyrukOgesi& o : k.ogeler()) {
    if (!r.empty()) r += ", ";
    r += o.m.t;
    if (!o.m.cagri.empty()) r += " " + o.m.cagri;
    if (o.m.jeton) r += " j=" + std::to_string(o.m.jeton);
    if (!o.m.kimden.empty()) r += " k=" + o.m.kimden;
    if (!o.m.numara.empty()) r += " n=" + o.m.numara;
    if (!o.m.hata.empty()) r += " h=" + o.m.hata;
    if (!o.m.yeni.empty()) r += " y=" + o.m.yeni;
    if (!o.m.durum.empty()) r += " d=" + o.m.durum;
    // The position is printed for every message, since it shows whether a merge took over the
    // newer one: "caliyor c1 j=2 @3" sits first in the queue but carries the third position.
    r += " @" + std::to_string(o.sira);
  }
  return r;
}

// Words instead of enum values let a failed comparison of answer lists be read directly.
const char* ad(KuyrukSonucu s) {
  switch (s) {
    case KuyrukSonucu::kondu: return "kondu";
    case KuyrukSonucu::birlesti: return "birlesti";
    case KuyrukSonucu::atildi: return "atildi";
    case KuyrukSonucu::dolu: return "dolu";
  }
  // Reached only by a value outside the enumerators. With no default in the switch, the compiler
  // can warn when a new enumerator has no name here.
  return "?";
}

TEST(CikisKuyrugu, BirlestirirAtarSirayiKorur) {
  struct {
    const char* ad;
    // `sigar` is the capacity open to every message; `yedek` is the room beyond it that only
    // messages which cannot be shed may use.
    std::size_t sigar, yedek;
    std::vector<std::string> girdi;  // queued in turn; the i-th gets writer position i + 1
    // Needs exactly one answer for each entry of `girdi`, as the lists are compared whole, length
    // included.
    std::vector<std::string> sonuc;  // what each koy answered
    std::string kuyruk;
  } durumlar[] = {
      // ---- coalescing ----
      {"aynı görüşmenin ikinci çalması ilkinin yerini alır",
       8, 0, {"caliyor c1 j=1", "cagri c2 j=5", "caliyor c1 j=2"}, {"kondu", "kondu", "birlesti"},
       "caliyor c1 j=2 @3, cagri c2 j=5 @2"},
      {"görülmeden biten çalma ve bitişi ikisi de gider",
       8, 0, {"cagri c2", "caliyor c1 j=1", "bekletme c1 k=1002", "bitti c1"}, {"kondu", "kondu", "kondu", "birlesti"},
       "cagri c2 @1"},
      {"yeniden çalma: önceki çalma ve bitişi düşer, yenisi kalır",
       8, 0, {"caliyor c1 j=1", "bitti c1", "caliyor c1 j=2"}, {"kondu", "birlesti", "kondu"},
       "caliyor c1 j=2 @3"},
      {"çalması gitmiş görüşmenin bitişi kalır, bekleyen durumu düşer",
       8, 0, {"baglandi c1 j=1", "kayit c1 d=acik", "bitti c1"}, {"kondu", "kondu", "kondu"},
       "bitti c1 @3"},
      {"görüşmeye dair başka bir mesajın gerisine geçilmez",
       8, 0, {"caliyor c1 j=1", "tasindi c1 j=1 y=c2", "caliyor c1 j=3", "bitti c1"},
       {"kondu", "kondu", "kondu", "birlesti"}, "caliyor c1 j=1 @1, tasindi c1 j=1 y=c2 @2"},
      {"taşınan bacağın yeni görüşmesi de ilgilidir",
       8, 0, {"caliyor c2 j=4", "tasindi c1 j=1 y=c2", "caliyor c2 j=5"}, {"kondu", "kondu", "kondu"},
       "caliyor c2 j=4 @1, tasindi c1 j=1 y=c2 @2, caliyor c2 j=5 @3"},
      {"durum, aynı görüşmenin başka durumlarını aşarak yenilenir; bekletme kişi başınadır",
       8, 0, {"baglandi c1 j=1", "bekletme c1 k=1002", "bekletme c1 k=1003", "baglandi c1 j=1 d=kayit", "bekletme c1 k=1002 d=x"},
       {"kondu", "kondu", "kondu", "birlesti", "birlesti"},
       "baglandi c1 j=1 d=kayit @4, bekletme c1 k=1002 d=x @5, bekletme c1 k=1003 @3"},
      {"başka görüşmenin durumu birleşmez",
       8, 0, {"caliyor c1 j=1", "caliyor c2 j=2"}, {"kondu", "kondu"}, "caliyor c1 j=1 @1, caliyor c2 j=2 @2"},
      {"en yeni izin ve rehber sıradakinin yerini alır",
       8, 0, {"izin d=a", "cagri c1", "rehber d=1", "izin d=b", "rehber d=2"}, {"kondu", "kondu", "kondu", "birlesti", "birlesti"},
       "izin d=b @4, cagri c1 @2, rehber d=2 @5"},
      {"bekleyen yoklama, yanıt ve aynı hata yenisini gereksiz kılar",
       8, 0, {"yokla", "nabiz", "hata h=sik", "yokla", "nabiz", "hata h=sik", "hata h=sik c1", "hata h=baska"},
       {"kondu", "kondu", "kondu", "birlesti", "birlesti", "birlesti", "kondu", "kondu"},
       "yokla @1, nabiz @2, hata h=sik @3, hata c1 h=sik @7, hata h=baska @8"},
      {"aynı hat bacağının tuşları 20 tuşa dek birleşir",
       8, 0, {"gsm_tus c1 j=7 n=12", "gsm_tus c1 j=7 n=3", "gsm_tus c1 j=8 n=4", "gsm_tus c1 j=8 n=55555555555555555555"},
       {"kondu", "birlesti", "kondu", "kondu"},
       "gsm_tus c1 j=7 n=123 @2, gsm_tus c1 j=8 n=4 @3, gsm_tus c1 j=8 n=55555555555555555555 @4"},
      {"tuşlar arasına görüşmeye dair başka mesaj girince birleşmez",
       8, 0, {"gsm_tus c1 j=7 n=1", "gsm_kapat c1 j=7", "gsm_tus c1 j=7 n=2"}, {"kondu", "kondu", "kondu"},
       "gsm_tus c1 j=7 n=1 @1, gsm_kapat c1 j=7 @2, gsm_tus c1 j=7 n=2 @3"},
      // ---- a full queue ----
      {"dolu kuyrukta en eski bildirim yer açar, sıra korunur",
       3, 0, {"cagri c1", "caliyor c2 j=1", "hata h=x", "gsm_ara c4"}, {"kondu", "kondu", "kondu", "atildi"},
       "cagri c1 @1, hata h=x @3, gsm_ara c4 @4"},
      {"atılacak eski yoksa yeni bildirim atılır",
       2, 0, {"cagri c1", "bitti c3", "caliyor c2 j=1"}, {"kondu", "kondu", "atildi"}, "cagri c1 @1, bitti c3 @2"},
      {"atılamayan sığmayınca kuyruk dolu der",
       2, 0, {"cagri c1", "bitti c3", "gsm_ara c4"}, {"kondu", "kondu", "dolu"}, "cagri c1 @1, bitti c3 @2"},
      {"yedek yalnız atılamayanlara açılır",
       2, 1, {"cagri c1", "bitti c3", "caliyor c5", "gsm_ara c4", "gsm_kapat c4"}, {"kondu", "kondu", "atildi", "kondu", "dolu"},
       "cagri c1 @1, bitti c3 @2, gsm_ara c4 @4"},
      {"dolu kuyrukta birleşen yer istemez",
       2, 0, {"caliyor c1 j=1", "cagri c2", "caliyor c1 j=2", "bitti c1"}, {"kondu", "kondu", "birlesti", "birlesti"},
       "cagri c2 @2"},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    // A fresh queue for each row keeps rows independent and lets the expected positions start from
    // 1.
    CikisKuyrugu k(d.sigar);
    k.yedekAyarla(d.yedek);
    std::vector<std::string> sonuc;
    // The position grows with every input, even one that is merged or dropped, so an "@" number
    // always points back to its line in `girdi`. With ringing, end and ringing again for c1, the
    // end at 2 removes the first ringing and vanishes with it, and the second is left alone as
    // "@3".
    for (std::size_t i = 0; i < d.girdi.size(); ++i) sonuc.push_back(ad(k.koy(m(d.girdi[i]), i + 1)));
    // The answers alone are not enough: `atildi` is given both when an older notice made room and
    // when the new message itself was dropped, and a `bitti` that cleared queued states still
    // answers `kondu`. The contents checked next tell these apart.
    EXPECT_EQ(sonuc, d.sonuc);
    EXPECT_EQ(yaz(k), d.kuyruk);
  }
}

// The burst that cut the main phone off: a thousand ringing calls from one phone, each
// ended before the main phone read anything, among the messages of its outside call.
TEST(CikisKuyrugu, CalmaSeliAnaTelefonunGorusmesiniDusurmez) {
  // No reserve is set, so the queue has to cope within its plain capacity.
  CikisKuyrugu k(kCikisKuyrugu);
  std::uint64_t sira = 0;
  ASSERT_EQ(k.koy(m("gsm_kabul c1 j=9"), ++sira), KuyrukSonucu::kondu);
  // Calls c2 to c1001, a thousand in all; c1 is kept for the outside call.
  for (int i = 2; i < 1002; ++i) {
    const std::string no = "c" + std::to_string(i);
    // Both `kondu` and `atildi` are fine here: once the queue is full, each new ringing pushes out
    // the oldest queued one.
    ASSERT_NE(k.koy(m("caliyor " + no + " j=1"), ++sira), KuyrukSonucu::dolu) << no;
    // Only even calls end, each right after its ringing was queued, so the pair disappears. The
    // 500 odd ones stay ringing and are what fills the queue.
    if (i % 2 == 0) {
      ASSERT_NE(k.koy(m("bitti " + no), ++sira), KuyrukSonucu::dolu) << no;
    }
  }
  // This message cannot be shed, but the queue is full of ringing notices, so the oldest of them
  // gives way.
  ASSERT_NE(k.koy(m("gsm_cevapla c1 j=9"), ++sira), KuyrukSonucu::dolu);
  // The 500 odd calls and the two messages of c1 make 502, so this can hold only while
  // `kCikisKuyrugu` is at most 502.
  EXPECT_EQ(k.boyut(), kCikisKuyrugu);
  EXPECT_EQ(k.ogeler().front().m.t, "gsm_kabul");
  EXPECT_EQ(k.ogeler().back().m.t, "gsm_cevapla");
  // Every `bitti` found its own `caliyor` still queued and was dropped with it.
  for (const KuyrukOgesi& o : k.ogeler()) EXPECT_NE(o.m.t, "bitti");
}

}  // namespace
}  // namespace santral
