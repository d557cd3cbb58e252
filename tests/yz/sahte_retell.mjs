// A FAKE of the hosted voice-agent provider's REST interface, for the exchange's tests
// only: the two calls the exchange makes, with invented agents and call identifiers. It
// speaks HTTPS with the certificate and key given as arguments, on 127.0.0.1 and a free
// port written to standard error as "port N"; every request is reported there as
// "istek <JSON>" (path with query, authorization, content type, body).
//
// The API key (after "Bearer ") chooses the behaviour:
//   iki-sayfa  the agent list takes two pages; "satış " is on the second, behind the
//              pagination key "s 2/ü"
//   ikiz       two agents named "Destek" (one listed twice) and one "destek"
//   bozuk      the agent list is not JSON
//   red        401 with a JSON body in white space
//   sonsuz     every page says there is more
//   buyuk      an agent list just over 4 MiB
//   kayit-red  registration answers 402
//   callsiz    registration answers {} without a call identifier
//   kotu-call  registration answers a call identifier with a line break in it
//   call=X     registration answers the call identifier X (the rest of the key)
// Any other key: one agent "Satış" ("agent_satis"), and registration answers
// {"call_id":"call_test1"}.
import { createServer } from 'node:https';
import { readFileSync } from 'node:fs';

const [sertifika, anahtar] = process.argv.slice(2);

function json(cevap, durum, govde) {
  const metin = typeof govde === 'string' ? govde : JSON.stringify(govde);
  cevap.writeHead(durum, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(metin) });
  cevap.end(metin);
}

function ajanlar(key, sayfaAnahtari, cevap) {
  switch (key) {
    case 'iki-sayfa':
      if (sayfaAnahtari === 's 2/ü')
        return json(cevap, 200, { items: [{ agent_id: 'agent_ikinci', agent_name: 'satış ' }], has_more: false });
      return json(cevap, 200, {
        items: [{ agent_id: 'agent_baska', agent_name: 'Başka' }, { agent_id: '', agent_name: 'SATIŞ' }],
        has_more: true, pagination_key: 's 2/ü',
      });
    case 'ikiz':
      return json(cevap, 200, {
        items: [{ agent_id: 'agent_d1', agent_name: 'Destek' }, { agent_id: 'agent_d1', agent_name: 'Destek' },
          { agent_id: 'agent_d2', agent_name: ' destek' }, { agent_id: 'agent_x', agent_name: 'Destekçi' }],
      });
    case 'bozuk':
      return json(cevap, 200, 'bu JSON değil');
    case 'red':
      return json(cevap, 401, '  {"error":"bad key"}\n');
    case 'sonsuz':
      return json(cevap, 200, { items: [], has_more: true, pagination_key: 'k' });
    case 'buyuk':
      return json(cevap, 200, '{"items":[],"x":"' + 'a'.repeat(4194304 - 17) + '"}');
    default:
      return json(cevap, 200, { items: [{ agent_id: 'agent_satis', agent_name: 'Satış' }], has_more: false });
  }
}

function kayit(key, cevap) {
  if (key.startsWith('call=')) return json(cevap, 201, { call_id: key.slice(5) });
  switch (key) {
    case 'kayit-red':
      return json(cevap, 402, ' payment required ');
    case 'callsiz':
      return json(cevap, 201, {});
    case 'kotu-call':
      return json(cevap, 201, { call_id: 'call_a\r\nX: y' });
    default:
      return json(cevap, 201, { call_id: 'call_test1', agent_id: 'yok sayılır' });
  }
}

const sunucu = createServer({ cert: readFileSync(sertifika), key: readFileSync(anahtar) }, (istek, cevap) => {
  const parcalar = [];
  istek.on('data', (p) => parcalar.push(p));
  istek.on('end', () => {
    const govde = Buffer.concat(parcalar).toString();
    const yetki = istek.headers.authorization ?? '';
    console.error('istek ' + JSON.stringify({ yol: istek.url, yetki, tur: istek.headers['content-type'] ?? '', govde }));
    const key = yetki.replace(/^Bearer /, '');
    const url = new URL(istek.url, 'https://x');
    if (istek.method === 'POST' && url.pathname === '/v2/list-agents')
      return ajanlar(key, url.searchParams.get('pagination_key'), cevap);
    if (istek.method === 'POST' && url.pathname === '/v2/register-phone-call') return kayit(key, cevap);
    json(cevap, 404, { error: 'not found' });
  });
});
sunucu.listen(0, '127.0.0.1', () => console.error('port ' + sunucu.address().port));
