// The agents' keys in the window and the audit trail on the security page: a key made on
// the AI page is shown once, opens MCP and is revoked from the same list; the security page
// lists who did what, newest first, at the desktop and the phone size. Names that look like
// markup stay text.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';
import {
  Santral, anahtarlaAc, bekle, durumCubugu, ekranKlasoru, kapat, metinBekle, pencereAc, sayfayaGit, tarayiciAc,
} from './duzen.mjs';

const AD = '<b>Asistan</b> & <i>x</i>';

let santral, tarayici;
before(async () => {
  santral = await new Santral().baslat();
  tarayici = await tarayiciAc();
});
after(() => kapat(tarayici, santral));

// One MCP call with `anahtar`: the HTTP status.
async function mcpDurumu(anahtar) {
  const r = await fetch(`${santral.adres}/mcp`, {
    method: 'POST', headers: { Authorization: `Bearer ${anahtar}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'tools/call', params: { name: 'durum', arguments: {} } }),
  });
  await r.text();
  return r.status;
}

test('an agent key is made, shown once, used, listed on the security page and revoked', async () => {
  const { sayfa, baglam, sorunlar } = await pencereAc(tarayici);
  await anahtarlaAc(sayfa, santral, await santral.oturumAnahtari());
  await metinBekle(durumCubugu(sayfa), /Ana telefon bağlı değil/);
  await sayfayaGit(sayfa, 'yz');
  const bolum = sayfa.locator('#sayfa');
  await metinBekle(bolum, /Henüz ajan anahtarı yok/);
  assert.doesNotMatch(await bolum.innerText(), /yonetim\.jeton/, 'the owner is no longer told to hand out the token');

  await bolum.getByLabel('Yeni asistanın adı').fill(AD);
  await bolum.getByRole('button', { name: 'Anahtar oluştur' }).click();
  const kutu = sayfa.getByRole('dialog');
  await kutu.waitFor();
  const anahtar = await kutu.getByLabel(`${AD} için ajan anahtarı`).inputValue();
  assert.match(anahtar, /^kvxa_[A-Za-z0-9_-]{43}$/);
  assert.equal(await kutu.locator('b, i').count(), 0, 'the name is text in the box');
  await kutu.getByRole('button', { name: 'Kapat' }).first().click();
  await kutu.waitFor({ state: 'detached' });

  const liste = sayfa.locator('#ajan-listesi');
  await metinBekle(liste, new RegExp(AD.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')));
  assert.equal(await liste.locator('b, i').count(), 0, 'the name is text in the list');
  assert.ok(!(await sayfa.content()).includes(anahtar), 'the key is not on the page once the box is closed');
  assert.equal(await mcpDurumu(anahtar), 200);
  assert.equal((await santral.istek('ayar', undefined, anahtar)).status, 403);

  // The security page: newest first, the agent's call with its name, the owner's act.
  for (const [genislik, yukseklik] of [[1280, 800], [390, 844]]) {
    await sayfa.setViewportSize({ width: genislik, height: yukseklik });
    await sayfayaGit(sayfa, 'guvenlik');
    const tablo = sayfa.locator('#denetim');
    await metinBekle(tablo, /MCP durum/);
    const satirlar = await tablo.locator('tbody tr').evaluateAll((l) => l.map((tr) => [...tr.cells].map((td) => td.innerText.trim())));
    const metin = (satir) => satir.join(' | ');
    assert.match(metin(satirlar[0]), /Asistan.*<b>Asistan<\/b> & <i>x<\/i>.*MCP durum.*Tamam/s, metin(satirlar[0]));
    assert.match(metin(satirlar[1]), /Sahip.*ajan anahtarı oluşturma: <b>Asistan<\/b> & <i>x<\/i>.*Tamam/s, metin(satirlar[1]));
    assert.equal(await tablo.locator('tbody b, tbody i').count(), 0, 'outside text is never markup');
    // Readable: no part of the page wider than the window, every record's text on screen.
    const tasma = await sayfa.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
    assert.ok(tasma <= 0, `${genislik}px: the page is ${tasma}px wider than the window`);
    const hucre = await tablo.locator('tbody tr').first().locator('td').nth(2).boundingBox();
    assert.ok(hucre.x >= 0 && hucre.x + hucre.width <= genislik, `${genislik}px: the record's text is inside the window`);
    await tablo.scrollIntoViewIfNeeded();
    await sayfa.screenshot({ path: path.join(ekranKlasoru(), `guvenlik-denetim-${genislik}x${yukseklik}.png`) });
  }
  await sayfa.setViewportSize({ width: 1280, height: 800 });

  // Revoked from the list, after a question.
  await sayfayaGit(sayfa, 'yz');
  await sayfa.getByRole('button', { name: `${AD} anahtarını iptal et` }).click();
  await sayfa.getByRole('dialog').getByRole('button', { name: 'İptal et' }).click();
  await metinBekle(bolum, /Henüz ajan anahtarı yok/);
  assert.equal(await mcpDurumu(anahtar), 401);
  await bekle(async () => (await santral.api('denetim?n=1'))[0]?.ne === `ajan anahtarı iptali: ${AD}`, { neden: 'iptal denetimde' });
  assert.deepEqual(sorunlar, []);
  await baglam.close();
});
