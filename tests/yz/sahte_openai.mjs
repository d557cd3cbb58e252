// A FAKE of the realtime speech-model provider, for the exchange's tests only: it speaks
// just enough of the provider's event protocol to exercise the exchange's link, with
// invented audio. It listens on 127.0.0.1 and a free port, written to standard error as
// "port N"; every opening request is reported as "istek <JSON>" and every client event
// as "olay <JSON>" (audio events shortened to their type and byte count).
//
// After the configuration events it answers with 1 s of a 1 kHz tone as item "i1", in
// five deltas of 200 ms. Once it has received 2 s of the caller's audio it reports that
// the caller started speaking. With the environment variable SAHTE_KAYIT set to a folder,
// the µ-law audio of the N-th connection is appended to "N.ulaw" there as it arrives.
// The model name chooses extra behaviour:
//   olumcul    an "error" event with code "invalid_api_key" right after configuration
//   yavas      an "error" event with code "rate_limit_exceeded", then as usual
//   kapan      closes the connection right after configuration
//   uzun       answers with 5 s of the tone instead of 1 s, so the caller speaks over it
import { appendFileSync } from 'node:fs';
import { createServer } from 'node:http';
import path from 'node:path';
import { WebSocketServer } from 'ws';

const wss = new WebSocketServer({ noServer: true });
let baglantilar = 0;
const sunucu = createServer();

// 8 kHz µ-law of a 1 kHz sine at about a quarter of full scale.
function ulawTon(ornek) {
  const b = Buffer.alloc(ornek);
  for (let i = 0; i < ornek; i++) {
    let x = Math.round(8000 * Math.sin((2 * Math.PI * 1000 * i) / 8000));
    const isaret = x < 0 ? 0x80 : 0;
    if (x < 0) x = -x;
    x = Math.min(x, 32635) + 0x84;
    let us = 7;
    for (let m = 0x4000; (x & m) === 0 && us > 0; m >>= 1) us--;
    const kes = (x >> (us + 3)) & 0x0f;
    b[i] = ~(isaret | (us << 4) | kes) & 0xff;
  }
  return b;
}

sunucu.on('upgrade', (istek, soket, bas) => {
  const model = new URL(istek.url, 'http://x').searchParams.get('model');
  console.error('istek ' + JSON.stringify({ url: istek.url, yetki: istek.headers.authorization ?? '' }));
  const kayit = process.env.SAHTE_KAYIT ? path.join(process.env.SAHTE_KAYIT, `${++baglantilar}.ulaw`) : null;
  wss.handleUpgrade(istek, soket, bas, (ws) => {
    let ayar = 0;
    let alinan = 0;
    let konustu = false;
    ws.on('message', (veri) => {
      let o;
      try { o = JSON.parse(veri.toString()); } catch { return; }
      if (o.type === 'input_audio_buffer.append') {
        const ses = Buffer.from(o.audio, 'base64');
        const n = ses.length;
        if (kayit) appendFileSync(kayit, ses);
        console.error('olay ' + JSON.stringify({ type: o.type, bayt: n }));
        alinan += n;
        if (!konustu && alinan >= 16000) {
          konustu = true;
          ws.send(JSON.stringify({ type: 'input_audio_buffer.speech_started', audio_start_ms: 2000 }));
        }
        return;
      }
      console.error('olay ' + JSON.stringify(o));
      if (o.type === 'session.update' || o.type === 'response.create') ayar++;
      if (ayar !== 2 || o.type !== 'response.create') return;
      if (model === 'olumcul') {
        ws.send(JSON.stringify({ type: 'error', error: { type: 'invalid_request_error', code: 'invalid_api_key', message: 'Incorrect API key provided' } }));
        return;
      }
      if (model === 'kapan') return ws.close();
      if (model === 'yavas') {
        ws.send(JSON.stringify({ type: 'error', error: { code: 'rate_limit_exceeded', message: 'slow down' } }));
      }
      const parca = model === 'uzun' ? 25 : 5;
      const ton = ulawTon(1600 * parca);
      for (let i = 0; i < parca; i++) {
        ws.send(JSON.stringify({ type: 'response.output_audio.delta', item_id: 'i1', delta: ton.subarray(i * 1600, (i + 1) * 1600).toString('base64') }));
      }
      ws.send(JSON.stringify({ type: 'response.done' }));
    });
  });
});
sunucu.listen(0, '127.0.0.1', () => console.error('port ' + sunucu.address().port));
