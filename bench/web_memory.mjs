// The memory the page takes in Chromium for a picture of each size: the
// proportional set size (PSS) of all of the browser's processes, with the
// picture drawn, and again once Save PNG has written it, with the time Save
// PNG takes from the click to the file; then exploring, with the help card
// and the status line shown and s pressed. Each in a fresh browser. It
// chooses the web build's size limit (README). Then what a film of 300
// frames at 640x480 holds once it plays, 16-colour and density, with
// BEFORE_DIR (an earlier build of the page) as well.
//   tests/web/own-network node bench/web_memory.mjs WEB_DIR [SIZE...]
//   BEFORE_DIR=DIR tests/web/own-network node bench/web_memory.mjs WEB_DIR film
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import * as web from '../tests/web/harness.mjs';

const [dir, ...asked] = process.argv.slice(2);
const sizes = asked.length ? asked : ['640x480', '1024x1024', '2048x2048', '4096x4096'];

// The PSS of a process and all of its descendants, in MB.
function treeMegabytes(root) {
  let kb = 0;
  for (const pid of web.processTree(root)) {
    try {
      kb += Number(/^Pss:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'latin1'))[1]);
    } catch (error) {
      // The process ended meanwhile.
    }
  }
  return kb / 1024;
}

// A fresh browser on these words, waiting for the picture; then press()
// and the PSS once a download has come, and the seconds it took.
async function measure(words, press) {
  const browser = await web.launch();
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'whorlmap-memory-'));
  try {
    const page = await browser.newPage();
    const session = await page.createCDPSession();
    await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: folder });
    await page.goto(web.addressOf(server, words));
    await web.waitForState(page, 'waiting', 300000);
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const drawn = treeMegabytes(browser.process().pid);
    const start = performance.now();
    await press(page);
    for (let tries = 0; tries < 6000 && fs.readdirSync(folder).filter((f) => f.endsWith('.png')).length === 0; ++tries)
      await new Promise((resolve) => setTimeout(resolve, 20));
    const seconds = (performance.now() - start) / 1000;
    return { drawn, saved: treeMegabytes(browser.process().pid), seconds };
  } finally {
    await browser.close();
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

// A fresh browser on a film's address: the PSS once the film plays.
async function filmMegabytes(from, words) {
  const browser = await web.launch();
  try {
    const page = await browser.newPage();
    await page.goto(web.addressOf(from, words));
    await page.waitForFunction(() => document.getElementById('screen').dataset.film !== undefined, { timeout: 300000 });
    await new Promise((resolve) => setTimeout(resolve, 2000));
    return treeMegabytes(browser.process().pid);
  } finally {
    await browser.close();
  }
}

const server = await web.serve(dir);
if (asked[0] === 'film') {
  const builds = process.env.BEFORE_DIR ? [['before', await web.serve(process.env.BEFORE_DIR)], ['now', server]] : [['now', server]];
  const film = ['--film', 'a=1.2:1.5', '--frames', '300', '--sweeps', '2000'];
  const films = [
    ['16 colours, 1 1.2 8 40', ['1', '1.2', '8', '40', ...film]],
    ['density, 2 0.8 3 100', ['2', '0.8', '3', '100', '--render', 'density', ...film.map((w) => w.replace('1.2:1.5', '0.8:0.9'))]],
  ];
  console.log('| 300 frames at 640x480 | build | playing MB |');
  console.log('| --- | --- | ---: |');
  for (const [name, words] of films)
    for (const [build, from] of builds) console.log(`| ${name} | ${build} | ${(await filmMegabytes(from, words)).toFixed(0)} |`);
  for (const [, from] of builds) from.close();
  process.exit(0);
}
console.log('| size | drawn MB | after Save PNG MB | Save PNG s | exploring, after h, Tab and s MB |');
console.log('| --- | ---: | ---: | ---: | ---: |');
for (const size of sizes) {
  const picture = await measure(['1', '1.2', '8', '20', '--sweeps', '200', '--size', size], (page) => page.click('#save'));
  const explored = await measure(['--explore', '--sweeps', '200', '--size', size], async (page) => {
    for (const key of ['h', 'Tab', 's']) await page.keyboard.press(key);
  });
  console.log(`| ${size} | ${picture.drawn.toFixed(0)} | ${picture.saved.toFixed(0)} | ${picture.seconds.toFixed(2)} | ` +
              `${explored.saved.toFixed(0)} |`);
}
server.close();
