// Start-up of the browser build, inlined into the page: the loading screen,
// every download (resumed and retried), the saved folder in IndexedDB, the
// first-screen package before the game starts and the rest afterwards, the
// audio unlock on the first tap, and the phone's back gesture and hidden tab.
//
// window.VELLORA_FILES (written by the build) lists each file of the site:
// { name: { size, v (content hash, also the cache key), sha (SHA-256) } };
// the songs' clips (song-N.mp3) have no sha, their v is checked instead.
(function () {
  'use strict';
  var FILES = window.VELLORA_FILES || {};
  var loading = document.getElementById('loading');
  var bar = document.querySelector('#bar > div');
  var status = document.getElementById('status');
  var retry = document.getElementById('retry');
  var notice = document.getElementById('notice');
  var canvas = document.getElementById('canvas');
  var origin = location.origin;
  var query = new URLSearchParams(location.search);

  function show(text, fraction) {
    if (text !== undefined) status.textContent = text;
    if (fraction !== undefined) bar.style.width = Math.round(Math.max(0, Math.min(1, fraction)) * 100) + '%';
  }
  // A failure the player can do nothing about but reload: a plain sentence,
  // never the runtime's own text (that goes to the console).
  var stopped = false;
  function stop(text, button, action) {
    stopped = true;
    loading.classList.remove('hidden');
    loading.classList.add('failed');
    notice.classList.add('hidden');
    show(text, 1);
    retry.textContent = button;
    retry.onclick = action;
    retry.classList.remove('hidden');
  }
  function reload() { location.reload(); }

  // Coroutines hand over with tail calls: a browser without them cannot run
  // the game at all. A one-function module with return_call says which.
  function tailCalls() {
    try {
      return typeof WebAssembly === 'object' && WebAssembly.validate(new Uint8Array([
        0, 97, 115, 109, 1, 0, 0, 0, 1, 4, 1, 96, 0, 0, 3, 2, 1, 0, 10, 6, 1, 4, 0, 0x12, 0, 11]));
    } catch (e) { return false; }
  }
  if (!tailCalls()) {
    loading.classList.add('failed');
    show('This browser cannot run Vellora. Please update it, or open the game in a recent Chrome, Firefox or Safari.', 1);
    return;
  }

  function url(name) {
    var f = FILES[name];
    return f && f.v ? name + '?v=' + f.v : name;
  }

  // ------------------------------------------------------------ downloads
  // Every file comes through here: a transfer that breaks resumes with a
  // range request where it stopped, a failure is retried after 1, 2, 4, 8
  // and 16 s, and a transfer is only given up when no byte has come for
  // kStallMs (a slow one that still moves goes on). After the retries the
  // player is asked ("Try again"), and the download goes on from where it
  // was. A file is only used once its size and hash match the build's.
  var kStallMs = 30000, kRetries = 5;
  var backoffMs = Number(query.get('backoff')) || 1000;  // tests shorten the waits
  var progress = { got: {}, size: {} };
  var waitingForPlayer = [];
  var cacheName = 'vellora-files';
  var canCache = typeof caches !== 'undefined' && window.isSecureContext;

  function sleep(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }

  function askToRetry(background) {
    return new Promise(function (resolve) {
      waitingForPlayer.push(resolve);
      if (waitingForPlayer.length > 1) return;
      var go = function () {
        var w = waitingForPlayer; waitingForPlayer = [];
        notice.classList.add('hidden');
        if (!Module.firstFrameAt) {
          loading.classList.remove('failed');
          retry.classList.add('hidden');
          show('Loading…');
        }
        w.forEach(function (f) { f(); });
      };
      var text = 'The download stopped. Check your connection and try again.';
      if (background) {
        notice.querySelector('span').textContent = 'Some of the game could not be downloaded. Check your connection.';
        notice.querySelector('button').onclick = go;
        notice.classList.remove('hidden');
      } else {
        loading.classList.add('failed');
        show(text);
        retry.textContent = 'Try again';
        retry.onclick = go;
        retry.classList.remove('hidden');
      }
    });
  }

  function hex(buf) {
    var b = new Uint8Array(buf), s = '';
    for (var i = 0; i < b.length; ++i) s += (b[i] < 16 ? '0' : '') + b[i].toString(16);
    return s;
  }
  function checked(name, bytes) {
    var f = FILES[name];
    if (f && f.size !== undefined && bytes.length !== f.size) return Promise.resolve(false);
    // The songs' clips carry only the hash's head (the table stays small).
    var want = f && (f.sha || f.v);
    if (!want || !(window.crypto && crypto.subtle)) return Promise.resolve(true);
    return crypto.subtle.digest('SHA-256', bytes).then(function (d) { return hex(d).slice(0, want.length) === want; });
  }

  // Resolves to the whole file (a Uint8Array). onChunk sees every new byte
  // once, in order, across resumes.
  function download(name, opts) {
    opts = opts || {};
    var address = url(name);
    var size = FILES[name] ? FILES[name].size : undefined;
    progress.size[name] = size || 0;
    var chunks = [], got = 0, failures = 0, fresh = false;

    function attempt() {
      var ctl = typeof AbortController !== 'undefined' ? new AbortController() : null;
      var headers = {};
      if (got > 0) headers.Range = 'bytes=' + got + '-';
      var stall = null;
      function watch() {
        clearTimeout(stall);
        stall = setTimeout(function () { if (ctl) ctl.abort(); }, kStallMs);
      }
      watch();
      return fetch(address, { headers: headers, signal: ctl ? ctl.signal : undefined,
                              cache: fresh ? 'reload' : 'default' }).then(function (r) {
        if (!(r.status === 200 || (got > 0 && r.status === 206))) throw new Error('HTTP ' + r.status);
        var skip = r.status === 200 ? got : 0;  // the range was ignored: drop what we have
        var reader = r.body.getReader();
        function pump() {
          return reader.read().then(function (x) {
            watch();
            if (x.done) return;
            var v = x.value;
            if (skip > 0) {
              var drop = Math.min(skip, v.length);
              skip -= drop;
              v = v.subarray(drop);
              if (!v.length) return pump();
            }
            chunks.push(v);
            got += v.length;
            failures = 0;  // it moves: the back-off starts over
            progress.got[name] = got;
            if (opts.onChunk) opts.onChunk(v);
            paint();
            return pump();
          });
        }
        return pump();
      }).then(function () {
        clearTimeout(stall);
        if (size !== undefined && got < size) throw new Error('short: ' + got + ' of ' + size);
      }, function (e) { clearTimeout(stall); throw e; });
    }

    function finish() {
      var all = new Uint8Array(got), at = 0;
      chunks.forEach(function (c) { all.set(c, at); at += c.length; });
      chunks = [all];
      return checked(name, all).then(function (ok) {
        if (ok) return all;
        // Wrong bytes: start over from the server, past any cache.
        console.warn(name + ': size or hash does not match, fetching it again');
        chunks = []; got = 0; fresh = true;
        if (opts.onRestart) opts.onRestart();
        throw new Error('corrupt');
      });
    }

    function loop() {
      return attempt().then(finish).catch(function (e) {
        console.warn('download of ' + name + ' failed (' + (e && e.message) + '), ' + got + ' bytes kept');
        ++failures;
        var wait = failures > kRetries ? askToRetry(!!Module.firstFrameAt).then(function () { failures = 0; })
                                       : sleep(backoffMs * Math.pow(2, failures - 1));
        return wait.then(loop);
      });
    }
    return loop().then(function (bytes) {
      progress.got[name] = bytes.length;
      if (canCache) {
        caches.open(cacheName).then(function (c) {
          return c.put(address, new Response(bytes, { headers: { 'Content-Length': String(bytes.length) } }));
        }).catch(function () {});
      }
      return bytes;
    });
  }

  var firstNames = ['vellora.wasm', 'core.data'];
  function paint() {
    if (Module.firstFrameAt || stopped) return;
    var got = 0, size = 0;
    firstNames.forEach(function (n) { got += progress.got[n] || 0; size += progress.size[n] || (FILES[n] ? FILES[n].size : 0); });
    if (size > 0) show('Loading… ' + (got / 1048576).toFixed(1) + ' of ' + (size / 1048576).toFixed(1) + ' MB', got / size);
  }

  function loadScript(src) {
    return new Promise(function (resolve, reject) {
      var s = document.createElement('script');
      s.src = url(src);
      s.async = true;
      s.onload = function () { resolve(); };
      s.onerror = function () { s.remove(); reject(new Error('could not load ' + src)); };
      document.body.appendChild(s);
    });
  }
  // A small script, retried like the rest (the browser fetches it itself).
  function script(src) {
    var failures = 0;
    function go() {
      return loadScript(src).catch(function () {
        ++failures;
        var wait = failures > kRetries ? askToRetry(!!Module.firstFrameAt).then(function () { failures = 0; })
                                       : sleep(backoffMs * Math.pow(2, failures - 1));
        return wait.then(go);
      });
    }
    return go();
  }

  // A content package: its data and its script side by side (both through
  // download(), so no second round trip once the data is in); the script
  // takes the bytes from getPreloadedPackage and writes the files.
  var packageBytes = {};
  function runScript(name, bytes) {
    var s = document.createElement('script');
    s.textContent = new TextDecoder().decode(bytes) + '\n//# sourceURL=' + name;
    document.body.appendChild(s);
  }
  function contentPackage(name, onChunk) {
    var code = download(name + '-data.js');
    return download(name + '.data', { onChunk: onChunk }).then(function (bytes) {
      packageBytes[name + '.data'] = bytes.buffer;
      return code;
    }).then(function (text) { runScript(name + '-data.js', text); });
  }

  // ------------------------------------------------------------ the game
  var args = ['--content-url', origin, '--check-url', origin + '/ping', '--news-url', origin + '/feed',
              '--promo-url', origin + '/promo/api?action=GetMyAd&self=dazarezavod', '--data-dir', '/data'];
  // The shared leaderboards: where ?lb= says (a path is on this origin;
  // empty: none), else where this origin's /ping announces them (nginx or
  // the content server passing /lb/ on). Asking /ping, which always
  // answers, keeps a page without a service free of failed requests; the
  // boards then stay on this device.
  function boardsAt(where) {
    where = where || '';
    return where.charAt(0) === '/' ? origin + where : where;
  }
  var boards = query.has('lb') ? Promise.resolve(boardsAt(query.get('lb'))) :
    fetch(origin + '/ping', { cache: 'no-store' }).then(function (r) {
      var where = r.ok ? r.headers.get('X-Vellora-Leaderboard') : null;
      return where && where.charAt(0) === '/' ? boardsAt(where) : '';
    }).catch(function () { return ''; });
  if (query.get('scene')) args.push('--scene', query.get('scene'));
  if (query.get('mute') === '1') args.push('--mute');

  // After the first screen, smallest first: the rest of Home (effects, the
  // fallback font, the hub's music), then the arcade games. The songs come
  // one clip at a time when a quiz wants them (see the songs below). A scene
  // opened straight from the address waits for what it needs. A package
  // already in the offline copy is read before the start: a returning
  // player's Home is whole from its first frame.
  var quizScenes = /^(GM[5-9]|Multi)$/;
  var later = ['extras', 'scenes'];
  var beforeStart = ['core'];
  var scene0 = query.get('scene') || '';
  if (scene0) beforeStart = ['core', 'extras', 'scenes'];
  function inOfflineCopy(name) {
    if (!canCache) return Promise.resolve(false);
    return caches.open(cacheName).then(function (c) { return c.match(url(name + '.data')); })
      .then(function (r) { return !!r; }, function () { return false; });
  }
  var decided = Promise.all(['extras', 'scenes'].map(function (n) {
    return beforeStart.indexOf(n) >= 0 ? Promise.resolve(false) : inOfflineCopy(n);
  })).then(function (cached) {
    ['extras', 'scenes'].forEach(function (n, i) {
      if (cached[i]) beforeStart.push(n);
    });
    later = later.filter(function (n) { return beforeStart.indexOf(n) < 0; });
    firstNames = ['vellora.wasm'].concat(beforeStart.map(function (n) { return n + '.data'; }));
  });

  var Module = window.Module = {
    canvas: canvas,
    arguments: args,
    packagesIn: [],
    // Song numbers whose clips are in /res/Song (fetched, or from the
    // offline copy at start).
    songsIn: [],
    firstFrameAt: 0,
    // Start-up milestones (ms since navigation), for the benchmarks.
    marks: {},
    locateFile: function (path) { return url(path); },
    getPreloadedPackage: function (name) {
      var key = name.split('/').pop().split('?')[0];
      var b = packageBytes[key];
      delete packageBytes[key];
      return b || null;
    },
    onRuntimeInitialized: function () { Module.marks.runtime = performance.now(); },
    preRun: [function () {
      Module.marks.preRun = performance.now();
      ENV.VELLORA_RES_DIR = '/res';
      Module.addRunDependency('leaderboard-address');
      boards.then(function (url) {
        Module.marks.boards = performance.now();
        args.push('--leaderboard-url', url);
        Module.removeRunDependency('leaderboard-address');
      });
      FS.mkdir('/data');
      FS.mount(IDBFS, {}, '/data');
      Module.addRunDependency('saved-values');
      FS.syncfs(true, function (err) {
        Module.marks.savedValues = performance.now();
        if (err) console.warn('saved values could not be read from IndexedDB: ' + err);
        Module.removeRunDependency('saved-values');
      });
      // The first packages' scripts run once their bytes are in.
      Module.addRunDependency('first-packages');
      firstPackages.then(function () { Module.removeRunDependency('first-packages'); });
      // Clips fetched on earlier visits are in place before the game looks.
      Module.addRunDependency('kept-songs');
      keptSongs().then(function () { Module.removeRunDependency('kept-songs'); });
    }],
    // The module was compiled while it came in (see wasmModule below).
    instantiateWasm: function (imports, success) {
      wasmModule.then(function (m) {
        return WebAssembly.instantiate(m, imports).then(function (instance) { success(instance, m); });
      }).catch(function (e) {
        console.error('the game could not be compiled: ' + (e && e.message));
        stop('Vellora could not start in this browser. Reload the page to try again.', 'Reload', reload);
      });
      return {};
    },
    print: function (text) { console.log(text); },
    printErr: function (text) {
      // The engine's log: warnings are expected (players go offline).
      if (/^\[(warn|info|dev)\]/.test(text)) console.log(text); else console.error(text);
    },
    onAbort: function (what) {
      console.error('Vellora stopped: ' + what);
      stop('Vellora stopped. Reload the page to play on; your progress is saved.', 'Reload', reload);
    },
    onVelloraFirstFrame: function () {
      Module.firstFrameAt = performance.now();
      loading.classList.add('hidden');
      backgroundPackages();
      registerWorker();
      guardBack();
    },
    // The loaded packages' files exist now: the game picks up what it was
    // waiting for (music, fallback glyphs).
    // The game changed scene (the songs note shows only in a quiz).
    onScene: function (name) {
      sceneNow = name;
      noteSongs();
    },
    // A quiz wants a song whose clip is not here yet.
    onWantSong: function (n) { wantSong(n); },
    onPackage: function (name) {
      Module.packagesIn.push(name);
      if (Module.calledRun && Module._vellora_web_package_ready) Module.ccall('vellora_web_package_ready', null, [], []);
    },
  };

  // The wasm downloads and compiles from the page's first moment, beside the
  // runtime's script and the first packages: nothing waits for another round
  // trip. It streams into the compiler; a broken transfer resumes into the
  // same stream, and a file whose hash is wrong is compiled again from the
  // bytes fetched anew.
  var wasmModule = (function () {
    var ctrl;
    var body = new ReadableStream({ start: function (c) { ctrl = c; } });
    var whole = download('vellora.wasm', {
      onChunk: function (v) { if (ctrl) ctrl.enqueue(v); },
      onRestart: function () { if (ctrl) { ctrl.error(new Error('restarted')); ctrl = null; } },
    });
    // Closed only once the file is checked: the compiler never finishes on
    // bytes that do not match.
    whole.then(function () { if (ctrl) ctrl.close(); });
    var streamed = WebAssembly.compileStreaming
      ? WebAssembly.compileStreaming(new Response(body, { headers: { 'Content-Type': 'application/wasm' } }))
      : Promise.reject(new Error('no streaming'));
    return streamed.catch(function () {
      return whole.then(function (bytes) { return WebAssembly.compile(bytes); });
    }).then(function (m) { return whole.then(function () { return m; }); });
  })();
  wasmModule.catch(function () {});

  // Everything before the start begins at once, side by side.
  var firstPackages = decided.then(function () {
    return Promise.all(beforeStart.map(function (n) {
      return contentPackage(n).then(function () { Module.onPackage(n); });
    }));
  });
  // Keeps the progress bar of a package that arrives before the runtime.
  paint();

  function backgroundPackages() {
    var chain = Promise.resolve();
    later.forEach(function (n) {
      chain = chain.then(function () { return contentPackage(n); }).then(function () { Module.onPackage(n); });
    });
  }

  // The songs, one clip at a time: the game asks for the clip a quiz will
  // play (while its start card is up, and a question ahead); it is fetched
  // like every file (resumed, retried, kept in the offline copy) and written
  // to /res/Song, and the game told. A note says how far the clips a quiz
  // waits for are.
  var songFiles = {};  // song number -> file of the site
  Object.keys(FILES).forEach(function (n) {
    var m = /^song-(\d+)\.(\w+)$/.exec(n);
    if (m) songFiles[m[1]] = { name: n, ext: m[2] };
  });
  var songJobs = {}, songsNote = document.getElementById('songs'), sceneNow = scene0 || 'Home', noteTimer = 0;
  function putSong(n, bytes) {
    var f = songFiles[n];
    FS.createPath('/', 'res/Song', true, true);
    FS.writeFile('/res/Song/m' + n + '.' + f.ext, bytes);
    if (Module.songsIn.indexOf(n) < 0) Module.songsIn.push(n);
  }
  function songArrived(n, ok) {
    if (Module.calledRun) Module.ccall('vellora_web_song_arrived', null, ['number', 'number'], [n, ok ? 1 : 0]);
  }
  function wantSong(n) {
    if (!songFiles[n]) { songArrived(n, false); return; }  // not in this build: missing, as on the desktop
    if (Module.songsIn.indexOf(n) >= 0) { songArrived(n, true); return; }
    if (songJobs[n]) return;
    songJobs[n] = download(songFiles[n].name).then(function (bytes) {
      putSong(n, bytes);
      delete songJobs[n];
      songArrived(n, true);
      noteSongs();
    });
    if (!noteTimer) noteTimer = setInterval(noteSongs, 250);
    noteSongs();
  }
  function noteSongs() {
    var got = 0, size = 0;
    Object.keys(songJobs).forEach(function (n) {
      var name = songFiles[n].name;
      got += progress.got[name] || 0;
      size += FILES[name].size;
    });
    var open = quizScenes.test(sceneNow) && size > 0;
    songsNote.classList.toggle('hidden', !open);
    if (!size && noteTimer) { clearInterval(noteTimer); noteTimer = 0; }
    if (open) songsNote.textContent = 'Loading the songs… ' + (got / 1048576).toFixed(1) + ' of ' +
      (size / 1048576).toFixed(1) + ' MB';
  }
  // The clips of this build already in the offline copy, read before start.
  function keptSongs() {
    if (!canCache) return Promise.resolve();
    return caches.open(cacheName).then(function (c) {
      return Promise.all(Object.keys(songFiles).map(function (n) {
        return c.match(url(songFiles[n].name)).then(function (r) {
          if (!r) return;
          return r.arrayBuffer().then(function (b) {
            var bytes = new Uint8Array(b);
            if (bytes.length === FILES[songFiles[n].name].size) putSong(Number(n), bytes);
          });
        });
      }));
    }).catch(function (e) { console.warn('kept songs could not be read: ' + e); });
  }

  // The phone's back gesture is the game's back: one history entry of our
  // own stays on top; each back is handed to the game, and the entry put
  // back. When the game has nothing to go back from (Home's main screen),
  // the browser goes back as usual.
  function guardBack() {
    history.pushState({ vellora: 1 }, '');
    window.addEventListener('popstate', function () {
      if (Module.ccall('vellora_web_back', 'number', [], [])) history.pushState({ vellora: 1 }, '');
      else history.back();
    });
  }

  function registerWorker() {
    if (!('serviceWorker' in navigator) || !window.isSecureContext || query.get('nosw') === '1') return;
    navigator.serviceWorker.register('sw.js').catch(function (e) { console.warn('no offline copy: ' + e); });
  }

  // Browsers start audio only after a user gesture: the first touch, click
  // or key resumes SDL's audio context. The first gesture also asks the
  // browser to keep the saved folder under storage pressure.
  var asked = false;
  function unlock() {
    if (!asked) {
      asked = true;
      if (navigator.storage && navigator.storage.persist) {
        navigator.storage.persist().then(function (p) { Module.persisted = p; }).catch(function () {});
      }
    }
    var ctx = Module.SDL2 && Module.SDL2.audioContext;
    if (document.hidden) return;
    if (ctx && ctx.state !== 'running') ctx.resume().catch(function () {});
  }
  ['pointerdown', 'touchstart', 'touchend', 'keydown', 'mousedown'].forEach(function (t) {
    document.addEventListener(t, unlock, true);
  });
  // Key hints only once a keyboard was used.
  document.addEventListener('keydown', function () {
    if (!Module.keyboardSeen && Module.calledRun && Module._vellora_web_keyboard_seen) {
      Module.keyboardSeen = true;
      Module.ccall('vellora_web_keyboard_seen', null, [], []);
    }
  }, true);

  window.addEventListener('error', function (e) {
    console.error('script error: ' + (e.message || e));
    if (!Module.firstFrameAt && !stopped) stop('Vellora could not start. Reload the page to try again.', 'Reload', reload);
  });
  show('Loading…', 0.01);
  script('vellora.js');
})();
