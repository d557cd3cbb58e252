// Moving the main phone's exchange here from the window: the move code's box, then the box
// that shows what would replace this exchange before anything happens. "Vazgeç" leaves it
// as it was. Text from the phone's settings is shown as text, never run as markup.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { Santral, Telefon, anahtarlaAc, bekle, geciciKlasor, kapat, metinBekle, pencereAc, santralParmagi, tarayiciAc } from './duzen.mjs';

const IMLI = '<b>Kalın</b>';

let santral, telefondaki, tarayici;
const telefonlar = [];
before(async () => {
  // The phone's exchange: a data folder an exchange made, its main phone named in markup,
  // three stored SMS.
  telefondaki = await new Santral().baslat();
  await telefondaki.durdur();
  const ayarYolu = path.join(telefondaki.veri, 'ayar.json');
  const ayar = JSON.parse(fs.readFileSync(ayarYolu, 'utf8'));
  ayar.cihazlar = [{ id: '1000', ad: IMLI, anahtar: 'QUJDRA==', ana: true, izin: {} }];
  fs.writeFileSync(ayarYolu, JSON.stringify(ayar));
  fs.writeFileSync(path.join(telefondaki.veri, 'sms.jsonl'), '{}\n{}\n{}\n');
  santral = await new Santral().baslat();
  tarayici = await tarayiciAc();
});
after(() => kapat(tarayici, ...telefonlar, santral));

test('the owner sees the incoming exchange in the window and drops it; nothing changes', async () => {
  const { sayfa } = await pencereAc(tarayici);
  await anahtarlaAc(sayfa, santral, await santral.oturumAnahtari(), { sayfaAdi: 'cihazlar' });
  // The window's own phone may add itself to the settings meanwhile: the identity key and
  // the device list tell whose exchange this is.
  const kimlik = fs.readFileSync(path.join(santral.veri, 'santral.anahtar'));
  const bizimMi = () => {
    const ayar = JSON.parse(fs.readFileSync(path.join(santral.veri, 'ayar.json'), 'utf8'));
    return fs.readFileSync(path.join(santral.veri, 'santral.anahtar')).equals(kimlik) &&
      !ayar.cihazlar.some((c) => c.ad === IMLI) && !fs.existsSync(path.join(santral.veri, 'tasindi')) &&
      !fs.readdirSync(santral.veri).some((a) => a.startsWith('eski_'));
  };

  await sayfa.getByRole('button', { name: 'Telefondan santral taşı' }).click();
  const kodKutusu = sayfa.getByRole('dialog', { name: 'Telefondan santral taşı' });
  await metinBekle(kodKutusu, /Kod \d+:\d\d dk daha geçerli, tek kullanımlık\./);
  const kod = (await kodKutusu.innerText()).match(/\b[A-Z2-7]{4}(?:[ -]?[A-Z2-7]{4}){3}\b/);
  assert.ok(kod, 'the code in groups of four');
  const k = geciciKlasor('kvx-telefon-');
  const telefon = new Telefon(['-anahtar', path.join(k, 'ana.anahtar'), '-ad', 'Ana telefon',
    '-adres', `127.0.0.1:${santral.cihazKapisi}`, '-kod', kod[0].replace(/[ -]/g, ''), '-parmak', santral.parmak,
    '-tasi', telefondaki.veri]);
  telefonlar.push(telefon);

  // The code's box gives way to the move's, which shows what comes.
  const onay = sayfa.getByRole('dialog', { name: 'Telefondan taşınan santral' });
  await onay.waitFor();
  await metinBekle(onay, new RegExp(santralParmagi(telefondaki.veri)));
  await metinBekle(onay, /Ana telefon \(127\.0\.0\.1\) kendi santralini bu bilgisayara taşımak istiyor/);
  await metinBekle(onay, /3 SMS, 0 görüşme kaydı, 0 ses kaydı/);
  await metinBekle(onay, /"eski_" ile başlayan bir yedek klasörüne/);
  const satir = onay.getByRole('row').filter({ hasText: '1000' });
  await metinBekle(satir, /Ana telefon/);
  await onay.getByText(IMLI, { exact: true }).waitFor();
  assert.equal(await onay.locator('b').count(), 0, 'the name is text, not markup');
  assert.ok(bizimMi(), 'nothing installed before the answer');

  await onay.getByRole('button', { name: 'Vazgeç' }).click();
  await onay.waitFor({ state: 'detached' });
  const { kod: cikis } = await telefon.cikis;
  assert.equal(cikis, 1);
  await bekle(() => telefon.hata.some((l) => l.includes('santralin sahibi taşımayı reddetti; bu bilgisayardaki santral değişmedi')),
    { neden: 'the phone told why' });
  assert.equal((await santral.api('tasima')).bekliyor, false);
  assert.ok(bizimMi(), 'nothing installed');
  assert.equal(fs.existsSync(path.join(santral.veri, 'tasima_yeni')), false);
  assert.equal(fs.existsSync(path.join(santral.veri, 'tasima.zip')), false);
});
