// Browser figures, side by side in one run (headless Chromium, loopback):
//  - navigation to the first drawn Home frame, the game against a bare SDL2
//    page built the same way (median of several cold loads, and the ratio);
//  - bytes fetched before Home is drawn;
//  - work per frame (CPU time in the frame callback) in Home and every game;
//  - allocator and wasm memory before and after a tour of every scene.
import path from 'node:path';
import { startServer, launchBrowser, root } from '../../tests/web/harness.mjs';

const runs = Number(process.env.VELLORA_BENCH_RUNS || 5);
const tourSec = Number(process.env.VELLORA_BENCH_TOUR_SEC || 300);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (a) => { const s = [...a].sort((x, y) => x - y); return s[Math.floor(s.length / 2)]; };

// The players' page for the start, the test page (with the probes) for the
// work per frame and the heap.
const game = await startServer(path.join(root, 'build-web/site'));
const probed = await startServer();
const bare = await startServer(path.join(root, 'build-web/bare'));
const browser = await launchBrowser();

// One cold load in a fresh profile: ms from navigation start to the first
// drawn frame, and bytes fetched by then.
async function coldLoad(origin) {
  const ctx = await browser.createBrowserContext();
  const page = await ctx.newPage();
  await page.setViewport({ width: 450, height: 800, deviceScaleFactor: 2, hasTouch: true, isMobile: true });
  const cdp = await page.createCDPSession();
  await cdp.send('Network.enable');
  await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
  await page.goto(origin + '/');
  await page.waitForFunction(() => window.Module && Module.firstFrameAt > 0, { timeout: 60000 });
  const r = await page.evaluate(() => {
    const at = Module.firstFrameAt;
    let bytes = 0;
    const nav = performance.getEntriesByType('navigation')[0];
    if (nav) bytes += nav.encodedBodySize || 0;
    for (const e of performance.getEntriesByType('resource'))
      if (e.responseEnd <= at) bytes += e.encodedBodySize || e.transferSize || 0;
    return { ms: at, bytes };
  });
  await ctx.close();
  return r;
}

const gameLoads = [], bareLoads = [];
for (let i = 0; i < runs; ++i) {
  bareLoads.push(await coldLoad(bare.origin));
  gameLoads.push(await coldLoad(game.origin));
}
const g = median(gameLoads.map((x) => x.ms)), b = median(bareLoads.map((x) => x.ms));
console.log(`first frame: game ${g.toFixed(0)} ms, bare SDL2 ${b.toFixed(0)} ms, ratio ${(g / b).toFixed(2)} (median of ${runs})`);
console.log(`bytes before the first Home frame: ${(median(gameLoads.map((x) => x.bytes)) / 1048576).toFixed(2)} MB`);

// Work per frame in every scene, then the heap over a tour.
const ctx = await browser.createBrowserContext();
const page = await ctx.newPage();
await page.setViewport({ width: 450, height: 800, deviceScaleFactor: 2, hasTouch: true, isMobile: true });
const call = (name, ret, types = [], args = []) => page.evaluate((n, r, t, a) => Module.ccall(n, r, t, a), name, ret, types, args);
async function open(q) {
  await page.goto(probed.origin + '/' + q);
  await page.waitForFunction(() => window.Module && Module.firstFrameAt > 0, { timeout: 60000 });
}
await open('?scene=GM5');  // a quiz: every package, and its first clip
await page.waitForFunction(() => Module.songsIn.length > 0, { timeout: 60000 });
const scenes = (await call('vellora_web_scenes', 'string')).split(',').filter((s) => s && s !== 'Showcase');
console.log('scene        frames  mean ms  p99 ms  max ms  (work per frame; 120 fps budget 8.3 ms)');
for (const s of scenes) {
  await open('?scene=' + s);
  await sleep(1000);
  await call('vellora_web_frame_work', 'string');  // drop the start-up frames
  await sleep(3000);
  const [n, mean, p99, max] = (await call('vellora_web_frame_work', 'string')).split(',').map(Number);
  console.log(`${s.padEnd(12)} ${String(n).padStart(6)} ${mean.toFixed(2).padStart(8)} ${p99.toFixed(1).padStart(7)} ${max.toFixed(2).padStart(7)}`);
}

// The tour stays in one page load: scenes change from inside the game, as a
// player's do, so the heap measured is the one that would grow.
await open('');
await sleep(1000);
const heap = () => page.evaluate(() => ({ used: Module.ccall('vellora_web_heap_used', 'number', [], []),
                                          wasm: Module.HEAP8 ? Module.HEAP8.length : 0 }));
const start = await heap();
const end = Date.now() + tourSec * 1000;
let visits = 0;
while (Date.now() < end) {
  for (const s of scenes) {
    await page.evaluate((n) => Module.ccall('vellora_web_load_scene', 'number', ['string'], [n]), s);
    await sleep(Math.max(200, Math.min(2000, (tourSec * 1000) / (scenes.length * 4))));
    ++visits;
    if (Date.now() >= end) break;
  }
}
await page.evaluate(() => Module.ccall('vellora_web_load_scene', 'number', ['string'], ['Home']));
await sleep(1500);
const stop = await heap();
console.log(`tour: ${visits} scene visits in ${tourSec} s; allocated ${(start.used / 1048576).toFixed(1)} -> ` +
            `${(stop.used / 1048576).toFixed(1)} MB, wasm memory ${(start.wasm / 1048576).toFixed(0)} -> ${(stop.wasm / 1048576).toFixed(0)} MB`);

await browser.close();
game.stop();
probed.stop();
bare.stop();
