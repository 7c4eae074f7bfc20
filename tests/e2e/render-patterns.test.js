// Hatching and structure grids spaced below a pixel (a large map seen whole)
// are drawn as their share of ink. The picture must still be the pattern's:
// against the same view drawn eight times finer and averaged down, where every
// dot and line is drawn, the pixels over the patterned areas may differ only
// by a few levels – the exact drawing of sub-pixel shapes differs as much.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { openPageServer } = require('../support/browser.js');
const { ocdFile } = require('../support/ocdfile.js');

const SYM_AREA = 3;
const OBJ_AREA = 3;
const EL = { LINE: 1, AREA: 2, CIRCLE: 3, DOT: 4 };
const COLORS = [
  { num: 1, name: 'Musta', k: 100 },
  { num: 2, name: 'Ruskea', m: 56, y: 100, k: 18 },
  { num: 3, name: 'Vihreä', c: 76, y: 91 },
];
const SIDE = 8000;

const square = (x0, y0) => [
  [x0, y0],
  [x0 + SIDE, y0],
  [x0 + SIDE, y0 + SIDE],
  [x0, y0 + SIDE],
];
const el = (type, extra) => ({ type, color: 1, flags: 0, width: 0, diam: 0, coords: [[0, 0]], ...extra });
const base = { type: SYM_AREA, fillColor: 3, fillOn: 0, borderOn: 0, pattern: [] };

// Dots, rings, dashes and triangles in grids, and single and crossed hatching.
const MAP = {
  version: 12,
  colors: COLORS,
  symbols: [
    { ...base, number: 1, structMode: 1, structW: 100, structH: 100, pattern: [el(EL.DOT, { color: 2, diam: 45 })] },
    {
      ...base,
      number: 2,
      fillOn: 1,
      structMode: 2,
      structW: 120,
      structH: 90,
      structAngle: 300,
      pattern: [
        el(EL.CIRCLE, { diam: 40, width: 8 }),
        el(EL.LINE, {
          width: 10,
          coords: [
            [-30, 20],
            [30, 20],
          ],
        }),
        el(EL.AREA, {
          color: 2,
          coords: [
            [-20, -30],
            [20, -30],
            [0, 0],
          ],
        }),
      ],
    },
    { ...base, number: 3, hatchMode: 1, hatchColor: 2, hatchWidth: 25, hatchDist: 80, hatchAngle1: 450 },
    {
      ...base,
      number: 4,
      hatchMode: 2,
      hatchColor: 1,
      hatchWidth: 12,
      hatchDist: 70,
      hatchAngle1: 0,
      hatchAngle2: 900,
    },
  ],
  objects: [
    { symbol: 1, type: OBJ_AREA, items: square(0, 0) },
    { symbol: 2, type: OBJ_AREA, items: square(SIDE, 0) },
    { symbol: 3, type: OBJ_AREA, items: square(0, SIDE) },
    { symbol: 4, type: OBJ_AREA, items: square(SIDE, SIDE) },
  ],
};

let server;
let page;

before(async () => {
  server = await openPageServer();
  page = await server.browser.newPage();
  await page.goto(server.base + 'ocd.js');
  await page.setContent('<!doctype html><meta charset="utf-8"><body></body>');
  for (const name of ['ocd.js', 'render.js']) await page.addScriptTag({ url: server.base + name });
});

after(async () => {
  await server?.close();
});

// For each zoom: the mean difference (levels, over the channels) and the share
// of pixels off by more than 24 in any channel, inside the four squares.
async function againstFine(zooms) {
  const bytes = [...ocdFile(MAP)];
  return page.evaluate(
    ({ bytes, zooms, side }) => {
      const scene = window.NRender.buildScene(window.OCD.parseOcd(new Uint8Array(bytes)));
      const out = [];
      for (const z of zooms) {
        const w = Math.ceil(2 * side * z) + 20;
        const view = { cx: side, cy: side, z, w, h: w, dpr: 1 };
        const S = 8;
        const coarse = new OffscreenCanvas(w, w);
        const fine = new OffscreenCanvas(w * S, w * S);
        window.NRender.renderScene(coarse.getContext('2d'), scene, view);
        window.NRender.renderScene(fine.getContext('2d'), scene, { ...view, dpr: S });
        const a = coarse.getContext('2d').getImageData(0, 0, w, w).data;
        const b = fine.getContext('2d').getImageData(0, 0, w * S, w * S).data;
        // Inside the squares, two pixels clear of their edges.
        const lo = Math.ceil(w / 2 - side * z) + 2;
        const hi = Math.floor(w / 2 + side * z) - 2;
        let sum = 0;
        let off = 0;
        let n = 0;
        for (let y = lo; y < hi; y++) {
          for (let x = lo; x < hi; x++) {
            if (Math.abs(x - w / 2) < 2 || Math.abs(y - w / 2) < 2) continue;
            let worst = 0;
            for (let ch = 0; ch < 3; ch++) {
              let t = 0;
              for (let dy = 0; dy < S; dy++) {
                for (let dx = 0; dx < S; dx++) t += b[((y * S + dy) * w * S + x * S + dx) * 4 + ch];
              }
              const d = Math.abs(t / (S * S) - a[(y * w + x) * 4 + ch]);
              sum += d;
              worst = Math.max(worst, d);
            }
            if (worst > 24) off++;
            n++;
          }
        }
        out.push({ z, mean: sum / (3 * n), off: off / n });
      }
      return out;
    },
    { bytes, zooms, side: SIDE }
  );
}

test('patterns far below a pixel look as they do drawn finely', async () => {
  // Grid spacings of 0.5 to 1.4 pixels.
  for (const { z, mean, off } of await againstFine([0.005, 0.01])) {
    assert.ok(mean < 6 && off < 0.05, `zoom ${z}: mean ${mean.toFixed(2)} levels, ${(100 * off).toFixed(1)} % off`);
  }
});
