// The page's films in a real headless Chromium: the Film control on the
// picture shown, the frames the page's program draws against the desktop
// program's --output of each frame's recipe, the zip of PNG frames read by
// unzip, the WebM the browser's own encoder makes read by ffmpeg, and the
// control's refusals. Run by CTest inside a network namespace of its own
// (own-network), with WEB_DIR and WHORLMAP_BINARY as page_test.mjs has them.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { describe, test } from 'node:test';
import * as web from './harness.mjs';

const { WEB_DIR, WHORLMAP_BINARY } = process.env;

// The page's server and browser for this file's tests, and open(words),
// a fresh page on those words.
const pages = web.pageSession(WEB_DIR);
const { open } = pages;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The page's downloads into a folder of their own; next(end) waits for the
// next whole file whose name ends so.
async function downloads(page) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'whorlmap-film-download-'));
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: folder });
  const seen = new Set();
  return {
    folder,
    async next(end, tries = 600) {
      for (; tries > 0; --tries) {
        const name = fs.readdirSync(folder).find((f) => f.endsWith(end) && !seen.has(f));
        if (name) {
          seen.add(name);
          return path.join(folder, name);
        }
        await sleep(50);
      }
      throw new Error(`no ${end} download`);
    },
    remove: () => fs.rmSync(folder, { recursive: true, force: true }),
  };
}

// The Film control's fields, filled as a user types them.
async function fillFilm(page, fields) {
  await page.keyboard.down('Alt');
  await page.keyboard.press('f');
  await page.keyboard.up('Alt');
  await page.waitForSelector('#film-panel:not([hidden])');
  for (const [id, value] of Object.entries(fields)) {
    if (typeof value === 'boolean') {
      if ((await page.$eval('#' + id, (e) => e.checked)) !== value) await page.click('#' + id);
    } else {
      await page.$eval('#' + id, (e) => { e.value = ''; });
      await page.type('#' + id, value);
    }
  }
}

// A video's size, frames and pixel format, as ffprobe reads them.
function probe(file) {
  const [stream] = JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-count_frames', '-select_streams', 'v:0',
    '-show_entries', 'stream=width,height,nb_read_frames,pix_fmt', '-of', 'json', file]).toString()).streams;
  return { width: stream.width, height: stream.height, frames: Number(stream.nb_read_frames), pix_fmt: stream.pix_fmt };
}

// A video's frames decoded by ffmpeg, one after another, in this pixel format.
const decode = (file, format) =>
  execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-f', 'rawvideo', '-pix_fmt', format, '-'], { maxBuffer: 1 << 28 });

// The peak signal-to-noise ratio in dB of RGBA pixels against others, alpha left out.
function psnr(decoded, expected) {
  let squares = 0;
  for (let i = 0; i < decoded.length; ++i) if (i % 4 !== 3) squares += (decoded[i] - expected[i]) ** 2;
  return squares === 0 ? Infinity : 10 * Math.log10((255 * 255 * decoded.length * 3) / 4 / squares);
}

// Waits until the player shows frame k (from 1), its pixels painted: the
// page reads a frame's pixels from its PNG file as it shows it.
async function frameShown(page, k) {
  await page.waitForFunction((n) => document.getElementById('screen').dataset.filmFrame === n, { timeout: 5000 }, String(k))
    .catch(async () => assert.fail(`frame ${await page.$eval('#screen', (c) => c.dataset.filmFrame)} shown, not ${k}`));
}

// A film's frames as the page keeps them, once it plays.
async function waitForFilm(page, timeout = 60000) {
  await page.waitForFunction(() => document.getElementById('screen').dataset.film !== undefined, { timeout });
}

describe('films in the page', () => {
  const picture = ['1', '1.2', '8', '12', '--size', '96x72', '--sweeps', '300'];
  let frames;        // frame k's PNG from the page's zip, by k from 1
  let zipFolder;

  test("the Film control films the picture shown; each frame is the desktop's --output of its recipe", async () => {
    const page = await open(picture);
    await web.waitForState(page, 'waiting');
    await fillFilm(page, { 'film-a1': '1.5', 'film-r-on': true, 'film-r1': '4', 'film-frames': '4', 'film-fps': '10' });
    await Promise.all([page.waitForNavigation(), page.keyboard.press('Enter')]);
    const words = new URL(page.url()).searchParams.get('args');
    assert.match(words, /--film a=1\.2:1\.5,r=8:4 --frames 4 --fps 10$/);
    await waitForFilm(page);
    assert.equal(await page.$eval('#status', (e) => e.textContent), 'The film is made: 4 frames, 10 a second.');

    const files = await downloads(page);
    await page.click('#frames-zip');
    const zip = await files.next('.zip');
    zipFolder = fs.mkdtempSync(path.join(os.tmpdir(), 'whorlmap-film-frames-'));
    execFileSync('unzip', ['-q', zip, '-d', zipFolder]);
    const [inside] = fs.readdirSync(zipFolder);
    assert.match(inside, /^whorlmap-film-\d{3}$/);
    assert.deepEqual(fs.readdirSync(path.join(zipFolder, inside)).sort(),
                     ['frame-00001.png', 'frame-00002.png', 'frame-00003.png', 'frame-00004.png']);
    frames = [null];
    for (let k = 1; k <= 4; ++k) {
      const frame = web.readPng(path.join(zipFolder, inside, `frame-0000${k}.png`));
      const recipe = web.readPng(path.join(zipFolder, inside, `frame-0000${k}.png`)).text.Title;
      const desktop = web.desktopPicture(WHORLMAP_BINARY, recipe.split(' ').slice(1));
      assert.equal(web.difference(frame, desktop), null, `frame ${k}: ${recipe}`);
      frames.push(frame);
    }
    // The ends are the values typed; the radius moves geometrically.
    assert.equal(frames[1].text.Title, 'whorlmap 1 1.2 8 12 --size 96x72 --sweeps 300');
    assert.equal(frames[4].text.Title, 'whorlmap 1 1.5 4 12 --size 96x72 --sweeps 300');
    // The desktop's film of the same words writes the same frames.
    const desktopFolder = fs.mkdtempSync(path.join(os.tmpdir(), 'whorlmap-film-desktop-'));
    execFileSync(WHORLMAP_BINARY, [...words.split(' '), '--quiet', '--output', desktopFolder + '/']);
    for (let k = 1; k <= 4; ++k) {
      const desktop = web.readPng(path.join(desktopFolder, `frame-0000${k}.png`));
      assert.equal(desktop.text.Title, frames[k].text.Title);
      assert.equal(web.difference(frames[k], desktop), null);
    }

    // The player shows the frames in turn; paused, the arrows step them and
    // the canvas shows each frame's pixels, the link under it its recipe.
    await page.keyboard.press(' ');
    await page.waitForFunction(() => document.getElementById('screen').dataset.film === 'paused');
    await page.keyboard.press('Home');
    for (const k of [1, 2, 3, 4, 1]) {
      await frameShown(page, k);
      assert.equal(web.difference(await web.canvasPixels(page), frames[k]), null, `frame ${k} on the canvas`);
      assert.equal(await page.$eval('#recipe', (e) => e.textContent), frames[k].text.Title);
      await page.keyboard.press('ArrowRight');
    }
    // Save PNG saves the frame shown, the second again.
    await page.click('#save');
    const saved = await files.next('-frame-00002.png');
    assert.equal(web.difference(web.readPng(saved), frames[2]), null);
    await page.click('#play');
    await page.waitForFunction(() => document.getElementById('screen').dataset.film === 'playing');
    assert.deepEqual(page.scriptErrors, []);

    // The WebM, which the browser's VP9 encoder makes at 4:4:4 without loss:
    // ffmpeg decodes it to the very frames of the desktop's --output
    // film.webm of the same words, each close to its PNG frame.
    await page.waitForFunction(() => document.getElementById('webm').hidden === false, { timeout: 5000 });
    await page.click('#webm');
    const webm = await files.next('.webm', 1200);
    assert.equal(await page.$eval('#status', (e) => e.textContent), 'The WebM is made: 4 frames.');
    assert.deepEqual(probe(webm), { width: 96, height: 72, frames: 4, pix_fmt: 'yuv444p' });
    const desktopWebm = path.join(desktopFolder, 'film.webm');
    execFileSync(WHORLMAP_BINARY, [...words.split(' '), '--quiet', '--output', desktopWebm]);
    assert.ok(decode(webm, 'yuv444p').equals(decode(desktopWebm, 'yuv444p')), 'the frames of the desktop\'s WebM');
    const rgba = decode(webm, 'rgba');
    for (let k = 1; k <= 4; ++k)
      assert.ok(psnr(rgba.subarray((k - 1) * 96 * 72 * 4, k * 96 * 72 * 4), frames[k].rgba) >= 40, `frame ${k}`);
    fs.rmSync(desktopFolder, { recursive: true, force: true });
    files.remove();
    fs.rmSync(zipFolder, { recursive: true, force: true });
    await page.close();
  });

  // Bad input: a line in the control, nothing drawn, the picture as it was.
  const refusals = [
    [{ 'film-a1': '1.5', 'film-frames': '0' }, "whorlmap: --frames wants a whole number from 1 to 99999, not '0'"],
    [{ 'film-a-on': true }, 'The end value of a is missing.'],
    [{ 'film-view-on': true, 'film-view1': '1,2' },
     "whorlmap: --film's view wants two windows X0,Y0,X1,Y1 with X0 < X1 and Y0 < Y1, not 'view=-8,-8,8,8:1,2'"],
    [{ 'film-r1': '-2' }, "whorlmap: --film's r moves geometrically, so both radii must be above 0, not 'r=8:-2'"],
    [{}, 'Choose what moves: a, the radius or the view.'],
  ];
  test('bad input shows a line and makes nothing', async () => {
    const page = await open(picture);
    await web.waitForState(page, 'waiting');
    const address = page.url();
    for (const [fields, line] of refusals) {
      await fillFilm(page, fields);
      await page.click('#film-panel button[type=submit]');
      await page.waitForFunction((l) => document.getElementById('film-message').textContent === l, { timeout: 5000 }, line)
        .catch(async () => assert.fail(`${JSON.stringify(fields)}: ${await page.$eval('#film-message', (e) => e.textContent)}`));
      assert.equal(page.url(), address);
      await page.keyboard.press('Escape');
      await page.waitForSelector('#film-panel[hidden]', { hidden: true });
    }
    assert.equal(await page.$eval('#screen', (c) => c.dataset.film), undefined);
    assert.deepEqual(page.scriptErrors, []);
    await page.close();
  });

  test("without WebCodecs the WebM is the browser's media recorder's", async () => {
    const page = await pages.browser.newPage();
    await page.evaluateOnNewDocument(() => { delete window.VideoEncoder; });
    await page.goto(web.addressOf(pages.server, [...picture, '--film', 'a=1.2:1.3', '--frames', '3', '--fps', '10']));
    await waitForFilm(page);
    const files = await downloads(page);
    await page.waitForFunction(() => document.getElementById('webm').hidden === false, { timeout: 5000 });
    await page.click('#webm');
    const webm = await files.next('.webm', 1200);
    // The recorder's VP9 halves the colours' resolution (4:2:0), which
    // scattered points feel: only its frames and size are its own to keep.
    const { width, height, frames: count } = probe(webm);
    assert.deepEqual([width, height, count], [96, 72, 3]);
    files.remove();
    await page.close();
  });

  // Addresses with --film, each frame on the canvas against the desktop's
  // --output of its recipe: a view there and back, a density film's
  // true-colour frames.
  const addresses = [
    { words: ['1', '1.2', '8', '12', '--size', '64x48', '--sweeps', '200', '--film', 'view=-8,-8,8,8:-2,-2,2,2',
              '--frames', '3', '--loop'],
      status: 'The film is made: 3 frames, 25 a second, there and back.',
      // There and back: the first frame is the first view, the film never reaches the second.
      first: 'whorlmap 1 1.2 8 12 --view -8,-8,8,8 --size 64x48 --sweeps 200' },
    { words: ['2', '0.8', '3', '60', '--size', '80x60', '--sweeps', '300', '--render', 'density', '--colours', 'magma',
              '--film', 'a=0.8:0.9', '--frames', '3', '--fps', '5'],
      status: 'The film is made: 3 frames, 5 a second.',
      first: 'whorlmap 2 0.8 3 60 --size 80x60 --sweeps 300 --render density --colours magma' },
  ];
  for (const { words, status, first } of addresses)
    test(`an address with --film plays its film: ${words.join(' ')}`, async () => {
      const page = await open(words);
      await waitForFilm(page);
      assert.equal(await page.$eval('#status', (e) => e.textContent), status);
      const titles = [];
      await page.keyboard.press(' ');
      await page.keyboard.press('Home');
      for (let k = 0; k < 3; ++k) {
        await frameShown(page, k + 1);
        titles.push(await page.$eval('#recipe', (e) => e.textContent));
        const shown = await web.canvasPixels(page);
        assert.equal(web.difference(shown, web.desktopPicture(WHORLMAP_BINARY, titles[k].split(' ').slice(1))), null,
                     titles[k]);
        await page.keyboard.press('ArrowRight');
      }
      assert.equal(titles[0], first);
      assert.notEqual(titles[1], titles[0]);
      assert.deepEqual(page.scriptErrors, []);
      await page.close();
    });

  // Stop while the frames are drawn: the frames drawn make the film, the
  // frame being drawn is left out (a frame of 10^10 points is stopped
  // halfway, or the test would wait for it far beyond its time), and a
  // new film can be made from the frame shown.
  test('Stop keeps the frames drawn, stops halfway through a frame, and leaves Film to use', async () => {
    // Frames of a few milliseconds each, of which some are drawn before the Stop.
    const many = ['1', '1.2', '8', '12', '--size', '96x72', '--sweeps', '100000', '--film', 'a=1.2:1.5', '--frames', '99999'];
    const page = await open(many);
    await page.waitForFunction(() => /^Drawing the film: frame [3-9]/.test(document.getElementById('status').textContent));
    await page.click('#film-stop');
    await waitForFilm(page);
    const line = await page.$eval('#status', (e) => e.textContent);
    const count = Number((/^The film is stopped: (\d+) of its 99999 frames, 25 a second\.$/.exec(line) || assert.fail(line))[1]);
    assert.ok(count >= 3 && count < 99999, line);
    assert.equal(await page.$eval('#film-stop', (e) => e.hidden), true);
    const files = await downloads(page);
    await page.click('#frames-zip');
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'whorlmap-film-stopped-'));
    execFileSync('unzip', ['-q', await files.next('.zip'), '-d', folder]);
    const [inside] = fs.readdirSync(folder);
    assert.equal(fs.readdirSync(path.join(folder, inside)).length, count);
    // The last frame drawn, one step back from the first, is its recipe's picture.
    await page.keyboard.press(' ');
    await page.keyboard.press('Home');
    await frameShown(page, 1);
    await page.keyboard.press('ArrowLeft');
    await frameShown(page, count);
    const last = await page.$eval('#recipe', (e) => e.textContent);
    assert.equal(web.difference(await web.canvasPixels(page), web.desktopPicture(WHORLMAP_BINARY, last.split(' ').slice(1))), null);
    assert.deepEqual(web.readPng(path.join(folder, inside, `frame-${String(count).padStart(5, '0')}.png`)).text.Title, last);
    fs.rmSync(folder, { recursive: true, force: true });
    files.remove();
    // Film opens on the frame shown and makes a new film.
    await page.click('#film');
    await page.waitForSelector('#film-panel:not([hidden])');
    assert.equal(await page.$eval('#film-a0', (e) => e.value), / 1 ([\d.]+) /.exec(last)[1]);
    await page.$eval('#film-a1', (e) => { e.value = '1.6'; });
    await page.$eval('#film-a-on', (e) => { e.checked = true; });
    await page.$eval('#film-frames', (e) => { e.value = '2'; });
    await Promise.all([page.waitForNavigation(), page.click('#film-panel button[type=submit]')]);
    await waitForFilm(page);
    assert.equal(await page.$eval('#status', (e) => e.textContent), 'The film is made: 2 frames, 25 a second.');

    // Escape, before the first frame of 10^10 points is done.
    await page.goto(web.addressOf(pages.server, ['2', '0.8', '3', '100', '--size', '96x72', '--sweeps', '100000000',
                                                 '--film', 'a=0.8:0.9', '--frames', '5']));
    await web.waitForState(page, 'drawing');
    await page.keyboard.press('Escape');
    await web.waitForState(page, 'ended');
    assert.equal(await page.$eval('#status', (e) => e.textContent),
                 'The film is stopped before its first frame: there is nothing to play.');
    assert.equal(await page.$eval('#film', (e) => e.disabled), false);
    assert.equal(await page.$eval('#player', (e) => e.hidden), true);
    assert.deepEqual(page.scriptErrors, []);
    await page.close();
  });

  // Frames of about a millisecond, far quicker than the page takes them in:
  // the program draws at most three frames beyond the last the page has
  // taken in, so Stop keeps at most three frames beyond the one the status
  // line shows at the click, whether the page takes frames in as they come
  // or is busy for a second beforehand (where frames drawn ahead without
  // end would have piled up by the hundred).
  for (const busy of [0, 1000])
    test(`Stop stops a film of tiny frames within three frames, the page busy for ${busy} ms`, async () => {
      const page = await open([...picture, '--film', 'a=1.2:1.5', '--frames', '99999']);
      await page.waitForFunction(() => /^Drawing the film: frame \d{3,} /.test(document.getElementById('status').textContent),
                                 { polling: 'mutation' });
      // The frame shown and the click in one task, so that no frame comes between them.
      const shown = await page.evaluate((ms) => {
        for (const start = performance.now(); performance.now() - start < ms;);
        const line = document.getElementById('status').textContent;
        document.getElementById('film-stop').click();
        return Number((/^Drawing the film: frame (\d+) of 99999$/.exec(line) || [])[1]);
      }, busy);
      await waitForFilm(page);
      const line = await page.$eval('#status', (e) => e.textContent);
      const kept = Number((/^The film is stopped: (\d+) of its 99999 frames, 25 a second\.$/.exec(line) || assert.fail(line))[1]);
      assert.ok(kept >= shown && kept <= shown + 3, `${line} (frame ${shown} shown at the click)`);
      assert.deepEqual(page.scriptErrors, []);
      await page.close();
    });

  // The browser's encoder failing partway, or missing from the worker
  // though the page has it: a line says so, and the film still plays,
  // downloads and tries its WebM again. The page is served with a
  // worker.js that breaks the encoder first.
  const brokenEncoders = [
    ['fails after two frames', `
      const Real = self.VideoEncoder;
      self.VideoEncoder = class extends Real {
        constructor(init) { super(init); this.init = init; this.frames = 0; }
        encode(frame, options) {
          super.encode(frame, options);
          if (++this.frames === 2) { this.init.error(new DOMException('Encoding failed.', 'EncodingError')); this.close(); }
        }
      };`, /^No WebM: .+/],
    ['is gone after two frames', `
      const Real = self.VideoEncoder;
      self.VideoEncoder = class extends Real {
        constructor(init) { super(init); this.frames = 0; }
        encode(frame, options) {
          if (++this.frames > 2) throw new DOMException('the encoder is gone', 'InvalidStateError');
          super.encode(frame, options);
        }
      };`, /^No WebM: .*the encoder is gone/],
    ['is missing from the worker', 'delete self.VideoEncoder;', /^No WebM: .*VideoEncoder/],
  ];
  for (const [name, prelude, line] of brokenEncoders)
    test(`the WebM's encoder ${name}: a line, and the page still works`, async () => {
      const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'whorlmap-broken-encoder-'));
      for (const file of fs.readdirSync(WEB_DIR))
        if (/\.(html|js|wasm|webmanifest|png)$/.test(file)) fs.copyFileSync(path.join(WEB_DIR, file), path.join(folder, file));
      fs.writeFileSync(path.join(folder, 'worker.js'), prelude + '\n' + fs.readFileSync(path.join(WEB_DIR, 'worker.js'), 'utf8'));
      const server = await web.serve(folder);
      const page = await pages.browser.newPage();
      const errors = [];
      page.on('pageerror', (error) => errors.push(error.message));
      await page.goto(web.addressOf(server, [...picture, '--film', 'a=1.2:1.3', '--frames', '5']));
      await waitForFilm(page);
      await page.waitForFunction(() => document.getElementById('webm').hidden === false, { timeout: 5000 });
      for (let attempt = 0; attempt < 2; ++attempt) {
        await page.click('#webm');
        await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('No WebM'), { timeout: 20000 });
        assert.match(await page.$eval('#status', (e) => e.textContent), line);
        await page.waitForFunction(() => !document.getElementById('webm').disabled);
        assert.equal(await page.$eval('#screen', (c) => c.dataset.film), 'playing');
      }
      const files = await downloads(page);
      await page.click('#frames-zip');
      assert.ok(fs.statSync(await files.next('.zip')).size > 0);
      assert.deepEqual(errors, []);
      files.remove();
      await page.close();
      server.close();
      fs.rmSync(folder, { recursive: true, force: true });
    });

  // Explore's f, then f again, as on the desktop: the page's Film control
  // opens on a film from the first view to the second.
  test("explore's f and f again open Film on the two views", async () => {
    const page = await open(['--explore', '1', '1.2', '8', '12', '--size', '96x72', '--sweeps', '200']);
    await page.waitForFunction(() => document.title.startsWith('whorlmap 1 1.2 '));
    await page.keyboard.press('f');
    await page.keyboard.press('ArrowUp');
    await page.waitForFunction(() => document.title.startsWith('whorlmap 1 1.21 '));
    const box = await page.$eval('#screen', (c) => c.getBoundingClientRect().toJSON());
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.wheel({ deltaY: -100 });
    await page.waitForFunction(() => document.title.includes('--view'));
    await page.keyboard.press('f');
    await page.waitForSelector('#film-panel:not([hidden])');
    const fields = await page.$$eval('#film-panel input', (inputs) => Object.fromEntries(
      inputs.map((i) => [i.id, i.type === 'checkbox' ? i.checked : i.value])));
    assert.equal(fields['film-a-on'], true);
    assert.equal(fields['film-r-on'], false);
    assert.equal(fields['film-view-on'], true);
    assert.deepEqual([fields['film-a0'], fields['film-a1'], fields['film-view0']], ['1.2', '1.21', '-8,-8,8,8']);
    const shown = await page.evaluate(() => document.title);
    assert.equal(fields['film-view1'], /--view (\S+)/.exec(shown)[1]);
    await page.$eval('#film-frames', (e) => { e.value = '3'; });
    await Promise.all([page.waitForNavigation(), page.click('#film-panel button[type=submit]')]);
    await waitForFilm(page);
    await page.keyboard.press(' ');
    await page.keyboard.press('Home');
    for (let k = 0; k < 3; ++k) {
      await frameShown(page, k + 1);
      const recipe = await page.$eval('#recipe', (e) => e.textContent);
      const desktop = web.desktopPicture(WHORLMAP_BINARY, recipe.split(' ').slice(1));
      assert.equal(web.difference(await web.canvasPixels(page), desktop), null, recipe);
      if (k === 2) assert.match(recipe, new RegExp(`^whorlmap 1 1\\.21 8 12 --view ${fields['film-view1']} `));
      await page.keyboard.press('ArrowRight');
    }
    assert.deepEqual(page.scriptErrors, []);
    await page.close();
  });
});
