'use strict';
// Opening maps through the page's file input, and screenshots of the editor
// with a course in the light and dark themes (written to test-results/).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { editorSession, smallMap, clickMap, savedProject } = require('../support/editor.js');
const OCD = require('../../web/ocd.js');
const { HAVE_REFDATA, SKIP_REASON, refPath } = require('../support/refdata.js');

const OUT = path.join(__dirname, '..', '..', 'test-results');

let session;
test.before(async () => {
  session = await editorSession();
  fs.mkdirSync(OUT, { recursive: true });
});
test.after(() => session.close());

// Opens a map as the user does: the welcome button, then the file chooser.
async function openMapFile(page, name, buffer) {
  const chooser = page.waitForEvent('filechooser');
  await page.click('#welcomeMap');
  await (await chooser).setFiles({ name, mimeType: 'application/octet-stream', buffer });
  await page.waitForFunction(() => /^Kartta avattu/.test(document.getElementById('status').textContent));
}

async function courseOnMap(page, box) {
  const [x0, y0, x1, y1] = box;
  const at = (fx, fy) => [x0 + (x1 - x0) * fx, y0 + (y1 - y0) * fy];
  await page.click('#btnAddCourse2'); // the start tool follows, the name field has the focus
  await clickMap(page, ...at(0.2, 0.25));
  for (const [fx, fy] of [
    [0.45, 0.3],
    [0.6, 0.55],
    [0.4, 0.7],
    [0.7, 0.75],
  ])
    await clickMap(page, ...at(fx, fy));
  await page.keyboard.press('m');
  await clickMap(page, ...at(0.8, 0.5));
  await page.keyboard.press('k');
  await clickMap(page, ...at(0.5, 0.45));
  await page.keyboard.press('a');
  for (const [fx, fy] of [
    [0.25, 0.5],
    [0.35, 0.5],
    [0.3, 0.62],
  ])
    await clickMap(page, ...at(fx, fy));
  await page.keyboard.press('Enter');
  await clickMap(page, ...at(0.6, 0.55)); // select control 2 for the panel
}

// Share of map-canvas pixels that are not white: the map really is drawn.
// A map fills in a slice at a time after it opens, as a person sees it, so
// the share is read until it reaches what is asked or the wait runs out.
async function inkShare(page, atLeast) {
  const share = () => {
    const c = document.getElementById('mapCanvas');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let ink = 0;
    for (let i = 0; i < d.length; i += 4) if (d[i] < 250 || d[i + 1] < 250 || d[i + 2] < 250) ink++;
    return ink / (d.length / 4);
  };
  await page.waitForFunction(`(${share})() > ${atLeast}`, null, { timeout: 30000 }).catch(() => {});
  return page.evaluate(share);
}

for (const scheme of ['light', 'dark']) {
  test(`the editor with a map and a course in the ${scheme} theme`, async () => {
    const page = await session.open({ colorScheme: scheme });
    await openMapFile(page, 'pieni.ocd', smallMap());
    assert.equal(await page.textContent('#status'), 'Kartta avattu: pieni.ocd, 1:10000');
    assert.equal((await savedProject(page)).map.scale, 10000);
    assert.equal(await page.isHidden('#welcome'), true);
    assert.ok((await inkShare(page, 0.1)) > 0.1, 'the map is drawn');
    await courseOnMap(page, [0, 0, 20000, 15000]);
    assert.equal((await page.$$('#legTable tr')).length, 6);
    const bg = await page.$eval('body', (b) => getComputedStyle(b).backgroundColor);
    assert.equal(bg, scheme === 'dark' ? 'rgb(23, 27, 25)' : 'rgb(238, 240, 238)');
    await page.screenshot({ path: path.join(OUT, `editor-${scheme}.png`) });
    await page.locator('.menuTop').nth(3).click();
    await page.screenshot({ path: path.join(OUT, `editor-${scheme}-menu.png`) });
    assert.deepEqual(page.errors, []);
  });
}

test('a real map opens through the file input and takes a course', { skip: SKIP_REASON }, async () => {
  const file = refPath('ocd', 'v9_Lake_Sammamish9.ocd');
  const page = await session.open();
  const bytes = fs.readFileSync(file);
  await openMapFile(page, path.basename(file), bytes);
  // The map's scale and extent, read from the file by the map reader.
  const map = OCD.parseOcd(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length));
  const saved = await savedProject(page);
  assert.equal(saved.map.name, 'v9_Lake_Sammamish9.ocd');
  assert.equal(saved.map.scale, map.scale);
  assert.ok((await inkShare(page, 0.2)) > 0.2, 'the map is drawn');
  await courseOnMap(page, map.bounds);
  assert.match(await page.textContent('#courseSummary'), /4 rastia$/);
  await page.screenshot({ path: path.join(OUT, 'editor-real-map.png') });
  assert.deepEqual(page.errors, []);
  assert.ok(HAVE_REFDATA);
});
