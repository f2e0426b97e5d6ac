// A static server for the web page on 127.0.0.1, for make serve and the
// browser tests: it serves the page's files from one folder and nothing
// else.
//   node scripts/serve-web.mjs FOLDER [PORT]
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const kTypes = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.wasm': 'application/wasm',
  '.webmanifest': 'application/manifest+json',
  '.png': 'image/png',
};

// The longest request head the server takes. Node's default, 16 KiB,
// answers 431 to a share link of a few hundred --orbit starts; Chromium
// sends addresses up to 2 MiB, and twice that leaves room for the rest of
// the head.
export const kMaxHeaderBytes = 4 * 1024 * 1024;

// Resolves to the listening server; port 0 takes any free one.
export function serve(dir, port = 0) {
  const server = http.createServer({ maxHeaderSize: kMaxHeaderBytes }, (request, response) => {
    const name = path.basename(decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname)) || 'index.html';
    const file = path.join(dir, name);
    if (!kTypes[path.extname(name)] || !fs.existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': kTypes[path.extname(name)], 'Cache-Control': 'no-cache' });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve(server));
  });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [dir, port = '8000'] = process.argv.slice(2);
  if (!dir || !fs.existsSync(path.join(dir, 'whorlmap.wasm'))) {
    console.error('usage: node scripts/serve-web.mjs FOLDER [PORT], FOLDER holding the built page (make web)');
    process.exit(1);
  }
  const server = await serve(dir, Number(port));
  console.log(`whorlmap's page: http://127.0.0.1:${server.address().port}/ (Ctrl-C stops the server)`);
}
