// Keeps the game playable without the network once it has been played. Every file the page asks for but
// the page itself is named with the content version (?v=), so a kept copy is never stale: each is kept, as
// it first comes through here, with the other files of its version, and served from there from then on.
// The page is asked of the network first and taken from the copy of this version only when that fails, so
// a new version is played as soon as it is served. A worker of a new version lets the older copies go.
"use strict";
var VERSION = "@BRAMBIT_VERSION@";
// Other sites and other copies of the game on the same host share the caches: each name says whose it is.
var PREFIX = "brambit " + self.registration.scope + " ";
var PAGE = self.registration.scope;

self.addEventListener("install", function (event) {
  event.waitUntil(caches.open(PREFIX + VERSION).then(function (cache) {
    return cache.add(new Request(PAGE, { cache: "no-cache" }));
  }).then(function () { return self.skipWaiting(); }));
});

self.addEventListener("activate", function (event) {
  event.waitUntil(caches.keys().then(function (names) {
    return Promise.all(names.filter(function (name) { return name.startsWith(PREFIX) && name !== PREFIX + VERSION; })
                            .map(function (name) { return caches.delete(name); }));
  }).then(function () { return self.clients.claim(); }));
});

self.addEventListener("fetch", function (event) {
  var request = event.request;
  if (request.method !== "GET") return;
  if (request.mode === "navigate") {
    event.respondWith(fetch(request).catch(function (error) {
      return caches.open(PREFIX + VERSION).then(function (cache) { return cache.match(PAGE); })
                   .then(function (kept) { if (kept) return kept; throw error; });
    }));
    return;
  }
  var version = new URL(request.url).searchParams.get("v");
  if (!version) return;
  // Looked up without opening, which would make an empty cache for a version let go already.
  event.respondWith(caches.match(request, { cacheName: PREFIX + version }).then(function (kept) {
    return kept || fetch(request).then(function (response) {
      if (response.ok) {
        var copy = response.clone();
        caches.open(PREFIX + version).then(function (cache) { return cache.put(request, copy); }).catch(function () {});
      }
      return response;
    });
  }));
});
