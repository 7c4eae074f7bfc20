'use strict';
// Opening a map file that was cut short or has no scale, as a person does:
// the status and the page's message say what is wrong, and the scale is asked.
const test = require('node:test');
const assert = require('node:assert/strict');
const { editorSession, savedProject } = require('../support/editor.js');
const { ocdFile } = require('../support/ocdfile.js');
const { openPageServer } = require('../support/browser.js');
const { openEditor, answerDialogs, watchStatus, statusSeen } = require('./files-host.js');

let session;
test.before(async () => {
  session = await editorSession();
});
test.after(() => session.close());

// A small map written objects first, symbols and settings last, as some
// programs save; `cut` ends the file right after the objects' index.
function map({ scale, cut }) {
  const buf = ocdFile({
    version: 12,
    scale,
    colors: [{ num: 1, name: 'Musta', k: 100 }],
    symbols: [{ number: 101000, type: 1, elements: [{ type: 4, color: 1, diam: 60, coords: [[0, 0]] }] }],
    objects: [
      { symbol: 101000, type: 1, items: [[5000, 5000]] },
      { symbol: 101000, type: 1, items: [[15000, 10000]] },
    ],
    order: ['objects', 'symbols', 'params'],
  });
  return cut ? buf.subarray(0, buf.readUInt32LE(12) + 4 + 256 * 40) : buf;
}

async function openMapFile(page, name, buffer) {
  const chooser = page.waitForEvent('filechooser');
  await page.click('#welcomeMap');
  await (await chooser).setFiles({ name, mimeType: 'application/octet-stream', buffer });
  await page.waitForFunction(() => /^Kartta avattu/.test(document.getElementById('status').textContent));
}

for (const [what, name, buffer, status, message] of [
  [
    'a map cut short after its objects',
    'vajaa.ocd',
    map({ scale: 10000, cut: true }),
    'Kartta avattu, mutta se on vajaa tai vioittunut: vajaa.ocd',
    /^Kartta vajaa\.ocd on vajaa tai vioittunut, eikä se näy oikein\.\nKartasta ei voitu lukea yhtään symbolia/,
  ],
  [
    'a whole map without a scale',
    'ilman.ocd',
    map({}),
    'Kartta avattu: ilman.ocd. Tiedostossa ei ole mittakaavaa: anna se.',
    null,
  ],
]) {
  test(`${what} says so when it opens and asks the scale`, async () => {
    const page = await session.open();
    await openMapFile(page, name, buffer);
    assert.equal(await page.textContent('#status'), status);
    // The map dialog asks the scale with its field empty and ready for typing.
    const dialog = page.locator('#mapDialog');
    await dialog.waitFor({ state: 'visible' });
    const alerts = page.alerts();
    if (message) {
      assert.equal(alerts.length, 1, 'one message');
      assert.match(alerts[0], message);
    } else assert.deepEqual(alerts, []);
    assert.match(
      await page.textContent('#mapInfo'),
      /^Karttatiedostossa ei ole mittakaavaa\. Kirjoita kartan mittakaava\./
    );
    assert.equal(await page.inputValue('#mapScale'), '');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'mapScale');
    await page.keyboard.type('7500');
    await dialog.getByText('Valmis').click();
    assert.equal((await savedProject(page)).map.scale, 7500);
    assert.deepEqual(page.errors, []);
  });
}

test('a project whose map file was cut says so when it opens, and keeps its own scale', async (t) => {
  const project = {
    format: 1,
    event: { name: 'Kevät', date: '', organizer: '' },
    map: { path: 'C:\\kisat\\vajaa.ocd', name: 'vajaa.ocd', scale: 10000 },
    controls: [{ id: 1, type: 'start', code: 'S1', x: 0, y: 0, desc: '', sym: {} }],
    courses: [],
    nextId: 2,
  };
  const files = new Map([
    ['C:\\kisat\\kevät.nevo', JSON.stringify(project)],
    ['C:\\kisat\\vajaa.ocd', map({ cut: true })],
  ]);
  // The stand-in host serves the files by path, as the real one does.
  const srv = await openPageServer();
  t.after(() => srv.close());
  const { page, errors } = await openEditor(srv.browser, srv.base, { native: true, files });
  const dialogs = answerDialogs(page);
  await watchStatus(page);
  await page.evaluate(() => window.__host.dialogs.push({ name: 'kevät.nevo', path: 'C:\\kisat\\kevät.nevo' }));
  await page.click('#welcomeOpen');
  await page.waitForFunction(() => window.__statusSeen.some((t) => /vajaa/.test(t)));
  assert.ok((await statusSeen(page)).includes('Kartta avattu, mutta se on vajaa tai vioittunut: vajaa.ocd'));
  await page.waitForFunction(() => !document.querySelector('dialog[open]'));
  assert.equal(dialogs.seen.length, 1);
  assert.match(dialogs.seen[0][1], /^Kartta vajaa\.ocd on vajaa tai vioittunut/);
  assert.equal((await savedProject(page)).map.scale, 10000);
  assert.equal(await page.locator('#mapDialog').isVisible(), false, 'the project gave the scale');
  assert.deepEqual(errors, []);
  await page.close();
});
