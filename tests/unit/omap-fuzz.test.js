// Damaged Mapper maps, as the page meets them: read the bytes, build the scene,
// write it as SVG. Allowed: a map whose scene draws without NaN, or the reader's
// own error. Not allowed: any other exception, a hang, or memory beyond the
// worker's limit.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { parseOmap, OmapError } = require('../../web/omap.js');
const { buildScene, sceneToSvg } = require('../../web/render.js');
const { HAVE_REFDATA, refPath } = require('../support/refdata.js');
const M = require('../support/mutate.js');

const FIXTURE = path.join(__dirname, '..', 'fixtures', 'omap', 'kinds.omap');
const WARNINGS = [
  /^Karttatiedosto on vajaa: se katkeaa ennen loppuaan\.$/,
  /^Kartasta ei voitu lukea yhtään symbolia, joten sen objekteja ei voi piirtää\.$/,
  /^\d+ objektin symboli puuttuu kartasta, eikä niitä piirretä\.$/,
  /^\d+ objektia on virheellisiä, ja ne jätettiin pois\.$/,
  /^\d+ objektin koordinaatit ovat kaukana kartan ulkopuolella, ja ne jätettiin pois\.$/,
];
const measure = (font, text) => text.length * 100;

function check(buf) {
  let map;
  try {
    map = parseOmap(buf);
  } catch (e) {
    if (e instanceof OmapError && /^(Tiedosto ei ole|Kartta on|Karttatiedosto on)/.test(e.message)) return 'error';
    throw e;
  }
  if (!map.bounds.every(Number.isFinite)) throw new Error(`bounds not finite: ${map.bounds}`);
  if (!(map.scale > 0 && Number.isFinite(map.scale))) throw new Error(`scale ${map.scale}`);
  for (const w of map.warnings) if (!WARNINGS.some((re) => re.test(w))) throw new Error(`unknown warning ${w}`);
  const svg = sceneToSvg(buildScene(map), map.bounds, measure);
  const bad = /NaN|Infinity|undefined/.exec(svg);
  if (bad)
    throw new Error(`scene SVG contains ${bad[0]} near ${svg.slice(Math.max(0, bad.index - 80), bad.index + 40)}`);
  return map.warnings.length ? 'map with warnings' : 'map';
}

// Small real files only: the forest sample takes a good part of a second to draw.
function realMaps() {
  if (!HAVE_REFDATA) return [];
  return fs
    .readdirSync(refPath('omap'))
    .filter((f) => /\.(omap|xmap)$/.test(f) && fs.statSync(refPath('omap', f)).size < 20000)
    .map((f) => fs.readFileSync(refPath('omap', f)));
}

// Text-level damage: numbers, tags and attributes are what the reader trusts.
const PIECES = [
  '<',
  '>',
  '/',
  '"',
  '=',
  ';',
  ' ',
  '-',
  '9999999999',
  '&amp;',
  '&#0;',
  '<object type="1">',
  '</coords>',
];
function mutateMapText(bytes, r) {
  let t = Buffer.from(bytes).toString('latin1');
  const n = 1 + r.int(4);
  for (let k = 0; k < n && t.length; k++) {
    const at = r.int(t.length);
    switch (r.int(5)) {
      case 0:
        t = t.slice(0, at);
        break;
      case 1:
        t = t.slice(0, at) + r.pick(PIECES) + t.slice(at);
        break;
      case 2:
        t = t.slice(0, at) + t.slice(at + 1 + r.int(40));
        break;
      case 3: {
        // A number changed: a count, a colour, a width or a coordinate.
        const m = /-?\d+/.exec(t.slice(at));
        if (m) {
          const from = at + m.index;
          const v = r.pick(['0', '-1', '1', '65535', '2147483648', '-99999999999', String(r.int(1e6))]);
          t = t.slice(0, from) + v + t.slice(from + m[0].length);
        }
        break;
      }
      default: {
        const from = r.int(t.length);
        t = t.slice(0, at) + t.slice(from, from + 1 + r.int(200)) + t.slice(at);
      }
    }
  }
  return Buffer.from(t, 'latin1');
}

if (!M.isMainThread && M.workerData && M.workerData.fuzzName === 'omap') {
  const own = [fs.readFileSync(FIXTURE)];
  const real = realMaps();
  M.fuzzWorker(
    (r) => {
      const base = real.length && r.chance(0.4) ? r.pick(real) : r.pick(own);
      const input = r.chance(0.75) ? mutateMapText(base, r) : M.mutateBytes(base, r, { max: 6 });
      return { input, bytes: input, ext: '.omap' };
    },
    check,
    () => {
      throw new Error('no kept inputs');
    }
  );
} else {
  const test = require('node:test');
  const assert = require('node:assert/strict');

  test("the project's own map reads and draws", () => {
    assert.equal(check(fs.readFileSync(FIXTURE)), 'map');
  });

  test("mutated maps: only a map or the reader's error, no hang", { timeout: 600000 }, async (t) => {
    const result = await M.fuzz({ script: __filename, name: 'omap', share: 0.2, hangMs: 5000 });
    t.diagnostic(M.summary(result));
    assert.ok(result.count > 0, 'no input was tried');
    assert.equal(result.failures.length, 0, M.report(result));
  });
}
