// A WebSocket server for the client's tests, on 127.0.0.1 and a free port, which it writes
// to standard error as "port N". With the arguments CERT KEY it speaks TLS. Paths:
//   /yanki     first sends the opening request (method, URL, headers) as JSON, then echoes
//              every message with its kind; "kapat" makes it close the connection
//   /parcali   sends "bir" "iki" "uc" as one text message in three frames with a ping
//              between the first two, then reports the pong's payload as "pong:<payload>"
//   /red       answers 401 Unauthorized with a JSON body of 3000 bytes
//   /yanlis    answers 101 with a wrong Sec-WebSocket-Accept
//   /buyuk     sends a binary frame that announces 4 MiB + 1 bytes and no payload
//   /tam       sends a binary message of exactly 4 MiB
import { createServer as http } from 'node:http';
import { createServer as https } from 'node:https';
import { readFileSync } from 'node:fs';
import { WebSocketServer } from 'ws';

const [sertifika, anahtar] = process.argv.slice(2);
const sunucu = sertifika
  ? https({ cert: readFileSync(sertifika), key: readFileSync(anahtar) })
  : http();
const wss = new WebSocketServer({ noServer: true, maxPayload: 8 << 20 });

sunucu.on('upgrade', (istek, soket, bas) => {
  const yol = istek.url.split('?')[0];
  if (yol === '/red') {
    // White space around the body, which the client trims.
    const govde = '  ' + JSON.stringify({ error: { message: 'x'.repeat(2970), code: 'invalid_api_key' } }) + '\n';
    soket.end('HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\n' +
      `Content-Length: ${Buffer.byteLength(govde)}\r\nConnection: close\r\n\r\n${govde}`);
    return;
  }
  if (yol === '/yanlis') {
    soket.end('HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n' +
      'Sec-WebSocket-Accept: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n');
    return;
  }
  wss.handleUpgrade(istek, soket, bas, (ws) => {
    if (yol === '/yanki') {
      ws.send(JSON.stringify({ yontem: istek.method, url: istek.url, surum: istek.httpVersion, basliklar: istek.rawHeaders }));
      ws.on('message', (veri, ikili) => {
        if (!ikili && veri.toString() === 'kapat') return ws.close();
        ws.send(veri, { binary: ikili });
      });
    } else if (yol === '/parcali') {
      ws.on('pong', (p) => ws.send('pong:' + p.toString()));
      ws.send('bir', { fin: false });
      ws.ping('yokla');
      ws.send('iki', { fin: false });
      ws.send('uc', { fin: true });
    } else if (yol === '/buyuk') {
      const bas = Buffer.alloc(10);
      bas[0] = 0x82;
      bas[1] = 127;
      bas.writeBigUInt64BE(4194305n, 2);
      ws._socket.write(bas);
    } else if (yol === '/tam') {
      ws.send(Buffer.alloc(4194304, 7));
    }
  });
});
sunucu.listen(0, '127.0.0.1', () => console.error('port ' + sunucu.address().port));
