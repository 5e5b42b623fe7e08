// The offline copy of the site. The page puts each file it downloaded whole
// into the cache "vellora-files" under its versioned address (name?v=hash);
// this worker answers from there first, so a returning player starts with
// nothing downloaded, and an offline one starts with what was fetched. The
// page itself comes from the network while there is one, from the cache when
// not. The build writes the file table and the version below.
const FILES = {};
const VERSION = 'dev';
const FILE_CACHE = 'vellora-files';
const PAGE_CACHE = 'vellora-page';

// The page and the small files the page loads as scripts (the big ones and
// the songs' clips it fetches itself and stores as they arrive).
self.addEventListener('install', (e) => {
  const small = Object.entries(FILES).filter(([n]) => !/\.(data|wasm|mp3)$/.test(n)).map(([n, f]) => n + '?v=' + f.v);
  e.waitUntil(Promise.all([
    caches.open(PAGE_CACHE).then((c) => c.add('./')),
    caches.open(FILE_CACHE).then((c) => c.addAll(small)),
  ]).then(() => self.skipWaiting()));
});

// Files of older builds go; the current ones stay.
self.addEventListener('activate', (e) => {
  const current = new Set(Object.entries(FILES).map(([n, f]) => n + '?v=' + f.v));
  e.waitUntil(caches.open(FILE_CACHE).then(async (c) => {
    for (const req of await c.keys()) {
      const u = new URL(req.url);
      if (!current.has(u.pathname.split('/').pop() + u.search)) await c.delete(req);
    }
  }).then(() => self.clients.claim()));
});

self.addEventListener('fetch', (e) => {
  const req = e.request;
  if (req.method !== 'GET') return;
  const u = new URL(req.url);
  if (u.origin !== location.origin) return;
  if (req.mode === 'navigate') {
    e.respondWith(fetch(req).then((r) => {
      if (r.ok) {
        const copy = r.clone();
        caches.open(PAGE_CACHE).then((c) => c.put('./', copy));
      }
      return r;
    }).catch(() => caches.open(PAGE_CACHE).then((c) => c.match('./')).then((r) => r || Response.error())));
    return;
  }
  const name = u.pathname.split('/').pop();
  if (!FILES[name] || u.searchParams.get('v') !== FILES[name].v) return;  // content, feeds: the network's
  e.respondWith(caches.open(FILE_CACHE).then(async (c) => {
    // A whole file answers a range request too: the page skips what it has.
    const hit = await c.match(u.pathname + u.search);
    if (hit) return hit;
    const r = await fetch(req);
    // Scripts and icons the page does not fetch itself are kept here.
    if (r.status === 200 && !req.headers.has('range') && !/\.(data|wasm|mp3)$/.test(name)) c.put(u.pathname + u.search, r.clone());
    return r;
  }));
});
