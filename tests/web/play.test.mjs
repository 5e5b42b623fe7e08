// The browser build played end to end in headless Chromium, by touch, one
// player profile (IndexedDB) throughout: first run and the entrance quiz,
// a Song Guess round with sound, an arcade game, the duel with two fingers,
// a beat song download, a network failure, and a tour of every scene.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startServer, launchBrowser, root, browserName, sleep, until } from './harness.mjs';

const shots = path.join(root, 'build-web/screenshots');
let server, browser, context, page, errors;

// Errors the browser itself prints for a request the test made fail.
const expectedNetworkNoise = /Failed to load resource|503/;

before(async () => {
  fs.mkdirSync(shots, { recursive: true });
  server = await startServer();
  browser = await launchBrowser();
  context = await browser.createBrowserContext();
  page = await context.newPage();
  errors = [];
  await page.setViewport({ width: 450, height: 800, deviceScaleFactor: 2, hasTouch: true, isMobile: true });
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('pageerror', (e) => errors.push('page error: ' + e.message));
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.stop();
});

const call = (name, ret, types = [], args = []) =>
  page.evaluate((n, r, t, a) => Module.ccall(n, r, t, a), name, ret, types, args);
const scene = () => call('vellora_web_scene', 'string');
const savedInt = (key) => call('vellora_web_int', 'number', ['string', 'number'], [key, -1]);


// Polled rather than waited for in the page: a wait started just before a
// reload's new document can be lost with the old one (Firefox).
const firstFrame = () => until(() => page.evaluate(() => !!(window.Module && Module.firstFrameAt > 0)).catch(() => false),
  'the first frame', 60000).catch(async (e) => {
  const at = await page.evaluate(() => JSON.stringify({ status: document.getElementById('status').textContent,
    packages: window.Module && Module.packagesIn, running: window.Module && Module.calledRun })).catch((x) => String(x));
  throw new Error(e.message + ' (the page: ' + at + ')');
});

async function open(query = '') {
  await page.goto(server.origin + '/' + query);
  await firstFrame();
}

async function canvasBox() {
  return page.$eval('#canvas', (c) => { const r = c.getBoundingClientRect(); return [r.x, r.y, r.width, r.height]; });
}

// Where the game says the thing is, in page pixels.
async function where(what, timeout = 15000) {
  const at = await until(() => call('vellora_web_locate', 'string', ['string'], [what]), `"${what}" on screen`, timeout);
  const [fx, fy] = at.split(',').map(Number);
  const [x, y, w, h] = await canvasBox();
  return { x: x + fx * w, y: y + fy * h };
}

async function tap(what) {
  const p = await where(what);
  await page.touchscreen.tap(p.x, p.y);
}

// Fingers held down (Chromium: in one event; Firefox: one after another,
// all held together), then all up by calling the returned function.
async function hold(points) {
  if (browserName === 'firefox') {
    const handles = [];
    for (const p of points) handles.push(await page.touchscreen.touchStart(p.x, p.y));
    return async () => { for (const h of handles) await h.end(); };
  }
  const cdp = await page.createCDPSession();
  const touchPoints = points.map((p, i) => ({ x: p.x, y: p.y, id: i + 1 }));
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints });
  return async () => {
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    await cdp.detach();
  };
}

// Several fingers down in the same instant, then all up.
async function touchTogether(points) {
  if (browserName === 'firefox') {
    const up = await hold(points);
    await sleep(120);
    return up();
  }
  const cdp = await page.createCDPSession();
  const touchPoints = points.map((p, i) => ({ x: p.x, y: p.y, id: i + 1 }));
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints });
  await sleep(120);
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  await cdp.detach();
}

// Distinct colours on screen (sampled): a blank or flat screen has few.
async function colours() {
  const shot = await page.screenshot({ encoding: 'base64' });
  return page.evaluate(async (b64) => {
    const img = new Image();
    img.src = 'data:image/png;base64,' + b64;
    await img.decode();
    const c = new OffscreenCanvas(img.width, img.height);
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    const d = g.getImageData(0, 0, img.width, img.height).data;
    const seen = new Set();
    for (let i = 0; i < d.length; i += 4 * 89) seen.add((d[i] >> 3) << 10 | (d[i + 1] >> 3) << 5 | (d[i + 2] >> 3));
    return seen.size;
  }, shot);
}

const shoot = (name) => page.screenshot({ path: path.join(shots, name + '.png') });

async function persisted() {
  await until(async () => {
    const req = await call('vellora_web_requested', 'number');
    return req > 0 && (await call('vellora_web_persisted', 'number')) >= req;
  }, 'the saved values to reach IndexedDB');
}

const audioRunning = () => page.evaluate(() => !!(Module.SDL2 && Module.SDL2.audioContext &&
  Module.SDL2.audioContext.state === 'running'));

function assertNoErrors(allowed) {
  const left = errors.filter((e) => !(allowed && allowed.test(e)));
  errors.length = 0;
  assert.deepEqual(left, [], 'console errors');
}

test('first run: Home draws, consent by touch, the entrance quiz unlocks the games, a reload keeps it', async () => {
  await open();
  assert.equal(await scene(), 'Home');
  // Home's pictures may land a few frames after the first one.
  await until(async () => (await colours()) > 40, 'the first screen to draw (it looks blank)');
  await shoot('web_first_run');
  // Hold the output as a phone's browser does before any gesture (headless
  // Chromium may not); the first tap must bring it back.
  await page.evaluate(() => Module.SDL2.audioContext.suspend());
  await until(async () => !(await audioRunning()), 'the audio to be held');
  await sleep(300);  // the game runs on meanwhile, with the output held
  await tap('Accept');
  await until(audioRunning, 'the first tap to start the audio');

  await tap('BtnPlayQuiz');
  const right = [1, 0, 3, 1, 2, 0, 3, 2, 1, 3];
  for (let row = 0; row < right.length; ++row) {
    // Each question reveals its answers before it takes a pick; a loaded
    // machine reveals slower, so wait for the quiz to say it is ready.
    await until(async () => (await call('vellora_web_entrance_pick', 'number')) === row, `question ${row + 1} to take a pick`, 60000);
    await tap('Answer' + right[row]);
    await until(async () => (await savedInt('UnlockGameProgress')) === row + 1, `answer ${row + 1} to count`, 30000);
  }
  assert.equal(await savedInt('GameIsUnlocked'), 1);
  await persisted();
  await sleep(500);
  await shoot('web_unlocked');

  await page.reload();
  await firstFrame();
  assert.equal(await savedInt('GameIsUnlocked'), 1, 'the unlock was lost on reload');
  assert.equal(await savedInt('UnlockGameProgress'), 10);
  assert.equal(await call('vellora_web_locate', 'string', ['string'], ['Accept']), '', 'consent asked again');
  assertNoErrors();
});

test('Song Guess plays a round with the audio running and the clip decoded', async () => {
  await open('?scene=GM5');
  // The clip of the first question comes behind the start card, alone.
  await until(() => page.evaluate(() => Module.songsIn.length > 0), 'the first clip', 60000);
  assert.equal(await page.evaluate(() => performance.getEntriesByType('resource')
    .filter((e) => /\/song-\d+\.mp3/.test(e.name)).length), 1, 'one clip before the round');
  await tap('Play');
  await until(audioRunning, 'the tap to start the audio');
  const playing = await until(async () => {
    const [voices, audible, at] = (await call('vellora_web_audio', 'string')).split(',').map(Number);
    return voices > 0 && audible > 0 && at > 0.5 ? { voices, audible, at } : null;
  }, 'a song clip to play', 20000);
  assert.ok(playing.at > 0.5);
  await shoot('web_song_guess');
  await until(async () => (await call('vellora_web_has_text', 'number', ['string'], ['Pick the title!'])) === 1,
    'the question to take a pick');
  await tap('Answer0');
  // The pick is taken (the caption moves on) and the round goes on.
  await until(async () => (await call('vellora_web_has_text', 'number', ['string'], ['Next song...'])) === 1,
    'the pick to be taken');
  assert.equal(await scene(), 'GM5');
  assertNoErrors();
});

test('an arcade game starts by touch and draws', async () => {
  await open('?scene=GM0');
  assert.equal(await scene(), 'GM0');
  await until(async () => (await colours()) > 20, 'the arcade game to draw');
  const before = await page.screenshot({ encoding: 'base64' });
  // Tap and hold on the right half tilts the ball.
  const c = await canvasBox();
  const up = await hold([{ x: c[0] + c[2] * 0.8, y: c[1] + c[3] * 0.5 }]);
  // Held until the picture moves (a loaded machine draws fewer frames a second).
  await until(async () => (await page.screenshot({ encoding: 'base64' })) !== before, 'the game to move under the held finger', 30000);
  await up();
  await shoot('web_arcade');
  assertNoErrors();
});

test('the duel: two players press ready at the same moment', async () => {
  await open('?scene=Multi');
  const p0 = await where('P0BtnReady');
  const p1 = await where('P1BtnReady');
  await touchTogether([p0, p1]);
  // Both ready starts the round: the ready buttons leave the screen.
  await until(async () => (await call('vellora_web_locate', 'string', ['string'], ['P0BtnReady'])) === '' &&
    (await call('vellora_web_locate', 'string', ['string'], ['P1BtnReady'])) === '', 'the round to start', 10000);
  await until(async () => (await colours()) > 20, 'the duel to draw its round');
  await shoot('web_duel');
  assertNoErrors();
});

test('a beat song downloads with progress, and the download survives a reload', async () => {
  await open('?scene=GM11');
  // Slow the server down so the bar can be seen moving.
  await page.evaluate(() => fetch('/_control?rate=300000'));
  await tap('Item 21');
  await tap('YEAH');
  await where('_DownloadDialog', 5000);
  let mid = 0;
  await until(async () => {
    const v = await call('vellora_web_slider', 'number', ['string'], ['_DProgress']);
    if (v > 1 && v < 9.5) mid = v;
    return (await call('vellora_web_locate', 'string', ['string'], ['_DownloadDialog'])) === '';
  }, 'the download to finish', 60000);
  await page.evaluate(() => fetch('/_control?clear=1'));
  assert.ok(mid > 1, 'the progress bar never showed a middle value');
  assert.equal(await call('vellora_web_alert', 'string'), '', 'the download failed');
  await persisted();
  await page.reload();
  await firstFrame();
  const kept = await page.evaluate(() => {
    const dir = FS.readdir('/data').join(',');
    return dir;
  });
  assert.ok(fs.existsSync(path.join(root, 'build/served/vellora/Beats')));
  assert.ok(await page.evaluate(() => {
    function find(d) {
      for (const n of FS.readdir(d)) {
        if (n === '.' || n === '..') continue;
        const p = d + '/' + n;
        if (FS.isDir(FS.stat(p).mode)) { if (find(p)) return true; } else if (/ftb21\.mp3$/.test(n)) return true;
      }
      return false;
    }
    return find('/data');
  }), 'the downloaded song is gone after a reload (saved folder: ' + kept + ')');
  assertNoErrors();
});

test('a network failure ends in its alert', async () => {
  await open('?scene=GM11');
  await page.evaluate(() => fetch('/_control?fail=/vellora/Beats&status=503'));
  await tap('Item 20');
  await tap('YEAH');
  const alert = await until(async () => {
    const a = await call('vellora_web_alert', 'string');
    return a && !a.includes('Download this song?') ? a : null;
  }, 'the failure alert', 20000);
  assert.equal(alert, 'Error\nOops, connecting error');
  await sleep(400);  // settled on screen
  await shoot('web_network_failure');
  // Nothing half-downloaded is kept under the song's name.
  assert.equal(await page.evaluate(() => {
    const hits = [];
    (function walk(d) {
      for (const n of FS.readdir(d)) {
        if (n === '.' || n === '..') continue;
        const p = d + '/' + n;
        if (FS.isDir(FS.stat(p).mode)) walk(p); else if (/ftb20\.mp3/.test(n)) hits.push(p);
      }
    })('/data');
    return hits.join(',');
  }), '');
  // "Cancel" closes it and the list is back.
  await tap('Cancel');
  await until(async () => (await call('vellora_web_alert', 'string')) === '', 'the alert to close', 5000);
  await page.evaluate(() => fetch('/_control?clear=1'));
  assertNoErrors(expectedNetworkNoise);
});

test('a tour: every scene draws in the browser', async () => {
  await open();
  const names = (await call('vellora_web_scenes', 'string')).split(',').filter(Boolean);
  assert.ok(names.length >= 14, 'scenes: ' + names.join(' '));
  for (const name of names) {
    await open('?scene=' + encodeURIComponent(name));
    assert.equal(await scene(), name);
    await until(async () => (await colours()) > 10, name + ' to draw (it looks blank)');
    await shoot('web_tour_' + name);
  }
  assertNoErrors();
});
