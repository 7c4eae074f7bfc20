// Every description symbol painted in Chromium on one contact sheet
// (test-results/symbols-contact-sheet.png, for a person to look over), and the
// symbol icons as SVG elements.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launchBrowser } = require('../support/browser.js');
const { startServer } = require('../../scripts/serve.js');

const REPO = path.resolve(__dirname, '..', '..');
const OUT_DIR = path.join(REPO, 'test-results');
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

test('every drawn symbol leaves ink in its own box on the contact sheet; the blank ones leave none', async () => {
  const result = await page.evaluate(() => {
    const V = window.NVector;
    const S = window.NDesc.all;
    const wide = (s) => 'WXYZV'.includes(s.kind);
    const BOX = 80; // px for the ±100 box
    const k = BOX / 200;
    const cols = 16;
    const narrow = S.filter((s) => !wide(s));
    const broad = S.filter(wide);
    const narrowRows = Math.ceil(narrow.length / cols);
    const width = cols * BOX;
    const height = narrowRows * (BOX + 20) + Math.ceil(broad.length / 2) * (BOX + 20);
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    document.body.appendChild(canvas);
    const ctx = canvas.getContext('2d');
    ctx.fillStyle = '#fff';
    ctx.fillRect(0, 0, width, height);
    const places = [];
    const place = (s, x, y, w) => {
      // Light frame of the symbol box, then the symbol, then its id below.
      V.paint(ctx, [
        { k: 'path', d: `M${x + 0.5} ${y + 0.5}h${w - 1}v${BOX - 1}h${-(w - 1)}Z`, stroke: '#d0d0d0', w: 1 },
      ]);
      V.paint(ctx, V.symbolPrims(s, x + w / 2, y + BOX / 2, k, '#000000'));
      V.paint(ctx, [
        { k: 'text', x: x + w / 2, y: y + BOX + 14, text: s.id, size: 11, color: '#0000c0', align: 'center' },
      ]);
      places.push({ id: s.id, x, y, w });
    };
    narrow.forEach((s, i) => place(s, (i % cols) * BOX, Math.floor(i / cols) * (BOX + 20), BOX));
    const top = narrowRows * (BOX + 20);
    broad.forEach((s, i) => place(s, (i % 2) * 8 * BOX, top + Math.floor(i / 2) * (BOX + 20), 8 * BOX));

    const img = ctx.getImageData(0, 0, width, height).data;
    const ink = {};
    for (const p of places) {
      let dark = 0;
      for (let y = p.y + 2; y < p.y + BOX - 2; y++) {
        for (let x = p.x + 2; x < p.x + p.w - 2; x++) {
          if (img[(y * width + x) * 4] < 128) dark++;
        }
      }
      ink[p.id] = dark;
    }
    return { ink, png: canvas.toDataURL('image/png') };
  });
  fs.mkdirSync(OUT_DIR, { recursive: true });
  fs.writeFileSync(path.join(OUT_DIR, 'symbols-contact-sheet.png'), Buffer.from(result.png.split(',')[1], 'base64'));

  const blank = ['10.1single', '10.2single', '9.1high', '9.1deep', '9.2', '9.3high', '9.3deep', '9.4', '11.15single'];
  const ids = Object.keys(result.ink);
  assert.equal(ids.length, 192);
  for (const id of ids) {
    if (blank.includes(id)) assert.equal(result.ink[id], 0, `${id} should stay blank`);
    else assert.ok(result.ink[id] > 30, `${id} should be drawn (${result.ink[id]} dark pixels)`);
  }
});

test('symbol icons: view box by width class, size, y flipped, one shape per element', async () => {
  const got = await page.evaluate(() => {
    const D = window.NDesc;
    const pick = (id, size) => {
      const e = D.svg(id, 'currentColor', size);
      return {
        viewBox: e.getAttribute('viewBox'),
        width: e.style.width,
        height: e.style.height,
        display: e.style.display,
        transform: e.firstChild && e.firstChild.getAttribute('transform'),
        shapes: e.firstChild ? Array.from(e.firstChild.children).map((c) => c.tagName) : [],
        fill: e.firstChild && e.firstChild.firstChild && e.firstChild.firstChild.getAttribute('fill'),
      };
    };
    return {
      boulder: pick('2.4', '26px'),
      finish: pick('14.3', '32px'),
      missing: pick('99.9', '26px'),
      stroke: D.svg('0.1N', 'red').firstChild.firstChild.getAttribute('stroke-linecap'),
      finishRoutes: D.FINISH_ROUTES().map((s) => s.id),
      columnD: D.ofKind('D').length,
    };
  });
  assert.deepEqual(got.boulder, {
    viewBox: '-100 -100 200 200',
    width: '26px',
    height: '26px',
    display: 'block',
    transform: 'scale(1,-1)',
    shapes: ['path'],
    fill: 'currentColor',
  });
  assert.equal(got.finish.viewBox, '-800 -100 1600 200');
  assert.equal(got.finish.width, '256px');
  assert.deepEqual(got.finish.shapes, ['circle', 'circle', 'circle', 'path', 'path']);
  assert.equal(got.missing.viewBox, null);
  assert.deepEqual(got.missing.shapes, []);
  assert.equal(got.stroke, 'round');
  assert.deepEqual(got.finishRoutes, ['14.1', '14.2', '14.3']);
  assert.equal(got.columnD, 73);
});

test('text measuring grows with size and boldness', async () => {
  const m = await page.evaluate(() => {
    const D = window.NDesc;
    return [
      D.measure('Rastimääritteet', 4, false),
      D.measure('Rastimääritteet', 8, false),
      D.measure('Rastimääritteet', 4, true),
    ];
  });
  assert.ok(m[0] > 10 && m[0] < 60, `width ${m[0]}`);
  assert.ok(Math.abs(m[1] - 2 * m[0]) < 0.05 * m[1]);
  assert.ok(m[2] > m[0]);
});
