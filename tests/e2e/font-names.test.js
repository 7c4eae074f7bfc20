// A map's font names are the map maker's text. On the printed page and in the
// exported SVG each must stay one font family in the text's style, whatever
// quotes or semicolons it holds, and nothing of it may act as further CSS.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { editorSession, openMap } = require('../support/editor.js');
const { ocdFile } = require('../support/ocdfile.js');

const HOSTILE = 'A";background:red;x:"';
let session;
before(async () => {
  session = await editorSession();
});
after(async () => {
  await session?.close();
});

// A 1:10000 map with one plain text and one text along a line, both in the hostile font.
function fontMap() {
  const text = { type: 4, color: 1, size: 80, weight: 400, align: 0, lineSpacing: 100 };
  return ocdFile({
    version: 12,
    scale: 10000,
    colors: [{ num: 1, name: 'Musta', k: 100 }],
    symbols: [
      { ...text, number: 401000, font: HOSTILE },
      { ...text, number: 402000, type: 6, font: HOSTILE },
    ],
    objects: [
      { symbol: 401000, type: 4, items: [[5000, 5000]], text: 'Kallio' },
      {
        symbol: 402000,
        type: 6,
        items: [
          [2000, 2000],
          [9000, 2000],
        ],
        text: 'Oja',
      },
    ],
  });
}

// What the style attributes of the map's texts declare, read by the browser's CSS parser.
function stylesOf(page, svgText) {
  return page.evaluate((text) => {
    const doc = new DOMParser().parseFromString(text, 'image/svg+xml');
    const host = document.createElement('div');
    host.append(document.importNode(doc.documentElement, true));
    return [...host.querySelectorAll('text[style]')].map((t) => ({
      text: t.textContent,
      family: t.style.fontFamily,
      // The font shorthand sets only font-* longhands and line-height.
      other: [...t.style].filter((name) => !name.startsWith('font') && name !== 'line-height'),
    }));
  }, svgText);
}

function checkStyles(styles, where) {
  assert.deepEqual(
    [...new Set(styles.map((s) => s.text))].sort(),
    ['Kallio', 'a', 'j', 'O'].sort(),
    `${where}: the map's texts are on the page`
  );
  for (const s of styles) {
    assert.deepEqual(s.other, [], `${where}: "${s.text}" declares nothing but its font`);
    assert.equal(s.family, '"A\\";background:red;x:\\"", Arial, sans-serif', `${where}: "${s.text}"`);
  }
}

test('a font name with quotes and semicolons stays one font family in print and in the SVG export', async () => {
  const page = await session.open();
  await page.evaluate(() => {
    window.print = () => {};
  });
  await openMap(page, fontMap(), 'fontit.ocd');

  await page.keyboard.press('Control+p');
  await page.click('#printGo');
  await page.waitForFunction(() => document.querySelector('#printArea svg'));
  const printed = await page.evaluate(() => document.querySelector('#printArea svg').outerHTML);
  checkStyles(await stylesOf(page, printed), 'print');

  await page.keyboard.press('Control+p');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#printSvg')]);
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'nevo-font-')), 'kartta.svg');
  await download.saveAs(file);
  checkStyles(await stylesOf(page, fs.readFileSync(file, 'utf8')), 'SVG');
  assert.deepEqual(page.errors, []);
});
