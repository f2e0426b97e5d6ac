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
import { describe, test } from 'node:test';
import * as web from './harness.mjs';

const { WEB_DIR, WHORLMAP_BINARY, DESKTOP_FRAME } = process.env;

// The page's server and browser for this file's tests, and open(words),
// a fresh page on those words.
const pages = web.pageSession(WEB_DIR);
const { open } = pages;

const text = (page, id) => page.$eval('#' + id, (e) => e.textContent);
const title = (page) => page.evaluate(() => document.title);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Waits until the page's title differs from `from` (and is the program's
// own, not the page's until the program names its picture), and returns it.
async function titleAfter(page, from) {
  await page.waitForFunction((t) => document.title !== t && document.title !== 'whorlmap', {}, from);
  return title(page);
}

// The page's downloads, into a folder of their own: next() waits for the
// next file and gives its name and bytes.
async function downloads(page) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'whorlmap-download-'));
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: folder });
  const seen = new Set();
  return {
    async next() {
      for (let tries = 0; tries < 400; ++tries) {
        const name = fs.readdirSync(folder).find((f) => f.endsWith('.png') && !seen.has(f));
        if (name) {
          seen.add(name);
          return { name, bytes: fs.readFileSync(path.join(folder, name)) };
        }
        await sleep(50);
      }
      throw new Error('no download');
    },
    all: () => fs.readdirSync(folder),
    remove: () => fs.rmSync(folder, { recursive: true, force: true }),
  };
}

// The name of the page's next download: whorlmap-NNN.png, counted on from
// the last one the browser remembers.
async function savedName(page, later = 1) {
  const last = await page.evaluate(() => Number(localStorage.getItem('whorlmap-saved')) || 0);
  return `whorlmap-${String(last + later).padStart(3, '0')}.png`;
}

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

  // Density pictures, with a colour map, supersampled and at 16 bits (the
  // canvas shows a sample's high byte, as the desktop's 8-bit file would
  // not, so those are compared at 8 bits).
  const densities = [
    ['1', '1.2', '8', '100', '--sweeps', '3000', '--render', 'density'],
    ['2', '0.8', '3', '200', '--sweeps', '2000', '--size', '333x217', '--render', 'density', '--colours', 'magma',
     '--supersample', '2', '--gamma', '1.7', '--background', '#101820'],
  ];
  for (const words of densities)
    test(`whorlmap ${words.join(' ')}`, async () => {
      const page = await open(words);
      await web.waitForState(page, 'waiting');
      const shown = await web.canvasPixels(page);
      assert.equal(web.difference(shown, web.desktopPicture(WHORLMAP_BINARY, words)), null);
      assert.deepEqual(page.scriptErrors, []);
      await page.close();
    });
  // A paced density picture waits between its pieces with its picture
  // unchanged: the page is sent each new picture once, never one it
  // already has, and none while the finished picture waits for a key.
  test('a paced density picture is sent each time it changes, and only then', async () => {
    const words = ['2', '0.8', '3', '60', '--size', '80x60', '--sweeps', '30', '--render', 'density'];
    const page = await pages.browser.newPage();
    await page.evaluateOnNewDocument(() => {
      // A digest of each true-colour picture the worker sends, in order.
      window.sentPictures = [];
      const Base = window.Worker;
      window.Worker = class extends Base {
        constructor(...args) {
          super(...args);
          this.addEventListener('message', (event) => {
            if (!event.data.frame || !event.data.rgb) return;
            let digest = 2166136261;
            for (const word of new Uint32Array(event.data.frame)) digest = Math.imul(digest ^ word, 16777619);
            window.sentPictures.push(digest >>> 0);
          });
        }
      };
    });
    await page.goto(web.addressOf(pages.server, [...words, '--speed', '20']));
    await web.waitForState(page, 'waiting');
    const sent = await page.evaluate(() => window.sentPictures);
    assert.ok(new Set(sent).size > 2, `the picture grew as it drew: ${sent.length} sent`);
    sent.forEach((digest, i) => assert.notEqual(digest, sent[i - 1], `picture ${i + 1} of ${sent.length} was sent again`));
    await sleep(500);
    assert.equal(await page.evaluate(() => window.sentPictures.length), sent.length);
    assert.equal(web.difference(await web.canvasPixels(page), web.desktopPicture(WHORLMAP_BINARY, words)), null);
    await page.close();
  });

  // The exponents, the periodic orbits and their markers are computed in the
  // page's worker, which has no threads, exactly as on the desktop's.
  test('the orbits coloured by their exponents, with the periodic orbits marked', async () => {
    const words = ['1', '1.2', '8', '20', '--sweeps', '3000', '--colour', 'lyapunov', '--periodic', '6', '--marks'];
    const page = await open(words);
    await web.waitForState(page, 'waiting');
    assert.equal(await title(page), 'whorlmap ' + words.join(' ').replace(' --sweeps 3000', '') + ' --sweeps 3000');
    const shown = await web.canvasPixels(page);
    const desktop = web.desktopPicture(WHORLMAP_BINARY, words);
    assert.equal(web.difference(shown, desktop), null);
    assert.notEqual(web.difference(shown, web.desktopPicture(WHORLMAP_BINARY, words.slice(0, 6))), null,
                    'the colours and marks change the picture');
    assert.deepEqual(page.scriptErrors, []);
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
    const again = await pages.browser.newPage();
    await again.goto(href);
    await web.waitForState(again, 'waiting');
    const shown = await web.canvasPixels(again);
    assert.equal(web.difference(shown, web.desktopPicture(WHORLMAP_BINARY, words)), null, recipe);
    await again.close();
  });
});

describe('formulas', () => {
  // The formulas of maps 1 and 2, the quadratic map and one with blanks, *
  // and /, against the desktop's files; the link under each, with the
  // formula one word, draws it again.
  const formulas = [
    ['1', '1.2', '8', '20', '--f', 'sqrt(abs(x))', '--sweeps', '5000'],
    ['2', '0.8', '3', '17', '--f', 'exp(log(abs(x))/11)', '--sweeps', '5000'],
    ['1', '0.3', '1.5', '30', '--f', 'x^2', '--sweeps', '5000', '--size', '333x217'],
    ['3', '1.3', '8', '24', '--f', 'x^3/9 - x*2', '--sweeps', '5000'],
  ];
  for (const words of formulas)
    test(`whorlmap ${words.join(' ')}`, async () => {
      const page = await open(words);
      await web.waitForState(page, 'waiting');
      const recipe = await title(page);
      assert.ok(recipe.startsWith(`whorlmap ${words.slice(0, 4).join(' ')} --f '${words[5]}' `), recipe);
      const desktop = web.desktopPicture(WHORLMAP_BINARY, words);
      assert.equal(web.difference(await web.canvasPixels(page), desktop), null);
      if (words[5] === 'sqrt(abs(x))' || words[5].startsWith('exp(')) {
        const map = web.desktopPicture(WHORLMAP_BINARY, [...words.slice(0, 4), ...words.slice(6)]);
        assert.equal(web.difference(desktop, map), null, "the map's own picture");
      }
      const href = await page.$eval('#recipe', (a) => a.href);
      await page.goto(href);
      await web.waitForState(page, 'waiting');
      assert.equal(await title(page), recipe);
      assert.equal(web.difference(await web.canvasPixels(page), desktop), null, href);
      await page.close();
    });

  test('the formula field draws with its formula, on the picture shown in the demo', async () => {
    const page = await open(['1', '0.3', '1.5', '30', '--sweeps', '3000']);
    await web.waitForState(page, 'waiting');
    const typed = 'x^2 - 1/(x*x + 1)';
    await page.type('#formula', typed);
    await new Promise((resolve) => setTimeout(resolve, 200));
    assert.equal(await page.$eval('#screen', (c) => c.dataset.state), 'waiting', 'the keys reached the program');
    await Promise.all([page.waitForNavigation(), page.keyboard.press('Enter')]);
    const words = ['1', '0.3', '1.5', '30', '--sweeps', '3000', '--f', typed];
    assert.equal(page.url(), web.addressOf(pages.server, words));
    await web.waitForState(page, 'waiting');
    assert.equal(web.difference(await web.canvasPixels(page), web.desktopPicture(WHORLMAP_BINARY, words)), null);
    assert.equal(await page.$eval('#formula', (e) => e.value), typed);
    // The demo's picture on the screen, by its recipe, with the formula.
    await page.goto(web.addressOf(pages.server, ['--seed', '7']));
    await web.waitForState(page, 'waiting');
    await page.keyboard.press('x');
    await page.waitForFunction(() => document.title !== 'whorlmap');
    const recipe = await title(page);
    await page.type('#formula', 'sin(x)');
    await Promise.all([page.waitForNavigation(), page.keyboard.press('Enter')]);
    assert.equal(page.url(), web.addressOf(pages.server, [...recipe.split(' ').slice(1), '--f', 'sin(x)']));
    await page.close();
  });

  test("e in explore types a formula over the picture, which the link draws again", async () => {
    const page = await open(['--explore', '1', '0.3', '1.5', '30', '--sweeps', '2000']);
    await page.waitForFunction(() => document.title !== 'whorlmap');
    const first = await title(page);
    await page.keyboard.press('e');
    await page.keyboard.type('x^2 - x/4');
    await page.keyboard.press('Enter');
    await page.waitForFunction((t) => document.title !== t, {}, first);
    const recipe = await title(page);
    assert.equal(recipe, "whorlmap 1 0.3 1.5 30 --f 'x^2 - x/4' --size 640x480 --sweeps 2000");
    const words = ['1', '0.3', '1.5', '30', '--f', 'x^2 - x/4', '--size', '640x480', '--sweeps', '2000'];
    assert.equal(await page.$eval('#recipe', (a) => a.href), web.addressOf(pages.server, ['--explore', ...words]));
    assert.equal(await web.canvasShows(page, web.desktopPicture(WHORLMAP_BINARY, words)), null);
    await page.close();
  });
});

describe('keys', () => {
  test('any key leaves the title, Q starts the next picture, q ends the demo', async () => {
    const page = await open(['--seed', '42']);
    await web.waitForState(page, 'waiting');
    assert.equal(await title(page), 'whorlmap');
    const saveable = () => page.$eval('#save', (b) => !b.disabled);
    assert.equal(await saveable(), false, "the title's recipe would draw another picture");
    // Shift alone is no keystroke: were it one, it would leave the title and
    // the arrow key would end the first picture at once.
    await page.keyboard.press('Shift');
    await page.keyboard.press('ArrowUp');  // a keystroke without a character
    await page.waitForFunction(() => document.title !== 'whorlmap');
    const first = await title(page);
    assert.equal(first, web.desktopFrame(DESKTOP_FRAME, ['--seed', '42'], 'xq').title);
    assert.equal(await saveable(), true, 'a picture with its recipe');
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
    // --size is left out: the page's limit is its own (below).
    for (const words of [['5', '1.2', '8', '20'], ['1', '1.2', '8'], ['--speed', '-1'], ['--bogus'],
                         ['1', '1.2', '8', '20', '--f', 'x^2 + sinh(x)']]) {
      const desktop = web.desktopErrors(WHORLMAP_BINARY, words);
      assert.equal(desktop.code, 1, words.join(' '));
      const page = await open(words);
      await web.waitForState(page, 'ended');
      assert.equal(await text(page, 'errors'), desktop.stderr, words.join(' '));
      assert.equal(await text(page, 'status'), 'The program has ended with exit code 1.');
      await page.close();
    }
  });

  test('an explored view that shows nothing is refused with a line', async () => {
    const page = await open(['--explore', '1', '1.2', '0', '20']);
    await web.waitForState(page, 'ended');
    assert.equal(await text(page, 'errors'), 'radius must be above 0 to explore (or give --view)\n');
    assert.equal(await text(page, 'status'), 'The program has ended with exit code 1.');
    await page.close();
  });

  test('the link under the picture copies its address', async () => {
    const page = await open(['1', '1.2', '8', '20', '--sweeps', '10']);
    await pages.browser.defaultBrowserContext().overridePermissions(web.addressOf(pages.server, []).slice(0, -1), [
      'clipboard-read',
      'clipboard-write',
      'clipboard-sanitized-write',
    ]);
    await web.waitForState(page, 'waiting');
    const address = page.url();
    await page.click('#recipe');
    await page.waitForFunction(() => document.getElementById('copied').textContent !== '');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()),
                 web.addressOf(pages.server, ['1', '1.2', '8', '20', '--sweeps', '10']));
    assert.equal(page.url(), address);
    await page.close();
  });

  // The 16 colours' picture and a density picture, whose RGB file the page
  // writes with the desktop's writer too.
  const saves = [
    ['4', '2.6', '6', '32', '--sweeps', '2000', '--size', '333x217'],
    ['2', '0.8', '3', '200', '--sweeps', '2000', '--size', '333x217', '--render', 'density', '--colours', 'magma',
     '--supersample', '2'],
  ];
  for (const words of saves)
    test(`Save PNG downloads the desktop's file of ${words.join(' ')}, byte for byte, under a short name`, async () => {
      const page = await open(words);
      const files = await downloads(page);
      try {
        await web.waitForState(page, 'waiting');
        const desktop = web.desktopFile(WHORLMAP_BINARY, words);
        const name = await savedName(page);
        await page.click('#save');
        const file = await files.next();
        assert.equal(file.name, name);
        assert.ok(file.bytes.equals(desktop), "the desktop's bytes");
        assert.equal(web.readPng(file.bytes).text.Title, await title(page));
        assert.equal(web.difference(web.readPng(file.bytes), await web.canvasPixels(page)), null);
        // Once the program has ended, its last picture is still saved, under the next number.
        await page.keyboard.press('x');
        await web.waitForState(page, 'ended');
        const next = await savedName(page);
        await page.click('#save');
        const again = await files.next();
        assert.equal(again.name, next);
        assert.ok(again.bytes.equals(desktop), "the desktop's bytes after the end");
      } finally {
        files.remove();
        await page.close();
      }
    });

  // The canvas fills the window, never beyond it: by a whole factor of the
  // display's pixels where one fills 90% as much as the exact fit, else by
  // the exact fit, smoothed when shrunk.
  test('the canvas fills the window, whole within it, by whole factors where they fit', async () => {
    const cases = [
      // width, height, device pixels a CSS pixel, picture size, its CSS width at a whole factor or null
      [1400, 1200, 1, '640x480', 1280],
      [2100, 1700, 1, '640x480', 1920],
      [700, 1200, 2, '640x480', 640],
      [1920, 1000, 1, '640x480', null],
      [800, 700, 1, '640x480', null],
      [390, 844, 3, '640x480', null],
      [300, 500, 1, '640x480', null],
      [1000, 800, 1, '4096x4096', null],
    ];
    for (const [width, height, ratio, size, whole] of cases) {
      const page = await open(['1', '1.2', '8', '20', '--sweeps', '10', '--size', size]);
      await page.setViewport({ width, height, deviceScaleFactor: ratio });
      await web.waitForState(page, 'waiting', 60000);
      await sleep(200);
      const shown = await page.evaluate(() => {
        const c = document.getElementById('screen');
        const r = c.getBoundingClientRect();
        const below = document.getElementById('below').offsetHeight;
        return { ...r.toJSON(), below, rendering: c.style.imageRendering, frame: c.width };
      });
      const label = `${width}x${height} at ${ratio} for ${size}`;
      assert.ok(shown.left >= 0 && shown.right <= width && shown.top >= 0 && shown.bottom + shown.below <= height, label);
      const fill = Math.max(shown.width / width, shown.height / (height - shown.below - 16));
      assert.ok(fill > (whole === null ? 0.98 : 0.9), `${label}: fills ${fill}`);
      if (whole !== null) assert.equal(shown.width, whole, label);
      else assert.notEqual(((shown.width * ratio) / shown.frame) % 1, 0, label);
      assert.equal(shown.rendering, shown.width * ratio >= shown.frame ? 'pixelated' : 'auto', label);
      await page.close();
    }
  });

  test('a picture larger than the page takes is refused with the program\'s own line', async () => {
    const page = await open(['1', '1.2', '8', '20', '--size', '4097x4096']);
    await web.waitForState(page, 'ended');
    assert.equal(await text(page, 'errors'), "whorlmap: --size wants WIDTHxHEIGHT, each from 16 to 4096, not '4097x4096'\n");
    assert.equal(await text(page, 'status'), 'The program has ended with exit code 1.');
    assert.equal(await page.$eval('#save', (b) => b.disabled), true);
    // The line lies over the canvas, on a background of its own.
    const [line, canvas] = await page.evaluate(() =>
      ['errors', 'screen'].map((id) => document.getElementById(id).getBoundingClientRect().toJSON()));
    assert.ok(line.top >= canvas.top && line.bottom <= canvas.bottom && line.left >= canvas.left && line.right <= canvas.right);
    assert.notEqual(await page.$eval('#errors', (e) => getComputedStyle(e).backgroundColor), 'rgba(0, 0, 0, 0)');
    await page.close();
  });

  test('the program ends with q and starts again', async () => {
    const page = await open(['--seed', '42']);
    await web.waitForState(page, 'waiting');
    await page.keyboard.press('x');
    await page.waitForFunction(() => document.title !== 'whorlmap');
    await page.keyboard.press('q');
    await web.waitForState(page, 'ended');
    assert.equal(await page.$eval('#again', (b) => b.hidden), false);
    await page.click('#again');
    await page.waitForFunction(() => document.getElementById('screen').dataset.state === 'waiting');
    assert.equal(await title(page), 'whorlmap');
    assert.equal(await text(page, 'status'), '');
    await page.keyboard.press('x');
    await page.waitForFunction(() => document.title !== 'whorlmap');
    assert.equal(await title(page), web.desktopFrame(DESKTOP_FRAME, ['--seed', '42'], 'xq').title);
    await page.close();
  });

  test('a hidden page draws nothing until it is seen again', async () => {
    const page = await open(['1', '1.2', '8', '20']);
    await page.waitForFunction(() => document.getElementById('screen').dataset.firstFrame !== undefined);
    // Seen by no one, as a tab behind others is.
    const hide = (hidden) => page.evaluate((h) => {
      Object.defineProperty(document, 'visibilityState', { value: h ? 'hidden' : 'visible', configurable: true });
      document.dispatchEvent(new Event('visibilitychange'));
    }, hidden);
    await hide(true);
    await sleep(300);
    const still = await web.canvasPixels(page);
    await sleep(700);
    assert.equal(web.difference(await web.canvasPixels(page), still), null, 'the picture stays as it was');
    await hide(false);
    await page.waitForFunction((count) => {
      const c = document.getElementById('screen');
      const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let lit = 0;
      for (let i = 0; i < data.length; i += 4) lit += data[i] | data[i + 1] | data[i + 2] ? 1 : 0;
      return lit > count;
    }, {}, still.rgba.reduce((n, v, i) => n + (i % 4 === 0 && (v | still.rgba[i + 1] | still.rgba[i + 2]) ? 1 : 0), 0));
    await page.close();
  });
});

describe('exploring', () => {
  // The words of a recipe after the program's name, as the page's address
  // and the desktop program take them.
  const wordsOf = (recipe) => recipe.split(' ').slice(1);


  // Where on the page frame pixel (column, row) is: a quarter of the way
  // into it, so that the browser's rounding of a position keeps it there.
  function pointAt(page, column, row) {
    return page.evaluate((c, r) => {
      const canvas = document.getElementById('screen');
      const rect = canvas.getBoundingClientRect();
      const size = rect.width / canvas.width;
      return { x: rect.left + (c + 0.25) * size, y: rect.top + (r + 0.25) * size };
    }, column, row);
  }

  async function click(page, column, row) {
    const at = await pointAt(page, column, row);
    await page.mouse.click(at.x, at.y);
  }

  // The pixels of the overlay's canvas in a rectangle of the frame that
  // something is laid on.
  function laidOver(page, x, y, width, height) {
    return page.evaluate((x, y, w, h) => {
      const data = document.getElementById('overlay').getContext('2d').getImageData(x, y, w, h).data;
      let count = 0;
      for (let i = 3; i < data.length; i += 4) count += data[i] !== 0;
      return count;
    }, x, y, width, height);
  }

  // Waits until something is laid over the picture (or, laid false, nothing).
  function overlayUntil(page, laid) {
    return page.waitForFunction((laid) => {
      const data = document.getElementById('overlay').getContext('2d').getImageData(0, 0, 640, 480).data;
      for (let i = 3; i < data.length; i += 4) if (data[i] !== 0) return laid;
      return !laid;
    }, {}, laid);
  }

  // A click starts an orbit at the centre of the pixel under the pointer,
  // wherever the canvas is and however it is scaled; a press beside the
  // picture starts none.
  test('a click starts the orbit that --orbit draws, at any scale', async () => {
    const page = await open(['--explore', '--sweeps', '3000']);
    const first = await titleAfter(page, 'whorlmap');
    assert.equal(first, 'whorlmap 1 1.2 8 20 --size 640x480 --sweeps 3000');
    const before = web.desktopPicture(WHORLMAP_BINARY, wordsOf(first));
    assert.equal(await web.canvasShows(page, before), null, first);
    let shown = first;
    for (const [width, height, factor, column, row] of [[800, 600, 1, 150, 120], [1400, 1200, 2, 401, 333]]) {
      await page.setViewport({ width, height });
      await page.waitForFunction((w) => document.getElementById('screen').style.width === w, {}, `${640 * factor}px`);
      // Beside the picture: were this a click on it, the title below would
      // hold two orbits, since the program takes events in order.
      const rect = await page.$eval('#screen', (c) => c.getBoundingClientRect().toJSON());
      assert.ok(rect.left > 20, 'the page has room beside the canvas');
      await page.mouse.click(rect.left - 10, rect.top + 100);
      await click(page, column, row);
      const clicked = await titleAfter(page, shown);
      const start = `${-8 + (column + 0.5) * (16 / 638)},${8 - (row + 0.5) * (16 / 478)}`;
      assert.equal(clicked, `whorlmap 1 1.2 8 20 --orbit ${start} --size 640x480 --sweeps 3000`);
      const after = web.desktopPicture(WHORLMAP_BINARY, wordsOf(clicked));
      assert.notEqual(web.difference(after, before), null, 'the orbit draws something');
      assert.equal(await web.canvasShows(page, after), null, clicked);
      // The link under the picture is the title's recipe, and explores it again.
      const href = await page.$eval('#recipe', (a) => a.href);
      assert.deepEqual(new URL(href).searchParams.get('args').split(' '), ['--explore', ...wordsOf(clicked)]);
      const again = await pages.browser.newPage();
      await again.goto(href);
      assert.equal(await titleAfter(again, 'whorlmap'), clicked);
      assert.equal(await web.canvasShows(again, after), null, href);
      await again.keyboard.press('+');
      assert.equal(await titleAfter(again, clicked), clicked.replace(' 8 20 ', ' 8 21 '), 'exploring');
      await again.close();
      // c clears the clicked orbit.
      await page.keyboard.press('c');
      shown = await titleAfter(page, clicked);
      assert.equal(shown, first);
    }
    assert.deepEqual(page.scriptErrors, []);
    await page.close();
  });

  test('d switches explore between the last orbits and density', async () => {
    const page = await open(['--explore', '2', '0.8', '3', '40', '--sweeps', '3000']);
    const first = await titleAfter(page, 'whorlmap');
    assert.equal(await web.canvasShows(page, web.desktopPicture(WHORLMAP_BINARY, wordsOf(first))), null, first);
    await page.keyboard.press('d');
    const density = await titleAfter(page, first);
    assert.equal(density, first + ' --render density');
    assert.equal(await web.canvasShows(page, web.desktopPicture(WHORLMAP_BINARY, wordsOf(density))), null, density);
    await page.keyboard.press('d');
    assert.equal(await titleAfter(page, density), first);
    assert.deepEqual(page.scriptErrors, []);
    await page.close();
  });

  test('a drag zooms, the wheel zooms about the pointer, a right drag pans, Backspace undoes them', async () => {
    const page = await open(['--explore', '3', '1.3', '8', '24', '--sweeps', '5000']);
    const first = await titleAfter(page, 'whorlmap');
    // The help shown and hidden takes the "h: help" hint away for good.
    await page.keyboard.press('h');
    await page.keyboard.press('h');
    const before = web.desktopPicture(WHORLMAP_BINARY, wordsOf(first));
    assert.equal(await web.canvasShows(page, before), null, first);
    // While the left button drags, the rectangle is laid over the picture,
    // which stays as it was.
    const from = await pointAt(page, 200, 150);
    const middle = await pointAt(page, 250, 160);
    const to = await pointAt(page, 300, 170);
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(middle.x, middle.y);
    await page.mouse.move(to.x, to.y);
    await page.waitForFunction(() => {
      const data = document.getElementById('overlay').getContext('2d').getImageData(0, 0, 640, 480).data;
      for (let i = 3; i < data.length; i += 4) if (data[i] !== 0) return true;
      return false;
    });
    assert.ok((await laidOver(page, 150, 100, 200, 120)) > 100, 'the rectangle');
    assert.equal(web.difference(await web.canvasPixels(page), before), null, 'the picture under the rectangle');
    await page.mouse.up();
    const zoomed = await titleAfter(page, first);
    assert.match(zoomed, /^whorlmap 3 1\.3 8 24 --view \S+ --size 640x480 --sweeps 5000$/);
    assert.equal(await web.canvasShows(page, web.desktopPicture(WHORLMAP_BINARY, wordsOf(zoomed))), null, zoomed);
    assert.equal(await laidOver(page, 0, 0, 640, 480), 0, 'the rectangle goes with the release');

    const centre = await pointAt(page, 320, 240);
    await page.mouse.move(centre.x, centre.y);
    await page.mouse.wheel({ deltaY: -100 });
    const wheeled = await titleAfter(page, zoomed);
    assert.match(wheeled, / --view /);
    assert.equal(await web.canvasShows(page, web.desktopPicture(WHORLMAP_BINARY, wordsOf(wheeled))), null, wheeled);

    // The view follows a right drag by its pixels: here 40 to the right and
    // 20 up, so the world moves 40 columns' and 20 rows' worth the other way.
    const [x0, y0, x1, y1] = wheeled.split(' --view ')[1].split(' ')[0].split(',').map(Number);
    const dx = 40 * ((x1 - x0) / 638), dy = -20 * ((y1 - y0) / 478);
    const panned = wheeled.replace(/--view \S+/, `--view ${x0 - dx},${y0 + dy},${x1 - dx},${y1 + dy}`);
    const grab = await pointAt(page, 300, 200), drop = await pointAt(page, 340, 180);
    await page.mouse.move(grab.x, grab.y);
    await page.mouse.down({ button: 'right' });
    await page.mouse.move(drop.x, drop.y, { steps: 4 });
    await page.mouse.up({ button: 'right' });
    await page.waitForFunction((t) => document.title === t, { timeout: 10000 }, panned).catch(() => {});
    assert.equal(await title(page), panned);
    assert.equal(await web.canvasShows(page, web.desktopPicture(WHORLMAP_BINARY, wordsOf(panned))), null, panned);

    await page.keyboard.press('Backspace');
    assert.equal(await titleAfter(page, panned), wheeled);
    await page.keyboard.press('Backspace');
    assert.equal(await titleAfter(page, wheeled), zoomed);
    await page.keyboard.press('r');
    assert.equal(await titleAfter(page, zoomed), first, 'r returns to the first view');
    assert.equal(await web.canvasShows(page, before), null);
    await page.keyboard.press('Escape');
    await web.waitForState(page, 'ended');
    assert.equal(await text(page, 'status'), 'The program has ended.');
    assert.deepEqual(page.scriptErrors, []);
    await page.close();
  });

  // The arrows change a by 0.01, with Shift by 0.001; 1 to 4 choose the
  // map, + and - the orbits. Keys that end a picture or start the demo's
  // next one do neither here; q ends the program.
  test('keys change the recipe, never reach the other modes, and q ends', async () => {
    const page = await open(['--explore', '--sweeps', '200']);
    let shown = await titleAfter(page, 'whorlmap');
    // a steps in decimal: 1.2 + 0.01 - 0.001 is 1.209, not its binary sum.
    const a = '1.199';
    const steps = [
      ['ArrowRight', 'whorlmap 1 1.21 8 20'],
      ['Shift+ArrowLeft', 'whorlmap 1 1.209 8 20'],
      ['ArrowDown', `whorlmap 1 ${a} 8 20`],
      ['3', `whorlmap 3 ${a} 8 20`],
      ['+', `whorlmap 3 ${a} 8 21`],
      ['Backspace', `whorlmap 3 ${a} 8 20`],
      ['-', `whorlmap 3 ${a} 8 19`],
    ];
    for (const [keys, recipe] of steps) {
      const [modifier, key] = keys.includes('+') && keys.length > 1 ? keys.split('+') : [null, keys];
      if (modifier) await page.keyboard.down(modifier);
      await page.keyboard.press(key);
      if (modifier) await page.keyboard.up(modifier);
      shown = await titleAfter(page, shown);
      assert.equal(shown, recipe + ' --size 640x480 --sweeps 200', keys);
    }
    assert.equal(await web.canvasShows(page, web.desktopPicture(WHORLMAP_BINARY, wordsOf(shown))), null, shown);
    // Had any of these ended the program or left its mode, 4 would change nothing.
    for (const key of ['x', 'Enter', 'F2', 'Q', '4']) await page.keyboard.press(key);
    assert.equal(await titleAfter(page, shown), `whorlmap 4 ${a} 8 19 --size 640x480 --sweeps 200`);
    assert.notEqual(await text(page, 'status'), 'The program has ended.');
    await page.keyboard.press('q');
    await web.waitForState(page, 'ended');
    assert.equal(await text(page, 'status'), 'The program has ended.');
    assert.deepEqual(page.scriptErrors, []);
    await page.close();
  });

  // l colours the orbits by their exponents, which the recipe says; p and
  // m lay marks over the picture and leave it as it was.
  test('l colours the orbits by their exponents; p and m only lay marks over them', async () => {
    const page = await open(['--explore', '--sweeps', '300']);
    const plain = await titleAfter(page, 'whorlmap');
    // The help shown and hidden takes the "h: help" hint away for good.
    await page.keyboard.press('h');
    await page.keyboard.press('h');
    await page.keyboard.press('l');
    const shown = await titleAfter(page, plain);
    assert.equal(shown, 'whorlmap 1 1.2 8 20 --colour lyapunov --size 640x480 --sweeps 300');
    const coloured = web.desktopPicture(WHORLMAP_BINARY, wordsOf(shown));
    assert.equal(await web.canvasShows(page, coloured), null, shown);
    for (const key of ['p', 'P', 'm']) await page.keyboard.press(key);
    await overlayUntil(page, true);
    assert.ok((await laidOver(page, 0, 0, 640, 480)) > 100, 'the marks and manifolds lie over the picture');
    assert.equal(web.difference(await web.canvasPixels(page), coloured), null, 'the picture under them');
    await page.keyboard.press('p');
    await overlayUntil(page, false);
    assert.equal(await title(page), shown);
    await page.keyboard.press('l');
    assert.equal(await titleAfter(page, shown), plain);
    assert.deepEqual(page.scriptErrors, []);
    await page.close();
  });

  test('s downloads the picture with its recipe; the help card and status line lie over it only', async () => {
    const page = await open(['--explore', '2', '0.8', '3', '17', '--orbit', '0.5,-0.25', '--sweeps', '20000']);
    const files = await downloads(page);
    try {
      const first = await titleAfter(page, 'whorlmap');
      assert.equal(first, 'whorlmap 2 0.8 3 17 --orbit 0.5,-0.25 --size 640x480 --sweeps 20000');
      const drawn = web.desktopPicture(WHORLMAP_BINARY, wordsOf(first));
      assert.equal(await web.canvasShows(page, drawn), null, first);
      assert.ok((await laidOver(page, 560, 0, 80, 12)) > 20, 'the "h: help" hint at the top right');
      assert.equal(await laidOver(page, 0, 12, 640, 468), 0, 'nothing else laid over the picture at first');
      await page.keyboard.press('h');
      await page.keyboard.press('Tab');
      await page.waitForFunction(() => {
        const data = document.getElementById('overlay').getContext('2d').getImageData(0, 470, 640, 10).data;
        for (let i = 3; i < data.length; i += 4) if (data[i] !== 0) return true;
        return false;
      });
      assert.ok((await laidOver(page, 200, 200, 240, 80)) > (240 * 80) / 2, 'the help card');
      assert.ok((await laidOver(page, 0, 460, 640, 20)) > 1000, 'the status line');
      assert.equal(await laidOver(page, 490, 20, 150, 120), 0, 'beside both, nothing');
      assert.equal(web.difference(await web.canvasPixels(page), drawn), null, 'the picture under them');

      const name = await savedName(page);
      await page.keyboard.press('s');
      const file = await files.next();
      assert.equal(file.name, name);
      const saved = web.readPng(file.bytes);
      assert.equal(web.difference(saved, drawn), null, 'only the picture, nothing laid over it');
      assert.equal(saved.text.Title, first);
      assert.match(saved.text.Software, /^whorlmap \d/);
      // The name it was saved under, at the top.
      await page.waitForFunction(() => {
        const data = document.getElementById('overlay').getContext('2d').getImageData(0, 0, 200, 14).data;
        let count = 0;
        for (let i = 3; i < data.length; i += 4) count += data[i] !== 0;
        return count > 100;
      });
      await page.keyboard.press('q');
      await web.waitForState(page, 'ended');
      assert.equal(await laidOver(page, 0, 0, 640, 480), 0, 'what lay over the picture goes with the program');
      assert.equal(web.difference(await web.canvasPixels(page), drawn), null);
      assert.deepEqual(files.all(), [name]);
    } finally {
      files.remove();
      await page.close();
    }
  });

  test("after ten clicks, s and Save PNG download the desktop's --output file of the view", async () => {
    const page = await open(['--explore', '--sweeps', '400']);
    const files = await downloads(page);
    try {
      let shown = await titleAfter(page, 'whorlmap');
      for (let i = 0; i < 10; ++i) {
        await click(page, 40 + 55 * i, 60 + 37 * i);
        shown = await titleAfter(page, shown);
      }
      assert.equal(shown.split(' --orbit ').length, 11, shown);
      const desktop = web.desktopFile(WHORLMAP_BINARY, wordsOf(shown));
      // Drawn to its last sweep, so that the saved recipe is the one shown.
      assert.equal(await web.canvasShows(page, web.readPng(desktop)), null, shown);
      const names = [await savedName(page, 1), await savedName(page, 2)];
      await page.keyboard.press('s');
      const key = await files.next();
      // With the formula field open, Save PNG types nothing into it.
      await page.keyboard.press('e');
      await page.click('#save');
      const button = await files.next();
      await page.keyboard.press('Escape');
      assert.deepEqual([key.name, button.name], names);
      for (const file of [key, button]) {
        assert.equal(web.readPng(file.bytes).text.Title, shown);
        assert.ok(file.bytes.equals(desktop), `${file.name}: the desktop's bytes`);
      }
      await page.keyboard.press('+');
      assert.equal(await titleAfter(page, shown), shown.replace(' 8 20 ', ' 8 21 '), 'still exploring, as before');
    } finally {
      files.remove();
      await page.close();
    }
  });

  // The explorer saves between sweeps, where the frame holds exactly the
  // sweeps its recipe counts.
  test('Save PNG while an explored view is drawing writes whole sweeps with their count', async () => {
    const page = await open(['--explore', '2', '0.8', '3', '17', '--speed', '2000']);
    const files = await downloads(page);
    try {
      await titleAfter(page, 'whorlmap');
      await sleep(700);
      assert.equal(await page.$eval('#screen', (c) => c.dataset.state), 'drawing');
      await page.click('#save');
      const file = await files.next();
      const recipe = web.readPng(file.bytes).text.Title;
      assert.match(recipe, /^whorlmap 2 0\.8 3 17 --size 640x480 --sweeps [1-9]\d*$/);
      assert.ok(file.bytes.equals(web.desktopFile(WHORLMAP_BINARY, wordsOf(recipe))), recipe);
    } finally {
      files.remove();
      await page.close();
    }
  });

  test('without --explore a click does nothing', async () => {
    const page = await open(['1', '1.2', '8', '20', '--sweeps', '100']);
    await web.waitForState(page, 'waiting');
    const shown = await web.canvasPixels(page);
    await click(page, 320, 240);
    await page.mouse.click(320, 240, { button: 'right' });
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.equal(await page.$eval('#screen', (c) => c.dataset.state), 'waiting', 'a key would have ended the picture');
    assert.equal(await text(page, 'status'), '');
    assert.equal(web.difference(await web.canvasPixels(page), shown), null);
    await page.keyboard.press('x');
    await web.waitForState(page, 'ended');
    await page.close();
  });
});

describe('failures', () => {
  // A copy of the page with one file missing or damaged; each failure is
  // one plain line over the canvas, and there is no picture to save.
  const cases = [
    ['worker.js', null, 'whorlmap cannot start: the page could not load its worker (worker.js).'],
    ['whorlmap.js', 'throw new Error("broken");', 'whorlmap cannot start: its program (whorlmap.js) failed to load.'],
    ['whorlmap.wasm', 'half', 'whorlmap cannot start: its program (whorlmap.wasm) is damaged or did not load.'],
  ];
  for (const [file, damage, line] of cases)
    test(`${file} ${damage === null ? 'missing' : 'damaged'}`, async () => {
      const copy = fs.mkdtempSync(path.join(os.tmpdir(), 'whorlmap-page-'));
      const broken = await (async () => {
        fs.cpSync(WEB_DIR, copy, { recursive: true });
        const target = path.join(copy, file);
        if (damage === null) fs.rmSync(target);
        else if (damage === 'half') fs.truncateSync(target, Math.floor(fs.statSync(target).size / 2));
        else fs.writeFileSync(target, damage);
        return web.serve(copy);
      })();
      try {
        const page = await pages.browser.newPage();
        await page.goto(web.addressOf(broken, ['1', '1.2', '8', '20']));
        await web.waitForState(page, 'ended');
        assert.equal(await text(page, 'errors'), line + '\n');
        assert.equal(await text(page, 'status'), 'The program has ended: it failed.');
        assert.equal(await page.$eval('#save', (b) => b.disabled), true);
        const box = await page.$eval('#errors', (e) => e.getBoundingClientRect().toJSON());
        assert.ok(box.top >= 0 && box.bottom <= 600 && box.height < 60, 'one line, in view');
        await page.close();
      } finally {
        broken.close();
        fs.rmSync(copy, { recursive: true, force: true });
      }
    });
});

describe('touch, on a phone', () => {
  async function phone(words) {
    const page = await pages.browser.newPage();
    await page.emulate({
      viewport: { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true },
      userAgent: 'Mozilla/5.0 (Linux; Android 14; Phone) Mobile',
    });
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    await page.goto(web.addressOf(pages.server, words));
    page.scriptErrors = errors;
    return page;
  }
  const at = (page, column, row) => page.evaluate((c, r) => {
    const canvas = document.getElementById('screen');
    const rect = canvas.getBoundingClientRect();
    return { x: rect.left + ((c + 0.5) * rect.width) / canvas.width, y: rect.top + ((r + 0.5) * rect.height) / canvas.height };
  }, column, row);
  const viewOf = (recipe) => recipe.split(' --view ')[1].split(' ')[0].split(',').map(Number);

  test("a tap leaves the demo's title and starts the next picture", async () => {
    const page = await phone(['--seed', '42']);
    await web.waitForState(page, 'waiting');
    const centre = await at(page, 320, 240);
    await page.touchscreen.tap(centre.x, centre.y);
    const first = await titleAfter(page, 'whorlmap');
    assert.equal(first, web.desktopFrame(DESKTOP_FRAME, ['--seed', '42'], 'xq').title);
    await page.touchscreen.tap(centre.x, centre.y);
    assert.equal(await titleAfter(page, first), web.desktopFrame(DESKTOP_FRAME, ['--seed', '42'], 'xxq').title);
    assert.deepEqual(page.scriptErrors, []);
    await page.close();
  });

  test('exploring: the canvas in view, a drag and a pinch zoom, a tap adds an orbit, the keys on screen', async () => {
    const page = await phone(['--explore', '--sweeps', '2000']);
    const first = await titleAfter(page, 'whorlmap');
    const rect = await page.$eval('#screen', (c) => c.getBoundingClientRect().toJSON());
    assert.ok(rect.left >= 0 && rect.right <= 390 && rect.top >= 0 && rect.bottom <= 844, JSON.stringify(rect));
    assert.ok(rect.width > 380, 'as wide as the phone');

    // One finger drags a rectangle to zoom into.
    const from = await at(page, 200, 150), to = await at(page, 360, 270);
    const finger = await page.touchscreen.touchStart(from.x, from.y);
    for (let step = 1; step <= 4; ++step)
      await finger.move(from.x + ((to.x - from.x) * step) / 4, from.y + ((to.y - from.y) * step) / 4);
    await finger.end();
    const dragged = await titleAfter(page, first);
    assert.match(dragged, /^whorlmap 1 1\.2 8 20 --view \S+ --size 640x480 --sweeps 2000$/);
    assert.equal(await web.canvasShows(page, web.desktopPicture(WHORLMAP_BINARY, dragged.split(' ').slice(1))), null);

    // Two fingers spread to twice their distance: three notches of the wheel, 0.8 each.
    const centre = await at(page, 320, 240);
    const one = await page.touchscreen.touchStart(centre.x - 30, centre.y);
    const two = await page.touchscreen.touchStart(centre.x + 30, centre.y);
    for (let step = 1; step <= 3; ++step) {
      await one.move(centre.x - 30 - 10 * step, centre.y);
      await two.move(centre.x + 30 + 10 * step, centre.y);
    }
    await one.end();
    await two.end();
    const pinched = await titleAfter(page, dragged);
    const [a0, , a1] = viewOf(dragged), [b0, , b1] = viewOf(pinched);
    assert.ok(Math.abs((b1 - b0) / (a1 - a0) - 0.8 ** 3) < 1e-6, `${dragged} to ${pinched}`);
    assert.equal(await web.canvasShows(page, web.desktopPicture(WHORLMAP_BINARY, pinched.split(' ').slice(1))), null);

    // A tap starts an orbit; the keys on screen change the recipe.
    await page.touchscreen.tap(centre.x, centre.y);
    const tapped = await titleAfter(page, pinched);
    assert.match(tapped, / --orbit /);
    const press = (label) => page.$$eval('#keys button', (b, l) => b.find((e) => e.textContent === l).click(), label);
    await press('a +');
    const raised = await titleAfter(page, tapped);
    assert.ok(raised.startsWith(`whorlmap 1 ${1.2 + 0.01} 8 20 `), raised);
    await press('undo');
    assert.equal(await titleAfter(page, raised), tapped);
    await press('redo');
    assert.equal(await titleAfter(page, tapped), raised);
    await press('map');
    assert.ok((await titleAfter(page, raised)).startsWith('whorlmap 2 '));
    // The help card, laid over the picture at the page's resolution: a pixel
    // of the overlay for each CSS pixel, not one for each of the picture's.
    await press('help');
    await page.waitForFunction(() => {
      const overlay = document.getElementById('overlay');
      const data = overlay.getContext('2d').getImageData(0, 0, overlay.width, overlay.height).data;
      let count = 0;
      for (let i = 3; i < data.length; i += 4) count += data[i] !== 0;
      return count > data.length / 4 / 3;
    });
    assert.deepEqual(await page.$eval('#overlay', (c) => [c.width, c.style.width]), [390, '390px']);
    assert.deepEqual(page.scriptErrors, []);
    await page.close();
  });
});
