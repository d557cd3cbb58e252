// The pages that show the exchange's live state and files: dashboard, calls, park slots,
// history, recordings, voicemail, music, security and about.
import {
  S, el, api, dene, uyari, kutuAc, ciz, isik, etiket, tablo, bolum, alan, ayarKaydet, cihazAdi, hatlar,
  hatYazisi, hatBilgisi, dinleDugmesi, dinlenenler, dinlendi, yokla,
} from './kabuk.js';
import { sure, kisaSure, zaman, uzunTarih, selam, dosyaAdi, dosyaZamani } from './bicim.js';
import { kilavuzAc } from './kilavuz.js';
import { cagriDugmeleri, cagriKutusu, tusTakimi, parktanAl, TELEFON_SAYFALARI } from './telefonsayfa.js';

export const PARK_YERLERI = ['71', '72', '73'];

// ---- calls ----

// Ongoing calls other than parked calls and calls in the greeting.
export function gorunenCagrilar() {
  return S.D.cagrilar.filter((c) => c.tur !== 'park' && c.tur !== 'karsilama');
}

export function parkCagrilari() { return S.D.cagrilar.filter((c) => c.tur === 'park'); }

function cihazKaydi(id) { return S.D.cihazlar.find((c) => c.id === id); }

function arayan(c) {
  if (c.tur === 'oda') return el('span', null, 'Üçlü oda ' + (c.yer || ''), el('small', null, ' · ' + c.bacaklar.length + ' kişi'));
  const cihaz = c.kimden && cihazKaydi(c.kimden);
  if (cihaz) {
    return el('span', null, cihazAdi(cihaz.id),
      el('small', { sinif: 'ikincil' }, 'dahili ' + cihaz.id + (c.hedef ? ' → ' + c.hedef : '')));
  }
  return c.kimden ? (c.ad ? el('span', null, c.ad, el('small', { sinif: 'ikincil' }, c.kimden)) : c.kimden) : 'Bilinmeyen numara';
}

function nerede(c) {
  if (c.tur === 'sesli') return etiket('Sesli mesaj bırakıyor', 'mor');
  if (c.tur === 'ivr') return etiket('Karşılamada · tuşlama bekleniyor', 'mor');
  const calan = c.bacaklar.filter((b) => b.id && b.durum === 'caliyor').map((b) => b.id);
  if (calan.length) return etiket('Çalıyor · ' + calan.join(', '), 'sari');
  const konusan = c.bacaklar.filter((b) => b.id && b.id !== c.kimden && (b.durum === 'konusuyor' || b.durum === 'bekletti'));
  if (konusan.length) return konusan.map((b) => b.id + ' · ' + cihazAdi(b.id)).join(', ');
  if (c.bacaklar.some((b) => b.durum === 'ariyor')) return etiket('Aranıyor', 'sari');
  return '–';
}

export function cagriTablosu() {
  const satir = (c) => [arayan(c), c.bacaklar.some((b) => b.gsm) && c.hat ? hatYazisi(c.hat) : 'İç', nerede(c), sure(c.sure)];
  if (S.telefon) return tablo(['Arayan', 'Hat', 'Nerede', 'Süre'], gorunenCagrilar().map(satir), 'Şu anda görüşme yok.');
  return tablo(['Arayan', 'Hat', 'Nerede', 'Süre', ''],
    gorunenCagrilar().map((c) => [...satir(c), el('div', { sinif: 'satir', 'data-cagri': c.no }, cagriDugmeleri(c))]),
    'Şu anda görüşme yok.');
}

function parkYerleri(dugmeli) {
  const park = parkCagrilari();
  return el('div', { sinif: 'park' }, PARK_YERLERI.map((yer) => {
    const c = park.find((p) => p.yer === yer);
    return el('div', { sinif: 'park-yeri' + (c ? ' dolu' : '') },
      el('strong', null, yer),
      c ? [el('span', null, sure(c.sure)), el('span', null, c.kimden ? (c.ad || cihazAdi(c.kimden)) : 'Bilinmeyen numara'),
        dugmeli && !S.telefon ? parktanAl(yer) : null]
        : el('span', { sinif: 'ikincil' }, 'Boş'));
  }));
}

// ---- history ----

const YON = { gelen: 'Gelen', giden: 'Giden', ic: 'İç' };

function taraf(k) {
  const kisi = (id, ad) => (ad ? ad + ' (' + id + ')' : cihazKaydi(id) ? cihazAdi(id) + ' (' + id + ')' : id || 'Bilinmeyen numara');
  if (k.yon === 'giden') return kisi(k.hedef);
  if (k.yon === 'ic') return kisi(k.kimden, k.ad) + ' → ' + (k.hedef ? kisi(k.hedef) : '–');
  return kisi(k.kimden, k.ad);
}

function sonuc(k) {
  if (k.sonuc === 'acildi') return k.acan ? cihazAdi(k.acan) + ' açtı · ' + kisaSure(k.sure) : 'Açıldı · ' + kisaSure(k.sure);
  if (k.sonuc === 'sesli') return 'Sesli mesaj';
  return 'Cevapsız';
}

function gecmisSesi(k, dinlenen) {
  if (k.kayit) {
    return [etiket('Kayıt'), dinleDugmesi('kayit:' + k.kayit, () => api('dosya?tur=kayitlar&ad=' + encodeURIComponent(k.kayit)), null, 'Kaydı dinle')];
  }
  if (k.sesli) {
    return [etiket(dinlenen.has(k.sesli) ? 'Dinlendi' : 'Dinlenmedi', dinlenen.has(k.sesli) ? null : 'sari'), sesliDugmesi(k.sesli)];
  }
  return '';
}

function gecmisSatirlari(kayitlar) {
  const dinlenen = dinlenenler();
  return kayitlar.map((k) => [zaman(k.zaman), YON[k.yon] || k.yon, taraf(k), sonuc(k), gecmisSesi(k, dinlenen)]);
}

function sesliDugmesi(ad) {
  return dinleDugmesi('sesli:' + ad, () => api('dosya?tur=sesli&ad=' + encodeURIComponent(ad)), () => {
    dinlendi(ad);
    ciz();
  }, 'Sesli mesajı dinle');
}

export function dinlenmemisSesli() {
  const d = dinlenenler();
  return S.SESLI.filter((f) => !d.has(f.ad)).length;
}

// ---- dashboard ----

function routingOzeti(n) {
  const A = S.A;
  const adimlar = (A.sira[n] || []).filter((a) => a.idler && a.idler.length);
  const satirlar = [];
  if (adimlar.length) adimlar.forEach((a, i) => satirlar.push((i + 1) + '. ' + a.idler.join(', ') + ' · ' + a.sure + ' sn'));
  else satirlar.push('Bütün cihazlar birlikte · ' + A.calma_sure + ' sn');
  satirlar.push('sonra sesli mesaj');
  const yon = (A.sms_yon || {})[n] || {};
  satirlar.push('SMS: ' + (yon.sms && yon.sms.length ? yon.sms.join(', ') : 'ana telefon'));
  if (yon.kod && yon.kod.length) satirlar.push('Doğrulama kodu: ' + yon.kod.join(', '));
  return el('div', { sinif: 'ozet' }, el('strong', null, S.HAT[n]), el('ol', { sinif: 'duz' }, satirlar.map((s) => el('li', null, s))));
}

function hatKutusu(n) {
  const b = hatBilgisi(n);
  const anaBagli = S.D.cihazlar.some((c) => c.ana && c.bagli);
  const hazir = b && anaBagli;
  const id = 'hatad-' + n;
  return el('div', { sinif: 'hat' },
    el('div', null, isik(hazir ? 'yesil' : 'gri'), el('strong', null, S.HAT[n]),
      el('small', { sinif: 'ikincil' }, ' SIM ' + n + (b && b.operator ? ' · ' + b.operator : '') + (b && b.numara ? ' · ' + b.numara : '') +
        ' · ' + (hazir ? 'hazır' : anaBagli ? 'bilgi yok' : 'ana telefon bağlı değil'))),
    el('div', { sinif: 'satir' },
      el('input', { id, type: 'text', 'aria-label': S.HAT[n] + ' için ad', value: S.HAT[n] }),
      el('button', {
        type: 'button', onclick: () => {
          const ad = document.getElementById(id).value.trim();
          if (!ad) return uyari('Hat adı boş olamaz.');
          ayarKaydet({ hat_adlari: { ...(S.A.hat_adlari || {}), [n]: ad } }, 'Hat adı kaydedildi.');
        },
      }, 'Adlandır')));
}

function pano() {
  const D = S.D;
  const bagli = D.cihazlar.filter((c) => c.bagli).length;
  const saglik = S.cevapYok ? 'Santral cevap vermiyor.'
    : 'Santral çalışıyor · ' + bagli + '/' + D.cihazlar.length + ' cihaz bağlı · bugün ' + Math.round(D.bugun_dis_dk || 0) + ' dk dış arama, ' + (D.bugun_sms || 0) + ' SMS';
  const muzik = D.muzik ? D.muzik : 'Varsayılan çan';
  return [
    el('p', { sinif: 'karsilama' }, el('strong', null, selam() + '.'), ' ' + uzunTarih()),
    el('p', { sinif: 'saglik' }, isik(S.cevapYok ? 'kirmizi' : 'yesil'), saglik),
    el('div', { sinif: 'iki-sutun' },
      el('div', null,
        bolum('Süren görüşmeler', cagriTablosu()),
        bolum('Bekleme yerleri', parkYerleri(false), el('p', { sinif: 'ikincil' }, 'Bekletme müziği: ' + muzik)),
        bolum('Son görüşmeler', tablo(['Zaman', 'Yön', 'Kim', 'Sonuç', ''], gecmisSatirlari(S.G.slice(0, 5)), 'Henüz görüşme yok.'),
          el('p', null, el('a', { href: '#gecmis' }, 'Bütün geçmiş →')))),
      el('div', null,
        bolum('Cihazlar',
          el('ul', { sinif: 'cihaz-listesi' },
            D.cihazlar.map((c) => el('li', null, isik(c.bagli ? 'yesil' : 'gri'), el('span', null, c.id + ' · ' + cihazAdi(c.id)))),
            D.bekleyen.map((b) => el('li', null, isik('sari'), el('span', null, b.ad || b.ip), ' ', etiket('onay bekliyor', 'sari')))),
          D.cihazlar.length || D.bekleyen.length ? null : el('p', { sinif: 'bos' }, 'Henüz cihaz yok. ', el('a', { href: '#cihazlar' }, 'Cihaz ekleyin.'))),
        bolum('Gelen aramalar', hatlar().map(routingOzeti)),
        bolum('Hatlar', hatlar().map(hatKutusu)))),
  ];
}

// ---- other live pages ----

function gorusmeler() {
  if (S.telefon) return bolum(null, cagriTablosu());
  return [
    bolum('Bu bilgisayarın telefonu', cagriKutusu()),
    bolum('Süren görüşmeler', cagriTablosu()),
    bolum('Tuş takımı', tusTakimi()),
  ];
}

function bekleme() {
  return [
    el('p', { sinif: 'aciklama' }, 'Görüşme sırasında aramayı 71, 72 ya da 73\'e aktararak bekletebilirsiniz; herhangi bir dahili o numarayı arayarak görüşmeyi alır.'),
    parkYerleri(true),
  ];
}

function gecmis() {
  return tablo(['Zaman', 'Yön', 'Kim', 'Sonuç', 'Ses'], gecmisSatirlari(S.G), 'Henüz görüşme yok.');
}

function dosyaSatiri(f, tur) {
  const b = dosyaAdi(f.ad);
  const dugme = tur === 'sesli' ? sesliDugmesi(f.ad)
    : dinleDugmesi('kayit:' + f.ad, () => api('dosya?tur=kayitlar&ad=' + encodeURIComponent(f.ad)), null, 'Kaydı dinle');
  const kim = (x) => (cihazKaydi(x) ? cihazAdi(x) + ' (' + x + ')' : x || '–');
  return [dosyaZamani(b), kim(b.kimden), /^hat\d$/.test(b.kalan) ? S.HAT[b.kalan.slice(3)] || b.kalan : kim(b.kalan), kisaSure(f.sure), dugme];
}

function sesli() {
  const d = dinlenenler();
  return tablo(['Zaman', 'Arayan', 'Kutu', 'Süre', 'Dinle', ''],
    S.SESLI.map((f) => [...dosyaSatiri(f, 'sesli'), d.has(f.ad) ? etiket('Dinlendi') : etiket('Dinlenmedi', 'sari')]),
    'Sesli mesaj yok.');
}

// ---- recordings ----

let kayitlar = [];
async function kayitlariYukle() {
  const l = await dene(() => api('dosyalar?tur=kayitlar'));
  if (Array.isArray(l)) kayitlar = l;
  ciz();
}

function kayitListesi() {
  return bolum('Kayıtlar', tablo(['Zaman', 'Arayan', 'Kim', 'Süre', 'Dinle'], kayitlar.map((f) => dosyaSatiri(f, 'kayitlar')), 'Kayıt yok.'));
}

function kayitSayfasi() {
  const A = S.A;
  if (S.D.telefonda) {
    return [el('p', { sinif: 'not' }, 'Görüşme kaydı için santralin bilgisayarda çalışması gerekir. Santral şu anda ana telefonda çalışıyor.'), kayitListesi()];
  }
  const secili = A.kayit_hatlar || [];
  const tumu = secili.length === 0;
  const secenekler = [0, ...hatlar()].map((n) => el('label', { sinif: 'secim' },
    el('input', { type: 'checkbox', id: 'kayithat-' + n, checked: tumu || secili.includes(n) }),
    n === 0 ? 'İç görüşmeler' : S.HAT[n]));
  return [
    bolum('Görüşme kaydı',
      el('label', { sinif: 'anahtar' },
        el('input', { type: 'checkbox', id: 'kayit-acik', checked: !!A.kayit, onchange: (e) => ayarKaydet({ kayit: e.target.checked }, e.target.checked ? 'Kayıt açıldı.' : 'Kayıt kapatıldı.') }),
        'Görüşmeleri kaydet'),
      el('p', { sinif: 'not' }, 'Görüşmeyi kaydediyorsanız karşı tarafa bunu bildirmeniz gerekir. Karşılama sayfasından bir kayıt bildirimi sesi yükleyebilirsiniz.')),
    bolum('Hangi görüşmeler kaydedilsin',
      el('div', { sinif: 'secimler' }, secenekler),
      alan('Kayıt klasörü', el('input', { id: 'kayit-klasor', type: 'text', value: A.kayit_klasor || '', placeholder: 'Boş: veri klasöründeki "kayitlar"' })),
      el('div', { sinif: 'satir' },
        el('button', {
          type: 'button', onclick: async () => {
            const r = await dene(() => api('klasor_sec', {}));
            if (r && r.yol) document.getElementById('kayit-klasor').value = r.yol;
          },
        }, 'Seç…'),
        el('button', {
          type: 'button', sinif: 'birincil', onclick: () => {
            const isaretli = [0, ...hatlar()].filter((n) => document.getElementById('kayithat-' + n).checked);
            if (!isaretli.length) return uyari('Hiçbir görüşme seçilmedi. Kaydı tümden kapatmak için üstteki düğmeyi kullanın.');
            const hepsi = isaretli.length === hatlar().length + 1;
            ayarKaydet({ kayit_hatlar: hepsi ? [] : isaretli, kayit_klasor: document.getElementById('kayit-klasor').value.trim() });
          },
        }, 'Kaydet'))),
    kayitListesi(),
  ];
}

// ---- music ----

function muzik() {
  const A = S.A;
  return [
    bolum('Bekletme müziği',
      el('p', null, 'Şu anki müzik: ', el('strong', null, S.D.muzik ? S.D.muzik : 'Varsayılan çan'), ' ',
        dinleDugmesi('muzik', () => api('muzik'), null, 'Bekletme müziğini dinle')),
      alan('Yeni müzik (WAV)', el('input', {
        id: 'muzik-dosya', type: 'file', accept: '.wav,audio/wav', onchange: async (e) => {
          const f = e.target.files[0];
          if (!f) return;
          if (await dene(async () => api('muzik', await f.arrayBuffer(), 'audio/wav'), 'Bekletme müziği değişti.')) {
            await yokla(true);
            ciz();
          }
          e.target.value = '';
        },
      }), '16 kHz, tek kanal, 16 bit WAV dosyası.')),
    bolum('Bekletme süreleri',
      alan('Bekleme yerinde bekleme (sn)', el('input', { id: 'park-sure', type: 'number', min: '1', max: '3600', value: A.park_sure })),
      alan('Sonra bütün cihazların çalma süresi (sn)', el('input', { id: 'park-herkes-sure', type: 'number', min: '1', max: '3600', value: A.park_herkes_sure })),
      el('button', {
        type: 'button', sinif: 'birincil', onclick: () => ayarKaydet({
          park_sure: Number(document.getElementById('park-sure').value),
          park_herkes_sure: Number(document.getElementById('park-herkes-sure').value),
        }),
      }, 'Kaydet')),
  ];
}

// ---- fixed pages ----

function guvenlik() {
  const maddeler = [
    ['Yalnız onayla katılım', 'Yeni bir telefon ancak siz bu pencerede onaylarsanız santrale katılır; iki ekrandaki sözcükleri karşılaştırarak doğru telefonu onayladığınızdan emin olursunuz.'],
    ['Cihaz anahtarı telefonda saklı', 'Her telefonun kimlik anahtarı telefonun güvenli deposunda durur; santral yalnızca açık anahtarını bilir.'],
    ['Tek kullanımlık eşleşme kodu', 'QR kodundaki eşleşme kodu 5 dakika geçerlidir ve bir kez kullanılınca biter.'],
    ['İptal edilen cihaz hemen düşer', 'Cihazlar sayfasında iptal ettiğiniz telefonun bağlantısı bir saniye içinde kesilir.'],
    ['Pencere yalnız bu bilgisayardan', 'Bu pencere yalnızca santralin çalıştığı bilgisayardan açılır ve her açılışta yeni bir oturum anahtarı alır.'],
    ['Asistanların kendi anahtarı', 'Her yapay zekâ asistanı Yapay zekâ sayfasında oluşturduğunuz kendi anahtarıyla bağlanır. Bu anahtar yalnız asistanların bağlantısını (MCP) açar, pencereyi ve yönetimi açmaz; iptal ettiğiniz anda geçersiz olur.'],
    ['Başka sitelerden gelen komutlar engelli', 'Tarayıcıda açık başka bir site santrale komut gönderemez.'],
    ['Şifreli ses ve komutlar', 'Telefonlarla santral arasındaki ses ve komutlar AES-256 ile şifrelenir.'],
  ];
  return [
    el('ul', { sinif: 'guvenlik' }, maddeler.map(([b, a]) => el('li', null, isik('yesil'), el('div', null, el('strong', null, b), el('p', null, a))))),
    bolum('Denetim kaydı',
      el('p', { sinif: 'aciklama' }, 'Sizin ve yapay zekâ asistanlarının yaptıkları: ayar değişiklikleri, cihaz onayları, iptaller, izinler, asistan anahtarları ve asistanların her MCP işlemi. En yenisi en üstte.'),
      el('div', { sinif: 'satir' }, el('button', { type: 'button', id: 'denetim-yenile', onclick: denetimYukle }, 'Yenile')),
      denetimTablosu()),
  ];
}

// ---- the audit trail ----

let denetim = null;  // the newest records from GET /v1/denetim, newest first; null until loaded

async function denetimYukle() {
  const l = await dene(() => api('denetim?n=200'));
  if (Array.isArray(l)) denetim = l;
  ciz();
}

function kimYazisi(kim) {
  const k = String(kim || '');
  if (k === 'sahip') return 'Sahip';
  if (k.startsWith('sahip ')) return 'Sahip ' + k.slice(6);
  if (k.startsWith('ajan:')) return el('span', null, etiket('Asistan', 'mor'), k.slice(5));
  return k;
}

function denetimTablosu() {
  if (denetim === null) return el('p', { sinif: 'bos' }, 'Yükleniyor…');
  if (!denetim.length) return el('p', { sinif: 'bos' }, 'Henüz kayıt yok.');
  const hucre = (baslik, ...icerik) => el('td', { 'data-baslik': baslik }, ...icerik);
  return el('div', { sinif: 'tablo-kap' }, el('table', { sinif: 'denetim', id: 'denetim' },
    el('thead', null, el('tr', null, ['Zaman', 'Kim', 'Ne', 'Sonuç'].map((b) => el('th', { scope: 'col' }, b)))),
    el('tbody', null, denetim.map((k) => el('tr', null,
      hucre('Zaman', zaman(k.zaman)),
      hucre('Kim', kimYazisi(k.kim)),
      hucre('Ne', String(k.ne || '')),
      hucre('Sonuç', k.sonuc === 'tamam' ? etiket('Tamam') : el('span', { sinif: 'hata' }, String(k.sonuc || ''))))))));
}

async function bildirimlerAc() {
  const k = kutuAc({ baslik: 'Açık kaynak bildirimleri', genis: true, govde: el('p', null, 'Yükleniyor…'), dugmeler: [{ metin: 'Kapat' }] });
  try {
    const y = await fetch('/arayuz/bildirimler.txt');
    if (!y.ok) throw new Error(String(y.status));
    k.doldur(el('pre', { sinif: 'bildirim' }, await y.text()));
  } catch (e) {
    k.doldur(el('p', null, 'Bildirimler okunamadı: ' + e.message));
  }
}

function hakkinda() {
  return [
    bolum(null,
      el('p', { sinif: 'urun' }, el('img', { src: '/arayuz/simge.png', alt: '', width: '48', height: '48' }),
        el('span', null, el('strong', null, 'Kovaxa (K.V.X.)'), el('br'), 'Sürüm ' + (S.D.surum || '–'))),
      el('p', null, 'K.V.X., küçük bir ofisin telefon santralidir: Android telefonlar yerel ağ üzerinden santrale bağlanır ve dört haneli dahili numaralar olur. Dış aramalar ve SMS\'ler ana telefonun SIM kartları üzerinden geçer. Santral görüşmeleri bağlar, isterseniz kaydeder, sesli mesaj alır, SMS\'leri yönlendirir ve gelen aramaları bir karşılama menüsüyle karşılayabilir.'),
      el('div', { sinif: 'satir' },
        el('button', { type: 'button', sinif: 'birincil', onclick: kilavuzAc }, 'Kullanım kılavuzu'))),
    bolum('Açık kaynak bildirimleri',
      el('p', null, 'K.V.X. açık kaynaklı kütüphaneler kullanır. Lisansları ve telif bildirimleri:'),
      el('button', { type: 'button', onclick: bildirimlerAc }, 'Bildirimleri göster')),
  ];
}

export const CANLI_SAYFALAR = [
  { k: 'pano', ad: 'Pano', grup: 'Santral', canli: true, ciz: pano },
  { k: 'gorusmeler', ad: 'Görüşmeler', canli: true, sayi: () => gorunenCagrilar().length, ciz: gorusmeler },
  { k: 'bekleme', ad: 'Bekleme yerleri', canli: true, sayi: () => parkCagrilari().length, ciz: bekleme },
  { k: 'gecmis', ad: 'Geçmiş', canli: true, ciz: gecmis },
  { k: 'kayitlar', ad: 'Kayıtlar', ac: kayitlariYukle, ciz: kayitSayfasi },
  { k: 'sesli', ad: 'Sesli mesajlar', canli: true, sayi: dinlenmemisSesli, ciz: sesli },
  TELEFON_SAYFALARI.sms,
];

export const SABIT_SAYFALAR = {
  muzik: { k: 'muzik', ad: 'Bekletme müziği', ciz: muzik },
  zil: TELEFON_SAYFALARI.zil,
  sesaygit: TELEFON_SAYFALARI.sesaygit,
  guvenlik: { k: 'guvenlik', ad: 'Güvenlik', ac: denetimYukle, ciz: guvenlik },
  hakkinda: { k: 'hakkinda', ad: 'Hakkında', ciz: hakkinda },
};
