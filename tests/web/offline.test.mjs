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

  // Home alone fetches no songs; a quiz fetches the clip it will play first,
  // and says so meanwhile.
  await until(() => page.evaluate(() => Module.packagesIn.includes('scenes')), 'the arcade package');
  const clips = () => page.evaluate(() => performance.getEntriesByType('resource')
    .filter((e) => /\/song-\d+\.mp3/.test(e.name)).length);
  assert.equal(await clips(), 0, 'songs before any quiz');
  await page.evaluate(() => Module.ccall('vellora_web_load_scene', 'number', ['string'], ['GM5']));
  const note = await until(() => page.$eval('#songs', (e) => !e.classList.contains('hidden') && e.textContent)
    .then((t) => t || page.evaluate(() => Module.songsIn.length > 0 && 'in')), 'the songs note or the clip');
  assert.match(note, /^(Loading the songs… [\d.]+ of [\d.]+ MB|in)$/);
  await until(() => page.evaluate(() => Module.songsIn.length > 0), 'the first clip to arrive');
  await until(() => page.$eval('#songs', (e) => e.classList.contains('hidden')), 'the note to go');
  const kept = await page.evaluate(() => Module.songsIn.slice());
  // Every file fetched so far in the offline copy, the clips too, and the
  // worker in charge of the page.
  await until(() => page.evaluate(async (songs) => {
    if (!navigator.serviceWorker.controller) await navigator.serviceWorker.ready;
    const c = await caches.open('vellora-files');
    const keys = (await c.keys()).map((r) => r.url);
    return ['vellora.wasm', 'core.data', 'scenes.data', 'vellora.js', 'core-data.js']
      .concat(songs.map((n) => 'song-' + n + '.mp3'))
      .every((n) => keys.some((k) => k.includes('/' + n + '?v=')));
  }, kept), 'the offline copy');

  server.stop();
  assert.equal(await page.evaluate(() => fetch('/ping').then(() => 'up', () => 'down')), 'down', 'the server is gone');
  await page.reload();
  await until(() => page.evaluate(() => !!(window.Module && Module.firstFrameAt > 0)), 'the offline start');
  assert.equal(await page.evaluate(() => Module.ccall('vellora_web_scene', 'string', [], [])), 'Home');
  // What was fetched is read before the start: the clips are there at once.
  const back = await page.evaluate(() => Module.songsIn.slice());
  assert.deepEqual(back.sort(), kept.sort(), 'the clips from the offline copy');
  assert.equal(await page.evaluate((n) => Module.FS.analyzePath('/res/Song/m' + n + '.mp3').exists, kept[0]), true);
  server = null;
});
