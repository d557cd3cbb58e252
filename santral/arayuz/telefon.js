// The computer's phone: its WebSocket link to the exchange, the call model and the audio
// path (microphone frames out, received frames to the speaker).
import { S, api, ayarYukle, ciz, dene, uyari, listeleriYukle } from './kabuk.js';
import { zilCal, zilDurdur, geriDonusCal } from './zil.js';

const CERCEVE = 320;
const CERCEVE_BAYT = 4 + CERCEVE * 2;
const YENIDEN = 3000;
const NABIZ = 20000;

export const tel = {
  ws: null,
  numara: '',
  durum: 'baglaniyor',  // "baglaniyor", "hazir", "koptu"
  aktif: null,
  bekleyen: null,       // the held call during a consultation
  rehber: [],
  izin: {},
  hatAdlari: {},
  danisma: '',          // "", "aktar" or "uclu"
  birlestiriliyor: false,
  alIstegi: '',         // the call of a pick-up request in flight
  gelenAcik: false,
  aktarSonra: false,    // open the transfer box once the call connects
  kayitYok: false,
  smsler: [],
  tuslar: '',           // the keypad display
  hat: 1,               // the line chosen for outside calls
};

export const ses = {
  baglam: null, mikrofon: null, hoparlor: null, akis: null, sessiz: false,
  gelen: 0, giden: 0, ornekler: [], saat: 0, aciliyor: null,
};

// What tests and diagnostics may read: the frame counters and the ringing state.
Object.defineProperty(window, 'kvxSes', {
  value: Object.freeze({
    get gelen() { return ses.gelen; },
    get giden() { return ses.giden; },
    get acik() { return !!ses.baglam; },
  }),
});

// Hooks the rest of the window uses: the box drawing of incoming calls and transfers.
export const kancalar = { gelenKutusu: () => {}, aktarKutusu: () => {}, kutulariKapat: () => {}, cagrilarSayfasi: () => {} };

function yeniCagri(ek) {
  return {
    cagri: '', jeton: 0, karsi: '', ad: '', gelen: false, durum: 'ariyor', baslangic: 0,
    santraldan: false, kayit: false, sesli: false, karsiBekletti: false, ...ek,
  };
}

// ---- the link ----

let saatler = { yeniden: 0, nabiz: 0 };

export function baglan() {
  if (S.oturumBitti || S.telefon) return;
  clearTimeout(saatler.yeniden);
  tel.durum = 'baglaniyor';
  let ws;
  try {
    ws = new WebSocket('ws://' + location.host + '/v1/telefon', ['vemtar', S.anahtar]);
  } catch {
    saatler.yeniden = setTimeout(baglan, YENIDEN);
    return;
  }
  ws.binaryType = 'arraybuffer';
  tel.ws = ws;
  ws.onopen = () => {
    clearInterval(saatler.nabiz);
    saatler.nabiz = setInterval(() => gonder({ t: 'nabiz' }), NABIZ);
  };
  ws.onmessage = (e) => {
    if (ws !== tel.ws) return;
    if (typeof e.data === 'string') {
      let m;
      try { m = JSON.parse(e.data); } catch { return; }
      if (m && typeof m === 'object' && typeof m.t === 'string') {
        mesajIsle(m);
        // The heartbeat's answer and the exchange's probe change nothing on screen. What
        // arrives on the link redraws as polling does: a form being filled keeps its values.
        if (m.t !== 'nabiz' && m.t !== 'yokla') ciz(true);
      }
    } else {
      sesGeldi(e.data);
    }
  };
  ws.onclose = () => {
    if (ws !== tel.ws) return;
    clearInterval(saatler.nabiz);
    tel.ws = null;
    tel.durum = 'koptu';
    tel.bekleyen = null;
    if (tel.aktif) cagriBitti(tel.aktif, true);
    tel.aktif = null;
    sesKapat();
    kancalar.kutulariKapat();
    ciz(true);
    if (!S.oturumBitti) saatler.yeniden = setTimeout(baglan, YENIDEN);
  };
}

export function baglantiyiKes() {
  clearTimeout(saatler.yeniden);
  clearInterval(saatler.nabiz);
  const ws = tel.ws;
  tel.ws = null;
  if (ws) ws.close();
}

export function gonder(m) {
  if (tel.ws && tel.ws.readyState === WebSocket.OPEN) tel.ws.send(JSON.stringify(m));
}

// ---- messages ----

function cagriBul(no) {
  if (!no) return null;
  if (tel.aktif && tel.aktif.cagri === no) return tel.aktif;
  if (tel.bekleyen && tel.bekleyen.cagri === no) return tel.bekleyen;
  return null;
}

function izinAl(m) {
  tel.izin = m.izin && typeof m.izin === 'object' ? m.izin : {};
  tel.hatAdlari = m.hat_adlari && typeof m.hat_adlari === 'object' ? m.hat_adlari : {};
}

const smsListesi = (l) => (Array.isArray(l) ? l.filter((x) => x && typeof x === 'object').slice(0, 300) : []);

export function mesajIsle(m) {
  const c = cagriBul(m.cagri);
  switch (m.t) {
    case 'hosgeldin':
      tel.numara = String(m.id || '');
      izinAl(m);
      tel.kayitYok = !!m.kayit_yok;
      tel.durum = 'hazir';
      dene(ayarYukle).then(() => ciz(true));
      gonder({ t: 'sms_liste' });
      break;
    case 'sms_liste':
      tel.smsler = smsListesi(m.smsler);
      break;
    case 'sms': smsGeldi(m.sms); break;
    case 'izin':
      izinAl(m);
      gonder({ t: 'sms_liste' });
      break;
    case 'caliyor': caliyor(m); break;
    case 'cagri':
      if (tel.aktif && !tel.aktif.gelen && !tel.aktif.cagri) {
        tel.aktif.cagri = String(m.cagri || '');
        tel.aktif.jeton = m.jeton >>> 0;
        if (m.durum === 'baglandi') cagriBasladi(tel.aktif);
      } else if (!tel.aktif && m.durum === 'ariyor' && m.hedef) {
        santralAdinaArama(m);
      }
      break;
    case 'baglandi':
      if (c) {
        if (m.jeton) c.jeton = m.jeton >>> 0;
        c.kayit = m.durum === 'kayit';
        c.sesli = m.durum === 'sesli';
        cagriBasladi(c);
      }
      break;
    case 'bekletme':
      if (c) c.karsiBekletti = !!m.bekletme;
      break;
    case 'tasindi':
      if (c) {
        c.cagri = String(m.yeni || c.cagri);
        if (m.jeton) c.jeton = m.jeton >>> 0;
      }
      break;
    case 'kayit':
      if (c) c.kayit = m.durum === 'acik';
      break;
    case 'bitti':
      if (m.durum === 'devredildi') uyari('Görüşme AI\'ya devredildi');
      if (c) cagriBitti(c, false);
      break;
    case 'hata':
      if (tel.aktif && !tel.aktif.gelen && !tel.aktif.cagri) {
        zilDurdur();
        tel.aktif = null;
        if (tel.bekleyen) {
          const b = tel.bekleyen;
          tel.bekleyen = null;
          tel.aktif = b;
          tel.danisma = '';
          devamEt(b);
        }
        if (!tel.aktif) sesKapat();
      }
      if (m.cagri && m.cagri === tel.alIstegi) {
        tel.alIstegi = '';
        bostaysaKapat();
      }
      uyari(String(m.hata || 'hata'));
      break;
    case 'rehber':
      tel.rehber = Array.isArray(m.liste) ? m.liste.slice(0, 500) : [];
      break;
    case 'sesli_mesaj':
      listeleriYukle().then(() => ciz(true));
      break;
    default:
      break;
  }
}

function caliyor(m) {
  if (tel.aktif || tel.bekleyen) return;  // busy here: the exchange moves on
  const no = String(m.cagri || '');
  tel.aktif = yeniCagri({
    cagri: no, jeton: m.jeton >>> 0, karsi: String(m.kimden || ''), ad: String(m.ad || ''), gelen: true, durum: 'caliyor',
  });
  if (no && no === tel.alIstegi) {
    tel.alIstegi = '';
    return;  // our own pick-up: it connects without ringing
  }
  zilCal();
  tel.gelenAcik = true;
  kancalar.gelenKutusu();
  api('pencere', {}).catch(() => {});
}

async function santralAdinaArama(m) {
  tel.aktif = yeniCagri({ cagri: String(m.cagri || ''), jeton: m.jeton >>> 0, karsi: String(m.hedef), santraldan: true });
  const c = tel.aktif;
  if (!(await sesAc())) {
    if (tel.aktif === c) gonder({ t: 'kapat', cagri: c.cagri });
    return;
  }
  kancalar.cagrilarSayfasi();
}

function smsGeldi(s) {
  if (!s || typeof s !== 'object' || typeof s.no !== 'string') return;
  const i = tel.smsler.findIndex((x) => x.no === s.no);
  if (i >= 0) {
    tel.smsler[i] = s;
  } else {
    tel.smsler.unshift(s);
    if (tel.smsler.length > 300) tel.smsler.length = 300;
    if (s.yon === 'gelen') uyari('Yeni SMS · ' + hatAdi(s.hat) + ' · ' + (s.numara || ''));
  }
  if (typeof s.durum === 'string' && s.durum.startsWith('hata')) uyari('SMS gönderilemedi: ' + s.durum);
}

export function hatAdi(n) { return tel.hatAdlari[n] || S.HAT[n] || 'Hat ' + n; }

// ---- the call model ----

function cagriBasladi(c) {
  zilDurdur();
  if (!c.baslangic) c.baslangic = Date.now();
  c.durum = 'konusuyor';
  if (tel.aktif === c) {
    tel.gelenAcik = false;
    kancalar.kutulariKapat('gelen');
    if (tel.aktarSonra) {
      tel.aktarSonra = false;
      kancalar.aktarKutusu('aktar');
    }
  }
}

function cagriBitti(c, sessizce) {
  zilDurdur();
  if (c === tel.aktif) {
    tel.aktif = null;
    if (tel.bekleyen) {
      const b = tel.bekleyen;
      tel.bekleyen = null;
      tel.aktif = b;
      if (!tel.birlestiriliyor && !sessizce) devamEt(b);
      else b.durum = 'konusuyor';
    }
    tel.birlestiriliyor = false;
    tel.danisma = '';
  } else if (c === tel.bekleyen) {
    tel.bekleyen = null;
    tel.birlestiriliyor = false;
    tel.danisma = '';
  }
  if (!tel.aktif) {
    tel.gelenAcik = false;
    tel.aktarSonra = false;
    kancalar.kutulariKapat('gelen');
  }
  if (!tel.aktif && !tel.bekleyen) sesKapat();
}

function devamEt(c) {
  gonder({ t: 'devam', cagri: c.cagri });
  c.durum = 'konusuyor';
}

export async function ara(hedef, hat = tel.hat || 1) {
  hedef = String(hedef || '').trim();
  if (!hedef || tel.aktif || !tel.numara) return;
  if (!(await sesAc())) return;
  if (tel.aktif || !tel.ws) return bostaysaKapat();
  tel.aktif = yeniCagri({ karsi: hedef });
  gonder({ t: 'ara', hedef, hat });
  geriDonusCal();
  kancalar.cagrilarSayfasi();
  ciz();
}

export async function cevapla() {
  const c = tel.aktif;
  if (!c || c.durum !== 'caliyor') return;
  zilDurdur();
  if (!(await sesAc())) return;
  if (tel.aktif !== c) return bostaysaKapat();
  gonder({ t: 'cevapla', cagri: c.cagri });
}

export async function al(no) {
  if (tel.aktif || !no) return;
  if (!(await sesAc())) return;
  if (tel.aktif || !tel.ws) return bostaysaKapat();
  tel.alIstegi = no;
  gonder({ t: 'al', cagri: no });
}

export function kapat(c = tel.aktif) {
  zilDurdur();
  if (!c) return;
  if (!c.cagri) cagriBitti(c, false);
  else gonder({ t: 'kapat', cagri: c.cagri });
  ciz();
}

export function bekletDevam() {
  const c = tel.aktif;
  if (!c || !c.cagri) return;
  if (c.durum === 'beklemede') {
    gonder({ t: 'devam', cagri: c.cagri });
    c.durum = 'konusuyor';
  } else if (c.durum === 'konusuyor') {
    gonder({ t: 'beklet', cagri: c.cagri });
    c.durum = 'beklemede';
  }
  ciz();
}

export function tus(k) {
  const c = tel.aktif;
  if (!c || !c.cagri || !/^[0-9*#]$/.test(k)) return;
  gonder({ t: 'tus', cagri: c.cagri, numara: k });
  tel.tuslar = (tel.tuslar + k).slice(-20);
}

export function danis(hedef, kip, hat = 1) {
  const c = tel.aktif;
  if (!c || !c.cagri || tel.bekleyen || !hedef) return;
  gonder({ t: 'danis', cagri: c.cagri, hedef, hat });
  c.durum = 'beklemede';
  tel.bekleyen = c;
  tel.danisma = kip;
  tel.aktif = yeniCagri({ karsi: hedef });
  geriDonusCal();
  ciz();
}

export function dogrudanAktar(hedef) {
  const c = tel.aktif;
  if (!c || !c.cagri || !hedef) return;
  gonder({ t: 'aktar', cagri: c.cagri, hedef, hat: 1 });
}

export function aktarmayiTamamla() {
  if (!tel.bekleyen || !tel.aktif || !tel.aktif.cagri) return;
  gonder({ t: 'aktar_tamam', cagri: tel.bekleyen.cagri, diger: tel.aktif.cagri });
}

export function birlestir() {
  if (!tel.bekleyen || !tel.aktif || tel.aktif.durum !== 'konusuyor') return;
  tel.birlestiriliyor = true;
  gonder({ t: 'birlestir', cagri: tel.bekleyen.cagri, diger: tel.aktif.cagri });
}

// Back from a consultation: the consulted call is hung up; the held one resumes.
export function geriDon() {
  if (!tel.bekleyen || !tel.aktif) return;
  kapat(tel.aktif);
}

export function kayitDegistir() {
  const c = tel.aktif;
  if (!c || !c.cagri) return;
  gonder({ t: c.kayit ? 'kaydi_durdur' : 'kaydet', cagri: c.cagri });
}

export function yzDevret() {
  const c = tel.aktif;
  if (c && c.cagri) gonder({ t: 'yz_devret', cagri: c.cagri });
}

export function smsGonder(hat, numara, metin) { gonder({ t: 'sms_gonder', hat, numara, metin }); }

export function rehberIste() { gonder({ t: 'rehber' }); }

// ---- audio ----

const IZIN_NOTU = 'izin verilmedi. Pencereyi kapatıp yeniden açın ve mikrofon sorusuna "İzin ver" deyin.';

// The saved device among the present ones: by id, else by name; `undefined` when a device
// was saved but is not present (the default is used then).
export function aygitBul(aygitlar, tur, id, ad) {
  if (!id && !ad) return '';
  const l = aygitlar.filter((a) => a.kind === tur);
  const a = l.find((x) => id && x.deviceId === id) || l.find((x) => ad && x.label === ad);
  return a ? a.deviceId : undefined;
}

async function mikrofonAc() {
  const secim = S.A.pencere_ses || {};
  let kimlik = '';
  if (secim.mikrofon || secim.mikrofon_ad) {
    const aygitlar = await navigator.mediaDevices.enumerateDevices().catch(() => []);
    const k = aygitBul(aygitlar, 'audioinput', secim.mikrofon, secim.mikrofon_ad);
    if (k === undefined) uyari('Seçili mikrofon takılı değil; varsayılan kullanılıyor.');
    else kimlik = k;
  }
  const ses = { channelCount: 1, echoCancellation: true, noiseSuppression: true, autoGainControl: true };
  if (kimlik) ses.deviceId = { exact: kimlik };
  return navigator.mediaDevices.getUserMedia({ audio: ses });
}

export async function hoparlorSec() {
  if (!ses.baglam) return;
  const secim = S.A.pencere_ses || {};
  if (!secim.hoparlor && !secim.hoparlor_ad) {
    // The default chosen again while a call plays on another speaker: back at once.
    if (ses.baglam.sinkId) await ses.baglam.setSinkId('').catch((e) => uyari('Hoparlör seçilemedi: ' + e.message));
    return;
  }
  if (typeof ses.baglam.setSinkId !== 'function') {
    uyari('Bu Edge sürümü hoparlör seçimini desteklemiyor; varsayılan kullanılıyor');
    return;
  }
  const aygitlar = await navigator.mediaDevices.enumerateDevices().catch(() => []);
  const k = aygitBul(aygitlar, 'audiooutput', secim.hoparlor, secim.hoparlor_ad);
  try {
    await ses.baglam.setSinkId(k || '');
  } catch (e) {
    uyari('Hoparlör seçilemedi: ' + e.message);
  }
}

// Opens the audio of a call period (once; later calls share it). Returns success.
export function sesAc() {
  if (ses.baglam) return Promise.resolve(true);
  if (!ses.aciliyor) ses.aciliyor = sesAcIlk().finally(() => { ses.aciliyor = null; });
  return ses.aciliyor;
}

async function sesAcIlk() {
  let akis;
  try {
    akis = await mikrofonAc();
  } catch (e) {
    const izin = e && (e.name === 'NotAllowedError' || e.name === 'SecurityError');
    uyari('Mikrofon açılamadı: ' + (izin ? IZIN_NOTU : e && e.message ? e.message : String(e)));
    return false;
  }
  let b;
  try {
    b = new AudioContext({ sampleRate: 16000, latencyHint: 'interactive' });
    await b.audioWorklet.addModule('/arayuz/ses.js');
    const kaynak = b.createMediaStreamSource(akis);
    const mikrofon = new AudioWorkletNode(b, 'mikrofon', { numberOfOutputs: 0 });
    const hoparlor = new AudioWorkletNode(b, 'hoparlor', { numberOfInputs: 0, outputChannelCount: [1] });
    const sifir = b.createGain();
    sifir.gain.value = 0;
    kaynak.connect(mikrofon);
    // A processor without outputs is pulled anyway; the silent gain keeps the graph
    // alive in browsers that only run nodes that lead to the output.
    kaynak.connect(sifir).connect(b.destination);
    hoparlor.connect(b.destination);
    mikrofon.port.onmessage = (e) => cerceveGonder(e.data);
    Object.assign(ses, { baglam: b, mikrofon, hoparlor, akis, sessiz: false, ornekler: [] });
    if (b.state === 'suspended') b.resume().catch(() => {});
  } catch (e) {
    for (const iz of akis.getTracks()) iz.stop();
    if (b) b.close().catch(() => {});
    uyari('Ses açılamadı: ' + (e && e.message ? e.message : String(e)));
    return false;
  }
  clearInterval(ses.saat);
  ses.saat = setInterval(() => {
    ses.ornekler.push(ses.gelen);
    if (ses.ornekler.length > 3) ses.ornekler.shift();
  }, 1000);
  await hoparlorSec();
  return true;
}

function bostaysaKapat() {
  if (!tel.aktif && !tel.bekleyen && !tel.alIstegi) sesKapat();
}

export function sesKapat() {
  clearInterval(ses.saat);
  ses.saat = 0;
  if (ses.akis) for (const iz of ses.akis.getTracks()) iz.stop();
  if (ses.baglam) ses.baglam.close().catch(() => {});
  Object.assign(ses, { baglam: null, mikrofon: null, hoparlor: null, akis: null, sessiz: false, ornekler: [] });
}

function cerceveGonder(ornekler) {
  const c = tel.aktif;
  if (!c || c.durum !== 'konusuyor' || !c.jeton || !tel.ws || tel.ws.readyState !== WebSocket.OPEN) return;
  if (!(ornekler instanceof Int16Array) || ornekler.length !== CERCEVE) return;
  const buf = new ArrayBuffer(CERCEVE_BAYT);
  const v = new DataView(buf);
  v.setUint32(0, c.jeton >>> 0, false);
  if (!ses.sessiz) for (let i = 0; i < CERCEVE; i++) v.setInt16(4 + i * 2, ornekler[i], true);
  tel.ws.send(buf);
  ses.giden++;
}

function sesGeldi(buf) {
  if (!ses.hoparlor || !(buf instanceof ArrayBuffer) || buf.byteLength !== CERCEVE_BAYT) return;
  const v = new DataView(buf);
  if (!tel.aktif || v.getUint32(0, false) !== tel.aktif.jeton) return;
  const ornekler = new Int16Array(CERCEVE);
  for (let i = 0; i < CERCEVE; i++) ornekler[i] = v.getInt16(4 + i * 2, true);
  ses.hoparlor.port.postMessage(ornekler, [ornekler.buffer]);
  ses.gelen++;
}

export function sessizDegistir() {
  if (!ses.baglam) return;
  ses.sessiz = !ses.sessiz;
  ciz();
}

// The audio quality line.
export function sesKalitesi() {
  if (!ses.baglam) return 'kapalı';
  const o = ses.ornekler;
  const hiz = o.length >= 2 ? (o[o.length - 1] - o[0]) / (o.length - 1) : 0;
  const soz = hiz >= 45 ? 'iyi' : hiz >= 30 ? 'orta' : hiz > 0 ? 'zayıf' : 'ses gelmiyor';
  return soz + ' · ' + Math.round(hiz) + ' paket/sn · yerel (bu bilgisayarda kalır)';
}

// The link state in words for the status bar.
export function baglantiDurumu() {
  return { baglaniyor: 'bağlanıyor', hazir: 'hazır', koptu: 'bağlantı yok' }[tel.durum] || tel.durum;
}
