// Adding a phone from the window: the pairing box's QR code carries a link a phone pairs
// with, the waiting phone shows up, the approval box admits it. Data from phones is shown
// as text, never run as markup.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import {
  Santral, Telefon, anahtarlaAc, bekle, gecmisSatirlari, kapat, metinBekle, pencereAc, qrOku, sayfayaGit,
  tarayiciAc, uyari, veriHazirla,
} from './duzen.mjs';

const IMLI = '<img src=x onerror=alert(1)>';
const IMLI_GECMIS = '<img src=y onerror=alert(2)>';
// No blanks (the simulator's command splits at them) and within the exchange's 32 bytes.
const IMLI_OPERATOR = '<img/src=z/onerror=alert(3)>';

let santral, tarayici;
const telefonlar = [];
before(async () => {
  const v = veriHazirla({ gecmis: gecmisSatirlari(5, (i) => (i === 4 ? { yon: 'gelen', kimden: IMLI_GECMIS, ad: IMLI_GECMIS } : {})) });
  santral = await new Santral(v.veri).baslat();
  tarayici = await tarayiciAc();
});
after(() => kapat(tarayici, ...telefonlar, santral));

test('a phone pairs with the link of the QR code in the pairing box and is approved in the approval box', async (t) => {
  const { baglam, sayfa, sorunlar } = await pencereAc(tarayici);
  await anahtarlaAc(sayfa, santral, await santral.oturumAnahtari(), { sayfaAdi: 'cihazlar' });
  await sayfa.getByRole('button', { name: 'Cihaz ekle (QR)' }).click();
  const kutu = sayfa.getByRole('dialog');
  await kutu.waitFor();
  await metinBekle(kutu, /Kod \d+:\d\d dk daha geçerli, tek kullanımlık\./);

  const teklif = await santral.api('eslesme', {});
  let telefon;
  if (!teklif.adresler) {
    // No home-network address on this machine: the box says so, and the phone takes the
    // code shown in the box instead of a QR code.
    const kod = (await kutu.innerText()).match(/\b[A-Z2-7]{4}(?:[ -]?[A-Z2-7]{4}){3}\b/);
    assert.ok(kod, 'the code in groups of four');
    telefon = new Telefon(['-anahtar', `${santral.veri}/../qr.anahtar`, '-ad', 'Kutudan',
      '-adres', `127.0.0.1:${santral.cihazKapisi}`, '-kod', kod[0].replace(/[ -]/g, ''), '-parmak', santral.parmak]);
    t.diagnostic('no private address: paired with the code, the QR code was not read');
  } else {
    const svg = await kutu.locator('.qr svg').first().evaluate((e) => e.outerHTML);
    const link = qrOku(svg);
    assert.match(link, /^vemtar-santral:\/\/esle\?a=[^&]+&k=[A-Z2-7]+&p=[\w-]{43}$/);
    assert.ok(link.includes(`p=${santral.parmak}`));
    // The code in the QR code is the one the box shows.
    const kod = new URL(link.replace('vemtar-santral:', 'http:')).searchParams.get('k');
    assert.ok((await kutu.innerText()).replace(/[ -]/g, '').includes(kod), 'the box shows the QR code\'s code');
    telefon = new Telefon(['-anahtar', `${santral.veri}/../qr.anahtar`, '-ad', 'Kutudan', '-link', link]);
  }
  telefonlar.push(telefon);
  const { sozcukler } = await telefon.kimlik();

  // The box closes itself, the devices page shows the waiting phone with its check words.
  await kutu.waitFor({ state: 'detached' });
  await metinBekle(uyari(sayfa), /Telefon bağlandı\. Sözcükleri karşılaştırıp onaylayın\./);
  assert.equal(await sayfa.evaluate(() => location.hash), '#cihazlar');
  await sayfa.getByText('Kutudan').first().waitFor();
  for (const s of sozcukler.split(/\s+/).filter(Boolean)) await sayfa.getByText(s).first().waitFor();

  await sayfa.getByRole('button', { name: 'Sözcükler aynı, onayla' }).click();
  const onay = sayfa.getByRole('dialog');
  await onay.waitFor();
  await onay.getByRole('textbox').first().waitFor();
  // The first free number other than 1002, "Dışarıyı arayabilir (yurt içi)" ticked.
  assert.equal(await onay.getByLabel(/numara|dahili/i).first().inputValue(), '1001');
  assert.ok(await onay.getByLabel('Dışarıyı arayabilir (yurt içi)').isChecked());
  await onay.getByRole('button', { name: /onayla|kaydet|tamam/i }).last().click();
  await onay.waitFor({ state: 'detached' });

  await telefon.mesajBekle((m) => m.t === 'hosgeldin' && m.id === '1001');
  const cihaz = (await santral.api('durum')).cihazlar.find((c) => c.id === '1001');
  assert.deepEqual([cihaz.ad, cihaz.bagli, cihaz.izin.dis_arama], ['Kutudan', true, true]);
  // The devices table shows it connected: its row holds the number and the name, and it
  // left the waiting list.
  const satir = sayfa.getByRole('row').filter({ hasText: '1001' }).filter({ hasText: 'Kutudan' });
  await satir.first().waitFor();
  await metinBekle(satir.first(), /Bağlı(?! değil)/, 'satırda bağlı');
  await bekle(async () => (await sayfa.getByRole('button', { name: 'Sözcükler aynı, onayla' }).count()) === 0,
    { neden: 'bekleyenlerden çıktı' });
  assert.deepEqual(sorunlar, []);
  await baglam.close();
});

test('names and numbers that come from phones are shown as text', async () => {
  const { baglam, sayfa, sorunlar } = await pencereAc(tarayici);
  await anahtarlaAc(sayfa, santral, await santral.oturumAnahtari(), { sayfaAdi: 'cihazlar' });

  // A waiting phone that calls itself markup, then the same name approved; a main phone
  // whose SIM line reports markup as its operator.
  const bekleyen = await santral.bekleyenTelefon({ ad: IMLI });
  telefonlar.push(bekleyen);
  await sayfa.getByText(IMLI).first().waitFor();
  await santral.api('onayla', { parmak: bekleyen.parmak, id: '1003', ad: IMLI, ana: false, izin: { dis_arama: true } });
  const ana = await santral.bekleyenTelefon({ ad: 'Ana' });
  telefonlar.push(ana);
  await santral.api('onayla', { parmak: ana.parmak, id: '1000', ad: 'Ana', ana: true, izin: { dis_arama: true } });
  await ana.mesajBekle((m) => m.t === 'hosgeldin');
  ana.yaz(`hatlar 1:${IMLI_OPERATOR}:05320000000`);
  await bekle(async () => (await santral.api('durum')).hatlar?.length > 0, { neden: 'hatlar bildirildi' });

  // Settings changed behind the window's back reach it when it loads them again.
  await sayfa.reload();
  const sayfaIcinde = sayfa.locator('#sayfa');
  await sayfa.getByRole('row').filter({ hasText: IMLI }).first().waitFor();
  await sayfayaGit(sayfa, 'pano');
  await sayfaIcinde.getByText(IMLI).first().waitFor();
  await sayfaIcinde.getByText(IMLI_OPERATOR).first().waitFor();
  await sayfayaGit(sayfa, 'gecmis');
  await sayfaIcinde.getByText(IMLI_GECMIS).first().waitFor();
  // Nothing of it became an element.
  assert.equal(await sayfa.locator('img[src="x"], img[src="y"], img[src="z"]').count(), 0);
  assert.deepEqual(sorunlar, []);
  await baglam.close();
});
