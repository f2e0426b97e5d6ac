// What the browser tests and the web benchmark share: a static server for
// the built page on 127.0.0.1, a headless Chromium (the Debian package)
// driven by puppeteer-core, the page's canvas read back with getImageData,
// and the desktop program's pictures for the same recipes.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { after, before } from 'node:test';
import puppeteer from 'puppeteer-core';
import { serve } from '../../scripts/serve-web.mjs';

export { serve };

export function addressOf(server, words) {
  const base = `http://127.0.0.1:${server.address().port}/`;
  return words.length ? base + '?args=' + words.map(encodeURIComponent).join('+') : base;
}

// A headless Chromium with a profile of its own, looking up no names but
// 127.0.0.1 and starting none of its background fetches.
export async function launch() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'whorlmap-chromium-'));
  const args = [
    '--headless=new',
    `--user-data-dir=${profile}`,
    '--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--no-first-run',
    '--disable-quic',
  ];
  if (process.getuid() === 0) args.push('--no-sandbox');  // Chromium refuses its sandbox to root
  const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, args });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return browser;
}

// A process and all of its descendants, by their ids: the browser's for the
// benchmarks' figures.
export function processTree(root) {
  const parents = new Map();
  for (const line of execFileSync('ps', ['-e', '-o', 'pid=,ppid=']).toString().trim().split('\n')) {
    const [pid, ppid] = line.trim().split(/\s+/).map(Number);
    parents.set(pid, ppid);
  }
  const inTree = (pid) => pid === root || (parents.has(pid) && pid > 1 && inTree(parents.get(pid)));
  return [...parents.keys()].filter(inTree);
}

// The canvas's state as page.js keeps it: drawing, waiting (for a key, with
// the last frame painted) or ended.
// The built page's server and a browser, started before a test file's tests
// and ended after them; open(words) is a fresh page on those words, with
// the errors of the page's own script in page.scriptErrors.
export function pageSession(webDir) {
  const session = { server: null, browser: null };
  before(async () => {
    session.server = await serve(webDir);
    session.browser = await launch();
  });
  after(async () => {
    await session.browser?.close();
    session.server?.close();
  });
  session.open = async (words) => {
    const page = await session.browser.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    await page.goto(addressOf(session.server, words));
    page.scriptErrors = errors;
    return page;
  };
  return session;
}

export async function waitForState(page, state, timeout = 30000) {
  await page.waitForFunction((s) => document.getElementById('screen').dataset.state === s, { timeout }, state);
}

// The canvas as width, height and RGBA bytes.
export async function canvasPixels(page) {
  const { width, height, data } = await page.evaluate(() => {
    const canvas = document.getElementById('screen');
    const image = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
    return { width: canvas.width, height: canvas.height, data: Array.from(image.data) };
  });
  return { width, height, rgba: Uint8Array.from(data) };
}

// Waits until the canvas shows the picture (a program that has just been
// given an input may still be drawing the frame before), then says how far
// off it is, as difference does.
export async function canvasShows(page, picture, timeout = 20000) {
  await page
    .waitForFunction(
      (encoded, width, height) => {
        const canvas = document.getElementById('screen');
        if (canvas.width !== width || canvas.height !== height) return false;
        const expected = Uint8Array.from(atob(encoded), (c) => c.charCodeAt(0));
        const shown = canvas.getContext('2d').getImageData(0, 0, width, height).data;
        for (let i = 0; i < expected.length; ++i) if (shown[i] !== expected[i]) return false;
        return true;
      },
      { timeout, polling: 100 },
      Buffer.from(picture.rgba).toString('base64'),
      picture.width,
      picture.height)
    .catch(() => {});
  return difference(await canvasPixels(page), picture);
}

// A PNG as width, height, RGBA bytes and its text chunks by keyword; reads
// what the desktop writes (an indexed image of up to 8 bits a pixel) and
// what a browser's canvas saves (8-bit RGB or RGBA), not interlaced.
export function readPng(file) {
  const bytes = Buffer.isBuffer(file) ? file : fs.readFileSync(file);
  let at = 8;
  let width = 0, height = 0, depth = 0, colourType = 0, palette = null;
  const data = [];
  const text = {};
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      depth = body[8];
      colourType = body[9];
      if (![2, 3, 6].includes(colourType) || (colourType !== 3 && depth !== 8) || body[12] !== 0)
        throw new Error('not an indexed, RGB or RGBA PNG without interlacing');
    } else if (type === 'PLTE') {
      palette = body;
    } else if (type === 'IDAT') {
      data.push(body);
    } else if (type === 'tEXt') {
      const nul = body.indexOf(0);
      text[body.toString('latin1', 0, nul)] = body.toString('latin1', nul + 1);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const channels = { 2: 3, 3: 1, 6: 4 }[colourType];
  const stride = Math.ceil((width * depth * channels) / 8);
  const rgba = new Uint8Array(width * height * 4);
  let previous = new Uint8Array(stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const row = Uint8Array.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    const bpp = Math.max(1, (depth * channels) / 8);
    for (let i = 0; i < stride; ++i) {
      const left = i >= bpp ? row[i - bpp] : 0, up = previous[i], corner = i >= bpp ? previous[i - bpp] : 0;
      let predicted = 0;
      if (filter === 1) predicted = left;
      else if (filter === 2) predicted = up;
      else if (filter === 3) predicted = (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - corner, pa = Math.abs(p - left), pb = Math.abs(p - up), pc = Math.abs(p - corner);
        predicted = pa <= pb && pa <= pc ? left : pb <= pc ? up : corner;
      }
      row[i] = (row[i] + predicted) & 255;
    }
    for (let x = 0; x < width; ++x) {
      if (colourType === 3) {
        const bit = x * depth;
        const index = (row[bit >> 3] >> (8 - depth - (bit & 7))) & ((1 << depth) - 1);
        rgba.set([palette[3 * index], palette[3 * index + 1], palette[3 * index + 2], 255], 4 * (y * width + x));
      } else {
        const p = row.subarray(channels * x, channels * x + channels);
        rgba.set([p[0], p[1], p[2], channels === 4 ? p[3] : 255], 4 * (y * width + x));
      }
    }
    previous = row;
  }
  return { width, height, rgba, text };
}

// How two pictures differ: null when they are the same, else the count of
// differing pixels and the first of them.
export function difference(a, b) {
  if (a.width !== b.width || a.height !== b.height) return `size ${a.width}x${a.height} against ${b.width}x${b.height}`;
  let count = 0, first = -1;
  for (let i = 0; i < a.width * a.height; ++i)
    for (let c = 0; c < 4; ++c)
      if (a.rgba[4 * i + c] !== b.rgba[4 * i + c]) {
        if (first < 0) first = i;
        ++count;
        break;
      }
  if (count === 0) return null;
  const x = first % a.width, y = Math.floor(first / a.width);
  const at = (p) => Array.from(p.rgba.subarray(4 * first, 4 * first + 3)).join(',');
  return `${count} pixels differ, the first at (${x}, ${y}): ${at(a)} against ${at(b)}`;
}

// The bytes of the desktop program's PNG for a recipe, written to a fresh folder.
export function desktopFile(binary, words) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'whorlmap-desktop-'));
  try {
    const file = path.join(dir, 'picture.png');
    execFileSync(binary, [...words, '--output', file, '--quiet'], { stdio: ['ignore', 'ignore', 'inherit'] });
    return fs.readFileSync(file);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The desktop program's picture for a recipe.
export function desktopPicture(binary, words) {
  return readPng(desktopFile(binary, words));
}

// What the desktop program writes to standard error for these words; it
// draws to a file, so that it needs no display.
export function desktopErrors(binary, words) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'whorlmap-desktop-'));
  try {
    const run = spawnSync(binary, [...words, '--output', path.join(dir, 'picture.png')], { input: '', timeout: 10000 });
    return { code: run.status, stderr: run.stderr.toString() };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The desktop program on these words, drawing into memory
// (desktop_frame.cpp), with keys typed ahead: its last frame, for the title
// screen, which no file shows, and the last title it gave a picture.
export function desktopFrame(helper, words, keys = '') {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'whorlmap-desktop-'));
  try {
    const file = path.join(dir, 'frame.rgba');
    execFileSync(helper, [file, keys, ...words], { stdio: ['ignore', 'ignore', 'inherit'] });
    const bytes = fs.readFileSync(file);
    const first = bytes.indexOf(10), second = bytes.indexOf(10, first + 1);
    const [width, height] = bytes.toString('latin1', 0, first).split(' ').map(Number);
    const title = bytes.toString('latin1', first + 1, second);
    return { width, height, title, rgba: new Uint8Array(bytes.subarray(second + 1)) };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}
