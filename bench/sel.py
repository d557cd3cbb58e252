#!/usr/bin/env python3
# Floods the exchange while one call talks between two simulated phones: idle TCP
# connections on both ports, unterminated first lines on the device port, huge
# unauthenticated POSTs on the management port and random UDP datagrams on the device
# port. Measures the call's audio rate each way, a new phone's pairing, the exchange's
# resident memory and whether it survives. Run through bench/sel.sh.
import os
import random
import re
import resource
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvx_surucu import Santral, arguman_ayristirici, esle, santral_parmagi  # noqa: E402

ANLIK = re.compile(r"^anlık ([0-9.]+) telefon-(\d+) \S+ \S+ giden (\d+) gelen (\d+)")


def adres(metin):
    h, p = metin.rsplit(":", 1)
    return h, int(p)


class Sayac:
    """The running audio counters printed by the talking phones (kvx-telefon -rapor)."""

    def __init__(self):
        self.mu = threading.Lock()
        self.olcum = []  # (monotonic time, phone, sent, received)

    def oku(self, akis):
        for satir in akis:
            m = ANLIK.match(satir.decode("utf-8", "replace"))
            if m:
                with self.mu:
                    self.olcum.append((time.monotonic(), int(m.group(2)), int(m.group(3)), int(m.group(4))))

    def hiz(self, telefon, bas, son):
        """(sent, received) frames per second of one phone between two moments."""
        with self.mu:
            o = [x for x in self.olcum if x[1] == telefon and bas <= x[0] <= son]
        if len(o) < 2 or o[-1][0] - o[0][0] < 0.5:
            return None
        sure = o[-1][0] - o[0][0]
        return (o[-1][2] - o[0][2]) / sure, (o[-1][3] - o[0][3]) / sure


class Bellek:
    def __init__(self, s):
        self.s = s
        self.dur = threading.Event()
        self.olcum = []
        threading.Thread(target=self._dongu, daemon=True).start()

    def _dongu(self):
        while not self.dur.is_set():
            r = self.s.rss_kib()
            if r:
                self.olcum.append((time.monotonic(), r))
            time.sleep(0.1)

    def en_cok(self, bas, son):
        return max((r for t, r in self.olcum if bas <= t <= son), default=0)


def bosta_baglan(hedef, n, socketler, sonuc, ad):
    """n connections that send nothing; counts the ones that the peer accepted."""
    for _ in range(n):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setblocking(False)
        s.connect_ex(hedef)
        socketler.append(s)
    time.sleep(2)
    kurulan = 0
    for s in socketler[-n:]:
        if s.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR) == 0:
            try:
                s.getpeername()
                kurulan += 1
            except OSError:
                pass
    sonuc[ad] = kurulan


def uzun_satir(hedef, n, boy, sonuc, bitis):
    """n connections each writing `boy` bytes without a line feed; they stay open until bitis."""
    socketler, yazilan, kesilen, tikanan = [], 0, 0, 0
    parca = b"x" * 65536
    for _ in range(n):
        try:
            s = socket.create_connection(hedef, timeout=3)
        except OSError:
            tikanan += 1
            continue
        socketler.append(s)
        kalan = boy
        try:
            while kalan > 0:
                n_ = s.send(parca[:min(kalan, len(parca))])
                kalan -= n_
                yazilan += n_
        except socket.timeout:
            tikanan += 1
        except OSError:
            kesilen += 1
    with sonuc["mu"]:
        sonuc["uzun_yazilan"] += yazilan
        sonuc["uzun_kesilen"] += kesilen
        sonuc["uzun_tikanan"] += tikanan
    bitis.wait()
    for s in socketler:
        s.close()


def buyuk_post(hedef, boy, sonuc):
    """One unauthenticated POST with a foreign Host and a body of `boy` bytes."""
    yazilan, cevap, s = 0, "", None

    def oku():
        try:
            return s.recv(200).split(b"\r\n", 1)[0].decode("latin-1")
        except OSError:
            return ""
    try:
        s = socket.create_connection(hedef, timeout=10)
        s.sendall(b"POST /v1/ayar HTTP/1.1\r\nHost: saldirgan.example:80\r\nContent-Type: application/json\r\n"
                  b"Content-Length: %d\r\n\r\n" % boy)
        parca = b"{" * 65536
        while yazilan < boy:
            yazilan += s.send(parca[:min(boy - yazilan, len(parca))])
        s.shutdown(socket.SHUT_WR)
        cevap = oku() or "yanıtsız kapandı"
    except OSError as h:
        cevap = (oku() if s else "") or f"bağlantı kesildi ({h.strerror or h})"
    if s:
        s.close()
    with sonuc["mu"]:
        sonuc["post"].append((yazilan, cevap))


def udp_yagmuru(hedef, n, sonuc):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    rnd = random.Random(7)
    gonderilen = 0
    bas = time.monotonic()
    for i in range(n):
        boy = rnd.choice((1, 16, 22, 200, 678, 1400))
        veri = os.urandom(boy)
        if i % 2 == 0 and boy >= 2:
            veri = b"AS" + veri[2:]  # past the first check, into the opening
        try:
            s.sendto(veri, hedef)
            gonderilen += 1
        except OSError:
            time.sleep(0.001)
    sonuc["udp"] = gonderilen
    sonuc["udp_sure"] = time.monotonic() - bas
    s.close()


def main():
    p = arguman_ayristirici()
    p.add_argument("--sel", type=float, default=15, help="flood seconds")
    p.add_argument("--bosta", type=int, default=2000)
    p.add_argument("--uzun", type=int, default=200)
    p.add_argument("--uzun-boy", type=int, default=500 * 1024)
    p.add_argument("--post", type=int, default=16)
    p.add_argument("--post-boy", type=int, default=30 * 1024 * 1024)
    p.add_argument("--udp", type=int, default=100000)
    a = p.parse_args()
    yumusak, sert = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (sert, sert))

    s = Santral(a.santral, os.path.join(a.klasor, "veri"), os.path.join(a.klasor, "santral.log"))
    if not s.hazir_bekle():
        sys.exit("santral açılmadı")
    bellek = Bellek(s)
    parmak = santral_parmagi(s.veri)
    cihaz, yonetim = adres(s.cihaz), adres(s.yonetim)

    isin = 3 + 5 + a.sel + 8
    sayac = Sayac()
    konusma = subprocess.Popen([a.telefon, "-yuk", "2", "-klasor", os.path.join(a.klasor, "telefonlar"),
                                "-adres", s.cihaz, "-parmak", parmak, "-sure", str(isin), "-rapor", "0.5"],
                               stdout=subprocess.PIPE, stderr=open(os.path.join(a.klasor, "telefon.err"), "ab"))
    threading.Thread(target=sayac.oku, args=(konusma.stdout,), daemon=True).start()
    time.sleep(3)
    t_once = time.monotonic()
    rss_once = s.rss_kib()
    time.sleep(5)

    # The flood.
    t_sel = time.monotonic()
    print(f"sel başlıyor ({a.sel:.0f} s)", flush=True)
    sonuc = {"mu": threading.Lock(), "uzun_yazilan": 0, "uzun_kesilen": 0, "uzun_tikanan": 0, "post": []}
    bitis = threading.Event()
    bosta = []
    isler = [threading.Thread(target=bosta_baglan, args=(cihaz, a.bosta, bosta, sonuc, "bosta_cihaz")),
             threading.Thread(target=bosta_baglan, args=(yonetim, a.bosta, bosta, sonuc, "bosta_yonetim"))]
    kol = 8
    for i in range(kol):
        isler.append(threading.Thread(target=uzun_satir,
                                      args=(cihaz, a.uzun // kol + (i < a.uzun % kol), a.uzun_boy, sonuc, bitis)))
    for _ in range(a.post):
        isler.append(threading.Thread(target=buyuk_post, args=(yonetim, a.post_boy, sonuc)))
    isler.append(threading.Thread(target=udp_yagmuru, args=(cihaz, a.udp, sonuc)))
    for i in isler:
        i.daemon = True
        i.start()

    # A new phone pairs while the flood runs.
    time.sleep(min(2, a.sel / 3))
    t_esle = time.monotonic()
    yeni, neden = esle(s, a.telefon, os.path.join(a.klasor, "yeni.anahtar"), "Yeni", "1999",
                       hata_dosyasi=os.path.join(a.klasor, "telefon.err"), sure=15)
    esle_sure = time.monotonic() - t_esle
    if yeni:
        yeni.bitir()
    kalan = t_sel + a.sel - time.monotonic()
    if kalan > 0:
        time.sleep(kalan)
    t_sel_son = time.monotonic()
    bitis.set()
    for b in bosta:
        b.close()
    for i in isler:
        i.join(30)
    print("sel bitti", flush=True)
    time.sleep(5)
    t_sonra = time.monotonic()
    rss_sonra = s.rss_kib()
    diri = s.p.poll() is None and s.istek("/v1/durum")[0] == 200
    bellek.dur.set()
    rss_tepe = bellek.en_cok(t_sel, t_sonra)
    time.sleep(1)
    if s.p.poll() is None:
        s.bitir()
    konusma.wait(isin + 30)

    # Summary.
    def hiz_metni(bas, son):
        h1, h2 = sayac.hiz(1, bas, son), sayac.hiz(2, bas, son)
        if not h1 or not h2:
            return None, "ölçülemedi"
        # Phone 1 hears phone 2 and the other way round.
        return min(h1[1], h2[1]), (f"1→2 {h2[1]:.1f}/s, 2→1 {h1[1]:.1f}/s "
                                   f"(gönderilen {h1[0]:.1f}/s ve {h2[0]:.1f}/s)")

    _, once = hiz_metni(t_once, t_sel)
    sel_en_az, sel_metni = hiz_metni(t_sel + 1, t_sel_son)
    _, sonra = hiz_metni(t_sel_son + 1, t_sonra)
    posts = sonuc["post"]
    print()
    print(f"boşta bağlantı kurulan: cihaz kapısı {sonuc.get('bosta_cihaz', 0)} / {a.bosta}, "
          f"yönetim kapısı {sonuc.get('bosta_yonetim', 0)} / {a.bosta}")
    print(f"satır sonu olmayan ilk satır: {a.uzun} bağlantı, {sonuc['uzun_yazilan'] / 1048576:.0f} MiB yazıldı, "
          f"{sonuc['uzun_kesilen']} bağlantıyı santral kesti, {sonuc['uzun_tikanan']} bağlantıda yazma 3 s tıkandı")
    print(f"büyük POST: {len(posts)} istek, gönderilebilen gövde ortalama "
          f"{sum(y for y, _ in posts) / max(1, len(posts)) / 1048576:.1f} MiB; yanıtlar: "
          f"{', '.join(sorted(set(c for _, c in posts)))}")
    print(f"UDP: {sonuc.get('udp', 0)} datagram {sonuc.get('udp_sure', 0):.1f} s içinde")
    print(f"konuşma çerçeve hızı (50/s beklenir): sel öncesi {once}; selde {sel_metni}; sel sonrası {sonra}")
    print(f"yeni telefon selde eşlendi: {'evet' if yeni else 'hayır (' + neden + ')'} ({esle_sure:.1f} s)")
    print(f"santral RSS: önce {rss_once} KiB, tepe {rss_tepe} KiB, sonra {rss_sonra} KiB")
    print(f"santral sonunda ayakta: {'evet' if diri else 'hayır'}")
    hatalar = []
    if not diri:
        hatalar.append("santral ayakta değil")
    if not yeni:
        hatalar.append("yeni telefon eşlenemedi")
    if sel_en_az is None or sel_en_az < 40:
        hatalar.append("selde konuşma 40 çerçeve/s altına düştü")
    if rss_tepe - rss_once > 512 * 1024:
        hatalar.append("selde RSS 512 MiB'den çok büyüdü")
    print("SONUÇ: " + ("geçti" if not hatalar else "KALDI: " + "; ".join(hatalar)))
    sys.exit(1 if hatalar else 0)


if __name__ == "__main__":
    main()
