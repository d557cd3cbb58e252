// Pairing offer and reachable addresses: ranking of interface addresses, the main phone's
// adresler.txt, the reply of the pairing request and its links and QR codes.
#include "santral/esleme.h"

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "santral/qr.h"
#include "santral/santral.h"
#include "santral/santral_testi.h"
#include "santral/sifre.h"
#include "santral/temel/dosya.h"
#include "santral/temel/kodlama.h"

namespace santral {
namespace {

using Liste = std::vector<std::string>;

constexpr bool kAcik = true;
constexpr const char* kKod = "ABCDEFGHIJKLMNOP";
// Compared only as text, but its length counts towards the size of each link and so decides what
// fits a QR code.
const std::string kParmak(43, 'x');

TEST(EslemeAdres, Siniflar) {
  struct Durum {
    const char* ip;
    bool ozel, tailscale;
  } durumlar[] = {
      {"10.0.0.1", true, false},        {"10.255.255.255", true, false}, {"172.16.0.1", true, false},
      {"172.31.255.254", true, false},  {"172.15.255.255", false, false}, {"172.32.0.1", false, false},
      {"192.168.0.1", true, false},     {"192.169.0.1", false, false},   {"100.64.0.0", false, true},
      {"100.127.255.255", false, true}, {"100.63.255.255", false, false}, {"100.128.0.0", false, false},
      {"8.8.8.8", false, false},        {"127.0.0.1", false, false},     {"fd00::1", false, false},
      {"::ffff:10.0.0.1", false, false}, {"010.0.0.1", false, false},    {"10.0.0", false, false},
      {"10.0.0.1 ", false, false},      {"", false, false},
  };
  for (const auto& d : durumlar) {
    EXPECT_EQ(ozelAdres(d.ip), d.ozel) << d.ip;
    EXPECT_EQ(tailscaleAdresi(d.ip), d.tailscale) << d.ip;
    EXPECT_EQ(agTuru(d.ip), d.tailscale ? "tailscale" : "ev") << d.ip;
  }
}

// In the row with eight interfaces the ranks are 3, 2, 2, 1, 0, 2, 1, 0 in input order. The
// expected list therefore holds the two 0s, the two 1s, the three 2s and the 3, each group in the
// order in which its interfaces were given.
TEST(EslemeAdres, SiralamaTablosu) {
  struct Durum {
    const char* ad;
    std::string tercihli;
    std::vector<ArayuzAdresi> arayuzler;
    Liste beklenen;
  } durumlar[] = {
      {"yalnız ev ağı", "192.168.1.20",
       {{"lo", "127.0.0.1", kAcik}, {"wlan0", "192.168.1.20", kAcik}, {"wlan0", "fe80::1", kAcik}},
       {"192.168.1.20"}},
      {"ev ve tailscale", "192.168.1.20",
       {{"tailscale0", "100.101.2.3", kAcik}, {"wlan0", "192.168.1.20", kAcik}},
       {"192.168.1.20", "100.101.2.3"}},
      {"dereceler ve eşitlerde sıra korunur", "",
       {{"ts", "100.64.0.1", kAcik},
        {"docker0", "172.17.0.1", kAcik},
        {"hotspot", "192.168.137.1", kAcik},
        {"eth1", "10.1.2.3", kAcik},
        {"eth0", "192.168.5.5", kAcik},
        {"br", "172.20.0.1", kAcik},
        {"eth2", "10.9.9.9", kAcik},
        {"wlan", "192.168.1.2", kAcik}},
       {"192.168.5.5", "192.168.1.2", "10.1.2.3", "10.9.9.9", "172.17.0.1", "192.168.137.1", "172.20.0.1",
        "100.64.0.1"}},
      {"özel tercihli adres her şeyin önünde, bir kez", "10.0.0.7",
       {{"wlan0", "192.168.1.20", kAcik}, {"eth0", "10.0.0.7", kAcik}, {"ts", "100.100.1.1", kAcik}},
       {"10.0.0.7", "192.168.1.20", "100.100.1.1"}},
      {"özel olmayan tercihli adres öne geçmez", "100.100.1.1",
       {{"ts", "100.100.1.1", kAcik}, {"eth0", "10.0.0.7", kAcik}},
       {"10.0.0.7", "100.100.1.1"}},
      {"yalnız genel adres", "203.0.113.5", {{"eth0", "203.0.113.5", kAcik}}, {}},
      {"IPv6 biçimindeki IPv4 alınır, IPv6 alınmaz", "",
       {{"eth0", "::ffff:192.168.7.7", kAcik}, {"eth0", "fd12::5", kAcik}, {"eth0", "2001:db8::1", kAcik}},
       {"192.168.7.7"}},
      {"kapalı arayüz ve yinelenen adres", "",
       {{"eth0", "192.168.3.3", false}, {"eth1", "10.2.2.2", kAcik}, {"eth2", "10.2.2.2", kAcik}},
       {"10.2.2.2"}},
  };
  for (const auto& d : durumlar) EXPECT_EQ(yerelAdresleriSirala(d.tercihli, d.arayuzler), d.beklenen) << d.ad;
}

TEST(EslemeAdres, BuMakineninAdresleriSunulabilir) {
  // Whatever this machine has: only offerable addresses, each once, Tailscale ones last.
  Liste l = yerelAdresler();
  for (const auto& ip : l) EXPECT_TRUE(ozelAdres(ip) || tailscaleAdresi(ip)) << ip;
  // Sorting brings equal addresses together, so std::unique returns the end only when there is no
  // duplicate. It works on a copy because the last check needs the original order.
  Liste tekil = l;
  std::sort(tekil.begin(), tekil.end());
  EXPECT_EQ(std::unique(tekil.begin(), tekil.end()), tekil.end());
  // Holds also with a preferred address, since only a private one is moved to the front. An empty
  // list passes all three checks, so a machine without a network does not fail the test.
  EXPECT_TRUE(std::is_partitioned(l.begin(), l.end(), [](const std::string& ip) { return !tailscaleAdresi(ip); }));
}

TEST(EslemeAdres, TelefonAdresleri) {
  struct Durum {
    const char* ad;
    Liste liste;
    std::string dosya;
    Liste beklenen;
  } durumlar[] = {
      {"boş dosya", {"192.168.1.2"}, "", {"192.168.1.2"}},
      {"genel, IPv6, yinelenen ve bozuk alanlar eklenmez", {"192.168.1.2"},
       "8.8.8.8 fd00::1 ::ffff:10.0.0.1 192.168.1.2 10.0.0.300 abc 192.168.1.2:17200",
       {"192.168.1.2"}},
      {"boşluklarla ayrılmış alanlar, tailscale sona", {"100.70.0.1"},
       "\n  10.0.0.5\t100.80.0.2\r\n172.16.4.4  10.0.0.5\n",
       {"10.0.0.5", "172.16.4.4", "100.70.0.1", "100.80.0.2"}},
      {"en çok sekiz", {"192.168.1.1", "192.168.1.2", "192.168.1.3", "192.168.1.4", "192.168.1.5"},
       "10.0.0.1 10.0.0.2 10.0.0.2 10.0.0.3 10.0.0.4 10.0.0.5",
       {"192.168.1.1", "192.168.1.2", "192.168.1.3", "192.168.1.4", "192.168.1.5", "10.0.0.1", "10.0.0.2",
        "10.0.0.3"}},
  };
  for (const auto& d : durumlar) EXPECT_EQ(telefonAdresleriEkle(d.liste, d.dosya), d.beklenen) << d.ad;
}

TEST(EslemeAdres, CihazAdresi) {
  EXPECT_EQ(cihazAdresi("192.168.1.5", 17200), "192.168.1.5:17200");
  // The brackets keep the colons of the IPv6 address apart from the one before the port.
  EXPECT_EQ(cihazAdresi("fd00::5", 17200), "[fd00::5]:17200");
}

TEST(EslemeTeklif, QrVeriAdresiSvgninBase64u) {
  const std::string link = eslemeLinki("192.168.1.5:17200", kKod, kParmak);
  EXPECT_EQ(link, "vemtar-santral://esle?a=192.168.1.5:17200&k=ABCDEFGHIJKLMNOP&p=" + kParmak);
  const std::string q = qrVeriAdresi(link);
  constexpr std::string_view onek = "data:image/svg+xml;base64,";
  ASSERT_TRUE(q.starts_with(onek)) << q;
  // Decoding the part after the prefix must give back exactly the SVG that qrSVG makes for the
  // same link.
  auto svg = base64Coz(std::string_view(q).substr(onek.size()));
  ASSERT_TRUE(svg);
  EXPECT_EQ(std::string(svg->begin(), svg->end()), *qrSVG(link));
  // One byte over the limit must give an empty text, which teklifKur takes as the sign to leave an
  // address out.
  EXPECT_EQ(qrVeriAdresi(std::string(kQrEnCokBayt + 1, 'a')), "");
}

// Compares the whole JSON text, so a change in the name, order or form of a field fails here. With
// a single address both combined fields are written as empty strings, not as null.
TEST(EslemeTeklif, TekEvAdresininTamYaniti) {
  const std::string link = eslemeLinki("192.168.1.5:17200", kKod, kParmak);
  const std::string beklenen = R"({"adresler":["192.168.1.5:17200"],"baglantilar":[")" + link +
                               R"("],"birlesik":"","birlesik_qr":"","kod":"ABCDEFGHIJKLMNOP","qr":[")" +
                               qrVeriAdresi(link) + R"("],"sure_sn":300,"turler":["ev"]})";
  EXPECT_EQ(jsonYaz(teklifKur(kKod, kParmak, {"192.168.1.5"}, 17200)), beklenen);
}

TEST(EslemeTeklif, AdresYoksaListelerNull) {
  const std::string beklenen =
      R"({"adresler":null,"baglantilar":null,"birlesik":"","birlesik_qr":"","kod":"ABCDEFGHIJKLMNOP",)"
      R"("qr":null,"sure_sn":300,"turler":null})";
  // With no IPs the loop in teklifKur adds nothing, so the four optional lists stay unset and are
  // written as null, while the code and its lifetime are still sent.
  EXPECT_EQ(jsonYaz(teklifKur(kKod, kParmak, {}, 17200)), beklenen);
  // Without a bound device port no address can be offered.
  EXPECT_EQ(jsonYaz(teklifKur(kKod, kParmak, {"192.168.1.5"}, 0)), beklenen);
}

TEST(EslemeTeklif, EvVeTailscale) {
  EslemeTeklifi t = teklifKur(kKod, kParmak, {"192.168.1.5", "100.101.7.8"}, 17200);
  // An unset optional compares unequal to a list, so this check fails without needing a
  // dereference. The qr list is dereferenced further down and is asserted first.
  EXPECT_EQ(t.adresler, (Liste{"192.168.1.5:17200", "100.101.7.8:17200"}));
  EXPECT_EQ(t.turler, (Liste{"ev", "tailscale"}));
  EXPECT_EQ(t.baglantilar, (Liste{eslemeLinki("192.168.1.5:17200", kKod, kParmak),
                                  eslemeLinki("100.101.7.8:17200", kKod, kParmak)}));
  EXPECT_EQ(t.birlesik,
            "vemtar-santral://esle?a=192.168.1.5:17200&y=100.101.7.8:17200&k=ABCDEFGHIJKLMNOP&p=" + kParmak);
  EXPECT_EQ(t.birlesikQr, qrVeriAdresi(t.birlesik));
  ASSERT_TRUE(t.qr);
  EXPECT_EQ(*t.qr, (Liste{qrVeriAdresi((*t.baglantilar)[0]), qrVeriAdresi((*t.baglantilar)[1])}));
}

TEST(EslemeTeklif, BirlesikLinkSigmayanlariSondanAtar) {
  // Eight addresses: the combined link cannot hold all seven others. Tailscale addresses
  // come first among the others, so home addresses at the end are dropped first; the
  // first address is never moved.
  const Liste ipler = {"192.168.1.10", "192.168.1.11", "100.101.0.12", "10.0.0.13",
                       "100.101.0.14", "10.0.0.15",   "172.16.0.16",  "172.16.0.17"};
  EslemeTeklifi t = teklifKur(kKod, kParmak, ipler, 17200);
  ASSERT_TRUE(t.adresler);
  ASSERT_EQ(t.adresler->size(), ipler.size());

  // Written out in the order teklifKur must produce: the two Tailscale addresses, then the home
  // addresses in the order offered, without the first address.
  Liste digerleri;
  for (const char* a : {"100.101.0.12", "100.101.0.14", "192.168.1.11", "10.0.0.13", "10.0.0.15", "172.16.0.16",
                        "172.16.0.17"})
    digerleri.push_back(std::string(a) + ":17200");
  ASSERT_GT(birlesikLink("192.168.1.10:17200", digerleri, kKod, kParmak).size(), kQrEnCokBayt);
  while (birlesikLink("192.168.1.10:17200", digerleri, kKod, kParmak).size() > kQrEnCokBayt) digerleri.pop_back();
  // At least three means that both Tailscale addresses and one home address are still in the link.
  ASSERT_GE(digerleri.size(), 3u);  // the case drops some, not all
  EXPECT_EQ(t.birlesik, birlesikLink("192.168.1.10:17200", digerleri, kKod, kParmak));
  EXPECT_EQ(t.birlesikQr, qrVeriAdresi(t.birlesik));
}

TEST(EslemeTeklif, QrKodunaSigmayanAdresDortListedenDeCikar) {
  // teklifKur does not check that an entry is an IP, so a long text serves to overflow the QR
  // code: its link has 295 bytes, against 106 for 192.168.1.5.
  const std::string uzun(200, '1');
  EslemeTeklifi t = teklifKur(kKod, kParmak, {uzun, "192.168.1.5", "100.64.1.1"}, 17200);
  EXPECT_EQ(t.adresler, (Liste{"192.168.1.5:17200", "100.64.1.1:17200"}));
  EXPECT_EQ(t.turler, (Liste{"ev", "tailscale"}));
  ASSERT_TRUE(t.baglantilar && t.qr);
  EXPECT_EQ((*t.baglantilar)[0], eslemeLinki("192.168.1.5:17200", kKod, kParmak));
  EXPECT_EQ((*t.qr)[1], qrVeriAdresi((*t.baglantilar)[1]));
  // The dropped entry was first in the input, so the first address that remains becomes the link's
  // "a".
  EXPECT_EQ(t.birlesik, birlesikLink("192.168.1.5:17200", {"100.64.1.1:17200"}, kKod, kParmak));
}

class EslemeSantral : public SantralTesti {};

TEST_F(EslemeSantral, IplerAnaTelefondaAdreslerDosyasiniEkler) {
  const Liste yerel = {"192.168.1.2"};
  EXPECT_EQ(ipler(*s, yerel), yerel) << "missing file";
  // The result of atomikYaz is false when the write succeeded, hence ASSERT_FALSE.
  ASSERT_FALSE(atomikYaz(veri + "/adresler.txt", "100.90.0.1 8.8.8.8\n10.1.1.1\n"));
  EXPECT_EQ(ipler(*s, yerel), yerel) << "on the computer the file is not read";
  s->Telefonda = true;
  EXPECT_EQ(ipler(*s, yerel), (Liste{"192.168.1.2", "10.1.1.1", "100.90.0.1"}));
}

TEST_F(EslemeSantral, AdreslerCihazKapisini) {
  s->Telefonda = true;
  ASSERT_FALSE(atomikYaz(veri + "/adresler.txt", "192.168.250.7"));
  EXPECT_EQ(cihazPortu(*s), 0);
  EXPECT_EQ(adresler(*s), Liste{}) << "no listener yet";

  // Port 0 lets the system choose free ports, so the test must ask for the real one afterwards.
  ASSERT_FALSE(s->Dinle("127.0.0.1:0", "127.0.0.1:0", "127.0.0.1:0"));
  const std::string tcp = s->Adresler().cihazTcp;
  const int port = cihazPortu(*s);
  EXPECT_EQ(tcp, "127.0.0.1:" + std::to_string(port));
  EXPECT_NE(port, 0);
  Liste a = adresler(*s);
  // Searches instead of comparing the whole list, because the addresses of the machine running the
  // test are in it too.
  EXPECT_NE(std::find(a.begin(), a.end(), "192.168.250.7:" + std::to_string(port)), a.end());
}

TEST_F(EslemeSantral, HerTeklifYeniVeGecerliKod) {
  s->Telefonda = true;  // guarantees at least one address whatever this machine has
  ASSERT_FALSE(atomikYaz(veri + "/adresler.txt", "192.168.250.7"));
  ASSERT_FALSE(s->Dinle("127.0.0.1:0", "127.0.0.1:0", "127.0.0.1:0"));
  const std::string parmak = KimlikParmak(pkixBaytlari(s->kimlik()));
  const std::string port = std::to_string(cihazPortu(*s));

  // The two times enclose the making of both codes, so each expiry must lie between `once` plus
  // 300 seconds and `sonra` plus 300 seconds, however slowly the test runs.
  const auto once = std::chrono::steady_clock::now();
  EslemeTeklifi bir = eslemeTeklifi(*s);
  EslemeTeklifi iki = eslemeTeklifi(*s);
  const auto sonra = std::chrono::steady_clock::now();

  EXPECT_NE(bir.kod, iki.kod);
  for (const EslemeTeklifi* t : {&bir, &iki}) {
    EXPECT_EQ(t->kod.size(), 16u);
    EXPECT_EQ(t->sureSn, 300);
    {
      // Taken only now, since eslemeTeklifi locks s.mu itself. Both codes must be found, which
      // shows that making the second one does not remove the first.
      KilitTut k(s->mu);
      auto kod = s->cihazAlani.kodlar.find(t->kod);
      ASSERT_NE(kod, s->cihazAlani.kodlar.end()) << t->kod;
      EXPECT_GE(kod->second, once + std::chrono::seconds(300));
      EXPECT_LE(kod->second, sonra + std::chrono::seconds(300));
    }
    ASSERT_TRUE(t->adresler && t->baglantilar);
    EXPECT_NE(std::find(t->adresler->begin(), t->adresler->end(), "192.168.250.7:" + port), t->adresler->end());
    // Each link must belong to the address at the same index and carry this offer's own code and
    // the fingerprint of the exchange's identity key.
    for (std::size_t i = 0; i < t->adresler->size(); ++i)
      EXPECT_EQ((*t->baglantilar)[i], eslemeLinki((*t->adresler)[i], t->kod, parmak));
  }
}

}  // namespace
}  // namespace santral
