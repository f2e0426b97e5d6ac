// The README's picture of the web page, taken in a headless Chromium:
//   tests/web/own-network node scripts/web-screenshot.mjs WEB_DIR OUTPUT.png
import * as web from '../tests/web/harness.mjs';

const [dir, output] = process.argv.slice(2);
const server = await web.serve(dir);
const browser = await web.launch();
const page = await browser.newPage();
await page.setViewport({ width: 680, height: 560 });
await page.goto(web.addressOf(server, ['3', '1.3', '8', '24', '--sweeps', '60000']));
await web.waitForState(page, 'waiting');
await page.screenshot({ path: output });
await browser.close();
server.close();
