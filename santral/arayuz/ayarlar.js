// The form pages: greeting, line routing and the voice AI. Each keeps its unsaved edits
// in S.taslak, which is dropped when the page changes or a save succeeds.
import { S, el, api, dene, uyari, ciz, etiket, bolum, alan, ayarKaydet, cihazAdi, hatlar, dinleDugmesi, kutuAc } from './kabuk.js';
import { GUNLER, karakterSayisi, zaman } from './bicim.js';

const kopya = (x) => JSON.parse(JSON.stringify(x ?? null));

function cihazSecenekleri(bos) {
  return [el('option', { value: '' }, bos), ...S.A.cihazlar.map((c) => el('option', { value: c.id }, c.id + ' · ' + cihazAdi(c.id)))];
}

function hatSekmeleri(secili, sec) {
  return el('div', { sinif: 'sekmeler', role: 'group', 'aria-label': 'Hat' }, hatlar().map((n) =>
    el('button', { type: 'button', 'aria-pressed': String(n === secili), onclick: () => sec(n) }, S.HAT[n])));
}

const kutucuk = (id, metin, secili, degisti) =>
  el('label', { sinif: 'secim' }, el('input', { id, type: 'checkbox', checked: secili, onchange: (e) => degisti(e.target.checked) }), metin);

// ---- greeting ----

const SES_TURLERI = [
  ['ici', 'Mesai içi karşılama'],
  ['aktarma', 'Tuş menüsü duyurusu'],
  ['ulasilamiyor', 'Dahiliye ulaşılamadı'],
  ['kvkk', 'Kişisel veri bildirimi (* tuşu)'],
  ['disi', 'Mesai dışı mesajı (saatlerden önce)'],
  ['disi_son', 'Mesai dışı mesajı (saatlerden sonra)'],
];
const SAYI_ADLARI = [...Array.from({ length: 25 }, (_, i) => String(i)), 'ile'];
let sesler = {};  // "1_ici" -> seconds, from GET /v1/karsilama_sesleri

async function sesleriYukle() {
  const l = await dene(() => api('karsilama_sesleri'));
  if (l && typeof l === 'object') sesler = l;
  ciz();
}

function karsilamaTaslagi() {
  if (!S.taslak) {
    S.taslak = {
      hat: hatlar()[0] || 1,
      karsilama: kopya(S.A.karsilama) || {},
      mesai: kopya(S.A.mesai) || { gunler: [1, 2, 3, 4, 5], bas: '09:00', bit: '18:00' },
    };
  }
  return S.taslak;
}

async function sesYukle(hat, tur, dosya) {
  const r = await dene(async () => api('karsilama_ses?hat=' + encodeURIComponent(hat) + '&tur=' + tur, await dosya.arrayBuffer(), 'audio/wav'));
  return !!r;
}

function sesSatiri(hat, tur, ad) {
  const anahtar = tur === 'anons' ? 'anons' : tur === 'sayi' ? 'sayi_' + hat : hat + '_' + tur;
  const var_ = anahtar in sesler;
  const id = 'ses-' + anahtar;
  return el('div', { sinif: 'ses-satiri' },
    el('span', { sinif: 'ses-adi' }, ad),
    var_ ? etiket(Math.round(sesler[anahtar] * 10) / 10 + ' sn') : etiket('yok', 'gri'),
    var_ ? dinleDugmesi('karsilama:' + anahtar, () => api('karsilama_ses?hat=' + encodeURIComponent(hat) + '&tur=' + tur), null, ad + ' dinle') : null,
    el('label', { sinif: 'dosya-dugmesi', for: id }, var_ ? 'Değiştir' : 'Yükle'),
    el('input', {
      id, type: 'file', accept: '.wav,audio/wav', sinif: 'gizli-dosya', 'aria-label': ad + ' için WAV dosyası', onchange: async (e) => {
        const f = e.target.files[0];
        if (f && await sesYukle(hat, tur, f)) uyari('Ses yüklendi.');
        await sesleriYukle();
      },
    }),
    var_ ? el('button', {
      type: 'button', sinif: 'kucuk tehlike', 'aria-label': ad + ' sil', onclick: async () => {
        if (await dene(() => api('karsilama_sil', { hat: String(hat), tur }), 'Ses silindi.')) await sesleriYukle();
      },
    }, 'Sil') : null);
}

async function sayilariYukle(dosyalar) {
  const atlanan = [];
  let yuklenen = 0;
  for (const f of dosyalar) {
    const ad = f.name.replace(/\.wav$/i, '').trim().toLowerCase();
    if (!SAYI_ADLARI.includes(ad)) {
      atlanan.push(f.name);
      continue;
    }
    if (await sesYukle(ad, 'sayi', f)) yuklenen++;
    else return sesleriYukle();
  }
  uyari(yuklenen + ' sayı yüklendi.' + (atlanan.length ? ' Atlanan (ad 0-24 ya da ile olmalı): ' + atlanan.join(', ') : ''));
  await sesleriYukle();
}

function karsilama() {
  const t = karsilamaTaslagi();
  const n = t.hat;
  const k = t.karsilama[n] || { acik: false, tuslar: {}, dahili: false, mesai_disi_sesli: false };
  const simdi = () => t.karsilama[n] || k;
  const yaz = (degis) => {
    t.karsilama[n] = { ...simdi(), tuslar: { ...(simdi().tuslar || {}) }, ...degis };
  };
  const tuslar = k.tuslar || {};
  const tusSatirlari = ['1', '2', '3', '4', '5', '6', '7', '8', '9', '0'].map((tus) => alan(tus + ' tuşu', el('select', {
    id: 'tus-' + tus, value: tuslar[tus] || '', onchange: (e) => {
      const yeni = { ...(simdi().tuslar || {}) };
      if (e.target.value) yeni[tus] = e.target.value;
      else delete yeni[tus];
      yaz({ tuslar: yeni });
    },
  }, cihazSecenekleri('—'), el('option', { value: 'yz' }, 'Yapay zekâ'))));
  const m = t.mesai;
  return [
    hatSekmeleri(n, (h) => { t.hat = h; ciz(); }),
    el('div', { sinif: 'iki-sutun' },
      el('div', null,
        bolum(S.HAT[n] + ' karşılaması',
          kutucuk('karsilama-acik', 'Bu hatta gelen aramaları karşılama ile aç', !!k.acik, (v) => yaz({ acik: v })),
          el('p', { sinif: 'aciklama' }, 'Karşılama açıkken arayan önce sesli karşılamayı duyar, sonra tuş menüsünden bir seçim yapar.')),
        bolum('Karşılama sesleri', SES_TURLERI.map(([tur, ad]) => sesSatiri(n, tur, ad)),
          el('p', { sinif: 'ikincil' }, '16 kHz, tek kanal, 16 bit WAV dosyaları.')),
        bolum('Tuş menüsü', el('div', { sinif: 'tuslar' }, tusSatirlari),
          alan('Yapay zekâ ajan kimliği', el('input', { id: 'yz-ajan', type: 'text', value: k.yz_ajan || '', placeholder: 'agent_…', oninput: (e) => yaz({ yz_ajan: e.target.value.trim() }) })),
          kutucuk('karsilama-dahili', 'Arayan dört haneli dahili numarayı tuşlayabilsin', !!k.dahili, (v) => yaz({ dahili: v })),
          kutucuk('karsilama-sesli', 'Mesai dışında tuşa basılmazsa doğrudan sesli mesaja geçsin', !!k.mesai_disi_sesli, (v) => yaz({ mesai_disi_sesli: v })))),
      el('div', null,
        bolum('Mesai saatleri (bütün hatlar)',
          el('fieldset', null, el('legend', null, 'Günler'), [1, 2, 3, 4, 5, 6, 0].map((g) => kutucuk('mesai-gun-' + g, GUNLER[g], m.gunler.includes(g), (v) => {
            m.gunler = v ? [...m.gunler, g].sort() : m.gunler.filter((x) => x !== g);
          }))),
          alan('Başlangıç', el('input', { id: 'mesai-bas', type: 'time', value: m.bas, oninput: (e) => { m.bas = e.target.value; } })),
          alan('Bitiş', el('input', { id: 'mesai-bit', type: 'time', value: m.bit, oninput: (e) => { m.bit = e.target.value; } }))),
        bolum('Kayıt bildirimi', sesSatiri(0, 'anons', 'Görüşme kaydedilir bildirimi')),
        bolum('Sesli sayılar',
          el('p', { sinif: 'aciklama' }, 'Mesai dışı mesajında saatler bu seslerle söylenir ("9 ile 18"). Dosyaları adlarıyla seçin: 0.wav … 24.wav ve ile.wav; birden çok dosyayı birlikte seçebilirsiniz.'),
          alan('Sayı dosyaları', el('input', { id: 'sayi-dosyalari', type: 'file', multiple: true, accept: '.wav,audio/wav', onchange: (e) => sayilariYukle([...e.target.files]) })),
          el('div', { sinif: 'sayilar' }, SAYI_ADLARI.map((s) => etiket(s, 'sayi_' + s in sesler ? null : 'gri')))))),
    el('div', { sinif: 'kaydet-satiri' }, el('button', {
      type: 'button', sinif: 'birincil', id: 'karsilama-kaydet', onclick: () => {
        const karsilama = {};
        for (const [h, v] of Object.entries(t.karsilama)) {
          const dolu = v.acik || v.dahili || v.mesai_disi_sesli || v.yz_ajan || Object.keys(v.tuslar || {}).length;
          if (!dolu) continue;
          const temiz = { ...v };
          if (!temiz.yz_ajan) delete temiz.yz_ajan;
          karsilama[h] = temiz;
        }
        ayarKaydet({ karsilama, mesai: t.mesai });
      },
    }, 'Kaydet')),
  ];
}

// ---- line routing ----

function siraTaslagi() {
  if (!S.taslak) {
    const A = S.A;
    S.taslak = {
      hat: hatlar()[0] || 1,
      sira: kopya(A.sira) || {},
      sms_yon: kopya(A.sms_yon) || {},
      ajan: new Set(A.ajan_hatlar || []),
      erisim: kopya(A.hat_erisim) || {},
    };
  }
  return S.taslak;
}

function cihazSecimleri(onek, secili, degisti) {
  if (!S.A.cihazlar.length) return el('p', { sinif: 'bos' }, 'Henüz cihaz yok.');
  return el('div', { sinif: 'secimler' }, S.A.cihazlar.map((c) =>
    kutucuk(onek + c.id, c.id + ' · ' + cihazAdi(c.id), secili.includes(c.id), (v) => degisti(c.id, v))));
}

function listeDegis(liste, id, v) { return v ? [...liste.filter((x) => x !== id), id] : liste.filter((x) => x !== id); }

function sira() {
  const t = siraTaslagi();
  const n = t.hat;
  const adimlar = t.sira[n] || (t.sira[n] = []);
  const yon = t.sms_yon[n] || (t.sms_yon[n] = {});
  const herkes = !(n in t.erisim);
  const adimSatiri = (a, i) => el('li', { sinif: 'adim' },
    el('span', { sinif: 'adim-no' }, (i + 1) + '.'),
    el('span', { sinif: 'cipler' }, a.idler.map((id) => el('span', { sinif: 'cip' }, id + ' · ' + cihazAdi(id),
      el('button', { type: 'button', sinif: 'cip-sil', 'aria-label': id + ' çıkar', onclick: () => { a.idler = a.idler.filter((x) => x !== id); ciz(); } }, '×')))),
    el('select', {
      id: 'adim-ekle-' + i, 'aria-label': (i + 1) + '. adıma cihaz ekle', onchange: (e) => {
        if (e.target.value && !a.idler.includes(e.target.value)) a.idler.push(e.target.value);
        ciz();
      },
    }, cihazSecenekleri('+ cihaz')),
    el('input', { id: 'adim-sure-' + i, type: 'number', min: '1', max: '600', value: a.sure, 'aria-label': (i + 1) + '. adımın süresi (sn)', oninput: (e) => { a.sure = Number(e.target.value); } }),
    el('span', { sinif: 'ikincil' }, 'sn'),
    el('button', { type: 'button', sinif: 'kucuk', 'aria-label': (i + 1) + '. adımı sil', onclick: () => { adimlar.splice(i, 1); ciz(); } }, 'Sil'));
  return [
    hatSekmeleri(n, (h) => { t.hat = h; ciz(); }),
    el('div', { sinif: 'iki-sutun' },
      el('div', null,
        bolum('Çalma sırası',
          el('p', { sinif: 'aciklama' }, adimlar.length ? 'Gelen arama önce 1. adımdaki cihazları çaldırır; süre dolunca sonraki adıma geçer, en sonda sesli mesaja düşer.'
            : 'Adım yok: bütün cihazlar birlikte ' + S.A.calma_sure + ' sn çalar, sonra sesli mesaj.'),
          el('ol', { sinif: 'adimlar' }, adimlar.map(adimSatiri)),
          el('button', { type: 'button', id: 'adim-ekle', onclick: () => { adimlar.push({ idler: [], sure: 15 }); ciz(); } }, 'Adım ekle')),
        bolum('Hattı kimler kullanabilir',
          el('label', { sinif: 'secim' }, el('input', { type: 'radio', name: 'erisim', id: 'erisim-herkes', checked: herkes, onchange: () => { delete t.erisim[n]; ciz(); } }), 'Herkes'),
          el('label', { sinif: 'secim' }, el('input', { type: 'radio', name: 'erisim', id: 'erisim-secili', checked: !herkes, onchange: () => { t.erisim[n] = []; ciz(); } }), 'Yalnız seçilenler'),
          herkes ? null : cihazSecimleri('erisim-', t.erisim[n], (id, v) => { t.erisim[n] = listeDegis(t.erisim[n], id, v); }))),
      el('div', null,
        bolum('SMS\'ler kime gitsin', cihazSecimleri('sms-', yon.sms || [], (id, v) => { yon.sms = listeDegis(yon.sms || [], id, v); }),
          el('p', { sinif: 'ikincil' }, 'Seçim yoksa SMS\'ler yalnız ana telefonda kalır.')),
        bolum('Doğrulama kodları kime gitsin', cihazSecimleri('kod-', yon.kod || [], (id, v) => { yon.kod = listeDegis(yon.kod || [], id, v); })),
        bolum('Yapay zekâ ajanları',
          kutucuk('ajan-hat', 'Yapay zekâ ajanları bu hattan arama yapabilsin', t.ajan.has(n), (v) => { if (v) t.ajan.add(n); else t.ajan.delete(n); })))),
    el('div', { sinif: 'kaydet-satiri' }, el('button', {
      type: 'button', sinif: 'birincil', id: 'sira-kaydet', onclick: () => {
        const siraYeni = {}, smsYeni = {};
        for (const [h, l] of Object.entries(t.sira)) {
          const dolu = l.filter((a) => a.idler.length);
          if (dolu.length) siraYeni[h] = dolu.map((a) => ({ idler: a.idler, sure: a.sure }));
        }
        for (const [h, y] of Object.entries(t.sms_yon)) {
          const v = {};
          if (y.sms && y.sms.length) v.sms = y.sms;
          if (y.kod && y.kod.length) v.kod = y.kod;
          if (v.sms || v.kod) smsYeni[h] = v;
        }
        ayarKaydet({ sira: siraYeni, sms_yon: smsYeni, ajan_hatlar: [...t.ajan].sort(), hat_erisim: t.erisim });
      },
    }, 'Kaydet')),
    bolum('Süreler (bütün hatlar)',
      alan('Sıra yokken çalma süresi (sn)', el('input', { id: 'calma-sure', type: 'number', min: '1', max: '3600', value: S.A.calma_sure })),
      alan('En uzun sesli mesaj (sn)', el('input', { id: 'sesli-sure', type: 'number', min: '1', max: '3600', value: S.A.sesli_sure })),
      el('button', {
        type: 'button', onclick: () => ayarKaydet({
          calma_sure: Number(document.getElementById('calma-sure').value), sesli_sure: Number(document.getElementById('sesli-sure').value),
        }),
      }, 'Süreleri kaydet')),
  ];
}

// ---- voice AI ----

const YZ_ALANLARI = [
  ['retell_ajan', 'Retell ajan kimliği', 'agent_…'],
  ['retell_kopru', 'Retell köprü adresi', ''],
  ['openai_prompt', 'Kayıtlı OpenAI istem kimliği', 'pmpt_…'],
  ['openai_prompt_surum', 'İstem sürümü', ''],
  ['openai_model', 'OpenAI modeli', ''],
  ['openai_ses', 'OpenAI sesi', ''],
];

function yz() {
  const y = S.A.yapay_zeka || {};
  const ajanHatlari = S.A.ajan_hatlar || [];
  const sayac = el('small', { id: 'talimat-sayac', 'aria-live': 'off' });
  const talimat = el('textarea', {
    id: 'yz-talimat', rows: '10', value: y.talimat || '',
    oninput: () => sayacYaz(),
  });
  const sayacYaz = () => { sayac.textContent = karakterSayisi(talimat.value).toLocaleString('tr-TR') + ' / 50.000 karakter'; };
  sayacYaz();
  const deger = (id) => document.getElementById(id).value.trim();
  const adres = location.origin + '/mcp';
  return [
    bolum('Yapay zekâ asistanları (MCP)',
      el('p', null, 'Bir yapay zekâ asistanı santrali MCP ile yönetebilir. Asistana şu adresi verin: ', el('code', null, adres)),
      el('p', null, 'Her asistana kendi anahtarını verin: aşağıda asistan için bir ad yazıp "Anahtar oluştur"a basın ve gösterilen anahtarı asistanın ayarına yapıştırın. Anahtar yalnız bir kez gösterilir; santral onu saklamaz, yalnız tanıyabileceği bir özetini tutar. Asistanın anahtarı yalnız MCP\'yi açar; bu pencereyi ya da santralin yönetimini açmaz. İşiniz biten anahtarı iptal edin: o anda geçersiz olur.'),
      el('p', null, 'Asistan santralin durumunu görebilir, ayarları değiştirebilir, cihaz izinlerini düzenleyebilir, cihaz iptal edebilir ve izin verilen hatlardan arama başlatabilir. Sınırları yalnız düşürebilir, yeni izin açamaz, bekletme müziği olarak yalnız yüklediğiniz müziği seçebilir. Yeni bir telefonu onaylayamaz, santrali kapatamaz ve bu pencereyi açamaz. Yaptığı her işlem Güvenlik sayfasındaki denetim kaydında adıyla görünür.'),
      ajanAnahtarlari()),
    bolum('Sesli yapay zekâ',
      alan('Varsayılan sağlayıcı', el('select', { id: 'yz-saglayici', value: y.saglayici || '' },
        el('option', { value: '' }, 'Kapalı'), el('option', { value: 'retell' }, 'Retell'), el('option', { value: 'openai' }, 'OpenAI'))),
      alan('Arama hattı', el('select', { id: 'yz-hat', value: String(y.hat || '') },
        el('option', { value: '' }, '—'),
        hatlar().map((n) => el('option', { value: String(n) }, S.HAT[n] + (ajanHatlari.includes(n) ? '' : ' (ajanlara kapalı)'))))),
      alan('En uzun arama (dk)', el('input', { id: 'yz-en-uzun', type: 'number', min: '1', max: '60', value: y.en_uzun_dk || '' })),
      YZ_ALANLARI.map(([a, ad, ornek]) => alan(ad, el('input', { id: 'yz-' + a, type: 'text', value: y[a] || '', placeholder: ornek || null }))),
      alan('Talimat', talimat, sayac),
      alan('Talimatı dosyadan yükle', el('input', {
        id: 'yz-talimat-dosya', type: 'file', accept: '.md,.txt,text/plain,text/markdown', onchange: async (e) => {
          const f = e.target.files[0];
          if (!f) return;
          if (f.size > 400000) return uyari('Dosya çok büyük.');
          const metin = await f.text();
          if (karakterSayisi(metin) > 50000) return uyari('Talimat en çok 50.000 karakter olabilir.');
          talimat.value = metin;
          sayacYaz();
        },
      })),
      el('button', {
        type: 'button', sinif: 'birincil', id: 'yz-kaydet', onclick: () => {
          // Every key is sent: the exchange merges the object key by key, so an empty
          // value is how a field is cleared.
          const dk = Number(deger('yz-en-uzun'));
          if (deger('yz-en-uzun') && !(dk >= 1 && dk <= 60)) return uyari('En uzun arama 1-60 dakika olmalı.');
          if (karakterSayisi(talimat.value) > 50000) return uyari('Talimat en çok 50.000 karakter olabilir.');
          const yeni = { saglayici: deger('yz-saglayici'), hat: Number(deger('yz-hat')) || 0, en_uzun_dk: dk || 0, talimat: talimat.value };
          for (const [a] of YZ_ALANLARI) yeni[a] = deger('yz-' + a);
          ayarKaydet({ yapay_zeka: yeni });
        },
      }, 'Kaydet')),
    bolum('Sağlayıcı anahtarları',
      el('p', { sinif: 'not' }, 'Anahtarlar bu bilgisayardaki kullanıcı için şifrelenip saklanır; pencereye geri gönderilmez.'),
      ['openai', 'retell'].map(anahtarAlani)),
  ];
}

// ---- the agents' own keys ----

let ajanlar = null;  // [{ad, zaman}] from GET /v1/ajan_anahtarlari; null until loaded

async function ajanlariYukle() {
  const r = await dene(() => api('ajan_anahtarlari'));
  if (r && Array.isArray(r.anahtarlar)) ajanlar = r.anahtarlar;
  ciz();
}

// The new key, shown once in a box with a copy button.
function yeniAnahtarKutusu(ad, anahtar) {
  const kutu = el('input', { id: 'ajan-anahtar-yeni', type: 'text', readonly: true, value: anahtar, 'aria-label': ad + ' için ajan anahtarı', sinif: 'anahtar-metni' });
  kutuAc({
    baslik: 'Ajan anahtarı: ' + ad,
    govde: [
      el('p', null, 'Bu anahtarı şimdi kopyalayıp asistanın MCP ayarına yapıştırın. Pencere kapanınca bir daha gösterilmez; kaybederseniz iptal edip yenisini oluşturun.'),
      kutu,
    ],
    dugmeler: [
      {
        metin: 'Kopyala', birincil: true, id: 'ajan-anahtar-kopyala', is: async () => {
          kutu.select();
          try {
            await navigator.clipboard.writeText(anahtar);
            uyari('Anahtar kopyalandı.');
          } catch {
            uyari('Kopyalanamadı; anahtarı seçip elle kopyalayın.');
          }
        },
      },
      { metin: 'Kapat', id: 'ajan-anahtar-kapat' },
    ],
  });
  kutu.select();
}

async function ajanOlustur() {
  const girdi = document.getElementById('ajan-adi');
  const ad = girdi.value.trim();
  if (!ad) return uyari('Asistan için bir ad yazın.');
  const r = await dene(() => api('ajan_anahtari', { ad }));
  if (!r || !r.anahtar) return;
  girdi.value = '';
  girdi.defaultValue = '';
  await ajanlariYukle();
  yeniAnahtarKutusu(r.ad || ad, r.anahtar);
}

function ajanIptal(ad) {
  kutuAc({
    baslik: 'Ajan anahtarını iptal et',
    govde: el('p', null, '"', ad, '" anahtarı iptal edilsin mi? Bu anahtarı kullanan asistan santrale bir daha bağlanamaz.'),
    dugmeler: [
      { metin: 'Vazgeç' },
      {
        metin: 'İptal et', tehlike: true, id: 'ajan-iptal-onay', is: async (k) => {
          k.kapat();
          if (await dene(() => api('ajan_anahtari_sil', { ad }), 'Anahtar iptal edildi.')) await ajanlariYukle();
        },
      },
    ],
  });
}

function ajanAnahtarlari() {
  const liste = ajanlar === null ? el('p', { sinif: 'bos' }, 'Yükleniyor…')
    : !ajanlar.length ? el('p', { sinif: 'bos' }, 'Henüz ajan anahtarı yok.')
      : el('ul', { sinif: 'ajan-listesi', id: 'ajan-listesi' }, ajanlar.map((a) => el('li', null,
        el('span', { sinif: 'ajan-adi' }, a.ad),
        el('small', { sinif: 'ikincil' }, 'oluşturuldu: ' + zaman(a.zaman)),
        el('button', { type: 'button', sinif: 'kucuk tehlike', 'aria-label': a.ad + ' anahtarını iptal et', onclick: () => ajanIptal(a.ad) }, 'İptal et'))));
  return el('div', { sinif: 'ajan-anahtarlari' },
    el('h3', null, 'Asistan anahtarları'),
    liste,
    el('div', { sinif: 'satir' },
      el('input', { id: 'ajan-adi', type: 'text', maxlength: '40', 'aria-label': 'Yeni asistanın adı', placeholder: 'ör. Claude masaüstü', onkeydown: (e) => { if (e.key === 'Enter') ajanOlustur(); } }),
      el('button', { type: 'button', id: 'ajan-olustur', onclick: ajanOlustur }, 'Anahtar oluştur')));
}

// A provider's key: a password field with "Kaydet" and, when one is stored, "Sil" (the same
// route with an empty key). Whether one is stored comes from the status.
function anahtarAlani(p) {
  const kayitli = !!((S.D.yz || {}).anahtar || {})[p];
  const gonder = async (anahtar, tamam) => {
    if (await dene(() => api('yz_anahtar', { saglayici: p, anahtar }), tamam)) {
      S.D.yz = S.D.yz || {};
      S.D.yz.anahtar = { ...(S.D.yz.anahtar || {}), [p]: anahtar !== '' };
      ciz();
    }
  };
  const alanKutusu = el('input', { id: 'yz-anahtar-' + p, type: 'password', autocomplete: 'off', placeholder: kayitli ? 'Kayıtlı' : '' });
  return el('div', null,
    alan((p === 'openai' ? 'OpenAI' : 'Retell') + ' anahtarı', alanKutusu, kayitli ? 'Kayıtlı' : 'Kayıtlı değil'),
    el('div', { sinif: 'satir' },
      el('button', {
        type: 'button', id: 'yz-anahtar-kaydet-' + p, onclick: () => {
          const a = alanKutusu.value.trim();
          if (!a) return uyari('Anahtarı yazın.');
          gonder(a, 'Anahtar kaydedildi.');
        },
      }, 'Kaydet'),
      kayitli ? el('button', { type: 'button', id: 'yz-anahtar-sil-' + p, onclick: () => gonder('', 'Anahtar silindi.') }, 'Sil') : null));
}

export const AYAR_SAYFALARI = {
  karsilama: { k: 'karsilama', ad: 'Karşılama', ac: sesleriYukle, ciz: karsilama },
  sira: { k: 'sira', ad: 'Hat yönlendirme', ciz: sira },
  yz: { k: 'yz', ad: 'Yapay zekâ', ac: ajanlariYukle, ciz: yz },
};
