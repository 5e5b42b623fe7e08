// The shared leaderboards in the browser build, in headless Chromium: the
// page finds the service on its own origin (the content server passing /lb/
// on, as nginx does), reports a new best and shows it ranked beside another
// fan's; on an origin without a service it asks nothing of /lb/, prints no
// error and shows the best list of this device.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startServer, launchBrowser, root, sleep, until } from './harness.mjs';

const shots = path.join(root, 'build-web/screenshots');
let browser, folder;
const stops = [];

// A server binary on a free loopback port: resolves with the port from its
// first line ("listening on N").
function serve(bin, args) {
  const proc = spawn(path.join(root, 'build', bin), args, { stdio: ['ignore', 'pipe', 'ignore'] });
  stops.push(() => proc.kill('SIGKILL'));
  return new Promise((resolve, reject) => {
    let seen = '';
    proc.stdout.on('data', (d) => {
      seen += d;
      const m = /listening on (\d+)/.exec(seen);
      if (m) {
        proc.stdout.destroy();
        proc.unref();
        resolve(Number(m[1]));
      }
    });
    proc.on('exit', (c) => reject(new Error(bin + ' exited with ' + c)));
  });
}

before(async () => {
  fs.mkdirSync(shots, { recursive: true });
  folder = fs.mkdtempSync(path.join(os.tmpdir(), 'vellora-web-lb-'));
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  for (const stop of stops) stop();
  if (folder) fs.rmSync(folder, { recursive: true, force: true });
});


// A page of its own (its own IndexedDB: another device), watched for
// console errors and for every address it asks.
async function device(origin) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.setViewport({ width: 450, height: 800, deviceScaleFactor: 2, hasTouch: true, isMobile: true });
  const errors = [], asked = [];
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('pageerror', (e) => errors.push('page error: ' + e.message));
  page.on('request', (r) => asked.push(new URL(r.url()).pathname));
  await page.goto(origin + '/?mute=1');
  await page.waitForFunction(() => window.Module && Module.firstFrameAt > 0, { timeout: 60000 });
  const call = (name, ret, types = [], args = []) =>
    page.evaluate((n, r, t, a) => Module.ccall(n, r, t, a), name, ret, types, args);
  const client = async () => {
    const c = await call('vellora_web_board_client', 'string');
    if (!c) return null;
    const [id, name, acknowledged, pending] = c.split('|');
    return { id, name, acknowledged: Number(acknowledged), pending: Number(pending) };
  };
  const lines = async () => (await call('vellora_web_board_lines', 'string')).split('\n').filter(Boolean);
  return { page, context, errors, asked, call, client, lines };
}

// Another fan, straight to the service: signed as the game signs.
async function rival(origin, board, score) {
  const id = crypto.randomBytes(16).toString('hex'), secret = crypto.randomBytes(32).toString('hex');
  const post = async (what, form) => {
    const f = form + '&t=' + Date.now() + '&n=' + crypto.randomBytes(8).toString('hex');
    const s = crypto.createHmac('sha256', secret).update('/lb/v1/' + what + '\n' + f).digest('hex');
    const r = await fetch(origin + '/lb/v1/' + what, {
      method: 'POST', headers: { 'Content-Type': 'application/x-www-form-urlencoded' }, body: f + '&s=' + s,
    });
    assert.equal(r.status, 200, what + ': ' + (await r.text()));
  };
  await post('hello', `p=${id}&k=${secret}&name=Rival+Fan`);
  await post('report', `p=${id}&b=${board}&v=${score}`);
}

test('a score reported in the browser is ranked on the shared board of the page\'s origin', async () => {
  const boards = await serve('leaderboard-server', ['--port', '0', '--data', folder, '--trust-proxy']);
  const port = await serve('content-server', ['--root', path.join(root, 'build/served'), '--web',
    path.join(root, 'build-web/site-test'), '--port', '0', '--leaderboard', '127.0.0.1:' + boards]);
  const origin = `http://127.0.0.1:${port}`;
  await rival(origin, 3, 30);

  const d = await device(origin);
  const me = await until(d.client, 'the shared boards\' client');
  assert.match(me.name, /^Fan \d{4}$/);
  await d.call('vellora_web_board_report', null, ['number', 'number'], [3, 25]);
  await until(async () => (await d.client()).acknowledged === 1, 'the service to take the report');
  assert.equal((await d.client()).pending, 0);

  await d.call('vellora_web_board_show', null, ['number'], [3]);
  const shown = await until(async () => {
    const l = await d.lines();
    return l[0] && l[0].startsWith('2 fans') ? l : null;
  }, 'the shared board on screen');
  assert.equal(shown[0], '2 fans - you are #2');
  assert.equal(shown[1], '1  Rival Fan  30');
  assert.equal(shown[2], `2  ${me.name}  25`);
  await d.page.screenshot({ path: path.join(shots, 'leaderboard-shared.png') });

  // The service holds it under the player's own id.
  const board = await (await fetch(`${origin}/lb/v1/board?b=3&p=${me.id}`)).json();
  assert.deepEqual(board.me, { rank: 2, score: 25 });
  assert.deepEqual(d.errors, [], 'console errors');
  await d.context.close();
});

test('on an origin without the service the page asks nothing of /lb/ and shows this device\'s best', async () => {
  const server = await startServer();
  stops.push(server.stop);
  const d = await device(server.origin);
  assert.equal(await d.client(), null, 'no shared boards without a service');
  await d.call('vellora_web_board_report', null, ['number', 'number'], [3, 7]);
  await d.call('vellora_web_board_show', null, ['number'], [3]);
  const shown = await until(async () => {
    const l = await d.lines();
    return l.length ? l : null;
  }, 'the board screen');
  assert.equal(shown.length, 1);
  assert.match(shown[0], /  7$/);
  assert.equal(await d.call('vellora_web_int', 'number', ['string', 'number'], ['DesktopLeaderboard.Leaderboard3', -1]), 7);
  assert.deepEqual(d.asked.filter((p) => p.startsWith('/lb/')), [], 'requests to /lb/');
  assert.deepEqual(d.errors, [], 'console errors');
  await d.context.close();
});
