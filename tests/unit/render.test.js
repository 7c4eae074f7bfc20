'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { parseOcd, SYM, OBJ, EL, FX, FY } = require('../../web/ocd.js');
const NRender = require('../../web/render.js');
const { buildScene, sceneToSvg, flatten } = NRender;
const { ocdFile, plainLineSymbol } = require('../support/ocdfile.js');

const COLORS = [
  { num: 1, name: 'Musta', k: 100 },
  { num: 2, name: 'Sininen', c: 100 },
  { num: 3, name: 'Keltainen', y: 100 },
];
const item = (x, y, fx = 0, fy = 0) => ({ x, y, fx, fy });
const dot = (diam = 20, coords = [[0, 0]], color = 1) => ({ type: EL.DOT, color, diam, coords });

function mapOf({ symbols = [], objects = [], colors = COLORS, version = 12 }) {
  return parseOcd(ocdFile({ version, colors, symbols, objects }));
}
const sceneOf = (sketch) => buildScene(mapOf(sketch));
const allOps = (scene) => scene.flatMap((l) => l.ops.map((op) => ({ ...op, css: l.css })));
const lineScene = (sym, items) =>
  sceneOf({ symbols: [plainLineSymbol({ number: 1, ...sym })], objects: [{ symbol: 1, type: OBJ.LINE, items }] });
// Centres of "M a c A …" circle paths, as [x, y].
const circleCentres = (s) =>
  [...s.matchAll(/M(-?[\d.]+) (-?[\d.]+)A(-?[\d.]+)/g)].map((m) => [Number(m[1]) - Number(m[3]), Number(m[2])]);

test('published record holds exactly its functions', () => {
  assert.deepEqual(Object.keys(NRender).sort(), [
    'buildScene',
    'completeScene',
    'flatten',
    'pendingBuilder',
    'pendingScene',
    'renderScene',
    'sceneBuilder',
    'sceneToSvg',
  ]);
});

// A canvas stand-in for Node: paths and the context record what is drawn.
class RecordedPath {
  constructor(text) {
    this.calls = text === undefined ? [] : [['text', text]];
  }
}
for (const name of ['moveTo', 'lineTo', 'arc', 'closePath']) {
  RecordedPath.prototype[name] = function (...args) {
    this.calls.push([name, ...args]);
  };
}
function recordingContext() {
  const log = [];
  const ctx = new Proxy(
    { log, measureText: (t) => ({ width: t.length * 10 }), getTransform: () => ({}) },
    {
      get(target, key) {
        if (key in target) return target[key];
        return (...args) => log.push([key, ...args.map((a) => (a instanceof RecordedPath ? a.calls : a))]);
      },
      set(target, key, value) {
        log.push(['set', key, value]);
        return true;
      },
    }
  );
  return ctx;
}
// The subpaths of a path as points, arcs sampled every 2 degrees, each with
// whether it is closed: from its SVG text (M, L, A and Z; the arc's centre
// found from its ends, radius and flags) or from the calls traced onto a
// Path2D. A whole circle written as two half arcs and drawn as one turn
// come out alike.
const ARC_STEP = Math.PI / 90;
const arcPoints = (out, cx, cy, r, from, turn) => {
  const n = Math.max(1, Math.ceil(Math.abs(turn) / ARC_STEP));
  for (let k = 0; k <= n; k++)
    out.push([cx + r * Math.cos(from + (turn * k) / n), cy + r * Math.sin(from + (turn * k) / n)]);
};
function textShape(s) {
  const subs = [];
  let sub = null;
  for (const [, letter, args] of s.matchAll(/([MLAZ])([^MLAZ]*)/g)) {
    const v = args.trim() ? args.trim().split(/\s+/).map(Number) : [];
    if (letter === 'M') subs.push((sub = { pts: [[v[0], v[1]]], closed: false }));
    else if (letter === 'L') sub.pts.push([v[0], v[1]]);
    else if (letter === 'Z') sub.closed = true;
    else {
      const [x1, y1] = sub.pts.at(-1);
      const [rx, , , large, sweep, x2, y2] = v;
      const hx = (x1 - x2) / 2,
        hy = (y1 - y2) / 2;
      const r = Math.max(rx, Math.hypot(hx, hy));
      const k = (large !== sweep ? 1 : -1) * Math.sqrt(Math.max(0, (r * r - hx * hx - hy * hy) / (hx * hx + hy * hy)));
      const cx = k * hy + (x1 + x2) / 2,
        cy = -k * hx + (y1 + y2) / 2;
      const from = Math.atan2(y1 - cy, x1 - cx);
      let turn = Math.atan2(y2 - cy, x2 - cx) - from;
      if (sweep && turn < 0) turn += 2 * Math.PI;
      if (!sweep && turn > 0) turn -= 2 * Math.PI;
      arcPoints(sub.pts, cx, cy, r, from, turn);
    }
  }
  return subs;
}
function tracedShape(calls) {
  const subs = [];
  for (const [name, ...v] of calls) {
    if (name === 'moveTo') subs.push({ pts: [[v[0], v[1]]], closed: false });
    else if (name === 'lineTo') subs.at(-1).pts.push([v[0], v[1]]);
    else if (name === 'closePath') subs.at(-1).closed = true;
    else if (name === 'arc') arcPoints(subs.at(-1).pts, v[0], v[1], v[2], v[3], Math.min(2 * Math.PI, v[4] - v[3]));
  }
  return subs;
}
// Farthest any point of a lies from the polyline b.
function farthest(a, b) {
  let worst = 0;
  for (const [x, y] of a) {
    let best = Infinity;
    for (let i = 0; i < b.length; i++) {
      const [x0, y0] = b[i];
      const [x1, y1] = b[Math.min(i + 1, b.length - 1)];
      const len2 = (x1 - x0) ** 2 + (y1 - y0) ** 2;
      const t = len2 ? Math.max(0, Math.min(1, ((x - x0) * (x1 - x0) + (y - y0) * (y1 - y0)) / len2)) : 0;
      best = Math.min(best, Math.hypot(x - x0 - t * (x1 - x0), y - y0 - t * (y1 - y0)));
    }
    worst = Math.max(worst, best);
  }
  return worst;
}
// A point object's gap from one angle to another (tenths of a degree), as the
// whole 32-bit words of a coordinate: the map-unit part and the flag byte.
const gap = (from, to) => [from >> 8, to >> 8, from & 255, to & 255];

// Lines and areas of the file with a curve and a hole, symbol elements placed
// turned, a circle cut by gaps, a dashed double line with symbols along it, a
// line with pointed ends, hatching and a structure, and a rectangle: what the
// canvas traces from numbers is what the SVG writes.
const TRACED = {
  symbols: [
    plainLineSymbol({ number: 1, width: 20 }),
    { number: 2, type: SYM.AREA, fillColor: 2, fillOn: 1, pattern: [] },
    {
      number: 3,
      type: SYM.POINT,
      elements: [
        dot(40, [[10, 5]]),
        { type: EL.CIRCLE, color: 1, width: 10, diam: 60, coords: [[0, 0]] },
        {
          type: EL.LINE,
          color: 2,
          width: 8,
          flags: 0,
          coords: [
            [-30, 0],
            [10, 20],
            [30, 30],
          ],
        },
        {
          type: EL.AREA,
          color: 3,
          coords: [
            [0, 0],
            [20, 0],
            [20, 20],
            [5, 5, 0, FY.HOLE],
            [8, 5],
            [8, 8],
          ],
        },
      ],
    },
    plainLineSymbol({
      number: 4,
      width: 20,
      mainLen: 100,
      mainGap: 40,
      distStart: 30,
      dMode: 3,
      dFlags: 1,
      dColor: 3,
      dWidth: 60,
      dLeftColor: 1,
      dLeftWidth: 10,
      dRightColor: 2,
      dRightWidth: 12,
      dLen: 50,
      dGap: 20,
      numPrim: 1,
      primary: [dot(30)],
    }),
    plainLineSymbol({ number: 5, width: 40, style: 2, distStart: 100, distEnd: 150 }),
    {
      number: 6,
      type: SYM.AREA,
      fillOn: 0,
      hatchMode: 2,
      hatchColor: 2,
      hatchWidth: 6,
      hatchDist: 45,
      hatchAngle1: 300,
      hatchAngle2: 1200,
      structMode: 2,
      structW: 90,
      structH: 70,
      structAngle: 150,
      pattern: [
        dot(20, [[5, 5]], 3),
        { type: EL.CIRCLE, color: 1, width: 4, diam: 30, coords: [[0, 0]] },
        {
          type: EL.LINE,
          color: 1,
          width: 3,
          flags: 0,
          coords: [
            [-10, 0],
            [10, 10],
          ],
        },
        {
          type: EL.AREA,
          color: 2,
          coords: [
            [0, 0],
            [15, 0],
            [0, 15],
          ],
        },
      ],
    },
    { number: 7, type: SYM.RECT, color: 1, width: 12 },
  ],
  objects: [
    {
      symbol: 1,
      type: OBJ.LINE,
      items: [
        [0, 0],
        [100, 0, FX.CTL1],
        [100, 100, FX.CTL2],
        [0, 100],
        [-50, 40],
      ],
    },
    { symbol: 3, type: OBJ.POINT, items: [[-400, 300], gap(450, 1350), gap(3500, 100)], angle: 20 },
    {
      symbol: 4,
      type: OBJ.LINE,
      items: [
        [-600, -200],
        [200, -300, FX.CTL1],
        [500, -100, FX.CTL2],
        [700, -400],
        [900, -500, 0, FY.CORNER],
        [1200, -450],
      ],
    },
    {
      symbol: 5,
      type: OBJ.LINE,
      items: [
        [-600, -700],
        [0, -650],
        [400, -900],
      ],
    },
    {
      symbol: 6,
      type: OBJ.AREA,
      items: [
        [600, 0],
        [1000, 50],
        [900, 400, FX.CTL1],
        [800, 500, FX.CTL2],
        [650, 350],
      ],
    },
    {
      symbol: 7,
      type: OBJ.RECT,
      items: [
        [-900, 600],
        [-500, 600],
        [-500, 800],
        [-900, 800],
      ],
    },
    {
      symbol: 2,
      type: OBJ.AREA,
      items: [
        [0, 0],
        [400, 0],
        [400, 400],
        [100, 100, 0, FY.HOLE],
        [200, 100],
        [200, 200],
      ],
    },
    { symbol: 3, type: OBJ.POINT, items: [[500, 500]], angle: 30 },
  ],
};

test('paths drawn on the canvas are traced through the points their SVG text holds', () => {
  const saved = globalThis.Path2D;
  globalThis.Path2D = RecordedPath;
  try {
    const scene = sceneOf(TRACED);
    const ctx = recordingContext();
    // Small on screen: the clipped strokes go whole through their clip; at
    // eight device pixels a CSS pixel no shape is small enough to be drawn
    // together with others.
    NRender.renderScene(ctx, scene, { cx: 250, cy: 250, z: 0.04, w: 800, h: 800, dpr: 8 });
    const drawn = ctx.log.filter(([k]) => k === 'fill' || k === 'stroke');
    const clips = ctx.log.filter(([k]) => k === 'clip');
    const ops = allOps(scene);
    assert.equal(drawn.length, ops.length);
    const pairs = [
      ...ops.map((op, i) => [op.p, drawn[i][1], op]),
      ...ops.filter((op) => op.clip).map((op, i) => [op.clip, clips[i][1], op]),
    ];
    for (const [p, calls, op] of pairs) {
      const what = `${op.k} ${op.css} ${p.s.slice(0, 80)}`;
      // Traced from numbers, never parsed from text made for the purpose.
      assert.notEqual(calls[0][0], 'text', what);
      const want = textShape(p.s);
      const got = tracedShape(calls);
      assert.equal(got.length, want.length, what);
      got.forEach((sub, k) => {
        assert.equal(sub.closed, want[k].closed, what);
        // Text rounds to tenths: its points and arc ends lie within 0.05 each way.
        assert.ok(farthest(sub.pts, want[k].pts) < 0.2 && farthest(want[k].pts, sub.pts) < 0.2, what);
      });
    }
    // Each kind of path is in the fixture: cut circles, dashes, double lines and
    // structures among them.
    const kinds = new Set(pairs.map(([p, calls, op]) => op.k + (calls.some(([k]) => k === 'arc') ? 'a' : '')));
    assert.deepEqual([...kinds].sort(), ['f', 'fa', 's', 'sa']);
    assert.ok(ops.some((op) => op.dash) && ops.some((op) => op.clip) && ops.some((op) => op.nz));
    assert.ok(ops.filter((op) => op.p.s.includes('A') && !op.p.s.includes('Z')).length === 1, 'one cut circle');
  } finally {
    globalThis.Path2D = saved;
  }
});

test('a scene built and drawn a piece at a time is the one made at once', () => {
  const saved = globalThis.Path2D;
  globalThis.Path2D = RecordedPath;
  try {
    // Enough objects for the builder to stop on the way.
    const map = mapOf({ ...TRACED, objects: [...TRACED.objects, ...new Array(150).fill(TRACED.objects[2])] });
    const builder = NRender.sceneBuilder(map);
    let steps = 1;
    while (!builder.step(() => true)) steps++;
    assert.ok(steps >= 3, `${steps} steps`);
    assert.equal(builder.done, 1);
    const whole = buildScene(map);
    const box = [-1000, -1000, 2000, 2000];
    assert.equal(
      sceneToSvg(builder.scene(), box, () => 10),
      sceneToSvg(whole, box, () => 10)
    );
    const view = { cx: 250, cy: 250, z: 1, w: 800, h: 800, dpr: 1 };
    const once = recordingContext();
    assert.equal(NRender.renderScene(once, whole, view), null);
    const sliced = recordingContext();
    let resume = NRender.renderScene(sliced, whole, view, () => true);
    // One command per slice when the clock always says stop.
    let calls = 1;
    while (resume) {
      calls++;
      if (resume()) break;
    }
    assert.equal(calls, allOps(whole).length);
    // Each slice sets the transform and the layer's colours again; what is drawn is the same.
    const drawing = (log) => log.filter(([k]) => k === 'fill' || k === 'stroke' || k === 'fillText');
    assert.deepEqual(drawing(sliced.log), drawing(once.log));
  } finally {
    globalThis.Path2D = saved;
  }
});

test('flatten: curves, holes and corners', () => {
  const [ring] = flatten([item(0, 0), item(100, 0, FX.CTL1), item(100, 100, FX.CTL2), item(0, 100)]);
  const want = [
    [0, 0],
    [48, 10.4],
    [72, 35.2],
    [72, 64.8],
    [48, 89.6],
    [0, 100],
  ];
  assert.equal(ring.pts.length, want.length);
  ring.pts.forEach((p, i) => {
    assert.ok(Math.abs(p[0] - want[i][0]) < 1e-9 && Math.abs(p[1] - want[i][1]) < 1e-9, `point ${i}: ${p}`);
  });

  // Piece count: one per 60 units of control polygon (|dx| + |dy|), 2 to 24.
  for (const [size, pieces] of [
    [100 / 3, 2],
    [2000 / 3, 24],
    [240 / 3, 4],
  ]) {
    const r = flatten([item(0, 0), item(size, 0, FX.CTL1), item(size, size, FX.CTL2), item(0, size)]);
    assert.equal(r[0].pts.length, 1 + pieces, `span ${size * 3}`);
  }

  const rings = flatten([
    item(0, 0, 0, FY.CORNER),
    item(10, 0),
    item(10, 10, 0, FY.CORNER),
    item(5, 5, 0, FY.HOLE),
    item(6, 5, FX.CTL1),
    item(6, 6),
    item(5, 6, 0, FY.CORNER | FY.HOLE),
    item(9, 9, FX.CTL1),
  ]);
  assert.deepEqual(
    rings.map((r) => r.corners),
    [[0, 2], [2]]
  );
  assert.equal(rings.length, 2, 'a HOLE flag on a curve end starts no ring');
  assert.deepEqual(rings[1].pts.at(-1), [9, 9], 'a first control point at the end is a plain point');
});

test('path text rounds to tenths, halves upward, in shortest form', () => {
  // The dot's centre turns to (10, -1.8e-15): a tiny negative that must print as 0.
  const scene = sceneOf({
    symbols: [{ number: 1, type: SYM.POINT, elements: [{ type: EL.DOT, color: 1, diam: 1, coords: [[0, 10]] }] }],
    objects: [{ symbol: 1, type: OBJ.POINT, angle: 270, items: [[0, 0]] }],
  });
  assert.equal(scene[0].ops[0].p.s, 'M10.5 0A0.5 0.5 0 1 0 9.5 0A0.5 0.5 0 1 0 10.5 0Z');
  const curve = lineScene({ width: 10 }, [
    [0, 0],
    [100, 0, FX.CTL1],
    [100, 100],
    [0, 100],
  ]);
  assert.equal(curve[0].ops[0].p.s, 'M0 0L48 10.4L72 35.2L72 64.8L48 89.6L0 100');
  // B(0.5) = (0.25, -0.25): halves go up, to 0.3 and -0.2.
  const halves = lineScene({ width: 10 }, [
    [0, 0],
    [0, 0, FX.CTL1],
    [0, 0],
    [2, -2],
  ]);
  assert.equal(halves[0].ops[0].p.s, 'M0 0L0.3 -0.2L2 -2');
});

test('line trimming, double-line offsets and short lines', () => {
  const L = [
    [0, 0],
    [100, 0],
    [100, 100],
  ];
  assert.equal(lineScene({ width: 10, distStart: 50, distEnd: 50 }, L)[0].ops[0].p.s, 'M50 0L100 0L100 50');
  const corner = [
    {
      type: EL.LINE,
      color: 2,
      width: 5,
      coords: [
        [0, 0],
        [10, 0],
      ],
    },
  ];
  const gone = lineScene({ width: 10, distStart: 100, distEnd: 100, corner }, [
    [0, 0],
    [100, 0, 0, FY.CORNER],
    [100, 100],
  ]);
  assert.deepEqual(gone, [], 'nothing is drawn, not even corner symbols');
  const dbl = lineScene({ dMode: 1, dWidth: 10, dLeftWidth: 10, dRightWidth: 4, dLeftColor: 2, dRightColor: 3 }, [
    [0, 0],
    [100, 0],
  ]);
  const byCss = Object.fromEntries(allOps(dbl).map((o) => [o.css, o]));
  assert.equal(byCss['rgb(0,255,255)'].p.s, 'M0 10L100 10');
  assert.equal(byCss['rgb(255,255,0)'].p.s, 'M0 -7L100 -7');
});

test('dash patterns, dash offsets, frames and double-line fills', () => {
  const L = [
    [0, 0],
    [1000, 0],
  ];
  // End dash, main dashes and gaps fill the 1000 units exactly; the dashes
  // (not the gaps) stretch, each main dash parted by the secondary gap.
  const cases = [
    [
      { mainLen: 300, mainGap: 100, secGap: 50, endLen: 150 },
      [116.67, 100, 91.67, 50, 91.67, 100, 91.67, 50, 91.67, 100, 116.67, 100],
      0,
    ],
    [{ mainLen: 300, mainGap: 100, secGap: 300 }, [266.67, 100], 0],
    [{ mainLen: 300, mainGap: 100, endLen: 200 }, [342.86, 100], 114.29],
    [{ mainLen: 300, mainGap: 100, endLen: 400 }, [450, 100, 450, 100], 0],
    [{ mainLen: 300, mainGap: 0 }, null, 0],
    [{ mainLen: 0, mainGap: 100 }, null, 0],
  ];
  const r2 = (v) => Math.round(v * 100) / 100;
  for (const [sym, dash, off] of cases) {
    const op = lineScene({ width: 20, ...sym }, L)[0].ops[0];
    assert.deepEqual([op.dash && op.dash.map(r2), r2(op.off || 0)], [dash, off], JSON.stringify(sym));
  }
  const framed = lineScene(
    {
      width: 20,
      style: 1,
      frameColor: 2,
      frameWidth: 60,
      dMode: 3,
      dFlags: 1,
      dColor: 3,
      dWidth: 40,
      dLeftWidth: 5,
      dRightWidth: 6,
      dLeftColor: 1,
      dRightColor: 1,
      dLen: 50,
      dGap: 20,
    },
    L
  );
  const ops = allOps(framed);
  const frame = ops.find((o) => o.css === 'rgb(0,255,255)');
  const main = ops.find((o) => o.css === 'rgb(0,0,0)' && o.w === 20);
  const fill = ops.find((o) => o.css === 'rgb(255,255,0)');
  assert.equal(frame.p, main.p, 'frame and main line share one path');
  assert.equal(fill.p, main.p);
  assert.deepEqual(
    [frame.w, frame.cap, frame.join, fill.w, fill.cap, fill.join],
    [60, 'round', 'round', 40, 'butt', 'round']
  );
  const sides = ops.filter((o) => o.w === 5 || o.w === 6);
  assert.deepEqual(
    sides.map((o) => o.dash),
    [
      [50, 20],
      [50, 20],
    ]
  );
  // Left line dashed from mode 2, right line from mode 3.
  const mode2 = allOps(
    lineScene(
      { dMode: 2, dWidth: 40, dLeftWidth: 5, dRightWidth: 6, dLeftColor: 1, dRightColor: 1, dLen: 50, dGap: 20 },
      L
    )
  );
  assert.deepEqual(
    mode2.map((o) => o.dash),
    [[50, 20], null]
  );
  // Box padding: widest part + 300.
  assert.deepEqual(ops[0].b, [-360, -360, 1360, 360]);
});

test('plain lines and areas written straight from coordinates match the full rule', () => {
  // Random polylines with curves: once drawn with a plain symbol, once with a symbol that needs
  // the full rule but adds nothing (a corner list on a line without corners, a border in a colour
  // the map lacks). The main commands must agree exactly.
  let seed = 7;
  const rand = () => (seed = (seed * 16807) % 2147483647) / 2147483647;
  const objects = [];
  for (let o = 0; o < 40; o++) {
    const items = [];
    const n = 2 + Math.floor(rand() * 12);
    for (let i = 0; i < n; i++) {
      const curve = i > 0 && i + 2 < n && rand() < 0.4;
      items.push([Math.floor(rand() * 4000 - 2000), Math.floor(rand() * 4000 - 2000), curve ? FX.CTL1 : 0, 0]);
    }
    objects.push(items);
  }
  const lineSym = plainLineSymbol({ width: 25, style: 1, frameColor: 2, frameWidth: 60, mainLen: 300, mainGap: 100 });
  const noCorners = [
    {
      type: EL.LINE,
      color: 1,
      width: 5,
      coords: [
        [0, 0],
        [10, 0],
      ],
    },
  ];
  const areaSym = { ...AREA0, hatchMode: 1 };
  const scene = (line, area) =>
    sceneOf({
      symbols: [{ number: 1, ...line }, { number: 2, ...area }, plainLineSymbol({ number: 3, color: 99, width: 5 })],
      objects: objects.flatMap((items) => [
        { symbol: 1, type: OBJ.LINE, items },
        { symbol: 2, type: OBJ.AREA, items },
      ]),
    });
  const plain = scene(lineSym, areaSym);
  const full = scene({ ...lineSym, corner: noCorners }, { ...areaSym, borderOn: 1, border: 3 });
  const strip = (sc) => allOps(sc).map((o) => [o.css, o.k, o.p.s, o.b, o.w, o.dash, o.off, o.clip ? o.clip.s : null]);
  assert.equal(allOps(plain).length, 40 * 4);
  assert.deepEqual(strip(plain), strip(full));
});

test('line caps and joins follow the line style', () => {
  const expect = [
    [0, 'butt', 'bevel'],
    [1, 'round', 'round'],
    [2, 'butt', 'bevel'],
    [3, 'round', 'round'],
    [4, 'butt', 'miter'],
    [6, 'butt', 'miter'],
  ];
  for (const [style, cap, join] of expect) {
    const op = lineScene({ width: 20, style }, [
      [0, 0],
      [10, 0],
    ])[0].ops[0];
    assert.deepEqual([op.cap, op.join], [cap, join], `style ${style}`);
  }
});

test('primary symbols sit centred in their share of the line; a dotted row has one at each end', () => {
  const cases = [
    [
      950,
      { mainLen: 400, mainGap: 100, numPrim: 1, minSym: 0 },
      [
        [237.5, 0],
        [712.5, 0],
      ],
    ],
    [100, { mainLen: 400, mainGap: 100, numPrim: 1, minSym: 0 }, [[50, 0]]],
    [100, { mainLen: 400, mainGap: 100, numPrim: 1, minSym: -1 }, []],
    [
      1000,
      { mainLen: 500, endLen: 250, mainGap: 0, numPrim: 2, primDist: 40, minSym: 0 },
      [
        [230, 0],
        [270, 0],
        [730, 0],
        [770, 0],
      ],
    ],
    [300, { mainLen: 0, mainGap: -5, numPrim: 1, minSym: -1 }, [[150, 0]]],
    [1000, { mainLen: 240, mainGap: 0, numPrim: 1, minSym: 0 }, [0, 250, 500, 750, 1000].map((x) => [x, 0])],
  ];
  for (const [len, sym, want] of cases) {
    const scene = lineScene({ ...sym, primary: [dot()] }, [
      [0, 0],
      [len, 0],
    ]);
    const got = allOps(scene).flatMap((o) => circleCentres(o.p.s));
    assert.deepEqual(got, want, JSON.stringify(sym));
  }
});

test('more than 20 000 symbols along one line are left out, the line stays', () => {
  const count = (mainLen, list) => {
    const ops = allOps(
      lineScene({ width: 10, mainLen, mainGap: 2, numPrim: 1, [list]: [dot(4)] }, [
        [0, 0],
        [100000, 0],
      ])
    );
    return [ops.filter((o) => o.k === 'f').length, ops.filter((o) => o.k === 's').length];
  };
  // 100 000 / 6 rounds to 16 667 groups; 100 000 / 4 to 25 000.
  assert.deepEqual(count(4, 'primary'), [16667, 1]);
  assert.deepEqual(count(2, 'primary'), [0, 1]);
  assert.deepEqual(count(4, 'secondary'), [16666, 1]);
  assert.deepEqual(count(2, 'secondary'), [0, 1]);
});

test('secondary, corner, start and end symbols', () => {
  const arrow = [
    {
      type: EL.LINE,
      color: 2,
      width: 4,
      coords: [
        [0, 0],
        [10, 0],
      ],
    },
  ];
  const scene = lineScene(
    {
      width: 10,
      mainLen: 200,
      mainGap: 50,
      distStart: 0,
      secondary: [dot(10, [[0, 0]], 3)],
      corner: arrow,
      start: [dot(30, [[0, 0]], 2)],
      end: [dot(40, [[0, 0]], 2)],
    },
    [
      [0, 0],
      [500, 0, 0, FY.CORNER],
      [500, 500],
    ]
  );
  const ops = allOps(scene);
  const yellow = ops.filter((o) => o.css === 'rgb(255,255,0)').flatMap((o) => circleCentres(o.p.s));
  // 1000 / 250 = 4 parts: secondaries at 250, 500, 750.
  assert.deepEqual(yellow, [
    [250, 0],
    [500, 0],
    [500, 250],
  ]);
  const blue = ops.filter((o) => o.css === 'rgb(0,255,255)');
  // Corner turned to the direction from the previous to the next point (45°).
  const cornerOp = blue.find((o) => o.k === 's');
  assert.equal(cornerOp.p.s, 'M500 0L507.1 7.1');
  assert.deepEqual([cornerOp.cap, cornerOp.join], ['butt', 'bevel']);
  const circles = blue.filter((o) => o.k === 'f').map((o) => circleCentres(o.p.s)[0]);
  assert.deepEqual(circles, [
    [0, 0],
    [500, 500],
  ]);
});

test('layers: last colour of the table first; unknown colours dropped', () => {
  const scene = sceneOf({
    symbols: [
      { number: 1, type: SYM.POINT, elements: [dot(20, [[0, 0]], 1)] },
      { number: 3, type: SYM.POINT, elements: [dot(20, [[0, 0]], 3), dot(20, [[0, 0]], 9)] },
    ],
    objects: [
      { symbol: 1, type: OBJ.POINT, items: [[0, 0]] },
      { symbol: 3, type: OBJ.POINT, items: [[5, 5]] },
      { symbol: 1, type: OBJ.POINT, items: [[9, 9]] },
    ],
  });
  assert.deepEqual(
    scene.map((l) => [l.css, l.order, l.ops.length]),
    [
      ['rgb(255,255,0)', 2, 1],
      ['rgb(0,0,0)', 0, 2],
    ]
  );
  assert.deepEqual(
    scene[1].ops.map((o) => circleCentres(o.p.s)[0]),
    [
      [0, 0],
      [9, 9],
    ]
  );
});

test('objects that draw nothing: hidden or missing symbols, mismatched kinds, empty circles', () => {
  const scene = sceneOf({
    symbols: [
      { number: 1, type: SYM.POINT, status: 2, elements: [dot()] },
      { number: 2, type: SYM.POINT, elements: [{ type: EL.CIRCLE, color: 1, width: 50, diam: 0, coords: [] }] },
      { number: 3, type: SYM.RECT, color: 1, width: 0 },
      { number: 4, type: SYM.POINT, elements: [{ type: 9, color: 1, coords: [[0, 0]] }] },
    ],
    objects: [
      { symbol: 1, type: OBJ.POINT, items: [[0, 0]] },
      { symbol: 5, type: OBJ.POINT, items: [[0, 0]] },
      {
        symbol: 2,
        type: OBJ.LINE,
        items: [
          [0, 0],
          [1, 1],
        ],
      },
      {
        symbol: 3,
        type: OBJ.RECT,
        items: [
          [0, 0],
          [1, 0],
          [1, 1],
        ],
      },
      { symbol: 4, type: OBJ.POINT, items: [[0, 0]] },
      { symbol: 2, type: OBJ.POINT, items: [[0, 0]] },
    ],
  });
  // Only the circle of no diameter remains, as a command with no path.
  assert.deepEqual(
    allOps(scene).map((o) => [o.k, o.p.s]),
    [['s', '']]
  );
});

test('point symbols turn with the object even when not rotatable; rectangles are closed strokes', () => {
  const scene = sceneOf({
    symbols: [
      {
        number: 1,
        type: SYM.POINT,
        rotatable: false,
        elements: [
          {
            type: EL.AREA,
            color: 1,
            coords: [
              [0, 0],
              [100, 0],
              [0, 50],
            ],
          },
        ],
      },
      { number: 2, type: SYM.RECT, color: 2, width: 30 },
    ],
    objects: [
      { symbol: 1, type: OBJ.POINT, angle: 90, items: [[1000, 0]] },
      {
        symbol: 2,
        type: OBJ.RECT,
        items: [
          [0, 0],
          [100, 0],
          [100, 50],
          [0, 50],
        ],
      },
    ],
  });
  const ops = allOps(scene);
  assert.equal(ops.find((o) => o.k === 'f').p.s, 'M1000 0L1000 100L950 0Z');
  const rect = ops.find((o) => o.k === 's');
  assert.deepEqual(
    [rect.p.s, rect.w, rect.cap, rect.join, rect.b],
    ['M0 0L100 0L100 50L0 50Z', 30, 'butt', 'miter', [-30, -30, 130, 80]]
  );
});

const AREA0 = {
  type: SYM.AREA,
  border: 0,
  fillColor: 1,
  hatchMode: 0,
  hatchColor: 2,
  hatchWidth: 5,
  hatchDist: 100,
  hatchAngle1: 0,
  hatchAngle2: 900,
  fillOn: 1,
  borderOn: 0,
  structMode: 0,
  structW: 0,
  structH: 0,
  structAngle: 0,
};
const areaScene = (sym, items, extraSymbols = [], angle = 0) =>
  sceneOf({
    symbols: [{ ...AREA0, number: 1, ...sym }, ...extraSymbols],
    objects: [{ symbol: 1, type: OBJ.AREA, angle, items }],
  });
const SQUARE = [
  [0, 0],
  [400, 0],
  [400, 400],
  [0, 400],
];

test('areas: fill with holes, cross hatching sharing the clip, borders', () => {
  const scene = areaScene(
    { hatchMode: 2, borderOn: 1, border: 7 },
    [...SQUARE, [100, 100, 0, FY.HOLE], [200, 100], [200, 200]],
    [plainLineSymbol({ number: 7, color: 3, width: 10 })]
  );
  const ops = allOps(scene);
  const fill = ops.find((o) => o.k === 'f');
  assert.equal(fill.p.s, 'M0 0L400 0L400 400L0 400ZM100 100L200 100L200 200Z');
  assert.deepEqual(fill.b, [-100, -100, 500, 500]);
  const hatch = ops.find((o) => o.css === 'rgb(0,255,255)');
  assert.equal(hatch.clip, fill.p, 'hatching is clipped by the area path itself');
  assert.deepEqual([hatch.w, hatch.cap, hatch.join], [5, 'butt', 'bevel']);
  // Box 600 x 600: r = 424.3; lines a whole number of spacings (100) from the map
  // origin, from the centre's cross position (200) out past r either way: 11 per
  // angle, two angles in one command.
  const moves = [...hatch.p.s.matchAll(/M(-?[\d.]+) (-?[\d.]+)L(-?[\d.]+) (-?[\d.]+)/g)].map((m) =>
    m.slice(1).map(Number)
  );
  assert.equal(moves.length, 22);
  const horizontal = moves.filter(([, y0, , y1]) => y0 === y1).map(([, y]) => y);
  const vertical = moves.filter(([x0, , x1]) => x0 === x1).map(([x]) => x);
  const steps = [...Array(11).keys()].map((i) => -300 + 100 * i);
  assert.deepEqual(horizontal, steps);
  assert.deepEqual(
    vertical,
    steps.map((v) => 400 - v)
  );
  const border = ops.filter((o) => o.css === 'rgb(255,255,0)');
  assert.deepEqual(
    border.map((o) => o.p.s),
    ['M0 0L400 0L400 400L0 400L0 0', 'M100 100L200 100L200 200L100 100']
  );
});

test('rotatable area symbols add the object angle to hatch and structure angles', () => {
  const angleOf = (rotatable) => {
    const op = allOps(areaScene({ hatchMode: 1, hatchAngle1: 0, rotatable }, SQUARE, [], 90)).find((o) => o.k === 's');
    const [, x0, y0, x1, y1] = /M(-?[\d.]+) (-?[\d.]+)L(-?[\d.]+) (-?[\d.]+)/.exec(op.p.s).map(Number);
    return Math.round((Math.atan2(y1 - y0, x1 - x0) * 180) / Math.PI);
  };
  assert.equal(angleOf(false), 0);
  assert.equal(angleOf(true), 90);
});

test('structures: shifted rows from the map origin, one path per group, 20 000-cell cap', () => {
  const pattern = [
    dot(10, [[0, 0]], 3),
    {
      type: EL.LINE,
      color: 2,
      width: 3,
      coords: [
        [0, 0],
        [5, 0],
      ],
    },
    { type: EL.CIRCLE, color: 2, width: 4, diam: 8, coords: [] },
  ];
  const scene = areaScene({ structMode: 2, structW: 100, structH: 100, pattern }, [
    [-200, -200],
    [200, -200],
    [200, 200],
    [-200, 200],
  ]);
  const ops = allOps(scene);
  const fill = ops.find((o) => o.css === 'rgb(0,0,0)');
  const dots = ops.filter((o) => o.css === 'rgb(255,255,0)');
  assert.equal(dots.length, 1, 'all cells in one path');
  assert.equal(dots[0].clip, fill.p);
  const centres = circleCentres(dots[0].p.s);
  for (const [x, y] of centres) {
    const row = Math.round(y / 100);
    const expectShift = Math.abs(row) % 2 === 1 ? 50 : 0;
    assert.equal((((x - expectShift) % 100) + 100) % 100, 0, `row ${row} x ${x}`);
  }
  assert.ok(centres.some(([, y]) => y === -100) && centres.some(([x, y]) => y === -100 && x === -50));
  const blue = ops.filter((o) => o.css === 'rgb(0,255,255)');
  assert.deepEqual(
    blue.map((o) => [o.k, o.w, o.cap, o.join]),
    [
      ['s', 3, 'round', 'round'],
      ['s', 4, 'round', 'round'],
    ]
  );

  // 0.1 mm cells over a 2 m sheet: far over the cap, so only fill, hatch and border stay.
  const huge = areaScene(
    { structMode: 1, structW: 10, structH: 10, pattern, hatchMode: 1, borderOn: 1, border: 7 },
    [
      [0, 0],
      [200000, 0],
      [200000, 200000],
    ],
    [plainLineSymbol({ number: 7, color: 1, width: 10 })]
  );
  assert.deepEqual(
    allOps(huge).map((o) => [o.css, o.k]),
    [
      ['rgb(0,255,255)', 's'],
      ['rgb(0,0,0)', 'f'],
      ['rgb(0,0,0)', 's'],
    ]
  );
});

test('hatching that would need more than 20 000 lines is left out, the fill stays', () => {
  // A 2 m square: diagonal about 283 000 units. Spacing 15 needs about 18 900 lines, spacing 14 over 20 000.
  const big = [
    [0, 0],
    [200000, 0],
    [200000, 200000],
    [0, 200000],
  ];
  const kinds = (hatchDist) => allOps(areaScene({ hatchMode: 2, hatchDist }, big)).map((o) => o.k);
  assert.deepEqual(kinds(15), ['s', 'f']);
  assert.deepEqual(kinds(14), ['f']);
});

const TEXT0 = { type: SYM.TEXT, font: '', color: 1, size: 80, weight: 700, italic: 0, align: 0, lineSpacing: 100 };
const textOp = (sym, obj) =>
  allOps(
    sceneOf({
      symbols: [{ ...TEXT0, number: 1, ...sym }],
      objects: [{ symbol: 1, type: OBJ.TEXT, items: [[1000, 2000]], text: 'Ab', ...obj }],
    })
  )[0];

test('text commands: font text, lines, spacing, anchors and rotation', () => {
  const px = 282.2224;
  const op = textOp({}, { text: 'Yksi\r\nKaksi\nKolme', angle: 30 });
  assert.equal(op.font, 'bold 282.2224px "Arial", Arial, sans-serif');
  assert.deepEqual(op.lines, ['Yksi', 'Kaksi', 'Kolme']);
  assert.deepEqual([op.x, op.y, op.align, op.spacing], [1000, 2000, 'left', px]);
  assert.ok(Math.abs(op.a + Math.PI / 6) < 1e-12);
  assert.deepEqual(op.b, [1000 - 5 * px, 2000 - 3 * px, 1000 + 5 * px, 2000 + 2 * px]);
  assert.equal(
    textOp({ italic: 1, weight: 400, font: 'Times "New"' }).font,
    'italic 282.2224px "Times \\"New\\"", Arial, sans-serif'
  );
  for (const [lineSpacing, factor] of [
    [30, 1.2],
    [500, 1.2],
    [50, 0.5],
    [400, 4],
    [150, 1.5],
  ]) {
    assert.ok(Math.abs(textOp({ lineSpacing }).spacing - factor * px) < 1e-9, `spacing ${lineSpacing}`);
  }
  const anchors = [
    [{ align: 1 }, {}, 'center', 1000, 2000],
    [{ align: 2 | 8 }, {}, 'right', 1000, 2000 - 0.85 * px],
    [{ align: 4, lineSpacing: 100 }, { text: 'a\nb\nc' }, 'left', 1000, 2000 - (px / 2 - px)],
    [
      { align: 1 },
      {
        type: OBJ.FTEXT,
        items: [
          [0, 0],
          [600, 300],
        ],
      },
      'center',
      300,
      300 - 0.85 * px,
    ],
    [
      { align: 2 },
      {
        type: OBJ.FTEXT,
        items: [
          [0, 0],
          [600, 300],
        ],
      },
      'right',
      600,
      300 - 0.85 * px,
    ],
    [{ align: 8 }, { type: OBJ.FTEXT, items: [[0, 0]] }, 'left', 0, -0.85 * px],
  ];
  for (const [sym, obj, align, x, y] of anchors) {
    const t = textOp(sym, obj);
    assert.equal(t.align, align);
    assert.ok(Math.abs(t.x - x) < 1e-9 && Math.abs(t.y - y) < 1e-9, `${JSON.stringify(sym)} ${t.x},${t.y}`);
  }
  const none = sceneOf({
    symbols: [{ ...TEXT0, number: 1 }],
    objects: [{ symbol: 1, type: OBJ.TEXT, items: [[0, 0]] }],
  });
  assert.deepEqual(none, []);
});

test('text along a line uses the first ring and the alignment number', () => {
  const scene = sceneOf({
    symbols: [{ number: 1, type: SYM.LINETEXT, font: 'Verdana', color: 2, size: 100, weight: 400, align: 2 }],
    objects: [
      {
        symbol: 1,
        type: OBJ.LINETEXT,
        text: 'Oja',
        items: [
          [0, 0],
          [1000, 0],
          [2000, 50, 0, FY.HOLE],
        ],
      },
    ],
  });
  const [op] = allOps(scene);
  const px = 352.778;
  assert.deepEqual(
    [op.k, op.text, op.align, op.pts, op.font],
    [
      'lt',
      'Oja',
      2,
      [
        [0, 0],
        [1000, 0],
      ],
      '352.778px "Verdana", Arial, sans-serif',
    ]
  );
  assert.deepEqual(op.b, [-2 * px, -2 * px, 1000 + 2 * px, 2 * px]);
});

// ---- SVG ----

const fixedMeasure = (font, text) => [...text].length * 100;

test('sceneToSvg: empty scene, culling at the rectangle edge, stroke floor and dashes', () => {
  assert.equal(sceneToSvg([], [0, 0, 1, 1], fixedMeasure), '');
  const p = { s: 'M0 0L10 0', path: null };
  const scene = [
    {
      css: 'rgb(1,2,3)',
      order: 0,
      ops: [
        { k: 's', p, w: 1, cap: 'butt', join: 'miter', dash: [12.345, 5], off: 3.333, b: [100, 0, 110, 10] },
        { k: 's', p, w: 7.5, cap: 'round', join: 'round', dash: null, b: [-50, -50, -1, -1] },
        { k: 'f', p, b: [101, 0, 120, 10] },
      ],
    },
  ];
  assert.equal(
    sceneToSvg(scene, [0, 0, 100, 100], fixedMeasure),
    '<g fill="rgb(1,2,3)" stroke="none">' +
      '<path fill="none" stroke="rgb(1,2,3)" stroke-width="2" stroke-linecap="butt" stroke-linejoin="miter" stroke-dasharray="12.35 5" stroke-dashoffset="3.33" d="M0 0L10 0"/>' +
      '</g>'
  );
  assert.equal(
    sceneToSvg(scene, [-1, -1, 0, 0], fixedMeasure),
    '<g fill="rgb(1,2,3)" stroke="none"><path fill="none" stroke="rgb(1,2,3)" stroke-width="7.5" stroke-linecap="round" stroke-linejoin="round" d="M0 0L10 0"/></g>'
  );
});

test('sceneToSvg: shared clip paths are written once per call, with the prefix', () => {
  const pattern = [dot(10, [[0, 0]], 3)];
  const scene = areaScene({ hatchMode: 1, structMode: 1, structW: 100, structH: 100, pattern }, SQUARE);
  const svg = sceneToSvg(scene, [-1000, -1000, 1000, 1000], fixedMeasure, 'k');
  assert.equal(svg.match(/<clipPath /g).length, 1);
  assert.ok(svg.includes('<clipPath id="k0"><path clip-rule="evenodd" d="M0 0L400 0L400 400L0 400Z"/></clipPath>'));
  assert.equal(svg.match(/clip-path="url\(#k0\)"/g).length, 2);
  const twice = sceneToSvg(scene, [-1000, -1000, 1000, 1000], fixedMeasure);
  assert.ok(twice.includes('id="m0"') && !twice.includes('id="m1"'), 'ids restart with every call');
});

test('sceneToSvg: text lines, escaping and text along a line', () => {
  const scene = sceneOf({
    symbols: [
      { ...TEXT0, number: 1, font: 'A"&<b>', align: 1 },
      { number: 2, type: SYM.LINETEXT, font: 'Verdana', color: 2, size: 100, weight: 400, align: 1 },
    ],
    objects: [
      { symbol: 1, type: OBJ.TEXT, angle: 90, items: [[10, 20]], text: 'a<b\nc&d\n"e"' },
      {
        symbol: 2,
        type: OBJ.LINETEXT,
        text: 'xy',
        items: [
          [0, 0],
          [0, 1000],
        ],
      },
    ],
  });
  const svg = sceneToSvg(scene, [-5000, -5000, 5000, 5000], fixedMeasure);
  const s = 282.22;
  const font = 'bold 282.2224px &quot;A\\&quot;&amp;&lt;b&gt;&quot;, Arial, sans-serif';
  const texts = [
    ['a&lt;b', 0],
    ['c&amp;d', s],
    ['&quot;e&quot;', 2 * 282.2224],
  ].map(
    ([t, d]) =>
      `<text transform="translate(10 20) scale(1 -1) rotate(-90) translate(0 ${Math.round(d * 100) / 100})" style="font:${font}" text-anchor="middle">${t}</text>`
  );
  assert.ok(svg.includes(texts.join('')), svg);
  // Centred: (1000 - 200) / 2 = 400 from the start; characters centred at 450 and 550.
  assert.ok(
    svg.includes(
      '<text transform="translate(0 450) rotate(90) scale(1 -1)" style="font:352.778px &quot;Verdana&quot;, Arial, sans-serif" text-anchor="middle">x</text>' +
        '<text transform="translate(0 550) rotate(90) scale(1 -1)" style="font:352.778px &quot;Verdana&quot;, Arial, sans-serif" text-anchor="middle">y</text>'
    ),
    svg
  );
});

test('text along a line: start by alignment, characters past the end dropped', () => {
  const make = (align, len, text) => [
    {
      css: '#000',
      order: 0,
      ops: [
        {
          k: 'lt',
          pts: [
            [0, 0],
            [len, 0],
          ],
          text,
          font: 'f',
          align,
          b: [0, 0, len, 0],
        },
      ],
    },
  ];
  const xs = (svg) => [...svg.matchAll(/translate\((-?[\d.]+) /g)].map((m) => Number(m[1]));
  assert.deepEqual(xs(sceneToSvg(make(0, 1000, 'abc'), [0, 0, 1, 1], fixedMeasure)), [50, 150, 250]);
  assert.deepEqual(xs(sceneToSvg(make(1, 1000, 'abc'), [0, 0, 1, 1], fixedMeasure)), [400, 500, 600]);
  assert.deepEqual(xs(sceneToSvg(make(2, 1000, 'abc'), [0, 0, 1, 1], fixedMeasure)), [750, 850, 950]);
  // 250-unit line, left aligned: characters starting at 0, 100 and 200 are drawn, the one at 300 is not.
  assert.deepEqual(xs(sceneToSvg(make(0, 250, 'abcd'), [0, 0, 1, 1], fixedMeasure)), [50, 150, 250]);
});
