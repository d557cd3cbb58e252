// The window's own phone against a live exchange and simulated phones: the link, calls in
// both directions with real audio (a fake microphone playing a tone, the phones recording
// what they hear), the incoming-call box and its ringtone, hold, mute, transfer, park,
// three-way calls, pick-up and a restart of the exchange under the window.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';
import {
  Santral, anahtarlaAc, bekle, durumCubugu, geciciKlasor, goertzel, kapat, metinBekle, pencereAc, sayfayaGit,
  sesliTarayiciAc, tonDosyasi,
} from './duzen.mjs';

const PENCERE_HZ = 1000;  // the window's fake microphone
const HZ = { 1001: 700, 1003: 1300 };

let santral, tarayici, pencere, klasor;
const telefonlar = {};
const giden = [];  // what the window sent on its link: {zaman, metin} or {zaman, bayt}
const alinan = [];  // the messages the window received

before(async () => {
  klasor = geciciKlasor('kvx-telefon-ses-');
  santral = await new Santral().baslat();
  for (const id of ['1001', '1003']) telefonlar[id] = await santral.telefonEkle(id, `Telefon ${id}`);
  telefonlar[1000] = await santral.telefonEkle('1000', 'Ana', { dis_arama: true, sms: true }, { ana: true });
  tarayici = await sesliTarayiciAc(tonDosyasi(klasor, PENCERE_HZ));
  pencere = await pencereAc(tarayici);
  const { sayfa } = pencere;
  // Every oscillator the window starts, with the context it plays in.
  await sayfa.addInitScript(() => {
    window.kvxOsilatorler = [];
    const bas = OscillatorNode.prototype.start;
    OscillatorNode.prototype.start = function (...a) {
      window.kvxOsilatorler.push({ hz: this.frequency.value, tip: this.type, oran: this.context.sampleRate, cikis: this.context.sinkId ?? '' });
      return bas.apply(this, a);
    };
  });
  sayfa.on('websocket', (ws) => {
    ws.on('framesent', ({ payload }) => {
      giden.push(typeof payload === 'string' ? { zaman: Date.now(), metin: JSON.parse(payload) } : { zaman: Date.now(), bayt: Buffer.from(payload) });
    });
    ws.on('framereceived', ({ payload }) => { if (typeof payload === 'string') alinan.push(JSON.parse(payload)); });
  });
  await anahtarlaAc(sayfa, santral, await santral.oturumAnahtari(), { sayfaAdi: 'gorusmeler' });
  await metinBekle(durumCubugu(sayfa), /Bu bilgisayar: 1002 · hazır/, 'pencerenin telefonu hazır');
});
after(() => kapat(tarayici, ...Object.values(telefonlar), santral));

const sayac = (s) => s.evaluate(() => ({ gelen: window.kvxSes.gelen, giden: window.kvxSes.giden, acik: window.kvxSes.acik }));
const osilatorler = (s) => s.evaluate(() => window.kvxOsilatorler.slice());
const durum = () => santral.api('durum');
const cagriKutusu = (s) => s.locator('.cagri-kutusu');
const gidenMesajlar = (t) => giden.filter((g) => g.metin && g.metin.t === t).map((g) => g.metin);

// The phone's next message that passes `suzgec`, after the ones it has already had.
function sonrakiMesaj(t) {
  const once = t.mesajlar().length;
  return (suzgec, neden) => bekle(() => t.mesajlar().slice(once).find(suzgec), { neden });
}

// What `t` hears for `ms` milliseconds: its recording's samples.
const dinle = (t, ms, ad) => t.dinle(ms, path.join(klasor, `${ad}.wav`));

// The window talks to nobody, shows no call and has closed its audio.
async function bosta(sayfa) {
  await bekle(async () => !(await sayac(sayfa)).acik, { neden: 'ses kapandı' });
  await metinBekle(sayfa.locator('#sayfa'), /Görüşme yok/, 'görüşme kutusu boş');
  await bekle(async () => (await durum()).cagrilar.length === 0, { neden: 'santralde görüşme kalmadı' });
}

// `t` calls the window; resolves with the call id once the window rings.
async function pencereyiAra(sayfa, t) {
  const m = sonrakiMesaj(t);
  t.yaz('ara 1002');
  const c = await m((x) => x.t === 'cagri', `${t.id} aradı`);
  await metinBekle(sayfa.locator('.kutu'), /Gelen arama[\s\S]*İÇ ARAMA[\s\S]*dahili /, 'gelen arama kutusu');
  return c.cagri;
}

async function cevaplaVeKonus(sayfa) {
  await sayfa.getByRole('button', { name: 'Cevapla', exact: true }).click();
  await metinBekle(cagriKutusu(sayfa), /görüşmede/, 'görüşmede');
}

test('the window dials a phone; each hears the other; mute sends silent frames; the window hangs up', async () => {
  const { sayfa, sorunlar } = pencere;
  const t = telefonlar[1001];
  const m = sonrakiMesaj(t);
  await sayfa.locator('#tus-ekran').fill('1001');
  await sayfa.locator('#tus-ara').click();
  const cal = await m((x) => x.t === 'caliyor', '1001 çalıyor');
  await metinBekle(cagriKutusu(sayfa), /aranıyor/, 'aranıyor');
  // The ringback plays on its own context meanwhile (425 Hz).
  assert.ok((await osilatorler(sayfa)).some((o) => o.hz === 425 && o.oran !== 16000));
  t.yaz(`ton ${HZ[1001]}`);
  t.yaz(`cevapla ${cal.cagri}`);
  await metinBekle(cagriKutusu(sayfa), /görüşmede/, 'görüşmede');

  // The window receives the phone's audio at the full rate.
  await metinBekle(sayfa.locator('#ses-kalitesi'), /^iyi · \d+ paket\/sn · yerel \(bu bilgisayarda kalır\)$/, 'ses iyi');
  const once = await sayac(sayfa);
  await new Promise((r) => setTimeout(r, 2000));
  const sonra = await sayac(sayfa);
  console.log(`pencere: 2 s içinde alınan ${sonra.gelen - once.gelen}, gönderilen ${sonra.giden - once.giden} çerçeve`);
  assert.ok(sonra.gelen - once.gelen > 50 && sonra.giden - once.giden > 50, JSON.stringify([once, sonra]));

  // The phone hears the window's microphone tone.
  const duyulan = await dinle(t, 1500, 'pencereden');
  const ton = goertzel(duyulan, PENCERE_HZ);
  assert.ok(ton > 1e-3 && ton > 20 * goertzel(duyulan, 1500), `1000 Hz gücü ${ton}`);

  // Muted: frames keep flowing, every sample zero; the phone hears silence.
  await sayfa.getByRole('button', { name: 'Sessiz', exact: true }).click();
  await sayfa.getByRole('button', { name: 'Sesi aç', exact: true }).waitFor();
  const sessizBas = Date.now() + 200;
  const sessiz = await dinle(t, 1500, 'sessiz');
  const sessizCerceveler = giden.filter((g) => g.bayt && g.zaman > sessizBas && g.zaman < sessizBas + 1000);
  assert.ok(sessizCerceveler.length >= 40, `1 s içinde ${sessizCerceveler.length} çerçeve`);
  const jeton = alinan.filter((x) => x.jeton && (x.t === 'cagri' || x.t === 'baglandi')).at(-1).jeton;
  for (const g of sessizCerceveler) {
    assert.equal(g.bayt.length, 644);
    assert.equal(g.bayt.readUInt32BE(0), jeton);
    assert.equal(g.bayt.subarray(4).every((b) => b === 0), true);
  }
  assert.ok(goertzel(sessiz.subarray(8000), PENCERE_HZ) < 1e-6, `sessizde 1000 Hz gücü ${goertzel(sessiz.subarray(8000), PENCERE_HZ)}`);
  await sayfa.getByRole('button', { name: 'Sesi aç', exact: true }).click();
  // Unmuted, the tone is heard again; on a loaded machine the browser's capture may lag a while.
  await bekle(async () => goertzel((await dinle(t, 1500, 'sesli')).subarray(8000), PENCERE_HZ) > 1e-3,
    { neden: 'ses açılınca 1000 Hz duyuldu', sure: 30_000 });

  const bitti = sonrakiMesaj(t);
  await cagriKutusu(sayfa).getByRole('button', { name: 'Kapat', exact: true }).click();
  await bitti((x) => x.t === 'bitti', '1001 bitti');
  await bosta(sayfa);
  assert.deepEqual(sorunlar, []);
});

test('a phone calls the window: the box and the classic chime; answer, hold and resume; the phone hangs up', async () => {
  const { sayfa, sorunlar } = pencere;
  const t = telefonlar[1001];
  const oscOnce = (await osilatorler(sayfa)).length;
  const no = await pencereyiAra(sayfa, t);
  await sayfa.locator('.kutu').getByText('Telefon 1001').waitFor();
  // The chosen ringtone is missing: the classic double chime plays, on a context of its
  // own (not the call's 16 kHz one) and on the default output.
  const zil = await bekle(async () => {
    const o = (await osilatorler(sayfa)).slice(oscOnce);
    return o.length >= 2 && o;
  }, { neden: 'zil çalıyor' });
  assert.deepEqual(zil.slice(0, 2).map((o) => [o.hz, o.tip]), [[660, 'sine'], [880, 'sine']]);
  assert.ok(zil.every((o) => o.oran !== 16000 && o.cikis === ''), JSON.stringify(zil));
  // Escape does not dismiss an incoming call.
  await sayfa.keyboard.press('Escape');
  assert.equal(await sayfa.locator('.kutu').count(), 1);

  await cevaplaVeKonus(sayfa);
  assert.equal(await sayfa.locator('.kutu').count(), 0);
  const sonZil = (await osilatorler(sayfa)).length;
  await new Promise((r) => setTimeout(r, 3000));  // more than the chime's 2.5 s period
  assert.equal((await osilatorler(sayfa)).length, sonZil, 'the chime stopped at the answer');

  const m = sonrakiMesaj(t);
  await sayfa.locator(`[data-cagri="${no}"]`).getByRole('button', { name: 'Beklet' }).click();
  await m((x) => x.t === 'bekletme' && x.bekletme === true, 'beklemeye alındı');
  await metinBekle(cagriKutusu(sayfa), /beklemede/, 'beklemede');
  const m2 = sonrakiMesaj(t);
  await sayfa.locator(`[data-cagri="${no}"]`).getByRole('button', { name: 'Devam' }).click();
  await m2((x) => x.t === 'bekletme' && !x.bekletme, 'devam edildi');
  await metinBekle(cagriKutusu(sayfa), /görüşmede/, 'görüşmede yeniden');

  t.yaz(`kapat ${no}`);
  await bosta(sayfa);
  assert.deepEqual(sorunlar, []);
});

test('transfer: straight to a park slot, and after a consultation to another phone', async () => {
  const { sayfa, sorunlar } = pencere;
  const [a, b] = [telefonlar[1001], telefonlar[1003]];

  // Direct to park slot 71.
  await pencereyiAra(sayfa, a);
  await cevaplaVeKonus(sayfa);
  await sayfa.getByRole('button', { name: 'Aktar…' }).first().click();
  const kutu = sayfa.locator('.kutu');
  await kutu.getByText('Bekleme yerleri').waitFor();
  await kutu.locator('[data-hedef="71"]').waitFor();
  await kutu.getByText('Doğrudan aktar').click();
  await kutu.locator('[data-hedef="71"]').click();
  await bekle(async () => (await durum()).cagrilar.some((c) => c.tur === 'park' && c.yer === '71'), { neden: '71 dolu' });
  await bekle(async () => !(await sayac(sayfa)).acik, { neden: 'pencere serbest' });
  assert.ok(gidenMesajlar('aktar').some((x) => x.hedef === '71' && x.hat === 1));
  // The parked caller comes back to the window from the park page.
  await sayfayaGit(sayfa, 'bekleme');
  await sayfa.getByRole('button', { name: 'Bu bilgisayarda al' }).click();
  await bekle(async () => {
    const c = (await durum()).cagrilar;
    return c.length === 1 && c[0].tur !== 'park' && c[0].bacaklar.filter((x) => x.durum === 'konusuyor').length === 2;
  }, { neden: 'parktaki arayan pencereyle konuşuyor' });
  await sayfayaGit(sayfa, 'gorusmeler');

  // Consult 1003 first, then complete the transfer.
  await metinBekle(cagriKutusu(sayfa), /görüşmede/, 'parktan alınan görüşme');
  await sayfa.getByRole('button', { name: 'Aktar…' }).first().click();
  const bCalar = sonrakiMesaj(b);
  await kutu.locator('[data-hedef="1003"]').click();
  const cal = await bCalar((x) => x.t === 'caliyor', '1003 çalıyor');
  b.yaz(`cevapla ${cal.cagri}`);
  await sayfa.getByText('Sizde beklemede').waitFor();
  const tamam = sayfa.getByRole('button', { name: 'Aktarmayı tamamla' }).first();
  await bekle(() => tamam.isEnabled(), { neden: 'danışma bağlandı' });
  await tamam.click();
  await bekle(async () => {
    const c = (await durum()).cagrilar;
    return c.length === 1 && ['1001', '1003'].every((id) => c[0].bacaklar.some((x) => x.id === id && x.durum === 'konusuyor')) &&
      !c[0].bacaklar.some((x) => x.id === '1002');
  }, { neden: '1001 ile 1003 konuşuyor' });
  await bekle(async () => !(await sayac(sayfa)).acik, { neden: 'pencere serbest' });
  const c = (await durum()).cagrilar[0];
  a.yaz(`kapat ${c.no}`);
  await bosta(sayfa);
  assert.deepEqual(sorunlar, []);
});

test('three-way call: each party hears the other two', async () => {
  const { sayfa, sorunlar } = pencere;
  const [a, b] = [telefonlar[1001], telefonlar[1003]];
  a.yaz(`ton ${HZ[1001]}`);
  b.yaz(`ton ${HZ[1003]}`);
  await pencereyiAra(sayfa, a);
  await cevaplaVeKonus(sayfa);
  await sayfa.getByRole('button', { name: 'Konferans' }).first().click();
  const kutu = sayfa.locator('.kutu');
  await kutu.getByText('Şubeler').waitFor();
  assert.equal(await kutu.getByText('Bekleme yerleri').count(), 0);
  const bCalar = sonrakiMesaj(b);
  await kutu.locator('[data-hedef="1003"]').click();
  const cal = await bCalar((x) => x.t === 'caliyor', '1003 çalıyor');
  b.yaz(`cevapla ${cal.cagri}`);
  const birlestir = sayfa.getByRole('button', { name: 'Birleştir' }).first();
  await bekle(() => birlestir.isEnabled(), { neden: 'danışma bağlandı' });
  await birlestir.click();
  await bekle(async () => {
    const c = (await durum()).cagrilar;
    return c.length === 1 && c[0].bacaklar.filter((x) => x.durum === 'konusuyor').length === 3;
  }, { neden: 'üç kişi tek görüşmede' });
  await metinBekle(cagriKutusu(sayfa), /görüşmede/, 'pencere görüşmede');
  assert.equal(await sayfa.getByText('Sizde beklemede').count(), 0);

  const [duyA, duyB] = await Promise.all([dinle(a, 1500, 'uclu-a'), dinle(b, 1500, 'uclu-b')]);
  const guc = (o, hz) => goertzel(o.subarray(4000), hz);
  assert.ok(guc(duyA, PENCERE_HZ) > 1e-4 && guc(duyA, HZ[1003]) > 1e-4, `1001: ${guc(duyA, PENCERE_HZ)} ${guc(duyA, HZ[1003])}`);
  assert.ok(guc(duyB, PENCERE_HZ) > 1e-4 && guc(duyB, HZ[1001]) > 1e-4, `1003: ${guc(duyB, PENCERE_HZ)} ${guc(duyB, HZ[1001])}`);
  await metinBekle(sayfa.locator('#ses-kalitesi'), /^iyi/, 'pencere iki sesi alıyor');

  await cagriKutusu(sayfa).getByRole('button', { name: 'Kapat', exact: true }).click();
  const kalan = (await durum()).cagrilar[0];
  await bekle(async () => !(await sayac(sayfa)).acik, { neden: 'pencere ayrıldı' });
  for (const t of [a, b]) t.yaz(`kapat ${kalan.no}`);
  await bosta(sayfa);
  a.yaz('sessiz');
  b.yaz('sessiz');
  assert.deepEqual(sorunlar, []);
});

test('"Burada aç" on a call ringing another phone picks it up without ringing here', async () => {
  const { sayfa, sorunlar } = pencere;
  const [a, b] = [telefonlar[1001], telefonlar[1003]];
  const m = sonrakiMesaj(b);
  a.yaz('ara 1003');
  const cal = await m((x) => x.t === 'caliyor', '1003 çalıyor');
  const osc = (await osilatorler(sayfa)).length;
  const satir = sayfa.locator(`[data-cagri="${cal.cagri}"]`);
  await satir.getByRole('button', { name: 'Burada aç' }).click();
  await metinBekle(cagriKutusu(sayfa), /görüşmede/, 'alınan görüşme');
  assert.deepEqual(gidenMesajlar('al').at(-1), { t: 'al', cagri: cal.cagri });
  assert.equal(await sayfa.locator('.kutu').count(), 0);
  assert.equal((await osilatorler(sayfa)).length, osc);
  await bekle(async () => {
    const c = (await durum()).cagrilar;
    return c.length === 1 && !c[0].bacaklar.some((x) => x.id === '1003') && c[0].bacaklar.filter((x) => x.durum === 'konusuyor').length === 2;
  }, { neden: '1001 pencereyle konuşuyor, 1003 çalmıyor' });
  a.yaz(`kapat ${cal.cagri}`);
  await bosta(sayfa);
  assert.deepEqual(sorunlar, []);
});

test('SMS: an incoming one alerts and counts until the page is opened; one sent goes through the main phone', async () => {
  const { sayfa, sorunlar } = pencere;
  await santral.api('izin', { id: '1002', izin: { dis_arama: true, sms: true } });
  await bekle(() => alinan.some((m) => m.t === 'izin' && m.izin?.sms), { neden: 'SMS izni geldi' });
  await sayfayaGit(sayfa, 'pano');
  telefonlar[1000].yaz('sms_gelen 1 05321112233 Selam <b>dünya</b>');
  await metinBekle(sayfa.locator('#uyari'), /^Yeni SMS · Hat 1 · 05321112233$/, 'yeni SMS uyarısı');
  await metinBekle(sayfa.locator('nav#menu a[href="#sms"]'), /SMS\s*1/, 'menüde 1 okunmamış');
  await sayfayaGit(sayfa, 'sms');
  const sayfaMetni = sayfa.locator('#sayfa');
  await metinBekle(sayfaMetni, /05321112233[\s\S]*Selam <b>dünya<\/b>[\s\S]*Gelen/, 'gelen SMS satırı');
  await metinBekle(sayfa.locator('nav#menu a[href="#sms"]'), /^SMS$/, 'sayı silindi');

  // Both fields are needed; then it is sent and shows as gone by this computer.
  await sayfa.locator('#sms-metin').fill('Merhaba');
  await sayfa.getByRole('button', { name: 'Gönder' }).click();
  await metinBekle(sayfa.locator('#uyari'), /^Numara ve mesaj gerekli$/, 'eksik alan');
  await sayfa.getByRole('button', { name: 'Cevapla' }).click();
  assert.equal(await sayfa.locator('#sms-numara').inputValue(), '05321112233');
  await sayfa.locator('#sms-metin').fill('Merhaba');
  assert.equal(await sayfa.locator('#sms-sayac').innerText(), '7 / 1000');
  await sayfa.getByRole('button', { name: 'Gönder' }).click();
  assert.deepEqual(gidenMesajlar('sms_gonder').at(-1), { t: 'sms_gonder', hat: 1, numara: '05321112233', metin: 'Merhaba' });
  await metinBekle(sayfaMetni, /→ 05321112233[\s\S]*Merhaba[\s\S]*Gitti · 1002/, 'giden SMS gitti');
  assert.deepEqual(sorunlar, []);
});

test('the alert shows outside text as text: an SMS sender holding markup makes no element', async () => {
  const { sayfa, sorunlar } = pencere;
  await sayfayaGit(sayfa, 'pano');
  telefonlar[1000].yaz('sms_gelen 1 <b>Banka</b> Merhaba');
  await metinBekle(sayfa.locator('#uyari'), /^Yeni SMS · Hat 1 · <b>Banka<\/b>$/, 'işaretli gönderenin uyarısı');
  assert.equal(await sayfa.locator('#uyari *').count(), 0);
  assert.deepEqual(sorunlar, []);
});

test('ringtones: the chosen one is kept, previewed from its notes and rings the next call', async () => {
  const { sayfa, sorunlar } = pencere;
  await sayfayaGit(sayfa, 'zil');
  const dijital = sayfa.locator('[data-zil="dijital"]');
  await dijital.getByRole('button', { name: 'Seç' }).click();
  await metinBekle(sayfa.locator('#uyari'), /^Zil sesi: Dijital$/, 'seçildi');
  await dijital.getByText('Seçili').waitFor();
  assert.equal(await sayfa.evaluate(() => localStorage.getItem('zil')), 'dijital');
  const once = (await osilatorler(sayfa)).length;
  await sayfa.locator('[data-zil="kampana"]').getByRole('button', { name: '▶ Dinle' }).click();
  await sayfa.locator('[data-zil="kampana"]').getByRole('button', { name: '■ Durdur' }).click();
  const kampana = (await osilatorler(sayfa)).slice(once);
  assert.deepEqual(kampana.map((o) => Math.round(o.hz)), [440, 1214, 2376, 554, 1529, 2992]);

  await sayfayaGit(sayfa, 'gorusmeler');
  const bas = (await osilatorler(sayfa)).length;
  const no = await pencereyiAra(sayfa, telefonlar[1001]);
  const zil = await bekle(async () => {
    const o = (await osilatorler(sayfa)).slice(bas);
    return o.length >= 3 && o;
  }, { neden: 'dijital zil' });
  assert.deepEqual(zil.slice(0, 3).map((o) => [o.hz, o.tip]), [[1400, 'square'], [1400, 'square'], [1400, 'square']]);
  await sayfa.locator('.kutu').getByRole('button', { name: 'Reddet' }).click();
  await bekle(() => telefonlar[1001].mesajlar().some((m) => m.t === 'bitti' && m.cagri === no), { neden: 'reddedildi' });
  await bosta(sayfa);
  assert.deepEqual(sorunlar, []);
});

test('a ringtone preview repeats at its interval until "■ Durdur", and only then', async () => {
  const { sayfa, sorunlar } = pencere;
  await sayfayaGit(sayfa, 'zil');
  const eski = sayfa.locator('[data-zil="eski"]');
  const once = (await osilatorler(sayfa)).length;
  await eski.getByRole('button', { name: '▶ Dinle' }).click();
  // Two bursts of 16 pulses alternating 980 and 1180 Hz, triangle; again after 3 s.
  const iki = await bekle(async () => {
    const o = (await osilatorler(sayfa)).slice(once);
    return o.length >= 64 && o;
  }, { neden: 'eski telefon ikinci kez çaldı' });
  assert.deepEqual(iki.slice(0, 32).map((o) => [o.hz, o.tip]), Array.from({ length: 32 }, (_, i) => [i % 2 ? 1180 : 980, 'triangle']));
  await eski.getByRole('button', { name: '■ Durdur' }).click();
  await eski.getByRole('button', { name: '▶ Dinle' }).waitFor();
  const durdu = (await osilatorler(sayfa)).length;
  await new Promise((r) => setTimeout(r, 3500));  // more than the 3 s interval
  assert.equal((await osilatorler(sayfa)).length, durdu, 'no round after "■ Durdur"');
  await sayfayaGit(sayfa, 'gorusmeler');
  assert.deepEqual(sorunlar, []);
});

test('the link drops under a call: the call goes, "bağlantı yok", and it is back about 3 s later', async () => {
  const { sayfa } = pencere;
  const t = telefonlar[1001];
  await pencereyiAra(sayfa, t);
  await cevaplaVeKonus(sayfa);
  // Removing the computer's device drops its link at once; the next link creates it again.
  const bas = Date.now();
  await santral.api('sil', { id: '1002' });
  await metinBekle(durumCubugu(sayfa), /Bu bilgisayar: 1002 · bağlantı yok/, 'bağlantı yok');
  const koptu = Date.now();
  await bekle(async () => !(await sayac(sayfa)).acik, { neden: 'ses kapandı' });
  await metinBekle(sayfa.locator('#sayfa'), /santrale bağlı değil/, 'görüşme kalktı');
  await metinBekle(durumCubugu(sayfa), /Bu bilgisayar: 1002 · hazır/, 'yeniden bağlandı');
  console.log(`bağlantı: koptu ${koptu - bas} ms sonra görüldü, ${Date.now() - koptu} ms sonra yeniden hazır`);
  await bekle(async () => (await durum()).cagrilar.length === 0, { neden: 'görüşme bitti' });
});

test('a stopped exchange reads "bağlantı yok"; once it is back with new keys the window ends its session and stops the link', async () => {
  const { sayfa } = pencere;
  const yeniden = [];
  sayfa.on('websocket', () => yeniden.push(Date.now()));
  await santral.durdur();
  await metinBekle(durumCubugu(sayfa), /Bu bilgisayar: 1002 · bağlantı yok/, 'bağlantı yok');
  await santral.baslat();
  await sayfa.getByText('Oturum geçersiz').first().waitFor();
  const n = yeniden.length;
  await new Promise((r) => setTimeout(r, 4000));  // more than one reconnect period
  assert.equal(yeniden.length, n, 'no link attempt after the session ended');
});
