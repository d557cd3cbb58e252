// The devices page and its boxes: approval, permissions, removal and pairing.
import {
  S, el, api, dene, uyari, kutuAc, ciz, isik, tablo, bolum, alan, ayarKaydet, ayarYukle, yokla, cihazAdi, hatlar,
} from './kabuk.js';
import { dortlu, kisaSure } from './bicim.js';

async function yenile() {
  await dene(ayarYukle);
  await yokla(true);
  ciz();
}

// The lines a device may call out on: its permission narrowed by each line's access list.
function disHatlari(c) {
  if (!c.izin || !c.izin.dis_arama) return 'Yok';
  const erisim = S.A.hat_erisim || {};
  const izinli = hatlar().filter((n) => (!c.izin.hatlar || !c.izin.hatlar.length || c.izin.hatlar.includes(n)) &&
    (!erisim[n] || erisim[n].includes(c.id)));
  return izinli.length === hatlar().length ? 'Hepsi' : izinli.length ? izinli.map((n) => S.HAT[n]).join(', ') : 'Yok';
}

function yonHatlari(c, tur) {
  const yon = S.A.sms_yon || {};
  const l = hatlar().filter((n) => yon[n] && (yon[n][tur] || []).includes(c.id));
  return l.length ? l.map((n) => S.HAT[n]).join(', ') : '–';
}

function rol(c) { return c.ana ? 'Ana telefon' : c.yerel ? 'Şube · santral' : 'Şube'; }

// ---- approval ----

function bosNumara(ana) {
  const dolu = new Set(S.A.cihazlar.map((c) => c.id));
  if (ana && !dolu.has('1000')) return '1000';
  for (let n = 1001; n <= 1099; n++) if (n !== 1002 && !dolu.has(String(n))) return String(n);
  return '';
}

function onayKutusu(b) {
  const anaVar = S.A.cihazlar.some((c) => c.ana);
  let oneri = bosNumara(false);
  const numara = el('input', { id: 'onay-id', type: 'text', inputmode: 'numeric', maxlength: '4', pattern: '[0-9]{4}', value: oneri });
  const rolSec = el('select', {
    id: 'onay-rol', onchange: () => {
      if (numara.value === oneri) numara.value = oneri = bosNumara(rolSec.value === 'ana');
    },
  }, el('option', { value: 'sube' }, 'Şube'), el('option', { value: 'ana', disabled: anaVar }, 'Ana telefon (SIM\'li)'));
  kutuAc({
    baslik: 'Telefonu onayla',
    govde: [
      el('p', null, 'Telefonda görünen sözcükler: ', el('strong', null, b.sozcuk)),
      alan('Dahili numara', numara, '4 haneli'),
      alan('Ad', el('input', { id: 'onay-ad', type: 'text', value: b.ad })),
      alan('Rol', rolSec),
      el('label', { sinif: 'secim' }, el('input', { id: 'onay-dis', type: 'checkbox', checked: true }), 'Dışarıyı arayabilir (yurt içi)'),
    ],
    dugmeler: [{ metin: 'Vazgeç' }, {
      metin: 'Onayla', birincil: true, is: async (k) => {
        const r = await dene(() => api('onayla', {
          parmak: b.parmak, id: numara.value.trim(), ad: document.getElementById('onay-ad').value.trim(),
          ana: rolSec.value === 'ana', izin: { dis_arama: document.getElementById('onay-dis').checked },
        }), 'Telefon onaylandı.');
        if (r) {
          k.kapat();
          await yenile();
        }
      },
    }],
  });
}

// ---- permissions ----

function izinKutusu(c) {
  const iz = c.izin || {};
  const tumu = !iz.hatlar || !iz.hatlar.length;
  const kutucuk = (id, metin, secili) => el('label', { sinif: 'secim' }, el('input', { id, type: 'checkbox', checked: secili }), metin);
  kutuAc({
    baslik: c.id + ' · ' + cihazAdi(c.id) + ' izinleri',
    govde: [
      kutucuk('izin-dis', 'Dışarıyı arayabilir', !!iz.dis_arama),
      el('fieldset', null, el('legend', null, 'Dış aramada kullanabileceği hatlar'),
        hatlar().map((n) => kutucuk('izin-hat-' + n, S.HAT[n], tumu || iz.hatlar.includes(n)))),
      kutucuk('izin-yd', 'Yurt dışı numaraları arayabilir', !!iz.yurt_disi),
      kutucuk('izin-ozel', '0900\'lü ve kısa numaraları arayabilir', !!iz.ozel_numara),
      kutucuk('izin-sms', 'SMS gönderebilir', !!iz.sms),
    ],
    dugmeler: [{ metin: 'Vazgeç' }, {
      metin: 'Kaydet', birincil: true, is: async (k) => {
        const secili = hatlar().filter((n) => document.getElementById('izin-hat-' + n).checked);
        if (!secili.length) return uyari('En az bir hat seçin.');
        const izin = {
          dis_arama: document.getElementById('izin-dis').checked,
          yurt_disi: document.getElementById('izin-yd').checked,
          ozel_numara: document.getElementById('izin-ozel').checked,
          sms: document.getElementById('izin-sms').checked,
          hatlar: secili.length === hatlar().length ? [] : secili,
        };
        if (await dene(() => api('izin', { id: c.id, izin }), 'İzinler kaydedildi.')) {
          k.kapat();
          await yenile();
        }
      },
    }],
  });
}

function silKutusu(c) {
  kutuAc({
    baslik: 'Cihazı iptal et',
    govde: el('p', null, c.id + ' · ' + cihazAdi(c.id) + ' santralden çıkarılsın mı? Telefonun bağlantısı hemen kesilir; yeniden katılmak için QR koduyla yeniden eşleşmesi ve onaylanması gerekir.'),
    dugmeler: [{ metin: 'Vazgeç' }, {
      metin: 'İptal et', tehlike: true, is: async (k) => {
        if (await dene(() => api('sil', { id: c.id }), 'Cihaz iptal edildi.')) {
          k.kapat();
          await yenile();
        }
      },
    }],
  });
}

// ---- pairing ----

// The QR code from the exchange's reply ("data:image/svg+xml;base64,...") as inline SVG,
// copied element by element with only the drawing elements and attributes.
const SVG_OGELER = new Set(['svg', 'path', 'rect', 'g']);
const SVG_OZELLIKLER = new Set(['viewBox', 'width', 'height', 'd', 'fill', 'x', 'y', 'shape-rendering']);
const SVG_AD = 'http://www.w3.org/2000/svg';

function svgKopya(kaynak) {
  const e = document.createElementNS(SVG_AD, kaynak.localName);
  for (const a of kaynak.attributes) if (SVG_OZELLIKLER.has(a.name)) e.setAttribute(a.name, a.value);
  for (const c of kaynak.children) if (SVG_OGELER.has(c.localName) && c.localName !== 'svg') e.append(svgKopya(c));
  return e;
}

function qrSvg(veri) {
  const onek = 'data:image/svg+xml;base64,';
  if (typeof veri !== 'string' || !veri.startsWith(onek)) return null;
  let kok;
  try {
    const bayt = Uint8Array.from(atob(veri.slice(onek.length)), (c) => c.charCodeAt(0));
    kok = new DOMParser().parseFromString(new TextDecoder().decode(bayt), 'image/svg+xml').documentElement;
  } catch {
    return null;
  }
  if (!kok || kok.localName !== 'svg' || kok.namespaceURI !== SVG_AD) return null;
  const svg = svgKopya(kok);
  svg.setAttribute('role', 'img');
  svg.setAttribute('aria-label', 'Eşleşme QR kodu');
  return svg;
}

const SEKMELER = [['ev', 'Ev ağı'], ['tailscale', 'Tailscale ağı'], ['ikisi', 'İkisi beraber']];

// The box showing a code and its QR codes for the phone: a pairing code (`tasima` false)
// or the owner's move code.
function eslesmeKutusu(tasima) {
  const once = new Set(S.D.bekleyen.map((b) => b.parmak));
  const st = { teklif: null, sekme: 'ev', sira: 0, bitis: 0, saat: 0 };
  const sayac = el('p', { sinif: 'sayac', 'aria-live': 'off' });

  function sayacYaz() {
    const kalan = Math.max(0, Math.round((st.bitis - Date.now()) / 1000));
    sayac.textContent = kalan > 0
      ? 'Kod ' + Math.floor(kalan / 60) + ':' + String(kalan % 60).padStart(2, '0') + ' dk daha geçerli, tek kullanımlık.'
      : 'Kodun süresi doldu; kapatıp yeniden açın.';
  }

  function goster(k) {
    const t = st.teklif;
    if (!t) return;
    const adresler = t.adresler || [];
    const turler = t.turler || [];
    const sekmeler = el('div', { sinif: 'sekmeler', role: 'group', 'aria-label': 'Ağ' }, SEKMELER.map(([a, ad]) =>
      el('button', { type: 'button', 'aria-pressed': String(st.sekme === a), onclick: () => { st.sekme = a; st.sira = 0; goster(k); } }, ad)));
    let qr, aciklama, adres = '';
    if (st.sekme === 'ikisi') {
      if (t.birlesik_qr) {
        qr = qrSvg(t.birlesik_qr);
        adres = adresler.join(', ');
      } else {
        aciklama = 'Birleşik kod için bilgisayarın hem ev ağında hem Tailscale ağında adresi olmalı. Tek ağ sekmelerinden birini kullanın.';
      }
    } else {
      const sira = adresler.map((_, i) => i).filter((i) => turler[i] === st.sekme);
      if (sira.length) {
        const i = sira[st.sira % sira.length];
        qr = qrSvg(t.qr[i]);
        adres = adresler[i];
        if (sira.length > 1) {
          aciklama = el('button', { type: 'button', onclick: () => { st.sira++; goster(k); } }, 'Başka adres');
        }
      } else {
        aciklama = st.sekme === 'ev'
          ? 'Bu bilgisayarın ev ya da iş ağında adresi yok. Bilgisayarı telefonla aynı Wi-Fi ağına bağlayın.'
          : 'Tailscale adresi bulunamadı. Bu bilgisayarda Tailscale\'in çalıştığından emin olun.';
      }
    }
    k.doldur(
      sekmeler,
      el('div', { sinif: 'esleme' },
        qr ? el('div', { sinif: 'qr' }, qr) : null,
        el('div', null,
          el('p', null, tasima === true
            ? 'Ana telefonda K.V.X. uygulamasında santrali bilgisayara taşımayı seçip bu kodu okutun ya da kodu elle yazın. ' +
              'Taşıma gelince neyin taşınacağı burada gösterilir; siz onaylamadan bu santral değişmez.'
            : 'Telefonda K.V.X. uygulamasını açıp bu kodu okutun ya da kodu elle yazın.'),
          el('p', { sinif: 'kod' }, dortlu(t.kod)),
          adres ? el('p', null, 'Santral adresi: ', el('strong', null, adres)) : null,
          sayac,
          aciklama ? (typeof aciklama === 'string' ? el('p', { sinif: 'not' }, aciklama) : aciklama) : null)));
    sayacYaz();
  }

  const kutu = kutuAc({
    baslik: tasima === true ? 'Telefondan santral taşı' : 'Cihaz ekle',
    genis: true,
    govde: el('p', null, 'Kod alınıyor…'),
    dugmeler: [{ metin: 'Kapat' }],
    ciz: (k) => {
      if (tasima === true) {
        if (S.D.tasima) k.kapat();  // the move's own box follows
        return;
      }
      if (S.D.bekleyen.some((b) => !once.has(b.parmak))) {
        k.kapat();
        if (location.hash !== '#cihazlar') location.hash = '#cihazlar';
        uyari('Telefon bağlandı. Sözcükleri karşılaştırıp onaylayın.');
      }
    },
    kapaninca: () => clearInterval(st.saat),
  });
  st.saat = setInterval(sayacYaz, 500);
  dene(() => api(tasima === true ? 'tasima_kodu' : 'eslesme', {})).then((t) => {
    if (!t) return kutu.kapat();
    st.teklif = t;
    st.bitis = Date.now() + (t.sure_sn || 300) * 1000;
    if (!(t.turler || []).includes('ev') && (t.turler || []).includes('tailscale')) st.sekme = 'tailscale';
    goster(kutu);
  });
}

// ---- a moved exchange waiting for the owner ----

const ROLLER = (c) => (c.ana ? 'Ana telefon' : c.yerel ? 'Şube · santral' : 'Şube');
let tasimaKutusuAcik = false;
let kapatilanTasima = '';  // the move whose box the owner closed without answering

function boyutYazi(b) {
  if (b >= 1 << 30) return (b / (1 << 30)).toFixed(1) + ' GB';
  if (b >= 1 << 20) return (b / (1 << 20)).toFixed(1) + ' MB';
  return Math.max(1, Math.round(b / 1024)) + ' KB';
}

function tasimaOnayKutusu(o) {
  const kimlik = o.parmak + ':' + o.arsiv_boyu;
  const bitis = Date.now() + (o.kalan_sn || 0) * 1000;
  const sayac = el('p', { sinif: 'sayac', 'aria-live': 'off' });
  let karar = false;
  function sayacYaz() {
    const kalan = Math.max(0, Math.round((bitis - Date.now()) / 1000));
    sayac.textContent = kalan > 0
      ? 'Yanıt için ' + Math.floor(kalan / 60) + ':' + String(kalan % 60).padStart(2, '0') + ' dk kaldı; yanıt verilmezse taşıma yapılmaz.'
      : 'Süre doldu; taşıma yapılmadı.';
  }
  async function yanitla(k, onay) {
    if (await dene(() => api('tasima', { onay }),
      onay ? 'Santral taşınıyor; birazdan yeniden başlayacak.' : 'Taşımadan vazgeçildi; bu santral değişmedi.')) {
      karar = true;
      k.kapat();
    }
  }
  const hatlar = Object.entries(o.hat_adlari || {}).map(([n, ad]) => n + '. hat: ' + ad).join(', ');
  const sinir = (n, birim) => (n ? n + ' ' + birim : 'sınırsız');
  const saat = setInterval(sayacYaz, 500);
  tasimaKutusuAcik = true;
  kutuAc({
    baslik: 'Telefondan taşınan santral',
    genis: true,
    escapeYok: true,
    govde: el('div', { id: 'tasima-ozeti' },
      el('p', null, el('strong', null, o.telefon || 'Adsız telefon'), ' (' + (o.ip || '') + ') kendi santralini bu bilgisayara taşımak istiyor. ' +
        '"Taşı" derseniz bu bilgisayardaki santralin yerini aşağıdaki santral alır.'),
      el('p', null, 'Gelen santralin kimliği: ', el('strong', { sinif: 'sozcuk' }, o.sozcuk || ''), ' ', el('small', { sinif: 'ikincil' }, o.parmak || '')),
      tablo(['No', 'Ad', 'Rol'], (o.cihazlar || []).map((c) => [c.id, c.ad, ROLLER(c)]), 'Gelen santralde cihaz yok.'),
      el('p', null, 'Hatlar: ' + (hatlar || '–')),
      el('p', null, o.sms + ' SMS, ' + o.gecmis + ' görüşme kaydı, ' + o.kayit + ' ses kaydı; açılınca ' + boyutYazi(o.boyut) +
        ' (arşiv ' + boyutYazi(o.arsiv_boyu) + ').'),
      el('p', null, 'Ajanların görebildiği hatlar: ' + ((o.ajan_hatlar || []).join(', ') || 'yok') +
        '; günlük SMS: ' + sinir(o.gunluk_sms, 'SMS') + '; günlük dış arama: ' + sinir(o.gunluk_dis_dk, 'dk') + '.'),
      el('p', { sinif: 'not' }, 'Bu bilgisayardaki santralin verisi silinmez: ' + (o.veri || 'veri klasörü') +
        ' içinde "eski_" ile başlayan bir yedek klasörüne taşınır. Santral ardından yeniden başlar.'),
      sayac),
    dugmeler: [
      { metin: 'Vazgeç', tehlike: true, id: 'tasima-vazgec', is: (k) => yanitla(k, false) },
      { metin: 'Taşı', birincil: true, id: 'tasima-tasi', is: (k) => yanitla(k, true) },
    ],
    kapaninca: () => {
      clearInterval(saat);
      tasimaKutusuAcik = false;
      if (!karar) kapatilanTasima = kimlik;
    },
  });
  sayacYaz();
}

// Opens the box of a move waiting for the owner, once per move (the devices page offers
// it again). Called after every status poll.
export async function tasimaDenetle(zorla) {
  if (!S.D.tasima || tasimaKutusuAcik) return;
  tasimaKutusuAcik = true;
  const b = await dene(() => api('tasima'));
  tasimaKutusuAcik = false;
  if (!b || !b.bekliyor || !b.ozet) return;
  if (!zorla && kapatilanTasima === b.ozet.parmak + ':' + b.ozet.arsiv_boyu) return;
  tasimaOnayKutusu(b.ozet);
}

// ---- the page ----

function cihazlar() {
  const D = S.D;
  const bagliMi = new Map(D.cihazlar.map((c) => [c.id, c.bagli]));
  const bekleyen = D.bekleyen.length ? bolum('Onay bekleyen telefonlar', el('ul', { sinif: 'bekleyenler' }, D.bekleyen.map((b) =>
    el('li', null,
      el('div', null, el('strong', null, b.ad || 'Adsız telefon'), el('small', { sinif: 'ikincil' }, ' ' + b.ip)),
      el('p', null, 'Sözcükler: ', el('strong', { sinif: 'sozcuk' }, b.sozcuk)),
      el('div', { sinif: 'satir' },
        el('button', {
          type: 'button', sinif: 'tehlike', onclick: async () => {
            if (await dene(() => api('reddet', { parmak: b.parmak }), 'Telefon reddedildi.')) await yenile();
          },
        }, 'Reddet'),
        el('button', { type: 'button', sinif: 'birincil', onclick: () => onayKutusu(b) }, 'Sözcükler aynı, onayla')))))) : null;
  const satirlar = S.A.cihazlar.map((c) => [
    c.id, cihazAdi(c.id), rol(c),
    el('span', null, isik(bagliMi.get(c.id) ? 'yesil' : 'gri'), bagliMi.get(c.id) ? 'Bağlı' : 'Bağlı değil'),
    disHatlari(c), yonHatlari(c, 'sms'), yonHatlari(c, 'kod'),
    el('span', { sinif: 'satir' },
      el('button', { type: 'button', sinif: 'kucuk', onclick: () => izinKutusu(c) }, 'Ayarlar'),
      c.yerel ? null : el('button', { type: 'button', sinif: 'kucuk tehlike', onclick: () => silKutusu(c) }, 'İptal et')),
  ]);
  return [
    el('div', { sinif: 'satir' },
      el('button', { type: 'button', sinif: 'birincil', id: 'cihaz-ekle', onclick: () => eslesmeKutusu(false) }, 'Cihaz ekle (QR)'),
      el('button', { type: 'button', id: 'santral-tasi', onclick: () => eslesmeKutusu(true) }, 'Telefondan santral taşı')),
    D.tasima ? bolum('Onay bekleyen taşıma', el('p', null, 'Ana telefondan gelen santral onayınızı bekliyor.'),
      el('button', { type: 'button', sinif: 'birincil', onclick: () => tasimaDenetle(true) }, 'Taşımayı göster')) : null,
    bekleyen,
    bolum('Cihazlar', tablo(['No', 'Ad', 'Rol', 'Bağlantı', 'Dış arama', 'SMS', 'Kod SMS\'i', ''], satirlar, 'Henüz cihaz yok. "Cihaz ekle (QR)" ile bir telefon ekleyin.')),
    bolum('Günlük dış arama sınırı',
      alan('Günde en çok (dk, 0: sınırsız)', el('input', { id: 'gunluk-dis-dk', type: 'number', min: '0', value: S.A.gunluk_dis_dk })),
      el('p', { sinif: 'ikincil' }, 'Bugün: ' + kisaSure((D.bugun_dis_dk || 0) * 60)),
      el('button', {
        type: 'button', sinif: 'birincil', onclick: () => ayarKaydet({ gunluk_dis_dk: Number(document.getElementById('gunluk-dis-dk').value) }),
      }, 'Kaydet')),
  ];
}

export const CIHAZ_SAYFASI = { k: 'cihazlar', ad: 'Cihazlar', grup: 'Yönetim', canli: true, sayi: () => S.D.cihazlar.length, ciz: cihazlar };
