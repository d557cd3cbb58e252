// What the window shows of its own phone: the call box, the call buttons of the calls
// table, the keypad, the incoming-call and transfer boxes, and the SMS, ringtone and
// audio-device pages.
import { S, el, api, dene, uyari, kutuAc, kutuKapat, acikKutu, ciz, etiket, tablo, bolum, alan, ayarYukle, hatlar } from './kabuk.js';
import { sure, zaman } from './bicim.js';
import {
  tel, ses, kancalar, ara, cevapla, al, kapat, bekletDevam, tus, danis, dogrudanAktar, aktarmayiTamamla, birlestir,
  geriDon, kayitDegistir, yzDevret, smsGonder, rehberIste, sessizDegistir, sesKalitesi, hoparlorSec, aygitBul, hatAdi,
} from './telefon.js';
import { ZILLER, seciliZil, zilCal, zilDurdur, calanZil } from './zil.js';

const dugme = (metin, is, oz = {}) => el('button', { type: 'button', onclick: is, ...oz }, metin);
const konusuyor = (c) => c && c.durum === 'konusuyor';
const dahili = (n) => /^\d{4}$/.test(n);

// ---- boxes ----

let gelenKutu = null;
let aktarKutu = null;

function gelenKutusuAc() {
  const c = tel.aktif;
  if (!c) return;
  const ic = dahili(c.karsi);
  gelenKutu = kutuAc({
    baslik: 'Gelen arama',
    escapeYok: true,
    govde: el('div', { sinif: 'gelen-arama' },
      el('p', { sinif: 'gelen-tur' }, ic ? 'İÇ ARAMA' : 'DIŞ HAT'),
      el('p', { sinif: 'gelen-ad' }, c.ad || c.karsi || 'Bilinmeyen numara'),
      ic ? el('p', { sinif: 'ikincil' }, 'dahili ' + c.karsi) : null),
    dugmeler: [
      { metin: 'Reddet', tehlike: true, is: () => kapat(c) },
      { metin: 'Aktar…', is: () => { tel.aktarSonra = true; cevapla(); } },
      { metin: 'Cevapla', birincil: true, id: 'gelen-cevapla', is: () => cevapla() },
    ],
    kapaninca: () => { gelenKutu = null; tel.gelenAcik = false; },
  });
}

const REHBER_DURUMU = { kapali: 'bağlı değil', bosta: 'boşta', caliyor: 'çalıyor', gorusmede: 'görüşmede', bos: 'boş', dolu: 'dolu' };

// The transfer ("aktar") or conference ("uclu") box.
function aktarKutusuAc(kip) {
  if (!konusuyor(tel.aktif) || tel.bekleyen) return;
  rehberIste();
  let dogrudan = false;
  const karsi = tel.aktif.karsi;
  const sec = (hedef) => {
    kutuKapat();
    if (kip === 'aktar' && dogrudan) dogrudanAktar(hedef);
    else danis(hedef, kip, tel.hat || 1);
  };
  const satir = (k, secilir, soluk = !secilir) => el('li', { sinif: soluk ? 'soluk' : null },
    el('button', { type: 'button', sinif: 'kucuk', disabled: !secilir, onclick: () => sec(k.id), 'data-hedef': k.id },
      k.id + (k.ad ? ' · ' + k.ad : '')),
    ' ', etiket(REHBER_DURUMU[k.durum] || String(k.durum || ''), k.durum === 'bosta' || k.durum === 'bos' ? null : 'gri'));
  const ciz_ = (k) => {
    const l = tel.rehber;
    const subeler = l.filter((x) => x.tur === 'sube' && x.id !== tel.numara && x.id !== karsi);
    const parklar = l.filter((x) => x.tur === 'park');
    const disIzin = !!(tel.izin && tel.izin.dis_arama);
    k.doldur(
      kip === 'aktar' ? el('div', { sinif: 'secimler' },
        el('label', { sinif: 'secim' }, el('input', { type: 'radio', name: 'aktar-kip', id: 'aktar-once', checked: !dogrudan, onchange: () => { dogrudan = false; } }), 'Önce konuş, sonra aktar'),
        el('label', { sinif: 'secim' }, el('input', { type: 'radio', name: 'aktar-kip', id: 'aktar-dogrudan', checked: dogrudan, onchange: () => { dogrudan = true; } }), 'Doğrudan aktar')) : null,
      el('h3', null, 'Şubeler'),
      subeler.length ? el('ul', { sinif: 'duz rehber' }, subeler.map((x) => satir(x, true, x.durum === 'kapali'))) : el('p', { sinif: 'bos' }, l.length ? 'Başka şube yok.' : 'Yükleniyor…'),
      kip === 'aktar' ? [el('h3', null, 'Bekleme yerleri'), el('ul', { sinif: 'duz rehber' }, parklar.map((x) => satir(x, x.durum === 'bos')))] : null,
      el('h3', null, 'Diğer'),
      disIzin ? el('div', { sinif: 'satir' },
        el('input', { id: 'aktar-numara', type: 'tel', maxlength: '20', 'aria-label': 'Dış numara', placeholder: 'Numara' }),
        dugme(kip === 'aktar' ? 'Aktar' : 'Ara', () => {
          const n = document.getElementById('aktar-numara').value.replace(/[^0-9*#+]/g, '');
          if (n) sec(n);
        })) : el('p', { sinif: 'not' }, 'bu cihazda izin yok'));
  };
  aktarKutu = kutuAc({
    baslik: kip === 'aktar' ? 'Aktar' : 'Konferans', genis: true, govde: el('p', null, 'Yükleniyor…'),
    dugmeler: [{ metin: 'Vazgeç' }],
    kapaninca: () => { aktarKutu = null; },
  });
  // The directory arrives as a message; the box redraws with the window, keeping its choices.
  let son = '';
  aktarKutu.ciz = (k) => {
    const imza = JSON.stringify(tel.rehber) + dogrudan;
    if (imza === son) return;
    const deger = document.getElementById('aktar-numara')?.value;
    son = imza;
    ciz_(k);
    if (deger) document.getElementById('aktar-numara').value = deger;
  };
  aktarKutu.ciz(aktarKutu);
}

kancalar.gelenKutusu = gelenKutusuAc;
kancalar.aktarKutusu = aktarKutusuAc;
kancalar.kutulariKapat = (yalniz) => {
  if (gelenKutu && acikKutu() === gelenKutu) gelenKutu.kapat();
  if (yalniz !== 'gelen' && aktarKutu && acikKutu() === aktarKutu) aktarKutu.kapat();
};
kancalar.cagrilarSayfasi = () => {
  if (location.hash !== '#gorusmeler') location.hash = '#gorusmeler';
};

// ---- the calls table's buttons ----

// The buttons of the computer's phone for one row of the calls table.
export function cagriDugmeleri(c) {
  if (S.telefon) return null;
  const a = tel.aktif, b = tel.bekleyen;
  const smsDugmesi = (numara) => dugme('SMS ile cevap', () => smsIleCevap(numara),
    { sinif: 'kucuk', disabled: !(tel.izin && tel.izin.sms && numara) });
  if (a && a.cagri === c.no) {
    if (a.durum === 'caliyor') {
      return [dugme('Burada aç', () => cevapla(), { sinif: 'kucuk birincil' }), smsDugmesi(a.karsi),
        dugme('Reddet', () => kapat(a), { sinif: 'kucuk tehlike' })];
    }
    if (b) {
      return [tel.danisma === 'uclu'
        ? dugme('Birleştir', birlestir, { sinif: 'kucuk birincil', disabled: !konusuyor(a) })
        : dugme('Aktarmayı tamamla', aktarmayiTamamla, { sinif: 'kucuk birincil', disabled: !a.cagri }),
      dugme('Geri dön', geriDon, { sinif: 'kucuk' })];
    }
    return [
      dugme(a.durum === 'beklemede' ? 'Devam' : 'Beklet', bekletDevam, { sinif: 'kucuk', disabled: !(konusuyor(a) || a.durum === 'beklemede') }),
      dugme('Aktar…', () => aktarKutusuAc('aktar'), { sinif: 'kucuk', disabled: !konusuyor(a) }),
      dugme('Konferans', () => aktarKutusuAc('uclu'), { sinif: 'kucuk', disabled: !konusuyor(a) }),
      dugme('Kapat', () => kapat(a), { sinif: 'kucuk tehlike' }),
    ];
  }
  if (b && b.cagri === c.no) return etiket('Sizde beklemede', 'sari');
  const baskasindaCaliyor = (c.bacaklar || []).some((x) => x.id && x.id !== tel.numara && x.durum === 'caliyor');
  if (!a && !b && tel.durum === 'hazir' && baskasindaCaliyor) {
    return [dugme('Burada aç', () => al(c.no), { sinif: 'kucuk' }), smsDugmesi(c.kimden && !dahili(c.kimden) ? c.kimden : '')];
  }
  return null;
}

// ---- the call box ----

const DURUM_SOZU = { caliyor: 'çalıyor', ariyor: 'aranıyor', konusuyor: 'görüşmede', beklemede: 'beklemede' };

function cagriSatiri(c, bekleyen) {
  const notlar = [
    c.sesli ? etiket('sesli mesaj bırakılıyor', 'mor') : null,
    c.karsiBekletti ? etiket('karşı taraf bekletiyor', 'sari') : null,
    c.kayit ? etiket('kaydediliyor', 'kirmizi') : null,
  ];
  return el('div', { sinif: 'cagri-satiri' + (bekleyen ? ' bekleyen' : ''), 'data-cagri': c.cagri },
    el('div', null, el('strong', { sinif: 'cagri-ad' }, c.ad || c.karsi || '–'), c.ad ? el('small', { sinif: 'ikincil' }, ' ' + c.karsi) : null),
    el('div', { sinif: 'cagri-durum' }, (bekleyen ? 'beklemede' : DURUM_SOZU[c.durum] || c.durum) +
      (c.baslangic ? ' · ' + sure((Date.now() - c.baslangic) / 1000) : ''), ' ', notlar));
}

export function cagriKutusu() {
  const a = tel.aktif, b = tel.bekleyen;
  if (!a) {
    return el('p', { sinif: 'not' }, tel.durum === 'hazir' ? 'Görüşme yok. Tuş takımından arayabilirsiniz.'
      : 'Bu bilgisayarın telefonu ' + (tel.durum === 'koptu' ? 'santrale bağlı değil.' : 'bağlanıyor…'));
  }
  const kayitOlur = !tel.kayitYok && a.cagri && (a.durum === 'konusuyor' || a.durum === 'beklemede');
  return el('div', { sinif: 'cagri-kutusu' },
    cagriSatiri(a, false),
    el('div', { sinif: 'satir' },
      dugme(ses.sessiz ? 'Sesi aç' : 'Sessiz', sessizDegistir, { disabled: !ses.baglam, 'aria-pressed': ses.sessiz ? 'true' : 'false' }),
      dugme(a.kayit ? 'Kaydı durdur' : 'Kaydet', kayitDegistir, { disabled: !kayitOlur }),
      konusuyor(a) && a.karsi.length > 4 ? dugme('AI\'ya devret', yzDevret) : null,
      dugme('Kapat', () => kapat(a), { sinif: 'tehlike' })),
    b ? [cagriSatiri(b, true), el('div', { sinif: 'satir' }, cagriDugmeleri({ no: a.cagri }))] : null,
    el('p', { sinif: 'ses-kalitesi' }, 'Ses: ', el('span', { id: 'ses-kalitesi' }, sesKalitesi())));
}

// ---- keypad ----

const HARFLER = { 2: 'ABC', 3: 'DEF', 4: 'GHI', 5: 'JKL', 6: 'MNO', 7: 'PQRS', 8: 'TUV', 9: 'WXYZ', 0: '+' };
const TUSLAR = ['1', '2', '3', '4', '5', '6', '7', '8', '9', '*', '0', '#'];

let numara = '';  // the display while no call is active

function tusBas(k) {
  if (tel.aktif && tel.aktif.cagri) tus(k);
  else numara = (numara + k).slice(0, 20);
  ciz();
}

export function tusTakimi() {
  const gorusme = !!(tel.aktif && tel.aktif.cagri);
  const a = tel.aktif;
  const disIzin = !!(tel.izin && tel.izin.dis_arama);
  const hatListesi = disIzin ? (tel.izin.hatlar && tel.izin.hatlar.length ? tel.izin.hatlar : hatlar()) : [];
  if (hatListesi.length && !hatListesi.includes(tel.hat)) tel.hat = hatListesi[0];
  const ekran = el('input', {
    id: 'tus-ekran', type: 'text', maxlength: '20', 'aria-label': 'Numara', autocomplete: 'off',
    value: gorusme ? tel.tuslar : numara,
    oninput: (e) => {
      const temiz = e.target.value.replace(/[^0-9*#+]/g, '').slice(0, 20);
      if (gorusme) {
        const yeni = temiz.slice(tel.tuslar.length);
        for (const k of yeni) tus(k);
        e.target.value = tel.tuslar;
      } else {
        numara = temiz;
        if (e.target.value !== temiz) e.target.value = temiz;
      }
    },
    onkeydown: (e) => {
      if (e.key === 'Enter' && !gorusme) {
        e.preventDefault();
        ara(numara, tel.hat || 1);
      }
    },
  });
  return el('div', { sinif: 'tus-takimi' },
    ekran,
    el('div', { sinif: 'tuslar' }, TUSLAR.map((k) => el('button', {
      type: 'button', sinif: 'tus', 'data-tus': k, 'aria-label': k, onclick: () => tusBas(k),
    }, el('span', null, k), el('small', null, HARFLER[k] || '\u00a0')))),
    el('div', { sinif: 'satir' },
      dugme('⌫', () => { if (!gorusme) { numara = numara.slice(0, -1); ciz(); } }, { 'aria-label': 'Sil', disabled: gorusme }),
      dugme('Ara', () => ara(numara, tel.hat || 1), { sinif: 'birincil', id: 'tus-ara', disabled: !!a || tel.durum !== 'hazir' }),
      dugme(a && a.durum === 'beklemede' ? 'Devam' : 'Beklet', bekletDevam, { disabled: !(konusuyor(a) || (a && a.durum === 'beklemede')) || !!tel.bekleyen }),
      dugme('Aktar…', () => aktarKutusuAc('aktar'), { disabled: !konusuyor(a) || !!tel.bekleyen }),
      dugme('Konferans', () => aktarKutusuAc('uclu'), { disabled: !konusuyor(a) || !!tel.bekleyen })),
    disIzin
      ? el('div', { sinif: 'satir hat-secimi', role: 'group', 'aria-label': 'Dış arama hattı' }, hatListesi.map((n) =>
        dugme(hatAdi(n), () => { tel.hat = n; ciz(); }, { sinif: 'kucuk', 'aria-pressed': tel.hat === n ? 'true' : 'false' })))
      : el('p', { sinif: 'not' }, 'Bu bilgisayardan yalnız dahili numaralar aranabilir.'));
}

// A park slot taken over by this computer: it dials the slot.
export function parktanAl(yer) { return dugme('Bu bilgisayarda al', () => ara(yer), { disabled: !!tel.aktif || tel.durum !== 'hazir' }); }

// ---- SMS ----

let smsSekme = 0;
let smsTaslak = { hat: 0, numara: '', metin: '' };

function smsIleCevap(numara) {
  smsTaslak = { ...smsTaslak, numara };
  location.hash = '#sms';
}

function smsOkundu() { return Number(localStorage.getItem('smsOkundu')) || 0; }

export function okunmamisSms() {
  const o = smsOkundu();
  return tel.smsler.filter((s) => s.yon === 'gelen' && Number(s.zaman) > o).length;
}

function smsEtiketi(s) {
  if (s.yon === 'gelen') return s.kod ? etiket('Doğrulama kodu', 'mor') : etiket('Gelen');
  if (s.durum === 'gitti') return etiket('Gitti · ' + (s.kimden || ''));
  if (s.durum === 'bekliyor' || !s.durum) return etiket('Gönderiliyor', 'sari');
  return el('span', { sinif: 'etiket kirmizi' }, String(s.durum));
}

function smsSayfasi() {
  const izinli = !!(tel.izin && tel.izin.sms);
  const hatNolari = [...new Set([...hatlar(), ...tel.smsler.map((s) => Number(s.hat))])].filter((n) => n > 0).sort((a, b) => a - b);
  const liste = tel.smsler.filter((s) => !smsSekme || Number(s.hat) === smsSekme)
    .sort((a, b) => Number(b.zaman) - Number(a.zaman));
  const izinliHatlar = tel.izin.hatlar && tel.izin.hatlar.length ? tel.izin.hatlar : hatlar();
  if (!smsTaslak.hat || !izinliHatlar.includes(smsTaslak.hat)) smsTaslak.hat = izinliHatlar[0] || 1;
  const sayac = el('small', { id: 'sms-sayac' }, [...smsTaslak.metin].length + ' / 1000');
  return [
    el('div', { sinif: 'sekmeler', role: 'tablist' }, [0, ...hatNolari].map((n) => el('button', {
      type: 'button', role: 'tab', 'aria-selected': smsSekme === n ? 'true' : 'false', onclick: () => { smsSekme = n; ciz(); },
    }, n ? hatAdi(n) : 'Hepsi'))),
    tablo(['Zaman', 'Hat', 'Numara', 'Mesaj', ''], liste.map((s) => [
      zaman(Number(s.zaman)), hatAdi(s.hat), (s.yon === 'giden' ? '→ ' : '') + (s.numara || ''), el('span', { sinif: 'sms-metin' }, s.metin || ''),
      [smsEtiketi(s), s.yon === 'gelen' && /^[0-9+ ]+$/.test(s.numara || '') ? dugme('Cevapla', () => { smsTaslak = { ...smsTaslak, hat: Number(s.hat), numara: s.numara }; ciz(); }, { sinif: 'kucuk' }) : null],
    ]), 'SMS yok.'),
    izinli ? bolum('Yeni SMS',
      alan('Hat', el('select', { id: 'sms-hat', onchange: (e) => { smsTaslak.hat = Number(e.target.value); } },
        izinliHatlar.map((n) => el('option', { value: String(n), selected: n === smsTaslak.hat }, hatAdi(n))))),
      alan('Numara', el('input', { id: 'sms-numara', type: 'tel', maxlength: '20', value: smsTaslak.numara, oninput: (e) => { smsTaslak.numara = e.target.value; } })),
      alan('Mesaj', el('textarea', {
        id: 'sms-metin', maxlength: '1000', rows: '4', value: smsTaslak.metin,
        oninput: (e) => { smsTaslak.metin = e.target.value; sayac.textContent = [...e.target.value].length + ' / 1000'; },
      }), sayac),
      el('div', { sinif: 'satir' }, dugme('Gönder', () => {
        const n = smsTaslak.numara.trim(), m = smsTaslak.metin.trim();
        if (!n || !m) return uyari('Numara ve mesaj gerekli');
        smsGonder(smsTaslak.hat, n, smsTaslak.metin);
        smsTaslak = { ...smsTaslak, numara: '', metin: '' };
        ciz();
      }, { sinif: 'birincil' })),
      el('p', { sinif: 'not' }, 'Günlük SMS sınırı: ' + (S.A.gunluk_sms || '–') + ' · bugün gönderilen: ' + (S.D.bugun_sms || 0)))
      : el('p', { sinif: 'not' }, 'Bu bilgisayar SMS gönderemez. İzin vermek için ', el('a', { href: '#cihazlar' }, 'Cihazlar'), ' sayfasını kullanın.'),
  ];
}

function smsAcildi() {
  const en = Math.max(0, ...tel.smsler.map((s) => Number(s.zaman) || 0));
  if (en > smsOkundu()) localStorage.setItem('smsOkundu', String(en));
}

// ---- ringtones ----

function zilSayfasi() {
  const secili = seciliZil();
  const gorusme = !!tel.aktif;
  return el('ul', { sinif: 'duz zil-listesi' }, Object.entries(ZILLER).map(([k, z]) => el('li', { 'data-zil': k },
    el('div', null, el('strong', null, z.ad), el('p', { sinif: 'ikincil' }, z.aciklama)),
    el('div', { sinif: 'satir' },
      dugme(calanZil === k ? '■ Durdur' : '▶ Dinle', () => {
        if (calanZil === k) zilDurdur();
        else zilCal(k);
        ciz();
      }, { sinif: 'kucuk', disabled: gorusme }),
      k === secili ? etiket('Seçili') : dugme('Seç', () => {
        localStorage.setItem('zil', k);
        uyari('Zil sesi: ' + z.ad);
        ciz();
      }, { sinif: 'kucuk' })))));
}

// ---- audio devices ----

let aygitlar = null;
let aygitIzniSoruldu = false;

async function aygitlariYukle() {
  if (!aygitIzniSoruldu) {
    aygitIzniSoruldu = true;
    try {
      const akis = await navigator.mediaDevices.getUserMedia({ audio: true });
      for (const iz of akis.getTracks()) iz.stop();
    } catch { /* names stay hidden; the list still works */ }
  }
  try {
    aygitlar = (await navigator.mediaDevices.enumerateDevices())
      .filter((a) => a.deviceId !== 'default' && a.deviceId !== 'communications');
  } catch (e) {
    aygitlar = [];
    uyari('Aygıtlar okunamadı: ' + e.message);
  }
  ciz();
}

function aygitSecici(id, tur, kayitliId, kayitliAd) {
  const l = (aygitlar || []).filter((a) => a.kind === tur);
  const bulunan = aygitBul(l, tur, kayitliId, kayitliAd);
  const secenekler = [el('option', { value: '' }, 'Windows varsayılanı'),
    ...l.map((a) => el('option', { value: a.deviceId, selected: a.deviceId === bulunan }, a.label || a.deviceId.slice(0, 8)))];
  if (bulunan === undefined) secenekler.push(el('option', { value: 'kayitli', selected: true }, (kayitliAd || kayitliId) + ' (takılı değil)'));
  return el('select', { id }, secenekler);
}

function sesAygitSayfasi() {
  const k = S.A.pencere_ses || {};
  if (!aygitlar) return el('p', null, 'Aygıtlar okunuyor…');
  const secim = (id, tur, kid, kad) => {
    const v = document.getElementById(id).value;
    if (v === 'kayitli') return [kid || '', kad || ''];
    const a = aygitlar.find((x) => x.kind === tur && x.deviceId === v);
    return a ? [a.deviceId, a.label] : ['', ''];
  };
  return [
    alan('Mikrofon', aygitSecici('aygit-mikrofon', 'audioinput', k.mikrofon, k.mikrofon_ad)),
    alan('Hoparlör', aygitSecici('aygit-hoparlor', 'audiooutput', k.hoparlor, k.hoparlor_ad), 'Yeni hoparlör süren görüşmeye hemen, yeni mikrofon bir sonraki görüşmeden itibaren geçerli olur.'),
    el('div', { sinif: 'satir' },
      dugme('Kaydet', async () => {
        const [mikrofon, mikrofonAd] = secim('aygit-mikrofon', 'audioinput', k.mikrofon, k.mikrofon_ad);
        const [hoparlor, hoparlorAd] = secim('aygit-hoparlor', 'audiooutput', k.hoparlor, k.hoparlor_ad);
        const r = await dene(() => api('ayar', { pencere_ses: { mikrofon, mikrofon_ad: mikrofonAd, hoparlor, hoparlor_ad: hoparlorAd } }), 'Kaydedildi.');
        if (r) {
          await dene(ayarYukle);
          await hoparlorSec();
          ciz();
        }
      }, { sinif: 'birincil' }),
      dugme('Listeyi yenile', aygitlariYukle)),
  ];
}

export const TELEFON_SAYFALARI = {
  sms: { k: 'sms', ad: 'SMS', canli: true, telefondaYok: true, sayi: okunmamisSms, ac: smsAcildi, ciz: () => { smsAcildi(); return smsSayfasi(); } },
  zil: { k: 'zil', ad: 'Zil sesi', telefondaYok: true, ciz: zilSayfasi },
  sesaygit: { k: 'sesaygit', ad: 'Ses aygıtları', telefondaYok: true, ac: aygitlariYukle, ciz: sesAygitSayfasi },
};
