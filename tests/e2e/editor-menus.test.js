'use strict';
// The menu bar, its keyboard, enabling and ticks, and the smaller dialogs.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {
  editorSession,
  openMap,
  clickMap,
  savedProject,
  openProjectFile,
  undoSteps,
  menu,
  topMenu,
  menuEntry,
} = require('../support/editor.js');

let session;
test.before(async () => {
  session = await editorSession();
});
test.after(() => session.close());

// The tool lit in the toolbars and menus.
const tool = (page) => page.evaluate(() => document.querySelector('[data-tool].on')?.dataset.tool ?? null);
const saved = savedProject;

const openList = (page) => page.locator('.menuList:not([hidden])');
const entries = (page) =>
  openList(page)
    .locator('.menuItem')
    .evaluateAll((els) => els.map((e) => [e.querySelector('.label').textContent, e.querySelector('.key').textContent]));

test('menus open and close by click, pointer and outside press, with their entries', async () => {
  const page = await session.open();
  const tops = page.locator('.menuTop');
  assert.deepEqual(await tops.allTextContents(), [
    'Tiedosto',
    'Ratasuunnittelu',
    'Taustakartta',
    'Symbolit',
    'Kartta',
    'Tietoja',
  ]);
  assert.equal(await page.getAttribute('#menubar', 'role'), 'menubar');
  await tops.nth(0).click();
  assert.equal(await tops.nth(0).getAttribute('aria-expanded'), 'true');
  assert.deepEqual(await entries(page), [
    ['Uusi', 'Ctrl+N'],
    ['Avaa…', 'Ctrl+O'],
    ['Tallenna', 'Ctrl+S'],
    ['Tallenna nimellä…', 'Ctrl+Vaihto+S'],
    ['Tulosta / PDF…', 'Ctrl+P'],
    ['Vie vektorikuvana (SVG)…', ''],
    ['Vie radat (IOF XML)…', ''],
    ['Vie radat (GPX)…', ''],
    ['Vie radat (KML)…', ''],
    ['Tuo radat (IOF XML)…', ''],
    ['Lopeta', ''],
  ]);
  await tops.nth(2).hover();
  assert.equal(await tops.nth(0).getAttribute('aria-expanded'), 'false');
  assert.equal(await tops.nth(2).getAttribute('aria-expanded'), 'true');
  await tops.nth(2).click();
  assert.equal(await openList(page).count(), 0, 'a second click closes');
  await tops.nth(4).click();
  await page.mouse.click(500, 500);
  assert.equal(await openList(page).count(), 0, 'a press outside closes');
  await tops.nth(3).hover();
  assert.equal(await openList(page).count(), 0, 'hover alone opens nothing');
});

test('entries are enabled and ticked by the state, and tool entries follow the tool', async () => {
  const page = await session.open();
  await openMap(page);
  await topMenu(page, 'Ratasuunnittelu').click();
  // Opening the map can be undone; nothing else can be done yet.
  assert.equal(await page.isDisabled('#menuUndo'), false);
  for (const id of ['btnCopyCourse', 'btnDeleteCourse', 'menuRedo', 'menuDelete', 'btnDescPreview']) {
    assert.equal(await page.isDisabled('#' + id), true, id);
  }
  const ticked = () => openList(page).locator('.menuItem.on .label').allTextContents();
  assert.deepEqual(await ticked(), ['Valitse ja siirrä']);
  await menuEntry(page, 'Lisää rasti').click();
  assert.equal(await tool(page), 'control');
  assert.equal(await page.getAttribute('#bar [data-tool="control"]', 'class'), 'on');
  await clickMap(page, 5000, 5000);
  await menu(page, 'Ratasuunnittelu', 'Uusi rata');
  await topMenu(page, 'Ratasuunnittelu').click();
  for (const id of ['btnCopyCourse', 'btnDeleteCourse', 'menuUndo', 'btnDescPreview']) {
    assert.equal(await page.isDisabled('#' + id), false, id);
  }
  assert.deepEqual(await ticked(), ['Lisää lähtö'], 'a new course without a start picks the start tool');
  await page.keyboard.press('Escape');

  await menu(page, 'Kartta', 'Näytä tulostusalue');
  await topMenu(page, 'Kartta').click();
  assert.deepEqual(await ticked(), ['Näytä tulostusalue']);
  assert.equal(await page.isDisabled('#menuAddDesc'), false);
});

test('map display entries: hiding, opacity and the print-area outline', async () => {
  const page = await session.open();
  await openMap(page);
  const opacity = () => page.$eval('#mapCanvas', (c) => c.style.opacity);
  await menu(page, 'Taustakartta', 'Näytä taustakartta');
  assert.equal(await opacity(), '0');
  await topMenu(page, 'Taustakartta').click();
  assert.deepEqual(await openList(page).locator('.menuItem.on .label').allTextContents(), ['Peittävyys 100 %']);
  await page.keyboard.press('Escape');
  await menu(page, 'Taustakartta', 'Peittävyys 50 %');
  assert.equal(await opacity(), '0.5', 'choosing an opacity shows the map again');
  assert.equal(await undoSteps(page), 3, 'the map opening and the two display choices');
  const before = await undoSteps(page);
  const plain = await page.$eval('#overlayCanvas', (c) => c.toDataURL());
  await menu(page, 'Kartta', 'Näytä tulostusalue');
  assert.equal(await undoSteps(page), before, 'the outline is no project change');
  assert.notEqual(await page.$eval('#overlayCanvas', (c) => c.toDataURL()), plain, 'the outline is drawn');
  await page.keyboard.press('Control+z');
  assert.equal(await opacity(), '0');
});

test('the keyboard moves through the menu bar', async () => {
  const page = await session.open();
  await page.keyboard.press('r');
  await page.focus('#menuTop0');
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'btnNew');
  await page.keyboard.press('ArrowUp');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'btnQuit', 'wraps to the last entry');
  await page.keyboard.press('ArrowRight');
  assert.equal(await page.getAttribute('#menuTop1', 'aria-expanded'), 'true');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'btnManager');
  // Disabled entries are skipped: from "Uusi rata" Down goes past copy and delete.
  await page.focus('#btnAddCourse');
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Valitse ja siirräV');
  await page.keyboard.press('ArrowLeft');
  assert.equal(await page.getAttribute('#menuTop0', 'aria-expanded'), 'true');
  await page.keyboard.press('ArrowLeft');
  assert.equal(await page.getAttribute('#menuTop5', 'aria-expanded'), 'true', 'wraps to the last menu');
  await page.keyboard.press('Escape');
  assert.equal(await openList(page).count(), 0);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'menuTop5');
  assert.equal(await tool(page), 'control', 'Esc in the menu bar does not reach the editor');
  // With no menu open, Right only moves the focus.
  await page.keyboard.press('ArrowRight');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'menuTop0');
  assert.equal(await openList(page).count(), 0);
  // Enter on an entry runs it.
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowRight');
  await page.focus('#btnAddCourse');
  await page.keyboard.press('Enter');
  assert.equal((await saved(page)).courses.length, 1);
  assert.equal(await openList(page).count(), 0);
});

test('the "Symbolit" menu and the toolbar offer the object tools with drawn icons', async () => {
  const page = await session.open();
  await topMenu(page, 'Symbolit').click();
  assert.deepEqual(await openList(page).locator('.menuHead').allTextContents(), [
    'Ratamerkit, ISOM 2017-2',
    'Vapaa piirto',
  ]);
  assert.deepEqual(await entries(page), [
    ['Ylityskohta (710)', 'K'],
    ['Ensiapu (712)', 'E'],
    ['Juomapiste (713)', 'J'],
    ['Viitoitettu reitti (707)', ''],
    ['Kielletty raja (708)', ''],
    ['Kielletty reitti (711)', ''],
    ['Kielletty alue (709)', ''],
    ['Teksti', 'T'],
    ['Viiva', 'I'],
    ['Alue', 'A'],
    ['Valkoinen peite', ''],
    ['Rastimääritteen merkki valitulle rastille…', ''],
    ['Ratamerkkien koot ja värit…', ''],
  ]);
  assert.equal(await page.isDisabled('#menuPickSymbol'), true);
  await page.keyboard.press('Escape');
  const buttons = page.locator('#tbSymbols button');
  assert.equal(await buttons.count(), 11);
  assert.equal(await buttons.nth(0).getAttribute('title'), 'Ylityskohta (710), näppäin K');
  assert.equal(await buttons.nth(3).getAttribute('aria-label'), 'Viitoitettu reitti (707)');
  assert.equal(await buttons.nth(3).getAttribute('title'), 'Viitoitettu reitti (707)');
  // Icons are the objects' own drawings in the text colour; clip ids never repeat.
  const strokes = await buttons
    .nth(1)
    .locator('path')
    .evaluateAll((ps) => ps.map((p) => p.getAttribute('stroke')));
  assert.ok(strokes.length > 0 && strokes.every((s) => s === 'currentColor'), strokes.join());
  const ids = await page.$$eval('[id^="i"][id*="c"]', (els) =>
    els.map((e) => e.id).filter((id) => /^i[a-z]+\d+c\d+$/.test(id))
  );
  assert.equal(new Set(ids).size, ids.length);
  assert.equal(
    await buttons.nth(10).evaluate((b) => getComputedStyle(b.querySelector('svg')).backgroundColor),
    'rgb(255, 255, 255)'
  );
  await buttons.nth(6).click();
  assert.equal(await tool(page), 'obj:oobarea');
  assert.equal(
    await page.textContent('#toolHint'),
    'Kielletty alue: napsauta kulmapisteet, lopeta tuplaklikkauksella tai Enterillä. Esc peruuttaa.'
  );
  assert.equal(await buttons.nth(6).getAttribute('aria-pressed'), 'true');
});

test('event settings: no change without input, one undo step, every input applies, ranges and presets', async () => {
  const page = await session.open();
  // Opened and closed without a change: no undo step, the project stays unchanged.
  await menu(page, 'Ratasuunnittelu', 'Tapahtuman asetukset…');
  assert.equal(await page.isVisible('#settingsDialog'), true);
  await page.click('#settingsClose');
  assert.equal(await undoSteps(page), 0);
  assert.equal(await page.textContent('#fileName'), 'nimetön');
  await menu(page, 'Ratasuunnittelu', 'Tapahtuman asetukset…');
  assert.equal(await page.inputValue('#stCircle'), '5');
  await page.fill('#evName', '  Kevätrastit  ');
  assert.equal(await page.textContent('#fileName'), 'nimetön *');
  await page.click('#stCircle', { clickCount: 3 });
  await page.keyboard.type('45');
  assert.equal(await saved(page).then((p) => p.dims.circle), 4, '4 applies, 45 is refused');
  await page.fill('#stCircle', '');
  assert.equal(await saved(page).then((p) => p.dims.circle), 4, 'an empty field keeps the last valid value');
  await page.fill('#stCell', '12');
  assert.equal(await saved(page).then((p) => p.style.cell), 6);
  await page.fill('#stCell', '7.5');
  assert.equal(await saved(page).then((p) => p.style.cell), 7.5);
  await page.click('#presetSprint');
  assert.deepEqual(await saved(page).then((p) => p.dims), {
    circle: 6,
    start: 7,
    finishInner: 5,
    finishOuter: 7,
    line: 0.35,
    number: 4,
  });
  assert.equal(await page.inputValue('#stStart'), '7');
  await page.click('#presetIsom');
  assert.equal(await saved(page).then((p) => p.dims.finishOuter), 6);
  await page.click('#settingsClose');
  assert.equal(await page.isVisible('#settingsDialog'), false);
  assert.equal(await saved(page).then((p) => p.event.name), 'Kevätrastit');
  assert.equal(await undoSteps(page), 1, 'the whole dialog was one step');
  await page.keyboard.press('Control+z');
  assert.equal(await saved(page).then((p) => p.event.name), '');
});

test('the map dialog shows the map and binds the scale field', async () => {
  const page = await session.open();
  await menu(page, 'Taustakartta', 'Kartan tiedot ja mittakaava…');
  assert.equal(await page.textContent('#mapInfo'), 'Ei karttaa.');
  await page.click('#mapDialog button.close');
  await openMap(page);
  await menu(page, 'Taustakartta', 'Kartan tiedot ja mittakaava…');
  assert.equal(
    await page.textContent('#mapInfo'),
    'pieni.ocd, OCAD 12. 4 objektia, 3 symbolia. Kartalla ei ole koordinaatistoa.'
  );
  assert.equal(await page.inputValue('#mapScale'), '10000');
  await page.fill('#mapScale', '');
  await page.keyboard.type('50');
  assert.equal(await saved(page).then((p) => p.map.scale), 10000, 'below 100 changes nothing');
  await page.keyboard.type('00');
  assert.equal(await saved(page).then((p) => p.map.scale), 5000);
  await page.click('#mapDialog button.close');
  assert.equal(await undoSteps(page), 2, 'the map opening, then one focus period as one step');
  // The saved project opened where its map is not open names the map it lacks.
  const project = await saved(page);
  const fresh = await session.open();
  await openProjectFile(fresh, project);
  await menu(fresh, 'Taustakartta', 'Kartan tiedot ja mittakaava…');
  assert.equal(await fresh.textContent('#mapInfo'), 'Karttaa pieni.ocd ei ole avattu.');
});

test('information, shortcut and licence dialogs show their texts', async () => {
  const page = await session.open();
  await menu(page, 'Tietoja', 'Tietoja Nevosta…');
  const info = await page.textContent('#infoDialog');
  assert.match(info, /Nevo – ratasuunnittelu suunnistukseen\./);
  assert.match(
    info,
    /Tukee OCAD-karttoja versiosta 9 alkaen\. OCAD on OCAD AG:n tavaramerkki; Nevo ei ole sen tuote\./
  );
  await page.click('#infoDialog button.close');
  await menu(page, 'Tietoja', 'Pikanäppäimet…');
  const rows = await page.$$eval('#keysTable tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
  assert.equal(rows.length, 14);
  assert.deepEqual(rows[0], ['V / Esc', 'Valitse ja siirrä']);
  assert.deepEqual(rows[12], ['Vaihto + veto, keski- tai oikea painike', 'Siirrä näkymää']);
  assert.equal(await page.$eval('#keysTable td', (td) => getComputedStyle(td).fontWeight), '700');
  // Keys do nothing to the editor while a dialog is open.
  await page.keyboard.press('r');
  assert.equal(await tool(page), 'select');
  await page.click('#keysDialog button.close');
  await menu(page, 'Tietoja', 'Lisenssit…');
  const notice = fs.readFileSync(path.join(__dirname, '..', '..', 'web', 'NOTICE.txt'), 'utf8');
  await page.waitForFunction(() => document.getElementById('noticeText').textContent.length > 0);
  assert.equal(await page.textContent('#noticeText'), notice);
});

test('copying and deleting the active course from the menu', async () => {
  const page = await session.open();
  await page.click('#btnAddCourse2');
  await page.fill('#courseName', 'Pitkä');
  await page.keyboard.press('Escape');
  await menu(page, 'Ratasuunnittelu', 'Kopioi rata');
  assert.deepEqual(await page.locator('#courseList li > span:first-child').allTextContents(), [
    'Kaikki rastit',
    'Pitkä',
    'Pitkä kopio',
  ]);
  assert.equal(await page.inputValue('#courseName'), 'Pitkä kopio');
  await menu(page, 'Ratasuunnittelu', 'Poista rata…');
  // The session answers the page's question with "Poista".
  await page.waitForFunction(() => JSON.parse(window.__nevo.saved()).courses.length === 1);
  assert.deepEqual(page.alerts(), ['Poistetaanko rata Pitkä kopio? Rastit säilyvät.']);
  assert.deepEqual(await page.locator('#courseList li > span:first-child').allTextContents(), [
    'Kaikki rastit',
    'Pitkä',
  ]);
  assert.equal(await page.getAttribute('#courseList li:first-child', 'class'), 'on');
});

test('keys typed into a field stay in the field', async () => {
  const page = await session.open();
  await page.click('#btnAddCourse2');
  await page.fill('#courseName', 'Rata');
  await page.keyboard.type('rlm');
  assert.equal(await tool(page), 'start');
  assert.equal(await page.inputValue('#courseName'), 'Ratarlm');
  const steps = await undoSteps(page);
  await page.focus('#courseName');
  await page.keyboard.press('Control+z');
  assert.equal(await undoSteps(page), steps, "Ctrl+Z is the field's own undo");
});
