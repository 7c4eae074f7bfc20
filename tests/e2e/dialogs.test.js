// The page's own questions, as a person meets them: quitting with unsaved
// work offers "Tallenna", the safe choice has the focus so Enter never throws
// work away, and the browser's own boxes (titled with the page address and
// its token) never appear.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { openPageServer } = require('../support/browser.js');
const { menu } = require('../support/editor.js');
const { openEditor, hostCalls, TOKEN } = require('./files-host.js');

let srv;
before(async () => {
  srv = await openPageServer();
});
after(async () => {
  await srv?.close();
});

const PATH = '/home/anna/kisat/kevät.nevo';

// A host page with one unsaved course; browser boxes are recorded.
async function dirtyHost() {
  const opened = await openEditor(srv.browser, srv.base, { native: true });
  const raw = [];
  opened.page.on('dialog', (d) => {
    raw.push(d.message());
    d.dismiss().catch(() => {});
  });
  await opened.page.click('#btnAddCourse2');
  return { ...opened, raw };
}

const ask = (page) => page.locator('#askDialog');
const focusedLabel = (page) => page.evaluate(() => document.activeElement.textContent);
const called = async (page, name) => (await hostCalls(page)).filter((c) => c[0] === name);

test('quitting with unsaved work: Tallenna, Älä tallenna, Peruuta; Enter saves, then quits', async () => {
  const { page, files, raw } = await dirtyHost();
  await page.evaluate((p) => window.__host.dialogs.push({ name: 'kevät.nevo', path: p }), PATH);
  await menu(page, 'Tiedosto', 'Lopeta');
  await ask(page).waitFor();
  assert.equal(
    await page.locator('#askText').textContent(),
    'Projektissa on tallentamattomia muutoksia. Tallennetaanko ne?'
  );
  assert.deepEqual(await page.locator('#askButtons button').allTextContents(), ['Peruuta', 'Älä tallenna', 'Tallenna']);
  assert.equal(await focusedLabel(page), 'Tallenna');
  // On a slow machine the timed stored copy may come before the question;
  // what counts is that saving and quitting write none.
  const storedBefore = (await called(page, 'nevoAutosave')).length;
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.__host.calls.some((c) => c[0] === 'nevoQuit'), null, { polling: 50 });
  assert.match(files.get(PATH).toString(), /"name": "Rata 1"/);
  // The stored copy is only ever deleted: the work is in its file.
  assert.ok((await called(page, 'nevoAutosave')).slice(storedBefore).every((c) => c[1] === ''));
  assert.deepEqual(raw, []);
  await page.close();
});

for (const [how, act, quits] of [
  ['Escape', (page) => page.keyboard.press('Escape'), false],
  ['"Peruuta"', (page) => ask(page).getByRole('button', { name: 'Peruuta' }).click(), false],
  ['"Älä tallenna"', (page) => ask(page).getByRole('button', { name: 'Älä tallenna' }).click(), true],
]) {
  test(`quitting with unsaved work, ${how}: ${quits ? 'quits without saving' : 'nothing changes'}`, async () => {
    const { page, posts, raw } = await dirtyHost();
    await menu(page, 'Tiedosto', 'Lopeta');
    await ask(page).waitFor();
    await act(page);
    await ask(page).waitFor({ state: 'hidden' });
    if (quits)
      await page.waitForFunction(() => window.__host.calls.some((c) => c[0] === 'nevoQuit'), null, { polling: 50 });
    else await page.waitForTimeout(200);
    assert.equal((await called(page, 'nevoQuit')).length, quits ? 1 : 0);
    if (!quits) assert.equal(await page.locator('#fileName').textContent(), 'nimetön *');
    assert.deepEqual(posts, []);
    assert.deepEqual(raw, []);
    await page.close();
  });
}

test('a question that removes work has "Peruuta" focused: Enter keeps the course', async () => {
  const { page, raw } = await dirtyHost();
  await menu(page, 'Ratasuunnittelu', 'Poista rata…');
  await ask(page).waitFor();
  assert.equal(await page.locator('#askText').textContent(), 'Poistetaanko rata Rata 1? Rastit säilyvät.');
  assert.equal(await focusedLabel(page), 'Peruuta');
  await page.keyboard.press('Enter');
  await ask(page).waitFor({ state: 'hidden' });
  assert.equal(await page.evaluate(() => JSON.parse(window.__nevo.saved()).courses.length), 1);
  await menu(page, 'Ratasuunnittelu', 'Poista rata…');
  await ask(page).getByRole('button', { name: 'Poista' }).click();
  await page.waitForFunction(() => JSON.parse(window.__nevo.saved()).courses.length === 0, null, { polling: 50 });
  assert.deepEqual(raw, []);
  await page.close();
});

test('a message shows in the page without the page address or token', async () => {
  const { page, raw } = await dirtyHost();
  // A save that the host refuses: the page explains it in its own box.
  await page.route(
    (url) => url.pathname === '/fs',
    (route) => route.fulfill({ status: 403, body: 'Tähän tiedostoon ei voi tallentaa. Valitse Tallenna nimellä.\n' })
  );
  await page.evaluate((p) => window.__host.dialogs.push({ name: 'kevät.nevo', path: p }), PATH);
  await page.keyboard.press('Control+s');
  await ask(page).waitFor();
  const shown = await ask(page).innerText();
  assert.match(shown, /Tähän tiedostoon ei voi tallentaa\. Valitse Tallenna nimellä\./);
  assert.ok(!shown.includes(TOKEN) && !shown.includes('127.0.0.1'), shown);
  assert.equal(await focusedLabel(page), 'OK');
  await page.keyboard.press('Enter');
  await ask(page).waitFor({ state: 'hidden' });
  assert.deepEqual(raw, []);
  await page.close();
});
