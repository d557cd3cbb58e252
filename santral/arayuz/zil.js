// Ringtones and the ringback, generated from notes on the system's default output (an
// audio context of their own, never the call's speaker).

// A note: frequency, start and length in seconds, level; `sonum` decays exponentially,
// otherwise it holds and falls over its last 30 ms; `atak` defaults to min(20 ms, length/4).
const nota = (f, bas, uz, sev, ek = {}) => ({ f, bas, uz, sev, ...ek });

function eskiTelefon() {
  const l = [];
  for (const patlama of [0, 0.55]) {
    for (let i = 0; i < 16; i++) l.push(nota(i % 2 ? 1180 : 980, patlama + i * 0.025, 0.025, 0.07, { tip: 'triangle', atak: 0.003 }));
  }
  return l;
}

function kampana() {
  const l = [];
  for (const [f, bas] of [[440, 0], [554, 0.9]]) {
    for (const [kat, sev] of [[1, 0.18], [2.76, 0.07], [5.4, 0.035]]) l.push(nota(f * kat, bas, 1.8 / kat ** 0.3, sev, { sonum: true }));
  }
  return l;
}

export const ZILLER = {
  klasik: {
    ad: 'Klasik çift çan', aciklama: 'İki notalı, alışılmış bir çan.', aralik: 2500,
    notalar: [nota(660, 0, 0.35, 0.12), nota(880, 0.45, 0.35, 0.12)],
  },
  eski: { ad: 'Eski telefon', aciklama: 'Mekanik zilin hızlı titreşimi.', aralik: 3000, notalar: eskiTelefon() },
  marimba: {
    ad: 'Marimba', aciklama: 'Yükselen dört tahta nota.', aralik: 2600,
    notalar: [523, 659, 784, 1047].flatMap((f, i) => [
      nota(f, i * 0.15, 0.6, 0.2, { sonum: true }), nota(f * 4, i * 0.15, 0.12, 0.03, { sonum: true })]),
  },
  kampana: { ad: 'Kampana', aciklama: 'İki derin çan vuruşu.', aralik: 3200, notalar: kampana() },
  dijital: {
    ad: 'Dijital', aciklama: 'Üç kısa elektronik bip.', aralik: 2000,
    notalar: [0, 0.15, 0.3].map((b) => nota(1400, b, 0.08, 0.045, { tip: 'square', atak: 0.004 })),
  },
  akor: {
    ad: 'Yumuşak akor', aciklama: 'İki sakin akor.', aralik: 3600,
    notalar: [...[392, 494, 587].map((f) => nota(f, 0, 1.2, 0.07, { sonum: true, atak: 0.15 })),
      ...[440, 554, 659].map((f) => nota(f, 1.2, 1.4, 0.07, { sonum: true, atak: 0.15 }))],
  },
};

const GERI_DONUS = { aralik: 4000, notalar: [nota(425, 0, 1, 0.05)] };

export function seciliZil() {
  const k = localStorage.getItem('zil');
  return Object.hasOwn(ZILLER, k) ? k : 'klasik';
}

let baglam = null;
let saat = 0;
let calan = [];     // oscillators started or scheduled, stopped together
export let calanZil = '';  // the key of the ringtone playing ("" for none or the ringback)

function notaCal(b, t0, n) {
  const o = b.createOscillator();
  const g = b.createGain();
  o.type = n.tip || 'sine';
  o.frequency.value = n.f;
  const bas = t0 + n.bas, son = bas + n.uz;
  const atak = n.atak ?? Math.min(0.02, n.uz / 4);
  g.gain.setValueAtTime(0, bas);
  g.gain.linearRampToValueAtTime(n.sev, bas + atak);
  if (n.sonum) {
    g.gain.exponentialRampToValueAtTime(0.0001, son);
  } else {
    g.gain.setValueAtTime(n.sev, Math.max(bas + atak, son - 0.03));
    g.gain.linearRampToValueAtTime(0, son);
  }
  o.connect(g).connect(b.destination);
  o.start(bas);
  o.stop(son + 0.02);
  const kayit = { o, g };
  calan.push(kayit);
  o.onended = () => {
    g.disconnect();
    calan = calan.filter((x) => x !== kayit);
  };
}

function desenCal(desen) {
  if (!baglam) baglam = new AudioContext();
  if (baglam.state === 'suspended') baglam.resume().catch(() => {});
  const t0 = baglam.currentTime + 0.02;
  for (const n of desen.notalar) notaCal(baglam, t0, n);
}

function baslat(desen, anahtar) {
  zilDurdur();
  calanZil = anahtar;
  desenCal(desen);
  saat = setInterval(() => desenCal(desen), desen.aralik);
}

// Plays a ringtone (the chosen one by default) until zilDurdur.
export function zilCal(anahtar = seciliZil()) { baslat(ZILLER[anahtar] || ZILLER.klasik, anahtar); }

export function geriDonusCal() { baslat(GERI_DONUS, ''); }

export function zilDurdur() {
  clearInterval(saat);
  saat = 0;
  calanZil = '';
  for (const { o, g } of calan) {
    try { o.stop(); } catch { /* not started yet */ }
    g.disconnect();
  }
  calan = [];
}

export function zilCaliyor() { return saat !== 0; }
