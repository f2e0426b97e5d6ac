// The page around the program, which runs in a worker (worker.js): the
// words of the address become the command line, keys go to the program,
// its frames are painted through its palette at most once an animation
// frame on a canvas scaled by whole factors, and its title, text and end
// are shown.
'use strict';

(function () {
  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d', { alpha: false });
  const recipe = document.getElementById('recipe');
  const stage = document.getElementById('stage');
  const status = document.getElementById('status');

  // ?args=1+1.2+8+20 holds the words of a command line; without it the demo runs.
  const words = (new URLSearchParams(location.search).get('args') || '').split(/\s+/).filter((w) => w !== '');

  // Written by the program's messages, read by paint.
  let frame = null;     // the newest frame's colour numbers not yet painted: {frame, width, height}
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

  function addressOf(recipeText) {
    const args = shellWords(recipeText).slice(1);
    const base = location.origin + location.pathname;
    return args.length ? base + '?args=' + args.map(encodeURIComponent).join('+') : base;
  }

  // The largest whole factor, in the display's own pixels, that fits the view.
  function fit() {
    const ratio = window.devicePixelRatio || 1;
    const full = document.fullscreenElement === stage;
    const bar = full ? 0 : document.getElementById('bar').offsetHeight + 24;
    const width = window.innerWidth * ratio;
    const height = Math.max(1, window.innerHeight - bar) * ratio;
    const factor = Math.max(1, Math.floor(Math.min(width / canvas.width, height / canvas.height)));
    canvas.style.width = (canvas.width * factor) / ratio + 'px';
    canvas.style.height = (canvas.height * factor) / ratio + 'px';
  }

  function paintNow() {
    if (frame !== null && frame.width === canvas.width && frame.height === canvas.height) {
      const colours = new Uint8Array(frame.frame);
      const words = new Uint32Array(image.data.buffer);
      for (let i = 0; i < colours.length; ++i) words[i] = palette[colours[i] & 15];
      context.putImageData(image, 0, 0);
      if (canvas.dataset.firstFrame === undefined)
        canvas.dataset.firstFrame = String(Math.round(performance.now()));
    }
    frame = null;
    canvas.dataset.state = ended ? 'ended' : waiting ? 'waiting' : 'drawing';
  }

  function paint() {
    paintNow();
    if (!ended) requestAnimationFrame(paint);
  }

  function show(id, line) {
    document.getElementById(id).textContent += line + '\n';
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
      palette = m.palette;
      image = context.createImageData(canvas.width, canvas.height);
      fit();
      requestAnimationFrame(paint);
    } else if (m.frame) {
      frame = m;
    } else if (m.close) {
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
    if (event.altKey && event.key === 'Enter') {
      // Alt+Enter belongs to the page, as it belongs to the window on the desktop.
      toggleFullScreen();
      event.preventDefault();
      return;
    }
    const { key, ctrlKey: ctrl, altKey: alt, metaKey: meta } = event;
    program.postMessage({ key: { key, ctrl: +ctrl, alt: +alt, meta: +meta } });
    // The page's own use of a key (scrolling, moving the focus) would fight
    // the program's; the browser keeps its shortcuts, with Ctrl, and its
    // function keys (reload, full screen).
    if (!ctrl && !meta && !/^F\d+$/.test(key)) event.preventDefault();
  });

  recipe.addEventListener('click', (event) => {
    if (!navigator.clipboard) return;  // the link itself still draws the picture again
    event.preventDefault();
    navigator.clipboard.writeText(recipe.href).then(
      () => { document.getElementById('copied').textContent = 'address copied'; },
      () => { location.href = recipe.href; });
  });
  document.getElementById('save').addEventListener('click', () => {
    canvas.toBlob((blob) => {
      const link = document.createElement('a');
      link.href = URL.createObjectURL(blob);
      link.download = title.replace(/[^A-Za-z0-9.+-]+/g, '_') + '.png';
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 1000);
    });
  });
  document.getElementById('full').addEventListener('click', toggleFullScreen);
  window.addEventListener('resize', fit);
  document.addEventListener('fullscreenchange', fit);
})();
