// Shared set-up of the browser tests: the content server serving the build on
// a free loopback port, and Debian's chromium through puppeteer-core.
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const root = process.env.VELLORA_ROOT || path.resolve(here, '../..');
const require = createRequire(path.join(process.env.VELLORA_NODE_MODULES || path.join(root, 'build-web/node/node_modules'), 'x.js'));
const puppeteer = require('puppeteer-core');

// The test page by default: the game with the probes the tests call
// (build-web/site is the players' page, without them).
export async function startServer(site = path.join(root, 'build-web/site-test')) {
  const proc = spawn(path.join(root, 'build/content-server'),
    ['--root', path.join(root, 'build/served'), '--web', site, '--port', '0'],
    { stdio: ['ignore', 'pipe', 'ignore'] });
  const port = await new Promise((resolve, reject) => {
    let seen = '';
    proc.stdout.on('data', (d) => {
      seen += d;
      const m = /listening on (\d+)/.exec(seen);
      if (m) resolve(Number(m[1]));
    });
    proc.on('exit', (c) => reject(new Error('content-server exited with ' + c)));
  });
  // Nothing more is read; a server still sleeping in a throttled answer must
  // not hold the test process open.
  proc.stdout.destroy();
  proc.unref();
  return { origin: `http://127.0.0.1:${port}`, stop: () => proc.kill('SIGKILL') };
}

// VELLORA_BROWSER=firefox: Debian's Firefox ESR through WebDriver BiDi (its
// sound needs a PulseAudio server, PULSE_SERVER; web-test.sh starts one).
export const browserName = process.env.VELLORA_BROWSER === 'firefox' ? 'firefox' : 'chrome';

export function launchBrowser() {
  if (browserName === 'firefox') {
    return puppeteer.launch({
      browser: 'firefox',
      executablePath: process.env.VELLORA_FIREFOX || '/usr/bin/firefox-esr',
      headless: true,
      // As a phone: sound only after a gesture.
      extraPrefsFirefox: { 'media.autoplay.default': 1, 'media.autoplay.blocking_policy': 0 },
    });
  }
  return puppeteer.launch({
    executablePath: process.env.VELLORA_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    // Phones start audio only after a gesture; so must the test browser.
    args: ['--no-sandbox', '--autoplay-policy=user-gesture-required', '--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'],
  });
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls fn until it gives something truthy (and returns that): tests wait
// for the game's state, never for a guessed pause.
export async function until(fn, what, timeout = 20000, every = 100) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await sleep(every);
  }
}
