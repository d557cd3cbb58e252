// AI calls end to end: the exchange just built, simulated phones (the main phone 1001
// holding lines 1 and 2, an office phone 1003) and tests/yz/sahte_openai.mjs, a FAKE of the
// realtime speech-model provider that answers with a 1 kHz tone and keeps what it hears.
// An assistant places a call through MCP `yapay_zeka_ara`; a phone lets the AI answer a
// ringing call ("yz_ac") or hands it a call it talks on ("yz_devret"); a caller picks the
// AI from line 1's greeting menu. Audio is judged both ways by Goertzel.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Santral, bekle, geciciKlasor, goertzel, kapat, sahteOpenaiBaslat } from '../arayuz/duzen.mjs';
import { mcpBagla } from './istemci.mjs';

const DAKIKA_MS = 8000;  // one minute of the longest-call setting, shortened for the test
const ARAYAN_HZ = 440;   // the far party's voice
const AI_HZ = 1000;      // the fake model's voice

// G.711 µ-law to linear 16-bit.
function ulawCoz(b) {
  const u = ~b & 0xff;
  const x = ((((u & 0x0f) << 3) + 0x84) << ((u >> 4) & 7)) - 0x84;
  return u & 0x80 ? -x : x;
}

function sox(...argumanlar) {
  const r = spawnSync('sox', argumanlar, { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`sox: ${r.stderr}`);
}

// Business hours from an hour ago to an hour from now, every day: the greeting's menu
// answers whenever the test runs.
function mesaiSimdi() {
  const saat = (ms) => {
    const d = new Date(ms);
    return `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
  };
  return { gunler: [0, 1, 2, 3, 4, 5, 6], bas: saat(Date.now() - 3600_000), bit: saat(Date.now() + 3600_000) };
}

describe('yapay zekâ görüşmeleri', () => {
  const klasor = geciciKlasor('kvx-yz-');
  const kayitlar = path.join(klasor, 'sahte');
  let sahte; let santral; let ana; let ofis; let istemci;
  const metin = (r) => r.content[0].text;
  const istekler = () => sahte.hata.filter((l) => l.startsWith('istek ')).map((l) => JSON.parse(l.slice(6)));
  const gunlukte = (desen) => santral.surec.hata.some((l) => desen.test(l));

  const dinle = (t, ms, ad) => t.dinle(ms, path.join(klasor, `${ad}.wav`));

  // The AI's `n`-th link heard `hz` (the fake keeps its µ-law audio at 8 kHz).
  function aiDuydu(n, hz) {
    const dosya = path.join(kayitlar, `${n}.ulaw`);
    if (!fs.existsSync(dosya)) return false;
    const b = fs.readFileSync(dosya);
    if (b.length < 8000) return false;
    const o = Int16Array.from(b.subarray(b.length - 8000), ulawCoz);
    return goertzel(o, hz, 8000) > 1e-3;
  }

  const cagriYok = () => bekle(async () => (await santral.api('durum')).cagrilar.length === 0, { neden: 'görüşme kalmadı' });

  before(async () => {
    fs.mkdirSync(kayitlar);
    sahte = await sahteOpenaiBaslat({ kayit: kayitlar });

    // Line 1 greets callers with a menu whose key 9 is the AI.
    const veri = path.join(klasor, 'veri');
    fs.mkdirSync(veri);
    sox('-n', '-r', '16000', '-c', '1', '-b', '16', path.join(veri, 'karsilama_1_ici.wav'), 'synth', '0.3', 'sine', '300', 'gain', '-12');
    santral = await new Santral(veri, {
      ortam: {
        KVX_OPENAI_ADRES: sahte.adres,
        KVX_YZ_DAKIKA_MS: String(DAKIKA_MS),
      },
    }).baslat();
    const bekleyen = await santral.bekleyenTelefon({ ad: 'Ana', ekArgumanlar: ['-ana'] });
    await santral.api('onayla', { parmak: bekleyen.parmak, id: '1001', ad: 'Ana', ana: true, izin: { dis_arama: true } });
    await bekleyen.mesajBekle((m) => m.t === 'hosgeldin', 'ana telefon hoş geldin');
    ana = bekleyen;
    ana.id = '1001';
    ana.yaz('hatlar 1 2');
    ana.yaz(`ton ${ARAYAN_HZ}`);
    ofis = await santral.telefonEkle('1003', 'Ofis', { dis_arama: true, hatlar: [1, 2] });
    await santral.api('ayar', {
      ajan_hatlar: [1],
      sira: { 2: [{ idler: ['1003'], sure: 30 }] },
      karsilama: { 1: { acik: true, tuslar: { 9: 'yz' } } },
      mesai: mesaiSimdi(),
      yapay_zeka: { saglayici: 'openai', hat: 1, en_uzun_dk: 1, openai_model: 'uzun' },
    });
    await santral.api('yz_anahtar', { saglayici: 'openai', anahtar: 'sk-deneme' });
    istemci = await mcpBagla(santral);
  });

  after(async () => {
    await istemci?.close();
    await kapat(ana, ofis, santral, sahte);
  });

  test('yapay_zeka_ara: the AI calls out, each side hears the other, barge-in cuts its answer, the longest call ends it', async () => {
    const r = await istemci.callTool({ name: 'yapay_zeka_ara', arguments: { numara: '05321234567', bilgi: { musteri: 'Ayşe' } } });
    assert.equal(r.isError, undefined, metin(r));
    const { durum, no } = JSON.parse(metin(r));
    assert.equal(durum, 'aranıyor');
    const gsm = await ana.mesajBekle((m) => m.t === 'gsm_ara' && m.cagri === no, 'ana telefona gsm_ara');
    assert.equal(gsm.numara, '05321234567');

    const [istek] = await bekle(() => istekler().length >= 1 && istekler(), { neden: 'sağlayıcıya bağlandı' });
    assert.equal(istek.url, '/v1/realtime?model=uzun');
    assert.equal(istek.yetki, 'Bearer sk-deneme');
    const ayar = await bekle(() => sahte.olaylar().find((o) => o.type === 'session.update'), { neden: 'yapılandırma' });
    assert.match(JSON.stringify(ayar), /musteri: Ayşe/, 'the call facts reach the instructions');

    const duyulan = await dinle(ana, 1500, 'ai-disari');
    assert.ok(goertzel(duyulan, AI_HZ) > 1e-3, `the far party hears the AI: ${goertzel(duyulan, AI_HZ)}`);
    await bekle(() => aiDuydu(1, ARAYAN_HZ), { neden: 'the AI hears the far party' });
    const kes = await bekle(() => sahte.olaylar().find((o) => o.type === 'conversation.item.truncate'), { neden: 'söz kesme' });
    assert.equal(kes.item_id, 'i1');
    // The caller spoke 2 s into the 5 s answer: what was heard by then, not what was sent.
    assert.ok(kes.audio_end_ms > 500 && kes.audio_end_ms < 4500, JSON.stringify(kes));

    await ana.mesajBekle((m) => m.t === 'gsm_kapat' && m.cagri === no, 'en uzun süre dolunca dış hat kapandı');
    assert.ok(gunlukte(new RegExp(`yapay zekâ: ${no} en uzun süre \\(1 dk\\) doldu, kapatılıyor`)));
    await cagriYok();
  });

  // Each way a call reaches the AI from a phone or the greeting: how it is set up, then the
  // far party hears the AI and the AI hears the far party.
  const girisler = [
    {
      ad: 'a ringing outside call answered by the AI ("yz_ac")', hat: 2,
      ver: async (no) => {
        const cal = await ofis.mesajBekle((m) => m.t === 'caliyor' && m.cagri === no, '1003 çalıyor');
        ofis.yaz(`gonder ${JSON.stringify({ t: 'yz_ac', cagri: cal.cagri })}`);
        await ofis.mesajBekle((m) => m.t === 'bitti' && m.cagri === no, '1003 çıktı');
      },
    },
    {
      ad: 'a connected outside call handed to the AI ("yz_devret")', hat: 2,
      ver: async (no) => {
        const cal = await ofis.mesajBekle((m) => m.t === 'caliyor' && m.cagri === no, '1003 çalıyor');
        ofis.yaz(`cevapla ${cal.cagri}`);
        await bekle(async () => (await santral.api('durum')).cagrilar.some((c) => c.no === no &&
          c.bacaklar?.filter((b) => b.durum === 'konusuyor').length >= 2), { neden: 'görüşme kuruldu' });
        ofis.yaz(`gonder ${JSON.stringify({ t: 'yz_devret', cagri: no })}`);
        await ofis.mesajBekle((m) => m.t === 'bitti' && m.cagri === no, '1003 çıktı');
      },
    },
    {
      ad: 'the caller picks the AI in the greeting menu (key 9)', hat: 1,
      ver: async (no) => {
        // Keys count once the greeting's 0.3 s announcement has been played.
        await ana.mesajBekle((m) => m.t === 'gsm_cevapla' && m.cagri === no, 'karşılama açtı');
        await new Promise((r) => setTimeout(r, 1000));
        const tus = path.join(klasor, 'tus9.wav');
        sox('-R', '-r', '16000', '-c', '2', '-n', '-b', '16', '-c', '1', tus, 'synth', '0.08', 'sine', '852', 'sine', '1477',
          'remix', '1v0.3,2v0.3', 'pad', '0', '30');
        ana.yaz(`cal ${tus}`);
        await bekle(() => gunlukte(/karşılamada arayan yapay zekâyı seçti/), { neden: 'karşılamada 9' });
        ana.yaz(`ton ${ARAYAN_HZ}`);
      },
    },
  ];

  for (const g of girisler) {
    test(g.ad, async () => {
      const once = istekler().length;
      const onceki = ana.mesajlar().length;
      ana.yaz(`gsm_gelen 05329998877 ${g.hat}`);
      const kabul = await bekle(() => ana.mesajlar().slice(onceki).find((m) => m.t === 'gsm_kabul'), { neden: 'santral aramayı aldı' });
      await g.ver(kabul.cagri);
      await bekle(() => istekler().length > once, { neden: 'sağlayıcıya bağlandı' });
      const duyulan = await dinle(ana, 1500, `ai-${once + 1}`);
      assert.ok(goertzel(duyulan, AI_HZ) > 1e-3, `the caller hears the AI: ${goertzel(duyulan, AI_HZ)}`);
      await bekle(() => aiDuydu(once + 1, ARAYAN_HZ), { neden: 'the AI hears the caller' });
      ana.yaz(`gsm_durum ${kabul.cagri} bitti`);
      await cagriYok();
    });
  }

  test('a fatal error event from the provider ends the call and is logged', async () => {
    await santral.api('ayar', { yapay_zeka: { openai_model: 'olumcul' } });
    const r = await istemci.callTool({ name: 'yapay_zeka_ara', arguments: { numara: '05321234568' } });
    const { no } = JSON.parse(metin(r));
    await ana.mesajBekle((m) => m.t === 'gsm_kapat' && m.cagri === no, 'dış hat kapandı');
    assert.ok(gunlukte(/yapay zekâ: ChatGPT hatası: invalid_api_key /), santral.surec.hata.slice(-5).join('\n'));
    await cagriYok();
    await santral.api('ayar', { yapay_zeka: { openai_model: 'uzun' } });
  });
});
