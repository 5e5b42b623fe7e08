// The start of the browser build when the network misbehaves, and the page's
// life on a phone: a cut download resumes where it stopped, one that keeps
// failing asks "Try again" and goes on when tapped, a browser without tail
// calls reads a plain sentence, a hidden tab goes silent and comes back, the
// back gesture is the game's back. Each test waits for the page's state.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { startServer, launchBrowser, root, sleep, until as waitUntil } from './harness.mjs';

let server, browser;
const control = (q) => fetch(server.origin + '/_control?' + q).then((r) => r.status);

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
});

after(async () => {
  if (server) await control('clear=1');
  if (browser) await browser.close();
  if (server) server.stop();
});

const until = (fn, what, timeout = 30000) => waitUntil(fn, what, timeout, 50);

// A fresh profile; the page's own texts and every request it made.
async function freshPage() {
  const ctx = await browser.createBrowserContext();
  const page = await ctx.newPage();
  await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 2, hasTouch: true, isMobile: true });
  const requests = [];
  page.on('request', (r) => requests.push({ url: r.url(), range: r.headers().range || '' }));
  return { ctx, page, requests };
}
const started = (page) => page.evaluate(() => !!(window.Module && Module.firstFrameAt > 0));
const statusText = (page) => page.$eval('#status', (e) => e.textContent);
const retryShown = (page) => page.$eval('#retry', (e) => !e.classList.contains('hidden'));
// Nothing the player reads may be the runtime's own words.
const internal = /RuntimeError|Aborted|wasm|TypeError|undefined|NetworkError|HTTP \d/;

test('the players\' page starts without the test probes, with what the page itself calls', async () => {
  const site = await startServer(path.join(root, 'build-web/site'));
  try {
    const { ctx, page } = await freshPage();
    await page.goto(site.origin + '/?mute=1');
    await until(() => started(page), 'the first frame');
    const has = await page.evaluate(() => ['vellora_web_scene', 'vellora_web_locate', 'vellora_web_int', 'vellora_web_net_start',
      'vellora_web_back', 'vellora_web_package_ready', 'vellora_web_song_arrived', 'vellora_web_save']
      .map((n) => typeof Module['_' + n] === 'function'));
    assert.deepEqual(has, [false, false, false, false, true, true, true, true]);
    await ctx.close();
  } finally {
    site.stop();
  }
});

test('a download cut part-way resumes with a range where it stopped', async () => {
  for (const file of ['/core.data', '/vellora.wasm']) {
    const { ctx, page, requests } = await freshPage();
    await control('cut=' + file);
    await page.goto(server.origin + '/?nosw=1&backoff=50');
    const resumed = await until(() => requests.find((r) => r.url.includes(file) && /^bytes=[1-9]\d*-$/.test(r.range)),
      `a range request for ${file}`);
    await control('clear=1');
    await until(() => started(page), `the game to start after ${file} was cut`, 60000);
    const first = requests.find((r) => r.url.includes(file));
    assert.equal(first.range, '', `${file}: the first request asks for the whole file`);
    assert.ok(resumed, file);
    await ctx.close();
  }
});

test('a package that keeps failing asks to try again, and a tap goes on', async () => {
  for (const file of ['/core.data', '/vellora.wasm']) {
    const { ctx, page } = await freshPage();
    await control(`fail=${file}&status=503`);
    await page.goto(server.origin + '/?nosw=1&backoff=20');
    await until(() => retryShown(page), `"Try again" after ${file} kept failing`);
    assert.equal(await statusText(page), 'The download stopped. Check your connection and try again.');
    assert.equal(await page.$eval('#retry', (e) => e.textContent), 'Try again');
    assert.equal(await started(page), false);
    await control('clear=1');
    await page.tap('#retry');
    await until(() => started(page), `the game to start once ${file} came back`, 60000);
    await ctx.close();
  }
});

test('a browser without WebAssembly tail calls reads a plain sentence', async () => {
  const { ctx, page, requests } = await freshPage();
  await page.evaluateOnNewDocument(() => { WebAssembly.validate = () => false; });
  await page.goto(server.origin + '/?nosw=1');
  const text = await until(async () => { const t = await statusText(page); return /browser/.test(t) && t; }, 'the sentence');
  assert.match(text, /^This browser cannot run Vellora\. Please update it/);
  assert.doesNotMatch(text, internal);
  assert.equal(requests.some((r) => /vellora\.wasm|core\.data/.test(r.url)), false, 'nothing is downloaded for nothing');
  await ctx.close();
});

test('a broken game shows a sentence and a reload button, not the runtime error', async () => {
  const { ctx, page } = await freshPage();
  await page.goto(server.origin + '/?nosw=1');
  await until(() => started(page), 'the game to start', 60000);
  await page.evaluate(() => setTimeout(() => Module.onAbort('RuntimeError: Aborted(test)'), 0));
  await until(() => retryShown(page), 'the reload button');
  const text = await statusText(page);
  assert.match(text, /^Vellora stopped\./);
  assert.doesNotMatch(text, internal);
  assert.equal(await page.$eval('#retry', (e) => e.textContent), 'Reload');
  await ctx.close();
});

// The tab hides as a phone's does when the player switches apps.
const setHidden = (page, hidden) => page.evaluate((h) => {
  Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (h ? 'hidden' : 'visible') });
  document.dispatchEvent(new Event('visibilitychange'));
}, hidden);
const audioState = (page) => page.evaluate(() => Module.SDL2 && Module.SDL2.audioContext && Module.SDL2.audioContext.state);

test('a hidden tab is silent at once and saved; sound comes back on return', async () => {
  const { ctx, page } = await freshPage();
  await page.goto(server.origin + '/?nosw=1');
  await until(() => started(page), 'the game to start', 60000);
  await page.touchscreen.tap(195, 600);  // the first tap starts the sound
  await until(async () => (await audioState(page)) === 'running', 'the sound to start');
  // The first gesture also asks the browser to keep the saved folder.
  await until(() => page.evaluate(() => typeof Module.persisted === 'boolean'), 'the storage persistence request');
  const before = await page.evaluate(() => Module.ccall('vellora_web_requested', 'number', [], []));
  await setHidden(page, true);
  await until(async () => (await audioState(page)) === 'suspended', 'the sound to stop when hidden', 5000);
  assert.ok(await page.evaluate(() => Module.ccall('vellora_web_requested', 'number', [], [])) > before,
    'hiding asks for the saved values to go to IndexedDB');
  await setHidden(page, false);
  await until(async () => (await audioState(page)) === 'running', 'the sound to come back on return', 5000);
  await ctx.close();
});

test('the back gesture is the game\'s back', async () => {
  const { ctx, page } = await freshPage();
  const scene = () => page.evaluate(() => Module.ccall('vellora_web_scene', 'string', [], []));
  const alert = () => page.evaluate(() => Module.ccall('vellora_web_alert', 'string', [], []));
  await page.goto(server.origin + '/?nosw=1&scene=GM5');
  await until(() => started(page), 'Song Guess to start', 60000);
  const address = page.url();
  await page.goBack();
  // The game's own back: an alert asking whether to quit, or Home.
  await until(async () => (await scene()) === 'Home' || (await alert()) !== '', 'the game to take the back');
  assert.equal(page.url(), address, 'the page stays');
  await ctx.close();
});

test('key hints show only once a keyboard was used', async () => {
  const { ctx, page } = await freshPage();
  const locate = (n) => page.evaluate((x) => Module.ccall('vellora_web_locate', 'string', ['string'], [x]), n);
  const scene = () => page.evaluate(() => Module.ccall('vellora_web_scene', 'string', [], []));
  await page.goto(server.origin + '/?nosw=1&scene=Multi');
  await until(() => started(page), 'the duel to start', 60000);
  await until(async () => (await locate('P0BtnReady')) !== '', 'the duel\'s ready buttons');
  assert.equal(await locate('KeysHint'), '', 'a key hint on a phone that has no keys');
  await page.keyboard.press('Shift');
  await page.evaluate(() => Module.ccall('vellora_web_load_scene', 'number', ['string'], ['GM5']));
  await until(async () => (await scene()) === 'GM5', 'another scene');
  await page.evaluate(() => Module.ccall('vellora_web_load_scene', 'number', ['string'], ['Multi']));
  await until(async () => (await locate('KeysHint')) !== '', 'the key hint once a key was pressed');
  await ctx.close();
});
