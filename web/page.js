// The page around the program, which runs in a worker (worker.js): the
// words of the address become the command line; its frames are painted
// through its palette at most once an animation frame on a canvas that
// fills the window, what it lays over them on a second canvas over the
// first, and its title, text, downloads, end or failure are shown. Keys,
// the mouse and touch reach it through input.js.
'use strict';

(function () {
  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d', { alpha: false });
  const overlayCanvas = document.getElementById('overlay');
  const overlayContext = overlayCanvas.getContext('2d');
  const recipe = document.getElementById('recipe');
  const stage = document.getElementById('stage');
  const status = document.getElementById('status');
  const save = document.getElementById('save');
  const again = document.getElementById('again');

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
  // An explored view's recipe draws it; its link explores it again.
  const exploring = words.includes('--explore');

  // Written by the program's messages, read by paint and input.js.
  let program = null;   // the worker running the program
  let frame = null;     // the newest frame not yet painted: {frame, width, height}, its colour numbers or, with rgb, RGBA words
  let overlay;          // the newest overlay not yet painted: {overlay, width, height}, overlay null for none
  let palette = null;   // the program's 16 colours as the canvas's RGBA words
  let image = null;     // the canvas's pixels
  let laid = null;      // the overlay canvas's pixels
  let sentLayout = '';  // the overlay's size as the program last heard it
  let waiting = false;  // the program waits for a key
  let ended = false;
  let title = 'whorlmap';
  const state = { pointerWanted: false, open: false, ended: true, exploring, title: () => title };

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
    const args = shellWords(recipeText).slice(1);
    return addressOfWords(exploring && args.length ? ['--explore', ...args] : args);
  }

  // The formula field: Enter starts the program again with --f and the
  // formula (an empty field: without one) on the recipe of the picture
  // shown, as the link under it has it, or in explore, whose recipe names
  // the view but not the mode, on the address's words.
  const formula = document.getElementById('formula');
  function withFormula(text) {
    const from = exploring || title === 'whorlmap' ? words : shellWords(title).slice(1);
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

  // The canvas as large as the window allows: a whole factor of the
  // display's own pixels when one fills nearly as much (each pixel a sharp
  // square), else the exact fit, sharp when enlarged and smoothed when
  // shrunk, so that the scattered points of a large picture stay seen.
  function fit() {
    const ratio = window.devicePixelRatio || 1;
    const full = document.fullscreenElement === stage;
    const below = full ? 0 : document.getElementById('below').offsetHeight + 16;
    const width = document.documentElement.clientWidth * ratio;
    const height = Math.max(1, window.innerHeight - below) * ratio;
    const fill = Math.min(width / canvas.width, height / canvas.height);
    const whole = Math.floor(fill);
    const factor = whole >= 1 && whole >= 0.9 * fill ? whole : fill;
    const [shownWidth, shownHeight] = [Math.floor(canvas.width * factor), Math.floor(canvas.height * factor)];
    for (const c of [canvas, overlayCanvas]) {
      c.style.width = shownWidth / ratio + 'px';
      c.style.height = shownHeight / ratio + 'px';
    }
    canvas.style.imageRendering = factor >= 1 ? 'pixelated' : 'auto';
    // What lies over the picture has a pixel of its own for each pixel of
    // the page (a whole number of the display's), however the picture is
    // scaled, so that its text is sharp and as large as the page's own.
    const unit = Math.max(1, Math.round(ratio));
    const layout = [Math.max(1, Math.round(shownWidth / unit)), Math.max(1, Math.round(shownHeight / unit))];
    if (state.open && String(layout) !== sentLayout) {
      sentLayout = String(layout);
      program.postMessage({ layout });
    }
  }

  // The overlay's colour numbers through the palette, its see-through
  // pixels (255) transparent, on a canvas of its size; null clears it.
  function paintOverlay(colours, width, height) {
    if (colours === null || colours.length !== width * height) {
      overlayContext.clearRect(0, 0, overlayCanvas.width, overlayCanvas.height);
      return;
    }
    if (overlayCanvas.width !== width || overlayCanvas.height !== height)
      [overlayCanvas.width, overlayCanvas.height] = [width, height];
    // One image for every overlay of a size: a status line changes many
    // times a second, and a new image each time would leave the collector
    // a large picture's worth of garbage at each.
    if (!laid || laid.width !== width || laid.height !== height) laid = overlayContext.createImageData(width, height);
    const pixels = new Uint32Array(laid.data.buffer);
    for (let i = 0; i < colours.length; ++i) pixels[i] = colours[i] === 255 ? 0 : palette[colours[i] & 15];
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
    if (overlay !== undefined)
      paintOverlay(overlay.overlay === null ? null : new Uint8Array(overlay.overlay), overlay.width, overlay.height);
    overlay = undefined;
    canvas.dataset.state = ended ? 'ended' : waiting ? 'waiting' : 'drawing';
  }

  // Painted at the next animation frame once something has come to paint:
  // a page that asked for every animation frame would cost a tenth of a
  // core while its picture stands still.
  let paintAsked = false;
  function paint() {
    if (paintAsked) return;
    paintAsked = true;
    requestAnimationFrame(() => {
      paintAsked = false;
      paintNow();
    });
  }

  function show(id, line) {
    document.getElementById(id).textContent += line + '\n';
  }

  // Save PNG saves a picture with its recipe: not before the program shows
  // one, not the demo's title, whose recipe draws a random picture instead,
  // not after a failure.
  let failed = false;
  const updateSave = () => {
    save.disabled = failed || !state.open || title === 'whorlmap';
    film.enable(!save.disabled);
  };

  // The program's end: a picture stays to be saved, a failure leaves none.
  function end(line) {
    ended = state.ended = true;
    state.pointerWanted = false;
    canvas.style.cursor = '';
    paintNow();
    status.textContent = line;
    updateSave();
    again.hidden = false;
    if (!failed) film.ended();
  }

  // A failure of the worker, the module or its .wasm: one line over the
  // canvas, where it is seen.
  function fail(line) {
    program.terminate();
    document.getElementById('errors').textContent = line + '\n';
    failed = true;
    end('The program has ended: it failed.');
  }

  // A file for the browser to download (a PNG the program wrote, a film),
  // forgotten once it has it; the page remembers its number, so that the
  // next visit counts on.
  function offer(blob, name) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
    const number = Number((/^whorlmap-(?:film-)?[a-z]?(\d+)\.(?:png|zip|webm)$/.exec(name) || [])[1]);
    try {
      if (number > Number(localStorage.getItem('whorlmap-saved') || 0)) localStorage.setItem('whorlmap-saved', number);
    } catch (error) {
      // Without storage the numbers start again at the next visit.
    }
  }

  function savedNumber() {
    try {
      return Number(localStorage.getItem('whorlmap-saved')) || 0;
    } catch (error) {
      return 0;
    }
  }

  function onMessage(event) {
    const m = event.data;
    if (m.open) {
      [canvas.width, canvas.height] = m.open;
      [overlayCanvas.width, overlayCanvas.height] = m.open;
      palette = m.palette;
      image = context.createImageData(canvas.width, canvas.height);
      state.open = true;
      sentLayout = '';
      updateSave();
      fit();
      paint();
    } else if (m.frame) {
      frame = m;
      paint();
    } else if (m.overlay !== undefined) {
      overlay = m;
      paint();
    } else if (m.download !== undefined) {
      offer(new Blob([m.file], { type: 'image/png' }), m.download);
    } else if (m.filmFrame !== undefined) {
      film.frame(m);
    } else if (m.filmMade !== undefined) {
      film.made(m);
    } else if (m.offerFilm) {
      film.open(m.offerFilm);
    } else if (m.webmMade !== undefined || m.webmFailed !== undefined) {
      film.webmMade(m);
    } else if (m.checked !== undefined) {
      if (checking) checking(m.checked);
      checking = null;
    } else if (m.pointerWanted !== undefined) {
      state.pointerWanted = m.pointerWanted;
      canvas.style.cursor = m.pointerWanted ? 'crosshair' : '';
    } else if (m.close) {
      // What lay over the picture goes with the program's window.
      overlay = { overlay: null };
      state.pointerWanted = false;
      canvas.style.cursor = '';
      paintNow();
    } else if (m.title !== undefined) {
      title = m.title;
      document.title = title;
      recipe.textContent = title;
      recipe.href = addressOf(title);
      updateSave();
    } else if (m.waiting !== undefined) {
      waiting = m.waiting;
      paint();
    } else if (m.ended !== undefined) {
      end(m.ended === 0 ? 'The program has ended.' : 'The program has ended with exit code ' + m.ended + '.');
    } else if (m.failed !== undefined) {
      fail(m.failed);
    } else if (m.saveFailed) {
      status.textContent = 'There is no picture to save.';
    } else if (m.print !== undefined) {
      show('output', m.print);
    } else if (m.printErr !== undefined) {
      show('errors', m.printErr);
    }
  }

  // The program on the address's words, again after it has ended.
  function start() {
    for (const id of ['output', 'errors', 'status', 'copied']) document.getElementById(id).textContent = '';
    ended = state.ended = failed = false;
    state.open = false;
    title = document.title = recipe.textContent = 'whorlmap';
    recipe.href = '?';
    save.disabled = true;
    again.hidden = true;
    delete canvas.dataset.state;
    film.reset();
    if (program) program.terminate();
    program = new Worker('worker.js');
    program.onmessage = onMessage;
    // The worker's own script did not load, or threw where nothing caught it.
    program.onerror = (event) => {
      event.preventDefault();
      fail(event.message ? 'whorlmap stopped: ' + event.message
                         : 'whorlmap cannot start: the page could not load its worker (worker.js).');
    };
    program.postMessage({ start: words, saved: savedNumber() });
    program.postMessage({ visible: document.visibilityState === 'visible' });
  }

  function toggleFullScreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else stage.requestFullscreen().catch(() => {});
  }

  // The program writes the picture shown, with its recipe, as s does; a
  // film's player saves the frame it shows.
  const savePicture = () => film.save() || program.postMessage({ save: true });

  // The program's reading of a film's words: its error line, or empty.
  let checking = null;
  function check(filmWords) {
    return new Promise((resolve) => {
      if (failed) return resolve('');
      checking = resolve;
      program.postMessage({ check: filmWords });
    });
  }
  const film = attachFilm({ canvas, context, status, recipe, palette: () => palette, words, title: () => title,
                            addressOfWords, shellWords, check, offer, post: (message) => program.postMessage(message), fit });

  recipe.addEventListener('click', (event) => {
    if (!navigator.clipboard) return;  // the link itself still draws the picture again
    event.preventDefault();
    navigator.clipboard.writeText(recipe.href).then(
      () => { document.getElementById('copied').textContent = 'address copied'; },
      () => { location.href = recipe.href; });
  });
  save.addEventListener('click', savePicture);
  again.addEventListener('click', start);
  document.getElementById('full').addEventListener('click', toggleFullScreen);
  window.addEventListener('resize', fit);
  document.addEventListener('fullscreenchange', fit);
  // A tab no one sees draws nothing: the worker holds the program back.
  document.addEventListener('visibilitychange', () => {
    if (!ended) program.postMessage({ visible: document.visibilityState === 'visible' });
  });

  start();
  fit();
  attachInput({ canvas, stage, state, send: (message) => !ended && program.postMessage(message), toggleFullScreen, fit });

  // Kept for use without a connection once it has been opened (sw.js).
  // Browsers offer service workers only to pages served over HTTPS or from
  // this machine; elsewhere the page simply needs its server.
  if ('serviceWorker' in navigator) navigator.serviceWorker.register('sw.js').catch(() => {});
})();
