// The page as an installed web app: after one visit it opens and draws with
// its server gone, its share links included, and it offers a manifest a
// browser can install it from. Run by CTest inside a network namespace of
// its own (own-network) with
//   WEB_DIR         the built page (scripts/build-web)
//   WHORLMAP_BINARY the desktop program
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import * as web from './harness.mjs';

const { WEB_DIR, WHORLMAP_BINARY } = process.env;

let browser;

before(async () => {
  browser = await web.launch();
});

after(async () => {
  await browser?.close();
});

test('after one visit the page draws without its server', async () => {
  const server = await web.serve(WEB_DIR);
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(web.addressOf(server, []));
  await web.waitForState(page, 'waiting');
  // The worker is installed once every file of the page is kept.
  await page.evaluate(() => navigator.serviceWorker.ready);
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null, { timeout: 10000 });

  const manifest = await page.evaluate(async () => {
    const link = document.querySelector('link[rel=manifest]');
    return (await fetch(link.href)).json();
  });
  assert.equal(manifest.start_url, './');
  assert.ok(manifest.icons.some((icon) => icon.sizes === '512x512'));

  const base = web.addressOf(server, []);
  const address = (words) => base + '?args=' + words.map(encodeURIComponent).join('+');
  const closed = new Promise((resolve) => server.close(resolve));
  server.closeAllConnections();
  await closed;
  // Nothing answers at the page's address now.
  await assert.rejects(fetch(base));

  // A link that was never opened before, shared with the picture's recipe.
  const words = ['3', '1.3', '8', '24', '--sweeps', '4000', '--size', '333x217'];
  await page.goto(address(words));
  await web.waitForState(page, 'waiting');
  const shown = await web.canvasPixels(page);
  assert.equal(web.difference(shown, web.desktopPicture(WHORLMAP_BINARY, words)), null);
  assert.deepEqual(errors, []);
  await page.close();
});
