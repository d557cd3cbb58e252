// The delay the exchange adds to the audio of the window's own phone, both ways, in one call
// between the window (Chromium with a fake microphone) and a simulated phone (kvx-telefon
// -damga). Both ends write their send time into the first samples of every frame they send
// (a mark, then the wall clock in microseconds, 45 bits over three samples) and read it back
// from every frame they receive:
//   window → phone: the page stamps its frames as they go into its WebSocket; the phone
//                   reads them on its audio receiver as they arrive;
//   phone → window: the phone stamps its frames on its audio clock; the page reads them as
//                   they arrive at its WebSocket, before the speaker's queue;
//   speaker queue:  from a frame's arrival at the page to the speaker processor starting
//                   to play it (two hops between the page and the audio thread included;
//                   the browser's own output buffer after that is not).
// All on one machine: the page's clock (performance.timeOrigin + now()) and the phone's
// (CLOCK_REALTIME) are the same wall clock; the page's difference to Date.now() is printed
// as a check. The first second of talk is left out.
// Usage: node bench/bilgisayar_ses_gecikmesi.mjs [seconds]   (see bilgisayar_ses_gecikmesi.sh)
import {
  Santral, Telefon, anahtarlaAc, bekle, durumCubugu, geciciKlasor, kapat, metinBekle, sesliTarayiciAc,
  tonDosyasi, veriHazirla,
} from '../tests/arayuz/duzen.mjs';

const SURE = Number(process.argv[2] || 30);
if (!(SURE >= 5)) throw new Error('kullanım: bilgisayar_ses_gecikmesi.mjs [saniye ≥ 5]');

// Runs in the page before its own scripts: stamps outgoing audio frames, reads the stamps
// of incoming ones, and hears from the speaker processor when it starts playing a frame.
function sayfaOlcumu(kanca) {
  const ISARET = 0x4b56, MASKE = 2 ** 45, BOY = 644;
  const duvar = () => performance.timeOrigin + performance.now();  // ms, fractional
  const damga = (v) => {  // the stamp in the frame's first four samples, or -1
    if (v.getInt16(4, true) !== ISARET) return -1;
    let us = 0;
    for (let i = 0; i < 3; i++) us += (v.getInt16(6 + 2 * i, true) & 0x7fff) * 2 ** (15 * i);
    return us;
  };
  const o = { giden: 0, gelen: [], kuyruk: [], varis: new Map(), fark: [] };
  Object.defineProperty(window, 'kvxOlcum', { value: o });
  const gonder = WebSocket.prototype.send;
  WebSocket.prototype.send = function (d) {
    if (d instanceof ArrayBuffer && d.byteLength === BOY) {
      const v = new DataView(d);
      const us = Math.round(duvar() * 1000) % MASKE;
      v.setInt16(4, ISARET, true);
      for (let i = 0; i < 3; i++) v.setInt16(6 + 2 * i, Math.floor(us / 2 ** (15 * i)) % 32768, true);
      o.giden++;
    }
    return gonder.call(this, d);
  };
  // Listens before the page's own handler, which is set after the constructor returns.
  window.WebSocket = class extends WebSocket {
    constructor(...a) {
      super(...a);
      this.addEventListener('message', (e) => {
        if (!(e.data instanceof ArrayBuffer) || e.data.byteLength !== BOY) return;
        const simdi = duvar();
        const us = damga(new DataView(e.data));
        if (us < 0) return;
        let gecen = (Math.round(simdi * 1000) % MASKE - us + MASKE) % MASKE;
        if (gecen > MASKE / 2) gecen -= MASKE;
        o.gelen.push([simdi, gecen / 1000]);
        o.varis.set(us, simdi);
        if (o.varis.size > 500) o.varis.delete(o.varis.keys().next().value);  // frames the queue dropped
      });
    }
  };
  window.AudioWorkletNode = class extends AudioWorkletNode {
    constructor(baglam, ad, secenek) {
      super(baglam, ad, secenek);
      if (ad !== 'hoparlor') return;
      this.port.addEventListener('message', (e) => {
        const us = e.data && e.data.kvxCalindi;
        const geldi = o.varis.get(us);
        if (geldi === undefined) return;
        o.varis.delete(us);
        const simdi = duvar();
        o.kuyruk.push([simdi, simdi - geldi]);
      });
      this.port.start();
    }
  };
  // The speaker processor's module with the hook before it, from a blob (the context lets
  // the page load it although the window's policy allows only its own scripts).
  const modulEkle = AudioWorklet.prototype.addModule;
  AudioWorklet.prototype.addModule = async function (adres, ...a) {
    if (!String(adres).endsWith('/arayuz/ses.js')) return modulEkle.call(this, adres, ...a);
    const metin = await (await fetch(adres)).text();
    return modulEkle.call(this, URL.createObjectURL(new Blob([kanca + metin], { type: 'text/javascript' })), ...a);
  };
  setInterval(() => { if (o.fark.length < 1000) o.fark.push(Date.now() - duvar()); }, 100);
}

// Put before the speaker processor's module: when it starts playing a stamped frame, it
// tells the page the frame's stamp.
const ISLEMCI_KANCASI = `
const kvxKaydet = globalThis.registerProcessor;
globalThis.registerProcessor = (ad, sinif) => {
  if (ad !== 'hoparlor') return kvxKaydet(ad, sinif);
  return kvxKaydet(ad, class extends sinif {
    process(g, c) {
      const r = super.process(g, c);
      const k = this.calan;
      if (k && k !== this.kvxSon) {
        this.kvxSon = k;
        if (k[0] === 0x4b56) this.port.postMessage({ kvxCalindi: (k[1] & 0x7fff) + (k[2] & 0x7fff) * 2 ** 15 + (k[3] & 0x7fff) * 2 ** 30 });
      }
      return r;
    }
  });
};
`;

function yuzdelik(v, q) {
  const s = [...v].sort((a, b) => a - b);
  return s.length ? s[Math.floor(q * (s.length - 1))] : NaN;
}
const ozet = (ad, v) => console.log(`${ad}: ${v.length} çerçeve, p50 ${yuzdelik(v, 0.5).toFixed(1)} ms, ` +
  `p99 ${yuzdelik(v, 0.99).toFixed(1)} ms, en çok ${yuzdelik(v, 1).toFixed(1)} ms`);

const klasor = geciciKlasor('kvx-bilgisayar-ses-');
const { veri, telefonlar } = veriHazirla({ cihazSayisi: 1 });
let santral, tarayici, telefon;
try {
  santral = await new Santral(veri).baslat();
  tarayici = await sesliTarayiciAc(tonDosyasi(klasor, 1000, 30));
  const baglam = await tarayici.newContext({ bypassCSP: true, locale: 'tr-TR', timezoneId: 'Europe/Istanbul' });
  const sayfa = await baglam.newPage();
  const sorunlar = [];
  sayfa.on('pageerror', (e) => sorunlar.push(`sayfa hatası: ${e.message}`));
  await sayfa.addInitScript(sayfaOlcumu, ISLEMCI_KANCASI);
  await anahtarlaAc(sayfa, santral, await santral.oturumAnahtari(), { sayfaAdi: 'gorusmeler' });
  await metinBekle(durumCubugu(sayfa), /Bu bilgisayar: \d+ · hazır/, 'pencerenin telefonu hazır');

  // The phone answers what rings on it, stamps its frames for SURE + 2 s, then hangs up;
  // it counts the frames it hears from 2 s after its start.
  telefon = new Telefon(['-yuk', '1', '-klasor', telefonlar, '-adres', `127.0.0.1:${santral.cihazKapisi}`,
    '-parmak', santral.parmak, '-sure', String(SURE + 2), '-damga']);
  await bekle(async () => (await santral.api('durum')).cihazlar.some((c) => c.id === '2001' && c.bagli),
    { neden: 'telefon bağlandı' });
  await sayfa.locator('#tus-ekran').fill('2001');
  await sayfa.locator('#tus-ara').click();
  await metinBekle(sayfa.locator('.cagri-kutusu'), /görüşmede/, 'görüşmede');
  const konusma = await sayfa.evaluate(() => performance.timeOrigin + performance.now());
  await telefon.cikis;

  const o = await sayfa.evaluate(() => ({
    giden: window.kvxOlcum.giden, gelen: window.kvxOlcum.gelen, kuyruk: window.kvxOlcum.kuyruk, fark: window.kvxOlcum.fark,
  }));
  const sonra = (l) => l.filter(([t]) => t >= konusma + 1000).map(([, d]) => d);
  const tel = telefon.cikti.find((l) => l.startsWith('ses gecikmesi, tümü:'));
  if (!tel) throw new Error(`telefon ölçemedi: ${telefon.cikti.concat(telefon.hata).slice(-5).join(' | ')}`);
  console.log(`== bilgisayarın telefonu ↔ telefon, ${SURE} s; saat farkı (Date.now − sayfa saati) ` +
    `p50 ${yuzdelik(o.fark, 0.5).toFixed(2)} ms`);
  console.log(`pencere → telefon (telefonun ölçtüğü): ${tel.slice('ses gecikmesi, tümü: '.length)}`);
  ozet('telefon → pencere (sayfanın WebSocket\'ine varış)', sonra(o.gelen));
  ozet('hoparlör kuyruğu (varıştan çalmaya, ek)', sonra(o.kuyruk));
  console.log(`pencerenin damgalayıp gönderdiği ${o.giden} çerçeve`);
  if (sorunlar.length) console.log(`sayfadaki sorunlar: ${sorunlar.join(' | ')}`);
} finally {
  await kapat(tarayici, telefon, santral);
}
