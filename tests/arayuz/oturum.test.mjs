// The window's session: the key from the fragment, the session-ended page, the status bar
// when the exchange stops or hangs, phone mode and the headers the window is served with.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import {
  Santral, anahtarlaAc, bekle, durumCubugu, kapat, menu, metinBekle, pencereAc, tarayiciAc,
} from './duzen.mjs';

const OTURUM_YOK = 'Bu pencerenin anahtarı artık geçerli değil (santral yeniden başlamış olabilir). ' +
  "Pencereyi kapatıp K.V.X.'yi yeniden açın.";

let santral, tarayici, ali;
before(async () => {
  santral = await new Santral().baslat();
  ali = await santral.telefonEkle('1001', 'Ali');
  tarayici = await tarayiciAc();
});
after(() => kapat(tarayici, ali, santral));

// API calls the page makes, by path.
function istekleriIzle(sayfa) {
  const yollar = [];
  sayfa.on('request', (r) => {
    const u = new URL(r.url());
    if (u.pathname.startsWith('/v1/')) yollar.push(u.pathname);
  });
  return yollar;
}

async function oturumBittiMi(sayfa) {
  await sayfa.getByRole('heading', { name: 'Oturum geçersiz' }).waitFor();
  assert.ok((await sayfa.locator('body').innerText()).includes(OTURUM_YOK));
}

test('the key in the fragment is kept in the session store and leaves the address; a reload keeps working', async () => {
  const { baglam, sayfa, sorunlar } = await pencereAc(tarayici);
  const anahtar = await santral.oturumAnahtari();
  await anahtarlaAc(sayfa, santral, anahtar, { sayfaAdi: 'cihazlar' });
  await sayfa.waitForFunction(() => document.title === 'K.V.X. · Cihazlar');
  assert.equal(sayfa.url(), `${santral.adres}/#cihazlar`);
  assert.equal(await sayfa.evaluate(() => sessionStorage.getItem('k')), anahtar);
  await sayfa.getByRole('button', { name: 'Cihaz ekle (QR)' }).waitFor();
  await sayfa.getByText('Ali', { exact: true }).first().waitFor();

  await sayfa.reload();
  await sayfa.waitForFunction(() => document.title === 'K.V.X. · Cihazlar');
  await sayfa.getByText('Ali', { exact: true }).first().waitFor();
  await metinBekle(durumCubugu(sayfa), /Ana telefon bağlı değil/);
  assert.equal(await sayfa.getByText('Oturum geçersiz').count(), 0);
  assert.deepEqual(sorunlar, []);
  await baglam.close();
});

test('without a key the session-ended page shows at once, without asking the exchange', async () => {
  const { baglam, sayfa, sorunlar } = await pencereAc(tarayici);
  const yollar = istekleriIzle(sayfa);
  await sayfa.goto(`${santral.adres}/`);
  await oturumBittiMi(sayfa);
  assert.deepEqual(yollar, []);
  assert.deepEqual(sorunlar, []);
  await baglam.close();
});

test('a hung exchange turns the status bar red, keeps the last data and recovers by itself', async () => {
  const { baglam, sayfa, sorunlar } = await pencereAc(tarayici);
  await anahtarlaAc(sayfa, santral, await santral.oturumAnahtari(), { sayfaAdi: 'cihazlar' });
  await metinBekle(durumCubugu(sayfa), /Ana telefon bağlı değil/);
  santral.dondur();
  try {
    const bas = Date.now();
    await metinBekle(durumCubugu(sayfa), /Santral cevap vermiyor/);
    console.log(`durdurulan santral: "Santral cevap vermiyor" ${Date.now() - bas} ms sonra`);
    assert.ok(await sayfa.getByText('Ali', { exact: true }).first().isVisible(), 'the last data stays');
  } finally {
    santral.coz();
  }
  await metinBekle(durumCubugu(sayfa), /Ana telefon bağlı değil/);
  assert.equal(await sayfa.getByText('Oturum geçersiz').count(), 0);
  assert.deepEqual(sorunlar, []);
  await baglam.close();
});

test('a stopped exchange shows "Santral cevap vermiyor"; after its restart the old key ends the session and polling stops', async () => {
  const { baglam, sayfa, sorunlar } = await pencereAc(tarayici);
  await anahtarlaAc(sayfa, santral, await santral.oturumAnahtari());
  await metinBekle(durumCubugu(sayfa), /Ana telefon bağlı değil/);
  await santral.durdur();
  const bas = Date.now();
  await metinBekle(durumCubugu(sayfa), /Santral cevap vermiyor/);
  console.log(`kapanan santral: "Santral cevap vermiyor" ${Date.now() - bas} ms sonra`);

  await santral.baslat();  // same ports, new keys
  await oturumBittiMi(sayfa);
  const yollar = istekleriIzle(sayfa);
  await new Promise((r) => setTimeout(r, 3000));  // three polling periods
  assert.deepEqual(yollar, [], 'no call after the session ended');
  // The refused poll is the one error the browser reports (401 on the console).
  assert.deepEqual(sorunlar.filter((s) => !/401|Failed to load resource|ERR_CONNECTION_REFUSED/.test(s)), []);
  await baglam.close();
});

test('phone mode has no SMS, ringtone or audio devices pages and opens no WebSocket', async () => {
  const menuBasliklari = async (sayfa) => (await menu(sayfa).getByRole('link').allInnerTexts()).join(' | ');
  const { baglam, sayfa, sorunlar } = await pencereAc(tarayici, { genislik: 390, yukseklik: 844 });
  const soketler = [];
  sayfa.on('websocket', (w) => soketler.push(w.url()));
  await anahtarlaAc(sayfa, santral, await santral.oturumAnahtari(), { sorgu: '?yer=telefon' });
  await sayfa.waitForFunction(() => document.title === 'K.V.X. · Pano');
  assert.equal(sayfa.url(), `${santral.adres}/?yer=telefon#pano`);
  assert.equal(await sayfa.evaluate(() => sessionStorage.getItem('yer')), 'telefon');
  await metinBekle(durumCubugu(sayfa), /Ana telefon bağlı değil/);
  const basliklar = await menuBasliklari(sayfa);
  assert.match(basliklar, /Pano/);
  for (const yok of ['SMS', 'Zil sesi', 'Ses aygıtları']) assert.ok(!basliklar.includes(yok), `${yok} in ${basliklar}`);
  for (const k of ['sms', 'zil', 'sesaygit']) assert.equal(await menu(sayfa).locator(`a[href="#${k}"]`).count(), 0);
  await sayfa.reload();  // the mode stays for the session
  await metinBekle(durumCubugu(sayfa), /Ana telefon bağlı değil/);
  assert.ok(!(await menuBasliklari(sayfa)).includes('SMS'));
  assert.deepEqual(soketler, []);
  assert.deepEqual(sorunlar, []);
  await baglam.close();

  // The same menu outside phone mode has all three.
  const normal = await pencereAc(tarayici);
  await anahtarlaAc(normal.sayfa, santral, await santral.oturumAnahtari());
  await normal.sayfa.waitForFunction(() => document.title === 'K.V.X. · Pano');
  await bekle(async () => {
    const b = await menuBasliklari(normal.sayfa);
    return ['SMS', 'Zil sesi', 'Ses aygıtları'].every((s) => b.includes(s));
  }, { neden: 'menüde SMS, Zil sesi, Ses aygıtları' });
  await normal.baglam.close();
});

test('the window is served with the security headers, every file of it too', async () => {
  const beklenen = {
    'content-security-policy': "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; " +
      "media-src 'self' blob:; connect-src 'self'; font-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'",
    'x-content-type-options': 'nosniff', 'x-frame-options': 'DENY', 'referrer-policy': 'no-referrer',
    'cache-control': 'no-store', 'cross-origin-opener-policy': 'same-origin', 'cross-origin-resource-policy': 'same-origin',
  };
  const { baglam, sayfa, sorunlar } = await pencereAc(tarayici);
  const yanitlar = [];
  sayfa.on('response', (r) => { if (r.url().startsWith(santral.adres) && !new URL(r.url()).pathname.startsWith('/v1/')) yanitlar.push(r); });
  await anahtarlaAc(sayfa, santral, await santral.oturumAnahtari());
  await metinBekle(durumCubugu(sayfa), /Ana telefon bağlı değil/);
  const kok = yanitlar.find((r) => new URL(r.url()).pathname === '/');
  assert.ok(kok, 'the page itself');
  assert.equal(kok.headers()['content-type'], 'text/html; charset=utf-8');
  assert.ok(yanitlar.some((r) => r.url().endsWith('.js')) && yanitlar.some((r) => r.url().endsWith('.css')));
  for (const r of yanitlar) {
    assert.equal(r.status(), 200, r.url());
    const b = r.headers();
    for (const [ad, deger] of Object.entries(beklenen)) assert.equal(b[ad], deger, `${r.url()} ${ad}`);
  }
  assert.deepEqual(sorunlar, []);
  await baglam.close();
});
