// Every page of the window at the desktop and the phone size: a screenshot of each, no
// console error or CSP violation on any, every field named, boxes that are proper modal
// dialogs, and the menu usable from the keyboard.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import {
  BASLIKLAR, SAYFALAR, Santral, anahtarlaAc, bekle, durumCubugu, ekranKlasoru, gecmisSatirlari, kapat, menu,
  metinBekle, pencereAc, sayfayaGit, tarayiciAc, veriHazirla,
} from './duzen.mjs';

let santral, tarayici;
const telefonlar = [];
before(async () => {
  const v = veriHazirla({ gecmis: gecmisSatirlari(12) });
  santral = await new Santral(v.veri).baslat();
  const ali = await santral.telefonEkle('1001', 'Ali');
  const berk = await santral.telefonEkle('1002', 'Berk');
  telefonlar.push(ali, berk);
  await santral.gorusmeKur(ali, berk);
  telefonlar.push(await santral.bekleyenTelefon({ ad: 'Yeni telefon' }));
  tarayici = await tarayiciAc();
});
after(() => kapat(tarayici, ...telefonlar, santral));

// Form fields the page shows that have no accessible name of their own: a label (for= or
// around it), aria-label, aria-labelledby or title. A placeholder is not a label.
function adsizAlanlar(kok) {
  return kok.evaluateAll((alanlar) => alanlar.filter((e) => {
    if (e.type === 'hidden' || e.getClientRects().length === 0) return false;
    const metin = (s) => (s || '').trim();
    const ad = metin(e.getAttribute('aria-label')) ||
      (e.getAttribute('aria-labelledby') || '').split(/\s+/).map((id) => metin(document.getElementById(id)?.textContent)).join('') ||
      [...(e.labels || [])].map((l) => metin(l.textContent)).join('') || metin(e.title);
    return !ad;
  }).map((e) => e.outerHTML.slice(0, 120)), null);
}
const ALANLAR = 'input, select, textarea';

test('every page at 1280×800 and 390×844: drawn without errors, screenshot saved, every field named', async () => {
  const klasor = ekranKlasoru();
  for (const [genislik, yukseklik] of [[1280, 800], [390, 844]]) {
    const { baglam, sayfa, sorunlar } = await pencereAc(tarayici, { genislik, yukseklik });
    await anahtarlaAc(sayfa, santral, await santral.oturumAnahtari());
    await metinBekle(durumCubugu(sayfa), /Ana telefon bağlı değil/);
    for (const ad of SAYFALAR) {
      await sayfayaGit(sayfa, ad);
      assert.ok((await sayfa.locator('#sayfa').innerText()).trim().length > 0, `${ad}: the page is empty`);
      assert.deepEqual(await adsizAlanlar(sayfa.locator('#sayfa').locator(ALANLAR)), [], `${ad}: fields without a name`);
      const dosya = path.join(klasor, `${ad}-${genislik}x${yukseklik}.png`);
      await sayfa.screenshot({ path: dosya, fullPage: true });
      assert.ok(fs.statSync(dosya).size > 1000, dosya);
      assert.deepEqual(sorunlar, [], `${ad} at ${genislik}×${yukseklik}`);
    }
    // The phone size keeps the menu as one row at the top, without the product mark.
    if (genislik < 700) {
      const m = await menu(sayfa).boundingBox();
      const s = await sayfa.locator('#sayfa').boundingBox();
      assert.ok(m.y + m.height <= s.y + 1, 'menu above the page');
    }
    await baglam.close();
  }
});

// Opens a box with `ac`, checks it as a modal dialog and closes it with Escape.
async function kutuyuDenetle(sayfa, ad, ac) {
  await ac();
  const kutu = sayfa.getByRole('dialog');
  await kutu.waitFor();
  assert.equal(await kutu.count(), 1, `${ad}: one box at a time`);
  assert.equal(await kutu.getAttribute('aria-modal'), 'true', `${ad}: aria-modal`);
  const baslik = await kutu.evaluate((e) => {
    const ids = (e.getAttribute('aria-labelledby') || '').split(/\s+/).filter(Boolean);
    return ids.map((id) => document.getElementById(id)?.textContent || '').join(' ').trim() || (e.getAttribute('aria-label') || '').trim();
  });
  assert.ok(baslik, `${ad}: the box has a name`);
  assert.deepEqual(await adsizAlanlar(kutu.locator(ALANLAR)), [], `${ad}: fields without a name`);
  await sayfa.keyboard.press('Escape');
  await kutu.waitFor({ state: 'detached' });
  return baslik;
}

test('boxes are named modal dialogs with named fields, and Escape closes them', async () => {
  const { baglam, sayfa, sorunlar } = await pencereAc(tarayici);
  await anahtarlaAc(sayfa, santral, await santral.oturumAnahtari(), { sayfaAdi: 'cihazlar' });
  await metinBekle(durumCubugu(sayfa), /Ana telefon bağlı değil/);
  const satir = sayfa.getByRole('row').filter({ hasText: '1001' });
  const dugme = (kok, ad) => () => kok.getByRole('button', { name: ad }).first().click();
  const kutular = [
    ['eşleme', dugme(sayfa, 'Cihaz ekle (QR)')],
    ['onay', dugme(sayfa, 'Sözcükler aynı, onayla')],
    ['izinler', dugme(satir, 'Ayarlar')],
    ['silme', dugme(satir, 'İptal et')],
  ];
  const adlar = [];
  for (const [ad, ac] of kutular) adlar.push(await kutuyuDenetle(sayfa, ad, ac));

  // Any other box a page opens from a button that neither saves nor plays nor uploads.
  const zararsiz = /^(?!.*(kaydet|sil|yükle|çal|dinle|seç|onayla|reddet|iptal|al\b|ara\b)).+/i;
  for (const ad of ['pano', 'sira', 'yz', 'hakkinda']) {
    await sayfayaGit(sayfa, ad);
    const dugmeler = sayfa.locator('#sayfa').getByRole('button', { name: zararsiz });
    for (let i = 0; i < await dugmeler.count(); i++) {
      await dugmeler.nth(i).click();
      if (await sayfa.getByRole('dialog').count() === 0) continue;
      adlar.push(await kutuyuDenetle(sayfa, `${ad} #${i}`, async () => {}));
    }
  }
  console.log(`denetlenen kutular: ${adlar.join(' · ')}`);
  assert.deepEqual(sorunlar, []);
  await baglam.close();
});

test('Tab reaches the menu links and Enter opens a page', async () => {
  const { baglam, sayfa, sorunlar } = await pencereAc(tarayici);
  await anahtarlaAc(sayfa, santral, await santral.oturumAnahtari());
  await metinBekle(durumCubugu(sayfa), /Ana telefon bağlı değil/);
  const odak = () => sayfa.evaluate(() => {
    const e = document.activeElement;
    return { menude: !!e?.closest('nav#menu'), href: e?.getAttribute('href') || '' };
  });
  const gorulen = [];
  for (let i = 0; i < 80; i++) {
    await sayfa.keyboard.press('Tab');
    const o = await odak();
    if (o.menude) gorulen.push(o.href);
    if (o.href === '#guvenlik') break;
  }
  assert.ok(gorulen.includes('#pano'), `menu links reached: ${gorulen}`);
  assert.equal(gorulen.at(-1), '#guvenlik', `menu links reached: ${gorulen}`);
  await sayfa.keyboard.press('Enter');
  await sayfa.waitForFunction((b) => document.title === 'K.V.X. · ' + b, BASLIKLAR.guvenlik);
  assert.equal(await sayfa.evaluate(() => location.hash), '#guvenlik');
  assert.deepEqual(sorunlar, []);
  await baglam.close();
});

test('an unknown fragment opens the dashboard', async () => {
  const { baglam, sayfa, sorunlar } = await pencereAc(tarayici);
  await anahtarlaAc(sayfa, santral, await santral.oturumAnahtari(), { sayfaAdi: 'cihazlar' });
  await sayfa.waitForFunction(() => document.title === 'K.V.X. · Cihazlar');
  await sayfa.evaluate(() => { location.hash = '#yok<b>'; });
  await sayfa.waitForFunction(() => document.title === 'K.V.X. · Pano');
  await bekle(async () => (await sayfa.locator('#sayfa').innerText()).length > 0);
  assert.deepEqual(sorunlar, []);
  await baglam.close();
});
