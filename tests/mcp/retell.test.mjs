// The hosted voice agent end to end: the exchange just built, a simulated main phone 1001
// (line 1 with its number, line 2 without) and an office phone 1003; tests/yz/sahte_retell.mjs,
// a FAKE of the agent provider's REST interface over HTTPS with a CA made here and trusted
// through the exchange's SSL_CERT_FILE; SIPp as the voice bridge, echoing the RTP it gets.
// The main phone's outside line plays a tone: hearing it come back through the AI leg proves
// audio flows both ways over SIP and RTP. Each call then ends from one side, with its BYE.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import dgram from 'node:dgram';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { Santral, Surec, bekle, geciciKlasor, goertzel, kapat } from '../arayuz/duzen.mjs';
import { mcpBagla } from './istemci.mjs';

const kok = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const ARAYAN_HZ = 440;  // the outside party's voice, echoed by the bridge

function komut(ad, ...argumanlar) {
  const r = spawnSync(ad, argumanlar, { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`${ad}: ${r.stderr}`);
}

// A CA and a server certificate for 127.0.0.1 and localhost signed by it, in `k`.
function sertifikalar(k) {
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes'];
  komut('openssl', 'req', '-x509', ...ec, '-days', '2', '-subj', '/CN=kvx-test-ca', '-keyout', path.join(k, 'ca.key'),
    '-out', path.join(k, 'ca.pem'));
  komut('openssl', 'req', ...ec, '-subj', '/CN=sunucu', '-keyout', path.join(k, 'sunucu.key'), '-out', path.join(k, 'sunucu.csr'));
  fs.writeFileSync(path.join(k, 'ek.cnf'), 'subjectAltName=DNS:localhost,IP:127.0.0.1\n');
  komut('openssl', 'x509', '-req', '-in', path.join(k, 'sunucu.csr'), '-CA', path.join(k, 'ca.pem'), '-CAkey', path.join(k, 'ca.key'),
    '-CAcreateserial', '-days', '2', '-extfile', path.join(k, 'ek.cnf'), '-out', path.join(k, 'sunucu.pem'));
}

// A port nobody uses on 127.0.0.1 now, for TCP or UDP.
async function bosTcp() {
  const s = net.createServer();
  await new Promise((r) => s.listen(0, '127.0.0.1', r));
  const { port } = s.address();
  await new Promise((r) => s.close(r));
  return port;
}
async function bosUdp() {
  const s = dgram.createSocket('udp4');
  await new Promise((r) => s.bind(0, '127.0.0.1', r));
  const { port } = s.address();
  await new Promise((r) => s.close(r));
  return port;
}

// Whether something listens on TCP `port` (from /proc, without connecting to it).
function dinleniyor(port) {
  const aranan = `:${port.toString(16).toUpperCase().padStart(4, '0')}`;
  return fs.readFileSync('/proc/net/tcp', 'utf8').split('\n').slice(1).some((satir) => {
    const [, yerel, , durum] = satir.trim().split(/\s+/);
    return yerel?.endsWith(aranan) && durum === '0A';
  });
}

// SIPp running `senaryo` of tests/sip for one call on `port`, echoing RTP on `medya`; the
// messages it received are kept in its folder.
function sippBaslat(senaryo, port, medya) {
  const k = geciciKlasor('kvx-sipp-');
  const s = new Surec('sipp', ['-sf', path.join(kok, 'tests/sip', senaryo), '-t', 't1', '-i', '127.0.0.1', '-p', String(port),
    '-mi', '127.0.0.1', '-mp', String(medya), '-rtp_echo', '-m', '1', '-timeout', '90s', '-nostdin',
    '-trace_msg', '-message_file', path.join(k, 'mesajlar'), '-trace_err', '-error_file', path.join(k, 'hatalar')], { cwd: k });
  s.alinan = () => {
    try { return fs.readFileSync(path.join(k, 'mesajlar'), 'utf8'); } catch { return ''; }
  };
  s.hatalar = () => {
    try { return fs.readFileSync(path.join(k, 'hatalar'), 'utf8'); } catch { return ''; }
  };
  return s;
}

describe('Retell görüşmeleri', () => {
  const klasor = geciciKlasor('kvx-retell-');
  let sahte; let santral; let ana; let ofis; let istemci; let sipPort;
  let onceSatir = 0;  // the exchange's log lines before the current test
  const metin = (r) => r.content[0].text;
  const istekler = () => sahte.hata.filter((l) => l.startsWith('istek ')).map((l) => JSON.parse(l.slice(6)));
  const gunluk = () => santral.surec.hata;
  const gunlukte = (parca) => gunluk().slice(onceSatir).find((l) => l.includes(parca));
  const cagriYok = () => bekle(async () => (await santral.api('durum')).cagrilar.length === 0, { neden: 'görüşme kalmadı' });

  before(async () => {
    sertifikalar(klasor);
    sahte = new Surec(process.execPath, [path.join(kok, 'tests/yz/sahte_retell.mjs'), path.join(klasor, 'sunucu.pem'),
      path.join(klasor, 'sunucu.key')]);
    const satir = await bekle(() => {
      if (sahte.bitti) throw new Error(`sahte Retell kapandı: ${sahte.hata.join(' | ')}`);
      return sahte.hata.find((l) => l.startsWith('port '));
    }, { neden: 'sahte Retell kapısı' });

    // Every call of the file goes to the bridge on this port; each test starts its own SIPp there.
    sipPort = await bosTcp();
    const veri = path.join(klasor, 'veri');
    fs.mkdirSync(veri);
    santral = await new Santral(veri, {
      ortam: {
        SSL_CERT_FILE: path.join(klasor, 'ca.pem'),
        KVX_RETELL_API: `https://localhost:${satir.slice(5)}`,
        KVX_RETELL_SIP: `127.0.0.1:${sipPort}`,
        KVX_STUN: '-',
      },
    }).baslat();
    ana = await santral.telefonEkle('1001', 'Ana', { dis_arama: true }, { ana: true });
    ana.yaz('hatlar 1:Turkcell:05550000001 2');
    ana.yaz(`ton ${ARAYAN_HZ}`);
    ofis = await santral.telefonEkle('1003', 'Ofis', { dis_arama: true, hatlar: [1, 2] });
    await santral.api('ayar', {
      ajan_hatlar: [1],
      sira: { 2: [{ idler: ['1003'], sure: 30 }] },
      yapay_zeka: { saglayici: 'retell', hat: 1, retell_ajan: 'Satış' },
    });
    await santral.api('yz_anahtar', { saglayici: 'retell', anahtar: 'key-deneme' });
    istemci = await mcpBagla(santral);
  });

  after(async () => {
    await istemci?.close();
    await kapat(ana, ofis, santral, sahte);
  });

  const yollar = [
    {
      ad: 'an assistant places the call (yapay_zeka_ara); the outside party hangs up and the exchange sends BYE',
      senaryo: 'yanki.xml',
      baslat: async () => {
        const r = await istemci.callTool({ name: 'yapay_zeka_ara', arguments: { numara: '05321234567', bilgi: { musteri: 'Ayşe' } } });
        assert.equal(r.isError, undefined, metin(r));
        const { no } = JSON.parse(metin(r));
        await ana.mesajBekle((m) => m.t === 'gsm_ara' && m.cagri === no, 'ana telefona gsm_ara');
        return no;
      },
      // Line 1's number is known: it is the calling number.
      govde: {
        agent_id: 'agent_satis', direction: 'outbound', to_number: '+905321234567', from_number: '05550000001',
        metadata: { kaynak: 'kvx' }, retell_llm_dynamic_variables: { musteri: 'Ayşe' },
      },
      bitir: async (no) => {
        ana.yaz(`gsm_durum ${no} bitti`);
        await bekle(() => gunlukte("yapay zekâ: Retell SIP: BYE cevabı ← SIP/2.0 200 OK"), { neden: 'BYE cevabı' });
        assert.ok(gunlukte(`yapay zekâ: Retell SIP: görüşme bizden bitti, BYE → sip:ajan@127.0.0.1:${sipPort};transport=tcp`),
          gunluk().slice(-10).join('\n'));
      },
    },
    {
      ad: 'the AI answers a ringing outside call ("yz_ac"); the agent hangs up and the outside line is closed',
      senaryo: 'yanki_kapatir.xml',
      baslat: async () => {
        const onceki = ana.mesajlar().length;
        ana.yaz('gsm_gelen 05329998877 2');
        const kabul = await bekle(() => ana.mesajlar().slice(onceki).find((m) => m.t === 'gsm_kabul'), { neden: 'santral aramayı aldı' });
        const no = kabul.cagri;
        await ofis.mesajBekle((m) => m.t === 'caliyor' && m.cagri === no, '1003 çalıyor');
        ofis.yaz(`gonder ${JSON.stringify({ t: 'yz_ac', cagri: no })}`);
        await ofis.mesajBekle((m) => m.t === 'bitti' && m.cagri === no, '1003 çıktı');
        return no;
      },
      // Line 2 never reported its number: no to_number.
      govde: {
        agent_id: 'agent_satis', direction: 'inbound', from_number: '+905329998877', metadata: { kaynak: 'kvx', devir: 'evet' },
      },
      bitir: async (no) => {
        await ana.mesajBekle((m) => m.t === 'gsm_kapat' && m.cagri === no, 'dış hat kapandı');
        assert.ok(gunlukte('yapay zekâ: Retell SIP: görüşmeyi Retell bitirdi (BYE)'), gunluk().slice(-10).join('\n'));
      },
    },
  ];

  for (const y of yollar) {
    test(y.ad, async () => {
      const medya = await bosUdp();
      const sipp = sippBaslat(y.senaryo, sipPort, medya);
      await bekle(() => dinleniyor(sipPort), { neden: 'SIPp dinliyor' });
      const onceIstek = istekler().length;
      onceSatir = gunluk().length;
      try {
        const no = await y.baslat();

        // The agent is looked up by name, then the call registered with the call's facts.
        const yeni = await bekle(() => istekler().length >= onceIstek + 2 && istekler().slice(onceIstek), { neden: 'Retell istekleri' });
        assert.deepEqual(yeni.map((i) => i.yol), ['/v2/list-agents?limit=1000', '/v2/register-phone-call']);
        for (const i of yeni) {
          assert.equal(i.yetki, 'Bearer key-deneme');
          assert.equal(i.tur, 'application/json');
        }
        assert.deepEqual(JSON.parse(yeni[1].govde), y.govde);

        // The SIP call to the identifier Retell gave, answered by the bridge.
        await bekle(() => gunlukte('yapay zekâ: Retell SIP: açıldı; '), { neden: 'SIP açıldı' });

        // The outside party hears its own voice back: out through the AI leg, echoed, back in.
        await bekle(() => gunlukte("yapay zekâ: Retell SIP: Retell'in ilk ses paketi geldi (127.0.0.1:"), { neden: 'yankı geldi' });
        const duyulan = await ana.dinle(1500, path.join(klasor, `yanki-${no}.wav`));
        assert.ok(goertzel(duyulan, ARAYAN_HZ) > 1e-3, `the echo is heard: ${goertzel(duyulan, ARAYAN_HZ)}`);

        await y.bitir(no);
        await cagriYok();
        const { kod } = await sipp.cikis;
        assert.equal(kod, 0, `SIPp: ${sipp.hata.join(' | ')} ${sipp.hatalar()}`);
        assert.match(sipp.alinan(), /INVITE sip:call_test1@sip\.retellai\.com;transport=tcp SIP\/2\.0/);
        const son = await bekle(() => gunlukte('yapay zekâ: Retell SIP sonu: '), { neden: 'SIP sonu' });
        const e = /Retell SIP sonu: bitti; giden (\d+) ses paketi; ses kapısına gelen (\d+) UDP paketi, (\d+) tanesi Retell sesi/.exec(son);
        assert.ok(e, son);
        assert.ok(Number(e[1]) > 0 && Number(e[3]) > 0 && Number(e[3]) <= Number(e[2]), son);
        assert.ok(!gunluk().slice(onceSatir).some((l) => l.includes('Retell bağlantısı: ')), 'the link ended without error');
      } finally {
        await sipp.durdur();
      }
    });
  }
});
