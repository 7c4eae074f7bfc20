// Helpers for the editor page tests: open the page, load a small map through
// the page's own modules, and click on the stage at map positions.
'use strict';
const { openPageServer } = require('./browser.js');
const { ocdFile } = require('./ocdfile.js');
const { answerDialogs } = require('./dialogs.js');

const SYM_POINT = 1;
const SYM_LINE = 2;
const SYM_AREA = 3;
const OBJ_POINT = 1;
const OBJ_LINE = 2;
const OBJ_AREA = 3;

// A 200 × 150 mm map at 1:10000: a yellow field, a black path and two boulders
// (point objects, the snapping targets) at (5000, 5000) and (15000, 10000).
function smallMap() {
  return ocdFile({
    version: 12,
    scale: 10000,
    colors: [
      { num: 1, name: 'Musta', k: 100 },
      { num: 2, name: 'Keltainen', m: 27, y: 79 },
    ],
    symbols: [
      { number: 101000, type: SYM_POINT, elements: [{ type: 4, color: 1, diam: 60, coords: [[0, 0]] }] },
      {
        number: 102000,
        type: SYM_LINE,
        color: 1,
        width: 35,
        primary: [],
        secondary: [],
        corner: [],
        start: [],
        end: [],
      },
      { number: 103000, type: SYM_AREA, fillColor: 2, fillOn: 1, pattern: [] },
    ],
    objects: [
      {
        symbol: 103000,
        type: OBJ_AREA,
        items: [
          [2000, 2000],
          [12000, 2000],
          [12000, 9000],
          [2000, 9000],
        ],
      },
      {
        symbol: 102000,
        type: OBJ_LINE,
        items: [
          [0, 0],
          [20000, 15000],
        ],
      },
      { symbol: 101000, type: OBJ_POINT, items: [[5000, 5000]] },
      { symbol: 101000, type: OBJ_POINT, items: [[15000, 10000]] },
    ],
  });
}

// One browser and page server per test file; open() gives a fresh page each time.
async function editorSession() {
  const srv = await openPageServer();
  async function open(options = {}) {
    const context = await srv.browser.newContext({
      viewport: { width: 1400, height: 900 },
      colorScheme: options.colorScheme || 'light',
      acceptDownloads: true,
    });
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    // Questions are answered yes, messages closed.
    const answered = answerDialogs(page);
    if (options.init) await page.addInitScript(options.init);
    if (options.clock) await page.clock.install();
    await page.goto(srv.base + (options.query || ''));
    await page.waitForFunction(() => globalThis.NEditor && NEditor.state && NEditor.refresh);
    page.errors = errors;
    page.alerts = () => answered.seen.map(([, text]) => text);
    return page;
  }
  return { open, base: srv.base, close: () => srv.close() };
}

// Loads map bytes the way opening a map does: parse, build the scene, copy the
// scale into the project, fit the view.
async function loadMap(page, buffer = smallMap(), name = 'pieni.ocd') {
  await page.evaluate(
    ({ b64, name }) => {
      const E = NEditor;
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const map = OCD.parseOcd(bytes.buffer);
      E.state.map = map;
      E.state.scene = NRender.buildScene(map);
      E.state.hasMap = true;
      Object.assign(E.state.project.map, { name, path: '', scale: map.scale });
      E.fitView();
      E.refresh();
    },
    { b64: Buffer.from(buffer).toString('base64'), name }
  );
}

// Page coordinates of a map point.
async function pagePoint(page, x, y) {
  const [sx, sy] = await page.evaluate(([x, y]) => NEditor.toScreen(x, y), [x, y]);
  const box = await page.locator('#overlayCanvas').boundingBox();
  return [box.x + sx, box.y + sy];
}

async function clickMap(page, x, y, options) {
  const [px, py] = await pagePoint(page, x, y);
  await page.mouse.click(px, py, options);
}

async function stateOf(page, fn) {
  return page.evaluate(`(${fn})(NEditor.state)`);
}

const exactly = (text) => new RegExp('^' + text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&') + '$');

// The top button of a menu, by its exact label.
function topMenu(page, label) {
  return page.locator('.menuTop').filter({ hasText: exactly(label) });
}

// An entry of the open menu, by its exact label.
function menuEntry(page, label) {
  return page
    .locator('.menuList:not([hidden]) .menuItem')
    .filter({ has: page.locator('.label', { hasText: exactly(label) }) });
}

// Opens a top menu and clicks one of its entries.
async function menu(page, top, entry) {
  await topMenu(page, top).click();
  await menuEntry(page, entry).click();
}

module.exports = { smallMap, editorSession, loadMap, pagePoint, clickMap, stateOf, menu, topMenu, menuEntry };
