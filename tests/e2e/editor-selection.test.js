'use strict';
// One thing is selected at a time, and a selection ends with what it names:
// the side panel shows the control or the map object chosen, never both.
const test = require('node:test');
const assert = require('node:assert/strict');
const { editorSession, openMap, clickMap, savedProject } = require('../support/editor.js');

let session;
test.before(async () => {
  session = await editorSession();
});
test.after(() => session.close());

// Which of the two panels a person sees.
const panels = (page) =>
  page.evaluate(() => ({
    control: !document.getElementById('controlPanel').hidden,
    object: !document.getElementById('objectPanel').hidden,
  }));

test('a control or a map object is selected, never both; undo and Delete end the selection', async () => {
  const page = await session.open();
  await openMap(page);
  await page.keyboard.press('r');
  await clickMap(page, 5000, 5000);
  assert.deepEqual(await panels(page), { control: true, object: false });
  await page.keyboard.press('k');
  await clickMap(page, 12000, 8000);
  assert.deepEqual(await panels(page), { control: false, object: true }, 'the new crossing takes the selection');
  // Undoing the crossing leaves nothing selected; redoing it does not select it again.
  await page.keyboard.press('Control+z');
  assert.deepEqual(await panels(page), { control: false, object: false });
  await page.keyboard.press('Control+y');
  assert.deepEqual(await panels(page), { control: false, object: false });
  await clickMap(page, 12000, 8000);
  assert.deepEqual(await panels(page), { control: false, object: true });
  await clickMap(page, 5000, 5000);
  assert.deepEqual(await panels(page), { control: true, object: false });
  await page.keyboard.press('Delete');
  assert.deepEqual(await panels(page), { control: false, object: false });
  const saved = await savedProject(page);
  assert.deepEqual(
    [saved.controls.length, saved.objects.map((o) => o.type)],
    [0, ['crossing']],
    'Delete removed the control only'
  );
  assert.deepEqual(page.errors, []);
});
