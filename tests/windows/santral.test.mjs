// The exchange as an owner runs it, driven from outside by simulated phones and the
// management API: pairing, a call between two phones, a SIM call and an SMS through the
// main phone. KVX_SANTRAL chooses the program, so the same tests run the Windows build
// under Wine (tests/windows/wine_santral.sh) with the phone simulator built for Linux.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Santral, bekle, geciciKlasor, goertzel, kapat } from '../arayuz/duzen.mjs';

const klasor = geciciKlasor('kvx-dis-');

// Whether the last second of what `t` heard during `ms` carries `hz`, and not only noise.
async function duyar(t, hz, ad, ms = 2500) {
  const o = await t.dinle(ms, path.join(klasor, `${ad}.wav`));
  const son = o.subarray(o.length - 16000);
  return { hz: goertzel(son, hz), sessiz: goertzel(son, 1234) };
}

async function sesIkiYonde(a, aHz, b, bHz) {
  a.yaz(`ton ${aHz}`);
  b.yaz(`ton ${bHz}`);
  for (const [dinleyen, hz, ad] of [[b, aHz, `${b.id}-duyar`], [a, bHz, `${a.id}-duyar`]]) {
    const g = await duyar(dinleyen, hz, ad);
    assert.ok(g.hz > 1e-3 && g.hz > 20 * g.sessiz, `${dinleyen.id} ${hz} Hz: ${JSON.stringify(g)}`);
  }
}

describe('santral dışarıdan', () => {
  let santral; let ana; let ofis; let depo;

  before(async () => {
    santral = await new Santral().baslat();
    const bekleyen = await santral.bekleyenTelefon({ ad: 'Ana', ekArgumanlar: ['-ana'] });
    await santral.api('onayla', { parmak: bekleyen.parmak, id: '1001', ad: 'Ana', ana: true, izin: { dis_arama: true, sms: true } });
    await bekleyen.mesajBekle((m) => m.t === 'hosgeldin', 'ana telefon hoş geldin');
    ana = bekleyen;
    ana.id = '1001';
    ana.yaz('hatlar 1');
    ofis = await santral.telefonEkle('1003', 'Ofis', { dis_arama: true, sms: true, hatlar: [1] });
    depo = await santral.telefonEkle('1004', 'Depo', { dis_arama: false, sms: false });
  });
  after(async () => kapat(ana, ofis, depo, santral));

  test('yönetim API\'si cihazları ve hatları gösterir', async () => {
    const d = await santral.api('durum');
    assert.deepEqual(d.cihazlar.map((c) => [c.id, c.bagli]).sort(), [['1001', true], ['1003', true], ['1004', true]]);
    const a = await santral.api('ayar');
    assert.equal(a.cihazlar.find((c) => c.id === '1001').ana, true);
  });

  test('iki telefon birbirini arar, ses iki yönde geçer', async () => {
    const no = await santral.gorusmeKur(ofis, depo);
    await sesIkiYonde(ofis, 500, depo, 700);
    ofis.yaz(`kapat ${no}`);
    await bekle(async () => !(await santral.api('durum')).cagrilar?.length, { neden: 'görüşme bitti' });
  });

  test('SIM\'e gelen arama ofiste cevaplanır, ses iki yönde geçer', async () => {
    const once = ofis.mesajlar().length;
    ana.yaz('gsm_gelen 05325550000 1');
    const cal = await bekle(() => ofis.mesajlar().slice(once).find((m) => m.t === 'caliyor'), { neden: 'ofis çalıyor' });
    ofis.yaz(`cevapla ${cal.cagri}`);
    await bekle(async () => (await santral.api('durum')).cagrilar?.some((c) => c.no === cal.cagri &&
      c.bacaklar?.filter((b) => b.durum === 'konusuyor').length >= 2), { neden: 'SIM görüşmesi kuruldu' });
    ana.id = '1001';
    await sesIkiYonde(ana, 600, ofis, 800);
    ana.yaz(`gsm_durum ${cal.cagri} bitti`);
    await bekle(async () => !(await santral.api('durum')).cagrilar?.length, { neden: 'SIM görüşmesi bitti' });
    const g = await santral.api('gecmis');
    assert.ok(JSON.stringify(g).includes('05325550000'), JSON.stringify(g).slice(0, 300));
  });

  test('SIM\'e gelen SMS ofise ulaşır', async () => {
    ana.yaz('sms_gelen 1 05321110000 merhaba ofis');
    const m = await ofis.mesajBekle((x) => x.t === 'sms' && JSON.stringify(x).includes('merhaba ofis'), 'ofise SMS');
    assert.match(JSON.stringify(m), /05321110000/);
    assert.ok(!depo.mesajlar().some((x) => x.t === 'sms'), 'no SMS for a phone without the permission');
  });
});
