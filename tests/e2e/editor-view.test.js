'use strict';
// The map view: zoom steps and limits, wheel zoom about the pointer, pan,
// fit, paper size, and the cached map image redrawn once after the last change.
const test = require('node:test');
const assert = require('node:assert/strict');
const { editorSession, loadMap, pagePoint, stateOf, menu } = require('../support/editor.js');

let session;
test.before(async () => {
  session = await editorSession();
});
test.after(() => session.close());

const view = (page) => stateOf(page, (s) => ({ ...s.view }));
const near = (a, b, eps, what) => assert.ok(Math.abs(a - b) <= eps, `${what}: ${a} vs ${b}`);

test('fit shows the whole map; zoom steps by 1.4 and stops at the limits', async () => {
  const page = await session.open();
  await loadMap(page); // bounds 0..20000 × 0..15000
  const stage = await page.locator('#stage').boundingBox();
  let v = await view(page);
  assert.deepEqual([v.cx, v.cy], [10000, 7500]);
  near(v.z, 0.92 * Math.min(stage.width / 20000, stage.height / 15000), 1e-9, 'fitted zoom');
  const fitted = v.z;
  await page.click('#tbZoomIn');
  near((await view(page)).z, fitted * 1.4, 1e-12, 'zoom in');
  await page.keyboard.press('-');
  near((await view(page)).z, fitted, 1e-12, 'zoom out');
  for (let i = 0; i < 40; i++) await page.keyboard.press('+');
  assert.equal((await view(page)).z, 5);
  for (let i = 0; i < 40; i++) await page.click('#tbZoomOut');
  assert.equal((await view(page)).z, 0.0005);
  await menu(page, 'Kartta', 'Koko kartta');
  assert.deepEqual(await view(page), { cx: 10000, cy: 7500, z: fitted });
});

test('without a map, fit frames the controls, or a default box', async () => {
  const page = await session.open();
  const stage = await page.locator('#stage').boundingBox();
  await page.click('#tbFit');
  near((await view(page)).z, (0.92 * Math.min(stage.width, stage.height)) / 20000, 1e-12, 'default box');
  await page.evaluate(() => {
    NCourse.addControl(NEditor.state.project, 'control', 1000, 2000);
    NEditor.fitView();
  });
  const v = await view(page);
  assert.deepEqual([v.cx, v.cy], [1000, 2000]);
  near(v.z, (0.92 * Math.min(stage.width, stage.height)) / 100, 1e-9, 'a single control is not limited');
});

test('the wheel zooms about the pointer and a pan drag keeps the map under it', async () => {
  const page = await session.open();
  await loadMap(page);
  // A whole-pixel pointer: events report whole pixels.
  const [x, y] = (await pagePoint(page, 5000, 5000)).map(Math.round);
  const [wx, wy] = await page.evaluate(
    ([x, y]) => {
      const box = document.getElementById('overlayCanvas').getBoundingClientRect();
      return NEditor.toWorld(x - box.x, y - box.y);
    },
    [x, y]
  );
  const z0 = (await view(page)).z;
  await page.mouse.move(x, y);
  await page.mouse.wheel(0, 100);
  near((await view(page)).z, z0 * Math.exp(-0.15), 1e-12, 'delta 100 zooms out by 0.861');
  let [sx, sy] = await pagePoint(page, wx, wy);
  near(sx, x, 0.5, 'x under pointer');
  near(sy, y, 0.5, 'y under pointer');
  await page.mouse.wheel(0, -100);
  near((await view(page)).z, z0, 1e-12, 'back');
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
  assert.equal(await stateOf(page, (s) => s.undo.length), 0, 'panning is no change');
});

test('pan and zoom move the cached image at once and draw the map exactly once, later', async () => {
  const page = await session.open();
  await loadMap(page);
  await page.evaluate(() => {
    window.renders = 0;
    const real = NRender.renderScene;
    NRender.renderScene = (...a) => {
      window.renders++;
      return real(...a);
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
  await loadMap(page); // map 1:10000
  await page.click('#btnAddCourse2');
  await page.fill('#courseScale', '5000');
  await menu(page, 'Kartta', 'Paperin koko (100 %)');
  const z = (await view(page)).z;
  near(z, 96 / 25.4 / 50, 1e-12, 'zoom');
  near(await page.evaluate(() => NEditor.screenPxPerMm(NEditor.activeCourse())), 96 / 25.4, 1e-9, 'px per mm');
  near(await page.evaluate(() => NEditor.screenPxPerMm(null)), 100 * z, 1e-12, 'no course');
});

test('the status box shows a message for five seconds', async () => {
  const page = await session.open({ clock: true });
  await page.clock.pauseAt(new Date('2027-01-01T12:00:00Z'));
  await page.evaluate(() => NEditor.toast('Tallennettu.'));
  assert.equal(await page.isVisible('#status'), true);
  assert.equal(await page.textContent('#status'), 'Tallennettu.');
  await page.clock.runFor(4900);
  assert.equal(await page.textContent('#status'), 'Tallennettu.');
  await page.clock.runFor(200);
  assert.equal(await page.isVisible('#status'), false);
});

test('lengths are written in Finnish', async () => {
  const page = await session.open();
  const cases = [
    [1000, '1,0 km'],
    [1500, '1,5 km'],
    [12340, '12,34 km'],
    [999.4, '999 m'],
    [999.6, '1000 m'],
    [0, '0 m'],
  ];
  for (const [m, text] of cases) assert.equal(await page.evaluate((m) => NEditor.fmtLen(m), m), text, `${m} m`);
});
