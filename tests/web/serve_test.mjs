// The page's server (make serve) takes the long addresses share links make.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { kMaxHeaderBytes, serve } from '../../scripts/serve-web.mjs';

// The status the server answers to a request for the address.
function statusOf(server, address) {
  return new Promise((resolve, reject) => {
    const request = http.get({ host: '127.0.0.1', port: server.address().port, path: address,
                               maxHeaderSize: kMaxHeaderBytes }, (response) => {
      response.resume();
      resolve(response.statusCode);
    });
    request.on('error', reject);
  });
}

test('addresses of a megabyte are served, longer than the limit refused', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'whorlmap-serve-'));
  fs.writeFileSync(path.join(dir, 'index.html'), '<!doctype html>');
  const server = await serve(dir);
  try {
    const orbits = (count) => '/?args=1+1.2+8+20' + '+--orbit+0.123456789,-0.987654321'.repeat(count);
    for (const [address, status] of [
      ['/', 200],
      [orbits(600), 200],                                 // about 20 KB, past node's default
      [orbits(30000), 200],                               // about 1 MB
      ['/?args=' + 'x'.repeat(kMaxHeaderBytes + 1), 431], // the limit still holds
    ])
      assert.equal(await statusOf(server, address), status, `${address.length} bytes`);
  } finally {
    server.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
