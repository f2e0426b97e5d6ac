// The web page's figures, in a headless Chromium inside a network namespace
// of its own (tests/web/own-network): the .wasm's size gzipped, the time
// from the address to the first title frame, the demo's pace, and points
// per second of
// pictures drawn in the page against the desktop's portable sweeps on one
// core (sweep_rate) for the same pictures.
//   node bench/web_bench.mjs WEB_DIR SWEEP_RATE
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import * as web from '../tests/web/harness.mjs';

const [dir, sweepRate] = process.argv.slice(2);
const wasm = fs.readFileSync(path.join(dir, 'whorlmap.wasm'));
console.log(`whorlmap.wasm: ${(wasm.length / 1024).toFixed(0)} KB, gzipped (-9) ${(zlib.gzipSync(wasm, { level: 9 }).length / 1024).toFixed(0)} KB`);

const server = await web.serve(dir);
const browser = await web.launch();

// When the canvas's state first took each value, in the page's own clock.
async function openTimed(words) {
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
  await page.goto(web.addressOf(server, words));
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
console.log('\n| map | orbits | page M/s | desktop portable M/s | page / desktop |\n|---|---|---|---|---|');
for (const [fNum, a, radius] of pictures)
  for (const orbits of [20, 100]) {
    // About two seconds of drawing in the page.
    const sweeps = String(Math.round((fNum === '2' ? 3e7 : 1.2e8) / orbits));
    let best = Infinity;
    for (let run = 0; run < 3; ++run) {
      const page = await openTimed([fNum, a, radius, String(orbits), '--sweeps', sweeps]);
      await web.waitForState(page, 'waiting', 120000);
      const times = await page.evaluate(() => window.stateTimes);
      best = Math.min(best, times.waiting - times.drawing);
      await page.close();
    }
    const inPage = (orbits * Number(sweeps)) / (best / 1000) / 1e6;
    const desktop = Number(execFileSync(sweepRate, [fNum, a, radius, String(orbits), sweeps]).toString());
    console.log(`| ${fNum} | ${orbits} | ${inPage.toFixed(1)} | ${desktop.toFixed(1)} | ${(inPage / desktop).toFixed(2)} |`);
  }

await browser.close();
server.close();
