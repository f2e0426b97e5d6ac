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
    assert.equal(page.url(), web.addressOf(server, words));
    await web.waitForState(page, 'waiting');
    assert.equal(web.difference(await web.canvasPixels(page), web.desktopPicture(WHORLMAP_BINARY, words)), null);
    assert.equal(await page.$eval('#formula', (e) => e.value), typed);
    // The demo's picture on the screen, by its recipe, with the formula.
    await page.goto(web.addressOf(server, ['--seed', '7']));
    await web.waitForState(page, 'waiting');
    await page.keyboard.press('x');
    await page.waitForFunction(() => document.title !== 'whorlmap');
    const recipe = await title(page);
    await page.type('#formula', 'sin(x)');
    await Promise.all([page.waitForNavigation(), page.keyboard.press('Enter')]);
    assert.equal(page.url(), web.addressOf(server, [...recipe.split(' ').slice(1), '--f', 'sin(x)']));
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
    assert.equal(await page.$eval('#recipe', (a) => a.href), web.addressOf(server, words));
    assert.equal(await web.canvasShows(page, web.desktopPicture(WHORLMAP_BINARY, words)), null);
    await page.close();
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
    for (const words of [['5', '1.2', '8', '20'], ['1', '1.2', '8'], ['--size', '3x3'], ['--bogus'],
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

describe('exploring', () => {
  // The words of a recipe after the program's name, as the page's address
  // and the desktop program take them.
  const wordsOf = (recipe) => recipe.split(' ').slice(1);

  // Waits until the page's title differs from `from` (and is the program's
  // own, not the page's until the program names its picture), and returns it.
  async function titleAfter(page, from) {
    await page.waitForFunction((t) => document.title !== t && document.title !== 'whorlmap', {}, from);
    return title(page);
  }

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
      // The link under the picture is the title's recipe, and draws it again.
      const href = await page.$eval('#recipe', (a) => a.href);
      assert.deepEqual(new URL(href).searchParams.get('args').split(' '), wordsOf(clicked));
      const again = await browser.newPage();
      await again.goto(href);
      await web.waitForState(again, 'waiting');
      assert.equal(web.difference(await web.canvasPixels(again), after), null, href);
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

  test('s downloads the picture under its recipe; the help card and status line lie over it only', async () => {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'whorlmap-download-'));
    try {
      const page = await open(['--explore', '2', '0.8', '3', '17', '--orbit', '0.5,-0.25', '--sweeps', '20000']);
      const session = await page.createCDPSession();
      await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: folder });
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

      await page.keyboard.press('s');
      const name = 'whorlmap_2_0.8_3_17_--orbit_0.5_-0.25_--size_640x480_--sweeps_20000.png';
      const file = path.join(folder, name);
      for (let tries = 0; tries < 200 && !fs.existsSync(file); ++tries)
        await new Promise((resolve) => setTimeout(resolve, 50));
      assert.deepEqual(fs.readdirSync(folder), [name]);
      const saved = web.readPng(file);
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
      await page.close();
    } finally {
      fs.rmSync(folder, { recursive: true, force: true });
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
