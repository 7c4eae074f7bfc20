// Golden check for speed work on the map reader and scene builder (not a test):
// prints a SHA-256 digest of everything parseOcd and buildScene return, and of
// the SVG text of each scene, for every real map, a set of synthetic maps that
// use every symbol and object kind, and damaged copies of a small real map.
// Run it before and after a change: the digests must not move.
//
//   node bench/scene-digest.js            real, synthetic and damaged maps
//   node bench/scene-digest.js --tiled    also the large tiled map of bench/map.js
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');
const OCD = require('../web/ocd.js');
const NRender = require('../web/render.js');
const { ocdFile, plainLineSymbol } = require('../tests/support/ocdfile.js');
const { HAVE_REFDATA, refPath } = require('../tests/support/refdata.js');

const { SYM, OBJ, EL } = OCD;

// Hashes a map record and its scene piece by piece (a whole large scene as one
// JSON text would pass the engine's longest string).
function digest(buf) {
  const h = crypto.createHash('sha256');
  let map;
  try {
    map = OCD.parseOcd(buf);
  } catch (e) {
    h.update(`${e instanceof OCD.OcdError}:${e.message}`);
    return h.digest('hex').slice(0, 16);
  }
  const { objects, ...rest } = map;
  h.update(JSON.stringify(rest));
  // Records are hashed by their documented keys, whatever else they hold.
  for (const o of objects) {
    const { symbol, type, angle, items, text, bbox } = o;
    h.update(JSON.stringify({ symbol, type, angle, items, text, bbox }));
  }
  const scene = NRender.buildScene(map);
  for (const layer of scene) {
    h.update(`${layer.css}|${layer.order}|${layer.ops.length}`);
    for (const op of layer.ops) {
      h.update(
        JSON.stringify(op, (key, value) =>
          value && typeof value.s === 'string' && 'path' in value ? { s: value.s } : value
        )
      );
      if (op.clip) h.update(`clip#${layer.ops.indexOf(op.clip)}`);
    }
  }
  // Shared clip paths and shared frame/main paths must stay shared.
  const seen = new Map();
  let shared = 0;
  for (const layer of scene)
    for (const op of layer.ops) {
      for (const p of [op.p, op.clip]) {
        if (!p) continue;
        if (seen.has(p)) shared++;
        else seen.set(p, 1);
      }
    }
  h.update(`shared ${shared}`);
  const [x0, y0, x1, y1] = map.bounds;
  const measure = (font, text) => [...text].length * 0.55 * parseFloat(font.replace(/^(italic |bold )*/, ''));
  const svg = NRender.sceneToSvg(scene, [x0 - 1000, y0 - 1000, x1 + 1000, y1 + 1000], measure);
  h.update(svg);
  return h.digest('hex').slice(0, 16);
}

const COLORS = [
  { num: 1, name: 'Musta', k: 100 },
  { num: 2, name: 'Sininen', c: 100 },
  { num: 3, name: 'Keltainen', y: 100 },
  { num: 4, name: 'Ruskea', m: 50, y: 100, k: 20 },
];
const AREA0 = { type: SYM.AREA, fillColor: 3, fillOn: 1, hatchMode: 0, structMode: 0 };
const el = (type, extra) => ({ type, flags: 0, color: 1, width: 10, diam: 40, coords: [[0, 0]], ...extra });
const tri = [
  [-30, 0],
  [30, 0],
  [0, 50],
];
const pointEls = [
  el(EL.LINE, {
    flags: 1,
    coords: [
      [-50, -50],
      [50, 50, 1],
      [60, 60],
      [90, 10, 0, 1],
      [0, 0, 0, 2],
      [10, 10],
    ],
  }),
  el(EL.AREA, { color: 2, coords: tri }),
  el(EL.CIRCLE, { diam: 80, width: 12 }),
  el(EL.DOT, { color: 4, diam: 33, coords: [[12, -7]] }),
  el(EL.LINE, {
    flags: 4,
    coords: [
      [0, 0],
      [0, 40],
    ],
  }),
];
const wiggle = [
  [0, 0],
  [400, 0, 1],
  [800, 600],
  [1200, 0, 0, 1],
  [1600, 300],
  [2000, -5],
  [2000, 2000, 0, 1],
  [0, 2000],
];
const ring2 = [
  [0, 0],
  [1000, 0],
  [1000, 1000, 0, 1],
  [0, 1000],
  [300, 300, 0, 2],
  [600, 300],
  [600, 600, 1],
  [500, 700],
  [300, 600],
];

function synthetic(version) {
  const symbols = [
    { type: SYM.POINT, number: 1, elements: pointEls, rotatable: true },
    plainLineSymbol({ number: 2, width: 25, style: 1, frameColor: 2, frameWidth: 60 }),
    plainLineSymbol({ number: 3, width: 30, style: 4, mainLen: 300, mainGap: 100, secGap: 50, endLen: 150 }),
    plainLineSymbol({
      number: 4,
      width: 20,
      distStart: 55,
      distEnd: 70,
      dMode: 3,
      dFlags: 1,
      dColor: 3,
      dLeftColor: 1,
      dRightColor: 2,
      dWidth: 80,
      dLeftWidth: 15,
      dRightWidth: 12,
      dLen: 200,
      dGap: 60,
    }),
    plainLineSymbol({
      number: 5,
      width: 10,
      mainLen: 400,
      mainGap: 100,
      numPrim: 2,
      primDist: 40,
      minSym: 0,
      primary: [el(EL.DOT)],
      secondary: [el(EL.CIRCLE)],
      corner: [
        el(EL.LINE, {
          coords: [
            [0, -20],
            [0, 20],
          ],
        }),
      ],
      start: [el(EL.AREA, { coords: tri })],
      end: [el(EL.DOT, { diam: 70 })],
    }),
    plainLineSymbol({ number: 6, width: 0, mainLen: 400, mainGap: 100, numPrim: 1, minSym: -1, primary: [el(EL.DOT)] }),
    {
      ...AREA0,
      number: 10,
      hatchMode: 2,
      hatchColor: 2,
      hatchWidth: 8,
      hatchDist: 90,
      hatchAngle1: 450,
      hatchAngle2: -300,
      structMode: 2,
      structW: 150,
      structH: 130,
      structAngle: 200,
      pattern: [
        el(EL.DOT, { color: 4, diam: 30 }),
        el(EL.LINE, {
          coords: [
            [0, 0],
            [40, 30, 1],
            [60, 0],
            [80, 20],
          ],
        }),
        el(EL.AREA, { coords: tri, color: 2 }),
        el(EL.CIRCLE, { diam: 50, width: 5 }),
      ],
      borderOn: 1,
      border: 5,
      rotatable: true,
    },
    {
      ...AREA0,
      number: 11,
      fillOn: 0,
      structMode: 1,
      structW: 3,
      structH: 3,
      pattern: [el(EL.DOT)],
      borderOn: 1,
      border: 4,
    },
    {
      type: SYM.TEXT,
      number: 20,
      font: 'Ar"ial <x>',
      color: 1,
      size: 80,
      weight: 700,
      italic: 1,
      align: 5,
      lineSpacing: 130,
    },
    { type: SYM.TEXT, number: 21, font: '', color: 2, size: 100, weight: 400, italic: 0, align: 10, lineSpacing: 500 },
    { type: SYM.LINETEXT, number: 22, font: 'Tahoma', color: 4, size: 90, weight: 400, italic: 0, align: 1 },
    { type: SYM.RECT, number: 23, color: 2, width: 14 },
  ];
  const objects = [
    { symbol: 1, type: OBJ.POINT, items: [[500, -300]], angle: 30 },
    { symbol: 1, type: OBJ.POINT, items: [[-123456, 654321]], angle: -1234 },
    { symbol: 2, type: OBJ.LINE, items: wiggle },
    {
      symbol: 2,
      type: OBJ.LINE,
      items: [
        [0, 0],
        [100, 0],
        [100, 100, 0, 2],
        [200, 100],
      ],
    },
    { symbol: 3, type: OBJ.LINE, items: wiggle },
    { symbol: 4, type: OBJ.LINE, items: wiggle },
    {
      symbol: 4,
      type: OBJ.LINE,
      items: [
        [0, 0],
        [60, 0],
      ],
    },
    {
      symbol: 5,
      type: OBJ.LINE,
      items: [
        [0, 0],
        [950, 0],
        [950, 950, 0, 1],
        [0, 950, 1],
        [-50, 500],
        [0, 0],
      ],
    },
    {
      symbol: 6,
      type: OBJ.LINE,
      items: [
        [0, 0],
        [120, 0],
      ],
    },
    { symbol: 5, type: OBJ.LINE, items: [[7, 7]] },
    { symbol: 10, type: OBJ.AREA, items: ring2, angle: 15 },
    {
      symbol: 11,
      type: OBJ.AREA,
      items: [
        [0, 0],
        [90000, 0],
        [90000, 90000],
        [0, 90000],
      ],
    },
    { symbol: 20, type: OBJ.TEXT, items: [[100, 200]], text: 'Yksi\r\nKaksi\nKolme & <neljä>', angle: 45 },
    {
      symbol: 21,
      type: OBJ.FTEXT,
      items: [
        [0, 0],
        [800, 300],
      ],
      text: 'Laatikko',
    },
    { symbol: 21, type: OBJ.TEXT, items: [[-5, -5]], text: '' },
    {
      symbol: 22,
      type: OBJ.LINETEXT,
      items: [
        [0, 0],
        [3000, 0, 1],
        [3000, 2000],
        [6000, 2000],
      ],
      text: 'Pitkä tie "x"',
    },
    {
      symbol: 23,
      type: OBJ.RECT,
      items: [
        [0, 0],
        [500, 0],
        [500, 400],
        [0, 400],
      ],
    },
    {
      symbol: 99,
      type: OBJ.LINE,
      items: [
        [0, 0],
        [5, 5],
      ],
    },
    {
      symbol: 2,
      type: OBJ.AREA,
      items: [
        [0, 0],
        [5, 5],
      ],
    },
    {
      symbol: 2,
      type: OBJ.LINE,
      items: [
        [-0.04, 0.05],
        [0.25, -0.35],
        [12345.65, -0.05],
      ].map(([x, y]) => [Math.round(x), Math.round(y)]),
    },
  ];
  return ocdFile({ version, colors: COLORS, symbols, objects });
}

// Deterministic damage: overwrite a few bytes at spread offsets, or cut the file.
function damaged(buf, k) {
  const out = Buffer.from(buf);
  let s = (k * 2654435761) >>> 0;
  const next = () => (s = (Math.imul(s, 1103515245) + 12345) >>> 0);
  if (k % 5 === 0) return out.subarray(0, next() % out.length);
  for (let i = 0; i < 1 + (k % 7); i++) out[next() % out.length] = next() & 0xff;
  return out;
}

function main() {
  const rows = [];
  for (const v of [9, 10, 11, 12, 2018]) rows.push([`synthetic v${v}`, digest(synthetic(v))]);
  if (HAVE_REFDATA) {
    const dir = refPath('ocd');
    const files = fs
      .readdirSync(dir)
      .filter((f) => f.endsWith('.ocd'))
      .sort();
    for (const f of files) rows.push([f, digest(fs.readFileSync(path.join(dir, f)))]);
    const small = fs.readFileSync(path.join(dir, 'v9_mini.ocd'));
    const h = crypto.createHash('sha256');
    for (let k = 0; k < 300; k++) h.update(digest(damaged(small, k)));
    rows.push(['300 damaged v9_mini', h.digest('hex').slice(0, 16)]);
    if (process.argv.includes('--tiled')) {
      const { tileMap } = require('./map.js');
      const largest = files
        .map((f) => path.join(dir, f))
        .sort((a, b) => fs.statSync(a).size - fs.statSync(b).size)
        .pop();
      rows.push(['tiled', digest(tileMap(fs.readFileSync(largest), 40e6, 150000))]);
    }
  }
  const all = crypto.createHash('sha256');
  for (const [name, d] of rows) {
    console.log(`${d}  ${name}`);
    all.update(d);
  }
  console.log(`${all.digest('hex').slice(0, 16)}  all`);
}

main();
