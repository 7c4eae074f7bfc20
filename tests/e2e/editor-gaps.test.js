'use strict';
// Cutting gaps into control circles and legs with the gap tool, as a course setter does it, and
// score points on the map and the description sheet.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { editorSession, openMap, pagePoint, clickMap, savedProject, menu } = require('../support/editor.js');

let session;
test.before(async () => {
  session = await editorSession();
});
test.after(() => session.close());

// Start, control 31 at (6000, 3000), control 32 at (10000, 3000), finish: the leg 31–32 is level.
async function buildCourse(page) {
  await page.click('#btnAddCourse2');
  await clickMap(page, 3000, 3000);
  await clickMap(page, 6000, 3000);
  await clickMap(page, 10000, 3000);
  await page.click('#bar [data-tool="finish"]');
  await clickMap(page, 12000, 6000);
}

// Ink (alpha) of the overlay canvas at a stage point given in CSS pixels: the largest alpha in a
// 3 × 3 device-pixel square, so that antialiasing does not decide.
async function inkAt(page, [px, py]) {
  const box = await page.locator('#overlayCanvas').boundingBox();
  return page.evaluate(
    ([x, y]) => {
      const c = document.getElementById('overlayCanvas');
      const k = c.width / c.clientWidth;
      const d = c.getContext('2d').getImageData(Math.round(x * k) - 1, Math.round(y * k) - 1, 3, 3).data;
      let most = 0;
      for (let i = 3; i < d.length; i += 4) most = Math.max(most, d[i]);
      return most;
    },
    [px - box.x, py - box.y]
  );
}

// A point on a control's circle, in page pixels: `deg` counter-clockwise from east on the map.
async function onCircle(page, c, deg) {
  const { dims } = await savedProject(page);
  const r = (dims.circle / 2) * (await page.evaluate(() => window.__nevo.screenPxPerMm()));
  const [x, y] = await pagePoint(page, c.x, c.y);
  const a = (deg * Math.PI) / 180;
  return [x + r * Math.cos(a), y - r * Math.sin(a)];
}

async function dragThrough(page, points) {
  await page.mouse.move(...points[0]);
  await page.mouse.down();
  for (const p of points.slice(1)) await page.mouse.move(...p, { steps: 4 });
  await page.mouse.up();
}

// The course's paths in an SVG export of the print dialog's first page.
async function exportedSvg(page) {
  await page.keyboard.press('Control+P');
  await page.locator('#printDialog').waitFor({ state: 'visible' });
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#printSvg')]);
  return fs.readFileSync(await download.path(), 'utf8');
}

test('the gap tool cuts a circle and a leg by dragging along them; undo, a click and the SVG export', async () => {
  const page = await session.open();
  await openMap(page);
  await buildCourse(page);
  const p0 = await savedProject(page);
  const c31 = p0.controls.find((c) => c.code === '31');
  const c32 = p0.controls.find((c) => c.code === '32');

  const svgBefore = await exportedSvg(page);
  await page.keyboard.press('Escape');
  await page.click('#bar [data-tool="gaps"]');
  assert.match(await page.textContent('#toolHint'), /^Katkaisu: raahaa/);
  assert.match(await page.getAttribute('#bar [data-tool="gaps"]', 'title'), /aukko/);

  // Where ink is looked for, read again each time: the stage moves when the toolbar wraps.
  const probeGap = () => onCircle(page, c31, 135);
  const probeKept = () => onCircle(page, c31, 315);
  const legMid = () => pagePoint(page, 8000, 3000);
  const legQuarter = () => pagePoint(page, 7000, 3000);
  // Before: ink all round 31's circle and along the middle of the leg.
  assert.ok((await inkAt(page, await probeGap())) > 100, 'circle drawn where the gap will be');
  assert.ok((await inkAt(page, await legMid())) > 100, 'leg drawn where the gap will be');

  // Along the circle from north to west, the way a hand goes: through north-west.
  await dragThrough(page, [
    await onCircle(page, c31, 90),
    await onCircle(page, c31, 135),
    await onCircle(page, c31, 180),
  ]);
  let saved = await savedProject(page);
  const arc = saved.courses[0].gaps.circles[c31.id];
  assert.equal(arc.length, 1);
  assert.ok(Math.abs(arc[0][0] - 90) < 4 && Math.abs(arc[0][1] - 180) < 4, JSON.stringify(arc));
  assert.equal(await inkAt(page, await probeGap()), 0, 'no ink in the gap');
  assert.ok((await inkAt(page, await probeKept())) > 100, 'the rest of the circle stays');

  // Along the leg from 40 % to 60 % of the way from 31 to 32.
  await dragThrough(page, [await pagePoint(page, 7600, 3000), await pagePoint(page, 8400, 3000)]);
  saved = await savedProject(page);
  const key = `${c31.id}-${c32.id}`;
  const span = saved.courses[0].gaps.legs[key];
  assert.ok(Math.abs(span[0][0] - 0.4) < 0.02 && Math.abs(span[0][1] - 0.6) < 0.02, JSON.stringify(span));
  assert.equal(await inkAt(page, await legMid()), 0, 'no ink in the leg gap');
  assert.ok((await inkAt(page, await legQuarter())) > 100, 'the leg goes on either side');

  // The SVG export carries both: an open arc and a leg in two stretches.
  const svg = await exportedSvg(page);
  await page.keyboard.press('Escape');
  const openArcs = (text) => (text.match(/d="M[^"Z]*A[\d.]+ [\d.]+ 0 0 1 [^"Z]*"/g) || []).length;
  const twoStretchLegs = (text) =>
    (text.match(/d="M[-\d. ]+L[-\d. ]+M[-\d. ]+L[-\d. ]+" fill="none" stroke="#b4009e"/g) || []).length;
  assert.deepEqual([openArcs(svgBefore), twoStretchLegs(svgBefore)], [0, 0]);
  assert.deepEqual([openArcs(svg), twoStretchLegs(svg)], [1, 1]);

  // Undo takes the leg's gap away as one step; redo brings it back.
  await page.keyboard.press('Control+z');
  assert.equal((await savedProject(page)).courses[0].gaps.legs[key], undefined);
  assert.ok((await inkAt(page, await legMid())) > 100);
  await page.keyboard.press('Control+y');
  assert.ok((await savedProject(page)).courses[0].gaps.legs[key]);

  // A click on the circle makes it whole again.
  await page.click('#bar [data-tool="gaps"]');
  await page.mouse.click(...(await onCircle(page, c31, 300)));
  saved = await savedProject(page);
  assert.equal(saved.courses[0].gaps.circles[c31.id], undefined);
  assert.ok((await inkAt(page, await probeGap())) > 100);
  assert.ok(saved.courses[0].gaps.legs[key], 'the leg keeps its gap');
  assert.deepEqual(page.errors, []);
});

test('score points: set in the control panel, beside the code on the map and in the sheet', async () => {
  const page = await session.open();
  await openMap(page);
  await buildCourse(page);
  await menu(page, 'Ratasuunnittelu', 'Ratahallinta…');
  await page.locator('#managerBody select', { has: page.locator('option[value="score"]') }).selectOption('score');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('dialog[open]'));

  // Choosing control 31 shows its points: the tens of its code until the setter gives others.
  await page.click('#bar [data-tool="select"]');
  await clickMap(page, 6000, 3000);
  assert.equal(await page.isVisible('#controlPointsRow'), true);
  assert.equal(await page.inputValue('#controlPoints'), '3');
  await page.fill('#controlPoints', '25');
  const c31 = (await savedProject(page)).controls.find((c) => c.code === '31');
  assert.equal(c31.points, 25);
  // A value out of range changes nothing.
  await page.fill('#controlPoints', '5000');
  assert.equal((await savedProject(page)).controls.find((c) => c.code === '31').points, 25);

  const svg = await exportedSvg(page);
  await page.keyboard.press('Escape');
  assert.match(svg, />25 p<\/text>/);
  assert.match(svg, />3 p<\/text>/);

  await page.click('#btnDescPreview2');
  const sheet = await page.locator('#descPreview svg text').allTextContents();
  assert.ok(sheet.includes('25 p') && sheet.includes('3 p'), sheet.join('|'));
  assert.deepEqual(page.errors, []);
});
