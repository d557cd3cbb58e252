// The window's shell: state, API calls, alert, boxes, drawing, polling, menu and status bar.
// Every element is built with `el`; text from phones only ever becomes text nodes.

export const S = {
  D: { cihazlar: [], bekleyen: [], cagrilar: [], hatlar: [] },  // last status snapshot
  A: { cihazlar: [], sira: {} },                                  // settings
  G: [],                                                          // last 200 history records
  SESLI: [],                                                      // voicemail files
  HAT: { 1: 'Hat 1', 2: 'Hat 2' },                                // line number -> display name
  anahtar: '',
  telefon: false,       // phone mode
  cevapYok: false,      // the last poll failed
  oturumBitti: false,
  surumler: { A: 0, G: 0, SESLI: 0 },  // bumped whenever a list's content changes
  taslak: null,         // the open form page's unsaved edits (dropped when the page changes)
  // The computer's phone: its part of the status bar and of a page's signature.
  telefonYazisi: () => '– · kapalı',
  telefonImzasi: () => '',
  telefonKapat: () => {},
};

let sayfalar = [];
export function sayfalariKoy(liste) { sayfalar = liste; }
export function gorunenSayfalar() { return sayfalar.filter((s) => !(S.telefon && s.telefondaYok)); }

// ---- DOM ----

function ekle(e, cocuklar) {
  for (const c of cocuklar) {
    if (c == null || c === false) continue;
    if (Array.isArray(c)) ekle(e, c);
    else e.append(c instanceof Node ? c : String(c));
  }
}

// el('button', {sinif: 'x', onclick: f, 'aria-label': 'y'}, 'text', child...)
export function el(etiket, oz, ...cocuklar) {
  const e = etiket === 'svg' || etiket === 'path'
    ? document.createElementNS('http://www.w3.org/2000/svg', etiket) : document.createElement(etiket);
  ekle(e, cocuklar);
  if (oz) {
    for (const a in oz) {
      const d = oz[a];
      if (d == null || d === false) continue;
      if (a === 'sinif') e.setAttribute('class', d);
      else if (a.startsWith('on')) e.addEventListener(a.slice(2), d);
      else if (a === 'value') {
        if (e.tagName === 'INPUT' || e.tagName === 'TEXTAREA') e.defaultValue = String(d);
        e.value = d;
      } else if (a === 'checked') e.defaultChecked = e.checked = true;
      else if (a === 'disabled' || a === 'selected') e[a] = true;
      else e.setAttribute(a, d === true ? '' : d);
    }
  }
  return e;
}

export const $ = (secici) => document.querySelector(secici);

// A labelled field: label text and control side by side.
export function alan(etiket, kontrol, not) {
  return el('div', { sinif: 'alan' }, el('label', { for: kontrol.id }, etiket), kontrol, not ? el('small', null, not) : null);
}

export function isik(renk) { return el('span', { sinif: 'isik ' + renk, 'aria-hidden': 'true' }); }

export function etiket(metin, tur) { return el('span', { sinif: 'etiket' + (tur ? ' ' + tur : '') }, metin); }

// ---- API ----

export async function api(yol, govde, tur, sinyal) {
  const secenek = { headers: { Authorization: 'Bearer ' + S.anahtar }, signal: sinyal };
  if (govde !== undefined) {
    secenek.method = 'POST';
    secenek.headers['Content-Type'] = tur || 'application/json';
    secenek.body = tur ? govde : JSON.stringify(govde);
  }
  const y = await fetch('/v1/' + yol, secenek);
  if (y.status === 401) {
    oturumYok();
    throw new Error('Oturum geçersiz');
  }
  const icerik = y.headers.get('Content-Type') || '';
  if (!y.ok) {
    let mesaj = String(y.status);
    if (icerik.includes('json')) {
      try {
        const j = await y.json();
        if (j && typeof j.hata === 'string') mesaj = j.hata;
      } catch { /* the status code stands */ }
    }
    throw new Error(mesaj);
  }
  return icerik.includes('json') ? y.json() : y.arrayBuffer();
}

// Runs an action; the confirmation or the exchange's error goes to the alert.
export async function dene(is, tamam) {
  try {
    const sonuc = await is();
    if (tamam) uyari(tamam);
    return sonuc === undefined ? true : sonuc;
  } catch (e) {
    if (!S.oturumBitti) uyari(e && e.message ? e.message : String(e));
    return undefined;
  }
}

let uyariSaati = 0;
export function uyari(metin) {
  const u = $('#uyari');
  if (!u) return;
  u.textContent = metin;
  u.classList.add('gorunur');
  clearTimeout(uyariSaati);
  uyariSaati = setTimeout(() => u.classList.remove('gorunur'), 5000);
}

// ---- boxes ----

let kutu = null;

// {baslik, govde, dugmeler: [{metin, is, birincil}], genis, ciz, kapaninca, escapeYok}
export function kutuAc(s) {
  kutuKapat();
  const govde = el('div', { sinif: 'kutu-govde' });
  const k = {
    ...s,
    govde,
    oncekiOdak: document.activeElement,
    kapat: () => { if (kutu === k) kutuKapat(); },
    doldur: (...icerik) => { govde.replaceChildren(); ekle(govde, icerik); },
  };
  const dugmeler = el('div', { sinif: 'kutu-dugmeler' },
    (s.dugmeler || []).map((d) => el('button', {
      type: 'button', sinif: d.birincil ? 'birincil' : d.tehlike ? 'tehlike' : null, id: d.id,
      onclick: () => d.is ? d.is(k) : k.kapat(),
    }, d.metin)));
  k.dugmeSatiri = dugmeler;
  k.katman = el('div', { sinif: 'katman', onmousedown: (e) => { if (e.target === k.katman && !s.escapeYok) k.kapat(); } },
    el('div', { sinif: 'kutu' + (s.genis ? ' genis' : ''), role: 'dialog', 'aria-modal': 'true', 'aria-labelledby': 'kutu-baslik' },
      el('div', { sinif: 'kutu-baslik' },
        el('h2', { id: 'kutu-baslik' }, s.baslik),
        el('button', { type: 'button', sinif: 'kapat', 'aria-label': 'Kapat', onclick: () => k.kapat() }, '×')),
      govde, dugmeler));
  kutu = k;
  if (s.govde) k.doldur(s.govde);
  document.body.append(k.katman);
  if (s.ciz) s.ciz(k);
  const ilk = govde.querySelector('input:not([disabled]),select,textarea') || k.katman.querySelector('.kutu-dugmeler button, button.kapat');
  if (ilk) ilk.focus();
  return k;
}

export function kutuKapat() {
  const k = kutu;
  if (!k) return;
  kutu = null;
  k.katman.remove();
  if (k.kapaninca) k.kapaninca(k);
  if (k.oncekiOdak && k.oncekiOdak.isConnected) k.oncekiOdak.focus();
}

export function acikKutu() { return kutu; }

document.addEventListener('keydown', (e) => {
  if (!kutu) return;
  if (e.key === 'Escape' && !kutu.escapeYok) {
    e.preventDefault();
    kutuKapat();
  } else if (e.key === 'Tab') {
    // Keep the keyboard inside the open box.
    const odaklar = [...kutu.katman.querySelectorAll('button,input,select,textarea,a[href]')].filter((x) => !x.disabled);
    if (!odaklar.length) return;
    const ilk = odaklar[0], son = odaklar[odaklar.length - 1];
    if (e.shiftKey && (document.activeElement === ilk || !kutu.katman.contains(document.activeElement))) {
      e.preventDefault();
      son.focus();
    } else if (!e.shiftKey && (document.activeElement === son || !kutu.katman.contains(document.activeElement))) {
      e.preventDefault();
      ilk.focus();
    }
  }
});

// ---- playback: one shared player ----

const calar = new Audio();
let calanAnahtar = '';
let calanAdres = '';

function calanDugmeleri() {
  for (const d of document.querySelectorAll('[data-ses]')) d.textContent = d.dataset.ses === calanAnahtar ? 'Durdur' : 'Dinle';
}

function durdur() {
  calar.pause();
  calanAnahtar = '';
  if (calanAdres) URL.revokeObjectURL(calanAdres);
  calanAdres = '';
  calanDugmeleri();
}
calar.addEventListener('ended', durdur);

// A play button for `anahtar`; `getir` fetches the WAV bytes, `sonra` runs once it plays.
export function dinleDugmesi(anahtar, getir, sonra, etiketi) {
  return el('button', {
    type: 'button', sinif: 'kucuk', 'data-ses': anahtar, 'aria-label': etiketi,
    onclick: async () => {
      if (calanAnahtar === anahtar) return durdur();
      durdur();
      calanAnahtar = anahtar;
      calanDugmeleri();
      const bayt = await dene(getir);
      if (!bayt || calanAnahtar !== anahtar) {
        if (calanAnahtar === anahtar) durdur();
        return;
      }
      calanAdres = URL.createObjectURL(new Blob([bayt], { type: 'audio/wav' }));
      calar.src = calanAdres;
      try {
        await calar.play();
        if (sonra) sonra();
      } catch (e) {
        durdur();
        uyari('Ses çalınamadı: ' + e.message);
      }
    },
  }, calanAnahtar === anahtar ? 'Durdur' : 'Dinle');
}

// ---- loading ----

function hatAdlariniKur() {
  const h = { 1: 'Hat 1', 2: 'Hat 2' };
  for (const b of S.D.hatlar || []) if (b.no > 0) h[b.no] = 'Hat ' + b.no;
  for (const [n, ad] of Object.entries(S.A.hat_adlari || {})) h[n] = ad;
  S.HAT = h;
}

let sonAyar = '';
export async function ayarYukle() {
  const a = await api('ayar');
  const metin = JSON.stringify(a);
  if (metin === sonAyar) return;
  sonAyar = metin;
  a.cihazlar = a.cihazlar || [];
  a.sira = a.sira || {};
  S.A = a;
  S.surumler.A++;
  hatAdlariniKur();
}

const sonListe = { G: '', SESLI: '' };
async function listeYukle(ad, yol) {
  const l = await api(yol);
  const metin = JSON.stringify(l);
  if (metin === sonListe[ad]) return;
  sonListe[ad] = metin;
  S[ad] = Array.isArray(l) ? l : [];
  S.surumler[ad]++;
}

export async function listeleriYukle() {
  await Promise.allSettled([listeYukle('G', 'gecmis?n=200'), listeYukle('SESLI', 'dosyalar?tur=sesli')]);
}

const cihazImzasi = (l) => JSON.stringify(l.map((c) => [c.id, c.ad, !!c.ana, c.izin]));

let yoklamada = false;
export async function yokla(cizme) {
  if (S.oturumBitti || yoklamada) return;
  yoklamada = true;
  try {
    const d = await api('durum', undefined, undefined, AbortSignal.timeout(3000));
    for (const k of ['cihazlar', 'bekleyen', 'cagrilar', 'hatlar']) if (!Array.isArray(d[k])) d[k] = [];
    S.D = d;
    S.cevapYok = false;
    hatAdlariniKur();
    // A device approved, removed or renamed elsewhere (another window, an assistant):
    // the settings hold the device list the pages show.
    if (cihazImzasi(d.cihazlar) !== cihazImzasi(S.A.cihazlar)) await dene(ayarYukle);
  } catch {
    if (!S.oturumBitti) S.cevapYok = true;
  } finally {
    yoklamada = false;
  }
  if (!cizme && !S.oturumBitti) ciz(true);
}

// ---- heard voicemails ----

export function dinlenenler() {
  try {
    const l = JSON.parse(localStorage.getItem('dinlenen') || '[]');
    return new Set(Array.isArray(l) ? l : []);
  } catch {
    return new Set();
  }
}

export function dinlendi(ad) {
  const s = dinlenenler();
  if (s.has(ad)) return;
  const l = [...s, ad].slice(-2000);
  localStorage.setItem('dinlenen', JSON.stringify(l));
}

// ---- drawing ----

export function gecerliSayfa() {
  const k = location.hash.slice(1);
  const g = gorunenSayfalar();
  return g.find((s) => s.k === k) || g[0];
}

let sonImza = '';
let sonSayfa = '';

function imza(sayfa) {
  const d = JSON.stringify(S.D, (k, v) => (k === 'sure' && typeof v === 'number' ? Math.floor(v) : v));
  return [sayfa.k, d, S.surumler.A, S.surumler.G, S.surumler.SESLI, dinlenenler().size, S.cevapYok, S.telefonImzasi()].join('\u0001');
}

function menuCiz(sayfa) {
  const nav = $('#menu');
  const kaydirma = nav.scrollLeft;
  const parcalar = [el('div', { sinif: 'marka' }, 'K.V.X.')];
  for (const s of gorunenSayfalar()) {
    if (s.grup) parcalar.push(el('div', { sinif: 'grup', 'aria-hidden': 'true' }, s.grup));
    const n = s.sayi ? s.sayi() : 0;
    parcalar.push(el('a', { href: '#' + s.k, 'aria-current': s === sayfa ? 'page' : null },
      el('span', null, s.ad), n ? el('span', { sinif: 'sayi', 'aria-label': n + ' yeni' }, String(n)) : null));
  }
  nav.replaceChildren(...parcalar);
  nav.scrollLeft = kaydirma;
}

let sonDurumMetni = '';
function durumCiz() {
  const D = S.D;
  let renk, metin;
  if (S.cevapYok) [renk, metin] = ['kirmizi', 'Santral cevap vermiyor'];
  else if (D.cihazlar.some((c) => c.ana && c.bagli)) [renk, metin] = ['yesil', 'Ana telefon hazır'];
  else [renk, metin] = ['gri', 'Ana telefon bağlı değil'];
  const parcalar = [metin, 'Telefonlarla bağlantı şifreli (AES-256)'];
  if (!S.telefon) parcalar.push('Bu bilgisayar: ' + S.telefonYazisi());
  const sag = 'K.V.X. ' + (D.surum || '') + ' · ' + D.cihazlar.length + ' cihaz';
  const yeni = [renk, ...parcalar, sag].join('|');
  if (yeni === sonDurumMetni) return;
  sonDurumMetni = yeni;
  $('#durumcubugu').replaceChildren(
    el('span', { sinif: 'durum-ana' }, isik(renk), metin),
    ...parcalar.slice(1).map((p) => el('span', null, p)),
    el('span', { sinif: 'sag' }, sag));
}

// Fields the owner has changed but not saved, by id, so a rebuild from polling keeps them.
function duzenlenenler(kap) {
  const l = [];
  for (const e of kap.querySelectorAll('input[id],textarea[id],select[id]')) {
    if (e.type === 'checkbox' || e.type === 'radio') {
      if (e.checked !== e.defaultChecked) l.push([e.id, 'checked', e.checked]);
    } else if (e.type !== 'file' && (e.tagName === 'SELECT' ? e.dataset.ilk !== e.value : e.value !== e.defaultValue)) {
      l.push([e.id, 'value', e.value]);
    }
  }
  return l;
}

function sayfaCiz(sayfa, yoklamadan) {
  performance.mark('sayfa-basla');
  const kap = $('#sayfa');
  const ayni = sayfa.k === sonSayfa;
  const duzenlenen = ayni && yoklamadan ? duzenlenenler(kap) : [];
  const kaydirma = ayni ? kap.scrollTop : 0;
  const odak = document.activeElement;
  let odakId = '', bas = null, son = null;
  if (ayni && odak && odak.id && kap.contains(odak)) {
    odakId = odak.id;
    try { bas = odak.selectionStart; son = odak.selectionEnd; } catch { /* no caret here */ }
  }
  let icerik;
  try {
    icerik = sayfa.ciz();
  } catch (e) {
    icerik = el('p', { sinif: 'hata' }, 'Sayfa çizilemedi: ' + e.message);
  }
  kap.replaceChildren(el('h1', null, sayfa.ad));
  ekle(kap, [icerik]);
  for (const e of kap.querySelectorAll('select[id]')) e.dataset.ilk = e.value;
  for (const [id, oz, deger] of duzenlenen) {
    const e = document.getElementById(id);
    if (e) e[oz] = deger;
  }
  // Writing the scroll position forces a layout; a page at the top keeps it anyway.
  if (kaydirma) kap.scrollTop = kaydirma;
  if (odakId) {
    const yeni = document.getElementById(odakId);
    if (yeni) {
      yeni.focus({ preventScroll: true });
      if (bas != null) try { yeni.setSelectionRange(bas, son); } catch { /* not a text field */ }
    }
  }
  performance.measure('sayfa', 'sayfa-basla');
}

// Redraws the window; from polling, a page is rebuilt only when it is live and what it
// shows has changed.
export function ciz(yoklamadan) {
  if (S.oturumBitti) return;
  const sayfa = gecerliSayfa();
  const degisti = sayfa.k !== sonSayfa;
  if (degisti) {
    S.taslak = null;
    if (sayfa.ac) sayfa.ac();
  }
  document.title = 'K.V.X. · ' + sayfa.ad;
  menuCiz(sayfa);
  if (degisti) {
    const a = $('#menu a[aria-current]');
    if (a) a.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  }
  durumCiz();
  const i = imza(sayfa);
  if (!yoklamadan || degisti || (sayfa.canli && i !== sonImza)) {
    sayfaCiz(sayfa, yoklamadan);
    sonImza = i;
  }
  sonSayfa = sayfa.k;
  if (kutu && kutu.ciz) kutu.ciz(kutu);
}

// ---- session end ----

const saatler = [];
export function saatKur(f, ms) { saatler.push(setInterval(f, ms)); }

export function oturumYok() {
  if (S.oturumBitti) return;
  S.oturumBitti = true;
  for (const s of saatler) clearInterval(s);
  S.telefonKapat();
  kutuKapat();
  durdur();
  document.title = 'K.V.X. · Oturum geçersiz';
  document.body.replaceChildren(el('main', { sinif: 'oturum-yok' },
    el('h1', null, 'Oturum geçersiz'),
    el('p', null, 'Bu pencerenin anahtarı artık geçerli değil (santral yeniden başlamış olabilir). Pencereyi kapatıp K.V.X.\'yi yeniden açın.')));
}

// ---- small shared pieces ----

// A settings change; on success reloads the settings and redraws.
export async function ayarKaydet(degisiklik, tamam) {
  const r = await dene(() => api('ayar', degisiklik), tamam || 'Kaydedildi.');
  if (r) {
    await dene(ayarYukle);
    S.taslak = null;
    ciz();
  }
  return r;
}

export function cihazAdi(id) {
  const c = S.A.cihazlar.find((x) => x.id === id) || S.D.cihazlar.find((x) => x.id === id);
  if (!c) return id;
  return c.yerel ? 'Bu bilgisayar' : c.ad || id;
}

export function hatlar() {
  return Object.keys(S.HAT).map(Number).filter((n) => n >= 1 && n <= 8).sort((a, b) => a - b);
}

export function hatBilgisi(n) { return S.D.hatlar.find((h) => h.no === n); }

export function hatYazisi(n) {
  const b = hatBilgisi(n);
  const ek = b ? [b.operator, b.numara].filter(Boolean).join(' ') : '';
  return (S.HAT[n] || 'Hat ' + n) + (ek ? ' (' + ek + ')' : '');
}

export function tablo(basliklar, satirlar, bos) {
  if (!satirlar.length) return el('p', { sinif: 'bos' }, bos);
  return el('div', { sinif: 'tablo-kap' }, el('table', null,
    el('thead', null, el('tr', null, basliklar.map((b) => el('th', { scope: 'col' }, b)))),
    el('tbody', null, satirlar.map((s) => el('tr', null, s.map((h) => el('td', null, h)))))));
}

export function bolum(baslik, ...icerik) { return el('section', { sinif: 'bolum' }, baslik ? el('h2', null, baslik) : null, icerik); }
