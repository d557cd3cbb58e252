// The settings forms: each saves a good value; a value the exchange refuses shows the
// exchange's own message in the alert and leaves both the form and the settings as they were.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';
import {
  Santral, anahtarlaAc, ayar, bekle, durumCubugu, geciciKlasor, kapat, metinBekle, pencereAc, programYolu, sayfayaGit,
  tarayiciAc, uyari,
} from './duzen.mjs';

let santral, tarayici, pencere;
const telefonlar = [];
before(async () => {
  santral = await new Santral().baslat();
  telefonlar.push(await santral.telefonEkle('1001', 'Ali'));
  await santral.api('ayar', { sira: { 1: [{ idler: ['1001'], sure: 20 }] } });
  tarayici = await tarayiciAc();
  pencere = await pencereAc(tarayici);
  await anahtarlaAc(pencere.sayfa, santral, await santral.oturumAnahtari());
  await metinBekle(durumCubugu(pencere.sayfa), /Ana telefon bağlı değil/);
});
after(() => kapat(tarayici, ...telefonlar, santral));

const kayitKlasoru = () => programYolu(path.join(geciciKlasor(), 'kayitlar'));
const TALIMAT_SINIRI = 50_000;

// One row per form field: the page, the field's label, its save button, a value the
// exchange takes and where it lands in the settings, and a refused value with the message
// the owner must see: the exchange's own, or the window's where it checks first.
const FORMLAR = [
  { ad: 'günlük dış arama sınırı', sayfa: 'cihazlar', alan: /günde en çok|günlük/i, kaydet: 'Kaydet',
    iyi: '120', oku: (a) => a.gunluk_dis_dk, beklenen: 120, kotu: '-5', mesaj: 'günlük sınır eksi olamaz' },
  { ad: 'çalma süresi', sayfa: 'sira', alan: /çalma süresi/i, kaydet: /kaydet/i,
    iyi: '45', oku: (a) => a.calma_sure, beklenen: 45, kotu: '4000', mesaj: 'süreler 0-3600 sn arasında olmalı' },
  { ad: 'sesli mesaj süresi', sayfa: 'sira', alan: /sesli mesaj/i, kaydet: /kaydet/i,
    iyi: '200', oku: (a) => a.sesli_sure, beklenen: 200, kotu: '0', mesaj: 'süreler 0-3600 sn arasında olmalı' },
  { ad: 'park süresi', sayfa: 'muzik', alan: /bekleme yerinde|park/i, kaydet: 'Kaydet',
    iyi: '240', oku: (a) => a.park_sure, beklenen: 240, kotu: '0', mesaj: 'süreler 0-3600 sn arasında olmalı' },
  { ad: 'park sonrası çalma süresi', sayfa: 'muzik', alan: /bütün cihaz|herkes/i, kaydet: 'Kaydet',
    iyi: '45', oku: (a) => a.park_herkes_sure, beklenen: 45, kotu: '3601', mesaj: 'süreler 0-3600 sn arasında olmalı' },
  { ad: 'çalma adımı', sayfa: 'sira', alan: /1\. adım.*süre/i, kaydet: 'Kaydet',
    iyi: '25', oku: (a) => a.sira?.['1']?.[0]?.sure, beklenen: 25, kotu: '700', mesaj: 'çalma süresi 0-600 sn arasında olmalı' },
  { ad: 'kayıt klasörü', sayfa: 'kayitlar', alan: /kayıt klasörü/i, kaydet: 'Kaydet',
    iyi: kayitKlasoru, oku: (a) => a.kayit_klasor, kotu: 'Kayıtlar', mesaj: 'kayıt klasörü tam yol olmalı (ör. D:\\Kayıtlar)' },
  // The window checks these before they leave it.
  { ad: 'hat adı', sayfa: 'pano', alan: /için ad$|hat adı/i, kaydet: 'Adlandır',
    iyi: 'Ofis hattı', oku: (a) => a.hat_adlari?.['1'], kotu: '   ', mesaj: 'Hat adı boş olamaz.' },
  { ad: 'yapay zekânın en uzun araması', sayfa: 'yz', alan: /en uzun arama/i, kaydet: 'Kaydet',
    iyi: '30', oku: (a) => a.yapay_zeka?.en_uzun_dk, beklenen: 30, kotu: '61', mesaj: 'En uzun arama 1-60 dakika olmalı.' },
];

// The field, and the save button nearest to it (in the smallest part of the page that has one).
async function formuAc(sayfa, f) {
  await sayfayaGit(sayfa, f.sayfa);
  const alan = sayfa.locator('#sayfa').getByLabel(f.alan).first();
  await alan.waitFor();
  for (let derinlik = 1; derinlik < 8; derinlik++) {
    const dugme = alan.locator(`xpath=ancestor::*[${derinlik}]`)
      .getByRole('button', { name: f.kaydet, exact: typeof f.kaydet === 'string' });
    if (await dugme.count() > 0) return { alan, kaydet: dugme.first() };
  }
  throw new Error(`${f.ad}: no "${f.kaydet}" button near the field`);
}

const kacisli = (m) => new RegExp(`^${m.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`);

for (const f of FORMLAR) {
  test(`form: ${f.ad} saves, and a refused value leaves the form as it was`, async () => {
    const { sayfa, sorunlar } = pencere;
    const iyi = typeof f.iyi === 'function' ? f.iyi() : f.iyi;
    const beklenen = f.beklenen ?? iyi;
    await sayfa.reload();  // forms start from the saved settings, not from an earlier test's refusal
    let { alan, kaydet } = await formuAc(sayfa, f);
    await alan.fill(iyi);
    await kaydet.click();
    await bekle(async () => f.oku(await ayar(santral)) === beklenen, { neden: `${f.ad} = ${beklenen}` });

    // The window reloads its settings and redraws the form after a save; a field filled
    // before that redraw would be replaced under the test. A fresh page starts from the
    // saved settings at once.
    await sayfa.reload();
    ({ alan, kaydet } = await formuAc(sayfa, f));
    const once = await ayar(santral);
    await alan.fill(f.kotu);
    await kaydet.click();
    await metinBekle(uyari(sayfa), kacisli(f.mesaj));
    assert.equal(await alan.inputValue(), f.kotu, 'the form keeps what was typed');
    assert.deepEqual(await ayar(santral), once, 'the settings are unchanged');
    assert.deepEqual(sorunlar, []);
  });
}

// Messages on the computer's phone link arrive at any moment (on reconnecting, a call, an
// SMS); the page being filled in must keep what the owner typed.
test('a call ringing the window leaves a half-filled form as typed', async () => {
  const { sayfa, sorunlar } = pencere;
  const t = telefonlar[0];
  await sayfa.reload();
  const { alan } = await formuAc(sayfa, FORMLAR.find((f) => f.ad === 'park süresi'));
  await metinBekle(durumCubugu(sayfa), /1002 · hazır/);
  await alan.fill('777');
  const once = t.mesajlar().length;
  t.yaz('ara 1002');
  const c = await bekle(() => t.mesajlar().slice(once).find((m) => m.t === 'cagri'), { neden: '1001 aradı' });
  await metinBekle(sayfa.locator('.kutu'), /Gelen arama/, 'gelen arama kutusu');
  assert.equal(await alan.inputValue(), '777');
  t.yaz(`kapat ${c.cagri}`);
  await bekle(async () => (await santral.api('durum')).cagrilar.length === 0, { neden: 'arama bitti' });
  assert.equal(await alan.inputValue(), '777');
  assert.deepEqual(sorunlar, []);
});

test('the instruction text is counted in characters, typed or loaded from a file', async () => {
  const { sayfa, sorunlar } = pencere;
  await sayfa.reload();
  const f = { ad: 'yapay zekâ talimatı', sayfa: 'yz', alan: /^talimat$/i, kaydet: 'Kaydet' };
  let { alan, kaydet } = await formuAc(sayfa, f);
  // 30,000 characters outside the 16-bit range: 60,000 UTF-16 units, 120,000 bytes.
  const yuz = '😀'.repeat(30_000);
  await alan.fill(yuz);
  assert.equal([...(await alan.inputValue())].length, 30_000, 'the field keeps all 30,000 characters');
  await kaydet.click();
  await bekle(async () => (await ayar(santral)).yapay_zeka?.talimat === yuz, { neden: 'uzun talimat kaydedildi' });
  // A file chosen before the window's redraw after the save would be loaded into a field
  // the redraw then replaces: a fresh page starts from the saved settings at once.
  await sayfa.reload();
  ({ alan, kaydet } = await formuAc(sayfa, f));

  // From a file: exactly the limit loads and saves; one character more is refused.
  const dosya = sayfa.locator('#sayfa').getByLabel(/dosyadan/i);
  const tam = 'ğ'.repeat(TALIMAT_SINIRI);
  await dosya.setInputFiles({ name: 'talimat.md', mimeType: 'text/markdown', buffer: Buffer.from(tam) });
  await bekle(async () => (await alan.inputValue()) === tam, { neden: 'dosya yüklendi' });
  await kaydet.click();
  await bekle(async () => (await ayar(santral)).yapay_zeka?.talimat === tam, { neden: 'dosyadaki talimat kaydedildi' });

  await sayfa.reload();
  ({ alan, kaydet } = await formuAc(sayfa, f));
  const once = await ayar(santral);
  await dosya.setInputFiles({ name: 'uzun.txt', mimeType: 'text/plain', buffer: Buffer.from(tam + 'ğ') });
  await metinBekle(uyari(sayfa), kacisli('Talimat en çok 50.000 karakter olabilir.'));
  assert.equal(await alan.inputValue(), tam, 'the field keeps the earlier text');
  assert.deepEqual(await ayar(santral), once);
  assert.deepEqual(sorunlar, []);
});

test('recording with no call kind ticked is refused in the window and nothing changes', async () => {
  const { sayfa, sorunlar } = pencere;
  await sayfayaGit(sayfa, 'kayitlar');
  const ic = sayfa.locator('#sayfa').getByLabel('İç görüşmeler');
  const { kaydet } = await formuAc(sayfa, { ad: 'kayıt seçimi', sayfa: 'kayitlar', alan: 'İç görüşmeler', kaydet: 'Kaydet' });
  // The boxes beside "İç görüşmeler": internal calls and every line.
  const kutular = ic.locator('xpath=../..').getByRole('checkbox');
  assert.ok(await kutular.count() >= 3, 'internal calls and two lines at least');
  for (let i = 0; i < await kutular.count(); i++) await kutular.nth(i).uncheck();
  const once = await ayar(santral);
  await kaydet.click();
  await metinBekle(uyari(sayfa), kacisli('Hiçbir görüşme seçilmedi. Kaydı tümden kapatmak için üstteki düğmeyi kullanın.'));
  for (let i = 0; i < await kutular.count(); i++) assert.equal(await kutular.nth(i).isChecked(), false);
  assert.deepEqual(await ayar(santral), once);
  assert.deepEqual(sorunlar, []);
});

test('the approval box shows a refused number\'s message and stays open with what was typed', async () => {
  const { sayfa, sorunlar } = pencere;
  const yeni = await santral.bekleyenTelefon({ ad: 'Yeni' });
  telefonlar.push(yeni);
  await sayfayaGit(sayfa, 'cihazlar');
  for (const [no, mesaj] of [['12', 'ID 4 haneli bir sayı olmalı'], ['1001', '1001 başka bir cihazda']]) {
    await sayfa.getByRole('button', { name: 'Sözcükler aynı, onayla' }).first().click();
    const kutu = sayfa.getByRole('dialog');
    const alan = kutu.getByLabel(/numara|dahili/i).first();
    await alan.fill(no);
    await kutu.getByRole('button', { name: /onayla|kaydet|tamam/i }).last().click();
    await metinBekle(uyari(sayfa), new RegExp(`^${mesaj}$`));
    assert.equal(await alan.inputValue(), no);
    assert.ok(await kutu.isVisible(), 'the box stays open');
    await sayfa.keyboard.press('Escape');
    await kutu.waitFor({ state: 'detached' });
  }
  // The window's own phone is a device too; of the others only the first is there.
  assert.equal((await ayar(santral)).cihazlar.filter((c) => !c.yerel).length, 1);
  assert.deepEqual(sorunlar, []);
});
