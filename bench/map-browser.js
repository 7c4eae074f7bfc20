// Background-map benchmark in Chromium (not a test): the same maps as bench/map.js,
// read and built inside a page, where the modules really run. Prints file size,
// object count, parseOcd and buildScene times, the JavaScript heap right after the
// build and after a full collection (map record and scene kept), and the
// sceneToSvg time of a whole-map rectangle.
//
//   node bench/map-browser.js [--runs 3]
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { launchBrowser, CHROMIUM_ARGS } = require('../tests/support/browser.js');
const { startServer } = require('../scripts/serve.js');
const { HAVE_REFDATA, refPath } = require('../tests/support/refdata.js');
const { tileMap } = require('./map.js');

async function measure(browser, base, file) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.route('**/bench.ocd', (route) =>
    route.fulfill({ status: 200, contentType: 'application/octet-stream', body: fs.readFileSync(file) })
  );
  await page.goto(base + 'ocd.js');
  await page.setContent('<!doctype html><body></body>');
  await page.addScriptTag({ url: base + 'ocd.js' });
  await page.addScriptTag({ url: base + 'render.js' });
  const cdp = await context.newCDPSession(page);
  const heap = async () => (await cdp.send('Runtime.getHeapUsage')).usedSize;
  await page.evaluate(async (url) => {
    window.bytes = new Uint8Array(await (await fetch(url)).arrayBuffer());
  }, base + 'bench.ocd');
  await cdp.send('HeapProfiler.collectGarbage');
  const before = await heap();
  const t = await page.evaluate(() => {
    const t0 = performance.now();
    window.map = window.OCD.parseOcd(window.bytes);
    const t1 = performance.now();
    window.scene = window.NRender.buildScene(window.map);
    const t2 = performance.now();
    return { parseMs: t1 - t0, sceneMs: t2 - t1, objects: window.map.objects.length };
  });
  const after = await heap();
  await cdp.send('HeapProfiler.collectGarbage');
  const kept = await heap();
  const svgMs = await page.evaluate(() => {
    const ctx = document.createElement('canvas').getContext('2d');
    const measureText = (font, text) => {
      ctx.font = font;
      return ctx.measureText(text).width;
    };
    const [x0, y0, x1, y1] = window.map.bounds;
    const t0 = performance.now();
    window.NRender.sceneToSvg(window.scene, [x0 - 1000, y0 - 1000, x1 + 1000, y1 + 1000], measureText);
    return performance.now() - t0;
  });
  await context.close();
  return { bytes: fs.statSync(file).size, ...t, afterBytes: after - before, keptBytes: kept - before, svgMs };
}

async function main() {
  if (!HAVE_REFDATA) {
    console.log('Reference maps are missing; nothing to measure.');
    return;
  }
  const runsAt = process.argv.indexOf('--runs');
  const runs = runsAt > 0 ? Number(process.argv[runsAt + 1]) : 1;
  const dir = refPath('ocd');
  const files = fs
    .readdirSync(dir)
    .filter((f) => /^v(9|1\d|20\d\d)_.*\.ocd$/.test(f))
    .map((f) => path.join(dir, f))
    .sort((a, b) => fs.statSync(a).size - fs.statSync(b).size)
    .slice(-5);
  const largest = files[files.length - 1];
  const tiled = path.join(os.tmpdir(), `nevo-bench-tiled-${process.pid}.ocd`);
  fs.writeFileSync(tiled, tileMap(fs.readFileSync(largest), 40e6, 150000));
  files.push(tiled);

  const server = await startServer(0);
  const browser = await launchBrowser({ args: [...CHROMIUM_ARGS, '--js-flags=--max-old-space-size=4096'] });
  const base = `http://127.0.0.1:${server.address().port}/`;
  const rows = [];
  try {
    for (const file of files) {
      let best = null;
      for (let r = 0; r < runs; r++) {
        const m = await measure(browser, base, file);
        if (!best || m.parseMs + m.sceneMs < best.parseMs + best.sceneMs) best = m;
      }
      rows.push([file === tiled ? `tiled ${path.basename(largest)}` : path.basename(file), best]);
    }
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(tiled, { force: true });
  }
  const head = [
    'map',
    'MB',
    'objects',
    'parse ms',
    'scene ms',
    'MB/s',
    'heap MB',
    'heap/file',
    'kept MB',
    'kept/file',
    'svg ms',
  ];
  const mb = (b) => (b / 1e6).toFixed(2);
  const table = rows.map(([name, m]) => [
    name,
    mb(m.bytes),
    String(m.objects),
    m.parseMs.toFixed(0),
    m.sceneMs.toFixed(0),
    (m.bytes / 1e6 / ((m.parseMs + m.sceneMs) / 1000)).toFixed(1),
    mb(m.afterBytes),
    (m.afterBytes / m.bytes).toFixed(1),
    mb(m.keptBytes),
    (m.keptBytes / m.bytes).toFixed(1),
    m.svgMs.toFixed(0),
  ]);
  const widths = head.map((h, i) => Math.max(h.length, ...table.map((r) => r[i].length)));
  const line = (cells) => cells.map((c, i) => (i === 0 ? c.padEnd(widths[i]) : c.padStart(widths[i]))).join('  ');
  console.log(line(head));
  for (const r of table) console.log(line(r));
  console.log(
    `\nChromium; ${os.cpus().length} cores, load ${os
      .loadavg()
      .map((l) => l.toFixed(1))
      .join(' ')}`
  );
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
