// The page's films: the Film control, which starts the program again on the
// picture shown with --film (the program draws the frames in its worker,
// film_page.cpp, each exactly the picture of its recipe), and the player
// for the film it made: its frames on the canvas at its frames a second,
// paused and stepped, downloaded as the zip of its PNG files or as a WebM
// the browser's own encoder makes. page.js calls attachFilm and hands it
// the program's film messages.
'use strict';

function attachFilm({ canvas, context, status, recipe, palette, words, title, addressOfWords, shellWords, check, offer, post, fit }) {
  const $ = (id) => document.getElementById(id);
  const button = $('film');
  const panel = $('film-panel');
  const message = $('film-message');
  const player = $('player');
  const play = $('play');
  const slider = $('film-frame');
  const at = $('film-at');
  const webm = $('webm');
  const stopButton = $('film-stop');
  const rows = ['a', 'r', 'view'];
  const filming = words.includes('--film');

  // The film being drawn or made: its frames as the program sent them
  // ({recipe, png}, the PNG file from which its pixels are read when it is
  // shown), the frames asked for, its name and zip once made, how it plays.
  let film = null;
  let shown = 0;          // the frame on the canvas
  let timer = null;       // the next frame's timeout while the film plays
  let recording = false;  // the WebM is being made
  let mark = null;        // the values marked for the film's start
  let way = null;         // how the browser makes the film's WebM (webmWay)
  let encoded = null;     // resolves with the worker's WebM, or rejects with why it has none
  let stopAsked = false;  // Stop was asked for while the film's frames were drawn

  // The values of the picture shown, from its recipe: a and the radius are
  // its second and third numbers, its view --view's or -r to r.
  function valuesShown() {
    const w = shellWords(film && film.made ? film.frames[shown].recipe : title()).slice(1);
    if (w.length < 4 || w.slice(0, 4).some((x) => x.startsWith('--'))) return null;
    const view = w.indexOf('--view');
    const r = w[2];
    return { words: w, a: w[1], r, view: view >= 0 && view + 1 < w.length ? w[view + 1] : `-${r},-${r},${r},${r}` };
  }

  // VP9's profile 1, 8 bits, 4:4:4, so that single points keep their colour.
  const kWebmCodec = 'vp09.01.10.08.03';

  // How the browser makes a WebM: its VP9 encoder (WebCodecs) at 4:4:4,
  // frame by frame, in the program's worker; else its media recorder,
  // filming a canvas as the frames are shown; null where it can do neither.
  async function webmWay(width, height) {
    if (typeof VideoEncoder !== 'undefined' && typeof VideoFrame !== 'undefined') {
      try {
        const config = { codec: kWebmCodec, width, height, bitrateMode: 'quantizer' };
        if ((await VideoEncoder.isConfigSupported(config)).supported) return 'encoder';
      } catch {
        // Not this codec: the recorder may still make one.
      }
    }
    return webmType() ? 'recorder' : null;
  }

  // The recorder's kind of WebM, where the browser can record a canvas; null where not.
  function webmType() {
    if (typeof MediaRecorder === 'undefined' || !HTMLCanvasElement.prototype.captureStream) return null;
    return ['video/webm;codecs=vp9', 'video/webm;codecs=vp8', 'video/webm'].find((t) => MediaRecorder.isTypeSupported(t)) || null;
  }

  // The control, from the values marked (or those given, explore's f's)
  // to the picture's now: what differs moves, the rest waits for an end.
  function open(ends = null) {
    const now = valuesShown();
    if (!now || button.disabled) return;
    const from = ends ? ends.from : mark, to = ends ? ends.to : now;
    for (const row of rows) {
      const moves = !!from && from[row] !== to[row];
      $(`film-${row}0`).value = from ? from[row] : now[row];
      $(`film-${row}1`).value = moves ? to[row] : '';
      $(`film-${row}-on`).checked = moves;
    }
    message.textContent = '';
    panel.hidden = false;
    fit();
    $('film-a1').focus();
  }

  function close() {
    panel.hidden = true;
    message.textContent = '';
    fit();
  }

  // The film's words: the picture's recipe without the words of a film,
  // then the moves, frames, frames a second and loop the panel holds; or
  // the line that says what is missing.
  function filmWords() {
    const now = valuesShown();
    if (!now) return { error: 'There is no picture to film.' };
    const moves = [];
    const names = { a: 'a', r: 'the radius', view: 'the view' };
    for (const row of rows) {
      if (!$(`film-${row}-on`).checked) continue;
      const from = $(`film-${row}0`).value.trim(), to = $(`film-${row}1`).value.trim();
      if (from === '') return { error: `The start value of ${names[row]} is missing.` };
      if (to === '') return { error: `The end value of ${names[row]} is missing.` };
      moves.push(`${row}=${from}:${to}`);
    }
    if (moves.length === 0) return { error: 'Choose what moves: a, the radius or the view.' };
    const kept = [];
    for (let i = 0; i < now.words.length; ++i) {
      if (['--film', '--frames', '--fps'].includes(now.words[i])) ++i;
      else if (now.words[i] !== '--loop') kept.push(now.words[i]);
    }
    kept.push('--film', moves.join(','), '--frames', $('film-frames').value.trim(), '--fps', $('film-fps').value.trim());
    if ($('film-loop').checked) kept.push('--loop');
    return { words: kept };
  }

  // The program reads the words by its own rules first, so that a film it
  // cannot draw leaves the picture shown as it is.
  function make(event) {
    event.preventDefault();
    const { words: filmed, error } = filmWords();
    if (error) {
      message.textContent = error;
      return;
    }
    message.textContent = 'checking…';
    check(filmed).then((line) => {
      if (line) message.textContent = line;
      else location.href = addressOfWords(filmed);
    });
  }

  // Stop: the program takes Escape, while it draws a film's frames, to
  // stop at once, leaving out the frame it was drawing; the frames drawn
  // before it make the film, which plays and downloads as any other.
  function stop() {
    if (stopButton.hidden) return;
    stopAsked = true;
    stopButton.disabled = true;
    status.textContent = 'Stopping the film…';
    post({ key: { key: 'Escape', ctrl: 0, alt: 0, meta: 0, shift: 0 } });
  }

  // The frames' PNG files as they lie in the zip, which stores them as
  // they are, so that the film holds each file once: found through the
  // zip's central directory, each taken only where its bytes are the
  // frame's own.
  function framesInZip(zip) {
    const bytes = new Uint8Array(zip), view = new DataView(zip);
    let end = bytes.length - 22;
    while (end >= 0 && view.getUint32(end, true) !== 0x06054b50) --end;
    if (end < 0) return;
    let at = view.getUint32(end + 16, true);
    for (let n = view.getUint16(end + 10, true); n > 0 && view.getUint32(at, true) === 0x02014b50; --n) {
      const size = view.getUint32(at + 20, true), local = view.getUint32(at + 42, true);
      const nameLength = view.getUint16(at + 28, true);
      const name = new TextDecoder().decode(bytes.subarray(at + 46, at + 46 + nameLength));
      const frame = film.frames[Number((/frame-(\d+)\.png$/.exec(name) || [])[1]) - 1];
      const start = local + 30 + view.getUint16(local + 26, true) + view.getUint16(local + 28, true);
      if (frame && view.getUint16(at + 10, true) === 0 && size === frame.png.length) {
        const stored = bytes.subarray(start, start + size);
        let same = true;
        for (let i = 0; i < size && same; ++i) same = stored[i] === frame.png[i];
        if (same) frame.png = stored;
      }
      at += 46 + nameLength + view.getUint16(at + 30, true) + view.getUint16(at + 32, true);
    }
  }

  // A frame's pixels, as pngPixels reads them, painted into a 2D context
  // of the film's size.
  let image = null;
  function paintPixels(target, { pixels, rgb, width, height }) {
    if (!image || image.width !== width || image.height !== height) image = target.createImageData(width, height);
    const out = new Uint32Array(image.data.buffer);
    if (rgb) {
      out.set(pixels);
    } else {
      const p = palette();
      for (let j = 0; j < pixels.length; ++j) out[j] = p[pixels[j] & 15];
    }
    target.putImageData(image, 0, 0);
  }

  // Shows frame i on the canvas, then its number and its recipe, as the
  // link that draws it alone; a frame asked for after it is shown instead.
  let showing = 0;  // counts the frames asked for, so that only the last is shown
  async function show(i) {
    shown = i;
    slider.value = String(i + 1);
    const asked = ++showing;
    const current = film;
    const pixels = await pngPixels(film.frames[i].png);
    if (asked !== showing || film !== current) return;
    paintPixels(context, pixels);
    const frame = film.frames[i];
    at.textContent = `frame ${i + 1} of ${film.frames.length}`;
    recipe.textContent = frame.recipe;
    recipe.href = addressOfWords(shellWords(frame.recipe).slice(1));
    canvas.dataset.filmFrame = String(i + 1);
  }

  function tick() {
    timer = setTimeout(tick, 1000 / film.fps);
    show((shown + 1) % film.frames.length);
  }

  function setPlaying(on) {
    clearTimeout(timer);
    timer = null;
    if (on && film.frames.length > 1) timer = setTimeout(tick, 1000 / film.fps);
    play.textContent = timer ? 'Pause' : 'Play';
    canvas.dataset.film = timer ? 'playing' : 'paused';
  }

  function step(by) {
    if (!film || !film.made) return;
    setPlaying(false);
    show((shown + by + film.frames.length) % film.frames.length);
  }

  // The WebM, made as the browser can, then downloaded.
  async function makeWebm() {
    if (!way || recording || !film || !film.made) return;
    recording = true;
    webm.disabled = true;
    const wasPlaying = timer !== null;
    setPlaying(false);
    status.textContent = `Making the WebM of ${film.frames.length} frames…`;
    try {
      const blob = way === 'encoder' ? await encodeWebm() : await recordWebm();
      offer(blob, film.name + '.webm');
      status.textContent = `The WebM is made: ${film.frames.length} frames.`;
    } catch (error) {
      status.textContent = `No WebM: ${error.message || error}`;
    }
    recording = false;
    webm.disabled = false;
    setPlaying(wasPlaying);
  }

  // The worker encodes the frames it is sent and writes them into the
  // program's own container.
  function encodeWebm() {
    const { width, height } = film.size;
    return new Promise((resolve, reject) => {
      encoded = { resolve, reject };
      post({ webm: { codec: kWebmCodec, frames: film.frames.map((f) => f.png), width, height, fps: film.fps } });
    }).then((bytes) => new Blob([bytes], { type: 'video/webm' }));
  }

  // Each frame drawn on a canvas of the film's own, which the browser's
  // media recorder films as it is shown, at the film's pace.
  async function recordWebm() {
    const type = webmType();
    const { width, height } = film.size;
    const stage = document.createElement('canvas');
    [stage.width, stage.height] = [width, height];
    const target = stage.getContext('2d', { alpha: false });
    // Each frame is read while the one before it is shown, and painted
    // as it is asked for.
    let next = await pngPixels(film.frames[0].png);
    paintPixels(target, next);
    const stream = stage.captureStream(0);
    const track = stream.getVideoTracks()[0];
    // Enough bits that single points keep their colour.
    const recorder = new MediaRecorder(stream, { mimeType: type, videoBitsPerSecond: Math.max(8e6, width * height * film.fps * 4) });
    const chunks = [];
    recorder.ondataavailable = (event) => { if (event.data.size > 0) chunks.push(event.data); };
    const stopped = new Promise((resolve) => { recorder.onstop = resolve; });
    recorder.start();
    const start = performance.now();
    for (let i = 0; i < film.frames.length; ++i) {
      paintPixels(target, next);
      track.requestFrame();
      const reading = i + 1 < film.frames.length ? pngPixels(film.frames[i + 1].png) : null;
      status.textContent = `Making the WebM: frame ${i + 1} of ${film.frames.length}`;
      const due = start + ((i + 1) * 1000) / film.fps;
      await new Promise((resolve) => setTimeout(resolve, Math.max(0, due - performance.now())));
      next = await reading;
    }
    recorder.stop();
    await stopped;
    track.stop();
    return new Blob(chunks, { type: 'video/webm' });
  }

  function saveFrame() {
    const frame = film.frames[shown];
    offer(new Blob([frame.png], { type: 'image/png' }), `${film.name}-frame-${String(shown + 1).padStart(5, '0')}.png`);
  }

  button.addEventListener('click', () => (panel.hidden ? open() : close()));
  panel.addEventListener('submit', make);
  panel.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') close();
  });
  $('film-cancel').addEventListener('click', close);
  stopButton.addEventListener('click', stop);
  $('film-mark').addEventListener('click', () => {
    mark = valuesShown();
    if (mark) message.textContent = 'Marked: the film starts at these values and ends at the picture shown when you open Film again.';
    for (const row of rows) if (mark) $(`film-${row}0`).value = mark[row];
  });
  for (const row of rows)
    $(`film-${row}1`).addEventListener('input', () => { $(`film-${row}-on`).checked = $(`film-${row}1`).value !== ''; });
  play.addEventListener('click', () => setPlaying(timer === null));
  slider.addEventListener('input', () => step(Number(slider.value) - 1 - shown));
  webm.addEventListener('click', makeWebm);
  $('frames-zip').addEventListener('click', () => offer(new Blob([film.zip], { type: 'application/zip' }), film.name + '.zip'));

  // The page's keys for films, which the program does not take: Alt+F opens
  // the Film control; while a film plays, Space or k plays and pauses it,
  // the arrows step a frame back and on, Home goes to its first frame.
  document.addEventListener('keydown', (event) => {
    if (event.target instanceof HTMLInputElement) return;
    const keys = {
      ' ': () => setPlaying(timer === null), k: () => setPlaying(timer === null),
      ArrowLeft: () => step(-1), ArrowRight: () => step(1), Home: () => step(-shown),
    };
    if (event.altKey && !event.ctrlKey && !event.metaKey && event.key.toLowerCase() === 'f') open();
    else if (event.key === 'Escape' && !stopButton.hidden) stop();
    else if (film && film.made && !event.ctrlKey && !event.altKey && !event.metaKey && keys[event.key]) keys[event.key]();
    else return;
    // Listened for before input.js, which would give the key to the program.
    event.preventDefault();
    event.stopImmediatePropagation();
  }, true);

  return {
    filming,
    open,
    // Film is offered when the picture shown has a recipe, and on a film's
    // frame once the film plays or is stopped.
    enable(on) {
      button.disabled = !on || (filming && !(film && film.made));
      if (button.disabled) close();
    },
    frame(m) {
      if (!film) film = { frames: [], made: false, size: { width: canvas.width, height: canvas.height } };
      film.asked = m.frames;
      film.frames[m.filmFrame - 1] = { recipe: m.recipe, png: new Uint8Array(m.png) };
      // The program draws only a few frames ahead of those the page has taken in.
      post({ filmTaken: m.filmFrame });
      if (!stopAsked) status.textContent = `Drawing the film: frame ${m.filmFrame} of ${m.frames}`;
    },
    made(m) {
      Object.assign(film, { made: true, name: m.filmMade, zip: m.zip, fps: m.fps, loop: m.loop });
      framesInZip(m.zip);
    },
    // The program has ended: a film it made plays.
    ended() {
      stopButton.hidden = true;
      if (!film || !film.made) {
        if (!stopAsked) return false;
        status.textContent = 'The film is stopped before its first frame: there is nothing to play.';
        button.disabled = false;
        return true;
      }
      slider.max = String(film.frames.length);
      player.hidden = false;
      button.disabled = false;
      fit();
      const count = film.frames.length;
      status.textContent = (count < film.asked ? `The film is stopped: ${count} of its ${film.asked} frames, `
                                               : `The film is made: ${count} frames, `) +
                           `${film.fps} a second${film.loop ? ', there and back' : ''}.`;
      show(0);
      setPlaying(true);
      webm.hidden = true;
      const { width, height } = film.size;
      webmWay(width, height).then((found) => {
        way = found;
        webm.hidden = !way;
      });
      return true;
    },
    // The worker's WebM, or why it made none.
    webmMade(m) {
      if (!encoded) return;
      if (m.webmMade) encoded.resolve(m.webmMade);
      else encoded.reject(new Error(m.webmFailed));
      encoded = null;
    },
    // Save PNG saves the frame shown, once a film plays.
    save() {
      if (!film || !film.made) return false;
      saveFrame();
      return true;
    },
    reset() {
      setPlaying(false);
      film = null;
      stopAsked = false;
      stopButton.hidden = !filming;
      stopButton.disabled = false;
      player.hidden = true;
      delete canvas.dataset.film;
      delete canvas.dataset.filmFrame;
    },
  };
}
