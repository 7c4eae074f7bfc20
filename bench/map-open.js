// Opening and drawing a map in Chromium (not a test): this tree against an
// older checkout of the page measured in the same run, for v10_example and
// the large tiled map of bench/map.js. Figures are ratios, this tree / base.
//
//   git worktree add /tmp/nevo-base <commit>
//   node bench/map-open.js --base /tmp/nevo-base [--runs 3]
//
// For each map and page: parse + scene time (for a page whose helper threads
// draw: until they hold the scene ready to draw, their own time beside); bytes
// to the first complete
// fitted picture on a 1400 x 900 stage; a fitted redraw after drawing another
// zoom (the return to a zoom already drawn); an exact drawing at a zoom not
// drawn before; the longest main-thread task while opening, panning and
// zooming after the bytes are in the page (PerformanceObserver longtask, which
// reports tasks over 50 ms, 0 meaning none; and the longest gap between the
// beats of a zero-delay timer, which any engine can measure: a task's length
// plus up to a few ms of timer delay); and the JavaScript heap of the page's
// thread with the map open (a helper thread's heap is not in it), and the
// growth of the page's renderer process to its peak while opening, panning
// and zooming (helper threads and canvases included; Linux only). Every
// picture time ends with a one-pixel read of the canvas. The base page has no
// map painter: it is timed drawing the whole view at once.
//
// bench/map-open-host.js measures the same in the real window.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { launchBrowser, CHROMIUM_ARGS } = require('../tests/support/browser.js');
const { startServer } = require('../scripts/serve.js');
const { HAVE_REFDATA, refPath } = require('../tests/support/refdata.js');
const { tileMap } = require('./map.js');

const W = 1400;
const H = 900;

// Runs in the page: opens the map in `bytes` and times what the header lists.
// `libs` names the page's record that holds the modules to time (OCD,
// NRender and NMapView when the page has a map painter); none: the page's own.
async function inPage({ W, H, libs }) {
  const { OCD, NRender, NMapView } = libs ? window[libs] : window;
  const bytes = window.bytes;
  const longest = { open: 0, move: 0 };
  const gaps = { open: 0, move: 0 };
  let phase = 'open';
  let obs = null;
  if ((PerformanceObserver.supportedEntryTypes || []).includes('longtask')) {
    obs = new PerformanceObserver((list) => {
      for (const e of list.getEntries()) longest[phase] = Math.max(longest[phase], e.duration);
    });
    obs.observe({ entryTypes: ['longtask'] });
  } else {
    longest.open = longest.move = NaN;
  }
  let beating = true;
  let last = performance.now();
  const beat = () => {
    const t = performance.now();
    gaps[phase] = Math.max(gaps[phase], t - last);
    last = t;
    if (beating) setTimeout(beat, 0);
  };
  setTimeout(beat, 0);
  const canvas = document.createElement('canvas');
  canvas.width = W;
  canvas.height = H;
  document.body.appendChild(canvas);
  const ctx = canvas.getContext('2d');
  const pixel = () => ctx.getImageData(W >> 1, H >> 1, 1, 1).data[0];
  // As in the editor, the stage is painted and the painter made before a map opens.
  ctx.fillStyle = '#fff';
  ctx.fillRect(0, 0, W, H);
  const mv = NMapView ? NMapView.create(canvas) : null;
  const fit = (map) => {
    const [x0, y0, x1, y1] = map.bounds;
    const z = Math.min(W / (x1 - x0), H / (y1 - y0));
    return { cx: (x0 + x1) / 2, cy: (y0 + y1) / 2, z, w: W, h: H, dpr: 1 };
  };
  const at = (v, k, dx = 0) => ({ ...v, z: v.z * k, cx: v.cx + dx / (v.z * k) });
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const out = {};
  // The observer sees tasks that start after the one it was made in.
  await frame();
  const t0 = performance.now();
  if (NMapView) {
    const { map, scene, helperMs } = await NMapView.load(bytes, { onProgress: () => {} });
    out.sceneMs = performance.now() - t0;
    out.helperMs = helperMs || 0;
    mv.setScene(scene);
    const fitted = fit(map);
    mv.draw(fitted);
    await mv.whenDrawn();
    pixel();
    out.firstMs = performance.now() - t0;
    out.objects = map.objects.length;
    await frame();
    phase = 'move';
    // A pan in 20 steps of 30 px, then five zoom steps in and back out.
    for (let i = 1; i <= 20; i++) {
      mv.moved(at(fitted, 1, 30 * i));
      await frame();
    }
    for (const k of [1.2, 1.44, 1.728, 1.2, 1]) {
      mv.moved(at(fitted, k));
      await frame();
    }
    mv.draw(fitted);
    await mv.whenDrawn();
    const t1 = performance.now();
    mv.draw(at(fitted, 2.5));
    await mv.whenDrawn();
    pixel();
    out.newZoomMs = performance.now() - t1;
    const t2 = performance.now();
    mv.draw(fitted);
    await mv.whenDrawn();
    pixel();
    out.redrawMs = performance.now() - t2;
    await frame();
  } else {
    const map = OCD.parseOcd(bytes);
    const scene = NRender.buildScene(map);
    out.sceneMs = performance.now() - t0;
    const fitted = fit(map);
    NRender.renderScene(ctx, scene, fitted);
    pixel();
    out.firstMs = performance.now() - t0;
    out.objects = map.objects.length;
    await frame();
    phase = 'move';
    // The base page redraws exactly once the pan or zoom has stopped.
    NRender.renderScene(ctx, scene, at(fitted, 1, 600));
    await frame();
    NRender.renderScene(ctx, scene, fitted);
    await frame();
    const t1 = performance.now();
    NRender.renderScene(ctx, scene, at(fitted, 2.5));
    pixel();
    out.newZoomMs = performance.now() - t1;
    const t2 = performance.now();
    NRender.renderScene(ctx, scene, fitted);
    pixel();
    out.redrawMs = performance.now() - t2;
    await frame();
  }
  await new Promise((r) => setTimeout(r, 100));
  if (obs) obs.disconnect();
  beating = false;
  out.longOpenMs = longest.open;
  out.longMoveMs = longest.move;
  out.gapOpenMs = gaps.open;
  out.gapMoveMs = gaps.move;
  return out;
}

// Resident and peak resident bytes of each renderer process of this machine.
function renderers() {
  const out = new Map();
  for (const pid of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      if (!fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer')) continue;
      const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
      const bytes = (key) => Number((status.match(new RegExp(key + ':\\s+(\\d+)')) || [0, 0])[1]) * 1024;
      out.set(pid, { rss: bytes('VmRSS'), hwm: bytes('VmHWM') });
    } catch {
      // The process ended meanwhile.
    }
  }
  return out;
}

async function measure(browser, base, file) {
  const context = await browser.newContext({ viewport: { width: W + 40, height: H + 40 } });
  const page = await context.newPage();
  await page.route('**/bench.ocd', (route) =>
    route.fulfill({ status: 200, contentType: 'application/octet-stream', body: fs.readFileSync(file) })
  );
  await page.goto(base + 'ocd.js');
  await page.setContent('<!doctype html><body style="margin:0"></body>');
  for (const name of ['ocd.js', 'render.js', 'map-view.js']) {
    await page.addScriptTag({ url: base + name }).catch(() => {});
  }
  const cdp = await context.newCDPSession(page);
  await page.evaluate(async (url) => {
    window.bytes = new Uint8Array(await (await fetch(url)).arrayBuffer());
  }, base + 'bench.ocd');
  await cdp.send('HeapProfiler.collectGarbage');
  const before = (await cdp.send('Runtime.getHeapUsage')).usedSize;
  const pre = renderers();
  const m = await page.evaluate(inPage, { W, H, libs: '' });
  const after = (await cdp.send('Runtime.getHeapUsage')).usedSize;
  const post = renderers();
  await context.close();
  // The page's renderer is the one that grew most; its peak covers the
  // helper threads, the canvases and the tiles too.
  let peak = 0;
  for (const [pid, p] of post) if (pre.has(pid)) peak = Math.max(peak, p.hwm - pre.get(pid).rss);
  return { ...m, bytes: fs.statSync(file).size, heap: after - before, peak };
}

// Prints each map's figures, base against now; WebKit has no long-task
// entries and no heap figure, so those rows are asked for.
function printRows(rows, { longTasks, heap }) {
  const f0 = (v) => v.toFixed(0);
  for (const { name, old, now } of rows) {
    console.log(`\n${name}: ${(now.bytes / 1e6).toFixed(1)} MB, ${now.objects} objects`);
    const line = (label, a, b, note = '') =>
      console.log(
        `  ${label.padEnd(34)} base ${f0(a).padStart(6)}  now ${f0(b).padStart(6)}  ratio ${(b / a).toFixed(3)}${note}`
      );
    line('parse + scene ms', old.sceneMs, now.sceneMs, `  (throughput x${(old.sceneMs / now.sceneMs).toFixed(2)})`);
    if (now.helperMs) console.log(`  (of which the helper threads' own reading and scene: ${f0(now.helperMs)} ms)`);
    line('bytes -> first fitted picture ms', old.firstMs, now.firstMs);
    line('fitted redraw, zoom drawn before ms', old.redrawMs, now.redrawMs);
    line('exact drawing at a new zoom ms', old.newZoomMs, now.newZoomMs);
    if (longTasks) {
      line('longest task opening ms', old.longOpenMs, now.longOpenMs);
      line('longest task pan/zoom ms', old.longMoveMs, now.longMoveMs);
    }
    line('longest timer gap opening ms', old.gapOpenMs, now.gapOpenMs);
    line('longest timer gap pan/zoom ms', old.gapMoveMs, now.gapMoveMs);
    if (heap) {
      line(
        'heap with map open MB',
        old.heap / 1e6,
        now.heap / 1e6,
        `  (now ${(now.heap / now.bytes).toFixed(1)} x file)`
      );
      line(
        'renderer peak growth MB',
        old.peak / 1e6,
        now.peak / 1e6,
        `  (now ${(now.peak / now.bytes).toFixed(1)} x file, helper threads and canvases included)`
      );
    }
  }
}

async function main() {
  const baseAt = process.argv.indexOf('--base');
  const baseDir = baseAt > 0 ? path.resolve(process.argv[baseAt + 1]) : null;
  if (!baseDir || !fs.existsSync(path.join(baseDir, 'web', 'render.js'))) {
    console.log('Give an older checkout with --base (git worktree add /tmp/nevo-base <commit>).');
    process.exit(2);
  }
  if (!HAVE_REFDATA) {
    console.log('Reference maps are missing; nothing to measure.');
    return;
  }
  const runsAt = process.argv.indexOf('--runs');
  const runs = runsAt > 0 ? Number(process.argv[runsAt + 1]) : 1;
  const example = refPath('ocd', 'v10_example.ocd');
  const tiled = path.join(os.tmpdir(), `nevo-bench-open-${process.pid}.ocd`);
  fs.writeFileSync(tiled, tileMap(fs.readFileSync(example), 40e6, 150000));
  const servers = [await startServer(0), await startServer(0, path.join(baseDir, 'web'))];
  const [here, there] = servers.map((s) => `http://127.0.0.1:${s.address().port}/`);
  const browser = await launchBrowser({ args: [...CHROMIUM_ARGS, '--js-flags=--max-old-space-size=4096'] });
  const best = async (base, file) => {
    let b = null;
    for (let r = 0; r < runs; r++) {
      const m = await measure(browser, base, file);
      if (!b || m.firstMs < b.firstMs) b = m;
    }
    return b;
  };
  const rows = [];
  try {
    for (const [name, file] of [
      ['v10_example', example],
      ['tiled', tiled],
    ]) {
      const old = await best(there, file);
      const now = await best(here, file);
      rows.push({ name, old, now });
    }
  } finally {
    await browser.close();
    for (const s of servers) s.close();
    fs.rmSync(tiled, { force: true });
  }
  printRows(rows, { longTasks: true, heap: true });
  console.log(
    `\nChromium, stage ${W} x ${H}; ${os.cpus().length} cores, load ${os
      .loadavg()
      .map((l) => l.toFixed(1))
      .join(' ')}`
  );
}

if (require.main === module) {
  main().catch((e) => {
    console.error(e);
    process.exit(1);
  });
}

module.exports = { inPage, printRows, W, H };
