#!/usr/bin/env python3
"""Links of the computer's phone that keep taking over from each other.

Every link logs in as the same computer's device and the newest one wins, so ISTEMCI clients
take turns: one of them connects every ARALIK ms (round robin), its login closes the link
before it, and it holds the device until the next one comes: it dials HEDEF and, once the
call connects, sends a 20 ms audio frame every 20 ms and reads what comes back. Each client
takes one window session key (POST /v1/oturum with the management token) and keeps it.

Usage: bilgisayar_baglantilari.py VERI_KLASORU HEDEF SANIYE [ISTEMCI [ARALIK_MS]]
(VERI holds yonetim_adres and yonetim.jeton). Stops after SANIYE or at SIGTERM, and prints
the counts then.
"""
import base64
import json
import math
import os
import signal
import socket
import struct
import sys
import threading
import time
import urllib.request

CERCEVE = 320
DUR = threading.Event()  # SIGTERM: every client ends its turn and stops
EN_BUYUK_CERCEVE = 1 << 20  # a frame from the exchange bigger than this ends the link


class Sayac:
    def __init__(self):
        self.mu = threading.Lock()
        self.nedenler = {}  # why connecting failed, and how often
        self.d = {"giris": 0, "kapatildi": 0, "baglanamadi": 0, "arama": 0, "konusma": 0, "giden": 0, "gelen": 0}

    def ekle(self, ad, n=1):
        with self.mu:
            self.d[ad] += n


def cerceve(kod, yuk):
    """A masked client frame."""
    maske = os.urandom(4)
    n = len(yuk)
    if n < 126:
        bas = struct.pack("!BB", 0x80 | kod, 0x80 | n)
    elif n < 1 << 16:
        bas = struct.pack("!BBH", 0x80 | kod, 0x80 | 126, n)
    else:
        bas = struct.pack("!BBQ", 0x80 | kod, 0x80 | 127, n)
    return bas + maske + bytes(b ^ maske[i % 4] for i, b in enumerate(yuk))


class Okuyucu:
    """Server frames out of the stream."""

    def __init__(self, s, tampon=b""):
        self.s, self.t = s, tampon

    def al(self):
        """The next whole frame as (opcode, payload), or None when none is complete yet."""
        t = self.t
        if len(t) < 2:
            return None
        n, i = t[1] & 0x7F, 2
        if n == 126:
            if len(t) < 4:
                return None
            n, i = struct.unpack("!H", t[2:4])[0], 4
        elif n == 127:
            if len(t) < 10:
                return None
            n, i = struct.unpack("!Q", t[2:10])[0], 10
        if n > EN_BUYUK_CERCEVE:
            raise ConnectionError("çok büyük çerçeve")
        if len(t) < i + n:
            return None
        self.t = t[i + n:]
        return t[0] & 0x0F, t[i:i + n]

    def doldur(self):
        veri = self.s.recv(65536)
        if not veri:
            raise ConnectionError("kapandı")
        self.t += veri


def oturum_anahtari(adres, jeton):
    istek = urllib.request.Request(f"http://{adres}/v1/oturum", data=b"{}", method="POST",
                                   headers={"Authorization": f"Bearer {jeton}", "Content-Type": "application/json"})
    with urllib.request.urlopen(istek, timeout=10) as y:
        return json.load(y)["anahtar"]


def baglan(adres, anahtar):
    host, kapi = adres.rsplit(":", 1)
    s = socket.create_connection((host, int(kapi)), timeout=5)
    s.sendall((f"GET /v1/telefon HTTP/1.1\r\nHost: {adres}\r\nOrigin: http://{adres}\r\n"
               "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
               f"Sec-WebSocket-Key: {base64.b64encode(os.urandom(16)).decode()}\r\n"
               f"Sec-WebSocket-Protocol: vemtar, {anahtar}\r\n\r\n").encode())
    tampon = b""
    while b"\r\n\r\n" not in tampon:
        veri = s.recv(4096)
        if not veri or len(tampon) > 16384:
            raise ConnectionError("yanıt yok")
        tampon += veri
    bas, _, kalan = tampon.partition(b"\r\n\r\n")
    if not bas.startswith(b"HTTP/1.1 101"):
        raise ConnectionError(bas.split(b"\r\n")[0].decode(errors="replace"))
    return s, Okuyucu(s, kalan)


def ses_yuku(jeton, n):
    """A 440 Hz tone frame for leg `jeton`, the n-th of the call."""
    ornek = (int(8000 * math.sin(2 * math.pi * 440 * (n * CERCEVE + i) / 16000)) for i in range(CERCEVE))
    return struct.pack(">I", jeton) + struct.pack(f"<{CERCEVE}h", *ornek)


def tut(adres, anahtar, hedef, son, sayac):
    """One turn: log in, call, talk until the link is taken over (or the run ends)."""
    try:
        s, oku = baglan(adres, anahtar)
    except (OSError, ConnectionError) as e:
        sayac.ekle("baglanamadi")
        with sayac.mu:
            neden = f"{time.monotonic() - sayac.bas:.1f} s: {e}"[:200]
            if len(sayac.nedenler) < 10:
                sayac.nedenler[neden] = sayac.nedenler.get(neden, 0) + 1
        return
    sayac.ekle("giris")
    jeton, konusuyor, n = 0, False, 0
    sonraki = time.monotonic()
    try:
        s.settimeout(0.02)
        while time.monotonic() < son and not DUR.is_set():
            while (c := oku.al()) is not None:
                kod, yuk = c
                if kod == 0x8:
                    raise ConnectionError("kapatıldı")
                if kod == 0x2:
                    sayac.ekle("gelen")
                    continue
                if kod != 0x1:
                    continue
                m = json.loads(yuk)
                t = m.get("t")
                if t == "hosgeldin":
                    s.sendall(cerceve(0x1, json.dumps({"t": "ara", "hedef": hedef}).encode()))
                    sayac.ekle("arama")
                elif t == "cagri" and m.get("jeton"):
                    jeton = int(m["jeton"])
                    if m.get("durum") == "baglandi" and not konusuyor:
                        konusuyor = True
                        sayac.ekle("konusma")
                elif t == "baglandi":
                    jeton = int(m.get("jeton") or jeton)
                    if not konusuyor:
                        konusuyor = True
                        sayac.ekle("konusma")
                elif t == "bitti":
                    konusuyor = False
            if konusuyor and jeton and time.monotonic() >= sonraki:
                s.sendall(cerceve(0x2, ses_yuku(jeton, n)))
                n += 1
                sayac.ekle("giden")
                sonraki += 0.02
                if sonraki < time.monotonic() - 0.1:  # fell behind: no catching up in a burst
                    sonraki = time.monotonic()
            try:
                oku.doldur()
            except socket.timeout:
                pass
        s.sendall(cerceve(0x8, b""))
    except (OSError, ConnectionError, ValueError):
        sayac.ekle("kapatildi")
    finally:
        s.close()


def main():
    if len(sys.argv) not in (4, 5, 6):
        sys.exit(__doc__)
    veri, hedef, saniye = sys.argv[1], sys.argv[2], float(sys.argv[3])
    istemci = int(sys.argv[4]) if len(sys.argv) > 4 else 20
    aralik = (float(sys.argv[5]) if len(sys.argv) > 5 else 1000) / 1000
    adres = open(os.path.join(veri, "yonetim_adres")).read().strip()
    jeton = open(os.path.join(veri, "yonetim.jeton")).read().strip()
    anahtarlar = [oturum_anahtari(adres, jeton) for _ in range(istemci)]
    sayac = Sayac()
    bas = sayac.bas = time.monotonic()
    son = bas + saniye

    signal.signal(signal.SIGTERM, lambda *_: DUR.set())

    def istemci_dongusu(i):
        # Client i takes its turn at slots i, i + istemci, i + 2·istemci, ...
        k = 0
        while True:
            an = bas + (k * istemci + i) * aralik
            if an >= son or DUR.wait(max(0.0, an - time.monotonic())):
                return
            tut(adres, anahtarlar[i], hedef, min(son, an + istemci * aralik), sayac)
            k += 1

    isler = [threading.Thread(target=istemci_dongusu, args=(i,)) for i in range(istemci)]
    for t in isler:
        t.start()
    for t in isler:
        while t.is_alive():
            t.join(0.2)  # the main thread stays free to take the signal
    d = sayac.d
    print(f"bilgisayar bağlantıları: {istemci} istemci, {aralik * 1000:.0f} ms'de bir devralma, {time.monotonic() - bas:.0f} s: "
          f"{d['giris']} giriş, {d['baglanamadi']} bağlanamadı, {d['kapatildi']} kapandı (devralındı ya da santral durdu), "
          f"{d['arama']} arama, {d['konusma']} konuşma, {d['giden']} çerçeve giden, {d['gelen']} gelen")
    for neden, n in sayac.nedenler.items():
        print(f"  bağlanamadı ({n} kez), {neden}")


if __name__ == "__main__":
    main()
