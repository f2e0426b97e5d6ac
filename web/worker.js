// The program's side of the page: whorlmap.js runs here, in a worker, so
// that the page paints frames while the program draws. The program reaches
// this as Module.page (platform/graphics_web.cpp); page.js gets its frames,
// overlay, title, text, downloads and end as messages and sends it the
// command line, keys and mouse events.
'use strict';

let wake = null;  // ends the program's current wait early; set by wait, called by wake
// Whether the program takes mouse events, as it last answered one; written
// by onmessage, told to the page when it changes.
let pointerWanted = false;

const channel = new MessageChannel();
const yielded = [];
channel.port1.onmessage = () => yielded.shift()();

self.Module = {
  print: (line) => postMessage({ print: line }),
  printErr: (line) => postMessage({ printErr: line }),
  page: {
    open: (width, height, palette) => postMessage({ open: [width, height], palette }),
    stage: (pixels, width, height) => postMessage({ frame: pixels.buffer, width, height }, [pixels.buffer]),
    stageRgb: (words, width, height) =>
      postMessage({ frame: words.buffer, rgb: true, width, height }, [words.buffer]),
    overlay: (pixels, width, height) =>
      postMessage({ overlay: pixels ? pixels.buffer : null, width, height }, pixels ? [pixels.buffer] : []),
    download: (name, pixels, width, height, text) =>
      postMessage({ download: name, pixels: pixels.buffer, width, height, text }, [pixels.buffer]),
    downloadRgb: (name, words, width, height, text) =>
      postMessage({ download: name, pixels: words.buffer, rgb: true, width, height, text }, [words.buffer]),
    close: () => postMessage({ close: true }),
    title: (text) => postMessage({ title: text }),
    waiting: (on) => postMessage({ waiting: on }),
    ended: (code) => postMessage({ ended: code }),
    wake() {
      if (wake) wake();
    },
    wait(ms) {
      return new Promise((resolve) => {
        const timer = setTimeout(done, ms);
        function done() {
          clearTimeout(timer);
          wake = null;
          resolve();
        }
        wake = done;
      });
    },
    yield() {
      return new Promise((resolve) => {
        yielded.push(resolve);
        channel.port2.postMessage(0);
      });
    },
  },
};

self.onmessage = (event) => {
  const message = event.data;
  if (message.start) {
    Module.arguments = message.start;
    importScripts('whorlmap.js');
  } else if (message.key && Module.calledRun) {
    const { key, ctrl, alt, meta, shift } = message.key;
    Module.ccall('WebKeyDown', null, ['string', 'number', 'number', 'number', 'number'], [key, ctrl, alt, meta, shift]);
  } else if (message.pointer && Module.calledRun) {
    const { kind, button, wheel, inside, x, y } = message.pointer;
    const args = [kind, button, wheel, inside, x, y];
    const wanted = Module.ccall('WebPointer', 'number', Array(6).fill('number'), args) !== 0;
    if (wanted !== pointerWanted) {
      pointerWanted = wanted;
      postMessage({ pointerWanted: wanted });
    }
  }
};
