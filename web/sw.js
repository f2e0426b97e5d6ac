// The page's service worker: it keeps a copy of every file of the page, so
// that after one visit the page opens and draws with the server gone. Each
// request asks the network first, so a page that can reach its server always
// runs the newest program, and the copy is refreshed on the way; only when
// the network fails does the copy answer. Every address of the page (?args=
// of any picture, a shared link) is the same index.html.
'use strict';

const kCache = 'whorlmap-page';
const kFiles = ['./', 'index.html', 'page.js', 'input.js', 'film.js', 'png.js', 'worker.js', 'whorlmap.js', 'whorlmap.wasm',
                'manifest.webmanifest', 'icon-192.png', 'icon-512.png'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(kCache).then((cache) => cache.addAll(kFiles)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(self.clients.claim());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(
    fetch(request)
      .then((response) => {
        if (response.ok) {
          const copy = response.clone();
          event.waitUntil(caches.open(kCache).then((cache) => cache.put(request, copy)));
        }
        return response;
      })
      .catch(() =>
        caches.open(kCache).then((cache) =>
          cache.match(request, { ignoreSearch: request.mode === 'navigate' })
            .then((found) => found || cache.match('index.html'))
            .then((found) => found || Response.error()))));
});
