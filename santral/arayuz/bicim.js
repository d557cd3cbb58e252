// Formats: durations, times, Turkish dates, file names of recordings and voicemails.

export const AYLAR = ['Ocak', 'Şubat', 'Mart', 'Nisan', 'Mayıs', 'Haziran', 'Temmuz', 'Ağustos', 'Eylül', 'Ekim', 'Kasım', 'Aralık'];
export const GUNLER = ['Pazar', 'Pazartesi', 'Salı', 'Çarşamba', 'Perşembe', 'Cuma', 'Cumartesi'];

const iki = (n) => String(n).padStart(2, '0');

// 75 -> "01:15", 3725 -> "1:02:05"
export function sure(sn) {
  const t = Math.max(0, Math.floor(Number(sn) || 0));
  const s = Math.floor(t / 3600), d = Math.floor((t % 3600) / 60), n = t % 60;
  return s > 0 ? s + ':' + iki(d) + ':' + iki(n) : iki(d) + ':' + iki(n);
}

// 42.4 -> "42 sn", 150 -> "3 dk"
export function kisaSure(sn) {
  const t = Math.max(0, Number(sn) || 0);
  return Math.round(t) < 60 ? Math.round(t) + ' sn' : Math.round(t / 60) + ' dk';
}

export function saatDakika(t) { return iki(t.getHours()) + ':' + iki(t.getMinutes()); }

// Today "14:05", yesterday "Dün 14:05", older "3 Mart 14:05".
export function zaman(deger, simdi = new Date()) {
  const t = deger instanceof Date ? deger : new Date(deger);
  if (Number.isNaN(t.getTime())) return '–';
  const gun = (x) => new Date(x.getFullYear(), x.getMonth(), x.getDate()).getTime();
  const bugun = gun(simdi);
  const dun = new Date(simdi.getFullYear(), simdi.getMonth(), simdi.getDate() - 1).getTime();
  if (gun(t) === bugun) return saatDakika(t);
  if (gun(t) === dun) return 'Dün ' + saatDakika(t);
  return t.getDate() + ' ' + AYLAR[t.getMonth()] + ' ' + saatDakika(t);
}

// "Salı, 15 Aralık 2026"
export function uzunTarih(t = new Date()) {
  return GUNLER[t.getDay()] + ', ' + t.getDate() + ' ' + AYLAR[t.getMonth()] + ' ' + t.getFullYear();
}

export function selam(t = new Date()) {
  const s = t.getHours();
  return s < 12 ? 'Günaydın' : s < 18 ? 'İyi günler' : 'İyi akşamlar';
}

// "2026-12-15_14-05-09_1001_hat1.wav" -> {tarih, saat, kimden, kalan}
export function dosyaAdi(ad) {
  const p = String(ad).replace(/\.wav$/, '').split('_');
  return { tarih: p[0] || '', saat: (p[1] || '').replace(/-/g, ':'), kimden: p[2] || '', kalan: p.slice(3).join('_') };
}

// A parsed date and time from a file name, shown like the other times.
export function dosyaZamani(b) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(b.tarih);
  const s = /^(\d{2}):(\d{2})/.exec(b.saat);
  if (!m || !s) return [b.tarih, b.saat].filter(Boolean).join(' ');
  return zaman(new Date(+m[1], +m[2] - 1, +m[3], +s[1], +s[2]));
}

// The code in groups of four: "ABCD EFGH IJKL MNOP"
export function dortlu(kod) { return String(kod).replace(/(.{4})(?=.)/g, '$1 '); }

export function karakterSayisi(metin) { return [...metin].length; }
