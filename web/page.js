// The page around the program, which runs in a worker (worker.js): the
// words of the address become the command line, keys and, while the
// program takes them, mouse events go to the program, its frames are
// painted through its palette at most once an animation frame on a canvas
// scaled by whole factors, what it lays over them on a second canvas over
// the first, and its title, text, downloads and end are shown.
'use strict';

(function () {
  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d', { alpha: false });
  const overlayCanvas = document.getElementById('overlay');
  const overlayContext = overlayCanvas.getContext('2d');
  const recipe = document.getElementById('recipe');
  const stage = document.getElementById('stage');
  const status = document.getElementById('status');

  // ?args=1+1.2+8+20 holds the words of a command line, joined by + and
  // each encoded as a URI component, so that a word may hold blanks (a
  // formula: --f+x%5E3%20-%20x); without it the demo runs. Read from the
  // raw query, since URLSearchParams would make a + and a blank alike.
  function wordsOf(query) {
    const raw = query.slice(1).split('&').find((part) => part.startsWith('args='));
    const decode = (word) => {
      try {
        return decodeURIComponent(word);
      } catch {
        return word;  // a malformed escape stays as typed, for the program to refuse
      }
    };
    return raw ? raw.slice(5).split('+').filter((w) => w !== '').map(decode) : [];
  }
  const words = wordsOf(location.search);

  // Written by the program's messages, read by paint.
  let frame = null;     // the newest frame not yet painted: {frame, width, height}, its colour numbers or, with rgb, RGBA words
  let overlay;          // the newest overlay not yet painted: {overlay, width, height}, overlay null for none
  let pointerWanted = false;  // the program takes mouse events, as the worker last said
  let palette = null;   // the program's 16 colours as the canvas's RGBA words
  let image = null;     // the canvas's pixels
  let waiting = false;  // the program waits for a key
  let ended = false;
  let title = 'whorlmap';

  // The words of a recipe as a shell reads them: the program quotes a word
  // with anything but plain characters in single quotes.
  function shellWords(text) {
    const result = [];
    let word = null;
    for (let i = 0; i < text.length; ++i) {
      const c = text[i];
      if (c === "'") {
        const end = text.indexOf("'", i + 1);
        word = (word || '') + text.slice(i + 1, end < 0 ? text.length : end);
        i = end < 0 ? text.length : end;
      } else if (c === '\\' && i + 1 < text.length) {
        word = (word || '') + text[++i];
      } else if (c === ' ') {
        if (word !== null) result.push(word);
        word = null;
      } else {
        word = (word || '') + c;
      }
    }
    if (word !== null) result.push(word);
    return result;
  }

  function addressOfWords(args) {
    const base = location.origin + location.pathname;
    return args.length ? base + '?args=' + args.map(encodeURIComponent).join('+') : base;
  }

  function addressOf(recipeText) {
    return addressOfWords(shellWords(recipeText).slice(1));
  }

  // The formula field: Enter starts the program again with --f and the
  // formula (an empty field: without one) on the recipe of the picture
  // shown, as the link under it has it, or in explore, whose recipe names
  // the view but not the mode, on the address's words.
  const formula = document.getElementById('formula');
  function withFormula(text) {
    const from = words.includes('--explore') || title === 'whorlmap' ? words : shellWords(title).slice(1);
    const kept = [];
    for (let i = 0; i < from.length; ++i) {
      if (from[i] === '--f') ++i;
      else if (!from[i].startsWith('--f=')) kept.push(from[i]);
    }
    return text.trim() === '' ? kept : kept.concat(['--f', text]);
  }
  const given = words.findIndex((w) => w === '--f' || w.startsWith('--f='));
  if (given >= 0) formula.value = words[given] === '--f' ? words[given + 1] || '' : words[given].slice(4);
  formula.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter') return;
    location.href = addressOfWords(withFormula(formula.value));
  });

  // The largest whole factor, in the display's own pixels, that fits the view.
  function fit() {
    const ratio = window.devicePixelRatio || 1;
    const full = document.fullscreenElement === stage;
    const bar = full ? 0 : document.getElementById('bar').offsetHeight + 24;
    const width = window.innerWidth * ratio;
    const height = Math.max(1, window.innerHeight - bar) * ratio;
    const factor = Math.max(1, Math.floor(Math.min(width / canvas.width, height / canvas.height)));
    for (const c of [canvas, overlayCanvas]) {
      c.style.width = (canvas.width * factor) / ratio + 'px';
      c.style.height = (canvas.height * factor) / ratio + 'px';
    }
  }

  // The overlay's colour numbers through the palette, its see-through
  // pixels (255) transparent; null clears it.
  function paintOverlay(colours) {
    if (colours === null || colours.length !== canvas.width * canvas.height) {
      overlayContext.clearRect(0, 0, overlayCanvas.width, overlayCanvas.height);
      return;
    }
    const laid = overlayContext.createImageData(canvas.width, canvas.height);
    const words = new Uint32Array(laid.data.buffer);
    for (let i = 0; i < colours.length; ++i) words[i] = colours[i] === 255 ? 0 : palette[colours[i] & 15];
    overlayContext.putImageData(laid, 0, 0);
  }

  function paintNow() {
    if (frame !== null && frame.width === canvas.width && frame.height === canvas.height) {
      const words = new Uint32Array(image.data.buffer);
      if (frame.rgb) {
        words.set(new Uint32Array(frame.frame));
      } else {
        const colours = new Uint8Array(frame.frame);
        for (let i = 0; i < colours.length; ++i) words[i] = palette[colours[i] & 15];
      }
      context.putImageData(image, 0, 0);
      if (canvas.dataset.firstFrame === undefined)
        canvas.dataset.firstFrame = String(Math.round(performance.now()));
    }
    frame = null;
    if (overlay !== undefined) paintOverlay(overlay.overlay === null ? null : new Uint8Array(overlay.overlay));
    overlay = undefined;
    canvas.dataset.state = ended ? 'ended' : waiting ? 'waiting' : 'drawing';
  }

  function paint() {
    paintNow();
    if (!ended) requestAnimationFrame(paint);
  }

  function show(id, line) {
    document.getElementById(id).textContent += line + '\n';
  }

  // A file for the browser to download, and forgotten once it has it.
  function offer(blob, name) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
  }

  // The name Save PNG gives the picture: its recipe, in characters any file
  // system takes (the program names its own downloads so too).
  function fileName(recipeText) {
    return recipeText.replace(/[^A-Za-z0-9.+-]+/g, '_') + '.png';
  }

  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  function crc32(bytes) {
    let c = 0xffffffff;
    for (const b of bytes) c = crcTable[(c ^ b) & 255] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  }

  // The canvas's PNG with tEXt chunks (keyword and Latin-1 text) after its
  // header, where the desktop writes them.
  async function withText(blob, chunks) {
    const png = new Uint8Array(await blob.arrayBuffer());
    const headerEnd = 8 + 12 + new DataView(png.buffer).getUint32(8);
    const parts = [png.subarray(0, headerEnd)];
    for (const [keyword, value] of chunks) {
      const text = keyword + '\0' + value;
      const chunk = new Uint8Array(12 + text.length);
      const view = new DataView(chunk.buffer);
      view.setUint32(0, text.length);
      for (let i = 0; i < 4; ++i) chunk[4 + i] = 'tEXt'.charCodeAt(i);
      for (let i = 0; i < text.length; ++i) chunk[8 + i] = text.charCodeAt(i) & 255;
      view.setUint32(8 + text.length, crc32(chunk.subarray(4, 8 + text.length)));
      parts.push(chunk);
    }
    parts.push(png.subarray(headerEnd));
    return new Blob(parts, { type: 'image/png' });
  }

  // A picture the program saves: its colour numbers through the palette, or
  // its RGBA words, on a canvas of its own, downloaded with its text.
  function download(m) {
    const drawn = document.createElement('canvas');
    [drawn.width, drawn.height] = [m.width, m.height];
    const drawnContext = drawn.getContext('2d', { alpha: false });
    const picture = drawnContext.createImageData(m.width, m.height);
    const words = new Uint32Array(picture.data.buffer);
    if (m.rgb) {
      words.set(new Uint32Array(m.pixels));
    } else {
      const colours = new Uint8Array(m.pixels);
      for (let i = 0; i < m.width * m.height; ++i) words[i] = palette[colours[i] & 15];
    }
    drawnContext.putImageData(picture, 0, 0);
    drawn.toBlob((blob) => withText(blob, m.text).then((file) => offer(file, m.download)));
  }

  function toggleFullScreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else stage.requestFullscreen().catch(() => {});
  }

  const program = new Worker('worker.js');
  program.onmessage = (event) => {
    const m = event.data;
    if (m.open) {
      [canvas.width, canvas.height] = m.open;
      [overlayCanvas.width, overlayCanvas.height] = m.open;
      palette = m.palette;
      image = context.createImageData(canvas.width, canvas.height);
      fit();
      requestAnimationFrame(paint);
    } else if (m.frame) {
      frame = m;
    } else if (m.overlay !== undefined) {
      overlay = m;
    } else if (m.download !== undefined) {
      download(m);
    } else if (m.pointerWanted !== undefined) {
      pointerWanted = m.pointerWanted;
      canvas.style.cursor = pointerWanted ? 'crosshair' : '';
    } else if (m.close) {
      // What lay over the picture goes with the program's window.
      overlay = { overlay: null };
      pointerWanted = false;
      canvas.style.cursor = '';
      paintNow();
    } else if (m.title !== undefined) {
      title = m.title;
      document.title = title;
      recipe.textContent = title;
      recipe.href = addressOf(title);
    } else if (m.waiting !== undefined) {
      waiting = m.waiting;
    } else if (m.ended !== undefined) {
      ended = true;
      paintNow();
      status.textContent =
        m.ended === 0 ? 'The program has ended.' : 'The program has ended with exit code ' + m.ended + '.';
    } else if (m.print !== undefined) {
      show('output', m.print);
    } else if (m.printErr !== undefined) {
      show('errors', m.printErr);
    }
  };
  program.postMessage({ start: words });

  document.addEventListener('keydown', (event) => {
    if (event.target === formula) return;  // typed into the field, not to the program
    if (event.altKey && event.key === 'Enter') {
      // Alt+Enter belongs to the page, as it belongs to the window on the desktop.
      toggleFullScreen();
      event.preventDefault();
      return;
    }
    const { key, ctrlKey: ctrl, altKey: alt, metaKey: meta, shiftKey: shift } = event;
    program.postMessage({ key: { key, ctrl: +ctrl, alt: +alt, meta: +meta, shift: +shift } });
    // The page's own use of a key (scrolling, moving the focus) would fight
    // the program's; the browser keeps its shortcuts, with Ctrl, and its
    // function keys (reload, full screen).
    if (!ctrl && !meta && !/^F\d+$/.test(key)) event.preventDefault();
  });

  // The mouse, in the frame's pixels: the canvas's place and whole-factor
  // scale undone. A pointer beside the canvas (the page around it, the bars
  // beside it in full screen) is outside, at the nearest pixel of the
  // picture. Presses count on the stage only; moves and releases wherever
  // they are, so that a drag may end beside the picture. Moves go at most
  // once an animation frame, the last of them, ahead of any other event.
  const buttons = { 0: 1, 1: 2, 2: 3 };  // the browser's left, middle, right as the program's 1, 2, 3
  let move = null;
  function sendPointer(kind, event, button = 0, wheel = 0) {
    if (ended || !palette) return;
    const rect = canvas.getBoundingClientRect();
    const x = Math.floor(((event.clientX - rect.left) * canvas.width) / rect.width);
    const y = Math.floor(((event.clientY - rect.top) * canvas.height) / rect.height);
    const inside = x >= 0 && x < canvas.width && y >= 0 && y < canvas.height;
    const clamp = (v, size) => Math.min(Math.max(v, 0), size - 1);
    program.postMessage({
      pointer: { kind, button, wheel, inside: +inside, x: clamp(x, canvas.width), y: clamp(y, canvas.height) },
    });
  }
  function sendMove() {
    if (move !== null) sendPointer(2, move);
    move = null;
  }
  stage.addEventListener('mousedown', (event) => {
    if (!(event.button in buttons)) return;
    sendMove();
    sendPointer(0, event, buttons[event.button]);
    // Without this the browser would select text, or scroll, as the mouse drags.
    if (pointerWanted) event.preventDefault();
  });
  window.addEventListener('mouseup', (event) => {
    if (!(event.button in buttons)) return;
    sendMove();
    sendPointer(1, event, buttons[event.button]);
  });
  window.addEventListener('mousemove', (event) => {
    if (move === null) requestAnimationFrame(sendMove);
    move = event;
  });
  stage.addEventListener('wheel', (event) => {
    if (event.deltaY === 0) return;
    sendMove();
    // A notch away from the user scrolls up, to a negative deltaY.
    sendPointer(3, event, 0, event.deltaY < 0 ? 1 : -1);
    if (pointerWanted) event.preventDefault();
  }, { passive: false });
  stage.addEventListener('contextmenu', (event) => {
    if (pointerWanted) event.preventDefault();  // the right button drags the view
  });

  recipe.addEventListener('click', (event) => {
    if (!navigator.clipboard) return;  // the link itself still draws the picture again
    event.preventDefault();
    navigator.clipboard.writeText(recipe.href).then(
      () => { document.getElementById('copied').textContent = 'address copied'; },
      () => { location.href = recipe.href; });
  });
  document.getElementById('save').addEventListener('click', () => {
    canvas.toBlob((blob) => offer(blob, fileName(title)));
  });
  document.getElementById('full').addEventListener('click', toggleFullScreen);
  window.addEventListener('resize', fit);
  document.addEventListener('fullscreenchange', fit);

  // Kept for use without a connection once it has been opened (sw.js).
  // Browsers offer service workers only to pages served over HTTPS or from
  // this machine; elsewhere the page simply needs its server.
  if ('serviceWorker' in navigator) navigator.serviceWorker.register('sw.js').catch(() => {});
})();
