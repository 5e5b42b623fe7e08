// The start on a weak phone: Chromium's "Slow 4G" (562.5 ms, 1.44 Mbit/s)
// with the CPU slowed 4x, cold cache, the game against a bare SDL2 page built
// and served the same way (precompressed files, see static-server.mjs), side
// by side in one run. Prints the first-frame times (median), their ratio and
// the bytes that came over the wire before each first frame; exits 1 when
// the game's first Home frame takes more than 1.5x the bare page's or more
// than 1.5 MB came before it. Then, for the songs fetched on demand, the time
// from opening a quiz at the first frame to its first clip being in.
//   VELLORA_BENCH_SITE (default build-web/site), VELLORA_BENCH_RUNS (3),
//   VELLORA_BENCH_FAST=1: no throttling (a quick look).
import path from 'node:path';
import { launchBrowser, root } from '../../tests/web/harness.mjs';
import { serve } from './static-server.mjs';

const runs = Number(process.env.VELLORA_BENCH_RUNS || 3);
const site = path.resolve(root, process.env.VELLORA_BENCH_SITE || 'build-web/site');
const fast = process.env.VELLORA_BENCH_FAST === '1';
const kRatio = 1.5, kBytes = 1.5 * 1024 * 1024;
const median = (a) => { const s = [...a].sort((x, y) => x - y); return s[Math.floor(s.length / 2)]; };

const game = await serve(site);
const bare = await serve(path.join(root, 'build-web/bare'));
const browser = await launchBrowser();

// A fresh phone-sized page with nothing cached, on Slow 4G with a 4x slower
// CPU unless VELLORA_BENCH_FAST=1.
async function coldPage() {
  const ctx = await browser.createBrowserContext();
  const page = await ctx.newPage();
  await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 3, hasTouch: true, isMobile: true });
  const cdp = await page.createCDPSession();
  await cdp.send('Network.enable');
  await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
  if (!fast) {
    await cdp.send('Network.emulateNetworkConditions', {
      offline: false, latency: 562.5,
      downloadThroughput: (1.6 * 1024 * 1024 * 0.9) / 8, uploadThroughput: (750 * 1024 * 0.9) / 8 });
    await cdp.send('Emulation.setCPUThrottlingRate', { rate: 4 });
  }
  return { ctx, page, cdp };
}

async function coldLoad(origin) {
  const { ctx, page, cdp } = await coldPage();
  let painted = 0;
  await page.goto(origin + '/?nosw=1', { waitUntil: 'domcontentloaded', timeout: 0 });
  // The loading screen is on screen at once: the page's own first paint.
  const fcp = await page.evaluate(() => new Promise((r) => {
    const e = performance.getEntriesByName('first-contentful-paint')[0];
    if (e) return r(e.startTime);
    new PerformanceObserver((l) => r(l.getEntries()[0].startTime)).observe({ type: 'paint', buffered: true });
  }));
  await page.waitForFunction(() => window.Module && Module.firstFrameAt > 0, { timeout: 300000, polling: 100 });
  painted = await page.evaluate(() => Module.firstFrameAt);
  // The bytes before the first frame: resource timing's transfer sizes
  // (body as sent plus headers) of everything that ended by then.
  // ... and when the last of them was in: what follows is the CPU's part
  // (compiling what was not compiled on the way, the runtime, the game's
  // start, the first frame).
  const { bytes, last } = await page.evaluate(() => {
    const at = Module.firstFrameAt;
    let b = 0, end = 0;
    for (const e of performance.getEntriesByType('navigation').concat(performance.getEntriesByType('resource')))
      if (e.responseEnd <= at) { b += e.transferSize || e.encodedBodySize || 0; end = Math.max(end, e.responseEnd); }
    return { bytes: b, last: end };
  });
  await ctx.close();
  return { ms: painted, bytes, fcp, last };
}

async function firstClip(origin) {
  const { ctx, page, cdp } = await coldPage();
  await page.goto(origin + '/?nosw=1&mute=1', { waitUntil: 'domcontentloaded', timeout: 0 });
  await page.waitForFunction(() => window.Module && Module.firstFrameAt > 0, { timeout: 300000, polling: 100 });
  const t0 = await page.evaluate(() => {
    Module.ccall('vellora_web_load_scene', 'number', ['string'], ['GM5']);
    return performance.now();
  });
  await page.waitForFunction(() => Module.songsIn.length > 0, { timeout: 300000, polling: 50 });
  const t1 = await page.evaluate(() => performance.now());
  await ctx.close();
  return t1 - t0;
}

const g = [], b = [];
for (let i = 0; i < runs; ++i) {
  b.push(await coldLoad(bare.origin));
  g.push(await coldLoad(game.origin));
}
const gm = median(g.map((x) => x.ms)), bm = median(b.map((x) => x.ms));
const gb = median(g.map((x) => x.bytes)), bb = median(b.map((x) => x.bytes));
const ratio = gm / bm;
const mb = (x) => (x / 1048576).toFixed(2);
console.log(`start (${fast ? 'no throttling' : 'Slow 4G, 4x CPU'}, cold, median of ${runs}), site ${path.relative(root, site)}`);
console.log(`  first frame: game ${gm.toFixed(0)} ms, bare SDL2 ${bm.toFixed(0)} ms, ratio ${ratio.toFixed(2)} (goal <= ${kRatio})`);
console.log(`  before it: game ${mb(gb)} MB, bare ${mb(bb)} MB over the wire (goal < ${mb(kBytes)} MB)`);
console.log(`  loading screen painted at ${median(g.map((x) => x.fcp)).toFixed(0)} ms`);
console.log(`  last byte before the first frame: game ${median(g.map((x) => x.last)).toFixed(0)} ms, ` +
            `bare ${median(b.map((x) => x.last)).toFixed(0)} ms (the rest is start-up work)`);
console.log(`  runs (game ms): ${g.map((x) => x.ms.toFixed(0)).join(', ')}; (bare ms): ${b.map((x) => x.ms.toFixed(0)).join(', ')}`);
// A quiz opened at the first frame: how long until the clip of its first
// question is in (the test page, which can open a scene; no goal).
const probed = await serve(path.join(root, 'build-web/site-test'));
const clip = [];
for (let i = 0; i < runs; ++i) clip.push(await firstClip(probed.origin));
console.log(`  a quiz opened at the first frame has its first clip after ${median(clip).toFixed(0)} ms ` +
            `(runs: ${clip.map((x) => x.toFixed(0)).join(', ')})`);
probed.stop();

await browser.close();
game.stop();
bare.stop();
const ok = ratio <= kRatio && gb < kBytes;
console.log(ok ? 'start: goal met' : 'start: goal missed');
process.exit(ok ? 0 : 1);
