// The pixels of a PNG file the program wrote (platform/png_encode.cpp),
// read back exactly: an indexed picture as its colour numbers, one byte a
// pixel, a true-colour one as the canvas's RGBA words, a 16-bit sample's
// high byte, as the program sends a picture to the canvas. The page keeps a
// film's frames as their PNG files alone, a small part of their pixels'
// size, and reads a frame's pixels when it is shown or encoded; the worker
// reads them too (importScripts). The browser's DecompressionStream
// inflates the file's data; a decoder of the browser's own would take an
// image's colour for its own use and turn 16 bits into 8 its own way.
'use strict';

// Resolves with { pixels, rgb, width, height }: pixels a Uint8Array of
// colour numbers, or with rgb a Uint32Array of RGBA words.
async function pngPixels(file) {
  const bytes = file instanceof Uint8Array ? file : new Uint8Array(file);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let width = 0, height = 0, depth = 0, type = -1;
  const data = [];
  for (let at = 8; at + 8 <= bytes.length;) {
    const length = view.getUint32(at);
    const name = String.fromCharCode(...bytes.subarray(at + 4, at + 8));
    if (name === 'IHDR') {
      [width, height, depth, type] = [view.getUint32(at + 8), view.getUint32(at + 12), bytes[at + 16], bytes[at + 17]];
      if (bytes[at + 20] !== 0) throw new Error('an interlaced PNG file');
    } else if (name === 'IDAT') {
      data.push(bytes.subarray(at + 8, at + 8 + length));
    }
    at += 12 + length;
  }
  // Colour type 3 is indexed, 2 red, green and blue: the program writes no other.
  const channels = { 3: 1, 2: 3 }[type];
  if (!channels || width === 0) throw new Error('not a PNG file of the program\'s');
  const stream = new Blob(data).stream().pipeThrough(new DecompressionStream('deflate'));
  const inflated = new Uint8Array(await new Response(stream).arrayBuffer());
  const rowBytes = Math.ceil((width * channels * depth) / 8);
  if (inflated.length < (rowBytes + 1) * height) throw new Error('a PNG file cut short');
  // Each row's filter undone against the row above it, which starts as zeros.
  const step = Math.max(1, (channels * depth) / 8);
  const rows = new Uint8Array(rowBytes * (height + 1));
  for (let y = 0; y < height; ++y) {
    const filter = inflated[y * (rowBytes + 1)];
    const line = inflated.subarray(y * (rowBytes + 1) + 1, (y + 1) * (rowBytes + 1));
    const above = rows.subarray(y * rowBytes, (y + 1) * rowBytes);
    const out = rows.subarray((y + 1) * rowBytes, (y + 2) * rowBytes);
    for (let i = 0; i < rowBytes; ++i) {
      const a = i >= step ? out[i - step] : 0, b = above[i], c = i >= step ? above[i - step] : 0;
      let predicted = 0;
      if (filter === 1) predicted = a;
      else if (filter === 2) predicted = b;
      else if (filter === 3) predicted = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[i] = (line[i] + predicted) & 255;
    }
  }
  const count = width * height;
  if (type === 3) {
    const pixels = new Uint8Array(count);
    const mask = (1 << depth) - 1;
    for (let y = 0; y < height; ++y) {
      const row = (y + 1) * rowBytes;
      for (let x = 0; x < width; ++x) {
        const bit = x * depth;
        pixels[y * width + x] = (rows[row + (bit >> 3)] >> (8 - depth - (bit & 7))) & mask;
      }
    }
    return { pixels, rgb: false, width, height };
  }
  const pixels = new Uint32Array(count);
  const sample = depth / 8;
  for (let y = 0; y < height; ++y) {
    let at = (y + 1) * rowBytes;
    for (let x = 0; x < width; ++x, at += 3 * sample)
      pixels[y * width + x] = (rows[at] | (rows[at + sample] << 8) | (rows[at + 2 * sample] << 16) | 0xff000000) >>> 0;
  }
  return { pixels, rgb: true, width, height };
}
