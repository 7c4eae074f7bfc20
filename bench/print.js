// Printing benchmark (not a test): in Chromium, the time of one A4 page
// (pageSvg) at 1:10000 and its SVG size, for the largest real map and for
// the large map the map benchmark makes by tiling it; and the time to build
// every page of a project with 10 courses (all pages' SVG, and the whole
// print run up to the platform's print call).
//
//   node bench/print.js              best and median of 5 runs
//   node bench/print.js --runs 9
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { openPageServer } = require('../tests/support/browser.js');
const { tileMap } = require('./map.js');
const { HAVE_REFDATA, refPath } = require('../tests/support/refdata.js');

// Runs in the page: loads the map, makes `courses` courses of 12 controls
// around the centre (map units) at print scale 1:10000.
async function setUp([url, courses, centre]) {
  const bytes = await (await fetch(url)).arrayBuffer();
  const file = new File([bytes], 'bench.ocd');
  const t0 = performance.now();
  const map = await window.__nevo.loadMapFrom({ name: 'bench.ocd', file });
  const loadMs = performance.now() - t0;
  const C = window.NCourse;
  const p = C.newProject();
  p.map.scale = map.scale;
  const [cx, cy] = centre;
  for (let i = 0; i < courses; i++) {
    const c = C.addCourse(p);
    c.printScale = 10000;
    const r = 3000 + 400 * i;
    c.legs.push(C.addControl(p, 'start', cx, cy).id);
    for (let j = 0; j < 12; j++) {
      const a = (2 * Math.PI * (j + i / courses)) / 12;
      c.legs.push(C.addControl(p, 'control', cx + r * Math.cos(a), cy + r * Math.sin(a)).id);
    }
    c.legs.push(C.addControl(p, 'finish', cx + 200, cy).id);
  }
  // The project goes in as one edit, keeping the map just loaded.
  const store = window.NEditor.store;
  store.change('bench', (q) => Object.assign(q, p));
  store.selectCourse(p.courses[0].id);
  window.print = () => window.__printed && window.__printed();
  return { loadMs, objects: map.objects.length, scale: map.scale };
}

// Runs in the page: one A4 portrait page of the first course, `runs` times.
function onePage(runs) {
  document.getElementById('printPaper').value = 'A4';
  document.getElementById('printOrient').value = 'portrait';
  const n = window.NEditor;
  const l = n.layoutFor(JSON.parse(window.__nevo.saved()).courses[0]);
  const times = [];
  const mapTimes = [];
  let bytes = 0;
  const hw = l.w / (2 * l.k);
  const hh = l.h / (2 * l.k);
  const rect = [l.cx - hw, l.cy - hh, l.cx + hw, l.cy + hh];
  const ctx = document.createElement('canvas').getContext('2d');
  const width = (font, text) => {
    ctx.font = font;
    return ctx.measureText(text).width;
  };
  for (let i = 0; i < runs; i++) {
    let t0 = performance.now();
    const svg = n.pageSvg(l, 'tr');
    times.push(performance.now() - t0);
    bytes = svg.length;
    // The map part alone: culling the scene to the page and writing it.
    t0 = performance.now();
    window.NRender.sceneToSvg(window.__nevo.scene(), rect, width, 'x');
    mapTimes.push(performance.now() - t0);
  }
  return { times, mapTimes, bytes, scale: l.scale };
}

// Runs in the page: every page of every course, as SVG text and as a print run.
async function allPages(runs) {
  const n = window.NEditor;
  n.openPrint();
  document.getElementById('printCourse').value = 'all';
  document.getElementById('printDesc').value = 'tr';
  n.updatePrintInfo();
  document.getElementById('printDialog').close();
  const svgTimes = [];
  const runTimes = [];
  let pages = 0;
  let bytes = 0;
  for (let i = 0; i < runs; i++) {
    let t0 = performance.now();
    const list = n.printCourses();
    bytes = 0;
    list.forEach((c, k) => {
      bytes += n.pageSvg(n.layoutFor(c), 'tr', 'p' + k).length;
    });
    svgTimes.push(performance.now() - t0);
    pages = list.length;
    t0 = performance.now();
    await new Promise((resolve) => {
      window.__printed = resolve;
      n.doPrint();
    });
    runTimes.push(performance.now() - t0);
  }
  return { svgTimes, runTimes, pages, bytes };
}

const best = (a) => Math.min(...a);
const median = (a) => [...a].sort((x, y) => x - y)[Math.floor(a.length / 2)];
const ms = (v) => v.toFixed(0);

async function measure(srv, name, buf, runs, centre) {
  const page = await srv.browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.route('**/bench.ocd', (route) => route.fulfill({ status: 200, body: buf }));
  await page.goto(srv.base);
  await page.waitForFunction(() => typeof window.__nevo === 'object');
  const info = await page.evaluate(setUp, [srv.base + 'bench.ocd', 10, centre]);
  const one = await page.evaluate(onePage, runs);
  const all = await page.evaluate(allPages, runs);
  await page.close();
  return { name, buf, info, one, all };
}

async function main() {
  if (!HAVE_REFDATA) {
    console.log('Reference maps are missing; nothing to measure.');
    return;
  }
  const runsAt = process.argv.indexOf('--runs');
  const runs = runsAt > 0 ? Number(process.argv[runsAt + 1]) : 5;
  const dir = refPath('ocd');
  const largest = fs
    .readdirSync(dir)
    .filter((f) => /^v(9|1\d|20\d\d)_.*\.ocd$/.test(f))
    .map((f) => path.join(dir, f))
    .sort((a, b) => fs.statSync(b).size - fs.statSync(a).size)[0];
  const real = fs.readFileSync(largest);
  const tiled = tileMap(real, 40e6, 150000);
  // Both maps are measured at the centre of the real map: the tiled map holds
  // it unchanged in its first tile, so both pages show the same detail.
  const [x0, y0, x1, y1] = require('../web/ocd.js').parseOcd(real).bounds;
  const centre = [(x0 + x1) / 2, (y0 + y1) / 2];

  const srv = await openPageServer();
  const rows = [];
  try {
    rows.push(await measure(srv, path.basename(largest), real, runs, centre));
    rows.push(await measure(srv, 'tiled ' + path.basename(largest), tiled, runs, centre));
  } finally {
    await srv.close();
  }

  const head = [
    'map',
    'MB',
    'objects',
    'load ms',
    'page ms best',
    'median',
    'of it map',
    'page KB',
    '10 courses: pages',
    'svg ms',
    'print run ms',
    'all KB',
  ];
  const table = rows.map((r) => [
    r.name,
    (r.buf.length / 1e6).toFixed(1),
    String(r.info.objects),
    ms(r.info.loadMs),
    ms(best(r.one.times)),
    ms(median(r.one.times)),
    ms(median(r.one.mapTimes)),
    (r.one.bytes / 1024).toFixed(0),
    String(r.all.pages),
    ms(median(r.all.svgTimes)),
    ms(median(r.all.runTimes)),
    (r.all.bytes / 1024).toFixed(0),
  ]);
  const widths = head.map((h, i) => Math.max(h.length, ...table.map((r) => r[i].length)));
  const line = (cells) => cells.map((c, i) => (i === 0 ? c.padEnd(widths[i]) : c.padStart(widths[i]))).join('  ');
  console.log('A4 portrait page at 1:10000, descriptions top right; target: one page under 300 ms on the large map.');
  console.log(line(head));
  for (const r of table) console.log(line(r));
  console.log(
    `\n${os.cpus().length} cores, load ${os
      .loadavg()
      .map((l) => l.toFixed(1))
      .join(' ')}; node ${process.version}`
  );
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
