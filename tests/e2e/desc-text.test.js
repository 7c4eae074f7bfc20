'use strict';
// Written control descriptions: the event settings choose symbols, text or both, and the
// description sheet a person previews follows the choice.
const test = require('node:test');
const assert = require('node:assert/strict');
const C = require('../../web/course.js');
const { editorSession, openProjectFile, chooseCourse, menu } = require('../support/editor.js');

let session;
test.before(async () => {
  session = await editorSession();
});
test.after(() => session.close());

// A course of a start, a boulder control and a finish 150 m from the last control.
function project() {
  const p = C.newProject();
  const s = C.addControl(p, 'start', 0, 0);
  const a = C.addControl(p, 'control', 2000, 0);
  a.sym = { C: '0.1E', D: '2.4', fText: '1,5', G: '11.1N' };
  const f = C.addControl(p, 'finish', 4000, 0);
  const course = C.addCourse(p, 'Rata');
  course.legs = [s.id, a.id, f.id];
  course.finish = { sym: '14.3', dist: '150' };
  return p;
}

async function sheetTexts(page) {
  await page.click('#btnDescPreview2');
  const texts = await page.locator('#descPreviewBody svg text').allTextContents();
  const symbols = await page.locator('#descPreviewBody svg path').count();
  await page.keyboard.press('Escape');
  return { texts, symbols };
}

async function setMode(page, mode, lang) {
  await menu(page, 'Symbolit', 'Ratamerkkien koot ja värit…');
  await page.selectOption('#stDescMode', { label: mode });
  if (lang) await page.selectOption('#stDescLang', { label: lang });
  await page.keyboard.press('Escape');
}

test('the sheet shows the symbols, the written line in Finnish or English, or both', async () => {
  const page = await session.open();
  await openProjectFile(page, project());
  await chooseCourse(page, 'Rata');

  const plain = await sheetTexts(page);
  assert.ok(!plain.texts.some((t) => t.startsWith('Itäinen')), plain.texts.join('|'));

  await setMode(page, 'Teksti');
  const text = await sheetTexts(page);
  assert.ok(text.texts.includes('Itäinen kivi, 1,5 m, pohjoissivu'), text.texts.join('|'));
  assert.ok(text.texts.includes('Suunnista 150 m maaliin'));
  assert.ok(text.symbols < plain.symbols, 'fewer drawn symbols');

  await setMode(page, 'Molemmat', 'englanti');
  const both = await sheetTexts(page);
  assert.ok(both.texts.includes('Eastern boulder, 1,5 m, north side'), both.texts.join('|'));
  assert.ok(both.texts.includes('Navigate 150 m to the finish'));
  assert.ok(both.symbols >= plain.symbols, 'the symbols are there too');

  // The choice is saved with the project.
  const saved = JSON.parse(await page.evaluate(() => window.__nevo.saved()));
  assert.deepEqual([saved.style.descMode, saved.style.descLang], ['both', 'en']);
  assert.deepEqual(page.errors, []);
});

test('printing with copies for cutting puts the asked number of sheets on a page of their own', async () => {
  const page = await session.open();
  await page.evaluate(() => {
    window.__printed = 0;
    window.print = () => window.__printed++;
  });
  await openProjectFile(page, project());
  await chooseCourse(page, 'Rata');
  await page.keyboard.press('Control+P');
  await page.locator('#printDialog').waitFor({ state: 'visible' });
  await page.selectOption('#printDesc', 'copies');
  await page.fill('#printDescCopies', '4');
  await page.click('#printGo');
  await page.waitForFunction(() => window.__printed === 1);
  const sheet = page.locator('#printArea .descSheet svg');
  assert.equal(await sheet.count(), 1);
  // Four sheets: the course name once in each; a cutting line between the two columns and one between the two rows.
  const names = await sheet.locator('text').allTextContents();
  assert.equal(names.filter((t) => t === 'Rata').length, 4);
  assert.equal(await sheet.locator('path[stroke-dasharray]').count(), 2);
  assert.deepEqual(page.errors, []);
});
