// Hatching and structure grids spaced below a pixel (a large map seen whole)
// are drawn as their share of ink, dots and rings below a pixel as squares of
// their ink, and small lines of a colour and width together in one stroke. The picture must still be the pattern's:
// against the same view drawn eight times finer and averaged down, where every
// dot and line is drawn, the pixels over the patterned areas may differ only
// by a few levels – the exact drawing of sub-pixel shapes differs as much.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { openPageServer } = require('../support/browser.js');
const { ocdFile, plainLineSymbol } = require('../support/ocdfile.js');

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
// of pixels off by more than 24 in any channel, inside the four squares of
// side SIDE around (SIDE, SIDE).
async function againstFine(map, zooms) {
  const bytes = [...ocdFile(map)];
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
  for (const { z, mean, off } of await againstFine(MAP, [0.005, 0.01])) {
    assert.ok(mean < 6 && off < 0.05, `zoom ${z}: mean ${mean.toFixed(2)} levels, ${(100 * off).toFixed(1)} % off`);
  }
});

// Dots, rings and short lines of three widths and caps, each alone in a cell
// of 4000 map units, turned every which way.
const CELL = 4000;
function smallShapes() {
  const symbols = [
    { number: 1, type: 1, elements: [el(EL.DOT, { color: 2, diam: 60 })] },
    { number: 2, type: 1, elements: [el(EL.CIRCLE, { diam: 80, width: 15 })] },
    { number: 3, type: 1, elements: [el(EL.DOT, { color: 1, diam: 150 })] },
  ];
  [10, 40, 90].forEach((width, k) =>
    symbols.push(plainLineSymbol({ number: 10 + k, color: 1 + (k % 2), width, style: k }))
  );
  const objects = [];
  const cells = [];
  const kinds = [];
  for (let i = 0; i < 6; i++) {
    for (let j = 0; j < 6; j++) {
      const x = (i + 0.5) * CELL + 37 * j;
      const y = (j + 0.5) * CELL + 23 * i;
      const kind = (i + j) % 6;
      cells.push([x, y]);
      kinds.push(kind);
      if (kind < 3) objects.push({ symbol: 1 + kind, type: 1, items: [[x, y]], angle: 30 * i });
      else {
        const a = ((i * 6 + j) * 47 * Math.PI) / 180;
        const dx = Math.round(Math.cos(a) * 400);
        const dy = Math.round(Math.sin(a) * 400);
        objects.push({
          symbol: 10 + kind - 3,
          type: 2,
          items: [
            [x - dx, y - dy],
            [x + dx, y + dy],
          ],
        });
      }
    }
  }
  return { map: { version: 12, colors: COLORS, symbols, objects }, cells, kinds };
}

// Each shape's ink (the sum of 255 less each channel over the cell) and its
// centre of ink, drawn at zoom z and drawn eight times finer.
async function inkPerCell(map, cells, z) {
  return page.evaluate(
    ({ bytes, cells, z, cell }) => {
      const scene = window.NRender.buildScene(window.OCD.parseOcd(new Uint8Array(bytes)));
      const w = Math.ceil(7 * cell * z);
      const view = { cx: 3 * cell, cy: 3 * cell, z, w, h: w, dpr: 1 };
      const S = 8;
      const ink = (dpr) => {
        const c = new OffscreenCanvas(w * dpr, w * dpr);
        window.NRender.renderScene(c.getContext('2d'), scene, { ...view, dpr });
        const d = c.getContext('2d').getImageData(0, 0, w * dpr, w * dpr).data;
        return cells.map(([x, y]) => {
          const px = (x - view.cx) * z + w / 2;
          const py = w / 2 - (y - view.cy) * z;
          const half = (cell * z) / 2;
          let sum = 0;
          let sx = 0;
          let sy = 0;
          for (let v = Math.ceil((py - half) * dpr); v < (py + half) * dpr; v++) {
            for (let u = Math.ceil((px - half) * dpr); u < (px + half) * dpr; u++) {
              const i = (v * w * dpr + u) * 4;
              const k = (765 - d[i] - d[i + 1] - d[i + 2]) / (dpr * dpr);
              sum += k;
              sx += k * ((u + 0.5) / dpr - px);
              sy += k * ((v + 0.5) / dpr - py);
            }
          }
          return { sum, x: sx / (sum || 1), y: sy / (sum || 1) };
        });
      };
      const coarse = ink(1);
      const fine = ink(S);
      return coarse.map((c, k) => ({ coarse: c, fine: fine[k] }));
    },
    { bytes: [...ocdFile(map)], cells, z, cell: CELL }
  );
}

test('dots, rings and lines below a pixel keep their ink and place', async () => {
  const { map, cells, kinds } = smallShapes();
  // The dots and rings 0.3 to 0.75 pixels across, the lines 4 to 8.
  for (const z of [0.005, 0.01]) {
    (await inkPerCell(map, cells, z)).forEach(({ coarse, fine }, k) => {
      const label = `zoom ${z}, shape ${k}: ${JSON.stringify({ coarse, fine })}`;
      assert.ok(fine.sum > 20, label);
      // At 0.005 every dot and ring is below a pixel: within a sixth. Lines,
      // at least half a pixel wide at any zoom, and the larger dots and rings
      // come as near as the exact drawing does.
      const near = kinds[k] < 3 && z === 0.005 ? 0.15 : 0.3;
      assert.ok(Math.abs(coarse.sum - fine.sum) <= near * fine.sum + 10, label);
      assert.ok(Math.hypot(coarse.x - fine.x, coarse.y - fine.y) < 0.35, label);
    });
  }
});

// Dashed lines whose dashes and gaps repeat within 0.5 to 1.3 pixels, along
// lines of 2400 map units turned every which way: flat dashes, round dots
// spaced wider than they are, and long dashes with short gaps, each as lines
// wider than a pixel and as hairlines drawn half a pixel wide.
function fineDashes(width) {
  const symbols = [
    plainLineSymbol({ number: 1, color: 1, width, style: 0, mainLen: 100, mainGap: 60 }),
    plainLineSymbol({ number: 2, color: 2, width, style: 1, mainLen: 10, mainGap: 120 + width }),
    plainLineSymbol({ number: 3, color: 1, width, style: 0, mainLen: 200, mainGap: 30, endLen: 100 }),
  ];
  const objects = [];
  const cells = [];
  for (let i = 0; i < 6; i++) {
    for (let j = 0; j < 6; j++) {
      const x = (i + 0.5) * CELL;
      const y = (j + 0.5) * CELL;
      const a = ((i * 6 + j) * 31 * Math.PI) / 180;
      const dx = Math.round(Math.cos(a) * 1200);
      const dy = Math.round(Math.sin(a) * 1200);
      cells.push([x, y]);
      objects.push({
        symbol: 1 + ((i + j) % 3),
        type: 2,
        items: [
          [x - dx, y - dy],
          [x + dx, y + dy],
        ],
      });
    }
  }
  return { map: { version: 12, colors: COLORS, symbols, objects }, cells };
}

test('dashes finer than a pixel keep their ink and place', async () => {
  // A thin line's ink on the canvas depends on its angle, drawn exactly or
  // not: at these zooms the dashes drawn exactly came out at 0.83 to 1.06 of
  // the fine drawing's ink on lines over a pixel wide, and at 0.64 to 1.8 on
  // hairlines drawn half a pixel wide.
  for (const [width, near] of [
    [300, 0.2],
    [20, 0.35],
  ]) {
    const { map, cells } = fineDashes(width);
    for (const z of [0.004, 0.007]) {
      (await inkPerCell(map, cells, z)).forEach(({ coarse, fine }, k) => {
        const label = `width ${width}, zoom ${z}, line ${k}: ${JSON.stringify({ coarse, fine })}`;
        assert.ok(fine.sum > 20, label);
        assert.ok(Math.abs(coarse.sum - fine.sum) <= near * fine.sum + 10, label);
        assert.ok(Math.hypot(coarse.x - fine.x, coarse.y - fine.y) < 0.35, label);
      });
    }
  }
});
