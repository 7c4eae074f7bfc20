// Damaged and odd map files, as the page meets them: read the bytes, build the
// scene, write it as SVG. Allowed: a map whose scene draws without NaN, or one of
// the reader's three errors. Not allowed: any other exception, a hang, or memory
// beyond the worker's limit.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { parseOcd, OcdError, SYM, OBJ, EL } = require('../../web/ocd.js');
const { buildScene, sceneToSvg } = require('../../web/render.js');
const { ocdFile, VERSIONS } = require('../support/ocdfile.js');
const { HAVE_REFDATA, refPath } = require('../support/refdata.js');
const M = require('../support/mutate.js');

const ERRORS = [
  /^Tiedosto ei ole OCAD-kartta\.$/,
  /^OCAD-versiota \d+ ei tueta\. Tallenna kartta OCADissa versiossa 9 tai uudemmassa\.$/,
  /^Kartta on salattu, joten sitä ei voi avata\.$/,
];
const WARNINGS = [
  /^\d+ symbolia ei voitu lukea\.$/,
  /^\d+ objektia on salattu, eikä niitä voi näyttää\.$/,
  /^\d+ objektia on virheellisiä, ja ne jätettiin pois\.$/,
  /^Karttatiedosto on vajaa: (osa sen asetuksista \(värit, mittakaava\) puuttuu|osa symboleista puuttuu|objektien hakemisto katkeaa ennen tiedoston loppua)\.$/,
  /^Kartasta luettiin vain \d+ objektia, vaikka tiedoston hakemistossa on \d+\.$/,
  /^Kartasta ei voitu lukea yhtään symbolia, joten sen objekteja ei voi piirtää\.$/,
  /^\d+ objektin symboli puuttuu kartasta, eikä niitä piirretä\.$/,
];
const CORPUS = path.join(__dirname, '..', 'fixtures', 'fuzz', 'ocd');
// Real maps up to this size are mutated in the timed run; bigger ones take
// seconds per input just to draw.
const REAL_MAX_BYTES = 400000;

const measure = (font, text) => text.length * 100;

// The coordinates of one object or one symbol must stand on 8 bytes of the file
// each. (Damaged index entries may point two records at the same bytes, so the
// sum over the map may be larger.)
function mostCoordinates(map) {
  let most = 0;
  for (const o of map.objects) most = Math.max(most, o.items.length);
  for (const s of Object.values(map.symbols)) {
    let n = 0;
    for (const k of ['elements', 'primary', 'secondary', 'corner', 'start', 'end', 'pattern'])
      if (Array.isArray(s[k])) for (const e of s[k]) n += e.coords.length;
    most = Math.max(most, n);
  }
  return most;
}

function check(buf) {
  let map;
  try {
    map = parseOcd(buf);
  } catch (e) {
    if (e instanceof OcdError && ERRORS.some((re) => re.test(e.message))) return 'error';
    throw e;
  }
  if (!map.bounds.every(Number.isFinite)) throw new Error(`bounds not finite: ${map.bounds}`);
  if (!(map.scale > 0 && Number.isFinite(map.scale))) throw new Error(`scale ${map.scale}`);
  for (const w of map.warnings) if (!WARNINGS.some((re) => re.test(w))) throw new Error(`unknown warning ${w}`);
  if (mostCoordinates(map) * 8 > buf.length) throw new Error('a record with more coordinates than the file holds');
  const known = OPEN_FAULTS.find((f) => f.matches(map, buf));
  if (known && !(M.workerData && M.workerData.corpus)) return 'known: ' + known.name;
  if (objectCoordinates(map) * 8 > buf.length)
    throw new Error(`${objectCoordinates(map)} object points from ${buf.length} bytes`);
  const scene = buildScene(map);
  const svg = sceneToSvg(scene, map.bounds, measure);
  const bad = /NaN|Infinity|undefined/.exec(svg);
  if (bad)
    throw new Error(`scene SVG contains ${bad[0]} near ${svg.slice(Math.max(0, bad.index - 80), bad.index + 40)}`);
  return 'map';
}

// ------------------------------------------------------------------ inputs

const dot = (color, diam) => ({ type: EL.DOT, color, diam, coords: [[0, 0]] });

// One map of every symbol and object type, drawn in colours that exist.
function fullMap(version) {
  const line = {
    type: EL.LINE,
    color: 1,
    width: 20,
    flags: 1,
    coords: [
      [-50, 0],
      [50, 0],
    ],
  };
  const area = {
    type: EL.AREA,
    color: 2,
    coords: [
      [0, 0],
      [40, 0],
      [40, 40],
    ],
  };
  const ring = { type: EL.CIRCLE, color: 1, width: 10, diam: 80, coords: [[0, 0]] };
  return ocdFile({
    version,
    scale: 10000,
    colors: [
      { num: 1, name: 'Musta', k: 100 },
      { num: 2, name: 'Sininen', c: 100 },
      { num: 3, name: 'Keltainen', y: 100 },
    ],
    symbols: [
      { number: 101, type: SYM.POINT, rotatable: 1, elements: [dot(1, 40), line, area, ring] },
      {
        number: 201,
        type: SYM.LINE,
        color: 1,
        width: 30,
        mainLen: 400,
        mainGap: 100,
        endLen: 200,
        distStart: 20,
        distEnd: 20,
        numPrim: 2,
        primDist: 150,
        dMode: 1,
        dColor: 2,
        dWidth: 20,
        dLeftWidth: 10,
        dRightWidth: 10,
        dLeftColor: 1,
        dRightColor: 1,
        dLen: 200,
        dGap: 50,
        frameColor: 3,
        frameWidth: 60,
        primary: [dot(1, 30)],
        corner: [dot(2, 30)],
        start: [dot(1, 50)],
        end: [dot(1, 50)],
      },
      {
        number: 301,
        type: SYM.AREA,
        fillOn: 1,
        fillColor: 3,
        hatchMode: 2,
        hatchColor: 1,
        hatchWidth: 10,
        hatchDist: 100,
        hatchAngle1: 450,
        hatchAngle2: -450,
        structMode: 2,
        structW: 200,
        structH: 200,
        structAngle: 150,
        borderOn: 1,
        border: 201,
        pattern: [dot(2, 40)],
      },
      { number: 401, type: SYM.TEXT, font: 'Arial', color: 1, size: 80, weight: 700, align: 5, lineSpacing: 120 },
      { number: 601, type: SYM.LINETEXT, font: 'Arial', color: 1, size: 60, align: 1 },
      { number: 701, type: SYM.RECT, color: 2, width: 25 },
    ],
    objects: [
      { symbol: 101, type: OBJ.POINT, angle: 30, items: [[100, 200]] },
      {
        symbol: 201,
        type: OBJ.LINE,
        items: [
          [0, 0],
          [1000, 0, 0, 1],
          [1000, 1000],
          [0, 1000, 1, 0],
          [300, 1200, 2, 0],
          [0, 2000],
        ],
      },
      {
        symbol: 301,
        type: OBJ.AREA,
        items: [
          [0, 0],
          [3000, 0],
          [3000, 3000],
          [0, 3000],
          [500, 500, 0, 2],
          [800, 500],
          [800, 800],
        ],
      },
      { symbol: 401, type: OBJ.TEXT, angle: 10, items: [[0, 0]], text: 'Järvi\r\nRiihi' },
      {
        symbol: 401,
        type: OBJ.FTEXT,
        items: [
          [0, 0],
          [400, 0],
          [400, 200],
          [0, 200],
        ],
        text: 'Laatikko',
      },
      {
        symbol: 601,
        type: OBJ.LINETEXT,
        items: [
          [0, 0],
          [2000, 500],
        ],
        text: 'Polku',
      },
      {
        symbol: 701,
        type: OBJ.RECT,
        items: [
          [0, 0],
          [500, 0],
          [500, 300],
          [0, 300],
        ],
      },
    ],
  });
}

// Symbol fields at values a careless drawing loop trips over: zero lengths and
// gaps, negative sizes, the largest values a field holds.
const ODD = [-32768, -100, -1, 0, 0, 1, 2, 3, 50, 300, 1000, 32767];
const LINE_KEYS = [
  'width',
  'distStart',
  'distEnd',
  'mainLen',
  'endLen',
  'mainGap',
  'secGap',
  'endGap',
  'minSym',
  'numPrim',
  'primDist',
  'dMode',
  'dWidth',
  'dLeftWidth',
  'dRightWidth',
  'dLen',
  'dGap',
  'decMode',
  'frameWidth',
  'style',
];
const AREA_KEYS = [
  'hatchMode',
  'hatchWidth',
  'hatchDist',
  'hatchAngle1',
  'hatchAngle2',
  'structMode',
  'structW',
  'structH',
  'structAngle',
  'border',
];
const TEXT_KEYS = ['size', 'weight', 'align', 'lineSpacing'];

function oddElement(r) {
  const n = r.pick([0, 1, 2, 3, 5]);
  const coords = Array.from({ length: n }, () => [r.pick(ODD), r.pick(ODD), r.int(4), r.int(4)]);
  return { type: r.int(6), flags: r.int(8), color: 1 + r.int(3), width: r.pick(ODD), diam: r.pick(ODD), coords };
}

function oddFields(r, keys, sym) {
  for (const k of keys) sym[k] = r.chance(0.5) ? r.pick(ODD) : sym[k];
  return sym;
}

// A small map whose symbol fields and object points are chosen at random.
function oddMap(r) {
  const version = r.pick(VERSIONS);
  const list = () => Array.from({ length: r.int(3) }, () => oddElement(r));
  const colours = [1, 2, 3].map((num) => ({ num, name: 'V' + num, k: r.pick([0, 50, 100, 250, -50]) }));
  const symbols = [
    { number: 1, type: SYM.POINT, rotatable: r.int(2), elements: list() },
    oddFields(r, LINE_KEYS, {
      number: 2,
      type: SYM.LINE,
      color: 1,
      width: 20,
      mainLen: 300,
      mainGap: 50,
      dColor: 2,
      frameColor: 3,
      dLeftColor: 1,
      dRightColor: 2,
      primary: list(),
      secondary: list(),
      corner: list(),
      start: list(),
      end: list(),
    }),
    oddFields(r, AREA_KEYS, {
      number: 3,
      type: SYM.AREA,
      fillOn: r.int(2),
      fillColor: 3,
      hatchColor: 1,
      borderOn: r.int(2),
      border: 2,
      pattern: list(),
    }),
    oddFields(r, TEXT_KEYS, {
      number: 4,
      type: SYM.TEXT,
      font: r.pick(['Arial', '', 'x'.repeat(40)]),
      color: 1,
      size: 80,
    }),
    oddFields(r, TEXT_KEYS, { number: 6, type: SYM.LINETEXT, font: 'Arial', color: 2, size: 60 }),
    { number: 7, type: SYM.RECT, color: 1 + r.int(3), width: r.pick(ODD) },
  ];
  const point = () => [
    r.pick(ODD) * r.pick([1, 100, 250]),
    r.pick(ODD) * r.pick([1, 100]),
    r.pick([0, 0, 1, 2, 3]),
    r.pick([0, 0, 1, 2, 3]),
  ];
  const objects = Array.from({ length: 1 + r.int(8) }, () => ({
    symbol: r.pick([1, 2, 3, 4, 6, 7, 99]),
    type: 1 + r.int(7),
    angle: r.pick([0, 45, -3276.8, 3276.7, 90]),
    items: Array.from({ length: r.pick([0, 1, 2, 3, 6, 20]) }, point),
    text: r.pick(['', 'A', 'Pitkä\r\nteksti', '\t']),
  }));
  return ocdFile({
    version,
    scale: r.pick([undefined, 0, -1, 1, 4000, '12,5', 'x']),
    colors: colours,
    symbols,
    objects,
  });
}

function realMaps() {
  if (!HAVE_REFDATA) return [];
  const dir = refPath('ocd');
  return fs
    .readdirSync(dir)
    .filter((f) => f.endsWith('.ocd'))
    .map((f) => [f, path.join(dir, f)])
    .filter(([, p]) => fs.statSync(p).size <= REAL_MAX_BYTES || process.env.NEVO_FUZZ_SECONDS > 60)
    .map(([f, p]) => [f, fs.readFileSync(p)]);
}

// One line object of 20 000 points, and 1024 index entries that all point at
// its record: 20 million coordinates from a 200 kB file. (A fuzzed copy of a
// real map did the same by claiming long coordinate runs that overlap.)
function sharedObjectRecords() {
  const items = Array.from({ length: 20000 }, (_, i) => [i * 10, (i % 7) * 10]);
  const file = ocdFile({
    version: 12,
    colors: [{ num: 1, name: 'Musta', k: 100 }],
    symbols: [{ number: 2, type: SYM.LINE, color: 1, width: 20 }],
    objects: [{ symbol: 2, type: OBJ.LINE, items }],
  });
  const first = file.readUInt32LE(12);
  const block = Buffer.from(file.subarray(first, first + 4 + 256 * 40));
  for (let i = 1; i < 256; i++) block.copy(block, 4 + i * 40, 4, 44);
  const blocks = [0, 1, 2, 3].map(() => Buffer.from(block));
  blocks.forEach((b, i) => b.writeUInt32LE(i < 3 ? file.length + (i + 1) * b.length : 0, 0));
  const out = Buffer.concat([file, ...blocks]);
  out.writeUInt32LE(file.length, 12);
  return out;
}

// Kept inputs made by code rather than stored.
const BUILT = { 'shared-object-records.ocd': sharedObjectRecords };

function corpus() {
  const kept = fs.existsSync(CORPUS) ? fs.readdirSync(CORPUS).filter((f) => f.endsWith('.ocd')) : [];
  return [...kept, ...Object.keys(BUILT)].sort();
}

const keptInput = (name) => (BUILT[name] ? BUILT[name]() : fs.readFileSync(path.join(CORPUS, name)));

function objectCoordinates(map) {
  let n = 0;
  for (const o of map.objects) n += o.items.length;
  return n;
}

// Faults found here and still open in the module that owns them, each with the
// kept input that shows it. A map that matches a known hang is not drawn in the
// fuzz loop (the hang would stop the run); when the owner fixes the fault, its
// kept input passes and the entry is taken out.
// (None open now. Once here: unbounded symbol placements along a line,
// unbounded hatch lines, and objects sharing records; their kept inputs stay.)
const OPEN_FAULTS = [];
const OPEN = Object.fromEntries(OPEN_FAULTS.map((f) => [f.file, f.reason]));

// ------------------------------------------------------------------ run

if (!M.isMainThread && M.workerData && M.workerData.fuzzName === 'ocd') {
  const own = VERSIONS.map((v) => fullMap(v));
  const real = realMaps().map(([, b]) => b);
  M.fuzzWorker(
    (r) => {
      let input;
      const way = r.int(10);
      if (way < 3) input = oddMap(r);
      else if (way < 6 || real.length === 0) input = M.mutateBytes(r.pick(own), r, { hot: 48 });
      else input = M.mutateBytes(r.pick(real), r, { hot: 48, max: 12 });
      if (r.chance(0.2)) input = M.mutateBytes(input, r, { max: 3 });
      return { input, bytes: input, ext: '.ocd' };
    },
    check,
    keptInput
  );
} else {
  const test = require('node:test');
  const assert = require('node:assert/strict');

  test("the project's own full map reads and draws in every version", () => {
    for (const v of VERSIONS) assert.equal(check(fullMap(v)), 'map', `version ${v}`);
  });

  for (const name of corpus()) {
    test(`kept input ${name}: a map or the reader's error, in time`, { todo: OPEN[name] }, async () => {
      const result = await M.fuzz({ script: __filename, name: 'ocd', corpus: name, hangMs: 3000 });
      assert.equal(result.failures.length, 0, M.report(result));
    });
  }

  test("mutated maps: only a map or the reader's errors, no hang", { timeout: 600000 }, async (t) => {
    const result = await M.fuzz({ script: __filename, name: 'ocd', share: 0.4, hangMs: 10000 });
    t.diagnostic(M.summary(result));
    assert.ok(result.count > 0, 'no input was tried');
    assert.equal(result.failures.length, 0, M.report(result));
  });

  test(
    'real maps as read: every one a map or the version error',
    { skip: !HAVE_REFDATA && 'viitetiedot puuttuvat' },
    () => {
      for (const [name, buf] of realMaps()) assert.doesNotThrow(() => check(buf), name);
    }
  );
}
