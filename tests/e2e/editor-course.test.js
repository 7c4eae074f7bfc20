'use strict';
// Building and editing a course on the map stage, as a course setter does it.
const test = require('node:test');
const assert = require('node:assert/strict');
const {
  editorSession,
  openMap,
  pagePoint,
  clickMap,
  savedProject,
  shownCourse,
  undoSteps,
  mapInfo,
} = require('../support/editor.js');

let session;
test.before(async () => {
  session = await editorSession();
});
test.after(() => session.close());

const project = (page) => savedProject(page);
const idOf = async (page, code) => (await project(page)).controls.find((c) => c.code === code).id;
const control = async (page, code) => (await project(page)).controls.find((c) => c.code === code);
// The tool whose toolbar button is lit.
const tool = (page) => page.locator('#bar [data-tool].on').getAttribute('data-tool');
// Stage pixels per map unit, from where map points are drawn.
const zoom = (page) =>
  page.evaluate(() => (window.__nevo.toScreen(10000, 0)[0] - window.__nevo.toScreen(0, 0)[0]) / 10000);
const rowsText = (page) =>
  page
    .locator('#legTable tr')
    .evaluateAll((trs) => trs.map((tr) => [tr.cells[0].textContent, tr.cells[1].textContent]));

// Start at (3000, 3000), controls 3000 units (300 m at 1:10000) apart, finish.
async function buildCourse(page) {
  await page.click('#btnAddCourse2');
  await clickMap(page, 3000, 3000);
  await clickMap(page, 6000, 3000);
  await clickMap(page, 6000, 7000);
  await clickMap(page, 10000, 7000);
  await page.click('#bar [data-tool="finish"]');
  await clickMap(page, 12000, 4000);
}

test('a course is built with start, controls and finish by clicking the map', async () => {
  const page = await session.open();
  assert.equal(await page.title(), 'nimetön – Nevo');
  await openMap(page);
  await page.click('#btnAddCourse2');
  assert.equal(await page.inputValue('#courseName'), 'Rata 1');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'courseName');
  assert.equal(await tool(page), 'start', 'no start yet, so the start tool comes first');
  assert.match(await page.textContent('#toolHint'), /Napsauta lähdön paikkaa/);

  await clickMap(page, 3000, 3000);
  assert.equal(await tool(page), 'control', 'after the start the control tool follows');
  await clickMap(page, 6000, 3000);
  await clickMap(page, 6000, 7000);
  await clickMap(page, 10000, 7000);
  await page.keyboard.press('m');
  await clickMap(page, 12000, 4000);
  assert.equal(await tool(page), 'select', 'the finish ends placing');

  assert.deepEqual(await rowsText(page), [
    ['Lähtö S1', ''],
    ['1. (31)', '300 m'],
    ['2. (32)', '400 m'],
    ['3. (33)', '400 m'],
    ['Maali F1', '361 m'],
  ]);
  // Lengths: 300 + 400 + 400 + 360.6 m.
  assert.equal(await page.textContent('#courseSummary'), '1,46 km, 3 rastia');
  assert.deepEqual(await page.locator('#courseList li').allTextContents(), ['Kaikki rastit5', 'Rata 11,46 km']);
  assert.equal(await page.title(), 'nimetön * – Nevo');
  assert.equal(await page.textContent('#fileName'), 'nimetön *');
  assert.equal(await page.isHidden('#welcome'), true);
  assert.deepEqual(page.errors, []);
});

test('controls join the course before its finish, and an existing control is reused', async () => {
  const page = await session.open();
  await openMap(page);
  await buildCourse(page);
  await page.keyboard.press('r');
  await clickMap(page, 14000, 9000); // new control: goes before the finish
  await clickMap(page, 6000, 3000); // control 31 again
  const rows = (await rowsText(page)).map((r) => r[0]);
  assert.deepEqual(rows, ['Lähtö S1', '1. (31)', '2. (32)', '3. (33)', '4. (34)', '5. (31)', 'Maali F1']);
  assert.equal((await project(page)).controls.length, 6);
  // A second start replaces the first one.
  await page.keyboard.press('l');
  await clickMap(page, 1000, 1000);
  assert.equal((await rowsText(page))[0][0], 'Lähtö S2');
  assert.equal((await project(page)).courses[0].legs.length, 7);
});

test('in the all-controls view a click on a control of another type places a new control', async () => {
  const page = await session.open();
  await openMap(page);
  await page.keyboard.press('l');
  await clickMap(page, 3000, 3000);
  await page.keyboard.press('r');
  await clickMap(page, 3000, 3000);
  assert.deepEqual(
    (await project(page)).controls.map((c) => c.type),
    ['start', 'control']
  );
  await clickMap(page, 6000, 3000);
  await clickMap(page, 6000, 3000); // a control of the same type: reused, nothing new
  assert.equal((await project(page)).controls.length, 3);
});

test('undo and redo step through the changes and follow the title and buttons', async () => {
  const page = await session.open();
  await openMap(page);
  // Opening the map is the one step so far.
  assert.equal(await undoSteps(page), 1);
  assert.equal(await page.isDisabled('#btnRedo'), true);
  await buildCourse(page);
  assert.equal(await undoSteps(page), 7, 'the map, a new course and five clicks');
  await page.keyboard.press('Control+z');
  assert.equal((await rowsText(page)).length, 4);
  assert.equal(await page.isDisabled('#btnRedo'), false);
  await page.click('#btnUndo');
  assert.equal((await rowsText(page)).length, 3);
  await page.keyboard.press('Control+y');
  assert.equal((await rowsText(page)).length, 4);
  // Undoing the course's creation falls back to the all-controls view.
  for (let i = 0; i < 5; i++) await page.keyboard.press('Control+z');
  assert.equal(await shownCourse(page), 'Kaikki rastit');
  assert.equal(await page.isHidden('#coursePanel'), true);
  await page.keyboard.press('Control+z');
  assert.equal(await page.isDisabled('#btnUndo'), true);
  // A new change empties the redo stack.
  await page.keyboard.press('r');
  await clickMap(page, 5000, 8000);
  assert.equal(await page.isDisabled('#btnRedo'), true);
  await page.keyboard.press('Control+y');
  assert.equal((await project(page)).controls.length, 1);
  assert.match((await mapInfo(page)).info, /OCAD 12\./, 'undo never drops the map');
});

test('undo keeps at most 100 steps', async () => {
  const page = await session.open();
  await openMap(page);
  await page.keyboard.press('r');
  // 101 controls placed by clicks: the map's opening and the first click fall out.
  for (let i = 0; i < 101; i++) await clickMap(page, 1000 + (i % 17) * 1000, 1000 + Math.floor(i / 17) * 1500);
  assert.equal((await project(page)).controls.length, 101);
  for (let i = 0; i < 100; i++) await page.keyboard.press('Control+z');
  assert.equal((await project(page)).controls.length, 1, 'the state before the first change is gone');
  assert.equal(await page.isDisabled('#btnUndo'), true);
  await page.keyboard.press('Control+z');
  assert.equal((await project(page)).controls.length, 1);
  let redo = 0;
  while (!(await page.isDisabled('#btnRedo'))) {
    await page.click('#btnRedo');
    redo++;
  }
  assert.equal(redo, 100);
  assert.equal((await project(page)).controls.length, 101);
});

test('dragging a control moves it with one undo step; a small press only selects', async () => {
  const page = await session.open();
  await openMap(page);
  await buildCourse(page);
  const before = await undoSteps(page);
  const [x, y] = await pagePoint(page, 6000, 3000);
  // Press and release 2 px away: selection only.
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + 2, y);
  await page.mouse.up();
  assert.equal(await page.inputValue('#controlCode'), '31');
  assert.equal(await undoSteps(page), before);
  await clickMap(page, 6000, 3000);
  assert.equal(await page.getAttribute('#legTable tr:nth-child(2)', 'class'), 'sel');
  // A real drag in several moves.
  await page.mouse.move(x, y);
  await page.mouse.down();
  for (let i = 1; i <= 5; i++) await page.mouse.move(x + i * 10, y + i * 4);
  await page.mouse.up();
  const moved = await control(page, '31');
  // 50 px right and 20 px down from where the press was.
  const z = await zoom(page);
  assert.deepEqual([moved.x, moved.y], [Math.round(6000 + 50 / z), Math.round(3000 - 20 / z)]);
  assert.notEqual((await rowsText(page))[1][1], '300 m', 'the leg length follows');
  assert.equal(await undoSteps(page), before + 1);
  await page.keyboard.press('Control+z');
  assert.deepEqual(await control(page, '31'), {
    ...moved,
    x: 6000,
    y: 3000,
  });
});

test('Ctrl snaps a new control to the nearest OCAD point object within 12 pixels', async () => {
  const page = await session.open();
  await openMap(page);
  await page.keyboard.press('r');
  const z = await zoom(page);
  const near = 8 / z; // 8 px off the boulder at (5000, 5000)
  const far = 20 / z;
  const [x1, y1] = await pagePoint(page, 5000 + near, 5000);
  await page.keyboard.down('Control');
  await page.mouse.click(x1, y1);
  const [x2, y2] = await pagePoint(page, 15000 + far, 10000);
  await page.mouse.click(x2, y2);
  await page.keyboard.up('Control');
  const pts = (await project(page)).controls.map((c) => [c.x, c.y]);
  assert.deepEqual(pts[0], [5000, 5000]);
  assert.ok(Math.abs(pts[1][0] - (15000 + far)) <= 1 + 1 / z, 'too far: the pointer position stays');
});

test('Delete removes the selected control from the project and its courses', async () => {
  const page = await session.open();
  await openMap(page);
  await buildCourse(page);
  await clickMap(page, 6000, 7000);
  await page.keyboard.press('Delete');
  assert.deepEqual(
    (await rowsText(page)).map((r) => r[0]),
    ['Lähtö S1', '1. (31)', '2. (33)', 'Maali F1']
  );
  assert.equal(await page.isHidden('#controlPanel'), true);
  await page.keyboard.press('Control+z');
  assert.equal((await rowsText(page)).length, 5);
});

test('double-click on a leg adds a bend, on the bend removes it; bends drag', async () => {
  const page = await session.open();
  await openMap(page);
  await buildCourse(page);
  const [x, y] = await pagePoint(page, 6000, 5000); // middle of the leg 31 → 32
  await page.mouse.dblclick(x, y);
  const bends = async () => (await project(page)).courses[0].bends || {};
  const key = Object.keys(await bends())[0];
  assert.equal(key, `${await idOf(page, '31')}-${await idOf(page, '32')}`);
  const bend = Object.values(await bends())[0][0];
  assert.ok(Math.abs(bend[0] - 6000) < 20 && Math.abs(bend[1] - 5000) < 20, `bend at ${bend}`);
  const steps = await undoSteps(page);
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + 20, y, { steps: 4 });
  await page.mouse.up();
  const dragged = Object.values(await bends())[0][0];
  assert.ok(dragged[0] > bend[0] + 100, 'the bend follows the pointer');
  assert.equal(await undoSteps(page), steps + 1);
  await page.mouse.dblclick(x + 20, y);
  assert.deepEqual(await bends(), {});
});

test('dragging a control number stores its offset only for the course in view', async () => {
  const page = await session.open();
  await openMap(page);
  await buildCourse(page);
  const id = await idOf(page, '31');
  const { dims } = await project(page);
  const pxPerMm = await page.evaluate(() => window.__nevo.screenPxPerMm());
  const [cx, cy] = await pagePoint(page, 6000, 3000);
  // The number is found as a person finds it, by its ink: the course layer's
  // pixels around the control, outside its circle and off its two legs (one
  // runs left to the start, the other straight down to 32).
  const canvas = await page.locator('#overlayCanvas').boundingBox();
  const ink = await page.evaluate(
    ([x, y, inner, outer]) => {
      const c = /** @type {HTMLCanvasElement} */ (document.getElementById('overlayCanvas'));
      const k = c.width / c.getBoundingClientRect().width;
      const img = c
        .getContext('2d')
        .getImageData(Math.round((x - outer) * k), Math.round((y - outer) * k), 2 * outer * k, 2 * outer * k);
      let n = 0;
      let sx = 0;
      let sy = 0;
      for (let j = 0; j < img.height; j++) {
        for (let i = 0; i < img.width; i++) {
          const dx = i / k - outer;
          const dy = j / k - outer;
          if (img.data[4 * (j * img.width + i) + 3] < 128) continue;
          if (Math.hypot(dx, dy) < inner || Math.abs(dy) < 5 || Math.abs(dx) < 5) continue;
          n++;
          sx += dx;
          sy += dy;
        }
      }
      return { n, dx: sx / n, dy: sy / n };
    },
    [cx - canvas.x, cy - canvas.y, (dims.circle / 2) * pxPerMm + 3, (dims.circle / 2 + 2 * dims.number) * pxPerMm]
  );
  assert.ok(ink.n > 10, `the number has ${ink.n} pixels on screen`);
  const drag = async (x, y, dx, dy) => {
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + dx, y + dy, { steps: 3 });
    await page.mouse.up();
    return (await project(page)).courses[0].labels || {};
  };
  // The saved offset, paper millimetres from the control, is where the
  // number's ink was plus the pointer's move, within the number's own size.
  let labels = await drag(cx + ink.dx, cy + ink.dy, 30, 10);
  assert.deepEqual(Object.keys(labels), [String(id)]);
  const [ox, oy] = labels[id];
  assert.ok(
    Math.abs(ox * pxPerMm - (ink.dx + 30)) < dims.number * pxPerMm &&
      Math.abs(oy * pxPerMm - (ink.dy + 10)) < dims.number * pxPerMm,
    `offset ${labels[id]} mm for ink at ${ink.dx}, ${ink.dy} px`
  );
  // Grabbed again where the saved offset puts it, the number moves exactly with the pointer.
  labels = await drag(cx + ox * pxPerMm, cy + oy * pxPerMm, -20, 6);
  assert.ok(
    Math.abs(labels[id][0] - (ox - 20 / pxPerMm)) < 0.02 && Math.abs(labels[id][1] - (oy + 6 / pxPerMm)) < 0.02,
    `offset ${labels[id]} mm after a move of -20, 6 px from ${ox}, ${oy} mm`
  );
  assert.deepEqual((await project(page)).allLabels || {}, {});
  assert.equal(await page.isVisible('#btnResetLabel'), true);
  await page.click('#btnResetLabel');
  assert.deepEqual((await project(page)).courses[0].labels || {}, {});
});

test('the leg preview follows the pointer with a course tool', async () => {
  const page = await session.open();
  await openMap(page);
  await buildCourse(page);
  await page.keyboard.press('r');
  const blank = await page.evaluate(() => document.getElementById('overlayCanvas').toDataURL());
  const [x, y] = await pagePoint(page, 16000, 12000);
  await page.mouse.move(x, y);
  const withPreview = await page.evaluate(() => document.getElementById('overlayCanvas').toDataURL());
  assert.notEqual(withPreview, blank);
  assert.equal(await page.evaluate(() => document.getElementById('overlayCanvas').style.cursor), 'crosshair');
});

test('a fork branch is filled from the map after "Kartalta", until another tool is chosen', async () => {
  const page = await session.open();
  await openMap(page);
  await buildCourse(page);
  await clickMap(page, 6000, 3000); // select 31, so the fork goes after it
  await page.click('#btnAddFork');
  assert.equal(await page.isVisible('#managerDialog'), true);
  await page.locator('#managerBody .branch').nth(1).getByText('Kartalta').click();
  assert.equal(await page.isVisible('#managerDialog'), false);
  assert.equal(await page.textContent('#toolHint'), 'Hajonnan haara B: napsauta rastit järjestyksessä. Esc lopettaa.');
  await clickMap(page, 8000, 5000); // a new control
  await clickMap(page, 6000, 7000); // 32, already on the course
  const saved = await project(page);
  const fork = saved.courses[0].forks[0];
  const codes = fork.branches[1].map((id) => saved.controls.find((c) => c.id === id).code);
  assert.deepEqual(fork.branches[0], []);
  assert.deepEqual(codes, ['34', '32']);
  assert.match((await rowsText(page)).map((r) => r[0]).join('|'), /Hajonta A: –, B: 34 32/);
  await page.keyboard.press('Escape');
  assert.equal(await page.textContent('#toolHint'), '');
  // Further clicks no longer go into the branch.
  await clickMap(page, 10000, 3000);
  assert.deepEqual((await project(page)).courses[0].forks[0].branches[1].length, 2);
});

test('F2 and F3 open the course manager; the context menu stays off the map', async () => {
  const page = await session.open();
  await page.keyboard.press('F3');
  assert.equal(await page.isVisible('#managerDialog'), true);
  assert.equal(await page.getAttribute('#managerDialog .tab.on', 'data-tab'), 'codes');
  await page.click('#managerClose');
  await page.keyboard.press('F2');
  assert.equal(await page.getAttribute('#managerDialog .tab.on', 'data-tab'), 'courses');
  await page.click('#managerClose');
  const prevented = await page.evaluate(() =>
    ['overlayCanvas', 'bar', 'courseName'].map((id) => {
      const e = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
      document.getElementById(id).dispatchEvent(e);
      return e.defaultPrevented;
    })
  );
  assert.deepEqual(prevented, [true, true, false]);
});
