// Small faults a course setter meets in the course manager and the course panel: names cut
// without a word, a course kind shown cut short, a new fork that could only creep one row at a
// time, and a pasted branch list far beyond any course.
'use strict';
const { test, before, after, describe } = require('node:test');
const assert = require('node:assert/strict');
const { editorSession, openProjectFile } = require('../support/editor.js');
const C = require('../../web/course.js');

let session;
before(async () => {
  session = await editorSession();
});
after(async () => {
  await session?.close();
});

// Map scale 1:10000. Pitkä: S1 31 32 33 F1; Piste: a score course; 34 and 35 unused.
function fixture() {
  const p = C.newProject();
  p.map.scale = 10000;
  const add = (type, x, y) => C.addControl(p, type, x, y);
  const s = add('start', 0, 0);
  const c = [31, 32, 33, 34, 35].map((code, i) => add('control', 1000 * (i + 1), 500 * (i % 2)));
  const f = add('finish', 7000, 0);
  C.addCourse(p, 'Pitkä').legs = [s.id, c[0].id, c[1].id, c[2].id, f.id];
  const score = C.addCourse(p, 'Piste');
  score.kind = 'score';
  score.legs = [s.id, c[3].id, f.id];
  return p;
}

async function openEditor(viewport) {
  const page = await session.open();
  if (viewport) await page.setViewportSize(viewport);
  // Opened as a project file: the first course, Pitkä, is shown.
  await openProjectFile(page, fixture());
  return page;
}

async function openManager(page, tab) {
  await page.keyboard.press('F2');
  await page.waitForSelector('#managerDialog[open]');
  if (tab) await page.click(`#managerDialog [data-tab="${tab}"]`);
}

const LONG_NAME = 'H21E Pitkä matka, SM-karsinta, lähtö kello 10.00, hajonnat AB';
const KEPT = LONG_NAME.slice(0, 60);
const CUT = LONG_NAME.slice(60);

describe('a name longer than the field holds', () => {
  const noteUnder = (field) => field.locator('xpath=following-sibling::p[contains(@class,"fieldNote")]');

  for (const [where, field] of [
    ['the course panel', (page) => page.locator('#courseName')],
    [
      'the course manager',
      (page) => page.locator('#managerBody table.grid tbody tr').first().locator('input[type=text]').first(),
    ],
  ]) {
    test(`in ${where} says how much fits and what was left out`, async () => {
      const page = await openEditor();
      if (where === 'the course manager') await openManager(page, 'courses');
      const input = field(page);
      // Pasted, as a long name usually comes.
      await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
      await page.evaluate((text) => navigator.clipboard.writeText(text), LONG_NAME);
      await input.click();
      await page.keyboard.press('Control+a');
      await page.keyboard.press('Control+v');
      assert.equal(await input.inputValue(), KEPT);
      const note = noteUnder(input);
      assert.equal(await note.textContent(), `Kenttään mahtuu enintään 60 merkkiä: “${CUT}” jäi pois.`);
      assert.ok(await note.isVisible());
      // Typing within the limit again takes the note away.
      await page.keyboard.press('Backspace');
      await page.keyboard.insertText('x');
      assert.equal(await note.count(), 0);
      assert.deepEqual(page.errors, []);
      await page.close();
    });
  }
});

test('the course kind "Pistesuunnistus" shows whole in the course table, also in a narrow window', async () => {
  for (const width of [1400, 800]) {
    const page = await openEditor({ width, height: 800 });
    await openManager(page, 'courses');
    const kinds = page.locator('#managerBody table.grid tbody select');
    assert.equal(await kinds.count(), 2);
    for (let i = 0; i < 2; i++) {
      // The width the browser needs to show the choice's longest entry whole.
      const [shown, needed, text] = await kinds.nth(i).evaluate((sel) => {
        const free = sel.cloneNode(true);
        free.style.cssText = 'position:absolute;left:0;top:0;width:max-content';
        sel.ownerDocument.body.append(free);
        const w = free.getBoundingClientRect().width;
        free.remove();
        return [sel.getBoundingClientRect().width, w, sel.options[sel.selectedIndex].text];
      });
      assert.ok(shown >= needed - 0.5, `${width} px window: "${text}" gets ${shown} px of ${needed}`);
    }
    await page.close();
  }
});

describe('forks in the course manager', () => {
  // The rows of the variations table: code and the codes of its controls.
  const variations = (page) =>
    page.evaluate(() => {
      const tables = document.querySelectorAll('#managerBody table.grid');
      const t = tables[tables.length - 1];
      return [...t.tBodies[0].rows].map((r) => [r.cells[0].innerText.trim(), r.cells[1].innerText.trim()]);
    });

  test('a new fork goes where the setter chooses in one step, and again anywhere later', async () => {
    const page = await openEditor();
    await openManager(page, 'forks');
    await page.click('#managerBody button:has-text("Lisää hajonta")');
    const place = page.getByLabel('Paikka radalla');
    // A new fork stands before the finish.
    assert.equal(await place.locator('option:checked').textContent(), 'Rastin 33 jälkeen');
    const branches = page.locator('#managerBody .branch input[type=text]');
    await branches.nth(0).fill('34');
    await branches.nth(0).press('Tab');
    await branches.nth(1).fill('35');
    await branches.nth(1).press('Tab');
    assert.deepEqual(await variations(page), [
      ['A', '31 32 33 34'],
      ['B', '31 32 33 35'],
    ]);

    await place.selectOption({ label: 'Rastin 31 jälkeen' }, { timeout: 5000 });
    assert.deepEqual(await variations(page), [
      ['A', '31 34 32 33'],
      ['B', '31 35 32 33'],
    ]);
    assert.equal(await page.getByLabel('Paikka radalla').locator('option:checked').textContent(), 'Rastin 31 jälkeen');
    await page.getByLabel('Paikka radalla').selectOption({ label: 'Lähdön S1 jälkeen' });
    assert.deepEqual(await variations(page), [
      ['A', '34 31 32 33'],
      ['B', '35 31 32 33'],
    ]);

    // Each move is one undo step.
    await page.click('#managerClose');
    await page.keyboard.press('Control+z');
    await openManager(page, 'forks');
    assert.deepEqual(await variations(page), [
      ['A', '31 34 32 33'],
      ['B', '31 35 32 33'],
    ]);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('a branch list longer than any course is refused with the reason and changes nothing', async () => {
    const page = await openEditor();
    await openManager(page, 'forks');
    await page.click('#managerBody button:has-text("Lisää hajonta")');
    const branch = page.locator('#managerBody .branch input[type=text]').first();
    await branch.fill('34');
    await branch.press('Tab');
    const saved = await page.evaluate(() => window.__nevo.saved());

    await branch.fill(Array(1000).fill('34').join(' '));
    await branch.press('Tab');
    const line = page.locator('#managerBody .branch').first();
    assert.equal(
      await line.locator('.mgrMsg').textContent(),
      'Radalla "Pitkä" on 1\u00a0007 rastia, mutta radalla voi olla enintään 1\u00a0000.'
    );
    assert.ok(await branch.evaluate((el) => el.classList.contains('bad')));
    assert.equal(await page.evaluate(() => window.__nevo.saved()), saved);
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});
