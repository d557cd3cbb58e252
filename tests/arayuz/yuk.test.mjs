// The window under an office's load: 50 devices, 20 calls and 300 history records. A live
// page's rebuild is measured in the browser (the window marks each rebuild as the 'sayfa'
// measure); nothing is rebuilt while nothing changes; script and style stay small.
// The rebuild's time is printed; it is held to its 16 ms only when KVX_OLCUM=1 (bench/
// arayuz_cizim.sh), since a shared, loaded machine makes any time in the test suite noise.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import {
  Santral, anahtarlaAc, bekle, gecmisSatirlari, kapat, pencereAc, sayfayaGit, tarayiciAc, veriHazirla,
} from './duzen.mjs';

let santral, tarayici, yuk, pencere;
const betikVeStil = [];
before(async () => {
  const v = veriHazirla({ cihazSayisi: 50, gecmis: gecmisSatirlari(300) });
  santral = await new Santral(v.veri).baslat();
  yuk = santral.yukBaslat(v.telefonlar, 40);
  await bekle(async () => (await santral.api('durum')).cagrilar.filter((c) => c.bacaklar.every((b) => b.durum === 'konusuyor')).length === 20,
    { sure: 60_000, neden: '20 görüşme' });
  tarayici = await tarayiciAc();
  pencere = await pencereAc(tarayici);
  pencere.sayfa.on('response', async (r) => {
    if (/\.(js|css)(\?|$)/.test(new URL(r.url()).pathname)) betikVeStil.push({ url: r.url(), boy: (await r.body()).length });
  });
  await anahtarlaAc(pencere.sayfa, santral, await santral.oturumAnahtari());
});
after(() => kapat(tarayici, yuk, santral));

const olcumler = (sayfa) => sayfa.evaluate(() => performance.getEntriesByName('sayfa', 'measure').map((m) => m.duration));
const ortanca = (d) => [...d].sort((a, b) => a - b)[Math.floor(d.length / 2)];

const sureDenetle = process.env.KVX_OLCUM === '1';

test('a live page with 50 devices, 20 calls and 300 history records rebuilds (16 ms or less, median, when measured)', async () => {
  const { sayfa, sorunlar } = pencere;
  const sonuc = [];
  for (const ad of ['pano', 'gorusmeler', 'cihazlar', 'gecmis']) {
    await sayfayaGit(sayfa, ad);
    const bas = (await olcumler(sayfa)).length;
    // The call durations change every second, so every poll rebuilds the page. The first
    // two rebuilds after the page opens warm the script engine up and are left out.
    const d = await bekle(async () => {
      const m = await olcumler(sayfa);
      return m.length - bas >= 9 && m.slice(bas + 2);
    }, { sure: 40_000, neden: `${ad}: yeniden çizimler` });
    sonuc.push(`${ad} ortanca ${ortanca(d).toFixed(2)} ms, en çok ${Math.max(...d).toFixed(2)} ms (${d.length} çizim)`);
    if (sureDenetle) assert.ok(ortanca(d) <= 16, `${ad}: ${d.map((x) => x.toFixed(1))}`);
  }
  console.log(`sayfa yeniden çizimi: ${sonuc.join('; ')}`);
  assert.deepEqual(sorunlar, []);
});

test('nothing is rebuilt over 10 polls when nothing changed', async () => {
  const { sayfa, sorunlar } = pencere;
  await yuk.durdur();  // the calls end and the phones leave; then nothing moves
  await bekle(async () => {
    const d = await santral.api('durum');
    return d.cagrilar.length === 0 && d.cihazlar.every((c) => c.yerel || !c.bagli);  // the window's phone stays
  }, { sure: 30_000, neden: 'sessiz santral' });
  await sayfayaGit(sayfa, 'pano');
  let yoklama = 0, gecmis = 0;
  sayfa.on('response', (r) => {
    const yol = new URL(r.url()).pathname;
    if (yol === '/v1/durum') yoklama++;
    if (yol === '/v1/gecmis') gecmis++;
  });
  // The ended calls' history is loaded (every 10 s) and the quiet snapshot drawn.
  await bekle(() => gecmis >= 1, { sure: 30_000, neden: 'geçmiş yeniden yüklendi' });
  yoklama = 0;
  await bekle(() => yoklama >= 2, { neden: 'iki yoklama' });
  const bas = (await olcumler(sayfa)).length;
  yoklama = 0;
  await bekle(() => yoklama >= 10, { sure: 30_000, neden: 'on yoklama' });
  const yeni = (await olcumler(sayfa)).length - bas;
  console.log(`10 yoklamada yeni 'sayfa' ölçümü: ${yeni}`);
  assert.equal(yeni, 0);
  assert.deepEqual(sorunlar, []);
});

test('the script and style the window loads weigh 150 KB or less together', async () => {
  await bekle(() => betikVeStil.some((b) => b.url.endsWith('.js')) && betikVeStil.some((b) => b.url.endsWith('.css')),
    { neden: 'betik ve stil yüklendi' });
  const ayri = new Map(betikVeStil.map((b) => [b.url, b.boy]));
  const toplam = [...ayri.values()].reduce((a, b) => a + b, 0);
  console.log(`betik ve stil: ${toplam} bayt (${[...ayri].map(([u, b]) => `${new URL(u).pathname} ${b}`).join(', ')})`);
  assert.ok(toplam <= 150 * 1024, `${toplam} bytes`);
});
