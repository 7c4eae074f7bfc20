'use strict';
// The side panel: course list and course fields, entry table with forks,
// variation choice, control panel with the symbol picker.
const test = require('node:test');
const assert = require('node:assert/strict');
const { editorSession, openMap, openProjectFile, clickMap, savedProject, undoSteps } = require('../support/editor.js');
const C = require('../../web/course.js');

let session;
test.before(async () => {
  session = await editorSession();
});
test.after(() => session.close());

const rows = (page) =>
  page.$$eval('#legTable tr', (trs) => trs.map((tr) => [tr.cells[0].textContent, tr.cells[1].textContent]));

// S1, 31..36 and F1 placed in the all-controls view; returns nothing.
async function controls(page) {
  await page.keyboard.press('l');
  await clickMap(page, 1000, 1000);
  await page.keyboard.press('r');
  for (let i = 0; i < 6; i++) await clickMap(page, 2000 + i * 2000, 3000 + (i % 2) * 2000);
  await page.keyboard.press('m');
  await clickMap(page, 16000, 12000);
}

// The controls of `controls` and a course S1 31 [fork A: 32 33 | B: 34 35
// 36] 31 F1, opened as a project file, then the small map.
async function forkedCourse(page) {
  const p = C.newProject();
  const s1 = C.addControl(p, 'start', 1000, 1000);
  const ks = Array.from({ length: 6 }, (_, i) => C.addControl(p, 'control', 2000 + i * 2000, 3000 + (i % 2) * 2000));
  const f1 = C.addControl(p, 'finish', 16000, 12000);
  const course = C.addCourse(p, 'Rata 1');
  course.legs = [s1.id, ks[0].id];
  C.addFork(p, course).branches = [
    [ks[1].id, ks[2].id],
    [ks[3].id, ks[4].id, ks[5].id],
  ];
  course.legs.push(ks[0].id, f1.id);
  await openProjectFile(page, p);
  await openMap(page);
}

// The one course of the project as a save would write it.
const firstCourse = async (page) => (await savedProject(page)).courses[0];

// Sets the kind of the one course in the course manager's table.
async function courseKind(page, label) {
  await page.keyboard.press('F2');
  await page.locator('#managerBody select', { has: page.locator('option[value="score"]') }).selectOption({ label });
  await page.click('#managerClose');
}

test('the entry table numbers across forks and carries no distance at a fork', async () => {
  const page = await session.open();
  await forkedCourse(page);
  const r = await rows(page);
  assert.deepEqual(
    r.map((x) => x[0]),
    ['Lähtö S1', '1. (31)', 'Hajonta A: 32 33, B: 34 35 36', '5. (31)', 'Maali F1']
  );
  assert.equal(r[1][1], '224 m'); // (1000,1000) → (2000,3000) at 1:10000
  assert.equal(r[2][1], '');
  assert.equal(r[3][1], '', 'no distance after a fork row');
  assert.notEqual(r[4][1], '');
  assert.equal(await page.getAttribute('#legTable tr:nth-child(3)', 'class'), 'fork');
  // The variation choice lists all branches and each code.
  assert.equal(await page.isVisible('#courseVariantRow'), true);
  assert.deepEqual(await page.$$eval('#courseVariant option', (os) => os.map((o) => o.textContent)), [
    'Kaikki haarat',
    'A',
    'B',
  ]);
  const steps = await undoSteps(page);
  await page.selectOption('#courseVariant', 'B');
  assert.equal(await undoSteps(page), steps, 'the shown variation is no change');
  assert.match(await page.textContent('#courseSummary'), / 5 rastia$/); // 31 34 35 36 31
  await page.selectOption('#courseVariant', 'A');
  assert.match(await page.textContent('#courseSummary'), / 4 rastia$/);
  // Removing the fork hides the choice and forgets the variation.
  await page.click('#legTable tr:nth-child(3) button[title="Poista radalta"]');
  assert.equal(await page.isHidden('#courseVariantRow'), true);
  assert.equal(await undoSteps(page), steps + 1);
  // A new fork shows all its branches, not the variation chosen before.
  await page.click('#btnAddFork');
  assert.equal(await page.isVisible('#courseVariantRow'), true);
  assert.equal(await page.inputValue('#courseVariant'), '');
});

test('entries move up and down and leave one position at a time', async () => {
  const page = await session.open();
  await forkedCourse(page);
  assert.equal(await page.isDisabled('#legTable tr:first-child button[title="Siirrä ylös"]'), true);
  assert.equal(await page.isDisabled('#legTable tr:last-child button[title="Siirrä alas"]'), true);
  await page.click('#legTable tr:nth-child(2) button[title="Siirrä alas"]');
  assert.deepEqual(
    (await rows(page)).map((x) => x[0]),
    ['Lähtö S1', 'Hajonta A: 32 33, B: 34 35 36', '4. (31)', '5. (31)', 'Maali F1']
  );
  await page.click('#legTable tr:nth-child(3) button[title="Poista radalta"]');
  assert.deepEqual(
    (await rows(page)).map((x) => x[0]),
    ['Lähtö S1', 'Hajonta A: 32 33, B: 34 35 36', '4. (31)', 'Maali F1'],
    'the other occurrence stays'
  );
  await page.click('#legTable tr:nth-child(3) button[title="Siirrä ylös"]');
  assert.equal((await rows(page))[1][0], '1. (31)');
  // Clicking a control row selects the control.
  await page.click('#legTable tr:nth-child(2) td:first-child');
  assert.equal(await page.inputValue('#controlCode'), '31');
  assert.equal(await page.textContent('#controlInfo'), 'Radoilla: Rata 1');
});

test('course fields bind one undo step per focus period and are not overwritten while typing', async () => {
  const page = await session.open();
  await openMap(page);
  // Counted before the new course, whose name field takes the focus: adding
  // the course is one step.
  const steps = (await undoSteps(page)) + 1;
  await page.click('#btnAddCourse2');
  await page.keyboard.press('End');
  await page.keyboard.type(' pitkä');
  assert.equal(
    await page.inputValue('#courseName'),
    'Rata 1 pitkä',
    'the field kept its text while panels re-rendered'
  );
  assert.equal((await firstCourse(page)).name, 'Rata 1 pitkä');
  assert.equal(await undoSteps(page), steps + 1);
  assert.equal(await page.textContent('#courseList li:nth-child(2) span'), 'Rata 1 pitkä');
  const cases = [
    ['#courseClimb', '120', 'climb', 120],
    ['#courseClimb', '-5', 'climb', 0],
    ['#courseClimb', '', 'climb', 0],
    ['#courseScale', '7500', 'printScale', 7500],
    ['#courseScale', '', 'printScale', 0],
  ];
  for (const [field, text, key, value] of cases) {
    await page.fill(field, text);
    assert.equal((await firstCourse(page))[key] || 0, value, `${field} ← "${text}"`);
  }
  assert.equal(await page.getAttribute('#courseScale', 'placeholder'), '10000');
  await page.fill('#courseClimb', '120');
  await page.focus('#courseName');
  assert.match(await page.textContent('#courseSummary'), /, nousu 120 m$/);
  // Each field's focus period was one step: name, climb, scale, climb again.
  assert.equal(await undoSteps(page), steps + 4);
  await page.selectOption('#finishSym', '14.1');
  assert.equal((await firstCourse(page)).finish.sym, '14.1');
  assert.deepEqual(await page.$$eval('#finishSym option', (os) => os.map((o) => o.value)), ['14.1', '14.2', '14.3']);
  await page.fill('#finishDist', ' 150 ');
  assert.equal((await firstCourse(page)).finish.dist, '150');
});

test('summary reads the course kind, and problems show on the warning list', async () => {
  const page = await session.open();
  await openMap(page);
  await page.click('#btnAddCourse2');
  await clickMap(page, 3000, 3000);
  await clickMap(page, 6000, 3000);
  await courseKind(page, 'Viesti');
  await page.fill('#courseClimb', '20');
  await page.press('#courseClimb', 'Tab');
  assert.equal(await page.textContent('#courseSummary'), 'Viesti, 3 osuutta, 300 m, 1 rasti, nousu 20 m');
  assert.equal(await page.isVisible('#courseProblems'), true, 'a course without a finish has a problem');
  await courseKind(page, 'Pistesuunnistus');
  assert.equal(await page.textContent('#courseSummary'), 'Pistesuunnistus, 1 rasti, nousu 20 m');
  assert.equal(await page.textContent('#courseList li:nth-child(2) .right'), 'piste');
});

test('the control panel sets symbols through the picker and the column F text', async () => {
  const page = await session.open();
  await openMap(page);
  await page.keyboard.press('r');
  await clickMap(page, 5000, 5000);
  assert.equal(await page.textContent('#symbolText'), 'Napsauta saraketta ja valitse merkki.');
  assert.equal(await page.textContent('#controlInfo'), 'Ei millään radalla.');
  const cells = page.locator('#symbolGrid button');
  assert.equal(await cells.count(), 6);
  assert.equal(await cells.nth(1).getAttribute('title'), 'D: Kohde');
  await cells.nth(1).click();
  assert.equal(await page.textContent('#pickerTitle'), 'Sarake D: Kohde');
  const listed = await page.locator('#pickerList button').count();
  assert.ok(listed > 60, `column D lists its symbols (${listed})`);
  // The search keeps to the column and names the columns where the symbol belongs.
  await page.fill('#pickerSearch', 'risteys');
  assert.equal(await page.locator('#pickerList button').count(), 0);
  assert.deepEqual(await page.locator('#pickerList p').allTextContents(), [
    'Ei merkkejä.',
    'Sarakkeessa F: Risteys, Risteys (kaksi samanlaista kohdetta).',
  ]);
  await page.fill('#pickerSearch', 'boulder');
  assert.deepEqual(await page.locator('#pickerList button').allTextContents(), ['Kivi', 'Louhikko', 'Kiviryhmä']);
  await page.click('#pickerList button[data-symbol="2.4"]');
  assert.equal(await page.isVisible('#symbolPicker'), false);
  const sym = async () => (await savedProject(page)).controls[0].sym;
  assert.deepEqual(await sym(), { D: '2.4' });
  assert.equal(await page.textContent('#symbolText'), 'Kivi');
  assert.equal(await cells.nth(1).getAttribute('title'), 'D: Kohde – Kivi');
  assert.equal(await cells.nth(1).locator('svg').count(), 1);
  // Column F: a dimension text, replaced by a symbol, then a text again.
  await page.fill('#controlDims', '3x4');
  assert.equal(await cells.nth(3).textContent(), 'F3x4');
  await cells.nth(3).click();
  await page.fill('#pickerSearch', 'laajuus');
  await page.click('#pickerList button');
  assert.deepEqual(await sym(), { D: '2.4', F: '9.2' });
  assert.equal(await page.inputValue('#controlDims'), '');
  await page.fill('#controlDims', '2,0');
  assert.equal(await cells.nth(3).textContent(), 'F2,0');
  await cells.nth(1).click();
  await page.click('#pickerClear');
  assert.deepEqual(await sym(), { F: '9.2', fText: '2,0' });
  await cells.nth(0).click();
  await page.fill('#pickerSearch', 'xyzzy');
  assert.equal(await page.textContent('#pickerList'), 'Ei merkkejä.');
  await page.click('#pickerClose');
  await page.fill('#controlCode', ' 101 ');
  assert.equal((await savedProject(page)).controls[0].code, '101');
});

test('a finish has no description editor; a fork-only control lists its course', async () => {
  const page = await session.open();
  await forkedCourse(page);
  await page.click('#courseList li:first-child');
  await clickMap(page, 16000, 12000);
  assert.equal(await page.isHidden('#symbolEditor'), true);
  await clickMap(page, 12000, 5000); // 36, only in branch B
  assert.equal(await page.inputValue('#controlCode'), '36');
  assert.equal(await page.textContent('#controlInfo'), 'Radoilla: Rata 1');
});

test('the picker offers only the symbols of its column; a score course shows no lengths', async () => {
  const page = await session.open();
  await openMap(page);
  await controls(page);
  await clickMap(page, 2000, 3000); // 31
  const cells = page.locator('#symbolGrid button');
  const offered = async (column, search) => {
    await cells.nth('CDEFGH'.indexOf(column)).click();
    await page.fill('#pickerSearch', search);
    return page.locator('#pickerList button').allTextContents();
  };
  // Column G holds where the control stands: no crossing, no direction of column C.
  assert.deepEqual(await offered('G', 'risteys'), []);
  await page.click('#pickerClose');
  assert.deepEqual(await offered('G', 'pohjoi'), [
    'Pohjoissivu',
    'Pohjoisreuna',
    'Pohjoisosa',
    'Pohjoiskulma (sisäpuolella)',
    'Pohjoiskulma (ulkopuolella)',
    'Pohjoiskärki',
    'Pohjoispää',
    'Pohjoisjuuri',
  ]);
  await page.click('#pickerClose');
  // Column E takes the second feature of a crossing as well as its own symbols.
  assert.deepEqual(await offered('E', 'polku'), ['Polku']);
  await page.click('#pickerList button');
  assert.equal(await page.textContent('#symbolText'), 'Polku');
  assert.deepEqual((await savedProject(page)).controls.find((c) => c.code === '31').sym, { E: '5.2' });

  // A course of start, three controls and finish, made a score course in the manager.
  await page.click('#btnAddCourse2');
  for (const [x, y] of [
    [1000, 1000],
    [2000, 3000],
    [4000, 5000],
    [6000, 3000],
    [16000, 12000],
  ])
    await clickMap(page, x, y);
  assert.deepEqual(
    (await rows(page)).map((r) => r[0]),
    ['Lähtö S1', '1. (31)', '2. (32)', '3. (33)', 'Maali F1']
  );
  assert.notEqual((await rows(page))[1][1], '', 'a normal course shows leg lengths');
  await page.keyboard.press('F2');
  // The course table's kind choice of the one course.
  await page
    .locator('#managerBody select', { has: page.locator('option[value="score"]') })
    .selectOption({ label: 'Pistesuunnistus' });
  await page.click('#managerClose');
  assert.deepEqual(
    (await rows(page)).map((r) => r[1]),
    ['', '', '', '', '']
  );
  assert.equal(await page.textContent('#courseSummary'), 'Pistesuunnistus, 3 rastia');
  await page.click('#btnDescPreview2');
  const sheet = await page.locator('#descPreviewBody svg text').allTextContents();
  assert.ok(sheet.includes('3 rastia'), sheet.join('|'));
  assert.ok(!sheet.some((t) => /km$/.test(t)), sheet.join('|'));
  assert.deepEqual(page.errors, []);
});
