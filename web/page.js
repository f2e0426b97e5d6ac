// The page around the program (platform/graphics_web.cpp calls it as
// Module.page): the words of the address become the command line, frames
// are painted at most once an animation frame, the canvas is scaled by
// whole factors, and the program's title, text and end are shown.
'use strict';

(function () {
  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d', { alpha: false });
  const recipe = document.getElementById('recipe');
  const stage = document.getElementById('stage');
  const status = document.getElementById('status');

  // ?args=1+1.2+8+20 holds the words of a command line; without it the demo runs.
  const words = (new URLSearchParams(location.search).get('args') || '').split(/\s+/).filter((w) => w !== '');

  // Written by the program's calls below, read by paint.
  let image = null;     // the canvas's pixels as the program last presented them
  let staged = null;    // a function giving the frame's bytes in the program's memory, until painted
  let waiting = false;  // the program waits for a key
  let ended = false;
  let wake = null;      // ends the program's current wait early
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
    if (staged !== null && image !== null) {
      image.data.set(staged());
      context.putImageData(image, 0, 0);
      if (canvas.dataset.firstFrame === undefined)
        canvas.dataset.firstFrame = String(Math.round(performance.now()));
    }
    staged = null;
    canvas.dataset.state = ended ? 'ended' : waiting ? 'waiting' : 'drawing';
  }

  function paint() {
    paintNow();
    if (!ended) requestAnimationFrame(paint);
  }

  function show(id, line) {
    document.getElementById(id).textContent += line + '\n';
  }

  const channel = new MessageChannel();
  const yielded = [];
  channel.port1.onmessage = () => yielded.shift()();

  const page = {
    open(width, height) {
      canvas.width = width;
      canvas.height = height;
      image = context.createImageData(width, height);
      fit();
      requestAnimationFrame(paint);
      return true;
    },
    stage(bytes) {
      staged = bytes;
    },
    close() {
      paintNow();
    },
    title(text) {
      title = text;
      document.title = text;
      recipe.textContent = text;
      recipe.href = addressOf(text);
    },
    waiting(on) {
      waiting = on;
    },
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
    ended(code) {
      ended = true;
      paintNow();
      status.textContent = code === 0 ? 'The program has ended.' : 'The program has ended with exit code ' + code + '.';
    },
    toggleFullScreen() {
      if (document.fullscreenElement) document.exitFullscreen();
      else stage.requestFullscreen().catch(() => {});
    },
  };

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
  document.getElementById('full').addEventListener('click', page.toggleFullScreen);
  window.addEventListener('resize', fit);
  document.addEventListener('fullscreenchange', fit);

  window.Module = {
    arguments: words,
    print: (line) => show('output', line),
    printErr: (line) => show('errors', line),
    page,
  };
})();
