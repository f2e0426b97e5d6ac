// The processor time the page spends while a density picture's picture
// stands still: paced with --speed, between its pieces, and finished,
// waiting for a key. For each, the seconds of processor time all of
// headless Chromium's processes took over a few seconds (utime and stime
// of /proc), the page's own main thread's (Performance.getMetrics'
// TaskDuration), and the true-colour pictures the page was sent. With
// BEFORE_DIR, an earlier build of the page is measured as well, in turns
// with this one.
//   tests/web/own-network node bench/web_idle.mjs WEB_DIR [BEFORE_DIR]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import * as web from '../tests/web/harness.mjs';

const [dir, beforeDir] = process.argv.slice(2);
const kSeconds = 5;
const ticks = Number(execFileSync('getconf', ['CLK_TCK']).toString());

// The processor seconds of a process and all of its descendants.
function treeSeconds(root) {
  let sum = 0;
  for (const pid of web.processTree(root)) {
    try {
      // The fields after the command's closing parenthesis: utime is the 12th, stime the 13th.
      const fields = fs.readFileSync(`/proc/${pid}/stat`, 'latin1').split(') ')[1].split(' ');
      sum += Number(fields[11]) + Number(fields[12]);
    } catch (error) {
      // The process ended meanwhile.
    }
  }
  return sum / ticks;
}

// A fresh browser on these words; once the page's state is `state`, the
// processor time over kSeconds.
async function measure(server, words, state) {
  const browser = await web.launch();
  try {
    const page = await browser.newPage();
    await page.evaluateOnNewDocument(() => {
      window.rgbFrames = 0;
      const Base = window.Worker;
      window.Worker = class extends Base {
        constructor(...args) {
          super(...args);
          this.addEventListener('message', (event) => { if (event.data.frame && event.data.rgb) ++window.rgbFrames; });
        }
      };
    });
    const session = await page.createCDPSession();
    await session.send('Performance.enable');
    await page.goto(web.addressOf(server, words));
    await web.waitForState(page, state, 120000);
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const task = async () => (await session.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
    const [cpu0, task0, frames0] = [treeSeconds(browser.process().pid), await task(), await page.evaluate(() => window.rgbFrames)];
    await new Promise((resolve) => setTimeout(resolve, kSeconds * 1000));
    const [cpu1, task1, frames1] = [treeSeconds(browser.process().pid), await task(), await page.evaluate(() => window.rgbFrames)];
    if (await page.$eval('#screen', (c) => c.dataset.state) !== state) throw new Error(`${words.join(' ')} left ${state}`);
    return { cpu: cpu1 - cpu0, task: task1 - task0, frames: frames1 - frames0 };
  } finally {
    await browser.close();
  }
}

const builds = beforeDir ? [['before', await web.serve(beforeDir)], ['now', await web.serve(dir)]] : [['now', await web.serve(dir)]];
const cases = [
  ['paced, between its pieces', ['2', '0.8', '3', '60', '--size', '640x480', '--sweeps', '1000', '--render', 'density', '--speed', '20'], 'drawing'],
  ['finished, waiting for a key', ['2', '0.8', '3', '60', '--size', '640x480', '--sweeps', '3000', '--render', 'density'], 'waiting'],
];
console.log(`load average ${fs.readFileSync('/proc/loadavg', 'latin1').split(' ').slice(0, 3).join(' ')}`);
console.log(`| 640x480 density picture | build | Chromium's processor s in ${kSeconds} s | page's main thread s | pictures sent |`);
console.log('| --- | --- | ---: | ---: | ---: |');
for (const [name, words, state] of cases)
  for (const [build, server] of builds) {
    const { cpu, task, frames } = await measure(server, words, state);
    console.log(`| ${name} | ${build} | ${cpu.toFixed(2)} | ${task.toFixed(2)} | ${frames} |`);
  }
for (const [, server] of builds) server.close();
