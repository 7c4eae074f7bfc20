// Opening and drawing a map in the real window (WebKitGTK) under Xvfb (not a
// test): the same figures as bench/map-open.js, this tree's page against an
// older checkout measured in the same run, as ratios this tree / base.
//
//   git worktree add /tmp/nevo-base <commit>
//   cmake -S host -B build/<you> && cmake --build build/<you> -j2
//   NEVO_HOST=build/<you>/Nevo node bench/map-open-host.js --base /tmp/nevo-base [--runs 3]
//
// Each measurement gets a fresh window. "Now" times the window's own page
// (its map painter and helper thread, from the host's page server). The base
// page's reader and scene drawer are put into the same kind of window as a
// script of the automation session, in a record of their own, so that they
// run beside the page without replacing its modules. The map is read by the
// page from the host's file endpoint. WebKit reports no long tasks and no
// heap size: the longest task is the longest gap between timer beats.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { HAVE_REFDATA, refPath } = require('../tests/support/refdata.js');
const { skipReason, startDisplay, openWindow, closeWindow } = require('../tests/host-e2e/driver.js');
const { tileMap } = require('./map.js');
const { inPage, printRows, W, H } = require('./map-open.js');

// The base's modules, each publishing into window.__base instead of the page's globals.
function baseSource(dir) {
  return ['ocd.js', 'render.js']
    .map((f) => {
      const text = fs.readFileSync(path.join(dir, 'web', f), 'utf8');
      const out = text.replace(/\}\)\(globalThis\);\s*$/, '})(window.__base);');
      if (out === text) throw new Error(`${f}: the module's closing line was not found`);
      return out;
    })
    .join('\n');
}

async function measure(display, file, base) {
  const w = await openWindow({ display });
  try {
    await w.setTimeouts({ script: 600000 });
    const read = await w.runAsync(
      `const done = arguments[arguments.length - 1];
       const t = new URLSearchParams(location.search).get('t');
       fetch('/fs?t=' + encodeURIComponent(t) + '&p=' + encodeURIComponent(arguments[0]))
         .then((r) => r.arrayBuffer())
         .then((b) => { window.bytes = new Uint8Array(b); done(b.byteLength); }, (e) => done(String(e)));`,
      file
    );
    if (read !== fs.statSync(file).size) throw new Error(`the page read ${read} of ${file}`);
    if (base) await w.run(`window.__base = {};\n${baseSource(base)}\nreturn Object.keys(window.__base);`);
    // Started in one script and read in later ones: a script call of the
    // driver gives up after two minutes, and the large map takes longer.
    await w.run(
      `window.__out = null;
       (${inPage.toString()})(arguments[0]).then(
         (m) => (window.__out = m),
         (e) => (window.__out = { error: String((e && e.stack) || e) })
       );`,
      { W, H, libs: base ? '__base' : '' }
    );
    let m = null;
    while (!m) {
      await new Promise((r) => setTimeout(r, 2000));
      m = await w.run('return window.__out');
    }
    if (m.error) throw new Error(m.error);
    return { ...m, bytes: fs.statSync(file).size };
  } finally {
    await closeWindow(w);
  }
}

async function main() {
  const baseAt = process.argv.indexOf('--base');
  const baseDir = baseAt > 0 ? path.resolve(process.argv[baseAt + 1]) : null;
  if (!baseDir || !fs.existsSync(path.join(baseDir, 'web', 'render.js'))) {
    console.log('Give an older checkout with --base (git worktree add /tmp/nevo-base <commit>).');
    process.exit(2);
  }
  const skip = skipReason();
  if (skip) {
    console.log(`The real window cannot run here: ${skip}`);
    return;
  }
  if (!HAVE_REFDATA) {
    console.log('Reference maps are missing; nothing to measure.');
    return;
  }
  const runsAt = process.argv.indexOf('--runs');
  const runs = runsAt > 0 ? Number(process.argv[runsAt + 1]) : 1;
  const example = refPath('ocd', 'v10_example.ocd');
  const tiled = path.join(os.tmpdir(), `nevo-bench-open-host-${process.pid}.ocd`);
  fs.writeFileSync(tiled, tileMap(fs.readFileSync(example), 40e6, 150000));
  const display = await startDisplay();
  const best = async (file, base) => {
    let b = null;
    for (let r = 0; r < runs; r++) {
      process.stderr.write(`${path.basename(file)}, ${base ? 'base' : 'now'}, run ${r + 1}\n`);
      const m = await measure(display.display, file, base);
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
      const old = await best(file, baseDir);
      const now = await best(file, null);
      rows.push({ name, old, now });
    }
  } finally {
    await display.stop();
    fs.rmSync(tiled, { force: true });
  }
  printRows(rows, { longTasks: false, heap: false });
  console.log(
    `\nWebKitGTK window under Xvfb, stage ${W} x ${H}; ${os.cpus().length} cores, load ${os
      .loadavg()
      .map((l) => l.toFixed(1))
      .join(' ')}`
  );
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
