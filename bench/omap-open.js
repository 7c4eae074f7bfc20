// Opening a large OpenOrienteering Mapper map (not a test): reading it and building its scene,
// against an OCAD map of the same objects and symbols measured in the same run. Figures are
// ratios, Mapper / OCAD, of the median of several runs.
//
//   node bench/omap-open.js [--mb 10] [--runs 5]
//
// The Mapper map is the example forest map of the reference data (else the project's own
// fixture) with its objects repeated until the file is about --mb megabytes; the OCAD map is
// written from what the reader made of it, so both hold the same objects with the same points.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { parseOmap } = require('../web/omap.js');
const { parseOcd } = require('../web/ocd.js');
const { buildScene } = require('../web/render.js');
const { ocdFile } = require('../tests/support/ocdfile.js');
const { HAVE_REFDATA, refPath } = require('../tests/support/refdata.js');

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at > 0 ? Number(process.argv[at + 1]) : fallback;
}

// The map's text with the objects of its first part repeated up to about `bytes` long.
function bigOmap(text, bytes) {
  const start = text.indexOf('<objects');
  const open = text.indexOf('>', start) + 1;
  const close = text.indexOf('</objects>', open);
  const objects = text.slice(open, close);
  const times = Math.max(1, Math.ceil((bytes - text.length) / objects.length) + 1);
  return text.slice(0, open) + objects.repeat(times) + text.slice(close);
}

function median(list) {
  const s = [...list].sort((a, b) => a - b);
  return s[s.length >> 1];
}

function time(fn) {
  const t0 = process.hrtime.bigint();
  const out = fn();
  return [Number(process.hrtime.bigint() - t0) / 1e6, out];
}

function main() {
  const mb = option('--mb', 10);
  const runs = option('--runs', 5);
  const source = HAVE_REFDATA
    ? refPath('omap', 'forest_sample.omap')
    : path.join(__dirname, '..', 'tests', 'fixtures', 'omap', 'kinds.omap');
  const omap = Buffer.from(bigOmap(fs.readFileSync(source, 'utf8'), mb * 1e6));
  const record = parseOmap(omap);
  const ocd = ocdFile({
    version: 12,
    scale: record.scale,
    colors: record.colors.map((c) => ({ num: c.num, name: c.name, k: 100 })),
    symbols: Object.values(record.symbols),
    objects: record.objects.map((o) => ({ symbol: o.symbol, type: o.type, items: o.items, text: o.text })),
  });
  console.log(
    `${path.basename(source)} repeated: ${(omap.length / 1e6).toFixed(1)} MB Mapper map, ` +
      `${(ocd.length / 1e6).toFixed(1)} MB OCAD map, ${record.objects.length} objects each`
  );
  const t = { omapRead: [], ocdRead: [], omapScene: [], ocdScene: [] };
  for (let i = 0; i < runs; i++) {
    const [a, m1] = time(() => parseOmap(omap));
    const [b, m2] = time(() => parseOcd(ocd));
    if (m1.objects.length !== m2.objects.length) throw new Error('the two maps differ in objects');
    t.omapRead.push(a);
    t.ocdRead.push(b);
    t.omapScene.push(time(() => buildScene(m1))[0]);
    t.ocdScene.push(time(() => buildScene(m2))[0]);
  }
  const line = (what, a, b) =>
    console.log(
      `${what.padEnd(16)} Mapper / OCAD ${(median(a) / median(b)).toFixed(2)}` +
        `  (medians ${median(a).toFixed(0)} ms, ${median(b).toFixed(0)} ms)`
    );
  line('read', t.omapRead, t.ocdRead);
  line('scene', t.omapScene, t.ocdScene);
  const sum = (k) => t[k].map((v, i) => v + t[k.replace('Read', 'Scene')][i]);
  line('read + scene', sum('omapRead'), sum('ocdRead'));
}

main();
