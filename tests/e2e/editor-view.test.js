'use strict';
// The map view: zoom steps and limits, wheel zoom about the pointer, pan,
// fit, paper size, and the cached map image redrawn once after the last change.
const test = require('node:test');
const assert = require('node:assert/strict');
const { editorSession, openMap, openProjectFile, pagePoint, menu, undoSteps } = require('../support/editor.js');
const C = require('../../web/course.js');

let session;
test.before(async () => {
  session = await editorSession();
});
test.after(() => session.close());

// The view as it is on screen: the zoom in stage pixels per map unit and the
// map point in the middle of the stage, from where map points are drawn.
const view = (page) =>
  page.evaluate(() => {
    const canvas = document.getElementById('overlayCanvas').getBoundingClientRect();
    const [x0, y0] = window.__nevo.toScreen(0, 0);
    const [x1] = window.__nevo.toScreen(10000, 0);
    const z = (x1 - x0) / 10000;
    return { cx: (canvas.width / 2 - x0) / z, cy: (y0 - canvas.height / 2) / z, z };
  });
// The map point under a stage pixel.
const mapPointAt = async (page, sx, sy) => {
  const v = await view(page);
  const canvas = await page.locator('#overlayCanvas').boundingBox();
  return [v.cx + (sx - canvas.width / 2) / v.z, v.cy - (sy - canvas.height / 2) / v.z];
};
const near = (a, b, eps, what) => assert.ok(Math.abs(a - b) <= eps, `${what}: ${a} vs ${b}`);
// Zoom compared relative to its size, centres to a thousandth of a map unit.
const nearZ = (a, b, what) => near(a, b, Math.abs(b) * 1e-9, what);
const sameView = (a, b, what) => {
  near(a.cx, b.cx, 1e-3, what + ' x');
  near(a.cy, b.cy, 1e-3, what + ' y');
  nearZ(a.z, b.z, what + ' zoom');
};

test('fit shows the whole map; zoom steps by 1.4 and stops at the limits', async () => {
  const page = await session.open();
  await openMap(page); // bounds 0..20000 × 0..15000
  const stage = await page.locator('#stage').boundingBox();
  const fitted = { cx: 10000, cy: 7500, z: 0.92 * Math.min(stage.width / 20000, stage.height / 15000) };
  sameView(await view(page), fitted, 'fitted');
  await page.click('#tbZoomIn');
  nearZ((await view(page)).z, fitted.z * 1.4, 'zoom in');
  await page.keyboard.press('-');
  nearZ((await view(page)).z, fitted.z, 'zoom out');
  for (let i = 0; i < 40; i++) await page.keyboard.press('+');
  nearZ((await view(page)).z, 5, 'the closest zoom');
  for (let i = 0; i < 40; i++) await page.click('#tbZoomOut');
  nearZ((await view(page)).z, 0.0005, 'the farthest zoom');
  await menu(page, 'Kartta', 'Koko kartta');
  sameView(await view(page), fitted, 'fitted again');
});

test('without a map, fit frames the controls, or a default box', async () => {
  const page = await session.open();
  const stage = await page.locator('#stage').boundingBox();
  await page.click('#tbFit');
  nearZ((await view(page)).z, (0.92 * Math.min(stage.width, stage.height)) / 20000, 'default box');
  // A project of one control.
  const p = C.newProject();
  C.addControl(p, 'control', 1000, 2000);
  await openProjectFile(page, p);
  await page.click('#tbFit');
  sameView(
    await view(page),
    { cx: 1000, cy: 2000, z: (0.92 * Math.min(stage.width, stage.height)) / 100 },
    'a single control is not limited'
  );
});

test('the wheel zooms about the pointer and a pan drag keeps the map under it', async () => {
  const page = await session.open();
  await openMap(page);
  // A whole-pixel pointer: events report whole pixels.
  const [x, y] = (await pagePoint(page, 5000, 5000)).map(Math.round);
  const box = await page.locator('#overlayCanvas').boundingBox();
  const [wx, wy] = await mapPointAt(page, x - box.x, y - box.y);
  const z0 = (await view(page)).z;
  await page.mouse.move(x, y);
  await page.mouse.wheel(0, 100);
  nearZ((await view(page)).z, z0 * Math.exp(-0.15), 'delta 100 zooms out by 0.861');
  let [sx, sy] = await pagePoint(page, wx, wy);
  near(sx, x, 0.5, 'x under pointer');
  near(sy, y, 0.5, 'y under pointer');
  await page.mouse.wheel(0, -100);
  nearZ((await view(page)).z, z0, 'back');
  // Shift-drag pans; so does the right button.
  await page.keyboard.down('Shift');
  await page.mouse.down();
  await page.mouse.move(x + 60, y - 30, { steps: 3 });
  await page.mouse.up();
  await page.keyboard.up('Shift');
  [sx, sy] = await pagePoint(page, wx, wy);
  near(sx, x + 60, 0.5, 'pan x');
  near(sy, y - 30, 0.5, 'pan y');
  await page.mouse.down({ button: 'right' });
  await page.mouse.move(x, y, { steps: 2 });
  await page.mouse.up({ button: 'right' });
  [sx, sy] = await pagePoint(page, wx, wy);
  near(sx, x, 0.5, 'right-button pan x');
  assert.equal(await undoSteps(page), 1, 'the map opening is the only step: panning is no change');
});

test('pan and zoom move the cached image at once and draw the map exactly once, later', async () => {
  const page = await session.open();
  await openMap(page);
  // The map's first picture may come a while after the status says it is open.
  await page.waitForFunction(() => {
    const c = /** @type {HTMLCanvasElement} */ (document.getElementById('mapCanvas'));
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    for (let i = 0; i < d.length; i += 4) if (d[i] < 250 || d[i + 1] < 250 || d[i + 2] < 250) return true;
    return false;
  });
  // An exact drawing is a call of the scene drawer on the page's thread or a
  // drawing asked of the map's helper thread.
  await page.evaluate(() => {
    window.renders = 0;
    const real = NRender.renderScene;
    NRender.renderScene = (...a) => {
      window.renders++;
      return real(...a);
    };
    const post = Worker.prototype.postMessage;
    Worker.prototype.postMessage = function (message, ...rest) {
      if (message && message.kind === 'draw') window.renders++;
      return post.call(this, message, ...rest);
    };
  });
  const [x, y] = await pagePoint(page, 10000, 7500);
  await page.mouse.move(x, y);
  const before = await page.$eval('#mapCanvas', (c) => c.toDataURL());
  // Five wheel steps in one go, as a quick turn of the wheel delivers them.
  const { t0, during } = await page.evaluate(
    ([x, y]) => {
      const canvas = document.getElementById('overlayCanvas');
      for (let i = 0; i < 5; i++) {
        canvas.dispatchEvent(
          new WheelEvent('wheel', { deltaY: -120, clientX: x, clientY: y, bubbles: true, cancelable: true })
        );
      }
      return { t0: performance.now(), during: window.renders };
    },
    [x, y]
  );
  assert.equal(during, 0, 'no exact drawing during the gesture');
  assert.notEqual(await page.$eval('#mapCanvas', (c) => c.toDataURL()), before, 'the cached image moved');
  await page.waitForFunction(() => window.renders > 0);
  const elapsed = (await page.evaluate(() => performance.now())) - t0;
  assert.ok(elapsed >= 120, `exact drawing after the quiet time, ${elapsed} ms`);
  await page.waitForTimeout(200);
  assert.equal(await page.evaluate(() => window.renders), 1);
});

test('paper size makes one paper millimetre 96/25.4 pixels at the course print scale', async () => {
  const page = await session.open();
  await openMap(page); // map 1:10000
  await page.click('#btnAddCourse2');
  await page.fill('#courseScale', '5000');
  await menu(page, 'Kartta', 'Paperin koko (100 %)');
  // At 1:5000 a paper millimetre is 5 m, 50 map units of the 1:10000 map.
  nearZ((await view(page)).z, 96 / 25.4 / 50, 'zoom');
  const [a, b] = [await pagePoint(page, 0, 0), await pagePoint(page, 50, 0)];
  near(b[0] - a[0], 96 / 25.4, 1e-9, 'px per paper mm');
});

test('the status box shows a message for five seconds', async () => {
  const page = await session.open({ clock: true });
  await page.clock.pauseAt(new Date('2027-01-01T12:00:00Z'));
  // A save in the browser says so in the status box.
  await Promise.all([page.waitForEvent('download'), menu(page, 'Tiedosto', 'Tallenna')]);
  await page.waitForFunction(() => document.getElementById('status').textContent === 'Tallennettu.');
  assert.equal(await page.isVisible('#status'), true);
  assert.equal(await page.textContent('#status'), 'Tallennettu.');
  await page.clock.runFor(4900);
  assert.equal(await page.textContent('#status'), 'Tallennettu.');
  await page.clock.runFor(200);
  assert.equal(await page.isVisible('#status'), false);
});

test('lengths are written in Finnish', async () => {
  const page = await session.open();
  // One course per length, from a start to a finish that far east on a
  // 1:10000 map, where a map unit is 0.1 m; the course list shows each length.
  const cases = [
    [1000, '1,0 km'],
    [1500, '1,5 km'],
    [12340, '12,34 km'],
    [999.4, '999 m'],
    [999.6, '1000 m'],
    [0, '0 m'],
  ];
  const p = C.newProject();
  p.map.scale = 10000;
  const start = C.addControl(p, 'start', 0, 0);
  for (const [i, [m]] of cases.entries()) {
    const finish = C.addControl(p, 'finish', m * 10, 0);
    C.addCourse(p, `Rata ${i}`).legs = [start.id, finish.id];
  }
  await openProjectFile(page, p);
  for (const [i, [m, text]] of cases.entries()) {
    const row = page.locator('#courseList li', { has: page.locator('span', { hasText: new RegExp(`^Rata ${i}$`) }) });
    assert.equal(await row.locator('.right').textContent(), text, `${m} m`);
  }
});
