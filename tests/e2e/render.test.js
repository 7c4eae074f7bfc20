// The canvas painter in Chromium: white background, culling, the half-pixel line
// floor, texts, and whole maps compared with independent reference renderings.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { PNG } = require('pngjs');
const { openPageServer } = require('../support/browser.js');
const { HAVE_REFDATA, SKIP_REASON, refPath } = require('../support/refdata.js');

const RESULTS = path.resolve(__dirname, '..', '..', 'test-results');
let server;
let page;

before(async () => {
  server = await openPageServer();
  page = await server.browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  // Any page of the server's origin will do; the modules are loaded into it.
  await page.goto(server.base + 'ocd.js');
  await page.setContent('<!doctype html><meta charset="utf-8"><body></body>');
  await page.addScriptTag({ url: server.base + 'ocd.js' });
  await page.addScriptTag({ url: server.base + 'render.js' });
  await page.evaluate(() => {
    // Renders a scene on a new canvas and returns its RGBA bytes as base64.
    window.canvasShot = (ctx) => {
      const data = ctx.getImageData(0, 0, ctx.canvas.width, ctx.canvas.height).data;
      let bin = '';
      for (let i = 0; i < data.length; i += 0x8000)
        bin += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
      return { width: ctx.canvas.width, height: ctx.canvas.height, rgba: btoa(bin) };
    };
    window.paint = (scene, view) => {
      const c = document.createElement('canvas');
      c.width = Math.round(view.w * (view.dpr || 1));
      c.height = Math.round(view.h * (view.dpr || 1));
      const ctx = c.getContext('2d');
      ctx.fillStyle = '#f00';
      ctx.fillRect(0, 0, c.width, c.height);
      window.NRender.renderScene(ctx, scene, view);
      const t = ctx.getTransform();
      const data = ctx.getImageData(0, 0, c.width, c.height).data;
      let bin = '';
      for (let i = 0; i < data.length; i += 0x8000)
        bin += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
      return {
        width: c.width,
        height: c.height,
        rgba: btoa(bin),
        identity: t.isIdentity,
        dash: ctx.getLineDash().length,
      };
    };
  });
  assert.deepEqual(errors, []);
  assert.equal(await page.evaluate(() => typeof window.NRender.renderScene), 'function');
});

after(async () => {
  await server?.close();
});

function decode(shot) {
  return { width: shot.width, height: shot.height, data: Buffer.from(shot.rgba, 'base64') };
}

function pixel(img, x, y) {
  const i = (y * img.width + x) * 4;
  return [img.data[i], img.data[i + 1], img.data[i + 2], img.data[i + 3]];
}

const isWhite = (p) => p[0] === 255 && p[1] === 255 && p[2] === 255;
const inked = (img) => {
  let n = 0;
  for (let y = 0; y < img.height; y++) for (let x = 0; x < img.width; x++) if (!isWhite(pixel(img, x, y))) n++;
  return n;
};

const square = (x0, y0, x1, y1) => ({ s: `M${x0} ${y0}L${x1} ${y0}L${x1} ${y1}L${x0} ${y1}Z`, path: null });

test('an empty scene paints the whole view white and leaves the context reset', async () => {
  const shot = await page.evaluate(() => window.paint([], { cx: 0, cy: 0, z: 1, w: 30, h: 20, dpr: 2 }));
  const img = decode(shot);
  assert.deepEqual([img.width, img.height], [60, 40]);
  assert.equal(inked(img), 0);
  assert.deepEqual([shot.identity, shot.dash], [true, 0]);
});

test('commands are culled by their boxes; a box touching the view edge is drawn', async () => {
  // View: 100 x 100 px at zoom 1 around (0, 0): map x and y from -50 to 50.
  const result = await page.evaluate(
    ({ ops }) => {
      const scene = [{ css: 'rgb(0,0,0)', order: 0, ops }];
      const shot = window.paint(scene, { cx: 0, cy: 0, z: 1, w: 100, h: 100, dpr: 1 });
      return { shot, made: ops.map((op) => op.p.path !== null) };
    },
    {
      ops: [
        // Paints the left half, but its box lies 1 unit right of the view: skipped.
        { k: 'f', p: square(-50, -50, 0, 50), b: [51, -10, 60, 10] },
        // Paints the top-right quarter; its box touches the right edge: drawn.
        { k: 'f', p: square(0, 0, 50, 50), b: [50, -10, 60, 10] },
        // Outside below.
        { k: 's', p: square(0, -50, 50, 0), w: 5, cap: 'butt', join: 'miter', dash: null, b: [0, -70, 50, -51] },
      ],
    }
  );
  assert.deepEqual(result.made, [false, true, false], 'paths are made only for commands in view');
  const img = decode(result.shot);
  assert.ok(isWhite(pixel(img, 25, 75)), 'culled fill left no ink');
  assert.ok(isWhite(pixel(img, 75, 75)), 'culled stroke left no ink');
  assert.deepEqual(pixel(img, 75, 25), [0, 0, 0, 255], 'y up: the top-right quarter is filled');
});

test('lines are at least half a CSS pixel wide on screen', async () => {
  const widths = await page.evaluate(() => {
    const seen = [];
    const ctx = document.createElement('canvas').getContext('2d');
    const stroke = ctx.stroke.bind(ctx);
    ctx.stroke = (p) => {
      seen.push(ctx.lineWidth);
      stroke(p);
    };
    const op = (w) => ({
      k: 's',
      p: { s: 'M-100 0L100 0', path: null },
      w,
      cap: 'butt',
      join: 'miter',
      dash: null,
      b: [-100, -1, 100, 1],
    });
    const scene = [{ css: '#000', order: 0, ops: [op(1), op(20)] }];
    window.NRender.renderScene(ctx, scene, { cx: 0, cy: 0, z: 0.1, w: 50, h: 50, dpr: 1 });
    return seen;
  });
  assert.deepEqual(widths, [5, 20]);
  // At device pixel ratio 4 a floored line covers about 2 device pixels across.
  const shot = await page.evaluate(() => {
    const op = {
      k: 's',
      p: { s: 'M-1000 0L1000 0', path: null },
      w: 1,
      cap: 'butt',
      join: 'miter',
      dash: null,
      b: [-1000, -1, 1000, 1],
    };
    return window.paint([{ css: '#000', order: 0, ops: [op] }], { cx: 0, cy: 0, z: 0.1, w: 40, h: 40, dpr: 4 });
  });
  const img = decode(shot);
  let dark = 0;
  for (let y = 0; y < img.height; y++) dark += 255 - pixel(img, 80, y)[0];
  assert.ok(Math.abs(dark / 255 - 2) < 0.3, `ink across the line: ${dark / 255} device pixels`);
});

// Hatching and structure lines are drawn in parts: those well inside their area
// without the clip. The picture must match drawing every line through the clip.
test('clipped lines paint only inside their area, as drawn through the clip', async () => {
  const views = [0.2, 1.3];
  const shots = await page.evaluate((zooms) => {
    // A concave area with a hole, as the scene builder writes it.
    const area = {
      s: 'M-1000 -1000L1000 -1000L1000 1000L0 150L-1000 1000ZM-600 -600L-150 -600L-150 -150L-600 -150Z',
      path: null,
    };
    const lines = (angle, dist, len) => {
      const c = Math.cos(angle),
        s = Math.sin(angle);
      let t = '';
      for (let d = -1500; d <= 1500; d += dist) {
        t += `M${-s * d - c * len} ${c * d - s * len}L${-s * d + c * len} ${c * d + s * len}`;
      }
      return t;
    };
    let grid = '';
    for (let x = -1000; x < 1000; x += 90)
      for (let y = -1000; y < 1000; y += 70) grid += `M${x} ${y}L${x + 50} ${y + 20}`;
    const b = [-1100, -1100, 1100, 1100];
    const ops = [
      {
        k: 's',
        p: { s: lines(0.5, 45, 1500) + lines(2.1, 45, 1500) },
        w: 12,
        cap: 'butt',
        join: 'bevel',
        dash: null,
        b,
        clip: area,
      },
      { k: 's', p: { s: grid }, w: 15, cap: 'round', join: 'round', dash: null, b, clip: area },
    ];
    const out = [];
    for (const z of zooms) {
      const view = { cx: 0, cy: 0, z, w: 300, h: 300, dpr: 1 };
      const drawn = window.paint([{ css: '#000', order: 0, ops }], view);
      // The same lines, each command through the canvas clip.
      const c = document.createElement('canvas');
      c.width = c.height = 300;
      const ctx = c.getContext('2d');
      ctx.fillStyle = '#fff';
      ctx.fillRect(0, 0, 300, 300);
      ctx.setTransform(z, 0, 0, -z, 150, 150);
      for (const op of ops) {
        ctx.save();
        ctx.clip(new Path2D(area.s), 'evenodd');
        ctx.lineWidth = Math.max(op.w, 0.5 / z);
        ctx.lineCap = op.cap;
        ctx.lineJoin = op.join;
        ctx.stroke(new Path2D(op.p.s));
        ctx.restore();
      }
      const reference = window.canvasShot(ctx);
      // The area itself, to tell where no ink may be.
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.fillStyle = '#fff';
      ctx.fillRect(0, 0, 300, 300);
      ctx.setTransform(z, 0, 0, -z, 150, 150);
      ctx.fillStyle = '#000';
      ctx.fill(new Path2D(area.s), 'evenodd');
      out.push({ drawn, reference, area: window.canvasShot(ctx) });
    }
    return out;
  }, views);
  for (const [i, shot] of shots.entries()) {
    const drawn = decode(shot.drawn);
    const reference = decode(shot.reference);
    const area = decode(shot.area);
    // Pixels two or more pixels away from the area may hold no ink.
    const away = (x, y) => {
      for (let j = Math.max(0, y - 2); j <= Math.min(299, y + 2); j++) {
        for (let k = Math.max(0, x - 2); k <= Math.min(299, x + 2); k++) if (!isWhite(pixel(area, k, j))) return false;
      }
      return true;
    };
    let stray = 0;
    let far = 0;
    for (let y = 0; y < 300; y++) {
      for (let x = 0; x < 300; x++) {
        const a = pixel(drawn, x, y);
        if (!isWhite(a) && away(x, y)) stray++;
        if (Math.abs(a[0] - pixel(reference, x, y)[0]) > 64) far++;
      }
    }
    const ink = inked(reference);
    assert.ok(ink > 5000, `zoom ${views[i]}: the lines are drawn (${ink} pixels)`);
    assert.equal(stray, 0, `zoom ${views[i]}: no ink outside the area or in its hole`);
    assert.ok(far <= ink * 0.01, `zoom ${views[i]}: ${far} of ${ink} pixels differ clearly`);
    assert.ok(
      Math.abs(inked(drawn) - ink) <= ink * 0.01,
      `zoom ${views[i]}: ${inked(drawn)} pixels inked, ${ink} through the clip`
    );
  }
});

test('texts stand upright, align at their anchor and follow their line', async () => {
  const font = '40px Arial, sans-serif';
  const box = [-1000, -1000, 1000, 1000];
  const cases = [
    // [op, region that must hold ink, region that must not] in pixels of a 200 x 200 view at zoom 1 around (0, 0).
    [
      { k: 't', lines: ['HH'], x: 0, y: 0, font, align: 'left', spacing: 40, a: 0, b: box },
      [105, 75, 150, 99],
      [40, 75, 95, 99],
    ],
    [
      { k: 't', lines: ['HH'], x: 0, y: 0, font, align: 'right', spacing: 40, a: 0, b: box },
      [50, 75, 95, 99],
      [105, 75, 150, 99],
    ],
    [
      { k: 't', lines: ['H', 'H'], x: 0, y: 50, font, align: 'left', spacing: 60, a: 0, b: box },
      [102, 85, 125, 109],
      [102, 53, 125, 78],
    ],
    // Turned 90° counter-clockwise: the text runs upwards from the anchor.
    [
      { k: 't', lines: ['HHH'], x: 0, y: 0, font, align: 'left', spacing: 40, a: -Math.PI / 2, b: box },
      [75, 20, 99, 95],
      [105, 75, 190, 99],
    ],
    [
      {
        k: 'lt',
        pts: [
          [-90, -60],
          [90, -60],
        ],
        text: 'HHHH',
        font,
        align: 1,
        b: box,
      },
      [60, 132, 140, 159],
      [60, 60, 140, 120],
    ],
  ];
  for (const [op, inkRect, blankRect] of cases) {
    const img = decode(
      await page.evaluate(
        (op) => window.paint([{ css: '#000', order: 0, ops: [op] }], { cx: 0, cy: 0, z: 1, w: 200, h: 200, dpr: 1 }),
        op
      )
    );
    const count = ([x0, y0, x1, y1]) => {
      let n = 0;
      for (let y = y0; y <= y1; y++) for (let x = x0; x <= x1; x++) if (!isWhite(pixel(img, x, y))) n++;
      return n;
    };
    assert.ok(count(inkRect) > 40, `${op.k} ${op.align}: ink in ${inkRect}`);
    assert.equal(count(blankRect), 0, `${op.k} ${op.align}: nothing in ${blankRect}`);
  }
});

// ---- reference renderings ----

// "-16,27,35,-20" is left, top, right, bottom in millimetres; y up.
function readOracle(name) {
  const lines = fs
    .readFileSync(refPath('ocd', 'oracles', name), 'utf8')
    .replace(/^\uFEFF/, '')
    .split(/\r?\n/);
  const [l, t, r, b] = lines[2].split(',').map(Number);
  const [w, h] = lines[3].split(',').map(Number);
  return { ocd: 'v9_' + lines[0].trim().replace(/ /g, '_'), png: lines[1].trim(), rect: { l, t, r, b }, w, h };
}

// Ink = visibly darker than white; transparent oracle pixels count as white.
function inkMask(img) {
  const mask = new Uint8Array(img.width * img.height);
  for (let i = 0; i < mask.length; i++) {
    const a = img.data[i * 4 + 3] / 255;
    let sum = 0;
    for (let c = 0; c < 3; c++) sum += img.data[i * 4 + c] * a + 255 * (1 - a);
    mask[i] = 765 - sum > 90 ? 1 : 0;
  }
  return mask;
}

// Share of the ink in `a` that has ink in `b` within r pixels.
function coveredShare(a, b, width, height, r) {
  // Summed-area table of b for box look-ups.
  const W = width + 1;
  const sat = new Int32Array(W * (height + 1));
  for (let y = 0; y < height; y++) {
    let row = 0;
    for (let x = 0; x < width; x++) {
      row += b[y * width + x];
      sat[(y + 1) * W + x + 1] = sat[y * W + x + 1] + row;
    }
  }
  let total = 0;
  let hit = 0;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      if (!a[y * width + x]) continue;
      total++;
      const x0 = Math.max(0, x - r),
        x1 = Math.min(width, x + r + 1);
      const y0 = Math.max(0, y - r),
        y1 = Math.min(height, y + r + 1);
      if (sat[y1 * W + x1] - sat[y0 * W + x1] - sat[y1 * W + x0] + sat[y0 * W + x0] > 0) hit++;
    }
  }
  return total ? hit / total : 1;
}

// Cells of `cell` pixels where `a` has at least `minInk` ink pixels but `b`, grown
// by r pixels, covers less than a quarter as many: something missing or out of place.
// Returns the bad cells and the number of cells with ink.
function badCells(a, b, width, height, r, cell, minInk) {
  const near = dilate(b, width, height, r);
  const bad = [];
  let inkedCells = 0;
  for (let cy = 0; cy < height; cy += cell) {
    for (let cx = 0; cx < width; cx += cell) {
      let ink = 0;
      let hit = 0;
      for (let y = cy; y < Math.min(height, cy + cell); y++) {
        for (let x = cx; x < Math.min(width, cx + cell); x++) {
          ink += a[y * width + x];
          hit += near[y * width + x];
        }
      }
      if (ink >= minInk) inkedCells++;
      if (ink >= minInk && hit < ink / 4) bad.push([cx, cy]);
    }
  }
  return { bad, inkedCells };
}

function dilate(m, width, height, r) {
  const W = width + 1;
  const sat = new Int32Array(W * (height + 1));
  for (let y = 0; y < height; y++) {
    let row = 0;
    for (let x = 0; x < width; x++) {
      row += m[y * width + x];
      sat[(y + 1) * W + x + 1] = sat[y * W + x + 1] + row;
    }
  }
  const out = new Uint8Array(width * height);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const x0 = Math.max(0, x - r),
        x1 = Math.min(width, x + r + 1);
      const y0 = Math.max(0, y - r),
        y1 = Math.min(height, y + r + 1);
      out[y * width + x] = sat[y1 * W + x1] - sat[y0 * W + x1] - sat[y1 * W + x0] + sat[y0 * W + x0] > 0 ? 1 : 0;
    }
  }
  return out;
}

// Shift of b against a (pixels, searched along x, then along y) that overlays most ink.
function bestOffset(a, b, width, height, max) {
  const overlap = (dx, dy) => {
    let n = 0;
    for (let y = Math.max(0, dy); y < Math.min(height, height + dy); y++) {
      const ra = y * width;
      const rb = (y - dy) * width - dx;
      for (let x = Math.max(0, dx); x < Math.min(width, width + dx); x++) n += a[ra + x] & b[rb + x];
    }
    return n;
  };
  const best = (f) => {
    let at = 0;
    let most = -1;
    for (let d = -max; d <= max; d++) {
      const v = f(d);
      if (v > most || (v === most && Math.abs(d) < Math.abs(at))) [at, most] = [d, v];
    }
    return at;
  };
  const dx = best((d) => overlap(d, 0));
  const dy = best((d) => overlap(dx, d));
  return [dx, dy];
}

function compare(oracle, ours, r) {
  const a = inkMask(oracle);
  const b = inkMask(ours);
  const { width, height } = oracle;
  return {
    recall: coveredShare(a, b, width, height, r),
    precision: coveredShare(b, a, width, height, r),
    missing: badCells(a, b, width, height, r, 24, 20),
    extra: badCells(b, a, width, height, r, 24, 20),
    offset: bestOffset(a, b, width, height, 12),
  };
}

function problems(score) {
  const out = [];
  const share = (cells) => cells.bad.length / Math.max(1, cells.inkedCells);
  if (score.offset.some((d) => Math.abs(d) > 2)) out.push(`drawn ${score.offset} pixels off`);
  if (score.recall < MIN_SHARE) out.push(`only ${score.recall.toFixed(3)} of the oracle's ink is matched`);
  if (share(score.missing) > MAX_BAD_CELLS)
    out.push(`${score.missing.bad.length} of ${score.missing.inkedCells} cells miss ink`);
  if (score.precision < MIN_SHARE) out.push(`only ${score.precision.toFixed(3)} of our ink is matched`);
  if (share(score.extra) > MAX_BAD_CELLS)
    out.push(`${score.extra.bad.length} of ${score.extra.inkedCells} cells have extra ink`);
  return out;
}

// Oracle | ours | overlay (red: only the oracle has ink, blue: only ours, black: both).
function sideBySide(oracle, ours, file) {
  const { width, height } = oracle;
  const out = new PNG({ width: width * 3, height });
  const a = inkMask(oracle);
  const b = inkMask(ours);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 4;
      const put = (col, rgb) => {
        const o = (y * width * 3 + col * width + x) * 4;
        out.data[o] = rgb[0];
        out.data[o + 1] = rgb[1];
        out.data[o + 2] = rgb[2];
        out.data[o + 3] = 255;
      };
      const alpha = oracle.data[i + 3] / 255;
      put(
        0,
        [0, 1, 2].map((c) => Math.round(oracle.data[i + c] * alpha + 255 * (1 - alpha)))
      );
      put(1, [ours.data[i], ours.data[i + 1], ours.data[i + 2]]);
      const k = y * width + x;
      put(2, a[k] && b[k] ? [0, 0, 0] : a[k] ? [230, 0, 0] : b[k] ? [0, 90, 255] : [255, 255, 255]);
    }
  }
  fs.mkdirSync(RESULTS, { recursive: true });
  fs.writeFileSync(path.join(RESULTS, file), PNG.sync.write(out));
}

async function renderOracleView(sample, { shiftPx = 0, dropType = null } = {}) {
  const bytes = fs.readFileSync(refPath('ocd', sample.ocd)).toString('base64');
  const { l, t, r, b } = sample.rect;
  // Millimetres to map units (1/100 mm); zoom in CSS pixels per map unit.
  const view = {
    cx: ((l + r) / 2) * 100 - shiftPx / (sample.w / ((r - l) * 100)),
    cy: ((t + b) / 2) * 100,
    z: sample.w / ((r - l) * 100),
    w: sample.w,
    h: sample.h,
    dpr: 1,
  };
  const shot = await page.evaluate(
    ({ bytes, view, dropType }) => {
      const bin = atob(bytes);
      const buf = new Uint8Array(bin.length);
      for (let i = 0; i < bin.length; i++) buf[i] = bin.charCodeAt(i);
      const map = window.OCD.parseOcd(buf);
      if (dropType !== null) map.objects = map.objects.filter((o) => o.type !== dropType);
      return window.paint(window.NRender.buildScene(map), view);
    },
    { bytes, view, dropType }
  );
  return decode(shot);
}

const ORACLES = HAVE_REFDATA
  ? fs
      .readdirSync(refPath('ocd', 'oracles'))
      .filter((f) => f.endsWith('.render.txt'))
      .sort()
  : [];

// Lowest share of ink that must find ink of the other picture within 3 pixels, and
// highest share of 24-pixel cells where one picture has ink and the other nearly none.
// Circles, cut circles, dashes, dotted rows, hatch and structure phase and text
// spacing all follow the files, so the pictures agree closely everywhere.
const MIN_SHARE = 0.97;
const MAX_BAD_CELLS = 0.02;

test('maps render like the reference renderings', { skip: SKIP_REASON }, async () => {
  assert.ok(ORACLES.length >= 10);
  const failures = [];
  for (const name of ORACLES) {
    const sample = readOracle(name);
    const oracle = PNG.sync.read(fs.readFileSync(refPath('ocd', 'oracles', sample.png)));
    const ours = await renderOracleView(sample);
    assert.deepEqual([ours.width, ours.height], [oracle.width, oracle.height]);
    sideBySide(oracle, ours, `render-${sample.png}`);
    const score = compare(oracle, ours, 3);
    const found = problems(score);
    if (found.length) failures.push(`${sample.png}: ${found.join('; ')}`);
    console.log(
      `${sample.png}: ink matched ${score.recall.toFixed(3)} / ${score.precision.toFixed(3)}, ` +
        `cells missing ${score.missing.bad.length}/${score.missing.inkedCells}, extra ${score.extra.bad.length}/${score.extra.inkedCells}, ` +
        `offset ${score.offset}`
    );
  }
  assert.deepEqual(failures, []);
});

test('the comparison fails when a symbol kind goes missing or the drawing moves', { skip: SKIP_REASON }, async () => {
  const OBJ = { POINT: 1, LINE: 2, AREA: 3, TEXT: 4 };
  const cases = [
    ['isompoints_9.render.txt', { dropType: OBJ.POINT }],
    ['isomlines9.render.txt', { dropType: OBJ.LINE }],
    ['isomarea9.render.txt', { dropType: OBJ.AREA }],
    ['lksamm9_3.render.txt', { dropType: OBJ.TEXT }],
    ['lksamm9_1.render.txt', { dropType: OBJ.AREA }],
    ['isompoints_9.render.txt', { shiftPx: 8 }],
    ['holes9.render.txt', { shiftPx: 8 }],
  ];
  for (const [name, change] of cases) {
    const sample = readOracle(name);
    const oracle = PNG.sync.read(fs.readFileSync(refPath('ocd', 'oracles', sample.png)));
    const score = compare(oracle, await renderOracleView(sample, change), 3);
    assert.notDeepEqual(problems(score), [], `${name} ${JSON.stringify(change)} went unnoticed`);
  }
});

// The same scene as SVG, drawn by the browser, against the canvas drawing: screen and
// paper come from one scene and must agree.
test('SVG output draws like the canvas', { skip: SKIP_REASON }, async () => {
  for (const name of [
    'isompoints_9.render.txt',
    'isomarea9.render.txt',
    'holes9.render.txt',
    'dashlengths9.render.txt',
    'lksamm9_3.render.txt',
  ]) {
    const sample = readOracle(name);
    const canvas = await renderOracleView(sample);
    const bytes = fs.readFileSync(refPath('ocd', sample.ocd)).toString('base64');
    const shot = await page.evaluate(
      async ({ bytes, sample }) => {
        const bin = atob(bytes);
        const buf = new Uint8Array(bin.length);
        for (let i = 0; i < bin.length; i++) buf[i] = bin.charCodeAt(i);
        const scene = window.NRender.buildScene(window.OCD.parseOcd(buf));
        const { l, t, r, b } = sample.rect;
        const rect = [l * 100, b * 100, r * 100, t * 100];
        const ctx = document.createElement('canvas').getContext('2d');
        const measure = (font, text) => {
          ctx.font = font;
          return ctx.measureText(text).width;
        };
        const k = sample.w / (rect[2] - rect[0]);
        const svg =
          `<svg xmlns="http://www.w3.org/2000/svg" width="${sample.w}" height="${sample.h}">` +
          `<rect width="${sample.w}" height="${sample.h}" fill="#fff"/>` +
          `<g transform="scale(${k} ${-k}) translate(${-rect[0]} ${-rect[3]})">` +
          window.NRender.sceneToSvg(scene, rect, measure) +
          '</g></svg>';
        const img = new Image();
        img.src = 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(svg);
        await img.decode();
        const c = document.createElement('canvas');
        c.width = sample.w;
        c.height = sample.h;
        const g = c.getContext('2d');
        g.drawImage(img, 0, 0);
        const data = g.getImageData(0, 0, c.width, c.height).data;
        let s = '';
        for (let i = 0; i < data.length; i += 0x8000)
          s += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
        return { width: c.width, height: c.height, rgba: btoa(s) };
      },
      { bytes, sample }
    );
    const svg = decode(shot);
    sideBySide(canvas, svg, `svg-vs-canvas-${sample.png}`);
    const score = compare(canvas, svg, 2);
    assert.deepEqual(score.offset, [0, 0], name);
    assert.ok(score.recall > 0.97 && score.precision > 0.97, `${name}: ${score.recall} ${score.precision}`);
  }
});
