// IOF XML import benchmark (not a test), in Chromium as the window runs it:
// course data of 1 000, 10 000 and 50 000 controls (and a course through
// every hundred of them) is parsed with the page's XML parser and imported
// into a new project.
//
//   node bench/iof-import.js
//
// Figures are ratios measured in the same run:
// - against the quadratic import kept below as the baseline, which looked for
//   a free code for every new control by rebuilding the set of all codes and
//   probing it one number at a time (it reads the controls only, so the ratio
//   favours it; 10 000 controls at most: at 50 000 it runs for minutes);
// - against 1 000 controls scaled up (×10, ×50): a linear import stays near 1.
// Target: the import of 50 000 controls within 2× its scaled 1 000-control time.
'use strict';
const { openPageServer } = require('../tests/support/browser.js');

const SIZES = [1000, 10000, 50000];
const BASELINE_SIZES = [1000, 10000];

function courseData(n) {
  const lines = [
    '<?xml version="1.0" encoding="UTF-8"?>',
    '<CourseData xmlns="http://www.orienteering.org/datastandard/3.0" iofVersion="3.0">',
    '  <Event><Name>Suuri</Name></Event>',
    '  <RaceCourseData>',
    '    <Map><Scale>10000</Scale></Map>',
  ];
  for (let i = 0; i < n; i++) {
    lines.push(
      `    <Control type="Control"><Id>${31 + i}</Id><MapPosition x="${(i % 500) * 2}.00" y="${Math.floor(i / 500) * 2}.00" unit="mm"/></Control>`
    );
  }
  // A course through every hundred controls, as a large event would have many courses.
  for (let at = 0; at < n; at += 100) {
    lines.push(`    <Course><Name>Rata ${at / 100 + 1}</Name>`);
    for (let i = at; i < Math.min(n, at + 100); i++)
      lines.push(`      <CourseControl type="Control"><Control>${31 + i}</Control></CourseControl>`);
    lines.push('    </Course>');
  }
  lines.push('  </RaceCourseData>', '</CourseData>', '');
  return lines.join('\n');
}

// Runs in the page: parse, then import with the module or with the baseline.
function measureInPage({ text, baseline }) {
  // The import of controls as it was: a new control took the first free code
  // (the set of all codes built again each time) and then the file's code.
  function oldControls(p, doc) {
    const data = doc.getElementsByTagNameNS('*', 'RaceCourseData')[0];
    const nextCode = () => {
      const used = new Set(p.controls.map((c) => String(c.code)));
      let n = 31;
      while (used.has(String(n))) n++;
      return String(n);
    };
    const byCode = new Map();
    for (let el = data.firstChild; el; el = el.nextSibling) {
      if (el.nodeType !== 1 || el.localName !== 'Control') continue;
      const code = el.getElementsByTagNameNS('*', 'Id')[0].textContent.trim();
      const pos = el.getElementsByTagNameNS('*', 'MapPosition')[0];
      if (byCode.has(code)) continue;
      const c = {
        id: p.nextId++,
        type: 'control',
        code: nextCode(),
        x: Math.round(pos.getAttribute('x') * 100),
        y: Math.round(pos.getAttribute('y') * 100),
        desc: '',
        sym: {},
      };
      p.controls.push(c);
      c.code = code;
      byCode.set(code, c);
    }
    return p.controls.length;
  }
  const t0 = performance.now();
  const doc = new DOMParser().parseFromString(text, 'application/xml');
  const parseMs = performance.now() - t0;
  const p = NCourse.newProject();
  const t1 = performance.now();
  const controls = baseline ? oldControls(p, doc) : NCourse.importIof(p, doc).controls;
  const importMs = performance.now() - t1;
  return { parseMs, importMs, controls };
}

async function main() {
  const srv = await openPageServer();
  try {
    const page = await srv.browser.newPage();
    await page.goto(srv.base);
    await page.waitForFunction(() => globalThis.NCourse && globalThis.__nevo);
    const run = async (n, baseline) => {
      // Best of three: the first run of a size also warms the parser and the compiler.
      let best = null;
      for (let i = 0; i < (baseline && n > 1000 ? 1 : 3); i++) {
        const r = await page.evaluate(measureInPage, { text: courseData(n), baseline });
        if (r.controls !== n) throw new Error(`${n} controls expected, ${r.controls} imported`);
        if (!best || r.importMs < best.importMs) best = r;
      }
      return best;
    };
    const now = {};
    for (const n of SIZES) now[n] = await run(n, false);
    const old = {};
    for (const n of BASELINE_SIZES) old[n] = await run(n, true);

    const fmt = (x) => x.toFixed(2);
    console.log('controls  parse ms  import ms  import ÷ (1 000 × scale)  baseline import ms  import ÷ baseline');
    for (const n of SIZES) {
      const scaled = now[n].importMs / (now[1000].importMs * (n / 1000));
      const base = old[n]
        ? old[n].importMs.toFixed(0).padStart(18) + '  ' + fmt(now[n].importMs / old[n].importMs).padStart(17)
        : '';
      console.log(
        String(n).padStart(8),
        now[n].parseMs.toFixed(0).padStart(9),
        now[n].importMs.toFixed(0).padStart(10),
        fmt(scaled).padStart(25),
        base
      );
    }
    const ratio50 = now[50000].importMs / (now[1000].importMs * 50);
    console.log(`50 000 controls: ${fmt(ratio50)}× the scaled 1 000-control time (target under 2)`);
  } finally {
    await srv.close();
  }
}

main().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
