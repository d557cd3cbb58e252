// The MCP endpoint as an assistant reaches it: the official TypeScript SDK's Streamable
// HTTP client with the management token, against the exchange just built and simulated
// phones (the main phone 1001 holding lines 1 and 2, an office phone 1003). Line 1 is open
// to agents, line 2 closed. What a tool did is checked through the management API.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { Santral, bekle, kapat } from '../arayuz/duzen.mjs';
import { mcpBagla } from './istemci.mjs';

const HAT = 'Ana telefondaki hat (SIM) numarası, 1-8; durum aracındaki hatlar listesinde.';
const NUMARA = 'Aranacak numara, örn. 05xxxxxxxxx (yalnız Türkiye, normal numara).';
const SAYI = 'Kaç kayıt (en yenileri); verilmezse 50.';
const tur = (type, description) => (description ? { description, type } : { type });
const liste = (items) => ({ items, type: 'array' });
const nesne = (properties = {}, required) => (required ? { properties, required, type: 'object' } : { properties, type: 'object' });

// The tools in their order, with their input schemas.
const ARACLAR = [
  ['durum', nesne()],
  ['gecmis', nesne({ n: tur('integer', SAYI) })],
  ['ayar_oku', nesne()],
  ['ayar_degistir', nesne({ ayar: tur('object') }, ['ayar'])],
  ['hat_yonlendirme', nesne({
    ad: tur('string'), hat: tur('integer', HAT), sira: liste(nesne({ idler: liste(tur('string')), sure: tur('number') })),
    sms: liste(tur('string')),
  }, ['hat'])],
  ['izin_ver', nesne({
    id: tur('string'),
    izin: nesne({
      dis_arama: tur('boolean'), hatlar: liste(tur('integer')), ozel_numara: tur('boolean'), sms: tur('boolean'),
      yurt_disi: tur('boolean'),
    }),
  }, ['id', 'izin'])],
  ['cihaz_sil', nesne({ id: tur('string', 'Cihaz numarası (ID), örn. 1001.') }, ['id'])],
  ['eslesme_kodu', nesne()],
  ['sms_liste', nesne({ hat: tur('integer', "Yalnız bu hattın SMS'leri; verilmezse hepsi."), n: tur('integer', SAYI) })],
  ['sms_gonder', nesne({
    hat: tur('integer', HAT), metin: tur('string'), numara: tur('string', 'Alıcı numara, örn. 05xxxxxxxxx.'),
  }, ['hat', 'numara', 'metin'])],
  ['gorusme_bitir', nesne({ no: tur('string', 'Görüşme numarası (durum aracındaki cagrilar listesinde).') }, ['no'])],
  ['yapay_zeka_ara', nesne({
    bilgi: {
      additionalProperties: tur('string'),
      description: "Görüşmeye özel bilgiler (ör. {\"musteri_adi\":\"...\"}); Retell'e dinamik değişken, ChatGPT'ye talimatın sonuna eklenir.",
      type: 'object',
    },
    numara: tur('string', NUMARA),
    saglayici: { description: 'Verilmezse sahibin seçtiği varsayılan.', enum: ['retell', 'openai'], type: 'string' },
  }, ['numara'])],
  ['bilgisayardan_ara', nesne({
    hat: tur('integer', 'Ana telefonun hattı (1-8). Verilmezse ajanlara açık ve bilgisayarın kullanabildiği ilk hat.'),
    numara: tur('string', NUMARA),
  }, ['numara'])],
];

const KAPALI = "2. hat ajanlara kapalı; ajanların hangi hatları göreceğini yalnız sahip değiştirir (bilgisayar penceresi ya da ana telefon)";

describe('MCP istemcisi', () => {
  let santral; let ana; let ofis; let istemci;
  const metin = (r) => r.content[0].text;
  const cagir = (name, args) => istemci.callTool({ name, arguments: args });

  before(async () => {
    santral = await new Santral().baslat();
    const bekleyen = await santral.bekleyenTelefon({ ad: 'Ana' });
    await santral.api('onayla', { parmak: bekleyen.parmak, id: '1001', ad: 'Ana', ana: true, izin: { dis_arama: true, sms: true } });
    await bekleyen.mesajBekle((m) => m.t === 'hosgeldin', 'ana telefon hoş geldin');
    ana = bekleyen;
    ana.id = '1001';
    ana.yaz('hatlar 1 2');
    ofis = await santral.telefonEkle('1003', 'Ofis', { dis_arama: true, sms: true, hatlar: [1] });
    await santral.api('ayar', { ajan_hatlar: [1], gunluk_sms: 100 });
    istemci = await mcpBagla(santral);
  });

  after(async () => {
    await istemci?.close();
    await kapat(ana, ofis, santral);
  });

  test('bağlanır, araçların adları ve şemaları tablodaki gibi', async () => {
    assert.equal(istemci.getServerVersion().name, 'kvx-santral');
    assert.match(istemci.getInstructions(), /^K\.V\.X\. santrali: /);
    const { tools } = await istemci.listTools();
    assert.deepEqual(tools.map((t) => t.name), ARACLAR.map(([ad]) => ad));
    for (const [ad, sema] of ARACLAR) assert.deepEqual(tools.find((t) => t.name === ad).inputSchema, sema, ad);
    for (const t of tools) assert.ok(t.description.length > 20, t.name);
  });

  test('okuma araçları', async () => {
    const durum = JSON.parse(metin(await cagir('durum')));
    assert.deepEqual(durum.cihazlar.map((c) => [c.id, c.bagli]), [['1001', true], ['1003', true]]);
    const ayar = JSON.parse(metin(await cagir('ayar_oku', {})));
    assert.deepEqual(ayar.ajan_hatlar, [1]);
    assert.ok(ayar.cihazlar.every((c) => c.anahtar === ''));
    assert.deepEqual(JSON.parse(metin(await cagir('gecmis', { n: 5 }))), []);
    const { kod, sure_sn: sure } = JSON.parse(metin(await cagir('eslesme_kodu')));
    assert.equal(sure, 300);
    assert.ok(kod.length > 0);

    ana.yaz('sms_gelen 1 05321110000 merhaba');
    ana.yaz('sms_gelen 2 05322220000 gizli hat');
    ana.yaz('sms_gelen 1 05323330000 doğrulama kodunuz 482913');
    const smsler = await bekle(async () => {
      const l = JSON.parse(metin(await cagir('sms_liste', {})));
      return l.length >= 1 && l;
    }, { neden: 'gelen SMS' });
    assert.deepEqual(smsler.map((s) => s.metin), ['merhaba']);
    const kapali = await cagir('sms_liste', { hat: 2 });
    assert.equal(kapali.isError, true);
    assert.equal(metin(kapali), KAPALI);
  });

  // Each action, allowed or refused, and the exchange's state afterwards.
  const eylemler = [
    {
      ad: 'hat adı, açık hat', arac: 'hat_yonlendirme', arg: { hat: 1, ad: 'Satış' }, sonuc: '1. hattın yönlendirmesi değişti',
      denetle: async () => assert.equal((await santral.api('ayar')).hat_adlari['1'], 'Satış'),
    },
    {
      ad: 'hat adı, kapalı hat', arac: 'hat_yonlendirme', arg: { hat: 2, ad: 'Gizli' },
      hata: 'bu hat ajanlara kapalı; yönlendirmesini yalnız sahip değiştirir',
      denetle: async () => assert.equal((await santral.api('ayar')).hat_adlari['2'], 'Hat 2'),
    },
    {
      ad: 'çalma sırası', arac: 'hat_yonlendirme', arg: { hat: 1, sira: [{ idler: ['1003'], sure: 25 }] },
      sonuc: '1. hattın yönlendirmesi değişti',
      denetle: async () => assert.deepEqual((await santral.api('ayar')).sira, { 1: [{ idler: ['1003'], sure: 25 }] }),
    },
    {
      ad: 'izin daraltılır', arac: 'izin_ver', arg: { id: '1003', izin: { dis_arama: true, sms: false, hatlar: [1] } },
      sonuc: '1003 izinleri değişti',
      denetle: async () => assert.deepEqual(
        (await santral.api('ayar')).cihazlar.find((c) => c.id === '1003').izin, { dis_arama: true, sms: false, hatlar: [1] }),
    },
    {
      ad: 'izin genişletilmez', arac: 'izin_ver', arg: { id: '1003', izin: { dis_arama: true, sms: false, hatlar: [] } },
      hata: /^ajan izin açamaz, yalnız kaldırabilir/,
      denetle: async () => assert.deepEqual(
        (await santral.api('ayar')).cihazlar.find((c) => c.id === '1003').izin.hatlar, [1]),
    },
    {
      ad: 'SMS sınırı düşer', arac: 'ayar_degistir', arg: { ayar: { gunluk_sms: 50, calma_sure: 30 } }, sonuc: 'ayar değişti',
      denetle: async () => {
        const a = await santral.api('ayar');
        assert.deepEqual([a.gunluk_sms, a.calma_sure], [50, 30]);
      },
    },
    {
      ad: 'SMS sınırı yükselmez', arac: 'ayar_degistir', arg: { ayar: { gunluk_sms: 200 } }, hata: /^ajan günlük SMS/,
      denetle: async () => assert.equal((await santral.api('ayar')).gunluk_sms, 50),
    },
    {
      ad: 'ajan hatları sahibin', arac: 'ayar_degistir', arg: { ayar: { ajan_hatlar: [1, 2] } },
      hata: 'ajanların hangi hatları göreceğini yalnız sahip değiştirir (bilgisayar penceresi ya da ana telefon)',
      denetle: async () => assert.deepEqual((await santral.api('ayar')).ajan_hatlar, [1]),
    },
    {
      ad: 'SMS açık hattan', arac: 'sms_gonder', arg: { hat: 1, numara: '05321234567', metin: 'Toplantı 15.00' },
      sonuc: (m) => assert.equal(JSON.parse(m).durum, 'bekliyor'),
      denetle: async () => {
        assert.equal((await santral.api('durum')).bugun_sms, 1);
        await ana.mesajBekle((m) => m.t === 'sms_yolla' && m.sms?.kimden === 'MCP', 'ana telefona SMS');
      },
    },
    {
      ad: 'SMS kapalı hattan', arac: 'sms_gonder', arg: { hat: 2, numara: '05321234567', metin: 'x' }, hata: KAPALI,
      denetle: async () => assert.equal((await santral.api('durum')).bugun_sms, 1),
    },
    {
      ad: 'SMS yurt dışına', arac: 'sms_gonder', arg: { hat: 1, numara: '+441234567890', metin: 'x' },
      hata: 'bu cihazın yurt dışı izni yok',
      denetle: async () => assert.equal((await santral.api('durum')).bugun_sms, 1),
    },
  ];

  for (const e of eylemler) {
    test(`${e.arac}: ${e.ad}`, async () => {
      const r = await cagir(e.arac, e.arg);
      if (e.hata) {
        assert.equal(r.isError, true, metin(r));
        if (e.hata instanceof RegExp) assert.match(metin(r), e.hata);
        else assert.equal(metin(r), e.hata);
      } else {
        assert.ok(!r.isError, metin(r));
        if (typeof e.sonuc === 'function') e.sonuc(metin(r));
        else assert.equal(metin(r), e.sonuc);
      }
      await e.denetle();
    });
  }

  test('gorusme_bitir: kapalı hattaki görüşme kalır, açık hattaki biter', async () => {
    const gelen = async (hat) => {
      ana.yaz(`gsm_gelen 05325550000 ${hat}`);
      return bekle(async () => (await santral.api('durum')).cagrilar?.find((c) => c.hat === hat), { neden: `hat ${hat} araması` });
    };
    const kapali = await gelen(2);
    const gorunen = JSON.parse(metin(await cagir('durum'))).cagrilar.find((c) => c.no === kapali.no);
    assert.equal(gorunen.kimden, 'gizli');
    const red = await cagir('gorusme_bitir', { no: kapali.no });
    assert.equal(red.isError, true);
    assert.match(metin(red), /^2\. hattaki görüşme ajanlara kapalı; /);
    assert.ok((await santral.api('durum')).cagrilar.some((c) => c.no === kapali.no));
    ana.yaz(`gsm_durum ${kapali.no} bitti`);
    await bekle(async () => !(await santral.api('durum')).cagrilar?.length, { neden: 'hat 2 araması bitti' });

    const acik = await gelen(1);
    assert.equal(metin(await cagir('gorusme_bitir', { no: acik.no })), `${acik.no} kapatıldı`);
    assert.ok(!(await santral.api('durum')).cagrilar?.length);
    const gecmis = JSON.parse(metin(await cagir('gecmis', {})));
    assert.deepEqual(gecmis.map((g) => g.hat), [1], 'the closed line stays out of the history');
  });

  // An assistant with its own key: the SDK connects and the tools answer within the same
  // limits; the key opens no management route, and once revoked not even MCP.
  test('ajan anahtarı: yalnız MCP, sınırlar aynı, iptal edilince kapanır', async () => {
    const { anahtar } = await santral.api('ajan_anahtari', { ad: 'Deneme asistanı' });
    const ajan = await mcpBagla(santral, anahtar);
    try {
      const durum = JSON.parse(metin(await ajan.callTool({ name: 'durum', arguments: {} })));
      assert.ok(Array.isArray(durum.cihazlar));
      const red = await ajan.callTool({ name: 'ayar_degistir', arguments: { ayar: { ajan_hatlar: [1, 2, 3], gunluk_sms: 0 } } });
      assert.equal(red.isError, true);
      assert.deepEqual((await santral.api('ayar')).ajan_hatlar, [1]);
      for (const [yol, govde] of [['ayar', { ajan_hatlar: [1, 2, 3], gunluk_sms: 0 }], ['ayar', undefined], ['durum', undefined]]) {
        const r = await santral.istek(yol, govde, anahtar);
        assert.equal(r.status, 403, yol);
        assert.match(await r.text(), /^ajan anahtarı yalnız MCP için geçerli/);
      }
      const kayitlar = await santral.api('denetim?n=5');
      assert.deepEqual(kayitlar.slice(0, 2).map((k) => [k.kim, k.ne]),
        [['ajan:Deneme asistanı', 'MCP ayar_degistir (ajan_hatlar, gunluk_sms)'], ['ajan:Deneme asistanı', 'MCP durum']]);
    } finally {
      await ajan.close();
    }
    await santral.api('ajan_anahtari_sil', { ad: 'Deneme asistanı' });
    await assert.rejects(mcpBagla(santral, anahtar));
    const r = await fetch(`${santral.adres}/mcp`, {
      method: 'POST', headers: { Authorization: `Bearer ${anahtar}`, 'Content-Type': 'application/json' },
      body: JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'ping' }),
    });
    assert.equal(r.status, 401);
  });
});
