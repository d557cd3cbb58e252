# Shared by the python load tools: running the exchange as the watchdog does, its management
# API, and simulated phones (kvx-telefon processes driven through standard input/output).
import argparse
import base64
import hashlib
import json
import os
import re
import signal
import subprocess
import threading
import time
import urllib.error
import urllib.request

HAZIR = re.compile(r"hazır: cihaz TCP ([0-9.]+:\d+), UDP [0-9.:]+, yönetim ([0-9.]+:\d+)")


class Santral:
    """One exchange process with -cocuk; standard input stays open until bitir()."""

    def __init__(self, ikili, veri, gunluk, cihaz="127.0.0.1:0", yonetim="127.0.0.1:0"):
        self.veri = veri
        self.cihaz = self.yonetim = None
        self._hazir = threading.Event()
        self._gunluk = open(gunluk, "ab")
        self.p = subprocess.Popen([ikili, "-cocuk", "-veri", veri, "-cihaz", cihaz, "-yonetim", yonetim],
                                  stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self._okuyucu = threading.Thread(target=self._oku, daemon=True)
        self._okuyucu.start()

    def _oku(self):
        for satir in self.p.stderr:
            self._gunluk.write(satir)
            m = HAZIR.search(satir.decode("utf-8", "replace"))
            if m and not self._hazir.is_set():
                self.cihaz, self.yonetim = m.group(1), m.group(2)
                self._hazir.set()
        self._gunluk.flush()
        self._hazir.set()

    def hazir_bekle(self, sure=15):
        """True once the ready line came; False if the process ended or took too long."""
        self._hazir.wait(sure)
        return self.cihaz is not None and self.p.poll() is None

    def jeton(self):
        with open(os.path.join(self.veri, "yonetim.jeton")) as f:
            return f.read().strip()

    def istek(self, yol, govde=None, sure=5):
        """(status, decoded JSON or text); status 0 when no answer came."""
        veri = None if govde is None else json.dumps(govde).encode()
        r = urllib.request.Request(f"http://{self.yonetim}{yol}", data=veri, method="GET" if veri is None else "POST")
        r.add_header("Authorization", "Bearer " + self.jeton())
        if veri is not None:
            r.add_header("Content-Type", "application/json")
        try:
            with urllib.request.urlopen(r, timeout=sure) as y:
                kod, metin = y.status, y.read()
        except urllib.error.HTTPError as h:
            kod, metin = h.code, h.read()
        except Exception:
            return 0, None
        try:
            return kod, json.loads(metin)
        except ValueError:
            return kod, metin.decode("utf-8", "replace")

    def rss_kib(self):
        try:
            with open(f"/proc/{self.p.pid}/status") as f:
                for s in f:
                    if s.startswith("VmRSS:"):
                        return int(s.split()[1])
        except OSError:
            pass
        return 0

    def oldur(self):
        if self.p.poll() is None:
            self.p.send_signal(signal.SIGKILL)
        self.p.wait()
        self._kapat()

    def _kapat(self):
        self._okuyucu.join(5)
        self._gunluk.close()

    def bitir(self):
        """The watchdog goes away: standard input closes and the exchange ends with 0."""
        try:
            self.p.stdin.close()
            self.p.wait(10)
        except subprocess.TimeoutExpired:
            self.p.kill()
            self.p.wait()
        self._kapat()


class Telefon:
    """One kvx-telefon in its command mode: every message it prints is kept in order."""

    def __init__(self, ikili, anahtar, ad, adres, parmak, kod=None, ana=False, hata_dosyasi=None, ton=440,
                 gozcu=None):
        args = [ikili, "-anahtar", anahtar, "-ad", ad, "-adres", adres, "-parmak", parmak, "-ton", str(ton)]
        if kod:
            args += ["-kod", kod]
        if ana:
            args += ["-ana", "-cevap", "0.1"]
        self._hata = open(hata_dosyasi or os.devnull, "ab")
        self.p = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self._hata,
                                  bufsize=0)
        self.ad = ad
        self.gozcu = gozcu  # called from the reader for every message, before it is queued
        self._kuyruk = []
        self._kosul = threading.Condition()
        self.kapandi = False
        self._yaz = threading.Lock()
        threading.Thread(target=self._oku, daemon=True).start()

    def _oku(self):
        for satir in self.p.stdout:
            try:
                m = json.loads(satir)
            except ValueError:
                continue
            if self.gozcu and self.gozcu(self, m):
                continue
            with self._kosul:
                self._kuyruk.append(m)
                del self._kuyruk[:-500]
                self._kosul.notify_all()
        with self._kosul:
            self.kapandi = True
            self._kosul.notify_all()

    def komut(self, satir):
        try:
            with self._yaz:
                self.p.stdin.write((satir + "\n").encode())
            return True
        except (BrokenPipeError, OSError):
            return False

    def bekle(self, kosul, sure=5.0):
        """The first queued message that kosul accepts (taken out), or None."""
        son = time.monotonic() + sure
        with self._kosul:
            while True:
                for i, m in enumerate(self._kuyruk):
                    if kosul(m):
                        return self._kuyruk.pop(i)
                kalan = son - time.monotonic()
                if self.kapandi or kalan <= 0:
                    return None
                self._kosul.wait(kalan)

    def tur_bekle(self, t, cagri=None, sure=5.0):
        return self.bekle(lambda m: m.get("t") == t and (cagri is None or m.get("cagri") == cagri), sure)

    def bitir(self):
        if self.p.poll() is None:
            self.p.kill()
        self.p.wait()
        self._hata.close()


def arguman_ayristirici():
    """The options every tool takes: the two programs and its working folder."""
    p = argparse.ArgumentParser()
    p.add_argument("--santral", required=True, help="vemtar-santral")
    p.add_argument("--telefon", required=True, help="kvx-telefon")
    p.add_argument("--klasor", required=True, help="working folder (data, keys, logs)")
    return p


def santral_parmagi(veri):
    """The exchange's identity fingerprint, from its key file (as bench/ortak.sh does)."""
    der = subprocess.run(["openssl", "pkey", "-inform", "DER", "-in", os.path.join(veri, "santral.anahtar"),
                          "-pubout", "-outform", "DER"], capture_output=True, check=True).stdout
    return base64.urlsafe_b64encode(hashlib.sha256(der).digest()).decode().rstrip("=")


def esle(santral, ikili, anahtar, ad, id_, ana=False, izin=None, hata_dosyasi=None, sure=15):
    """Pairs a new phone through the management API and returns it logged in, or (None, reason)."""
    kod, teklif = santral.istek("/v1/eslesme", {})
    if kod != 200 or not isinstance(teklif, dict):
        return None, f"eşleme teklifi alınamadı ({kod})"
    parmak = santral_parmagi(santral.veri)
    t = Telefon(ikili, anahtar, ad, santral.cihaz, parmak, kod=teklif["kod"], hata_dosyasi=hata_dosyasi)
    t.parmak = parmak
    bekleyen = t.tur_bekle("onay_bekleniyor", sure=sure)
    if not bekleyen:
        t.bitir()
        return None, "onay_bekleniyor gelmedi"
    govde = {"parmak": bekleyen["parmak"], "id": id_, "ana": ana,
             "izin": izin or {"dis_arama": True, "sms": True}}
    kod, cevap = santral.istek("/v1/onayla", govde, sure=sure)
    if kod != 200:
        t.bitir()
        return None, f"onay reddedildi ({kod} {cevap})"
    if not t.tur_bekle("hosgeldin", sure=sure):
        t.bitir()
        return None, "hosgeldin gelmedi"
    return t, ""
