// How promptly the page's Stop stops a film whose frames are far quicker
// than the page takes them in (96x72 at 300 sweeps, about a millisecond a
// frame): the milliseconds from the click to the status line's "The film
// is stopped", and the frames the film keeps beyond the frame the status
// line showed at the click. Then how long a film of slow frames takes from
// the address to "The film is made" (100 frames of 1 1.0 8 20 at 640x480),
// which the page's pace must not slow. Each run in a fresh browser, of the
// build given and, with BEFORE_DIR, of an earlier one; stop or slow
// measures only the one.
//   [BEFORE_DIR=DIR] tests/web/own-network node bench/web_film_pace.mjs WEB_DIR [RUNS [stop|slow]]
import * as web from '../tests/web/harness.mjs';

const [dir, runs = '3', only] = process.argv.slice(2);

async function inBrowser(from, words, measure) {
  const server = await web.serve(from);
  const browser = await web.launch();
  try {
    const page = await browser.newPage();
    await page.goto(web.addressOf(server, words));
    return await measure(page);
  } finally {
    await browser.close();
    server.close();
  }
}

const statusIs = (page, pattern, timeout = 300000) =>
  page.waitForFunction((p) => new RegExp(p).test(document.getElementById('status').textContent), { timeout, polling: 'mutation' },
                       pattern.source);

// Stop after ten thousand frames: the frame shown and the click in one
// task of the page, so that no frame comes between them.
const tiny = ['1', '1.2', '8', '12', '--size', '96x72', '--sweeps', '300', '--film', 'a=1.2:1.5', '--frames', '99999'];
async function stop(page) {
  await statusIs(page, /^Drawing the film: frame [1-9]\d{4} /);
  const { shown, clicked } = await page.evaluate(() => {
    const shown = Number(/frame (\d+)/.exec(document.getElementById('status').textContent)[1]);
    document.getElementById('film-stop').click();
    return { shown, clicked: performance.now() };
  });
  await statusIs(page, /^The film is stopped/);
  const { line, at } = await page.evaluate(() => ({ line: document.getElementById('status').textContent, at: performance.now() }));
  const kept = Number(/stopped: (\d+) of/.exec(line)[1]);
  return { ms: at - clicked, shown, kept, after: kept - shown };
}

const slow = ['1', '1.0', '8', '20', '--film', 'a=1.0:1.4', '--frames', '100'];
async function made(page) {
  const start = await page.evaluate(() => performance.timeOrigin);
  await statusIs(page, /^The film is made/);
  return { ms: (await page.evaluate(() => performance.timeOrigin + performance.now())) - start };
}

for (const [name, from] of [['before', process.env.BEFORE_DIR], ['now', dir]]) {
  if (!from) continue;
  for (let run = 0; run < Number(runs); ++run) {
    const line = [];
    if (only !== 'slow') {
      const s = await inBrowser(from, tiny, stop);
      line.push(`Stop ${s.ms.toFixed(0)} ms, shown ${s.shown}, kept ${s.kept}, drawn after the click ${s.after}`);
    }
    if (only !== 'stop')
      line.push(`slow film ${((await inBrowser(from, slow, made)).ms / 1000).toFixed(2)} s`);
    console.log(`${name}: ${line.join('; ')}`);
  }
}
