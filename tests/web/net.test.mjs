// The request interface in its browser form (the browser's fetch), against
// the content server and its fault switches: every request ends done, a
// failure never hands out a body, and a file only appears once whole.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser, sleep, until } from './harness.mjs';

let server, browser, page;

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  page = await (await browser.createBrowserContext()).newPage();
  await page.goto(server.origin + '/?mute=1');
  await page.waitForFunction(() => window.Module && Module.firstFrameAt > 0, { timeout: 60000 });
});

after(async () => {
  await control('clear=1');
  if (browser) await browser.close();
  if (server) server.stop();
});

const control = (q) => page.evaluate((x) => fetch('/_control?' + x).then((r) => r.status), q);

const KIND = { text: 0, bytes: 1, file: 2 };
async function start(kind, url, { path = '', cap = 0, connectMs = 0, stallSec = 0 } = {}) {
  const full = /^[a-z]+:/i.test(url) ? url : server.origin + url;
  return page.evaluate((k, u, p, c, cm, ss) => Module.ccall('vellora_web_net_start', 'number',
    ['number', 'string', 'string', 'number', 'number', 'number'], [k, u, p, c, cm, ss]),
  KIND[kind], full, path, cap, connectMs, stallSec);
}
async function state(id) {
  const s = await page.evaluate((i) => Module.ccall('vellora_web_net_state', 'string', ['number'], [i]), id);
  const [done, ok, network, http, cancelled, status, progress, received, bytes, ...err] = s.split('|');
  return { done: done === '1', ok: ok === '1', network: network === '1', http: http === '1',
           cancelled: cancelled === '1', status: Number(status), progress: Number(progress),
           received: Number(received), bytes: Number(bytes), error: err.join('|') };
}
async function finish(id, timeout = 20000) {
  const end = Date.now() + timeout;
  for (;;) {
    const s = await state(id);
    if (s.done) return s;
    if (Date.now() > end) throw new Error('request never ended: ' + JSON.stringify(s));
    await sleep(50);
  }
}
const fileLength = (p) => page.evaluate((x) => Module.ccall('vellora_web_file_length', 'number', ['string'], [x]), p);

test('outcomes of a request, table of cases', async () => {
  const cases = [
    { name: 'text', kind: 'text', url: '/ping', want: { ok: true, status: 200, bytes: 2 } },
    { name: 'bytes', kind: 'bytes', url: '/vellora/Beats/ftb0.mp3', want: { ok: true, status: 200 } },
    { name: 'missing file is an HTTP error', kind: 'bytes', url: '/nothing-here', want: { http: true, status: 404, bytes: 0 } },
    { name: 'over the size cap', kind: 'bytes', url: '/vellora/Beats/ftb0.mp3', cap: 1000, want: { network: true, bytes: 0 }, error: /larger than 1000/ },
    { name: 'file:// reads the game\'s own files', kind: 'text', url: 'file:///res/RewardLinks.txt', want: { ok: true, status: 0 } },
    { name: 'file:// of a missing file', kind: 'bytes', url: 'file:///res/nothing-here', want: { network: true, bytes: 0 }, error: /cannot read/ },
    { name: 'file:// over the size cap', kind: 'text', url: 'file:///res/RewardLinks.txt', cap: 4, want: { network: true, bytes: 0 }, error: /larger than 4/ },
    { name: 'another scheme is refused', kind: 'text', url: 'ftp://127.0.0.1/x', want: { network: true }, error: /only http, https and file/ },
    { name: 'nobody listening', kind: 'text', url: 'http://127.0.0.1:9/x', want: { network: true, bytes: 0 } },
  ];
  for (const c of cases) {
    const s = await finish(await start(c.kind, c.url, { cap: c.cap }));
    for (const [k, v] of Object.entries(c.want)) assert.equal(s[k], v, `${c.name}: ${k} (${JSON.stringify(s)})`);
    if (c.error) assert.match(s.error, c.error, c.name);
    if (!s.ok) assert.notEqual(s.error, '', c.name + ': a failure says why');
    if (c.want.ok) assert.equal(s.progress, 1, c.name);
  }
});

test('injected server failures end as errors, and a cut body leaves no file', async () => {
  await control('fail=/vellora/Beats/ftb1.mp3&status=503');
  let s = await finish(await start('bytes', '/vellora/Beats/ftb1.mp3'));
  assert.equal(s.http, true);
  assert.equal(s.status, 503);
  await control('clear=1');

  await control('cut=/vellora/Beats/ftb2.mp3');
  s = await finish(await start('file', '/vellora/Beats/ftb2.mp3', { path: '/data/probe/cut.mp3' }));
  await control('clear=1');
  assert.equal(s.ok, false);
  assert.equal(await fileLength('/data/probe/cut.mp3'), -1);
  assert.equal(await fileLength('/data/probe/cut.mp3.part'), -1);
});

test('a file download shows progress, then appears whole under its name', async () => {
  await control('rate=400000');
  const id = await start('file', '/vellora/Beats/ftb3.mp3', { path: '/data/probe/whole.mp3' });
  let mid = 0;
  for (;;) {
    const s = await state(id);
    if (!s.done && s.progress > 0.05 && s.progress < 0.95) {
      mid = s.progress;
      assert.equal(await fileLength('/data/probe/whole.mp3'), -1, 'visible before it is whole');
    }
    if (s.done) {
      assert.equal(s.ok, true, JSON.stringify(s));
      break;
    }
    await sleep(50);
  }
  await control('clear=1');
  assert.ok(mid > 0, 'no progress was seen on the way');
  assert.ok(await fileLength('/data/probe/whole.mp3') > 100000);
});

test('cancel ends a request at once and keeps nothing', async () => {
  await control('rate=100000');
  const id = await start('file', '/vellora/Beats/ftb4.mp3', { path: '/data/probe/cancelled.mp3' });
  // Cancelled mid-body: some of it has come.
  const begun = await until(async () => { const s = await state(id); return s.received > 0 ? s : null; },
    'the transfer to be under way');
  assert.equal(begun.done, false);
  await page.evaluate((i) => Module.ccall('vellora_web_net_cancel', null, ['number'], [i]), id);
  const s = await state(id);
  await control('clear=1');
  assert.equal(s.done, true);
  assert.equal(s.cancelled, true);
  assert.equal(s.bytes, 0);
  // Had the cancelled transfer gone on, it would have ended by the time the
  // same file, asked for after it at full speed, is whole.
  const again = await finish(await start('file', '/vellora/Beats/ftb4.mp3', { path: '/data/probe/after.mp3' }));
  assert.equal(again.ok, true, JSON.stringify(again));
  assert.equal(await fileLength('/data/probe/cancelled.mp3'), -1);
  assert.equal(await fileLength('/data/probe/cancelled.mp3.part'), -1);
  assert.equal((await state(id)).bytes, 0, 'a cancelled request never hands out a body');
});

test('timeouts: no answer at all, and a transfer that stalls', async () => {
  await control('delay_ms=3000');
  let s = await finish(await start('text', '/ping', { connectMs: 500 }));
  assert.equal(s.network, true, JSON.stringify(s));
  assert.match(s.error, /timed out/);
  await control('clear=1');

  // A throttle of 1 byte per second after the headers is a stall.
  await control('rate=1');
  s = await finish(await start('bytes', '/vellora/Beats/ftb5.mp3', { stallSec: 1 }), 15000);
  await control('clear=1');
  assert.equal(s.network, true, JSON.stringify(s));
  assert.match(s.error, /timed out/);
});
