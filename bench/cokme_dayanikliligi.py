#!/usr/bin/env python3
# Crash durability: the exchange is killed with SIGKILL at random moments while a main phone
# and extensions make calls, leave voicemail, bring SMS in and the settings change. After
# every kill it is started again on the same data folder and what it had confirmed before
# the kill must still be there. Run through bench/cokme_dayanikliligi.sh.
import collections
import datetime
import json
import os
import random
import re
import struct
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvx_surucu import Santral, Telefon, arguman_ayristirici, esle  # noqa: E402

ANA, IC1, IC2, DIS, YOK = "1000", "1001", "1002", "1003", "1004"


class Kayit:
    """What the phones and the management API were told, across all runs."""

    def __init__(self):
        self.mu = threading.Lock()
        self.ayar_tamam = 0       # last settings change answered 200
        self.ayar_giden = 0       # last settings change sent
        self.sms_onayli = {}      # SMS number -> text, as acknowledged to the main phone
        self.sms_cift = []        # numbers acknowledged twice for different texts
        self.biten = []           # calls reported ended to both sides, not yet found missing
        self.biten_tur = collections.Counter()
        self.numara = 5000000     # unique outside numbers
        self.sms_sira = 0
        # Problems already reported: a lasting fault counts once, at the kill that caused it.
        self.bildirilen = set()
        self.yarim = 0


def ayar_govdesi(k):
    return {"gunluk_sms": 1000 + k, "gunluk_dis_dk": 1000 + k, "park_herkes_sure": 1 + k % 3000,
            "hat_adlari": {"5": f"A{k}"}}


def ayar_k(ayar):
    """The change number that ayar.json shows, or None when its members disagree."""
    k = ayar.get("gunluk_sms", 0) - 1000
    if k <= 0:
        return 0 if ayar.get("gunluk_dis_dk") in (None, 240) else None
    beklenen = ayar_govdesi(k)
    for anahtar in ("gunluk_dis_dk", "park_herkes_sure"):
        if ayar.get(anahtar) != beklenen[anahtar]:
            return None
    if (ayar.get("hat_adlari") or {}).get("5") != beklenen["hat_adlari"]["5"]:
        return None
    return k


def zaman_coz(metin):
    """RFC 3339 with up to nine fractional digits -> Unix seconds."""
    m = re.match(r"^(.*T\d\d:\d\d:\d\d)(?:\.(\d+))?(Z|[+-]\d\d:\d\d)$", metin or "")
    if not m:
        return None
    kesir = (m.group(2) or "0")[:6].ljust(6, "0")
    bolge = "+00:00" if m.group(3) == "Z" else m.group(3)
    return datetime.datetime.fromisoformat(f"{m.group(1)}.{kesir}{bolge}").timestamp()


def wav_denetle(yol):
    """None when the header agrees with the file, else the disagreement."""
    boy = os.path.getsize(yol)
    with open(yol, "rb") as f:
        bas = f.read(44)
    if len(bas) < 44:
        return f"{boy} bayt, başlık yok"
    riff, riff_boy, wave, fmt_, fmt_boy, bicim, kanal, hiz, _, _, bit, data, veri_boy = struct.unpack(
        "<4sI4s4sIHHIIHH4sI", bas)
    if riff != b"RIFF" or wave != b"WAVE" or fmt_ != b"fmt " or data != b"data":
        return "RIFF/WAVE/fmt/data imleri yok"
    if (bicim, kanal, hiz, bit) != (1, 1, 16000, 16):
        return f"biçim {bicim} kanal {kanal} hız {hiz} bit {bit}"
    if riff_boy != boy - 8 or veri_boy != boy - 44:
        return f"dosya {boy} bayt, başlıkta RIFF {riff_boy} + 8, data {veri_boy} + 44"
    return None


class Dongu:
    """One run of the exchange with its phones and workers, ended by SIGKILL."""

    def __init__(self, a, kayit, santral, rnd):
        self.a, self.k, self.s, self.rnd = a, kayit, santral, rnd
        self.dur = threading.Event()
        self.tel = {}
        self.notlar = collections.Counter()

    def gozcu(self, tel, m):
        # SMS reach every phone that may see them; the main phone's copy is the acknowledgement.
        if m.get("t") == "sms":
            sms = m.get("sms") or {}
            if tel.ad == ANA and sms.get("yon") == "gelen" and str(sms.get("metin", "")).startswith("kanit-"):
                with self.k.mu:
                    onceki = self.k.sms_onayli.get(sms.get("no"))
                    if onceki is not None and onceki != sms["metin"]:
                        self.k.sms_cift.append((sms["no"], onceki, sms["metin"]))
                    self.k.sms_onayli[sms.get("no")] = sms["metin"]
            return True
        return m.get("t") in ("yokla", "nabiz", "izin", "kayit", "sesli_mesaj")

    def telefonlar(self):
        for id_ in (ANA, IC1, IC2, DIS):
            self.tel[id_] = Telefon(self.a.telefon, self.a.anahtar(id_), id_, self.s.cihaz, self.a.parmak,
                                    ana=id_ == ANA, hata_dosyasi=self.a.klasor_yolu("telefon.err"),
                                    gozcu=self.gozcu)
        for id_, t in self.tel.items():
            if not t.tur_bekle("hosgeldin", sure=10):
                return f"{id_} giriş yapamadı"
        return ""

    def ayar_isci(self):
        while not self.dur.is_set():
            with self.k.mu:
                k = self.k.ayar_giden + 1
                self.k.ayar_giden = k
            kod, _ = self.s.istek("/v1/ayar", ayar_govdesi(k), sure=3)
            if kod == 200:
                with self.k.mu:
                    self.k.ayar_tamam = k
            elif kod == 0:
                return
            else:
                self.notlar[f"ayar {kod}"] += 1
            time.sleep(self.rnd.uniform(0.02, 0.06))

    def sms_isci(self):
        ana = self.tel[ANA]
        while not self.dur.is_set():
            with self.k.mu:
                self.k.sms_sira += 1
                n = self.k.sms_sira
            if not ana.komut(f"sms_gelen 1 05320000000 kanit-{self.a.etiket}-{n}"):
                return
            time.sleep(self.rnd.uniform(0.02, 0.08))

    def bitti_bekle(self, tel, cagri):
        return tel.bekle(lambda m: m.get("t") == "bitti" and m.get("cagri") == cagri, 5)

    def ic_isci(self):
        a, b = self.tel[IC1], self.tel[IC2]
        while not self.dur.is_set():
            sesli = self.rnd.random() < 0.3
            hedef = YOK if sesli else IC2
            t0 = time.time()
            no = self._kur(a, f"ara {hedef}", "cagri", "iç arama kurulamadı")
            t1 = time.time()
            if not no:
                return
            if sesli:
                if not a.bekle(lambda m: m.get("t") == "baglandi" and m.get("cagri") == no, 5):
                    return self._vazgec("sesli mesaja bağlanmadı", None)
                time.sleep(self.rnd.uniform(0.2, 0.6))
                a.komut(f"kapat {no}")
                if not self.bitti_bekle(a, no):
                    return
                self._bitti({"tur": "sesli", "kimden": IC1, "hedef": YOK, "t0": t0, "t1": t1})
                continue
            if not b.bekle(lambda m: m.get("t") == "caliyor" and m.get("cagri") == no, 5):
                return self._vazgec("iç arama çalmadı", None)
            b.komut(f"cevapla {no}")
            if not (a.bekle(lambda m: m.get("t") == "baglandi" and m.get("cagri") == no, 5) and
                    b.bekle(lambda m: m.get("t") == "baglandi" and m.get("cagri") == no, 5)):
                return self._vazgec("iç arama bağlanmadı", None)
            time.sleep(self.rnd.uniform(0.1, 0.4))
            kapatan, diger = (a, b) if self.rnd.random() < 0.5 else (b, a)
            kapatan.komut(f"kapat {no}")
            if self.bitti_bekle(kapatan, no) and self.bitti_bekle(diger, no):
                self._bitti({"tur": "ic", "kimden": IC1, "hedef": IC2, "t0": t0, "t1": t1})
            else:
                return

    def dis_isci(self):
        ana, d = self.tel[ANA], self.tel[DIS]
        while not self.dur.is_set():
            with self.k.mu:
                self.k.numara += 1
                numara = f"0532{self.k.numara}"
            if self.rnd.random() < 0.5:
                no = self._kur(ana, f"gsm_gelen {numara} 1", "gsm_kabul", "gelen dış arama alınmadı")
                if not no:
                    return
                if not d.bekle(lambda m: m.get("t") == "caliyor" and m.get("cagri") == no, 5):
                    return self._vazgec("gelen dış arama çalmadı", None)
                d.komut(f"cevapla {no}")
                if not (ana.tur_bekle("gsm_cevapla", no) and d.tur_bekle("baglandi", no)):
                    return self._vazgec("gelen dış arama bağlanmadı", None)
                time.sleep(self.rnd.uniform(0.1, 0.4))
                ana.komut(f"gsm_durum {no} bitti")
                if self.bitti_bekle(d, no):
                    self._bitti({"tur": "gelen", "kimden": numara})
                else:
                    return
            else:
                no = self._kur(d, f"ara {numara} 1", "cagri", "giden dış arama kurulamadı")
                if not no:
                    return
                if not d.tur_bekle("baglandi", no):
                    return self._vazgec("giden dış arama bağlanmadı", None)
                time.sleep(self.rnd.uniform(0.1, 0.4))
                d.komut(f"kapat {no}")
                if self.bitti_bekle(d, no) and ana.tur_bekle("gsm_kapat", no):
                    self._bitti({"tur": "giden", "kimden": DIS, "hedef": numara})
                else:
                    return

    def _kur(self, tel, komut, tur, neden):
        """Sends a command that sets up a call; the call number from the `tur` reply, or None."""
        if not tel.komut(komut):
            return None
        m = tel.bekle(lambda m: m.get("t") in (tur, "hata"), 5)
        if not m or m["t"] != tur:
            self._vazgec(neden, m)
            return None
        return m["cagri"]

    def _vazgec(self, neden, m):
        if not self.dur.is_set():
            self.notlar[neden + (f": {m.get('hata')}" if m and m.get("t") == "hata" else "")] += 1

    def _bitti(self, c):
        with self.k.mu:
            self.k.biten.append(c)
            self.k.biten_tur[c["tur"]] += 1

    def calistir(self, sure):
        hata = self.telefonlar()
        if hata:
            self.notlar[hata] += 1
        isciler = [threading.Thread(target=f, daemon=True)
                   for f in (self.ayar_isci, self.sms_isci, self.ic_isci, self.dis_isci)]
        for i in isciler:
            i.start()
        time.sleep(sure)
        self.dur.set()  # first, so that what the kill cuts short is not noted as a fault
        self.s.oldur()
        for t in self.tel.values():
            try:
                t.p.wait(3)
            except Exception:
                pass
        for i in isciler:
            i.join(6)
        for t in self.tel.values():
            t.bitir()


def denetle(a, kayit, s):
    """Failures found after a restart, as (kind, detail)."""
    hatalar = []
    veri = a.veri
    # Settings: readable, and the last change in flight either whole or not at all.
    try:
        with open(os.path.join(veri, "ayar.json"), "rb") as f:
            ayar = json.loads(f.read())
        k = ayar_k(ayar)
        if k is None:
            hatalar.append(("ayar.json karışık", "üyeler farklı değişikliklerden"))
        elif not (kayit.ayar_tamam <= k <= kayit.ayar_giden):
            hatalar.append(("ayar değişikliği kayıp",
                            f"dosyada {k}, 200 alan son {kayit.ayar_tamam}, gönderilen son {kayit.ayar_giden}"))
        if len(ayar.get("cihazlar") or []) != 5 or ayar.get("kayit") is not True:
            hatalar.append(("ayar.json eksik", "cihazlar ya da kayıt ayarı gitmiş"))
    except (OSError, ValueError) as h:
        hatalar.append(("ayar.json okunamadı", str(h)))

    # SMS: every acknowledged one stored, no number used for two messages.
    dosyadaki, yarim = {}, 0
    try:
        with open(os.path.join(veri, "sms.jsonl"), "rb") as f:
            for satir in f:
                try:
                    r = json.loads(satir)
                except ValueError:
                    yarim += 1
                    continue
                no = r.get("no")
                iz = (r.get("yon"), r.get("metin"), r.get("numara"))
                if no in dosyadaki and dosyadaki[no] != iz and r.get("yon") == "gelen" and \
                        ("çift", no) not in kayit.bildirilen:
                    kayit.bildirilen.add(("çift", no))
                    hatalar.append(("SMS numarası iki kez", f"{no}: {dosyadaki[no][1]} / {iz[1]}"))
                dosyadaki.setdefault(no, iz)
    except OSError:
        pass
    if yarim > kayit.yarim:
        hatalar.append(("sms.jsonl yarım satır", f"{yarim - kayit.yarim} yeni satır çözülemedi"))
        kayit.yarim = yarim
    with kayit.mu:
        for no, metin, yeni in kayit.sms_cift:
            hatalar.append(("SMS numarası iki kez", f"{no} telefona iki kez: {metin} / {yeni}"))
        kayit.sms_cift.clear()
        kayip = [no for no, metin in kayit.sms_onayli.items()
                 if (dosyadaki.get(no) or (0, 0))[1] != metin and ("sms", no) not in kayit.bildirilen]
        kayit.bildirilen.update(("sms", no) for no in kayip)
    if kayip:
        hatalar.append(("onaylanan SMS kayıp", f"{len(kayip)}: {', '.join(sorted(kayip)[:5])}"))

    # History: loads, and holds every call that both sides saw end.
    kod, gecmis = s.istek("/v1/gecmis?n=1000", sure=10)
    if kod != 200 or not isinstance(gecmis, list):
        hatalar.append(("geçmiş okunamadı", f"{kod}"))
        gecmis = []
    if len(gecmis) >= 1000:
        gecmis = []
        for ad in ("gecmis.1.jsonl", "gecmis.jsonl"):
            try:
                with open(os.path.join(veri, ad), "rb") as f:
                    for satir in f:
                        try:
                            gecmis.append(json.loads(satir))
                        except ValueError:
                            pass
            except OSError:
                pass
    for r in gecmis:
        if isinstance(r, dict):
            r["_t"] = zaman_coz(r.get("zaman"))
    kullanildi = set()
    eksik = []
    dosya_yok = []
    with kayit.mu:
        biten = list(kayit.biten)
    for c in biten:
        bulunan = None
        for i, r in enumerate(gecmis):
            if i in kullanildi or not isinstance(r, dict) or r.get("kimden") != c["kimden"]:
                continue
            if c["tur"] == "gelen" or (c["tur"] == "giden" and r.get("hedef") == c["hedef"]):
                bulunan = i
            elif c["tur"] in ("ic", "sesli") and r.get("hedef") == c["hedef"] and r["_t"] is not None and \
                    c["t0"] - 0.05 <= r["_t"] <= c["t1"] + 0.05:
                bulunan = i
            if bulunan is not None:
                break
        if bulunan is None:
            eksik.append(c)
            continue
        kullanildi.add(bulunan)
        r = gecmis[bulunan]
        for alan, klasor in (("kayit", "kayitlar"), ("sesli", "sesli_mesajlar")):
            if r.get(alan) and not os.path.exists(os.path.join(veri, klasor, r[alan])):
                dosya_yok.append(r[alan])
    with kayit.mu:
        kayit.biten = [c for c in kayit.biten if c not in eksik]
    dosya_yok = [ad for ad in dosya_yok if ("dosya", ad) not in kayit.bildirilen]
    kayit.bildirilen.update(("dosya", ad) for ad in dosya_yok)
    if eksik:
        turler = collections.Counter(c["tur"] for c in eksik)
        hatalar.append(("biten çağrı geçmişte yok", ", ".join(f"{t} {n}" for t, n in sorted(turler.items()))))
    if dosya_yok:
        hatalar.append(("biten çağrının dosyası yok", f"{len(dosya_yok)}: {dosya_yok[0]}"))

    # Sound files under their final names agree with their headers.
    for klasor in ("kayitlar", "sesli_mesajlar"):
        yol = os.path.join(veri, klasor)
        for ad in sorted(os.listdir(yol)) if os.path.isdir(yol) else []:
            if ad.endswith(".wav"):
                sorun = wav_denetle(os.path.join(yol, ad))
                if sorun and ("wav", ad, sorun) not in kayit.bildirilen:
                    kayit.bildirilen.add(("wav", ad, sorun))
                    hatalar.append(("WAV başlığı tutmuyor", f"{klasor}/{ad}: {sorun}"))
    return hatalar


class Ayarlar:
    def __init__(self, ns):
        self.__dict__.update(vars(ns))
        self.veri = os.path.join(self.klasor, "veri")
        self.etiket = str(int(time.time()))
        self.parmak = ""

    def anahtar(self, id_):
        return os.path.join(self.klasor, "telefonlar", f"{id_}.anahtar")

    def klasor_yolu(self, ad):
        return os.path.join(self.klasor, ad)


def kurulum(a):
    """First start: pair the main phone and four extensions, recording on, line 1 rings 1003."""
    os.makedirs(os.path.join(a.klasor, "telefonlar"), exist_ok=True)
    s = Santral(a.santral, a.veri, a.klasor_yolu("santral.log"))
    if not s.hazir_bekle():
        sys.exit("santral açılmadı; günlük: " + a.klasor_yolu("santral.log"))
    tel = []
    for id_ in (ANA, IC1, IC2, DIS, YOK):
        t, neden = esle(s, a.telefon, a.anahtar(id_), id_, id_, ana=id_ == ANA,
                        hata_dosyasi=a.klasor_yolu("telefon.err"))
        if not t:
            s.oldur()
            sys.exit(f"{id_} eşlenemedi: {neden}")
        tel.append(t)
    kod, cevap = s.istek("/v1/ayar", {"kayit": True, "sira": {"1": [{"idler": [DIS], "sure": 30}]}})
    if kod != 200:
        s.oldur()
        sys.exit(f"ayar kurulamadı: {kod} {cevap}")
    a.parmak = tel[0].parmak
    for t in tel:
        t.bitir()
    s.bitir()


def main():
    p = arguman_ayristirici()
    p.add_argument("--n", type=int, default=100)
    p.add_argument("--en-kisa", type=float, default=0.3, help="shortest run before a kill, seconds")
    p.add_argument("--en-uzun", type=float, default=2.5, help="longest run before a kill, seconds")
    p.add_argument("--tohum", type=int, default=None)
    a = Ayarlar(p.parse_args())
    tohum = a.tohum if a.tohum is not None else random.randrange(1 << 30)
    rnd = random.Random(tohum)
    print(f"klasör {a.klasor}, {a.n} öldürme, tohum {tohum}", flush=True)
    kurulum(a)
    if not a.parmak:
        sys.exit("santralın parmak izi okunamadı")

    kayit = Kayit()
    saglam = 0
    turler = collections.Counter()
    ornekler = {}
    notlar = collections.Counter()
    basla = time.monotonic()
    oldurme = 0
    s = Santral(a.santral, a.veri, a.klasor_yolu("santral.log"))
    for i in range(1, a.n + 1):
        if not s.hazir_bekle():
            print(f"[{i}] santral açılmıyor; duruyor", flush=True)
            break
        oldurme += 1
        d = Dongu(a, kayit, s, rnd)
        d.calistir(rnd.uniform(a.en_kisa, a.en_uzun))
        notlar.update(d.notlar)
        s = Santral(a.santral, a.veri, a.klasor_yolu("santral.log"))
        if not s.hazir_bekle():
            hatalar = [("santral açılmadı", f"çıkış {s.p.poll()}")]
        else:
            hatalar = denetle(a, kayit, s)
        if not hatalar:
            saglam += 1
        for tur, ayrinti in hatalar:
            turler[tur] += 1
            ornekler.setdefault(tur, ayrinti)
        with kayit.mu:
            ozet = (f"biten çağrı {sum(kayit.biten_tur.values())}, onaylı SMS {len(kayit.sms_onayli)}, "
                    f"ayar {kayit.ayar_tamam}")
        durum = "sağlam" if not hatalar else "; ".join(f"{t} ({ay})" for t, ay in hatalar)
        print(f"[{i}/{a.n}] {durum} — {ozet}", flush=True)
    if s.p.poll() is None:
        s.bitir()
    print()
    print(f"süre {time.monotonic() - basla:.0f} s")
    with kayit.mu:
        print(f"denetlenen: biten çağrı {sum(kayit.biten_tur.values())} "
              f"({', '.join(f'{t} {n}' for t, n in sorted(kayit.biten_tur.items()))}), "
              f"onaylı SMS {len(kayit.sms_onayli)}, 200 alan ayar değişikliği {kayit.ayar_tamam}")
    if notlar:
        print("işlem notları (öldürme dışında yarım kalanlar): " +
              "; ".join(f"{n}× {t}" for t, n in notlar.most_common(8)))
    print(f"öldürmeden sağlam çıkan: {saglam} / {oldurme}" +
          (f" (istenen {a.n}; santral yeniden açılmadığı için durdu)" if oldurme < a.n else ""))
    for tur, n in turler.most_common():
        print(f"  {tur}: {n} kez, ör. {ornekler[tur]}")
    sys.exit(0 if saglam == oldurme == a.n else 1)


if __name__ == "__main__":
    main()
