// The management window's entry: the page table, start-up and timers.
import { S, sayfalariKoy, ayarYukle, yokla, listeleriYukle, ciz, oturumYok, saatKur, dene } from './kabuk.js';
import { CANLI_SAYFALAR, SABIT_SAYFALAR } from './sayfalar.js';
import { CIHAZ_SAYFASI, tasimaDenetle } from './cihazlar.js';
import { AYAR_SAYFALARI } from './ayarlar.js';
import { tel, baglan, baglantiDurumu, sesKalitesi, baglantiyiKes, sesKapat } from './telefon.js';
import { zilDurdur } from './zil.js';

sayfalariKoy([
  ...CANLI_SAYFALAR,
  CIHAZ_SAYFASI,
  AYAR_SAYFALARI.karsilama,
  AYAR_SAYFALARI.sira,
  SABIT_SAYFALAR.muzik,
  SABIT_SAYFALAR.zil,
  SABIT_SAYFALAR.sesaygit,
  AYAR_SAYFALARI.yz,
  SABIT_SAYFALAR.guvenlik,
  SABIT_SAYFALAR.hakkinda,
]);

async function basla() {
  const oturum = sessionStorage;
  if (new URLSearchParams(location.search).get('yer') === 'telefon') oturum.setItem('yer', 'telefon');
  S.telefon = oturum.getItem('yer') === 'telefon';
  if (location.hash.startsWith('#k=')) {
    const parca = location.hash.slice(3);
    const ayrac = parca.indexOf('&s=');
    oturum.setItem('k', ayrac < 0 ? parca : parca.slice(0, ayrac));
    const sayfa = ayrac < 0 ? '' : parca.slice(ayrac + 3);
    history.replaceState(null, '', (S.telefon ? '/?yer=telefon' : '/') + '#' + (sayfa || 'pano'));
  }
  S.anahtar = oturum.getItem('k') || '';
  if (!S.anahtar) return oturumYok();
  document.body.classList.toggle('telefon', S.telefon);
  await Promise.all([dene(ayarYukle), yokla(true), listeleriYukle()]);
  if (S.oturumBitti) return;
  if (!S.telefon) {
    S.telefonKapat = () => { baglantiyiKes(); sesKapat(); zilDurdur(); };
    S.telefonYazisi = () => (tel.numara || '–') + ' · ' + baglantiDurumu();
    // A running call changes what the calls page shows every second.
    S.telefonImzasi = () => JSON.stringify([tel.durum, tel.numara, tel.aktif, tel.bekleyen, tel.smsler.length,
      tel.aktif && tel.aktif.baslangic ? Math.floor((Date.now() - tel.aktif.baslangic) / 1000) : 0, sesKalitesi()]);
  }
  ciz();
  addEventListener('hashchange', () => ciz());
  if (!S.telefon) {
    baglan();
    addEventListener('pagehide', baglantiyiKes);
  }
  tasimaDenetle();
  saatKur(async () => {
    await yokla();
    tasimaDenetle();
  }, 1000);
  saatKur(async () => {
    await listeleriYukle();
    ciz(true);
  }, 10000);
}

basla();
