// Symbol features of small maps we write ourselves, drawn in Chromium on a canvas
// and as SVG from the same scene: circle sizes and cut circles, dashes fitted to
// their line and its corners, hatch and structure phase and direction, and the
// spacing between the paragraphs of a text.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { openPageServer } = require('../support/browser.js');
const { ocdFile, plainLineSymbol } = require('../support/ocdfile.js');

const SYM = { POINT: 1, LINE: 2, AREA: 3, TEXT: 4 };
const OBJ = { POINT: 1, LINE: 2, AREA: 3, TEXT: 4 };
const EL = { LINE: 1, AREA: 2, CIRCLE: 3, DOT: 4 };
const CORNER = 1;
const COLORS = [{ num: 1, name: 'Musta', k: 100 }];

let server;
let page;

before(async () => {
  server = await openPageServer();
  page = await server.browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(server.base + 'ocd.js');
  await page.setContent('<!doctype html><meta charset="utf-8"><body></body>');
  await page.addScriptTag({ url: server.base + 'ocd.js' });
  await page.addScriptTag({ url: server.base + 'render.js' });
  assert.deepEqual(errors, []);
});

after(async () => {
  await server?.close();
});

// The map drawn on a canvas and as SVG for the view (map units, y up; z CSS
// pixels per map unit); for each probe [label, x, y] in map units, whether each
// drawing has ink within a pixel of it, as { label: [canvas, svg] }.
async function inkAt(map, view, probes) {
  const bytes = ocdFile({ version: 12, colors: COLORS, ...map }).toString('base64');
  return page.evaluate(
    async ({ bytes, view, probes }) => {
      const bin = atob(bytes);
      const buf = new Uint8Array(bin.length);
      for (let i = 0; i < bin.length; i++) buf[i] = bin.charCodeAt(i);
      const scene = window.NRender.buildScene(window.OCD.parseOcd(buf));
      const { cx, cy, z, w, h } = view;
      const canvas = document.createElement('canvas');
      canvas.width = w;
      canvas.height = h;
      window.NRender.renderScene(canvas.getContext('2d'), scene, { ...view, dpr: 1 });

      const rect = [cx - w / (2 * z), cy - h / (2 * z), cx + w / (2 * z), cy + h / (2 * z)];
      const ctx = document.createElement('canvas').getContext('2d');
      const measure = (font, text) => {
        ctx.font = font;
        return ctx.measureText(text).width;
      };
      const svg =
        `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}">` +
        `<rect width="${w}" height="${h}" fill="#fff"/>` +
        `<g transform="scale(${z} ${-z}) translate(${-rect[0]} ${-rect[3]})">` +
        window.NRender.sceneToSvg(scene, rect, measure) +
        '</g></svg>';
      const img = new Image();
      img.src = 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(svg);
      await img.decode();
      const paper = document.createElement('canvas');
      paper.width = w;
      paper.height = h;
      paper.getContext('2d').drawImage(img, 0, 0);

      const inked = (c, x, y) => {
        const px = Math.round((x - cx) * z + w / 2);
        const py = Math.round(h / 2 - (y - cy) * z);
        const d = c.getContext('2d').getImageData(px - 1, py - 1, 3, 3).data;
        for (let i = 0; i < d.length; i += 4) if (d[i] + d[i + 1] + d[i + 2] < 600) return true;
        return false;
      };
      const out = {};
      for (const [label, x, y] of probes) out[label] = [inked(canvas, x, y), inked(paper, x, y)];
      return out;
    },
    { bytes, view, probes }
  );
}

// Checks each probe [label, x, y, inked] on both drawings.
async function expectInk(map, view, probes) {
  const got = await inkAt(map, view, probes);
  for (const [label, , , want] of probes) {
    assert.deepEqual(got[label], [want, want], `${label}: canvas, SVG`);
  }
}

const polar = (label, cx, cy, r, deg, want) => [
  label,
  cx + r * Math.cos((deg * Math.PI) / 180),
  cy + r * Math.sin((deg * Math.PI) / 180),
  want,
];
// A point object's gap from one angle to another (tenths of a degree), as the
// whole 32-bit words of a coordinate: the map-unit part and the flag byte.
const gap = (from, to) => [from >> 8, to >> 8, from & 255, to & 255];

test('a circle line is centred on half its diameter; the coordinates after the first cut gaps, turned with the object', async () => {
  const ring = { type: EL.CIRCLE, color: 1, flags: 0, width: 40, diam: 400, coords: [[0, 0]] };
  const map = {
    symbols: [{ number: 1, type: SYM.POINT, elements: [ring] }],
    objects: [
      { symbol: 1, type: OBJ.POINT, items: [[0, 0]] },
      // Gaps from 45° to 135° (the top) and from 350° over zero to 10° (the right).
      { symbol: 1, type: OBJ.POINT, items: [[1000, 0], gap(450, 1350), gap(3500, 100)] },
      // The top gap, turned a quarter with the object: on the left.
      { symbol: 1, type: OBJ.POINT, angle: 90, items: [[2000, 0], gap(450, 1350)] },
    ],
  };
  await expectInk(map, { cx: 1000, cy: 0, z: 0.25, w: 900, h: 200 }, [
    // Line from radius 180 to 220.
    polar('whole: outer part of the line', 0, 0, 212, 20, true),
    polar('whole: inside the line', 0, 0, 168, 20, false),
    polar('whole: top', 0, 0, 200, 90, true),
    polar('cut: top gap', 1000, 0, 200, 90, false),
    polar('cut: right gap', 1000, 0, 200, 0, false),
    polar('cut: between the gaps', 1000, 0, 200, 30, true),
    polar('cut: left', 1000, 0, 200, 180, true),
    polar('cut: bottom', 1000, 0, 200, 270, true),
    polar('turned: left gap', 2000, 0, 200, 180, false),
    polar('turned: top', 2000, 0, 200, 90, true),
    polar('turned: right', 2000, 0, 200, 0, true),
  ]);
});

test('dashes begin and end the line and each stretch between corners, stretched to fit; dotted rows reach both ends', async () => {
  const dashed = plainLineSymbol({ number: 1, width: 40, mainLen: 300, endLen: 150, mainGap: 100 });
  const dot = { type: EL.DOT, color: 1, flags: 0, width: 0, diam: 60, coords: [[0, 0]] };
  const dotted = plainLineSymbol({ number: 2, mainLen: 240, numPrim: 1, primary: [dot] });
  const map = {
    symbols: [dashed, dotted],
    objects: [
      // Dots every 250 from one end to the other.
      {
        symbol: 2,
        type: OBJ.LINE,
        items: [
          [0, -200],
          [1000, -200],
        ],
      },
      // 1000 long: end dashes 116.7, two main dashes 233.3, gaps 100:
      // ink 0–116.7, 216.7–450, 550–783.3, 883.3–1000.
      {
        symbol: 1,
        type: OBJ.LINE,
        items: [
          [0, 0],
          [1000, 0],
        ],
      },
      // Two stretches of 600 meeting at a corner: dashes 0–100, 200–400 and
      // 500–700 round the corner, then 800–1000, 1100–1200.
      {
        symbol: 1,
        type: OBJ.LINE,
        items: [
          [0, -1000],
          [600, -1000, 0, CORNER],
          [600, -400],
        ],
      },
    ],
  };
  await expectInk(map, { cx: 500, cy: -500, z: 0.4, w: 500, h: 500 }, [
    ['straight: start', 10, 0, true],
    ['straight: end', 992, 0, true],
    ['straight: first gap', 166, 0, false],
    ['straight: middle gap', 500, 0, false],
    ['straight: last gap', 833, 0, false],
    ['straight: main dash', 333, 0, true],
    ['corner: before it', 560, -1000, true],
    ['corner: at it', 600, -1000, true],
    ['corner: after it', 600, -960, true],
    ['corner: gap before', 450, -1000, false],
    ['corner: gap after', 600, -850, false],
    ['corner: end', 600, -410, true],
    ['dotted: start', 0, -200, true],
    ['dotted: end', 1000, -200, true],
    ['dotted: second', 250, -200, true],
    ['dotted: between', 125, -200, false],
  ]);
});

test('pointed ends taper over their lengths; a decreasing line narrows to its last width towards one or both ends', async () => {
  const line = (symbol, y) => ({
    symbol,
    type: OBJ.LINE,
    items: [
      [0, y],
      [2000, y],
    ],
  });
  const map = {
    symbols: [
      // Half width 100: from nothing at each end to full 400 in.
      plainLineSymbol({ number: 1, width: 200, style: 2, distStart: 400, distEnd: 400 }),
      // Half width 100 at the start down to 20 at the end.
      plainLineSymbol({ number: 2, width: 200, decMode: 1, decLast: 20 }),
      // Half width 100 in the middle down to nothing at both ends.
      plainLineSymbol({ number: 3, width: 200, decMode: 2, decLast: 0 }),
    ],
    objects: [line(1, 0), line(2, -600), line(3, -1200)],
  };
  await expectInk(map, { cx: 1000, cy: -600, z: 0.2, w: 500, h: 400 }, [
    ['pointed: at the start', 30, 0, true],
    ['pointed: at the end', 1970, 0, true],
    ['pointed: outside half way up the point', 200, 75, false],
    ['pointed: full width past the point', 1000, 85, true],
    ['pointed: outside half way down the end', 1800, -75, false],
    ['to the end: wide at the start', 100, -515, true],
    ['to the end: narrower in the middle', 1000, -530, false],
    ['to the end: narrow at the end', 1900, -550, false],
    ['to the end: reaches the end', 1990, -600, true],
    ['both ends: wide in the middle', 1000, -1115, true],
    ['both ends: narrow near the start', 200, -1155, false],
    ['both ends: narrow near the end', 1800, -1245, false],
  ]);
});

test('hatch lines lie whole spacings from the map origin; a turned structure grid keeps its elements upright', async () => {
  const square = (x0, y0, s) => [
    [x0, y0],
    [x0 + s, y0],
    [x0 + s, y0 + s],
    [x0, y0 + s],
  ];
  const base = { type: SYM.AREA, fillColor: 1, fillOn: 0, borderOn: 0, pattern: [] };
  const map = {
    symbols: [
      { ...base, number: 1, hatchMode: 1, hatchColor: 1, hatchWidth: 40, hatchDist: 200, hatchAngle1: 0 },
      {
        ...base,
        number: 2,
        structMode: 1,
        structW: 300,
        structH: 200,
        structAngle: 900,
        pattern: [
          {
            type: EL.LINE,
            color: 1,
            flags: 0,
            width: 20,
            diam: 0,
            coords: [
              [0, -60],
              [0, 60],
            ],
          },
        ],
      },
    ],
    objects: [
      { symbol: 1, type: OBJ.AREA, items: square(-500, -500, 1000) },
      { symbol: 2, type: OBJ.AREA, items: square(1000, -500, 1000) },
    ],
  };
  // The grid turned a quarter: cells at x = 1000 + 200 j, y = 300 i, each an
  // upright dash from y − 60 to y + 60.
  await expectInk(map, { cx: 750, cy: 0, z: 0.25, w: 800, h: 300 }, [
    ['hatch: on the origin line', 0, 0, true],
    ['hatch: next line', 0, 200, true],
    ['hatch: between lines', 0, 100, false],
    ['structure: cell centre', 1400, 0, true],
    ['structure: along the dash', 1400, 44, true],
    ['structure: across the dash', 1444, 0, false],
    ['structure: between cells', 1400, 150, false],
  ]);
});

test('lines of a text are parted by the line spacing and the paragraph spacing', async () => {
  // 10 pt: 352.8 map units; lines 352.8 apart plus 300 between paragraphs.
  const map = {
    symbols: [
      {
        number: 1,
        type: SYM.TEXT,
        color: 1,
        size: 100,
        weight: 400,
        font: 'Arial',
        lineSpacing: 100,
        paraSpacing: 300,
      },
    ],
    objects: [{ symbol: 1, type: OBJ.TEXT, items: [[0, 0]], text: 'H\r\nH' }],
  };
  await expectInk(map, { cx: 200, cy: -200, z: 0.25, w: 300, h: 400 }, [
    ['first line', 30, 120, true],
    ['second line at 652.8 down', 30, -652.8 + 120, true],
    ['no line at 352.8 down', 30, -352.8 + 120, false],
  ]);
});
