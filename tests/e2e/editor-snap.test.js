'use strict';
// Dragging a control with Ctrl held snaps it to the OCAD point objects of the
// map (the boulders of the small map at (5000, 5000) and (15000, 10000)).
const test = require('node:test');
const assert = require('node:assert/strict');
const { editorSession, openMap, pagePoint, clickMap, savedProject, undoSteps } = require('../support/editor.js');
const OCD = require('../../web/ocd.js');
const { ocdFile } = require('../support/ocdfile.js');
const fs = require('node:fs');
const { SKIP_REASON, refPath } = require('../support/refdata.js');

let session;
test.before(async () => {
  session = await editorSession();
});
test.after(() => session.close());

const control31 = async (page) => (await savedProject(page)).controls.find((c) => c.code === '31');
const lastControl = async (page) => (await savedProject(page)).controls.at(-1);
// Stage pixels per map unit, from where map points are drawn.
const zoom = (page) =>
  page.evaluate(() => (window.__nevo.toScreen(10000, 0)[0] - window.__nevo.toScreen(0, 0)[0]) / 10000);

// One control 31 placed at (8000, 7000) in the all-controls view, select tool on.
async function oneControl(page) {
  await openMap(page);
  await page.keyboard.press('r');
  await clickMap(page, 8000, 7000);
  await page.keyboard.press('v');
  return zoom(page);
}

// Presses on the control and moves the pointer through the given map points in
// small steps, holding Ctrl over the whole drag when asked.
async function drag(page, from, path, ctrl) {
  const [x0, y0] = await pagePoint(page, from[0], from[1]);
  await page.mouse.move(x0, y0);
  if (ctrl) await page.keyboard.down('Control');
  await page.mouse.down();
  for (const [mx, my] of path) {
    const [x, y] = await pagePoint(page, mx, my);
    await page.mouse.move(x, y, { steps: 5 });
  }
  await page.mouse.up();
  if (ctrl) await page.keyboard.up('Control');
}

test('with Ctrl a dragged control lands on the point object near the pointer; without Ctrl on the pointer', async () => {
  for (const [ctrl, where] of [
    [true, 'on the boulder'],
    [false, 'under the pointer'],
  ]) {
    const page = await session.open();
    const z = await oneControl(page);
    const near = [5000 + 8 / z, 5000 - 5 / z]; // about 9.4 px from the boulder
    await drag(page, [8000, 7000], [near], ctrl);
    const c = await control31(page);
    if (ctrl) {
      assert.deepEqual([c.x, c.y], [5000, 5000], where);
    } else {
      // The pointer's map point, give or take the pixel grid of the mouse.
      assert.ok(
        Math.abs(c.x - near[0]) <= 1 / z + 1 && Math.abs(c.y - near[1]) <= 1 / z + 1,
        `${where}: ${c.x}, ${c.y}`
      );
      assert.notDeepEqual([c.x, c.y], [5000, 5000], where);
    }
    assert.equal(await undoSteps(page), 3, 'opening the map, placing and one drag: three undo steps');
    assert.deepEqual(page.errors, []);
    await page.context().close();
  }
});

test('with Ctrl the control jumps to a point object and back to the pointer once none is within 12 pixels', async () => {
  const page = await session.open();
  const z = await oneControl(page);
  const at = async (mx, my) => {
    const [x, y] = await pagePoint(page, mx, my);
    await page.mouse.move(x, y, { steps: 5 });
    const c = await control31(page);
    return [c.x, c.y];
  };
  const [x0, y0] = await pagePoint(page, 8000, 7000);
  await page.mouse.move(x0, y0);
  await page.keyboard.down('Control');
  await page.mouse.down();
  assert.deepEqual(await at(5000 + 6 / z, 5000), [5000, 5000], 'snapped while the drag goes on');
  const far = [15000 + 20 / z, 10000]; // 20 px from the other boulder
  const [fx, fy] = await at(...far);
  assert.ok(Math.abs(fx - far[0]) <= 1 / z + 1 && Math.abs(fy - far[1]) <= 1 / z + 1, `${fx}, ${fy}`);
  assert.deepEqual(await at(15000 + 10 / z, 10000), [15000, 10000], 'the other boulder within reach');
  await page.mouse.up();
  await page.keyboard.up('Control');
  assert.equal(await page.locator('#legTable tr').count(), 0, 'no course is active');
  // One drag, one undo step: undo puts the control back where it was placed.
  await page.keyboard.press('Control+z');
  const back = await control31(page);
  assert.deepEqual([back.x, back.y], [8000, 7000]);
  await page.context().close();
});

test('Ctrl snaps to the nearer of two point objects when both are within reach', async () => {
  const page = await session.open();
  await openMap(page, twoBoulders());
  const z = await zoom(page);
  const gapPx = 200 * z;
  assert.ok(gapPx > 6 && gapPx < 15, `the boulders stand ${gapPx} px apart at the fitted zoom`);
  await page.keyboard.press('r');
  await clickMap(page, 9000, 8000);
  await page.keyboard.press('v');
  // 3 px short of the right boulder, so the left one is within 12 px as well.
  await drag(page, [9000, 8000], [[6200 - 3 / z, 6000]], true);
  const c = await control31(page);
  assert.deepEqual([c.x, c.y], [6200, 6000]);
  await page.context().close();
});

// The small map's extent with two boulders 200 units (2 mm) apart.
function twoBoulders() {
  return ocdFile({
    version: 12,
    scale: 10000,
    colors: [{ num: 1, name: 'Musta', k: 100 }],
    symbols: [{ number: 101000, type: 1, elements: [{ type: 4, color: 1, diam: 60, coords: [[0, 0]] }] }],
    objects: [
      { symbol: 101000, type: 1, items: [[0, 0]] },
      { symbol: 101000, type: 1, items: [[20000, 15000]] },
      { symbol: 101000, type: 1, items: [[6000, 6000]] },
      { symbol: 101000, type: 1, items: [[6200, 6000]] },
    ],
  });
}

test(
  'on a real map a dragged control snaps with Ctrl to a point object of the map',
  { skip: SKIP_REASON },
  async () => {
    const page = await session.open();
    const bytes = fs.readFileSync(refPath('ocd', 'v11_map3.ocd'));
    await openMap(page, bytes, 'v11_map3.ocd');
    // The map's point objects, read from the file by the map reader.
    const map = OCD.parseOcd(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length));
    const points = map.objects
      .filter((o) => o.type === OCD.OBJ.POINT && o.items.length)
      .map((o) => [o.items[0].x, o.items[0].y]);
    // A point object well inside the stage whose neighbours stand over 20 px off,
    // so that 4 px from it no other one is within the 12 px reach; zoom in until one is.
    let target = null;
    for (let i = 0; i < 5 && !target; i++) {
      target = await page.evaluate((pts) => {
        const stage = document.getElementById('overlayCanvas').getBoundingClientRect();
        const scr = pts.map(([x, y]) => window.__nevo.toScreen(x, y));
        for (let i = 0; i < pts.length; i++) {
          const [x, y] = scr[i];
          if (x < 150 || y < 150 || x > stage.width - 150 || y > stage.height - 150) continue;
          if (scr.every(([u, v], j) => j === i || Math.hypot(u - x, v - y) > 20)) return pts[i];
        }
        return null;
      }, points);
      if (!target) await page.keyboard.press('+');
    }
    assert.ok(target, 'the map has an isolated point object');
    const z = await zoom(page);
    const from = [target[0] + 70 / z, target[1] - 50 / z];
    const near = [target[0] + 3 / z, target[1] + 2 / z];
    for (const ctrl of [false, true]) {
      await page.keyboard.press('r');
      await clickMap(page, ...from);
      await page.keyboard.press('v');
      const placed = await lastControl(page);
      await drag(page, [placed.x, placed.y], [near], ctrl);
      const c = await lastControl(page);
      if (ctrl) assert.deepEqual([c.x, c.y], target);
      else assert.notDeepEqual([c.x, c.y], target);
    }
    assert.deepEqual(page.errors, []);
    await page.context().close();
  }
);
