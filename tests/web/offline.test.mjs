// Installable and offline: the page names a manifest with icons, and once a
// visit has fetched the game, a reload with the server gone opens it from
// the service worker's copy.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser, sleep, until as waitUntil } from './harness.mjs';

let server, browser;

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.stop();
});

const until = (fn, what, timeout = 60000) => waitUntil(fn, what, timeout);

test('the game installs, and opens again with the server gone', async () => {
  // The browser's own profile (a fresh one per run): a private window
  // cannot install.
  const page = await browser.newPage();
  await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 2, hasTouch: true, isMobile: true });
  await page.goto(server.origin + '/');
  await until(() => page.evaluate(() => !!(window.Module && Module.firstFrameAt > 0)), 'the first visit to start');

  const cdp = await page.createCDPSession();
  const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
  assert.deepEqual(installabilityErrors.map((e) => e.errorId), [], 'installability');
  const manifest = await page.evaluate(() => fetch('manifest.webmanifest').then((r) => r.json()));
  for (const icon of manifest.icons) {
    const type = await page.evaluate((s) => fetch(s).then((r) => r.ok && r.headers.get('content-type')), icon.src);
    assert.match(String(type), /image\/png/, icon.src);
  }

  // Home alone fetches no songs; a quiz does, and says so meanwhile.
  await until(() => page.evaluate(() => Module.packagesIn.includes('scenes')), 'the arcade package');
  assert.equal(await page.evaluate(() => Module.packagesIn.includes('songs')), false, 'songs before any quiz');
  await page.evaluate(() => Module.ccall('vellora_web_load_scene', 'number', ['string'], ['GM5']));
  const note = await until(() => page.$eval('#songs', (e) => !e.classList.contains('hidden') && e.textContent)
    .then((t) => t || page.evaluate(() => Module.songsReady && 'ready')), 'the songs note or the songs');
  assert.match(note, /^(Loading the songs… [\d.]+ of [\d.]+ MB|ready)$/);
  // Every package in and kept, and the worker in charge of the page.
  await until(() => page.evaluate(() => Module.songsReady), 'every package to arrive');
  assert.equal(await page.$eval('#songs', (e) => e.classList.contains('hidden')), true, 'the note goes');
  await until(() => page.evaluate(async () => {
    if (!navigator.serviceWorker.controller) await navigator.serviceWorker.ready;
    const c = await caches.open('vellora-files');
    const keys = (await c.keys()).map((r) => r.url);
    return ['vellora.wasm', 'core.data', 'songs.data', 'vellora.js', 'core-data.js'].every((n) => keys.some((k) => k.includes('/' + n + '?v=')));
  }), 'the offline copy');

  server.stop();
  assert.equal(await page.evaluate(() => fetch('/ping').then(() => 'up', () => 'down')), 'down', 'the server is gone');
  await page.reload();
  await until(() => page.evaluate(() => !!(window.Module && Module.firstFrameAt > 0)), 'the offline start');
  assert.equal(await page.evaluate(() => Module.ccall('vellora_web_scene', 'string', [], [])), 'Home');
  // What was fetched is read before the start: the songs are there at once.
  assert.equal(await page.evaluate(() => Module.songsReady), true, 'the songs from the offline copy');
  server = null;
});
