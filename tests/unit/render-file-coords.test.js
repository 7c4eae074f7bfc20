'use strict';
// The scene builder reads a parsed map's coordinates straight from the file and
// makes path text on first read; a map whose objects hold plain coordinate lists
// takes the other road. Both must give the same scene.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { parseOcd, SYM, OBJ, EL, FX, FY } = require('../../web/ocd.js');
const { buildScene, sceneToSvg } = require('../../web/render.js');
const { ocdFile, plainLineSymbol } = require('../support/ocdfile.js');
const { HAVE_REFDATA, SKIP_REASON, refPath } = require('../support/refdata.js');

const COLORS = [
  { num: 1, name: 'Musta', k: 100 },
  { num: 2, name: 'Sininen', c: 100 },
  { num: 3, name: 'Keltainen', y: 100 },
];
const el = (type, extra) => ({ type, flags: 0, color: 1, width: 10, diam: 40, coords: [[0, 0]], ...extra });
const curvy = [
  [0, 0],
  [400, 0, FX.CTL1],
  [800, 600, FX.CTL2],
  [1200, 0, 0, FY.CORNER],
  [1600, 300],
  [2000, -5],
];
const holed = [
  [0, 0],
  [1000, 0],
  [1000, 1000],
  [0, 1000],
  [300, 300, 0, FY.HOLE],
  [600, 300, FX.CTL1],
  [600, 600],
  [300, 600],
];

function everyKind() {
  return parseOcd(
    ocdFile({
      version: 12,
      colors: COLORS,
      symbols: [
        {
          type: SYM.POINT,
          number: 1,
          rotatable: true,
          elements: [
            el(EL.LINE, {
              coords: [
                [-50, -50],
                [50, 50, FX.CTL1],
                [60, 60],
                [90, 10],
              ],
            }),
            el(EL.AREA, {
              color: 2,
              coords: [
                [-30, 0],
                [30, 0],
                [0, 50],
              ],
            }),
            el(EL.CIRCLE, { diam: 80, width: 12 }),
            el(EL.DOT, { color: 3, diam: 33, coords: [[12, -7]] }),
          ],
        },
        plainLineSymbol({ number: 2, width: 20, frameColor: 2, frameWidth: 60, mainLen: 300, mainGap: 100 }),
        plainLineSymbol({
          number: 3,
          width: 20,
          distStart: 50,
          numPrim: 1,
          mainLen: 400,
          mainGap: 100,
          primary: [el(EL.DOT)],
        }),
        {
          type: SYM.AREA,
          number: 10,
          fillOn: 1,
          fillColor: 3,
          hatchMode: 2,
          hatchColor: 2,
          hatchWidth: 8,
          hatchDist: 90,
          hatchAngle1: 450,
          hatchAngle2: -300,
          structMode: 2,
          structW: 150,
          structH: 130,
          pattern: [
            el(EL.DOT, { diam: 30 }),
            el(EL.LINE, {
              coords: [
                [0, 0],
                [40, 30],
              ],
            }),
          ],
          borderOn: 1,
          border: 2,
        },
        {
          type: SYM.TEXT,
          number: 20,
          font: 'Arial',
          color: 1,
          size: 80,
          weight: 400,
          italic: 0,
          align: 0,
          lineSpacing: 0,
        },
      ],
      objects: [
        { symbol: 1, type: OBJ.POINT, items: [[500, -300]], angle: 30 },
        { symbol: 2, type: OBJ.LINE, items: curvy },
        {
          symbol: 2,
          type: OBJ.LINE,
          items: [
            [0, 0],
            [100, 0],
            [100, 100],
          ],
        },
        { symbol: 2, type: OBJ.LINE, items: holed },
        { symbol: 3, type: OBJ.LINE, items: curvy },
        { symbol: 10, type: OBJ.AREA, items: holed, angle: 15 },
        {
          symbol: 10,
          type: OBJ.AREA,
          items: [
            [0, 0],
            [500, 0],
            [500, 500],
          ],
        },
        { symbol: 20, type: OBJ.TEXT, items: [[100, 200]], text: 'Teksti' },
      ],
    })
  );
}

// The same map with every object's coordinates as a plain list.
function withLists(map) {
  const objects = map.objects.map(({ symbol, type, angle, text, bbox, items }) => ({
    symbol,
    type,
    angle,
    text,
    bbox,
    items,
  }));
  return { ...map, objects };
}

function sceneText(scene) {
  const clips = new Map();
  return scene.map((layer) => ({
    css: layer.css,
    ops: layer.ops.map((op) => {
      const { p, clip, ...rest } = op;
      if (clip && !clips.has(clip)) clips.set(clip, clips.size);
      return { ...rest, p: p ? p.s : null, clip: clip ? `${clips.get(clip)}:${clip.s}` : null };
    }),
  }));
}

function assertSameScene(map, label) {
  const fromFile = buildScene(map);
  const fromLists = buildScene(withLists(map));
  assert.deepEqual(sceneText(fromFile), sceneText(fromLists), label);
  const measure = (font, text) => text.length * 100;
  const rect = [-1e9, -1e9, 1e9, 1e9];
  assert.equal(sceneToSvg(buildScene(map), rect, measure), sceneToSvg(fromLists, rect, measure), `${label}: SVG`);
}

test('a parsed map and its list twin give the same scene: curves, holes, symbols, hatching, structures', () => {
  const map = everyKind();
  assertSameScene(map, 'synthetic');
  const ops = buildScene(map).flatMap((l) => l.ops);
  assert.ok(
    ops.some((op) => op.clip),
    'the fixture has clipped hatching and structure'
  );
  assert.ok(ops.length > 20, 'the fixture makes symbols along a line and point elements');
});

test('coordinates stay in the file until read; a list put in their place wins', () => {
  const map = everyKind();
  const line = map.objects[2];
  assert.deepEqual(line.items, [
    { x: 0, y: 0, fx: 0, fy: 0 },
    { x: 100, y: 0, fx: 0, fy: 0 },
    { x: 100, y: 100, fx: 0, fy: 0 },
  ]);
  assert.equal(line.items, line.items, 'made once');
  line.items = [
    { x: 5, y: 5, fx: 0, fy: 0 },
    { x: 9, y: 5, fx: 0, fy: 0 },
  ];
  const stroke = buildScene({ ...map, objects: [line] })[0].ops.find((op) => op.k === 's');
  assert.match(stroke.p.s, /^M5 5L9 5$/);
});

test('real maps: parsed and list twins give the same scene', { skip: HAVE_REFDATA ? false : SKIP_REASON }, () => {
  for (const name of ['v9_mini.ocd', 'v12_double-line.ocd', 'v2018_jarnvag.ocd', 'v11_map3.ocd']) {
    const file = refPath('ocd', name);
    if (!fs.existsSync(file)) continue;
    assertSameScene(parseOcd(fs.readFileSync(file)), name);
  }
});
