// The page's input for the program: keys, the mouse, touch and the
// on-screen keys, sent to the worker (worker.js) in the frame's pixels.
// page.js calls attachInput with the canvas, the stage it lies on, the
// program's state as the page knows it and a way to send it messages.
'use strict';

function attachInput({ canvas, stage, state, send, toggleFullScreen, fit }) {
  const key = (name, shift = 0) => send({ key: { key: name, ctrl: 0, alt: 0, meta: 0, shift } });

  document.addEventListener('keydown', (event) => {
    if (event.target instanceof HTMLInputElement) return;  // typed into a field, not to the program
    if (event.altKey && event.key === 'Enter') {
      // Alt+Enter belongs to the page, as it belongs to the window on the desktop.
      toggleFullScreen();
      event.preventDefault();
      return;
    }
    const { ctrlKey: ctrl, altKey: alt, metaKey: meta, shiftKey: shift } = event;
    send({ key: { key: event.key, ctrl: +ctrl, alt: +alt, meta: +meta, shift: +shift } });
    // The page's own use of a key (scrolling, moving the focus) would fight
    // the program's; the browser keeps its shortcuts, with Ctrl, and its
    // function keys (reload, full screen).
    if (!ctrl && !meta && !/^F\d+$/.test(event.key)) event.preventDefault();
  });

  // A point of the page in the frame's pixels: the canvas's place and scale
  // undone. A point beside the canvas is outside, at the nearest pixel.
  function framePoint(clientX, clientY) {
    const rect = canvas.getBoundingClientRect();
    const x = Math.floor(((clientX - rect.left) * canvas.width) / rect.width);
    const y = Math.floor(((clientY - rect.top) * canvas.height) / rect.height);
    const inside = x >= 0 && x < canvas.width && y >= 0 && y < canvas.height;
    const clamp = (v, size) => Math.min(Math.max(v, 0), size - 1);
    return { inside: +inside, x: clamp(x, canvas.width), y: clamp(y, canvas.height) };
  }
  function sendPointer(kind, at, button = 0, wheel = 0) {
    if (state.open) send({ pointer: { kind, button, wheel, ...framePoint(at.clientX, at.clientY) } });
  }

  // The mouse. Presses count on the stage only; moves and releases wherever
  // they are, so that a drag may end beside the picture. Moves go at most
  // once an animation frame, the last of them, ahead of any other event.
  const buttons = { 0: 1, 1: 2, 2: 3 };  // the browser's left, middle, right as the program's 1, 2, 3
  let move = null;
  function sendMove() {
    if (move !== null) sendPointer(2, move);
    move = null;
  }
  function moveTo(at) {
    if (move === null) requestAnimationFrame(sendMove);
    move = at;
  }
  stage.addEventListener('mousedown', (event) => {
    if (!(event.button in buttons)) return;
    sendMove();
    sendPointer(0, event, buttons[event.button]);
    // Without this the browser would select text, or scroll, as the mouse drags.
    if (state.pointerWanted) event.preventDefault();
  });
  window.addEventListener('mouseup', (event) => {
    if (!(event.button in buttons)) return;
    sendMove();
    sendPointer(1, event, buttons[event.button]);
  });
  window.addEventListener('mousemove', moveTo);
  stage.addEventListener('wheel', (event) => {
    if (event.deltaY === 0) return;
    sendMove();
    // A notch away from the user scrolls up, to a negative deltaY.
    sendPointer(3, event, 0, event.deltaY < 0 ? 1 : -1);
    if (state.pointerWanted) event.preventDefault();
  }, { passive: false });
  stage.addEventListener('contextmenu', (event) => {
    if (state.pointerWanted) event.preventDefault();  // the right button drags the view
  });

  // Touch. One finger that moves is the left button's drag (a rectangle to
  // zoom into); one that does not is a tap: a click where the program takes
  // the pointer (an orbit), else a key (leaving the title, the next demo
  // picture). Two fingers move and scale the picture under them as they go,
  // and at their release become a right drag (the move) and wheel notches
  // (the scale) about the point between them.
  const kSlop = 8;           // CSS pixels a finger may stray and still tap
  const kNotch = 1 / 0.8;    // the scale of one wheel notch, as the program zooms
  const picture = canvas.parentElement;
  let touch = null;          // {kind: 'tap' | 'drag' | 'pinch' | 'done', ...}
  const middle = (t) => ({ clientX: (t[0].clientX + t[1].clientX) / 2, clientY: (t[0].clientY + t[1].clientY) / 2 });
  const spread = (t) => Math.hypot(t[0].clientX - t[1].clientX, t[0].clientY - t[1].clientY);
  function pinchEnd() {
    picture.style.transform = '';
    const { from, to, scale } = touch;
    send({ gesture: { from: framePoint(from.clientX, from.clientY), to: framePoint(to.clientX, to.clientY),
                      notches: Math.round(Math.log(scale) / Math.log(kNotch)) } });
  }
  stage.addEventListener('touchstart', (event) => {
    event.preventDefault();
    const t = event.touches;
    if (t.length === 1) {
      touch = { kind: 'tap', from: { clientX: t[0].clientX, clientY: t[0].clientY } };
    } else if (t.length === 2 && touch && touch.kind === 'tap') {
      touch = { kind: 'pinch', from: middle(t), to: middle(t), spread: spread(t), scale: 1 };
      // The picture scales about the point between the fingers as they were.
      const rect = picture.getBoundingClientRect();
      picture.style.transformOrigin = `${touch.from.clientX - rect.left}px ${touch.from.clientY - rect.top}px`;
    }
  }, { passive: false });
  stage.addEventListener('touchmove', (event) => {
    event.preventDefault();
    const t = event.touches;
    if (!touch) return;
    if (touch.kind === 'tap' && Math.hypot(t[0].clientX - touch.from.clientX, t[0].clientY - touch.from.clientY) > kSlop) {
      touch.kind = 'drag';
      sendPointer(0, touch.from, 1);
    }
    if (touch.kind === 'drag') moveTo({ clientX: t[0].clientX, clientY: t[0].clientY });
    if (touch.kind === 'pinch' && t.length === 2) {
      touch.to = middle(t);
      touch.scale = spread(t) / touch.spread;
      picture.style.transform =
        `translate(${touch.to.clientX - touch.from.clientX}px, ${touch.to.clientY - touch.from.clientY}px) scale(${touch.scale})`;
    }
  }, { passive: false });
  function touchEnd(event) {
    event.preventDefault();
    if (!touch) return;
    const last = event.changedTouches[0];
    if (touch.kind === 'tap' && state.open) send({ tap: framePoint(last.clientX, last.clientY) });
    if (touch.kind === 'drag') {
      sendMove();
      sendPointer(1, last, 1);
    }
    if (touch.kind === 'pinch') pinchEnd();
    // The other finger of a pinch lifts later and starts nothing.
    touch = event.touches.length ? { kind: 'done' } : null;
  }
  stage.addEventListener('touchend', touchEnd, { passive: false });
  stage.addEventListener('touchcancel', touchEnd, { passive: false });

  // The on-screen keys, for a page without a keyboard; while exploring,
  // the keys that explore. The map key chooses the next of the four maps,
  // the first number of the recipe the title shows.
  const keys = document.getElementById('keys');
  const nextMap = () => String((Number(state.title().split(' ')[1]) || 1) % 4 + 1);
  const table = [
    ['help', () => key('h')], ['undo', () => key('u')], ['redo', () => key('y')], ['map', () => key(nextMap())],
    ['a +', () => key('ArrowUp')], ['a −', () => key('ArrowDown')],
    ['orbits +', () => key('+')], ['orbits −', () => key('-')], ['pause', () => key(' ')],
  ];
  if (state.exploring)
    for (const [label, press] of table) {
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = label;
      // Keys typed after it go to the program, not to the button.
      button.addEventListener('click', () => { press(); button.blur(); });
      keys.append(button);
    }
  fit();
}
