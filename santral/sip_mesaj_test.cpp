/*
 * Checks the SIP reader, the message accessors and the SDP, STUN and RTP functions against literal
 * inputs, mostly in tables whose rows name themselves when they fail. The stream tests go through
 * hepsiniOku, which feeds a reader piece by piece and collects what comes out. The binary tests
 * build their datagrams with small helpers, so one field can be bent at a time. Expected error
 * texts are compared word for word, so changing a message in the implementation means changing it
 * here.
 */
#include "santral/sip_mesaj.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace santral {
namespace {

// Every message and the error (if any) that the reader yields for `akis` fed in pieces of `parca` bytes.
struct Okunan {
  std::vector<SipMesaj> mesajlar;
  // Stays empty without an error; the feeding loop also uses it as its stop condition.
  std::string hata;
};
// Drains the reader after every piece, since one piece may hold several messages. `parca` must not
// be 0, or the loop would never advance.
Okunan hepsiniOku(std::string_view akis, std::size_t parca) {
  SipAyristirici a;
  Okunan r;
  for (std::size_t i = 0; i < akis.size() && r.hata.empty(); i += parca) {
    a.ekle(akis.substr(i, parca));
    while (auto m = a.sonraki()) {
      if (!*m) {
        r.hata = m->error().mesaj;
        break;
      }
      r.mesajlar.push_back(std::move(**m));
    }
  }
  return r;
}

// The first body is "v=0" with its CRLF, exactly the 5 bytes announced. The blank line after it
// belongs to no message and must be skipped. The second message has no Content-Length, so it is
// complete at its empty line.
TEST(SipAyristirici, MesajlariParcaBoyundanBagimsizOkur) {
  const std::string akis =
      "\r\n\r\n"  // keep-alives before the first message
      "SIP/2.0 200 OK\r\n"
      "Via: SIP/2.0/TCP 10.0.0.1:5060;branch=z9hG4bK1\r\n"
      "Subject: uzun\r\n"
      "\tdevam eden satır\r\n"
      "Content-Length: 5\r\n"
      "\r\n"
      "v=0\r\n"
      "\r\n"
      "OPTIONS sip:kvx@10.0.0.2 SIP/2.0\n"  // bare line feeds
      "CSeq: 7 OPTIONS\n"
      "\n";
  // Size 1 cuts between every CR and LF, 3 cuts at shifting places, and 4096 delivers the whole
  // stream in one piece, so both messages come from a single ekle.
  for (std::size_t parca : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
    SCOPED_TRACE(parca);
    const Okunan o = hepsiniOku(akis, parca);
    EXPECT_EQ(o.hata, "");
    // Stops the test here on a wrong count, because the lines below index both messages.
    ASSERT_EQ(o.mesajlar.size(), 2u);
    EXPECT_EQ(o.mesajlar[0].ilk, "SIP/2.0 200 OK");
    EXPECT_EQ(o.mesajlar[0].baslik,
              (std::vector<std::string>{"Via: SIP/2.0/TCP 10.0.0.1:5060;branch=z9hG4bK1", "Subject: uzun devam eden satır",
                                        "Content-Length: 5"}));
    EXPECT_EQ(o.mesajlar[0].govde, "v=0\r\n");
    EXPECT_EQ(o.mesajlar[1].ilk, "OPTIONS sip:kvx@10.0.0.2 SIP/2.0");
    EXPECT_EQ(o.mesajlar[1].govde, "");
  }
}

TEST(SipAyristirici, KatlanmisSatirIcindekiUzunlukBaslikSayilmaz) {
  // A folded continuation that looks like a Content-Length must not set the body size.
  const Okunan o = hepsiniOku("INVITE sip:a@b SIP/2.0\r\nSubject: x\r\n Content-Length: 9\r\n\r\nBYE sip:a@b SIP/2.0\r\n\r\n", 4096);
  ASSERT_EQ(o.mesajlar.size(), 2u);
  EXPECT_EQ(o.mesajlar[0].govde, "");
  EXPECT_EQ(o.mesajlar[1].ilk, "BYE sip:a@b SIP/2.0");
}

TEST(SipAyristirici, SinirlariAsanAkisHatayaDuser) {
  // Each header line is only 8 bytes, so 102 of them stay far below the byte limit and the line
  // count alone causes the error.
  auto satirlar = [](std::size_t n) {
    std::string s = "SIP/2.0 200 OK\r\n";
    for (std::size_t i = 0; i < n; ++i) s += "X-A: b\r\n";
    return s + "\r\n";
  };
  // Rows sit on both sides of each limit: 101 and 102 header lines, bodies of 65536 and 65537
  // bytes. The two 70000-byte rows contain no line feed after the long run, so the error must come
  // while the line is still arriving. Lengths that cannot be read count as 0, which is why the
  // "-3" row yields two messages. A body that stops short gives neither a message nor an error.
  struct Durum {
    const char* ad;
    std::string akis;
    std::string hata;
    std::size_t mesaj;
  } durumlar[] = {
      {"101 satır", satirlar(101), "", 1},
      {"102 satır", satirlar(102), "SIP başlığı çok uzun", 0},
      {"satır sonu gelmeyen başlık", "SIP/2.0 200 OK\r\nX: " + std::string(70000, 'a'), "SIP başlığı çok uzun", 0},
      {"satır sonu gelmeyen ilk satır", std::string(70000, 'a'), "SIP başlığı çok uzun", 0},
      {"en büyük gövde", "SIP/2.0 200 OK\r\nContent-Length: 65536\r\n\r\n" + std::string(65536, 'x'), "", 1},
      {"büyük gövde", "SIP/2.0 200 OK\r\ncontent-length :65537\r\n\r\n", "SIP gövdesi çok büyük", 0},
      {"okunmaz uzunluk", "SIP/2.0 200 OK\r\nContent-Length: -3\r\n\r\nSIP/2.0 180 Ringing\r\n\r\n", "", 2},
      {"taşan uzunluk", "SIP/2.0 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n", "", 1},
      {"kısa kalan gövde", "SIP/2.0 200 OK\r\nContent-Length: 10\r\n\r\nabc", "", 0},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    // Pieces of 1000 bytes make the long rows cross their limit over many calls instead of in one.
    const Okunan o = hepsiniOku(d.akis, 1000);
    EXPECT_EQ(o.hata, d.hata);
    EXPECT_EQ(o.mesajlar.size(), d.mesaj);
  }
}

TEST(SipMesaj, BaslikAramaVeYazim) {
  SipMesaj m;
  m.ilk = "SIP/2.0 180 Ringing";
  // The second entry has no name before its colon, and the fourth has blanks around both name and
  // value, which the lookup must ignore.
  m.baslik = {"Record-Route: <sip:a>", ": boş ad", "l: 12", " record-route :  <sip:b>  ", "To: <sip:x>;tag=1"};
  EXPECT_EQ(m.al("record-ROUTE"), "<sip:a>");
  EXPECT_EQ(m.hepsi("Record-Route"), (std::vector<std::string>{"<sip:a>", "<sip:b>"}));
  EXPECT_EQ(m.al("Content-Length"), "");  // the compact form is not recognised
  // An empty search name must not match the entry that starts with a colon.
  EXPECT_EQ(m.al(""), "");
  m.govde = "ab";
  // Header lines go out exactly as stored, outer blanks included; only Content-Length is added,
  // here 2 for "ab".
  EXPECT_EQ(m.yazi(),
            "SIP/2.0 180 Ringing\r\nRecord-Route: <sip:a>\r\n: boş ad\r\nl: 12\r\n record-route :  <sip:b>  \r\n"
            "To: <sip:x>;tag=1\r\nContent-Length: 2\r\n\r\nab");
}

TEST(SipMesaj, DurumKodu) {
  // "SIP/2.0 " passes the prefix check but has no second field, and the last row overflows int;
  // both must give 0 like a request does.
  const std::pair<const char*, int> durumlar[] = {
      {"SIP/2.0 200 OK", 200}, {"SIP/2.0 486 Busy Here", 486}, {"SIP/2.0  183", 183}, {"SIP/2.0 ", 0},
      {"SIP/2.0 abc", 0},      {"INVITE sip:a@b SIP/2.0", 0},  {"SIP/2.1 200 OK", 0}, {"SIP/2.0 99999999999999", 0},
  };
  for (const auto& [ilk, kod] : durumlar) {
    SipMesaj m;
    m.ilk = ilk;
    EXPECT_EQ(m.kod(), kod) << ilk;
  }
}

TEST(SipMesaj, UriVeVirgulleBolme) {
  EXPECT_EQ(sipURI("\"Ad\" <sip:a@b;transport=tcp>;tag=9"), "sip:a@b;transport=tcp");
  EXPECT_EQ(sipURI(" sip:a@b ;expires=3"), "sip:a@b");
  // Without a closing bracket the text is taken up to the first ";", so the "<" stays in the
  // result.
  EXPECT_EQ(sipURI("<sip:a@b"), "<sip:a@b");
  // The comma in "x,y" is protected by the angle brackets around it, and the empty part between
  // the two adjacent commas is dropped.
  EXPECT_EQ(virgulBol("<sip:p1;lr>, <sip:p2;a=\"x,y\";lr>,,<sip:p3,q>"),
            (std::vector<std::string>{"<sip:p1;lr>", "<sip:p2;a=\"x,y\";lr>", "<sip:p3,q>"}));
  // If the stray ">" took the depth below zero, the comma after it would no longer split.
  EXPECT_EQ(virgulBol("> a, b"), (std::vector<std::string>{"> a", "b"}));
}

TEST(Sdp, HedefVeOzet) {
  // Rows that expect an error leave out the last three fields, which are then zero and not
  // compared. In "ilk tür kazanır" the port comes from the second "m=" line but the payload type
  // from the first. In "okunmaz adres" the unreadable second "c=" line must clear the good address
  // before it.
  struct Durum {
    const char* ad;
    const char* govde;
    std::string hata;
    std::uint32_t ip;
    std::uint16_t port;
    std::uint8_t yuk;
  } durumlar[] = {
      {"PCMU", "v=0\r\nc=IN IP4 10.1.2.3\r\nm=audio 4000 RTP/AVP 0 101\r\n", "", 0x0A010203, 4000, 0},
      {"PCMA önce", "c=IN IP4 10.1.2.3\nm=audio 4000 RTP/AVP 18 8 0\n", "", 0x0A010203, 4000, 8},
      {"son c= satırı", "c=IN IP4 1.1.1.1\r\nm=audio 9 RTP/AVP 0\r\n c=IN IP4 2.2.2.2 \r\n", "", 0x02020202, 9, 0},
      {"ilk tür kazanır", "c=IN IP4 1.1.1.1\r\nm=audio 9 RTP/AVP 0\r\nm=audio 10 RTP/AVP 8\r\n", "", 0x01010101, 10, 0},
      {"yalnız 18", "c=IN IP4 1.1.1.1\r\nm=audio 9 RTP/AVP 18\r\n", "karşı taraf PCMU ya da PCMA kabul etmiyor"},
      {"okunmaz adres", "c=IN IP4 1.1.1.1\r\nc=IN IP4 1.1.1\r\nm=audio 9 RTP/AVP 0\r\n", "karşı tarafın ses adresi yok"},
      {"başında sıfır", "c=IN IP4 010.1.1.1\r\nm=audio 9 RTP/AVP 0\r\n", "karşı tarafın ses adresi yok"},
      {"IPv6", "c=IN IP6 ::1\r\nm=audio 9 RTP/AVP 0\r\n", "karşı tarafın ses adresi yok"},
      {"kısa m=", "c=IN IP4 1.1.1.1\r\nm=audio 9 RTP/AVP\r\n", "karşı tarafın ses adresi yok"},
      {"okunmaz kapı", "c=IN IP4 1.1.1.1\r\nm=audio 70000 RTP/AVP 0\r\n", "karşı tarafın ses adresi yok"},
      {"boş", "", "karşı tarafın ses adresi yok"},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    const auto h = sdpHedef(d.govde);
    if (!d.hata.empty()) {
      // Ends the test on an unexpected success, since error() below needs a failed result.
      ASSERT_FALSE(h);
      EXPECT_EQ(h.error().mesaj, d.hata);
      continue;
    }
    ASSERT_TRUE(h) << h.error().mesaj;
    EXPECT_EQ(h->ip, d.ip);
    EXPECT_EQ(h->port, d.port);
    EXPECT_EQ(h->yuk, d.yuk);
  }
  // The blank before "c=" shows that lines are trimmed before their prefix is tested.
  EXPECT_EQ(sdpOzet("v=0\r\n c=IN IP4 1.1.1.1\r\nm=audio 9 RTP/AVP 18\r\na=x\r\n"), "c=IN IP4 1.1.1.1 | m=audio 9 RTP/AVP 18");
  // A re-INVITE's address needs no known payload type.
  EXPECT_EQ(sdpAdres("c=IN IP4 1.1.1.1\r\nm=audio 9 RTP/AVP 18\r\n"), (std::pair<std::uint32_t, std::uint16_t>{0x01010101, 9}));
}

TEST(Sdp, OzelAdresler) {
  const std::pair<std::uint32_t, bool> durumlar[] = {
      {0x0A000001, true},  {0xAC100001, true},  {0xAC1FFFFF, true},  {0xAC200000, false}, {0xAC0FFFFF, false},
      {0xC0A80101, true},  {0x7F000001, true},  {0x08080808, false}, {0xC0A90101, false},
  };
  for (const auto& [ip, ozel] : durumlar) EXPECT_EQ(ozelYaDaYerel(ip), ozel) << ipYazi(ip);
}

// Writes a 20-byte STUN header before `nitelikler`, with their byte count as the length field. The
// attributes are copied as they are, so the caller must supply any padding.
std::vector<std::uint8_t> stunCevabi(std::uint16_t tur, const StunKimlik& k, std::vector<std::uint8_t> nitelikler) {
  // Filled in place: GCC 12 takes an insert after a braced list for a write out of bounds.
  std::vector<std::uint8_t> d(20 + nitelikler.size());
  const std::uint8_t bas[8] = {static_cast<std::uint8_t>(tur >> 8), static_cast<std::uint8_t>(tur),
                               static_cast<std::uint8_t>(nitelikler.size() >> 8),
                               static_cast<std::uint8_t>(nitelikler.size()), 0x21, 0x12, 0xA4, 0x42};
  std::copy(std::begin(bas), std::end(bas), d.begin());
  std::copy(k.begin(), k.end(), d.begin() + 8);
  std::copy(nitelikler.begin(), nitelikler.end(), d.begin() + 20);
  return d;
}

TEST(Stun, IstekVeCevap) {
  const StunKimlik k{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const auto istek = stunIstegi(k);
  // A request is a header of type 0x0001 without attributes, so the helper can build the expected
  // bytes.
  EXPECT_EQ(std::vector<std::uint8_t>(istek.begin(), istek.end()), stunCevabi(0x0001, k, {}));

  // 203.0.113.5:40000 as XOR-MAPPED-ADDRESS: port ^ 0x2112, address ^ magic cookie.
  const std::vector<std::uint8_t> xorAdres{0x00, 0x20, 0x00, 0x08, 0x00, 0x01, 0x9C ^ 0x21, 0x40 ^ 0x12,
                                           203 ^ 0x21, 0 ^ 0x12, 113 ^ 0xA4, 5 ^ 0x42};
  const std::vector<std::uint8_t> duzAdres{0x00, 0x01, 0x00, 0x08, 0x00, 0x01, 0x9C, 0x41, 198, 51, 100, 7};
  // Family 2 with a 20-byte value: the walk must step over all 24 bytes to reach an IPv4 attribute
  // behind it.
  const std::vector<std::uint8_t> v6Adres{0x00, 0x20, 0x00, 0x14, 0x00, 0x02, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const std::vector<std::uint8_t> yazilim{0x80, 0x22, 0x00, 0x03, 'a', 'b', 'c', 0};  // padded to 4
  auto birlestir = [](std::initializer_list<std::vector<std::uint8_t>> p) {
    std::vector<std::uint8_t> r;
    for (const auto& v : p) r.insert(r.end(), v.begin(), v.end());
    return r;
  };
  using Adres = std::optional<std::pair<std::uint32_t, std::uint16_t>>;
  const Adres xorBeklenen = std::pair{0xCB007105u, std::uint16_t{40000}};
  const StunKimlik baska{};
  auto tasan = birlestir({yazilim, xorAdres});
  tasan[3] = 200;  // the first attribute runs past the end: the walk stops there
  // "kesik adres" drops the last two bytes while the attribute still announces 8, so it must be
  // refused, not read past the end. "kısa" is one byte below the fixed header size.
  struct Durum {
    const char* ad;
    std::vector<std::uint8_t> d;
    Adres beklenen;
  } durumlar[] = {
      {"XOR-MAPPED", stunCevabi(0x0101, k, birlestir({yazilim, xorAdres})), xorBeklenen},
      {"MAPPED", stunCevabi(0x0101, k, duzAdres), std::pair{0xC6336407u, std::uint16_t{40001}}},
      {"önce IPv6", stunCevabi(0x0101, k, birlestir({v6Adres, xorAdres})), xorBeklenen},
      {"başka kimlik", stunCevabi(0x0101, baska, xorAdres), std::nullopt},
      {"hata cevabı", stunCevabi(0x0111, k, xorAdres), std::nullopt},
      {"taşan nitelik", stunCevabi(0x0101, k, tasan), std::nullopt},
      {"kısa", std::vector<std::uint8_t>(19, 1), std::nullopt},
      {"kesik adres", stunCevabi(0x0101, k, std::vector<std::uint8_t>(xorAdres.begin(), xorAdres.end() - 2)), std::nullopt},
  };
  for (const auto& d : durumlar) EXPECT_EQ(stunCevap(d.d, k), d.beklenen) << d.ad;
}

TEST(Rtp, BaslikUzunlugu) {
  // The size checks let the helper build datagrams too short for the bytes it sets.
  auto paket = [](std::uint8_t b0, std::uint8_t b1, std::size_t boy) {
    std::vector<std::uint8_t> d(boy, 0);
    if (boy > 0) d[0] = b0;
    if (boy > 1) d[1] = b1;
    return d;
  };
  // 0x90 is version 2 with the extension bit, and `csrc` fills the low four bits. The word count
  // is written only where the extension header fits, so shorter sizes give truncated packets.
  auto uzantili = [&](std::size_t csrc, std::uint16_t kelime, std::size_t boy) {
    auto d = paket(static_cast<std::uint8_t>(0x90 | csrc), 0x80, boy);
    const std::size_t u = 12 + 4 * csrc;
    if (u + 4 <= boy) {
      d[u + 2] = static_cast<std::uint8_t>(kelime >> 8);
      d[u + 3] = static_cast<std::uint8_t>(kelime);
    }
    return d;
  };
  // 0x88 is payload type 8 with the marker bit set, which must be masked off. 0x8F announces 15
  // CSRCs, so the header needs 12 + 60 = 72 bytes and a 60-byte datagram cannot hold it.
  struct Durum {
    const char* ad;
    std::vector<std::uint8_t> d;
    std::uint8_t yuk;
    std::size_t uzunluk;
    bool tam;
  } durumlar[] = {
      {"düz PCMA", paket(0x80, 0x88, 172), 8, 12, true},
      {"kısa", paket(0x80, 0x00, 11), kRtpDegil, 0, false},
      {"sürüm 1", paket(0x40, 0x00, 172), kRtpDegil, 0, false},
      {"iki CSRC", paket(0x82, 0x00, 40), 0, 20, true},
      {"CSRC paketi aşıyor", paket(0x8F, 0x00, 60), 0, 72, false},
      {"uzantı", uzantili(1, 2, 60), 0, 12 + 4 + 4 + 8, true},
      {"uzantı başlığı sığmıyor", uzantili(0, 0, 14), 0, 12, true},
      {"uzantı verisi taşıyor", uzantili(0, 0xFFFF, 40), 0, 12 + 4 + 4 * 0xFFFF, false},
      {"olay", paket(0x80, 101, 16), 101, 12, true},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    const RtpBaslik r = rtpBaslik(d.d);
    EXPECT_EQ(r.yuk, d.yuk);
    // For a datagram that is not RTP only the payload type is compared.
    if (d.yuk == kRtpDegil) continue;
    EXPECT_EQ(r.uzunluk, d.uzunluk);
    EXPECT_EQ(r.tam, d.tam);
  }
}

TEST(Rtp, PaketAlanlari) {
  std::array<std::uint8_t, kRtpYuk> ses{};
  ses[0] = 0xD5;
  ses[159] = 0x2A;
  // Every header byte after the first two is different, so a swapped byte order or a misplaced
  // field shows up in the comparison.
  const auto p = rtpPaketi(0x0102, 0x03040506, 0xA1B2C3D4, 8, ses);
  EXPECT_EQ(std::vector<std::uint8_t>(p.begin(), p.begin() + 12),
            (std::vector<std::uint8_t>{0x80, 8, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0xA1, 0xB2, 0xC3, 0xD4}));
  EXPECT_EQ(p[12], 0xD5);
  // The last of the 160 audio bytes lands at 12 + 159 = 171, the end of the packet.
  EXPECT_EQ(p[171], 0x2A);
}

}  // namespace
}  // namespace santral
