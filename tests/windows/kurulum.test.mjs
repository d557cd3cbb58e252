// The Windows program's own installer and key vault, under Wine: what it writes into the
// registry is read back with Wine's `reg`, and a key stored through the management API must
// lie in the data folder as a DPAPI blob (that the program opens it again is shown by
// tests/mcp/retell.test.mjs run against the same program). KVX_EXE names the program and WINEPREFIX the Wine
// prefix (tests/windows/wine_santral.sh runs the program for Santral).
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';

import { Santral, bekle, geciciKlasor, programYolu } from '../arayuz/duzen.mjs';

const EXE = process.env.KVX_EXE;
const WINE = fs.existsSync('/usr/bin/wine64') ? '/usr/bin/wine64' : '/usr/lib/wine/wine64';
const ACILIS = 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run';
const KALDIRMA = 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VemtarSantral';
// Every CryptProtectData blob starts with its version, 1 (what follows differs: Windows
// names its provider by GUID, Wine writes a format of its own).
const DPAPI_SURUMU = Buffer.from('01000000', 'hex');

function wine(...argumanlar) {
  const r = spawnSync(WINE, argumanlar, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'], timeout: 60_000 });
  return { kod: r.status, cikti: r.stdout ?? '' };
}

// The registry key's values as name → [type, data]; null when the key is missing.
function regOku(anahtar) {
  const r = wine('reg', 'query', anahtar);
  if (r.kod !== 0) return null;
  const degerler = {};
  for (const satir of r.cikti.split(/\r?\n/)) {
    const m = satir.match(/^\s+(\S+)\s+(REG_\w+)\s+(.*)$/);
    if (m) degerler[m[1]] = [m[2], m[3]];
  }
  return degerler;
}

// Where the installer puts things for Wine's current user, as Linux paths in the prefix.
function kurulumYerleri() {
  const kullanicilar = path.join(process.env.WINEPREFIX, 'drive_c/users');
  const kullanici = fs.readdirSync(kullanicilar).find((k) => fs.existsSync(path.join(kullanicilar, k, 'AppData')));
  const ev = path.join(kullanicilar, kullanici, 'AppData');
  return {
    program: path.join(ev, 'Local/Programs/VemtarSantral/VemtarSantral.exe'),
    menu: path.join(ev, 'Roaming/Microsoft/Windows/Start Menu/Programs/Kovaxa.lnk'),
  };
}

describe('Windows programı Wine altında', { skip: !EXE && 'KVX_EXE (the Windows program) is not given' }, () => {
  test('kendini kurar, güncelleyerek yeniden kurar ve kaldırır', async () => {
    const veri = path.join(geciciKlasor('kvx-kurulum-'), 'veri');
    const yer = kurulumYerleri();
    assert.equal(regOku(KALDIRMA), null, 'a clean prefix: no uninstall entry before the test');

    for (const tur of ['kurulum', 'güncelleme']) {
      assert.equal(wine(EXE, '-kur', '-sessiz', '-veri', programYolu(veri)).kod, 0, tur);
      const acilis = regOku(ACILIS);
      assert.match(acilis?.VemtarSantral?.[1] ?? '', /^"C:\\users\\[^"]+\\AppData\\Local\\Programs\\VemtarSantral\\VemtarSantral\.exe" -pencere=false$/, tur);
      const k = regOku(KALDIRMA);
      assert.deepEqual([k.DisplayName, k.DisplayVersion[0], k.Publisher, k.NoModify, k.NoRepair],
        [['REG_SZ', 'Kovaxa (K.V.X.)'], 'REG_SZ', ['REG_SZ', 'Kovaxa'], ['REG_DWORD', '0x1'], ['REG_DWORD', '0x1']], tur);
      assert.equal(k.UninstallString[1], `${acilis.VemtarSantral[1].replace(/ -pencere=false$/, '')} -kaldir`, tur);
      assert.deepEqual(fs.readFileSync(yer.program), fs.readFileSync(EXE), `${tur}: the installed copy is this program`);
      assert.ok(fs.existsSync(yer.menu), `${tur}: Start menu shortcut`);
      assert.ok(!fs.existsSync(`${yer.program}.yeni`), `${tur}: no half-copied program left`);
    }

    // Removed by the installed copy itself, as the uninstall entry runs it: its own folder
    // goes once it has ended.
    assert.equal(wine(yer.program, '-kaldir', '-sessiz', '-veri', programYolu(veri)).kod, 0);
    assert.equal(regOku(KALDIRMA), null);
    assert.equal(regOku(ACILIS)?.VemtarSantral, undefined);
    assert.ok(!fs.existsSync(yer.menu));
    await bekle(() => !fs.existsSync(path.dirname(yer.program)), { neden: 'program klasörü silindi' });
  });

  test('yapay zekâ anahtarı DPAPI ile mühürlenip saklanır', async () => {
    const santral = await new Santral().baslat();
    try {
      const anahtar = 'sk-wine-deneme-0123456789';
      await santral.api('yz_anahtar', { saglayici: 'openai', anahtar });
      const dosya = path.join(santral.veri, 'yz_anahtar.json');
      const ham = fs.readFileSync(dosya);
      assert.ok(!ham.includes(anahtar), 'the key is not in the file in clear');
      const muhur = Buffer.from(JSON.parse(ham).openai, 'base64');
      assert.deepEqual(muhur.subarray(0, DPAPI_SURUMU.length), DPAPI_SURUMU);
      assert.ok(muhur.length > anahtar.length && !muhur.includes(anahtar), `a sealed blob: ${muhur.toString('hex')}`);
    } finally {
      await santral.durdur();
    }
  });
});
