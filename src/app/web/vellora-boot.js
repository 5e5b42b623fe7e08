// Start-up of the browser build: the loading screen, the saved folder in
// IndexedDB, the first-screen content package before the game starts and the
// songs package in the background, and the audio unlock on the first tap.
(function () {
  'use strict';
  var loading = document.getElementById('loading');
  var bar = document.querySelector('#bar > div');
  var status = document.getElementById('status');
  var canvas = document.getElementById('canvas');
  var origin = location.origin;
  var query = new URLSearchParams(location.search);

  function show(text, fraction) {
    if (text !== undefined) status.textContent = text;
    if (fraction !== undefined) bar.style.width = Math.round(Math.max(0, Math.min(1, fraction)) * 100) + '%';
  }
  function fail(text) {
    loading.classList.remove('hidden');
    loading.classList.add('failed');
    show(text, 1);
  }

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

  var later = ['scenes-data.js', 'songs-data.js'];
  var Module = window.Module = {
    canvas: canvas,
    arguments: args,
    // Songs arrive after the first screen; the game reads them from /res/Song.
    songsReady: false,
    firstFrameAt: 0,
    // Start-up milestones (ms since navigation), for the benchmarks.
    marks: {},
    onRuntimeInitialized: function () { Module.marks.runtime = performance.now(); },
    preRun: [function () {
      Module.marks.preRun = performance.now();
      ENV.VELLORA_RES_DIR = '/res';
      // Ask the browser not to evict the saved folder under storage pressure.
      if (navigator.storage && navigator.storage.persist) navigator.storage.persist().catch(function () {});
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
      // A scene opened straight from the address skips Home, the time the
      // arcade package has to arrive: that package comes before the start.
      if (query.get('scene')) {
        later.shift();
        Module.addRunDependency('scenes-package');
        loadScript('scenes-data.js', function () { Module.removeRunDependency('scenes-package'); });
      }
    }],
    setStatus: function (text) {
      // The content packager reports "Downloading data... (got/total)".
      var m = /\((\d+)\/(\d+)\)/.exec(text || '');
      if (m) show('Loading… ' + Math.round(m[1] / 1048576 * 10) / 10 + ' of ' +
                  Math.round(m[2] / 1048576 * 10) / 10 + ' MB', m[1] / m[2]);
    },
    monitorRunDependencies: function (left) {
      if (left !== 0) return;
      if (!Module.firstFrameAt) { show('Starting…', 1); return; }
      // The background packages come one after the other, smallest first.
      var next = later.shift();
      if (next) loadScript(next);
      else Module.songsReady = true;
    },
    print: function (text) { console.log(text); },
    printErr: function (text) {
      // The engine's log: warnings are expected (players go offline).
      if (/^\[(warn|info|dev)\]/.test(text)) console.log(text); else console.error(text);
    },
    onAbort: function (what) { fail('Vellora stopped: ' + what); },
    onVelloraFirstFrame: function () {
      Module.firstFrameAt = performance.now();
      loading.classList.add('hidden');
      loadScript(later.shift());
    },
  };

  function loadScript(src, then) {
    var s = document.createElement('script');
    s.src = src;
    s.async = true;
    s.onload = then || null;
    s.onerror = function () {
      console.warn('could not load ' + src);
      if (then) then();
    };
    document.body.appendChild(s);
  }
  // Browsers start audio only after a user gesture: the first touch, click
  // or key resumes SDL's audio context.
  function unlock() {
    var ctx = Module.SDL2 && Module.SDL2.audioContext;
    if (ctx && ctx.state !== 'running') ctx.resume().catch(function () {});
    if (ctx && ctx.state === 'running') {
      ['pointerdown', 'touchstart', 'touchend', 'keydown', 'mousedown'].forEach(function (t) {
        document.removeEventListener(t, unlock, true);
      });
    }
  }
  ['pointerdown', 'touchstart', 'touchend', 'keydown', 'mousedown'].forEach(function (t) {
    document.addEventListener(t, unlock, true);
  });

  window.addEventListener('error', function (e) {
    if (!Module.firstFrameAt) fail('Vellora could not start: ' + (e.message || 'script error'));
  });
  show('Loading…', 0.02);
})();
