// PDF benchmark (not a test): in Chromium, one PDF of every course and
// variation of a 10-course event (two of them forked) on the 2.8 MB example
// map, against the plain way of making the same pages one course at a time
// (one print run and one PDF per course), measured in the same run. Gives
// the time and the bytes of both and their ratios.
//
//   node bench/print-pdf.js              median of 3 runs
//   node bench/print-pdf.js --runs 5
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const { openPageServer } = require('../tests/support/browser.js');
const { HAVE_REFDATA, refPath } = require('../tests/support/refdata.js');

// Runs in the page: loads the map and makes 10 courses of 12 controls around
// its centre at 1:10000; courses 3 and 7 get a two-branch fork.
async function setUp([url, centre]) {
  const bytes = await (await fetch(url)).arrayBuffer();
  const file = new File([bytes], 'bench.ocd');
  const map = await window.__nevo.loadMapFrom({ name: 'bench.ocd', file });
  const C = window.NCourse;
  const p = C.newProject();
  p.map.scale = map.scale;
  const [cx, cy] = centre;
  for (let i = 0; i < 10; i++) {
    const c = C.addCourse(p);
    c.printScale = 10000;
    const r = 3000 + 400 * i;
    c.legs.push(C.addControl(p, 'start', cx, cy).id);
    for (let j = 0; j < 12; j++) {
      const a = (2 * Math.PI * (j + i / 10)) / 12;
      c.legs.push(C.addControl(p, 'control', cx + r * Math.cos(a), cy + r * Math.sin(a)).id);
    }
    if (i === 3 || i === 7) {
      const a = C.addControl(p, 'control', cx + r / 2, cy + r / 3);
      const b = C.addControl(p, 'control', cx - r / 2, cy - r / 3);
      C.addFork(p, c, 2).branches = [[a.id], [b.id]];
    }
    c.legs.push(C.addControl(p, 'finish', cx + 200, cy).id);
  }
  // The project goes in as one edit, keeping the map just loaded.
  window.NEditor.store.change('bench', (q) => Object.assign(q, p));
  return { objects: map.objects.length, ids: p.courses.map((c) => String(c.id)) };
}

const median = (a) => [...a].sort((x, y) => x - y)[Math.floor(a.length / 2)];

async function main() {
  if (!HAVE_REFDATA) {
    console.log('Reference maps are missing; nothing to measure.');
    return;
  }
  const runsAt = process.argv.indexOf('--runs');
  const runs = runsAt > 0 ? Number(process.argv[runsAt + 1]) : 3;
  const file = refPath('ocd', 'v10_example.ocd');
  const buf = fs.readFileSync(file);
  const [x0, y0, x1, y1] = require('../web/ocd.js').parseOcd(buf).bounds;
  const centre = [(x0 + x1) / 2, (y0 + y1) / 2];

  const srv = await openPageServer();
  const one = { ms: [], bytes: 0, pages: 0 };
  const each = { ms: [], bytes: 0, pages: 0 };
  let objects = 0;
  try {
    const page = await srv.browser.newPage({ viewport: { width: 1280, height: 800 } });
    await page.route('**/bench.ocd', (route) => route.fulfill({ status: 200, body: buf }));
    await page.goto(srv.base);
    await page.waitForFunction(() => typeof window.__nevo === 'object');
    const info = await page.evaluate(setUp, [srv.base + 'bench.ocd', centre]);
    objects = info.objects;
    const pdf = async (sel) => {
      const n = await page.evaluate((s) => window.NEditor.fillPrintArea(s).length, sel);
      const bytes = await page.pdf({ preferCSSPageSize: true, printBackground: true });
      return { n, bytes: bytes.length };
    };
    for (let i = 0; i < runs; i++) {
      // One file of every course and variation.
      let t0 = performance.now();
      const all = await pdf({ course: 'all', desc: 'tr' });
      one.ms.push(performance.now() - t0);
      one.bytes = all.bytes;
      one.pages = all.n;
      // The plain way: a print run and a file for each course.
      t0 = performance.now();
      let bytes = 0;
      let pages = 0;
      for (const id of info.ids) {
        const r = await pdf({ course: id, desc: 'tr' });
        bytes += r.bytes;
        pages += r.n;
      }
      each.ms.push(performance.now() - t0);
      each.bytes = bytes;
      each.pages = pages;
    }
    await page.close();
  } finally {
    await srv.close();
  }
  const oneMs = median(one.ms);
  const eachMs = median(each.ms);
  console.log(`v10_example.ocd (${(buf.length / 1e6).toFixed(1)} MB, ${objects} objects), 10 courses at 1:10000, A4.`);
  console.log(`one PDF of all:      ${one.pages} pages, ${oneMs.toFixed(0)} ms, ${(one.bytes / 1024).toFixed(0)} KB`);
  console.log(
    `a PDF per course:    ${each.pages} pages, ${eachMs.toFixed(0)} ms, ${(each.bytes / 1024).toFixed(0)} KB`
  );
  console.log(
    `ratio one ÷ per course: time ${(oneMs / eachMs).toFixed(2)}, size ${(one.bytes / each.bytes).toFixed(2)}` +
      ` (median of ${runs})`
  );
  console.log(
    `${os.cpus().length} cores, load ${os
      .loadavg()
      .map((l) => l.toFixed(1))
      .join(' ')}; node ${process.version}`
  );
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
