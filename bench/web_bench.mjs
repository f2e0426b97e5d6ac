// The web page's figures, in a headless Chromium inside a network namespace
// of its own (tests/web/own-network): the .wasm's size gzipped, the time
// from the address to the first title frame, the demo's pace, and points
// per second of
// pictures drawn in the page against the desktop's portable sweeps on one
// core (sweep_rate) for the same pictures. With BEFORE_DIR, another build
// of the page (an earlier one) also draws each picture, its runs taking
// turns with this build's, so that the two are compared on the same
// machine at the same moment.
//   node bench/web_bench.mjs WEB_DIR SWEEP_RATE [BEFORE_DIR]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import * as web from '../tests/web/harness.mjs';

const [dir, sweepRate, beforeDir] = process.argv.slice(2);
for (const [name, d] of beforeDir ? [['before: ', beforeDir], ['', dir]] : [['', dir]]) {
  const wasm = fs.readFileSync(path.join(d, 'whorlmap.wasm'));
  console.log(`${name}whorlmap.wasm: ${(wasm.length / 1024).toFixed(1)} KB, gzipped (-9) ${(zlib.gzipSync(wasm, { level: 9 }).length / 1024).toFixed(1)} KB`);
}

const server = await web.serve(dir);
const beforeServer = beforeDir ? await web.serve(beforeDir) : null;
const browser = await web.launch();

// When the canvas's state first took each value, in the page's own clock.
async function openTimed(words, from = server) {
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(() => {
    window.stateTimes = {};
    document.addEventListener('DOMContentLoaded', () => {
      const canvas = document.getElementById('screen');
      new MutationObserver(() => {
        window.stateTimes[canvas.dataset.state] ??= performance.now();
      }).observe(canvas, { attributes: true, attributeFilter: ['data-state'] });
    });
  });
  await page.goto(web.addressOf(from, words));
  return page;
}

const starts = [];
for (let run = 0; run < 7; ++run) {
  const page = await openTimed([]);
  await web.waitForState(page, 'waiting');
  starts.push(Number(await page.$eval('#screen', (c) => c.dataset.firstFrame)));
  await page.close();
}
starts.sort((a, b) => a - b);
console.log(`first title frame: median ${starts[3]} ms after the address (of 7: ${starts[0]} to ${starts[6]} ms)`);

// The demo's pace: a picture of 3000 sweeps at 600 sweeps a second lasts
// five seconds, from one title to the next.
{
  const page = await openTimed(['--seed', '1']);
  await web.waitForState(page, 'waiting');
  await page.keyboard.press('x');
  await page.waitForFunction(() => document.title !== 'whorlmap');
  const first = await page.evaluate(() => [document.title, performance.now()]);
  await page.waitForFunction((t) => document.title !== t, { timeout: 20000 }, first[0]);
  const seconds = (await page.evaluate(() => performance.now()) - first[1]) / 1000;
  console.log(`the demo's pace: ${(3000 / seconds).toFixed(0)} sweeps a second (a picture of 3000 took ${seconds.toFixed(2)} s)`);
  await page.close();
}

const pictures = [
  ['1', '1.2', '8'], ['2', '0.8', '3'], ['3', '2.6', '6'],
];
// The milliseconds a picture takes to draw in the page served by from.
async function drawingTime(from, words) {
  const page = await openTimed(words, from);
  await web.waitForState(page, 'waiting', 120000);
  const times = await page.evaluate(() => window.stateTimes);
  await page.close();
  return times.waiting - times.drawing;
}

const before = beforeServer ? ' before M/s |' : '';
console.log(`\n| map | orbits |${before} page M/s | desktop portable M/s | page / desktop |\n|---|---|${before ? '---|' : ''}---|---|---|`);
for (const [fNum, a, radius] of pictures)
  for (const orbits of [20, 100]) {
    // About two seconds of drawing in the page.
    const sweeps = String(Math.round((fNum === '2' ? 3e7 : 1.2e8) / orbits));
    const words = [fNum, a, radius, String(orbits), '--sweeps', sweeps];
    const rate = (ms) => (orbits * Number(sweeps)) / (ms / 1000) / 1e6;
    let best = Infinity;
    let bestBefore = Infinity;
    for (let run = 0; run < 3; ++run) {
      if (beforeServer)
        bestBefore = Math.min(bestBefore, await drawingTime(beforeServer, words));
      best = Math.min(best, await drawingTime(server, words));
    }
    const inPage = rate(best);
    const desktop = Number(execFileSync(sweepRate, [fNum, a, radius, String(orbits), sweeps]).toString());
    const beforeCell = beforeServer ? ` ${rate(bestBefore).toFixed(1)} |` : '';
    console.log(`| ${fNum} | ${orbits} |${beforeCell} ${inPage.toFixed(1)} | ${desktop.toFixed(1)} | ${(inPage / desktop).toFixed(2)} |`);
  }

await browser.close();
server.close();
beforeServer?.close();
