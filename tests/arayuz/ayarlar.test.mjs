// The settings forms: each saves a good value; a value the exchange refuses shows the
// exchange's own message in the alert and leaves both the form and the settings as they were.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';
import {
  Santral, anahtarlaAc, ayar, bekle, durumCubugu, geciciKlasor, kapat, metinBekle, pencereAc, sayfayaGit, tarayiciAc,
  uyari,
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

const kayitKlasoru = () => path.join(geciciKlasor(), 'kayitlar');
const dugmeyle = (ad) => (sayfa) => sayfa.locator('#sayfa').getByRole('button', { name: ad }).first().click();

// One row per form field: where it is (page, and the button that opens its box), its
// label, a value the exchange takes and where it lands in the settings, a value it refuses
// and the exchange's message for it.
const FORMLAR = [
  { ad: 'günlük dış arama sınırı', sayfa: 'cihazlar', alan: /günlük/i,
    iyi: '120', oku: (a) => a.gunluk_dis_dk, beklenen: 120, kotu: '-5', mesaj: 'günlük sınır eksi olamaz' },
  { ad: 'çalma süresi', sayfa: 'sira', ac: dugmeyle(/süre/i), alan: /çalma/i,
    iyi: '45', oku: (a) => a.calma_sure, beklenen: 45, kotu: '4000', mesaj: 'süreler 0-3600 sn arasında olmalı' },
  { ad: 'sesli mesaj süresi', sayfa: 'sira', ac: dugmeyle(/süre/i), alan: /sesli/i,
    iyi: '200', oku: (a) => a.sesli_sure, beklenen: 200, kotu: '0', mesaj: 'süreler 0-3600 sn arasında olmalı' },
  { ad: 'park süresi', sayfa: 'muzik', alan: /park/i,
    iyi: '240', oku: (a) => a.park_sure, beklenen: 240, kotu: '0', mesaj: 'süreler 0-3600 sn arasında olmalı' },
  { ad: 'herkese park süresi', sayfa: 'muzik', alan: /herkes/i,
    iyi: '45', oku: (a) => a.park_herkes_sure, beklenen: 45, kotu: '3601', mesaj: 'süreler 0-3600 sn arasında olmalı' },
  { ad: 'hat adı', sayfa: 'pano', ac: dugmeyle('Adlandır'), alan: /ad/i,
    iyi: 'Ofis hattı', oku: (a) => a.hat_adlari?.['1'], beklenen: 'Ofis hattı',
    kotu: 'Yirmi harften uzun ad!', mesaj: 'hat adı 1-20 harf olmalı (hat 1-8)' },
  { ad: 'çalma adımı', sayfa: 'sira', alan: /sn|saniye/i,
    iyi: '25', oku: (a) => a.sira?.['1']?.[0]?.sure, beklenen: 25, kotu: '700', mesaj: 'çalma süresi 0-600 sn arasında olmalı' },
  { ad: 'kayıt klasörü', sayfa: 'kayitlar', alan: /klasör/i,
    iyi: kayitKlasoru, oku: (a) => a.kayit_klasor, kotu: 'Kayıtlar', mesaj: 'kayıt klasörü tam yol olmalı (ör. D:\\Kayıtlar)' },
];

// The field, and the save button of the form, section or box it belongs to.
async function formuAc(sayfa, f) {
  await sayfayaGit(sayfa, f.sayfa);
  if (f.ac) await f.ac(sayfa);
  const kok = f.ac ? sayfa.getByRole('dialog') : sayfa.locator('#sayfa');
  const alan = kok.getByLabel(f.alan).first();
  await alan.waitFor();
  const kap = alan.locator('xpath=ancestor::*[self::form or self::fieldset or self::section or @role="dialog"][1]');
  const kaydet = kap.getByRole('button', { name: /kaydet/i }).first();
  return { alan, kaydet };
}

for (const f of FORMLAR) {
  test(`form: ${f.ad} saves, and a refused value leaves the form as it was`, async () => {
    const { sayfa, sorunlar } = pencere;
    const iyi = typeof f.iyi === 'function' ? f.iyi() : f.iyi;
    const beklenen = f.beklenen ?? iyi;
    let { alan, kaydet } = await formuAc(sayfa, f);
    await alan.fill(iyi);
    await kaydet.click();
    await bekle(async () => f.oku(await ayar(santral)) === beklenen, { neden: `${f.ad} = ${beklenen}` });
    await bekle(async () => !(await uyari(sayfa).isVisible()) || !/olamaz|olmalı|hata|yok/i.test(await uyari(sayfa).innerText()),
      { neden: 'no error in the alert' });

    ({ alan, kaydet } = await formuAc(sayfa, f));
    const once = await ayar(santral);
    await alan.fill(f.kotu);
    await kaydet.click();
    await metinBekle(uyari(sayfa), new RegExp(`^${f.mesaj.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`));
    assert.equal(await alan.inputValue(), f.kotu, 'the form keeps what was typed');
    assert.deepEqual(await ayar(santral), once, 'the settings are unchanged');
    if (f.ac) await sayfa.keyboard.press('Escape');
    assert.deepEqual(sorunlar, []);
  });
}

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
  assert.equal((await ayar(santral)).cihazlar.length, 1);
  assert.deepEqual(sorunlar, []);
});
