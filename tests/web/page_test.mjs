// The web page in a real headless Chromium: the same pixels as the desktop
// program for the same recipe, keys, the program's own error lines, and the
// page's end. Run by CTest inside a network namespace of its own
// (own-network) with
//   WEB_DIR         the built page (scripts/build-web)
//   WHORLMAP_BINARY the desktop program
//   DESKTOP_FRAME   desktop_frame, the desktop program drawing into memory
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import * as web from './harness.mjs';

const { WEB_DIR, WHORLMAP_BINARY, DESKTOP_FRAME } = process.env;

let server;
let browser;

before(async () => {
  server = await web.serve(WEB_DIR);
  browser = await web.launch();
});

after(async () => {
  await browser?.close();
  server?.close();
});

// A fresh page on these words; errors of the page's own script fail the test.
async function open(words) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(web.addressOf(server, words));
  page.scriptErrors = errors;
  return page;
}

const text = (page, id) => page.$eval('#' + id, (e) => e.textContent);
const title = (page) => page.evaluate(() => document.title);

describe('the same pixels as the desktop', () => {
  test('the title screen', async () => {
    for (const words of [[], ['--seed', '42'], ['--size', '801x601']]) {
      const page = await open(words);
      await web.waitForState(page, 'waiting');
      const shown = await web.canvasPixels(page);
      assert.equal(web.difference(shown, web.desktopFrame(DESKTOP_FRAME, words)), null, words.join(' '));
      assert.deepEqual(page.scriptErrors, []);
      await page.close();
    }
  });

  // Each map, and odd sizes, against the desktop's --output PNG.
  const pictures = [
    { words: ['1', '1.2', '8', '20', '--sweeps', '5000'] },
    { words: ['3', '1.3', '8', '24', '--sweeps', '5000', '--size', '641x479'] },
    { words: ['4', '2.6', '6', '32', '--sweeps', '5000', '--size', '333x217'] },
    { words: ['2', '0.8', '3', '17', '--sweeps', '5000'] },
  ];
  for (const { words } of pictures)
    test(`whorlmap ${words.join(' ')}`, async () => {
      const page = await open(words);
      await web.waitForState(page, 'waiting');
      // A command-line picture is named by the recipe that draws it again, as
      // the window's title: its four numbers, then the size and sweeps chosen.
      const option = (name) => (words.includes(name) ? ` ${name} ${words[words.indexOf(name) + 1]}` : '');
      assert.equal(await title(page), 'whorlmap ' + words.slice(0, 4).join(' ') + option('--size') + option('--sweeps'));
      const shown = await web.canvasPixels(page);
      assert.equal(web.difference(shown, web.desktopPicture(WHORLMAP_BINARY, words)), null);
      await page.close();
    });

  // The first picture for a seed, by its recipe: the pictures of recipes
  // are compared above.
  test("the demo's first picture for a seed", async () => {
    for (const seed of ['42', '2026']) {
      const page = await open(['--seed', seed]);
      await web.waitForState(page, 'waiting');
      await page.keyboard.press('x');
      await page.waitForFunction(() => document.title !== 'whorlmap');
      assert.equal(await title(page), web.desktopFrame(DESKTOP_FRAME, ['--seed', seed], 'xq').title, seed);
      await page.close();
    }
  });

  test('the link under a demo picture draws it again', async () => {
    const page = await open(['--seed', '7']);
    await web.waitForState(page, 'waiting');
    await page.keyboard.press('x');
    await page.waitForFunction(() => document.title !== 'whorlmap');
    const recipe = await title(page);
    const href = await page.$eval('#recipe', (a) => a.href);
    await page.close();
    const words = new URL(href).searchParams.get('args').split(' ');
    assert.equal('whorlmap ' + words.join(' '), recipe);
    const again = await browser.newPage();
    await again.goto(href);
    await web.waitForState(again, 'waiting');
    const shown = await web.canvasPixels(again);
    assert.equal(web.difference(shown, web.desktopPicture(WHORLMAP_BINARY, words)), null, recipe);
    await again.close();
  });
});

describe('keys', () => {
  test('any key leaves the title, Q starts the next picture, q ends the demo', async () => {
    const page = await open(['--seed', '42']);
    await web.waitForState(page, 'waiting');
    assert.equal(await title(page), 'whorlmap');
    // Shift alone is no keystroke: were it one, it would leave the title and
    // the arrow key would end the first picture at once.
    await page.keyboard.press('Shift');
    await page.keyboard.press('ArrowUp');  // a keystroke without a character
    await page.waitForFunction(() => document.title !== 'whorlmap');
    const first = await title(page);
    assert.equal(first, web.desktopFrame(DESKTOP_FRAME, ['--seed', '42'], 'xq').title);
    await page.keyboard.press('Q');
    await page.waitForFunction((t) => document.title !== t, {}, first);
    assert.notEqual(await text(page, 'status'), 'The program has ended.');
    await page.keyboard.press('q');
    await web.waitForState(page, 'ended');
    assert.equal(await text(page, 'status'), 'The program has ended.');
    assert.deepEqual(page.scriptErrors, []);
    await page.close();
  });

  test('a key ends a finished picture', async () => {
    const page = await open(['1', '1.2', '8', '20', '--sweeps', '100']);
    await web.waitForState(page, 'waiting');
    await page.keyboard.press('Enter');
    await web.waitForState(page, 'ended');
    assert.equal(await text(page, 'status'), 'The program has ended.');
    await page.close();
  });

  test('a picture still drawing ends at a key', async () => {
    const page = await open(['1', '1.2', '8', '20']);
    await page.waitForFunction(() => document.getElementById('screen').dataset.state === 'drawing');
    await page.keyboard.press('x');
    await web.waitForState(page, 'ended');
    await page.close();
  });
});

describe('the page', () => {
  test("a bad address shows the program's own error line", async () => {
    for (const words of [['5', '1.2', '8', '20'], ['1', '1.2', '8'], ['--size', '3x3'], ['--bogus']]) {
      const desktop = web.desktopErrors(WHORLMAP_BINARY, words);
      assert.equal(desktop.code, 1, words.join(' '));
      const page = await open(words);
      await web.waitForState(page, 'ended');
      assert.equal(await text(page, 'errors'), desktop.stderr, words.join(' '));
      assert.equal(await text(page, 'status'), 'The program has ended with exit code 1.');
      await page.close();
    }
  });

  test('the link under the picture copies its address', async () => {
    const page = await open(['1', '1.2', '8', '20', '--sweeps', '10']);
    await browser.defaultBrowserContext().overridePermissions(web.addressOf(server, []).slice(0, -1), [
      'clipboard-read',
      'clipboard-write',
      'clipboard-sanitized-write',
    ]);
    await web.waitForState(page, 'waiting');
    const address = page.url();
    await page.click('#recipe');
    await page.waitForFunction(() => document.getElementById('copied').textContent !== '');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()),
                 web.addressOf(server, ['1', '1.2', '8', '20', '--sweeps', '10']));
    assert.equal(page.url(), address);
    await page.close();
  });

  test('Save PNG downloads what the canvas shows, named after the recipe', async () => {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'whorlmap-download-'));
    try {
      const page = await open(['4', '2.6', '6', '32', '--sweeps', '2000', '--size', '333x217']);
      const session = await page.createCDPSession();
      await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: folder });
      await web.waitForState(page, 'waiting');
      await page.click('#save');
      const file = path.join(folder, 'whorlmap_4_2.6_6_32_--size_333x217_--sweeps_2000.png');
      for (let tries = 0; tries < 200 && !fs.existsSync(file); ++tries)
        await new Promise((resolve) => setTimeout(resolve, 50));
      assert.deepEqual(fs.readdirSync(folder), ['whorlmap_4_2.6_6_32_--size_333x217_--sweeps_2000.png']);
      assert.equal(web.difference(web.readPng(file), await web.canvasPixels(page)), null);
      await page.close();
    } finally {
      fs.rmSync(folder, { recursive: true, force: true });
    }
  });

  test('the canvas is scaled by whole factors, with sharp pixels', async () => {
    const page = await open(['1', '1.2', '8', '20', '--sweeps', '10']);
    for (const [width, height, factor] of [[800, 700, 1], [1400, 1200, 2], [2100, 1700, 3]]) {
      await page.setViewport({ width, height });
      await web.waitForState(page, 'waiting');
      // The page scales the canvas when it sees the resize, which may come
      // after the new viewport is in place.
      const wanted = `${640 * factor}px`;
      await page.waitForFunction((w) => document.getElementById('screen').style.width === w, { timeout: 5000 }, wanted)
        .catch(() => {});
      const size = await page.$eval('#screen', (c) => [c.style.width, c.style.height, getComputedStyle(c).imageRendering]);
      assert.deepEqual(size, [`${640 * factor}px`, `${480 * factor}px`, 'pixelated'], `${width}x${height}`);
    }
    await page.close();
  });
});
