// The set-up shared by the browser tests: a real exchange on free ports with its own data
// folder, simulated phones (kvx-telefon), and Chromium driven by playwright-core.
// Every process and temp folder made here is tracked and removed when the file's tests end,
// also when a test fails or the process exits early.
import { spawn, spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const burasi = path.dirname(fileURLToPath(import.meta.url));
const kok = path.resolve(burasi, '../..');
export const SANTRAL = process.env.KVX_SANTRAL || path.join(kok, 'build-test/vemtar-santral');
export const TELEFON = process.env.KVX_TELEFON || path.join(kok, 'build-test/kvx-telefon');
export const EKRAN = process.env.KVX_EKRAN || path.join(kok, 'build-test/arayuz-ekran');
const CHROMIUM = process.env.KVX_CHROMIUM || '/usr/bin/chromium';

// Generous: the ASan build is slow and the machine is shared.
export const BEKLEME = 15_000;

const surecler = new Set();
const klasorler = new Set();

function hepsiniTemizle() {
  for (const s of surecler) {
    try { s.kill('SIGKILL'); } catch { /* already gone */ }
  }
  surecler.clear();
  for (const k of klasorler) fs.rmSync(k, { recursive: true, force: true });
  klasorler.clear();
}
process.on('exit', hepsiniTemizle);
for (const sinyal of ['SIGINT', 'SIGTERM']) process.on(sinyal, () => { hepsiniTemizle(); process.exit(130); });

// A path of this machine as the program under test names it: the Windows build under Wine
// (KVX_EXE) sees the Linux file system as drive Z:.
export const programYolu = (p) => (process.env.KVX_EXE ? `Z:${p.replaceAll('/', '\\')}` : p);

export function geciciKlasor(onek = 'kvx-arayuz-') {
  const k = fs.mkdtempSync(path.join(os.tmpdir(), onek));
  klasorler.add(k);
  return k;
}

const uyu = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls `kosul` until it returns a truthy value; that value is returned.
export async function bekle(kosul, { sure = BEKLEME, aralik = 100, neden = 'koşul' } = {}) {
  const son = Date.now() + sure;
  let sonHata;
  for (;;) {
    try {
      const v = await kosul();
      if (v) return v;
    } catch (e) {
      sonHata = e;
    }
    if (Date.now() > son) throw new Error(`${neden}: ${sure} ms içinde gerçekleşmedi${sonHata ? ` (${sonHata.message})` : ''}`);
    await uyu(aralik);
  }
}

// A child process whose output lines are kept and can be waited for.
export class Surec {
  constructor(komut, argumanlar, secenekler = {}) {
    this.cikti = [];
    this.hata = [];
    this.bitti = false;
    this.p = spawn(komut, argumanlar, { stdio: ['pipe', 'pipe', 'pipe'], ...secenekler });
    surecler.add(this.p);
    this.cikis = new Promise((r) => this.p.on('exit', (kod, sinyal) => {
      this.bitti = true;
      surecler.delete(this.p);
      r({ kod, sinyal });
    }));
    readline.createInterface({ input: this.p.stdout }).on('line', (l) => this.cikti.push(l));
    readline.createInterface({ input: this.p.stderr }).on('line', (l) => this.hata.push(l));
    this.p.stdin.on('error', () => {});
  }

  yaz(satir) { this.p.stdin.write(satir + '\n'); }

  async durdur(sinyal = 'SIGTERM') {
    if (this.bitti) return;
    this.p.kill(sinyal);
    const zaman = setTimeout(() => { if (!this.bitti) this.p.kill('SIGKILL'); }, 5000);
    await this.cikis;
    clearTimeout(zaman);
  }
}

// A simulated phone (kvx-telefon): every message from the exchange is one JSON line.
export class Telefon extends Surec {
  constructor(argumanlar) {
    super(TELEFON, argumanlar);
  }

  mesajlar() {
    const m = [];
    for (const l of this.cikti) {
      try { m.push(JSON.parse(l)); } catch { /* not a message */ }
    }
    return m;
  }

  // The first message (from the start) that passes `suzgec`.
  async mesajBekle(suzgec, neden = 'telefon mesajı') {
    return bekle(() => {
      if (this.bitti) throw new Error(`telefon kapandı: ${this.hata.join(' | ')}`);
      return this.mesajlar().find(suzgec);
    }, { neden });
  }

  // What the phone hears for `ms` milliseconds from now, recorded into `dosya`: its samples.
  // The phone puts the file in place only when the recording ends, so an earlier file of
  // the same name goes first: it would otherwise be read as this recording.
  async dinle(ms, dosya) {
    fs.rmSync(dosya, { force: true });
    this.yaz(`kaydet ${dosya}`);
    await uyu(ms);
    this.yaz('kaydet');
    return bekle(() => {
      const o = wavOrnekleri(dosya);
      return o.length >= (ms / 1000) * 16000 * 0.5 && o;
    }, { neden: `${path.basename(dosya)} kaydı` });
  }

  // "telefonun parmak izi: P · sözcükler" on standard error.
  async kimlik() {
    const satir = await bekle(() => this.hata.find((l) => l.startsWith('telefonun parmak izi: ')), { neden: 'telefonun parmak izi' });
    const [parmak, sozcukler] = satir.slice('telefonun parmak izi: '.length).split(' · ');
    return { parmak, sozcukler };
  }
}

// The exchange's identity fingerprint from its key file (SHA-256 of the PKIX public key,
// unpadded URL-safe Base64), as phones check it.
export function santralParmagi(veri) {
  const ozel = crypto.createPrivateKey({ key: fs.readFileSync(path.join(veri, 'santral.anahtar')), format: 'der', type: 'pkcs8' });
  const pkix = crypto.createPublicKey(ozel).export({ type: 'spki', format: 'der' });
  return crypto.createHash('sha256').update(pkix).digest('base64url');
}

// A data folder with `cihazSayisi` approved devices (ids 2001…) whose phone keys lie in
// `<klasor>/telefonlar/telefon-NNN.anahtar` (the layout of kvx-telefon's load mode), and
// `gecmis` history records. Returns the folder.
export function veriHazirla({ cihazlar = [], cihazSayisi = 0, gecmis = [] } = {}) {
  const k = geciciKlasor();
  const veri = path.join(k, 'veri');
  const telefonlar = path.join(k, 'telefonlar');
  fs.mkdirSync(veri, { recursive: true });
  fs.mkdirSync(telefonlar, { recursive: true });
  const liste = [...cihazlar];
  for (let i = 1; i <= cihazSayisi; i++) {
    const { privateKey, publicKey } = crypto.generateKeyPairSync('ec', { namedCurve: 'P-256' });
    const dosya = path.join(telefonlar, `telefon-${String(i).padStart(3, '0')}.anahtar`);
    fs.writeFileSync(dosya, privateKey.export({ type: 'pkcs8', format: 'der' }), { mode: 0o600 });
    liste.push({
      id: String(2000 + i), ad: `Yük ${i}`,
      anahtar: publicKey.export({ type: 'spki', format: 'der' }).toString('base64'),
      izin: { dis_arama: false, sms: false },
    });
  }
  if (liste.length) fs.writeFileSync(path.join(veri, 'ayar.json'), JSON.stringify({ cihazlar: liste }), { mode: 0o600 });
  if (gecmis.length) fs.writeFileSync(path.join(veri, 'gecmis.jsonl'), gecmis.map((g) => JSON.stringify(g) + '\n').join(''));
  return { klasor: k, veri, telefonlar };
}

// History records as the exchange writes them, `n` of them ending now, one a minute:
// incoming, outgoing and internal calls in turn, answered, missed or left as voicemail.
export function gecmisSatirlari(n, ekle = () => ({})) {
  const simdi = Date.now();
  const sonuclar = ['acildi', 'cevapsiz', 'sesli'];
  return Array.from({ length: n }, (_, i) => {
    const yon = ['gelen', 'giden', 'ic'][i % 3];
    const dis = `0532${String(1000000 + i)}`;
    return {
      zaman: new Date(simdi - (n - i) * 60_000).toISOString(), yon,
      kimden: yon === 'gelen' ? dis : '1001', hedef: yon === 'giden' ? dis : yon === 'ic' ? '1002' : '1001',
      hat: yon === 'ic' ? 0 : 1 + (i % 2), acan: '1001', sonuc: sonuclar[i % 3], sure: i % 3 === 0 ? 30 + i : 0,
      ...ekle(i),
    };
  });
}

// One exchange process. The first start takes free ports (":0"); later starts reuse them.
export class Santral {
  // `ortam`: environment variables added for the exchange process. By default its per-user
  // files (the AI key vault's master key) go to a folder of the test's own and it sees no
  // session bus, so no test touches the user's own data or keyring.
  constructor(veri, { ortam = {} } = {}) {
    this.veri = veri || path.join(geciciKlasor(), 'veri');
    this.ortam = { XDG_DATA_HOME: geciciKlasor('kvx-xdg-'), DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent', ...ortam };
    this.cihazKapisi = 0;
    this.yonetimKapisi = 0;
  }

  get adres() { return `http://127.0.0.1:${this.yonetimKapisi}`; }

  async baslat() {
    // The exchange process itself, as the watchdog runs it: signals and SIGSTOP reach it directly.
    const s = new Surec(SANTRAL, ['-cocuk', '-veri', this.veri, '-cihaz', `:${this.cihazKapisi}`,
      '-yonetim', `127.0.0.1:${this.yonetimKapisi}`, '-pencere=false'], { env: { ...process.env, ...this.ortam } });
    this.surec = s;
    const hazir = await bekle(() => {
      if (s.bitti) throw new Error(`santral kapandı: ${s.hata.slice(-5).join(' | ')}`);
      return s.hata.find((l) => l.includes(' hazır: '));
    }, { neden: 'santral hazır satırı', sure: 30_000 });
    // "santral V hazır: cihaz TCP [::]:P, UDP [::]:P, yönetim 127.0.0.1:Q"
    this.cihazKapisi = Number(/cihaz TCP \S*:(\d+),/.exec(hazir)[1]);
    this.yonetimKapisi = Number(/yönetim \S*:(\d+)/.exec(hazir)[1]);
    this.jeton = fs.readFileSync(path.join(this.veri, 'yonetim.jeton'), 'utf8').trim();
    this.parmak = santralParmagi(this.veri);
    return this;
  }

  async durdur() { if (this.surec) await this.surec.durdur(); }
  async yenidenBaslat() { await this.durdur(); return this.baslat(); }
  // A process that is alive but does not answer (SIGSTOP), and its waking.
  dondur() { this.surec.p.kill('SIGSTOP'); }
  coz() { this.surec.p.kill('SIGCONT'); }

  // One management call with the management token (or `anahtar`); returns the decoded
  // JSON, or throws with the exchange's "hata" text.
  async api(yol, govde, anahtar = this.jeton) {
    const r = await this.istek(yol, govde, anahtar);
    const metin = await r.text();
    if (!r.ok) {
      let hata = metin.trim();
      try { hata = JSON.parse(metin).hata ?? hata; } catch { /* plain text */ }
      throw new Error(`${yol}: ${r.status} ${hata}`);
    }
    return JSON.parse(metin);
  }

  istek(yol, govde, anahtar = this.jeton) {
    const basliklar = { Authorization: `Bearer ${anahtar}` };
    if (govde !== undefined) basliklar['Content-Type'] = 'application/json';
    return fetch(`${this.adres}/v1/${yol}`, {
      method: govde === undefined ? 'GET' : 'POST', headers: basliklar,
      body: govde === undefined ? undefined : JSON.stringify(govde),
    });
  }

  async oturumAnahtari() { return (await this.api('oturum', {})).anahtar; }

  // A new phone that connects with a fresh pairing code (or `link`) and waits for approval.
  async bekleyenTelefon({ ad = 'Deneme', link, ekArgumanlar = [] } = {}) {
    const k = geciciKlasor('kvx-telefon-');
    const argumanlar = ['-anahtar', path.join(k, 'telefon.anahtar'), '-ad', ad, ...ekArgumanlar];
    if (link) {
      argumanlar.push('-link', link);
    } else {
      const { kod } = await this.api('eslesme', {});
      argumanlar.push('-adres', `127.0.0.1:${this.cihazKapisi}`, '-kod', kod, '-parmak', this.parmak);
    }
    const t = new Telefon(argumanlar);
    const { parmak, sozcukler } = await t.kimlik();
    t.parmak = parmak;
    t.sozcukler = sozcukler;
    await bekle(async () => (await this.api('durum')).bekleyen?.some((b) => b.parmak === parmak),
      { neden: `${ad} bekleyenlerde` });
    return t;
  }

  // A phone paired and approved over the API as device `id`, connected.
  // `ana`: the main phone, answering the exchange's SIM requests by itself (-ana).
  async telefonEkle(id, ad = `Cihaz ${id}`, izin = { dis_arama: true }, { ana = false } = {}) {
    const t = await this.bekleyenTelefon({ ad, ekArgumanlar: ana ? ['-ana'] : [] });
    await this.api('onayla', { parmak: t.parmak, id, ad, ana, izin });
    await t.mesajBekle((m) => m.t === 'hosgeldin', `${id} hoş geldin`);
    t.id = id;
    return t;
  }

  // `arayan` calls `aranan` and it answers; resolves when both talk.
  async gorusmeKur(arayan, aranan) {
    const once = aranan.mesajlar().length;
    arayan.yaz(`ara ${aranan.id}`);
    const cal = await bekle(() => aranan.mesajlar().slice(once).find((m) => m.t === 'caliyor'), { neden: `${aranan.id} çalıyor` });
    aranan.yaz(`cevapla ${cal.cagri}`);
    await bekle(async () => (await this.api('durum')).cagrilar?.some((c) => c.no === cal.cagri &&
      c.bacaklar?.filter((b) => b.durum === 'konusuyor').length >= 2), { neden: 'görüşme kuruldu' });
    return cal.cagri;
  }

  // kvx-telefon's load mode over the devices of veriHazirla: `n` phones connect and call
  // each other in pairs for `sure` seconds.
  yukBaslat(telefonlar, n, sure = 600) {
    return new Telefon(['-yuk', String(n), '-klasor', telefonlar, '-adres', `127.0.0.1:${this.cihazKapisi}`,
      '-parmak', this.parmak, '-sure', String(sure)]);
  }
}

// The fake realtime speech-model provider of tests/yz (it needs that folder's npm packages).
// `adres` is its base address for KVX_OPENAI_ADRES; `olaylar()` lists the client events it
// reported, oldest first. `kayit`: a folder where it keeps the audio it hears (N.ulaw for
// its N-th connection).
export async function sahteOpenaiBaslat({ kayit } = {}) {
  const ortam = kayit ? { ...process.env, SAHTE_KAYIT: kayit } : process.env;
  const s = new Surec(process.execPath, [path.join(kok, 'tests/yz/sahte_openai.mjs')], { env: ortam });
  const satir = await bekle(() => {
    if (s.bitti) throw new Error(`sahte sağlayıcı kapandı: ${s.hata.join(' | ')}`);
    return s.hata.find((l) => l.startsWith('port '));
  }, { neden: 'sahte sağlayıcının kapısı' });
  s.adres = `ws://127.0.0.1:${satir.slice(5)}/v1/realtime`;
  s.olaylar = () => s.hata.filter((l) => l.startsWith('olay ')).map((l) => JSON.parse(l.slice(5)));
  return s;
}

// ---- the browser ----

export async function tarayiciAc({ ekArgumanlar = [] } = {}) {
  const args = ['--no-first-run', '--no-default-browser-check', ...ekArgumanlar];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args });
}

// A window page with a watch on what must never happen: console errors (CSP violations
// are reported there), uncaught exceptions and dialogs (an alert() would mean markup from
// a phone ran as script). `sorunlar` lists them; tests assert it stays empty.
export async function pencereAc(tarayici, { genislik = 1280, yukseklik = 800 } = {}) {
  const baglam = await tarayici.newContext({ viewport: { width: genislik, height: yukseklik }, locale: 'tr-TR', timezoneId: 'Europe/Istanbul' });
  const sayfa = await baglam.newPage();
  sayfa.setDefaultTimeout(BEKLEME);
  const sorunlar = [];
  sayfa.on('console', (m) => {
    if (m.type() !== 'error') return;
    // The browser's own note of an API call that failed: the exchange refused a value or
    // was not there. The window shows those itself; they are not faults of the page.
    if (m.text().startsWith('Failed to load resource') && new URL(m.location().url || 'x:').pathname.startsWith('/v1/')) return;
    sorunlar.push(`konsol: ${m.text()} (${m.location().url})`);
  });
  sayfa.on('pageerror', (e) => sorunlar.push(`sayfa hatası: ${e.message}`));
  sayfa.on('dialog', (d) => { sorunlar.push(`iletişim kutusu: ${d.type()} ${d.message()}`); d.dismiss().catch(() => {}); });
  return { baglam, sayfa, sorunlar };
}

// Opens the window as the host does: the address with "#k=" + key (and "&s=" + page).
export async function anahtarlaAc(sayfa, santral, anahtar, { sayfaAdi, sorgu = '' } = {}) {
  await sayfa.goto(`${santral.adres}/${sorgu}#k=${anahtar}${sayfaAdi ? `&s=${sayfaAdi}` : ''}`);
}

export const SAYFALAR = ['pano', 'gorusmeler', 'bekleme', 'gecmis', 'kayitlar', 'sesli', 'sms', 'cihazlar',
  'karsilama', 'sira', 'muzik', 'zil', 'sesaygit', 'yz', 'guvenlik', 'hakkinda'];

export function ekranKlasoru() {
  fs.mkdirSync(EKRAN, { recursive: true });
  return EKRAN;
}

// The text of a QR code drawn as inline SVG, read by zbarimg after rsvg-convert.
export function qrOku(svg) {
  const k = geciciKlasor('kvx-qr-');
  const svgDosya = path.join(k, 'qr.svg');
  const png = path.join(k, 'qr.png');
  let metin = svg;
  if (!/xmlns=/.test(metin)) metin = metin.replace('<svg', '<svg xmlns="http://www.w3.org/2000/svg"');
  fs.writeFileSync(svgDosya, metin);
  const r = spawnSync('rsvg-convert', ['-w', '400', '-b', 'white', '-o', png, svgDosya], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`rsvg-convert: ${r.stderr}`);
  const z = spawnSync('zbarimg', ['--raw', '-q', png], { encoding: 'utf8' });
  if (z.status !== 0) throw new Error(`zbarimg okuyamadı (${z.status}): ${z.stderr}`);
  return z.stdout.trim();
}

// Closes what the file opened: browser, phones, exchanges; then the temp folders.
export async function kapat(...seyler) {
  for (const s of seyler) {
    if (!s) continue;
    try {
      if (s instanceof Surec || s instanceof Santral) await s.durdur();
      else await s.close();
    } catch { /* the rest still closes */ }
  }
  hepsiniTemizle();
}

// ---- the window's fixed parts ----

// Menu titles by page key, as the menu and the window title show them.
export const BASLIKLAR = {
  pano: 'Pano', gorusmeler: 'Görüşmeler', bekleme: 'Bekleme yerleri', gecmis: 'Geçmiş', kayitlar: 'Kayıtlar',
  sesli: 'Sesli mesajlar', sms: 'SMS', cihazlar: 'Cihazlar', karsilama: 'Karşılama', sira: 'Hat yönlendirme',
  muzik: 'Bekletme müziği', zil: 'Zil sesi', sesaygit: 'Ses aygıtları', yz: 'Yapay zekâ', guvenlik: 'Güvenlik',
  hakkinda: 'Hakkında',
};

export const durumCubugu = (sayfa) => sayfa.locator('#durumcubugu');
export const uyari = (sayfa) => sayfa.locator('#uyari');
export const menu = (sayfa) => sayfa.locator('nav#menu');

// Waits until the element's text matches `desen`; returns the text.
export async function metinBekle(yer, desen, neden = String(desen)) {
  let son = '';
  try {
    return await bekle(async () => {
      son = await yer.innerText({ timeout: 1000 });
      return desen.test(son) ? son : false;
    }, { neden });
  } catch (e) {
    throw new Error(`${e.message}; son görülen: ${JSON.stringify(son)}`);
  }
}

// Opens page `ad` by its fragment and waits for its title.
export async function sayfayaGit(sayfa, ad) {
  await sayfa.evaluate((a) => { location.hash = '#' + a; }, ad);
  await sayfa.waitForFunction((b) => document.title === 'K.V.X. · ' + b, BASLIKLAR[ad]);
}

// Settings as the exchange holds them.
export const ayar = (santral) => santral.api('ayar');

// ---- audio ----

// A 16 kHz mono 16-bit WAV of a sine tone, made with sox.
export function tonDosyasi(klasor, hz, saniye = 30, ses = 0.5) {
  const dosya = path.join(klasor, `ton-${hz}.wav`);
  const r = spawnSync('sox', ['-n', '-r', '16000', '-c', '1', '-b', '16', dosya, 'synth', String(saniye), 'sine', String(hz), 'vol', String(ses)], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`sox: ${r.stderr}`);
  return dosya;
}

// Chromium with a fake microphone playing `wav` and sound allowed without a gesture.
export function sesliTarayiciAc(wav) {
  return tarayiciAc({ ekArgumanlar: ['--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream',
    `--use-file-for-fake-audio-capture=${wav}`, '--autoplay-policy=no-user-gesture-required'] });
}

// The samples of a 16-bit PCM WAV file.
export function wavOrnekleri(dosya) {
  const b = fs.readFileSync(dosya);
  let i = 12;
  while (i + 8 <= b.length) {
    const ad = b.toString('ascii', i, i + 4);
    const boy = b.readUInt32LE(i + 4);
    if (ad === 'data') {
      const son = Math.min(b.length, i + 8 + boy);
      const o = new Int16Array((son - i - 8) >> 1);
      for (let k = 0; k < o.length; k++) o[k] = b.readInt16LE(i + 8 + k * 2);
      return o;
    }
    i += 8 + boy + (boy & 1);
  }
  throw new Error(`${dosya}: data parçası yok`);
}

// The power of `hz` in `ornekler` (Goertzel), scaled to the mean square of a full-scale
// sine: a tone at amplitude A (1 = full scale) gives about A*A/2.
export function goertzel(ornekler, hz, oran = 16000) {
  const w = 2 * Math.PI * hz / oran;
  const k = 2 * Math.cos(w);
  let s1 = 0, s2 = 0;
  for (const x of ornekler) {
    const s = x / 32768 + k * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  const guc = s1 * s1 + s2 * s2 - k * s1 * s2;
  return 2 * guc / (ornekler.length * ornekler.length);
}
