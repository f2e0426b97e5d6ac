// The program's side of the page: whorlmap.js runs here, in a worker, so
// that the page paints frames while the program draws. The program reaches
// this as Module.page (platform/graphics_web.cpp); page.js gets its frames,
// overlay, title, text, downloads, a film's frames, end or failure as
// messages and sends it the command line, keys, mouse events, Save PNG,
// a film's command line to check, the film's frames it has taken in and
// whether it is seen.
'use strict';

let wake = null;  // ends the program's current wait early; set by wait, called by wake
// Whether the program takes mouse events, as it last answered one; written
// by onmessage, told to the page when it changes.
let pointerWanted = false;
let saved = 0;         // the number of the last download, as the page remembers it
let hidden = false;    // the page is not seen: the program draws nothing until it is
const held = [];       // the program's yields and sleeps that wait for the page to be seen
let running = false;   // the program's main has started; before it, only the toolchain speaks
const before = [];     // the toolchain's lines before the program started, kept for a failure
let filmTaken = 0;     // the last of a film's frames the page has taken in, as it last said
let filmWanted = 0;    // the frame the program waits for the page to take, 0 while it does not wait

importScripts('png.js');  // a film's frames come for its WebM as their PNG files

const channel = new MessageChannel();
const yielded = [];
channel.port1.onmessage = () => resume(yielded.shift());

// Lets the program go on, at once if the page is seen, else once it is.
function resume(go) {
  if (hidden) held.push(go);
  else go();
}

// A failure of the module or its .wasm as one plain line for the page; the
// toolchain's own words go to the browser's console.
function fail(what) {
  const reason = String(what || 'unknown failure');
  console.error(before.join('\n'), reason);
  const line = running
    ? /memory/i.test(reason) ? 'whorlmap stopped: it ran out of memory.' : 'whorlmap stopped: ' + reason.split('\n')[0]
    : 'whorlmap cannot start: its program (whorlmap.wasm) is damaged or did not load.';
  postMessage({ failed: line });
  close();
}

self.Module = {
  print: (line) => postMessage({ print: line }),
  printErr: (line) => (running ? postMessage({ printErr: line }) : before.push(line)),
  onRuntimeInitialized: () => { running = true; },
  onAbort: fail,
  page: {
    open: (width, height, palette) => postMessage({ open: [width, height], palette }),
    stage: (pixels, width, height) => postMessage({ frame: pixels.buffer, width, height }, [pixels.buffer]),
    stageRgb: (words, width, height) =>
      postMessage({ frame: words.buffer, rgb: true, width, height }, [words.buffer]),
    overlay: (pixels, width, height) =>
      postMessage({ overlay: pixels ? pixels.buffer : null, width, height }, pixels ? [pixels.buffer] : []),
    download: (name, file) => postMessage({ download: name, file: file.buffer }, [file.buffer]),
    filmFrame: (k, frames, recipe, png) => postMessage({ filmFrame: k, frames, recipe, png: png.buffer }, [png.buffer]),
    offerFilm: (from, to) => postMessage({ offerFilm: { from, to } }),
    filmMade: (name, zip, fps, loop) => postMessage({ filmMade: name, zip: zip.buffer, fps, loop }, [zip.buffer]),
    nextSave: () => ++saved,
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
    // Resolves once the page has taken frame k of the film in, or at a key,
    // so that the program draws no more than a few frames ahead of it.
    filmTaken(k) {
      if (filmTaken >= k) return Promise.resolve();
      return new Promise((resolve) => {
        filmWanted = k;
        wake = () => {
          filmWanted = 0;
          wake = null;
          resolve();
        };
      });
    },
    sleep: (ms) => new Promise((resolve) => setTimeout(() => resume(resolve), ms)),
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
    saved = message.saved;
    try {
      importScripts('whorlmap.js');
    } catch (error) {
      postMessage({ failed: 'whorlmap cannot start: its program (whorlmap.js) failed to load.' });
      close();
    }
  } else if (message.visible !== undefined) {
    hidden = !message.visible;
    while (!hidden && held.length) held.shift()();
  } else if (message.filmTaken !== undefined) {
    filmTaken = message.filmTaken;
    if (filmWanted > 0 && filmTaken >= filmWanted) wake();
  } else if (message.layout && Module.calledRun) {
    Module._WebLayout(...message.layout);
  } else if (message.check) {
    // The Film control's command line, read by the program's own rules;
    // called straight, as pointer is.
    let error = '';
    if (Module.calledRun) {
      const text = message.check.join('\n');
      const size = lengthBytesUTF8(text) + 1;
      const bytes = Module._malloc(size);
      stringToUTF8(text, bytes, size);
      error = UTF8ToString(Module._WebCheckWords(bytes));
      Module._free(bytes);
    }
    postMessage({ checked: error });
  } else if (message.webm && Module.calledRun) {
    makeWebm(message.webm).then(
      (bytes) => postMessage({ webmMade: bytes.buffer }, [bytes.buffer]),
      (error) => postMessage({ webmFailed: String(error) }));
  } else if (message.save && Module.calledRun) {
    postMessage({ saveFailed: Module._WebSavePicture() !== 0 });
  } else if (message.key && Module.calledRun) {
    keyDown(message.key);
  } else if (message.pointer && Module.calledRun) {
    const { kind, button, wheel, x, y, inside } = message.pointer;
    pointer(kind, { x, y, inside }, button, wheel);
  } else if (message.tap && Module.calledRun) {
    // A tap clicks where the program takes the pointer, else it is a key.
    if (pointer(0, message.tap, 1)) pointer(1, message.tap, 1);
    else keyDown({ key: ' ', ctrl: 0, alt: 0, meta: 0, shift: 0 });
  } else if (message.gesture && Module.calledRun) {
    // Two fingers: a right drag from where they started to where they
    // lifted, then the wheel's notches there.
    const { from, to, notches } = message.gesture;
    if (pointer(0, from, 3)) {
      pointer(2, to);
      pointer(1, to, 3);
      for (let n = 0; n < Math.abs(notches); ++n) pointer(3, to, 0, Math.sign(notches));
    }
  }
};

function keyDown({ key, ctrl, alt, meta, shift }) {
  Module.ccall('WebKeyDown', null, ['string', 'number', 'number', 'number', 'number'], [key, ctrl, alt, meta, shift]);
}

// Sends a pointer event to the program: kind 0 press, 1 release, 2 move, 3
// wheel; returns whether the program takes them. Called straight, not
// through ccall, which answers with a promise while the program waits.
function pointer(kind, { x, y, inside }, button = 0, wheel = 0) {
  const wanted = Module._WebPointer(kind, button, wheel, inside, x, y) !== 0;
  if (wanted !== pointerWanted) {
    pointerWanted = wanted;
    postMessage({ pointerWanted: wanted });
  }
  return wanted;
}

// A film's WebM: the browser's VP9 encoder, at 4:4:4 and quantizer 0 (VP9's
// lossless coding), takes each frame in the desktop's YUV (WebYuvFrame),
// read from its PNG file one at a time, and the program writes the encoded
// frames into the desktop's container. A key frame every two seconds, as
// the desktop's film has them.
async function makeWebm({ codec, frames, width, height, fps }) {
  const chunks = [];
  let failure = null;
  const encoder = new VideoEncoder({
    output: (chunk) => {
      const data = new Uint8Array(chunk.byteLength);
      chunk.copyTo(data);
      chunks.push({ key: chunk.type === 'key', data });
    },
    error: (error) => { failure = error; },
  });
  encoder.configure({ codec, width, height, bitrateMode: 'quantizer', framerate: fps });
  const size = width * height;
  const input = Module._malloc(size * 4);
  try {
    for (let k = 0; k < frames.length && !failure; ++k) {
      const { pixels, rgb } = await pngPixels(frames[k]);
      HEAPU8.set(new Uint8Array(pixels.buffer), input);
      const planes = Module._WebYuvFrame(input, rgb, width, height);
      const frame = new VideoFrame(HEAPU8.subarray(planes, planes + 3 * size), {
        format: 'I444', codedWidth: width, codedHeight: height,
        timestamp: Math.round((k * 1e6) / fps), duration: Math.round(1e6 / fps),
        colorSpace: { matrix: 'smpte170m', primaries: 'smpte170m', transfer: 'smpte170m', fullRange: false },
      });
      encoder.encode(frame, { keyFrame: k % (2 * fps) === 0, vp9: { quantizer: 0 } });
      frame.close();
      // A few frames in the encoder at a time, so that memory stays at a few frames.
      while (encoder.encodeQueueSize > 2) await new Promise((resolve) => setTimeout(resolve, 1));
    }
    await encoder.flush();
  } finally {
    Module._free(input);
    if (encoder.state !== 'closed') encoder.close();
  }
  if (failure) throw failure;
  if (chunks.length !== frames.length) throw new Error(`the encoder gave ${chunks.length} frames for ${frames.length}`);
  Module._WebWebmStart(width, height, fps, frames.length);
  chunks.forEach(({ key, data }, k) => {
    const at = Module._malloc(data.length);
    HEAPU8.set(data, at);
    Module._WebWebmAdd(k, key ? 1 : 0, at, data.length);
    Module._free(at);
  });
  return HEAPU8.slice(Module._WebWebmBytes(), Module._WebWebmBytes() + Module._WebWebmSize());
}
