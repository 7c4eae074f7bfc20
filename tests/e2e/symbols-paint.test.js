// The canvas painter checked by pixels in Chromium, and the stand-alone
// description sheet as an SVG element.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { launchBrowser } = require('../support/browser.js');
const { startServer } = require('../../scripts/serve.js');

const REPO = path.resolve(__dirname, '..', '..');
let server;
let browser;
let page;

before(async () => {
  server = await startServer(0, REPO);
  browser = await launchBrowser();
  page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(`http://127.0.0.1:${server.address().port}/tests/e2e/pages/symbols.html`);
  assert.deepEqual(errors, []);
});
after(async () => {
  await browser?.close();
  await new Promise((resolve) => server?.close(resolve));
});

// Paints prims on a fresh 100 × 100 white canvas and returns the RGBA of the given points.
function paintAndRead(prims, points) {
  return page.evaluate(
    ({ prims, points }) => {
      const c = document.createElement('canvas');
      c.width = 100;
      c.height = 100;
      const ctx = c.getContext('2d');
      ctx.fillStyle = '#ffffff';
      ctx.fillRect(0, 0, 100, 100);
      window.NVector.paint(ctx, prims);
      const state = [ctx.globalCompositeOperation, ctx.globalAlpha, ctx.lineWidth, ctx.fillStyle];
      return { px: points.map(([x, y]) => Array.from(ctx.getImageData(x, y, 1, 1).data)), state };
    },
    { prims, points }
  );
}
const square = (x, y, s) => `M${x} ${y}L${x + s} ${y}L${x + s} ${y + s}L${x} ${y + s}Z`;

test('a multiply-blended overprint darkens what lies under it; a normal one covers it', async () => {
  const grey = { k: 'path', d: square(0, 0, 100), fill: '#808080' };
  const over = (blend) => ({ k: 'path', d: square(20, 20, 40), fill: '#b4009e', blend });
  const { px } = await paintAndRead(
    [grey, over(true)],
    [
      [40, 40],
      [80, 80],
    ]
  );
  // multiply: 0xb4 × 0x80 / 255 ≈ 90, 0 × … = 0, 0x9e × 0x80 / 255 ≈ 79
  const [r, g, b] = px[0];
  assert.ok(Math.abs(r - 90) <= 2 && g <= 2 && Math.abs(b - 79) <= 2, `blended ${px[0]}`);
  assert.deepEqual(px[1].slice(0, 3), [128, 128, 128]);
  const normal = await paintAndRead([grey, over(false)], [[40, 40]]);
  assert.deepEqual(normal.px[0].slice(0, 3), [0xb4, 0, 0x9e]);
});

test('alpha, clip, stroke and dash, and the context state is left as found', async () => {
  const { px, state } = await paintAndRead(
    [
      { k: 'path', d: square(0, 0, 50), fill: '#000000', alpha: 0.5 },
      // A wide stroke clipped to the right half: only x ≥ 60 is painted.
      { k: 'path', d: 'M50 75L100 75', stroke: '#0000ff', w: 10, clip: 'M60 0L100 0L100 100L60 100Z' },
      // Dashes of 10 on, 10 off along y = 95.
      { k: 'path', d: 'M0 95L100 95', stroke: '#ff0000', w: 4, dash: [10, 10] },
      { k: 'path', d: square(70, 0, 10) }, // neither fill nor stroke: nothing
    ],
    [
      [25, 25],
      [55, 75],
      [65, 75],
      [5, 95],
      [15, 95],
      [75, 5],
    ]
  );
  assert.ok(Math.abs(px[0][0] - 128) <= 2, `half black ${px[0]}`);
  assert.deepEqual(px[1].slice(0, 3), [255, 255, 255]);
  assert.deepEqual(px[2].slice(0, 3), [0, 0, 255]);
  assert.deepEqual(px[3].slice(0, 3), [255, 0, 0]);
  assert.deepEqual(px[4].slice(0, 3), [255, 255, 255]);
  assert.deepEqual(px[5].slice(0, 3), [255, 255, 255]);
  assert.deepEqual(state, ['source-over', 1, 1, '#ffffff']);
});

// Dark pixels of the text inside each box [x0, y0, x1, y1]: boxes, not single
// pixels, so that the test does not hang on one font's glyph shapes.
async function inkIn(prims, boxes) {
  const { px } = await paintAndRead(
    prims,
    boxes.flatMap(([x0, y0, x1, y1]) => {
      const pts = [];
      for (let y = y0; y < y1; y++) for (let x = x0; x < x1; x++) pts.push([x, y]);
      return pts;
    })
  );
  let at = 0;
  return boxes.map(([x0, y0, x1, y1]) => {
    const n = (x1 - x0) * (y1 - y0);
    const dark = px.slice(at, at + n).filter((p) => p[0] < 128).length;
    at += n;
    return dark;
  });
}

test('text: drawn left of a right anchor, and turned about its origin', async () => {
  const t = { k: 'text', x: 50, y: 60, text: 'MMMM', size: 20, color: '#000000', align: 'right', bold: true };
  // Right-aligned: ink left of x = 50 above the baseline, none right of it.
  const [left, right] = await inkIn(
    [t],
    [
      [5, 45, 50, 60],
      [50, 40, 95, 62],
    ]
  );
  assert.ok(left > 100 && right === 0, `left ${left}, right ${right}`);
  // Turned 90° clockwise about the anchor, the text runs down from (50, 60) with
  // its letters to the right of x = 50; nothing stays on the unturned line.
  const [down, across, before] = await inkIn(
    [{ ...t, align: 'left', angle: 90, ox: 50, oy: 60 }],
    [
      [50, 60, 66, 100],
      [55, 40, 100, 58],
      [30, 60, 49, 100],
    ]
  );
  assert.ok(down > 100 && across === 0 && before === 0, `down ${down}, across ${across}, before ${before}`);
});

test('the stand-alone sheet: class nDesc, its size plus 0.6 mm, primitives as SVG inside', async () => {
  const got = await page.evaluate(() => {
    const C = window.NCourse;
    const p = C.newProject();
    p.event.name = 'Kevätrastit';
    p.map.scale = 5000; // 1000 map units are 50 m
    const s = C.addControl(p, 'start', 0, 0);
    const ids = [];
    for (let i = 0; i < 10; i++) ids.push(C.addControl(p, 'control', 1000 * (i + 1), 0).id);
    const f = C.addControl(p, 'finish', 0, 1000);
    p.controls[1].sym = { D: '1.10', G: '11.1N' };
    p.controls[2].sym = { C: '0.1N', D: '2.4', E: '8.1', F: '10.1', G: '11.4SW', H: '12.1' };
    p.controls[3].desc = 'Vanha vapaa kuvaus';
    p.controls[4].sym = { D: '5.11', fText: '3x4' };
    const course = C.addCourse(p, 'A & B');
    course.legs = [s.id, ...ids, f.id];
    course.finish.dist = '150';
    const el = window.NDesc.sheet(p, course, C);
    el.style.display = 'block';
    el.style.background = '#fff';
    el.id = 'sheet';
    document.body.appendChild(el);
    const rect = el.getBoundingClientRect();
    return {
      ns: el.namespaceURI,
      cls: el.getAttribute('class'),
      width: el.getAttribute('width'),
      height: el.getAttribute('height'),
      viewBox: el.getAttribute('viewBox'),
      px: [rect.width, rect.height],
      paths: el.querySelectorAll('path').length,
      texts: Array.from(el.querySelectorAll('text')).map((t) => t.textContent),
      circleNs: el.querySelector('path').namespaceURI,
    };
  });
  // For a person to look over: the sheet at about 4 px per mm.
  await page.setViewportSize({ width: 800, height: 900 });
  await page.evaluate(() => {
    const el = document.getElementById('sheet');
    el.style.width = '194px';
    el.style.height = '362px';
  });
  await page.locator('#sheet').screenshot({ path: path.join(REPO, 'test-results', 'description-sheet.png') });
  assert.equal(got.ns, 'http://www.w3.org/2000/svg');
  assert.equal(got.circleNs, 'http://www.w3.org/2000/svg');
  assert.equal(got.cls, 'nDesc');
  assert.deepEqual([got.width, got.height, got.viewBox], ['48.6mm', '90.6mm', '0 0 48.6 90.6']);
  // 96 CSS px per inch: 48.6 mm ≈ 183.7 px.
  assert.ok(Math.abs(got.px[0] - (48.6 / 25.4) * 96) < 1, String(got.px));
  assert.deepEqual(got.texts.slice(0, 5), ['Kevätrastit', 'A & B', '10 rastia', '1,0 km', '1']);
  assert.equal(got.texts[got.texts.length - 1], '150 m');
  assert.ok(got.paths > 100);
});
