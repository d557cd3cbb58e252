// The window's audio-device page against Chromium's fake devices: the lists, the saved
// choice and how the next call opens its microphone and speaker with it. A probe records
// what the page asks of getUserMedia, the audio contexts it makes, and can hide devices
// from enumerateDevices as if they were unplugged.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import {
  Santral, anahtarlaAc, ayar, bekle, durumCubugu, geciciKlasor, kapat, metinBekle, pencereAc, sayfayaGit, sesliTarayiciAc,
  tonDosyasi, uyari,
} from './duzen.mjs';

let santral, tarayici, pencere, telefon;

before(async () => {
  santral = await new Santral().baslat();
  telefon = await santral.telefonEkle('1001', 'Telefon 1001');
  tarayici = await sesliTarayiciAc(tonDosyasi(geciciKlasor('kvx-aygit-'), 800));
  pencere = await pencereAc(tarayici);
  await pencere.sayfa.addInitScript(() => {
    if (typeof MediaDevices === 'undefined') return;  // about:blank between openings
    const m = { istekler: [], baglamlar: [], cikarilan: [] };
    window.kvxMedya = m;
    const gum = MediaDevices.prototype.getUserMedia;
    MediaDevices.prototype.getUserMedia = function (k) {
      m.istekler.push(JSON.parse(JSON.stringify(k)));
      return gum.call(this, k);
    };
    const say = MediaDevices.prototype.enumerateDevices;
    MediaDevices.prototype.enumerateDevices = async function () {
      return (await say.call(this)).filter((a) => !m.cikarilan.includes(a.label));
    };
    const Asil = window.AudioContext;
    window.AudioContext = class extends Asil {
      constructor(...a) {
        super(...a);
        m.baglamlar.push(this);
      }
    };
  });
  await pencereyiAc();
});
after(() => kapat(tarayici, telefon, santral));

async function pencereyiAc() {
  const { sayfa } = pencere;
  await sayfa.goto('about:blank');  // a new document, not a jump within the old one
  await anahtarlaAc(sayfa, santral, await santral.oturumAnahtari(), { sayfaAdi: 'sesaygit' });
  await metinBekle(durumCubugu(sayfa), /Bu bilgisayar: 1002 · hazır/, 'pencerenin telefonu hazır');
  await sayfa.locator('#aygit-mikrofon').waitFor();
}

const medya = () => pencere.sayfa.evaluate(() => ({
  istekler: window.kvxMedya.istekler.slice(),
  // The call's context (16 kHz) still open, with the output it plays on.
  cagri: window.kvxMedya.baglamlar.filter((b) => b.sampleRate === 16000 && b.state !== 'closed').map((b) => b.sinkId),
}));
const cikar = (adlar) => pencere.sayfa.evaluate((a) => { window.kvxMedya.cikarilan = a; }, adlar);

// The present devices of a kind as the browser lists them: [{id, ad}].
const aygitlar = (tur) => pencere.sayfa.evaluate(async (t) => (await navigator.mediaDevices.enumerateDevices())
  .filter((a) => a.kind === t).map((a) => ({ id: a.deviceId, ad: a.label })), tur);

// The options of a selector: [text, value, selected].
const secenekler = (id) => pencere.sayfa.locator(`#${id} option`).evaluateAll((l) => l.map((o) => [o.textContent, o.value, o.selected]));
const secili = async (id) => (await secenekler(id)).find((o) => o[2])?.[0];

// Saves the page's choice and waits for the page drawn after it: the window has re-read the
// settings and applied the speaker by then.
async function kaydet() {
  const { sayfa } = pencere;
  await sayfa.locator('#aygit-mikrofon').evaluate((e) => { e.dataset.eski = '1'; });
  await sayfa.getByRole('button', { name: 'Kaydet', exact: true }).click();
  await metinBekle(uyari(sayfa), /^Kaydedildi\.$/, 'kaydedildi');
  await bekle(() => sayfa.evaluate(() => !document.querySelector('#aygit-mikrofon[data-eski]')), { neden: 'sayfa yeniden çizildi' });
}

// The window dials 1001 and 1001 answers; resolves with the call id once the window talks.
async function gorus() {
  const { sayfa } = pencere;
  const once = telefon.mesajlar().length;
  await sayfayaGit(sayfa, 'gorusmeler');
  await sayfa.locator('#tus-ekran').fill('1001');
  await sayfa.locator('#tus-ara').click();
  const cal = await bekle(() => telefon.mesajlar().slice(once).find((m) => m.t === 'caliyor'), { neden: '1001 çalıyor' });
  telefon.yaz(`cevapla ${cal.cagri}`);
  await metinBekle(sayfa.locator('.cagri-kutusu'), /görüşmede/, 'görüşmede');
  return cal.cagri;
}

async function bitir(no) {
  const { sayfa } = pencere;
  telefon.yaz(`kapat ${no}`);
  await sayfayaGit(sayfa, 'gorusmeler');
  await metinBekle(sayfa.locator('#sayfa'), /Görüşme yok/, 'görüşme bitti');
  await bekle(async () => (await medya()).cagri.length === 0, { neden: 'görüşmenin sesi kapandı' });
  await bekle(async () => (await santral.api('durum')).cagrilar.length === 0, { neden: 'santralde görüşme kalmadı' });
}

test('the lists hold the real devices without the pseudo ones; permission is asked once', async () => {
  const { sayfa, sorunlar } = pencere;
  for (const [id, tur] of [['aygit-mikrofon', 'audioinput'], ['aygit-hoparlor', 'audiooutput']]) {
    const gercek = (await aygitlar(tur)).filter((a) => a.id !== 'default' && a.id !== 'communications');
    assert.ok(gercek.length >= 2, JSON.stringify(gercek));
    assert.deepEqual((await secenekler(id)).map((o) => [o[0], o[1]]),
      [['Windows varsayılanı', ''], ...gercek.map((a) => [a.ad, a.id])]);
    assert.equal(await secili(id), 'Windows varsayılanı');
  }
  const izinIstekleri = async () => (await medya()).istekler.filter((k) => k.audio === true).length;
  assert.equal(await izinIstekleri(), 1);
  await sayfa.getByRole('button', { name: 'Listeyi yenile' }).click();
  await sayfayaGit(sayfa, 'pano');
  await sayfayaGit(sayfa, 'sesaygit');
  await sayfa.locator('#aygit-mikrofon').waitFor();
  assert.equal(await izinIstekleri(), 1);
  assert.deepEqual(sorunlar, []);
});

test('a chosen microphone opens the next call; a chosen speaker, and the default again, apply to the call at once', async () => {
  const { sayfa, sorunlar } = pencere;
  const [mik1, mik2] = (await aygitlar('audioinput')).filter((a) => a.id !== 'default');
  const [hop1, hop2] = (await aygitlar('audiooutput')).filter((a) => a.id !== 'default');
  await sayfayaGit(sayfa, 'sesaygit');
  await sayfa.locator('#aygit-mikrofon').selectOption(mik2.id);
  await sayfa.locator('#aygit-hoparlor').selectOption(hop1.id);
  await kaydet();
  assert.deepEqual((await ayar(santral)).pencere_ses, { mikrofon: mik2.id, mikrofon_ad: mik2.ad, hoparlor: hop1.id, hoparlor_ad: hop1.ad });
  await sayfayaGit(sayfa, 'pano');
  await sayfayaGit(sayfa, 'sesaygit');
  assert.equal(await secili('aygit-mikrofon'), mik2.ad);
  assert.equal(await secili('aygit-hoparlor'), hop1.ad);

  const istekOnce = (await medya()).istekler.length;
  const no = await gorus();
  const cagriIstegi = (await medya()).istekler.slice(istekOnce);
  assert.deepEqual(cagriIstegi, [{ audio: {
    channelCount: 1, echoCancellation: true, noiseSuppression: true, autoGainControl: true, deviceId: { exact: mik2.id },
  } }]);
  await bekle(async () => (await medya()).cagri[0] === hop1.id, { neden: 'görüşme seçili hoparlörde' });

  // During the call: another speaker and microphone, then the default speaker again.
  await sayfayaGit(sayfa, 'sesaygit');
  await sayfa.locator('#aygit-mikrofon').selectOption(mik1.id);
  await sayfa.locator('#aygit-hoparlor').selectOption(hop2.id);
  await kaydet();
  await bekle(async () => (await medya()).cagri[0] === hop2.id, { neden: 'görüşme yeni hoparlöre geçti' });
  await sayfa.locator('#aygit-hoparlor').selectOption('');
  await kaydet();
  assert.deepEqual((await ayar(santral)).pencere_ses, { mikrofon: mik1.id, mikrofon_ad: mik1.ad });
  await bekle(async () => (await medya()).cagri[0] === '', { neden: 'görüşme varsayılan hoparlöre döndü' });
  // The microphone of the running call stays; the new one opens the next call.
  assert.equal((await medya()).istekler.length, istekOnce + 1);
  await bitir(no);
  const no2 = await gorus();
  assert.deepEqual((await medya()).istekler.at(-1).audio.deviceId, { exact: mik1.id });
  assert.deepEqual((await medya()).cagri, ['']);
  await bitir(no2);
  assert.deepEqual(sorunlar, []);
});

test('a saved device is found by id, else by name; an unplugged one is shown as such and the default is used', async () => {
  const { sayfa, sorunlar } = pencere;
  const [, mik2] = (await aygitlar('audioinput')).filter((a) => a.id !== 'default');
  const durumlar = [
    { ad: 'by id', kayit: { mikrofon: mik2.id, mikrofon_ad: 'eski ad' }, secili: mik2.ad, kimlik: { exact: mik2.id } },
    { ad: 'by name', kayit: { mikrofon: 'baska-bilgisayar', mikrofon_ad: mik2.ad }, secili: mik2.ad, kimlik: { exact: mik2.id } },
    {
      ad: 'missing', kayit: { mikrofon: 'baska-bilgisayar', mikrofon_ad: 'USB Kulaklık' }, secili: 'USB Kulaklık (takılı değil)',
      uyari: /^Seçili mikrofon takılı değil/,
    },
    { ad: 'default', kayit: { mikrofon: '', mikrofon_ad: '', hoparlor: '', hoparlor_ad: '' }, secili: 'Windows varsayılanı' },
  ];
  for (const d of durumlar) {
    await santral.api('ayar', { pencere_ses: d.kayit });
    await pencereyiAc();  // a window opened afresh reads the saved choice
    assert.equal(await secili('aygit-mikrofon'), d.secili, d.ad);
    const no = await gorus();
    assert.deepEqual((await medya()).istekler.at(-1).audio.deviceId, d.kimlik, d.ad);
    if (d.uyari) await metinBekle(uyari(sayfa), d.uyari, `${d.ad}: uyarı`);
    await bitir(no);
  }

  // Unplugged while the page is open: "Listeyi yenile" shows it missing, saving keeps it.
  await santral.api('ayar', { pencere_ses: { mikrofon: mik2.id, mikrofon_ad: mik2.ad } });
  await pencereyiAc();
  await cikar([mik2.ad]);
  await sayfa.getByRole('button', { name: 'Listeyi yenile' }).click();
  await bekle(async () => (await secili('aygit-mikrofon')) === `${mik2.ad} (takılı değil)`, { neden: 'takılı değil' });
  assert.ok(!(await secenekler('aygit-mikrofon')).some((o) => o[1] === mik2.id));
  await kaydet();
  assert.deepEqual((await ayar(santral)).pencere_ses, { mikrofon: mik2.id, mikrofon_ad: mik2.ad });
  await cikar([]);
  await sayfa.getByRole('button', { name: 'Listeyi yenile' }).click();
  await bekle(async () => (await secili('aygit-mikrofon')) === mik2.ad, { neden: 'yeniden takıldı' });
  assert.deepEqual(sorunlar, []);
});
