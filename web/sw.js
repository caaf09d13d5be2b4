// The page's service worker: keeps one whole build of the game for the next
// visit, so a second visit starts with no network at all.
//
// Each build is one cache named after the build's fingerprint (the build
// writes it below, with the files). A new build's worker fetches every file
// of its set into a new cache while the old build goes on playing; only when
// the set is whole does it install, and it takes over on the next visit,
// after which the old cache is deleted. A set that cannot be fetched whole
// fails the install and the old build stays, files and all.
'use strict';
const BUILD = '@BUILD@';
const FILES = @FILES@;
const CACHE = 'tavro-' + BUILD;

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) =>
    // cache.addAll keeps nothing unless every answer was a success; a
    // half-fetched set is thrown away with its cache.
    cache.addAll(FILES.map((f) => new Request(f, { cache: 'no-cache' }))).catch((e) =>
      caches.delete(CACHE).then(() => { throw e; }))));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys().then((names) => Promise.all(
    names.filter((n) => n.startsWith('tavro-') && n !== CACHE).map((n) => caches.delete(n)))));
});

// The kept build answers first (a visit's address may carry switches: the
// page is the same for every query); anything else goes to the network.
self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(caches.open(CACHE).then((cache) =>
    cache.match(request, { ignoreSearch: request.mode === 'navigate' }).then((kept) => kept || fetch(request))));
});
