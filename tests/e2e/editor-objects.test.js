'use strict';
// Map objects: drawing lines and areas, placing point and text objects and
// blocks, editing vertices, and the object panel's fields.
const test = require('node:test');
const assert = require('node:assert/strict');
const { editorSession, openMap, pagePoint, clickMap, menu, savedProject, undoSteps } = require('../support/editor.js');

let session;
test.before(async () => {
  session = await editorSession();
});
test.after(() => session.close());

const objects = async (page) => (await savedProject(page)).objects;
// The tool whose toolbar button is lit.
const tool = (page) => page.locator('#bar [data-tool].on').getAttribute('data-tool');
const zoom = (page) =>
  page.evaluate(() => (window.__nevo.toScreen(10000, 0)[0] - window.__nevo.toScreen(0, 0)[0]) / 10000);
const objectShown = (page) => page.locator('#objectPanel').isVisible();

test('a line is drawn by clicks and finished by double-click; duplicates are dropped', async () => {
  const page = await session.open();
  await openMap(page);
  await page.keyboard.press('i');
  assert.equal(
    await page.textContent('#toolHint'),
    'Viiva: napsauta kulmapisteet, lopeta tuplaklikkauksella tai Enterillä. Esc peruuttaa.'
  );
  await clickMap(page, 2000, 2000);
  await clickMap(page, 6000, 2000);
  assert.deepEqual(await objects(page), [], 'nothing recorded while drawing');
  const [x, y] = await pagePoint(page, 6000, 6000);
  await page.mouse.dblclick(x, y);
  const list = await objects(page);
  assert.equal(list.length, 1);
  assert.equal(list[0].type, 'line');
  assert.equal(list[0].pts.length, 3, 'the double-click point counts once');
  assert.equal(list[0].courses, null);
  assert.equal(await tool(page), 'select');
  assert.equal(await objectShown(page), true, 'the new line is selected');
  assert.equal(await page.textContent('#objTitle'), 'Viiva');
  assert.equal(await page.isVisible('#objWidthRow'), true);
  assert.equal(
    await page.textContent('#objHint'),
    'Raahaa kulmapisteitä. Tuplaklikkaus viivalla lisää pisteen, pisteellä poistaa sen.'
  );
  assert.equal(await undoSteps(page), 2, 'the map, then the whole line');
});

test('too few points give the message and make nothing', async () => {
  const page = await session.open();
  await openMap(page);
  const cases = [
    ['i', 1, 'Viiva tarvitsee vähintään 2 pistettä.'],
    ['a', 2, 'Alue tarvitsee vähintään 3 pistettä.'],
  ];
  for (const [key, clicks, message] of cases) {
    await page.keyboard.press(key);
    for (let i = 1; i < clicks; i++) await clickMap(page, 2000 + i * 3000, 2000);
    const [x, y] = await pagePoint(page, 9000, 9000);
    await page.mouse.dblclick(x, y);
    assert.equal(await page.textContent('#status'), message);
    assert.equal((await objects(page)).length, 0);
    assert.equal(await tool(page), 'select');
  }
});

test('an area finishes with Enter or the right button; Esc drops the drawing', async () => {
  const page = await session.open();
  await openMap(page);
  await page.keyboard.press('a');
  for (const [x, y] of [
    [2000, 2000],
    [8000, 2000],
    [8000, 8000],
  ])
    await clickMap(page, x, y);
  await page.keyboard.press('Enter');
  await page.click('#tbSymbols button[data-tool="obj:oobarea"]');
  for (const [x, y] of [
    [10000, 2000],
    [16000, 2000],
    [16000, 8000],
  ])
    await clickMap(page, x, y);
  const [rx, ry] = await pagePoint(page, 12000, 12000);
  await page.mouse.click(rx, ry, { button: 'right' });
  await page.keyboard.press('a');
  await clickMap(page, 2000, 12000);
  await clickMap(page, 4000, 12000);
  await page.keyboard.press('Escape');
  // The dropped drawing cannot be finished any more.
  await page.keyboard.press('Enter');
  assert.deepEqual(
    (await objects(page)).map((o) => [o.type, o.pts.length]),
    [
      ['area', 3],
      ['oobarea', 3],
    ]
  );
  assert.equal(await page.isVisible('#objOutlineRow'), true);
  assert.equal(await page.textContent('#objTitle'), 'Kielletty alue (ISOM 709)');
  await page.uncheck('#objOutline');
  assert.equal((await objects(page))[1].outline, false);
});

test('double-clicks edit the vertices of the selected area; a drag moves a vertex', async () => {
  const page = await session.open();
  await openMap(page);
  // An area drawn and finished, so that it is selected.
  await page.keyboard.press('a');
  for (const [x, y] of [
    [2000, 2000],
    [8000, 2000],
    [8000, 8000],
  ])
    await clickMap(page, x, y);
  await page.keyboard.press('Enter');
  const drawn = (await objects(page))[0].pts;
  const pts = async () => (await objects(page))[0].pts;
  // At the minimum, a double-click on a vertex changes nothing.
  let [x, y] = await pagePoint(page, 8000, 2000);
  await page.mouse.dblclick(x, y);
  assert.equal((await pts()).length, 3);
  // Near the closing edge (last vertex → first): a vertex after the last one.
  [x, y] = await pagePoint(page, 5000, 5000);
  await page.mouse.dblclick(x, y);
  assert.equal((await pts()).length, 4);
  const added = (await pts())[3];
  assert.ok(Math.abs(added[0] - 5000) < 30 && Math.abs(added[1] - 5000) < 30, `${added}`);
  // Now above the minimum: a vertex double-click removes it.
  [x, y] = await pagePoint(page, 8000, 2000);
  await page.mouse.dblclick(x, y);
  assert.deepEqual(await pts(), [drawn[0], drawn[2], added]);
  const steps = await undoSteps(page);
  [x, y] = await pagePoint(page, 2000, 2000);
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x - 40, y, { steps: 4 });
  await page.mouse.up();
  assert.ok((await pts())[0][0] < drawn[0][0] - 100);
  assert.equal(await undoSteps(page), steps + 1);
});

test('a point object is placed and dragged as a whole; Delete removes it', async () => {
  const page = await session.open();
  await openMap(page);
  await page.keyboard.press('k');
  assert.equal(await page.textContent('#toolHint'), 'Ylityskohta: napsauta paikkaa kartalla.');
  await clickMap(page, 5000, 5000);
  let list = await objects(page);
  assert.deepEqual([list[0].type, list[0].pts], ['crossing', [[5000, 5000]]]);
  assert.equal(await tool(page), 'select');
  assert.equal(await page.isVisible('#objAngleRow'), true);
  assert.equal(await page.isVisible('#objWidthRow'), false);
  assert.equal(await page.textContent('#objHint'), 'Siirrä raahaamalla.');
  const z = await zoom(page);
  const [x, y] = (await pagePoint(page, 5000, 5000)).map(Math.round);
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + 30, y + 20, { steps: 3 });
  await page.mouse.up();
  list = await objects(page);
  assert.ok(Math.abs(list[0].pts[0][0] - (5000 + 30 / z)) <= 1 / z + 1, `${list[0].pts[0]}`);
  assert.ok(Math.abs(list[0].pts[0][1] - (5000 - 20 / z)) <= 1 / z + 1, `${list[0].pts[0]}`);
  await page.keyboard.press('Delete');
  assert.equal((await objects(page)).length, 0);
});

test('a text object gets its text field focused with the text selected', async () => {
  const page = await session.open();
  await openMap(page);
  await page.keyboard.press('t');
  await clickMap(page, 4000, 4000);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'objText');
  assert.deepEqual(await page.$eval('#objText', (t) => [t.value, t.selectionStart, t.selectionEnd]), ['Teksti', 0, 6]);
  await page.keyboard.type('Juomapiste');
  await page.keyboard.press('Enter');
  await page.keyboard.type('200 m');
  const o = (await objects(page))[0];
  assert.deepEqual([o.type, o.text, o.size], ['text', 'Juomapiste\n200 m', 4]);
  assert.equal(await undoSteps(page), 3, 'the map, placing, then one step for the whole typing');
});

test('object panel fields keep their ranges; colour and scope follow the checkboxes', async () => {
  const page = await session.open();
  await openMap(page);
  await page.click('#btnAddCourse2');
  await page.keyboard.press('Escape');
  // A text object placed and written, so that it is selected.
  await page.click('#tbSymbols button[data-tool="obj:text"]');
  await clickMap(page, 3000, 3000);
  await page.keyboard.type('A');
  assert.deepEqual(
    (await objects(page)).map((o) => [o.text, o.size]),
    [['A', 4]]
  );
  const obj = async () => (await objects(page))[0];
  const cases = [
    ['#objSize', '0', 'size', 4],
    ['#objSize', '12.5', 'size', 12.5],
    ['#objSize', '41', 'size', 12.5],
    ['#objAngle', '45', 'angle', 45],
    ['#objAngle', '', 'angle', 0],
    ['#objAngle', '400', 'angle', 0],
  ];
  for (const [field, text, key, value] of cases) {
    await page.fill(field, text);
    assert.equal((await obj())[key], value, `${field} ← "${text}"`);
  }
  assert.equal(await page.isDisabled('#objColor'), true);
  assert.equal(await page.inputValue('#objColor'), '#b4009e');
  await page.check('#objOwnColor');
  assert.equal((await obj()).color, '#b4009e');
  assert.equal(await page.isDisabled('#objColor'), false);
  await page.fill('#objColor', '#00ff00');
  assert.equal((await obj()).color, '#00ff00');
  await page.uncheck('#objOwnColor');
  assert.equal((await obj()).color, undefined);
  await page.check('#objBold');
  assert.equal((await obj()).bold, true);
  await page.selectOption('#objScope', 'course');
  const courseId = (await savedProject(page)).courses[0].id;
  assert.deepEqual((await obj()).courses, [courseId]);
  await page.click('#courseList li:first-child');
  assert.equal(await page.isHidden('#objScopeRow'), true, 'no scope choice without a course');
});

test('description and title blocks are placed once per course', async () => {
  const page = await session.open();
  await openMap(page);
  await page.click('#btnAddCourse2');
  await clickMap(page, 3000, 3000);
  await clickMap(page, 6000, 3000);
  await menu(page, 'Kartta', 'Lisää rastimääritteet kartalle');
  await menu(page, 'Kartta', 'Lisää radan otsikko kartalle');
  let list = await objects(page);
  const courseId = (await savedProject(page)).courses[0].id;
  assert.deepEqual(
    list.map((o) => [o.type, o.courses]),
    [
      ['desc', [courseId]],
      ['title', [courseId]],
    ]
  );
  // The sheet's right edge, the rightmost thing drawn over the map, lies
  // 30 px from the stage edge; its drawn frame reaches up to 2 px past it.
  const edge = await page.evaluate(() => {
    const canvas = document.getElementById('overlayCanvas');
    const { width, height } = canvas;
    const data = canvas.getContext('2d').getImageData(0, 0, width, height).data;
    let right = -1;
    for (let y = 0; y < height; y++)
      for (let x = width - 1; x > right; x--) if (data[(y * width + x) * 4 + 3] > 0) right = x;
    return canvas.clientWidth - ((right + 1) * canvas.clientWidth) / width;
  });
  assert.ok(Math.abs(edge - 30) <= 2, `right margin ${edge}`);
  await menu(page, 'Kartta', 'Lisää rastimääritteet kartalle');
  assert.equal(await page.textContent('#status'), 'Rastimääritteet on jo kartalla. Siirrä raahaamalla.');
  // The one already there is selected again.
  list = await objects(page);
  assert.equal(list.length, 2);
  assert.equal(await objectShown(page), true);
  assert.equal(await page.textContent('#objTitle'), 'Rastimääritteet');
  assert.equal(await page.isHidden('#objColorRow'), true, 'blocks have no colour');
});
