// The window's call box beyond talking: recording a call from it, and handing an outside
// call to the AI (a FAKE realtime provider, tests/yz/sahte_openai.mjs, that answers with a
// second of 1 kHz) so that the outside party hears the AI and the window is free.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import {
  Santral, anahtarlaAc, bekle, durumCubugu, geciciKlasor, goertzel, kapat, metinBekle, pencereAc, sahteOpenaiBaslat,
  sayfayaGit, sesliTarayiciAc, tonDosyasi, uyari, wavOrnekleri,
} from './duzen.mjs';

const PENCERE_HZ = 500;  // the window's fake microphone
const TELEFON_HZ = 700;  // phone 1001
const YZ_HZ = 1000;      // the fake provider's answer
const DIS_NUMARA = '05321234567';

let santral, tarayici, pencere, klasor, sahte;
const telefonlar = {};
const giden = [];  // the text messages the window sent on its link

before(async () => {
  klasor = geciciKlasor('kvx-cagri-kutusu-');
  sahte = await sahteOpenaiBaslat();
  santral = await new Santral(undefined, { ortam: { KVX_OPENAI_ADRES: sahte.adres } }).baslat();
  telefonlar[1001] = await santral.telefonEkle('1001', 'Telefon 1001');
  telefonlar[1000] = await santral.telefonEkle('1000', 'Ana', { dis_arama: true }, { ana: true });
  tarayici = await sesliTarayiciAc(tonDosyasi(klasor, PENCERE_HZ));
  pencere = await pencereAc(tarayici);
  const { sayfa } = pencere;
  sayfa.on('websocket', (ws) => ws.on('framesent', ({ payload }) => {
    if (typeof payload === 'string') giden.push(JSON.parse(payload));
  }));
  await anahtarlaAc(sayfa, santral, await santral.oturumAnahtari(), { sayfaAdi: 'gorusmeler' });
  await metinBekle(durumCubugu(sayfa), /Bu bilgisayar: 1002 · hazır/, 'pencerenin telefonu hazır');
});
after(() => kapat(tarayici, ...Object.values(telefonlar), santral, sahte));

const durum = () => santral.api('durum');
const cagriKutusu = (s) => s.locator('.cagri-kutusu');
const kutuDugmesi = (s, ad) => cagriKutusu(s).getByRole('button', { name: ad, exact: true });
const sesAcik = (s) => s.evaluate(() => window.kvxSes.acik);
const gidenSon = (t) => giden.filter((m) => m.t === t).at(-1);

// The phone's messages from now on that pass `suzgec`, waited for.
function sonrakiMesaj(t) {
  const once = t.mesajlar().length;
  return (suzgec, neden) => bekle(() => t.mesajlar().slice(once).find(suzgec), { neden });
}

// The window dials `hedef` from its keypad; resolves once it talks.
async function pencereArar(sayfa, hedef) {
  await sayfayaGit(sayfa, 'gorusmeler');
  await sayfa.locator('#tus-ekran').fill(hedef);
  await sayfa.locator('#tus-ara').click();
}

async function bosta(sayfa) {
  await bekle(async () => !(await sesAcik(sayfa)), { neden: 'ses kapandı' });
  await metinBekle(sayfa.locator('#sayfa'), /Görüşme yok/, 'görüşme kutusu boş');
  await bekle(async () => (await durum()).cagrilar.length === 0, { neden: 'santralde görüşme kalmadı' });
}

// The power of `hz` in 100 ms pieces of `ornekler`.
const parcalar = (ornekler, hz) => Array.from({ length: Math.floor(ornekler.length / 1600) },
  (_, i) => goertzel(ornekler.subarray(i * 1600, (i + 1) * 1600), hz));

test('recording from the call box: the exchange records both sides until told to stop; the phone is told', async () => {
  const { sayfa, sorunlar } = pencere;
  const t = telefonlar[1001];
  t.yaz(`ton ${TELEFON_HZ}`);
  const calar = sonrakiMesaj(t);
  await pencereArar(sayfa, '1001');
  const { cagri: no } = await calar((m) => m.t === 'caliyor', '1001 çalıyor');
  t.yaz(`cevapla ${no}`);
  await metinBekle(cagriKutusu(sayfa), /görüşmede/, 'görüşmede');
  // An internal party: nothing to hand to the AI. Listening to ringtones waits for the call's end.
  assert.equal(await kutuDugmesi(sayfa, 'AI\'ya devret').count(), 0);
  await sayfayaGit(sayfa, 'zil');
  for (const d of await sayfa.getByRole('button', { name: '▶ Dinle' }).all()) assert.equal(await d.isDisabled(), true);
  await sayfayaGit(sayfa, 'gorusmeler');

  const klasorKayit = path.join(santral.veri, 'kayitlar');
  // A recording is written under a temporary name and takes its own when the call ends.
  const dosyalar = (son) => (fs.existsSync(klasorKayit) ? fs.readdirSync(klasorKayit).filter((d) => d.endsWith(son)) : []);
  assert.deepEqual(dosyalar(''), []);
  const acildi = sonrakiMesaj(t);
  const bas = Date.now();
  await kutuDugmesi(sayfa, 'Kaydet').click();
  assert.deepEqual(gidenSon('kaydet'), { t: 'kaydet', cagri: no });
  await acildi((m) => m.t === 'kayit' && m.cagri === no && m.durum === 'acik', '1001: kayıt açık');
  await kutuDugmesi(sayfa, 'Kaydı durdur').waitFor();
  await metinBekle(cagriKutusu(sayfa), /kaydediliyor/, 'kaydediliyor notu');
  const [yaziliyor] = await bekle(() => dosyalar('.wav.yaziliyor').length === 1 && dosyalar('.wav.yaziliyor'), { neden: 'kayıt dosyası' });
  assert.ok(yaziliyor.includes(no), yaziliyor);
  const dosya = yaziliyor.slice(0, -'.yaziliyor'.length);
  await new Promise((r) => setTimeout(r, 2000));  // two seconds of the call recorded

  const durdu = sonrakiMesaj(t);
  await kutuDugmesi(sayfa, 'Kaydı durdur').click();
  assert.deepEqual(gidenSon('kaydi_durdur'), { t: 'kaydi_durdur', cagri: no });
  await durdu((m) => m.t === 'kayit' && m.cagri === no && m.durum === 'kapali', '1001: kayıt kapalı');
  const son = Date.now();
  await kutuDugmesi(sayfa, 'Kaydet').waitFor();
  assert.equal(await cagriKutusu(sayfa).getByText('kaydediliyor').count(), 0);
  await new Promise((r) => setTimeout(r, 2000));  // two seconds of the call not recorded

  await kutuDugmesi(sayfa, 'Kapat').click();
  await bosta(sayfa);
  // The file holds both sides, and no more than the time between the two presses.
  await bekle(() => dosyalar('').length === 1 && dosyalar('.wav')[0] === dosya, { neden: 'kayıt kapandı' });
  const ornekler = wavOrnekleri(path.join(klasorKayit, dosya));
  const saniye = ornekler.length / 16000;
  assert.ok(saniye <= (son - bas) / 1000 + 1, `kayıt ${saniye} s, düğmeler arası ${(son - bas) / 1000} s`);
  const orta = ornekler.subarray(8000, ornekler.length - 8000);
  for (const hz of [PENCERE_HZ, TELEFON_HZ]) assert.ok(goertzel(orta, hz) > 1e-4, `${hz} Hz gücü ${goertzel(orta, hz)}`);
  const liste = await santral.api('dosyalar?tur=kayitlar');
  assert.ok(JSON.stringify(liste).includes(dosya), JSON.stringify(liste));
  assert.deepEqual(sorunlar, []);
});

test('"AI\'ya devret": refused with the exchange\'s reason, then the outside party is left with the AI', async () => {
  const { sayfa, sorunlar } = pencere;
  const ana = telefonlar[1000];
  await santral.api('izin', { id: '1002', izin: { dis_arama: true } });
  const gsm = sonrakiMesaj(ana);
  await pencereArar(sayfa, DIS_NUMARA);
  const { cagri: no } = await gsm((m) => m.t === 'gsm_ara', 'ana telefon arıyor');
  await metinBekle(cagriKutusu(sayfa), /görüşmede/, 'dış görüşme bağlandı');
  ana.yaz(`ton ${TELEFON_HZ}`);
  const devret = kutuDugmesi(sayfa, 'AI\'ya devret');
  await devret.waitFor();
  // Only while talking: held, the button goes.
  await sayfa.locator(`[data-cagri="${no}"]`).getByRole('button', { name: 'Beklet' }).click();
  await metinBekle(cagriKutusu(sayfa), /beklemede/, 'beklemede');
  assert.equal(await devret.count(), 0);
  await sayfa.locator(`[data-cagri="${no}"]`).getByRole('button', { name: 'Devam' }).click();
  await devret.waitFor();

  // Each refusal shows the exchange's words and the call goes on.
  const retler = [
    { ayar: null, hata: 'Retell ajan kimliği (agent_id) girilmemiş' },
    { ayar: { yapay_zeka: { saglayici: 'openai' } }, hata: 'ChatGPT anahtarı girilmemiş (pencerede Yapay zekâ sayfası)' },
  ];
  for (const r of retler) {
    if (r.ayar) await santral.api('ayar', r.ayar);
    await devret.click();
    assert.deepEqual(gidenSon('yz_devret'), { t: 'yz_devret', cagri: no });
    await metinBekle(uyari(sayfa), new RegExp(`^${r.hata.replace(/[()]/g, '\\$&')}$`), r.hata);
    await metinBekle(cagriKutusu(sayfa), /görüşmede/, 'görüşme sürüyor');
    assert.ok((await durum()).cagrilar.find((c) => c.no === no).bacaklar.some((b) => b.id === '1002' && b.durum === 'konusuyor'));
  }

  // With a key, the AI takes over. The outside party's phone records in one-second pieces
  // until the AI's answer has been heard.
  await santral.api('yz_anahtar', { saglayici: 'openai', anahtar: 'sk-pencere-deneme' });
  const parca = (i) => path.join(klasor, `dis-${i}.wav`);
  let i = 0;
  ana.yaz(`kaydet ${parca(i)}`);
  await devret.click();
  await metinBekle(uyari(sayfa), /^Görüşme AI'ya devredildi$/, 'devredildi uyarısı');
  await metinBekle(sayfa.locator('#sayfa'), /Görüşme yok/, 'pencerede görüşme yok');
  await bekle(async () => !(await sesAcik(sayfa)), { neden: 'pencerenin sesi kapandı' });
  const bacaklar = (await durum()).cagrilar.find((c) => c.no === no).bacaklar;
  assert.ok(!bacaklar.some((b) => b.id === '1002'), JSON.stringify(bacaklar));

  const duyulan = await bekle(async () => {
    ana.yaz(`kaydet ${parca(++i)}`);
    const o = [];
    for (let k = 0; k < i; k++) if (fs.existsSync(parca(k))) o.push(...wavOrnekleri(parca(k)));
    const yz = parcalar(Int16Array.from(o), YZ_HZ);
    return yz.filter((g) => g > 1e-3).length >= 5 && Int16Array.from(o);
  }, { neden: 'dış taraf yapay zekâyı duydu', aralik: 1000 });
  ana.yaz('kaydet');
  // Where the AI speaks, the window's microphone is no longer in the call.
  const yz = parcalar(duyulan, YZ_HZ), pen = parcalar(duyulan, PENCERE_HZ);
  const yzParcalari = yz.map((g, k) => [g, pen[k]]).filter(([g]) => g > 1e-3);
  console.log(`dış taraf: ${yz.length} parçanın ${yzParcalari.length} tanesinde 1 kHz (en çok ${Math.max(...yz).toExponential(2)}), ` +
    `öncesinde pencerenin sesi ${Math.max(...pen).toExponential(2)}`);
  assert.ok(yzParcalari.every(([, p]) => p < 1e-5), JSON.stringify(yzParcalari));
  // The fake provider was reached with the stored key and hears the outside party.
  assert.ok(sahte.hata.some((l) => l.startsWith('istek ') && l.includes('Bearer sk-pencere-deneme')), sahte.hata.join('\n'));
  await bekle(() => sahte.olaylar().some((o) => o.type === 'input_audio_buffer.append'), { neden: 'yapay zekâya ses gitti' });

  ana.yaz(`gsm_durum ${no} bitti`);
  await bekle(async () => (await durum()).cagrilar.length === 0, { neden: 'dış görüşme bitti' });
  assert.deepEqual(sorunlar, []);
});
