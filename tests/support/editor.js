// Helpers for the editor page tests: open the page, open a small map or a
// project as a person does, read what a save would write, and click on the
// stage at map positions.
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
    // `clock`: true for a fake clock from now, or the Date it starts at.
    if (options.clock) await page.clock.install(options.clock instanceof Date ? { time: options.clock } : undefined);
    await page.goto(srv.base + (options.query || ''));
    await page.waitForFunction(() => typeof window.__nevo === 'object' && !!document.querySelector('.menuTop'));
    page.errors = errors;
    page.alerts = () => answered.seen.map(([, text]) => text);
    return page;
  }
  return { open, base: srv.base, close: () => srv.close() };
}

// Records every text the status box shows from now on, so that a message
// replaced quickly can still be waited for.
async function watchStatus(page) {
  await page.evaluate(() => {
    const box = document.getElementById('status');
    const seen = (window.__statusSeen = []);
    if (window.__statusWatch) window.__statusWatch.disconnect();
    window.__statusWatch = new MutationObserver(() => seen.push(box.textContent));
    window.__statusWatch.observe(box, { childList: true, characterData: true, subtree: true });
  });
}

// Picks a file in the file chooser that a menu entry opens, as a person does
// in a plain browser.
async function pickThrough(page, top, entry, file) {
  const chooser = page.waitForEvent('filechooser');
  await menu(page, top, entry);
  await (await chooser).setFiles(file);
}

// Opens map bytes from the map menu and waits until the status says the map
// is open.
async function openMap(page, buffer = smallMap(), name = 'pieni.ocd') {
  await watchStatus(page);
  await pickThrough(page, 'Taustakartta', 'Avaa OCAD-kartta…', {
    name,
    mimeType: 'application/octet-stream',
    buffer: Buffer.from(buffer),
  });
  await page.waitForFunction(
    (name) => window.__statusSeen.some((t) => t.startsWith('Kartta avattu') && t.includes(name)),
    name
  );
}

// The project text exactly as saving it would write, parsed.
async function savedProject(page) {
  return JSON.parse(await page.evaluate(() => window.__nevo.saved()));
}

// Opens a project record (built with the course module) from the file menu,
// and waits until it is the project a save would write. A page with unsaved
// work asks first; the test answers that question itself.
async function openProjectFile(page, record, name = 'testi.nevo') {
  const before = await page.evaluate(() => window.__nevo.saved());
  const text = JSON.stringify(record);
  await pickThrough(page, 'Tiedosto', 'Avaa…', {
    name,
    mimeType: 'application/octet-stream',
    buffer: Buffer.from(text),
  });
  await page.waitForFunction((before) => window.__nevo.saved() !== before, before);
}

// Makes a course the shown one by clicking its row in the course list;
// null is the all-controls row.
async function chooseCourse(page, name) {
  const row =
    name == null
      ? page.locator('#courseItemAll')
      : page.locator('#courseList li', { has: page.locator('span', { hasText: exactly(name) }) });
  await row.first().click();
}

// The name of the course highlighted in the course list ("Kaikki rastit"
// for the all-controls row), or null when none is.
async function shownCourse(page) {
  const row = page.locator('#courseList li[aria-selected="true"] span:first-child');
  return (await row.count()) ? row.first().textContent() : null;
}

// The file name in the title bar and whether it carries the unsaved mark.
async function fileState(page) {
  const text = await page.locator('#fileName').textContent();
  return { name: text.replace(/ \*$/, ''), dirty: text.endsWith(' *') };
}

// How many steps the undo button takes back: undone one by one until the
// button greys out, then all done again with the redo button; the course
// shown before is shown again. The work is left marked unsaved.
async function undoSteps(page) {
  const shown = await shownCourse(page);
  let n = 0;
  while (!(await page.locator('#btnUndo').isDisabled())) {
    await page.click('#btnUndo');
    n++;
  }
  for (let i = 0; i < n; i++) await page.click('#btnRedo');
  if (shown && shown !== 'Kaikki rastit' && (await shownCourse(page)) !== shown) await chooseCourse(page, shown);
  return n;
}

// What the map dialog says of the open map ("Karttaa … ei ole avattu." when
// the project names a map that is not open, "" with none), and its scale field.
// Waits until the map of an opened project is on screen: it is read after
// the project, while the project already shows.
async function mapShown(page) {
  await page.waitForFunction(() => !!window.__nevo.scene(), null, { timeout: 20000 });
}

async function mapInfo(page) {
  await menu(page, 'Taustakartta', 'Kartan tiedot ja mittakaava…');
  const info = await page.locator('#mapInfo').textContent();
  const scale = await page.inputValue('#mapScale');
  await page.locator('#mapDialog button.close').click();
  return { info, scale };
}

// Page coordinates of a map point.
async function pagePoint(page, x, y) {
  const [sx, sy] = await page.evaluate(([x, y]) => window.__nevo.toScreen(x, y), [x, y]);
  const box = await page.locator('#overlayCanvas').boundingBox();
  return [box.x + sx, box.y + sy];
}

async function clickMap(page, x, y, options) {
  const [px, py] = await pagePoint(page, x, y);
  await page.mouse.click(px, py, options);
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

module.exports = {
  smallMap,
  editorSession,
  openMap,
  savedProject,
  openProjectFile,
  chooseCourse,
  shownCourse,
  fileState,
  undoSteps,
  mapInfo,
  mapShown,
  pickThrough,
  watchStatus,
  pagePoint,
  clickMap,
  menu,
  topMenu,
  menuEntry,
};
