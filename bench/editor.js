// Editor responsiveness benchmark (not a test), in Chromium: for the largest
// real map and for the large tiled map of bench/map.js, the time of one pan
// event and one wheel event (cached image moved, overlay redrawn) and of the
// exact map drawing at the fitted view and at a zoomed-in view.
//
//   node bench/editor.js            best of 5 exact drawings, mean of 40 events
//
// Every timing ends with a one-pixel read of the canvas, so the drawing has
// really happened when the clock stops. Targets: an event under 16 ms; the
// exact drawing of the fitted view under 100 ms (largest real map) and under
// 500 ms (tiled map).
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { openPageServer } = require('../tests/support/browser.js');
const { tileMap } = require('./map.js');
const { HAVE_REFDATA, refPath } = require('../tests/support/refdata.js');

async function measure(page, bytes, name) {
  await page.route('**/bench-map.ocd', (route) => route.fulfill({ status: 200, body: bytes }));
  return page.evaluate(async (name) => {
    const E = NEditor;
    const buf = await (await fetch('/bench-map.ocd')).arrayBuffer();
    const t0 = performance.now();
    const map = OCD.parseOcd(buf);
    const scene = NRender.buildScene(map);
    const loadMs = performance.now() - t0;
    E.store.setMap(map, scene, name);
    // A small course so that the overlay has something to draw.
    const [x0, y0, x1, y1] = map.bounds;
    let courseId = null;
    E.store.change('bench', (p) => {
      Object.assign(p.map, { name, scale: map.scale });
      const course = NCourse.addCourse(p);
      for (let i = 0; i < 12; i++) {
        const c = NCourse.addControl(
          p,
          i ? 'control' : 'start',
          x0 + ((x1 - x0) * (i + 1)) / 14,
          y0 + ((y1 - y0) * (((i * 5) % 12) + 1)) / 14
        );
        course.legs.push(c.id);
      }
      courseId = course.id;
    });
    E.store.selectCourse(courseId);
    const flush = () => document.getElementById('mapCanvas').getContext('2d').getImageData(0, 0, 1, 1);
    // The first drawing of the map also makes the path text and the drawable
    // paths, and is reported on its own.
    const t1 = performance.now();
    E.fitView();
    flush();
    const fitFirst = performance.now() - t1;
    E.refresh();

    const exact = () => {
      let best = Infinity;
      for (let i = 0; i < 5; i++) {
        const t = performance.now();
        E.drawMapNow();
        flush();
        best = Math.min(best, performance.now() - t);
      }
      return best;
    };
    const events = (step) => {
      E.drawMapNow();
      const n = 40;
      const t = performance.now();
      for (let i = 0; i < n; i++) {
        step(i);
        flush();
      }
      return (performance.now() - t) / n;
    };
    const { w, h } = E.size;
    const out = { loadMs, fitFirst, objects: map.objects.length };
    out.fitExact = exact();
    out.fitPan = events((i) => E.panBy(i % 2 ? -7 : 7, 3));
    out.fitWheel = events((i) => E.wheelZoom(w / 2 + 40, h / 2 - 30, i % 2 ? 40 : -40));
    E.fitView();
    E.store.setView({ z: E.store.state.view.z * 8 });
    out.zoomExact = exact();
    out.zoomPan = events((i) => E.panBy(i % 2 ? -7 : 7, 3));
    out.zoomWheel = events((i) => E.wheelZoom(w / 2 + 40, h / 2 - 30, i % 2 ? 40 : -40));
    return out;
  }, name);
}

async function main() {
  if (!HAVE_REFDATA) {
    console.log('Reference maps are missing; nothing to measure.');
    return;
  }
  const dir = refPath('ocd');
  const largest = fs
    .readdirSync(dir)
    .filter((f) => /^v(9|1\d|20\d\d)_.*\.ocd$/.test(f))
    .map((f) => path.join(dir, f))
    .sort((a, b) => fs.statSync(a).size - fs.statSync(b).size)
    .pop();
  const real = fs.readFileSync(largest);
  const maps = [
    [path.basename(largest), real],
    [`tiled ${path.basename(largest)}`, tileMap(real, 40e6, 150000)],
  ];
  const srv = await openPageServer();
  const rows = [];
  try {
    for (const [name, bytes] of maps) {
      const page = await srv.browser.newPage({ viewport: { width: 1400, height: 900 } });
      await page.goto(srv.base);
      await page.waitForFunction(() => globalThis.__nevo);
      rows.push([name, await measure(page, bytes, name)]);
      await page.close();
    }
  } finally {
    await srv.close();
  }
  const head = [
    'map',
    'objects',
    'load ms',
    'fit first',
    'fit exact',
    'fit pan',
    'fit wheel',
    'zoom exact',
    'zoom pan',
    'zoom wheel',
  ];
  const table = rows.map(([name, m]) => [
    name,
    String(m.objects),
    m.loadMs.toFixed(0),
    m.fitFirst.toFixed(0),
    m.fitExact.toFixed(1),
    m.fitPan.toFixed(2),
    m.fitWheel.toFixed(2),
    m.zoomExact.toFixed(1),
    m.zoomPan.toFixed(2),
    m.zoomWheel.toFixed(2),
  ]);
  const widths = head.map((h, i) => Math.max(h.length, ...table.map((r) => r[i].length)));
  const line = (cells) => cells.map((c, i) => (i === 0 ? c.padEnd(widths[i]) : c.padStart(widths[i]))).join('  ');
  console.log(line(head));
  for (const r of table) console.log(line(r));
  console.log(
    `\nms; stage 1100 × 832 CSS px; ${os.cpus().length} cores, load ${os
      .loadavg()
      .map((l) => l.toFixed(1))
      .join(' ')}`
  );
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
