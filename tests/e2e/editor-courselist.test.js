'use strict';
// Choosing the course from the keyboard: the course list is one tab stop and
// the arrow keys, Home and End make the item they reach the active course.
const test = require('node:test');
const assert = require('node:assert/strict');
const { editorSession, openMap, openProjectFile, savedProject, undoSteps } = require('../support/editor.js');
const C = require('../../web/course.js');

let session;
test.before(async () => {
  session = await editorSession();
});
test.after(() => session.close());

// What the person sees: the highlighted item, and the course panel with its name.
async function seen(page) {
  return page.evaluate(() => {
    const list = document.getElementById('courseList');
    const on = [...list.querySelectorAll('li.on')];
    const panel = document.getElementById('coursePanel');
    return {
      highlighted: on.map((li) => li.firstChild.textContent),
      selected: [...list.querySelectorAll('li[aria-selected="true"]')].map((li) => li.firstChild.textContent),
      current: list.getAttribute('aria-activedescendant') === (on[0] && on[0].id) && !!on[0],
      panel: panel.hidden ? null : document.getElementById('courseName').value,
      focused: document.activeElement === list,
    };
  });
}

const showing = (name) => ({
  highlighted: [name],
  selected: [name],
  current: true,
  panel: name === 'Kaikki rastit' ? null : name,
  focused: true,
});

// Three courses made with "Uusi rata" and named by typing, as a course setter does.
async function threeCourses(page) {
  await openMap(page);
  for (const name of ['Pitkä', 'Keski', 'Lyhyt']) {
    await page.click('#btnAddCourse2');
    await page.keyboard.type(name);
  }
}

test('the arrow keys, Home and End choose the course, and the panel follows', async () => {
  const page = await session.open();
  await threeCourses(page);
  const steps = await undoSteps(page);
  // From the button below the list one Shift+Tab reaches the list.
  await page.focus('#btnAddCourse2');
  await page.keyboard.press('Shift+Tab');
  assert.deepEqual(await seen(page), showing('Lyhyt'));
  assert.equal(
    await page.locator('#courseList').evaluate((l) => l.matches(':focus-visible') && getComputedStyle(l).outlineStyle),
    'solid',
    'the focus ring shows'
  );
  for (const [key, name] of [
    ['Home', 'Kaikki rastit'],
    ['ArrowUp', 'Kaikki rastit'],
    ['ArrowDown', 'Pitkä'],
    ['ArrowDown', 'Keski'],
    ['ArrowUp', 'Pitkä'],
    ['End', 'Lyhyt'],
    ['ArrowDown', 'Lyhyt'],
    ['ArrowUp', 'Keski'],
  ]) {
    await page.keyboard.press(key);
    assert.deepEqual(await seen(page), showing(name), `after ${key}`);
  }
  // Modified arrows are not the list's: Shift+Down leaves the course as it is.
  await page.keyboard.press('Shift+ArrowDown');
  assert.deepEqual(await seen(page), showing('Keski'));
  // The tool letters still work with the focus on the list, and a new control
  // goes to the course chosen from the keyboard.
  await page.keyboard.press('r');
  assert.equal(await page.locator('#bar [data-tool].on').getAttribute('data-tool'), 'control');
  const box = await page.locator('#overlayCanvas').boundingBox();
  await page.mouse.click(box.x + 300, box.y + 300);
  assert.deepEqual(await page.locator('#courseList li').allTextContents(), [
    'Kaikki rastit1',
    'Pitkä0 m',
    'Keski0 m',
    'Lyhyt0 m',
  ]);
  assert.equal(await page.locator('#legTable tr').count(), 1, 'the control joined Keski');
  assert.deepEqual(
    (await savedProject(page)).courses.map((c) => c.legs.length),
    [0, 1, 0]
  );
  // Changing the course was no edit: the new control is the one step since.
  assert.equal(await undoSteps(page), steps + 1);
  assert.deepEqual(page.errors, []);
});

test('a click on an item gives the list the focus without the ring, and the keys go on from there', async () => {
  const page = await session.open();
  await threeCourses(page);
  await page.locator('#courseList li', { hasText: 'Pitkä' }).click();
  assert.deepEqual(await seen(page), showing('Pitkä'));
  assert.equal(await page.locator('#courseList').evaluate((l) => l.matches(':focus-visible')), false);
  await page.keyboard.press('ArrowDown');
  assert.deepEqual(await seen(page), showing('Keski'));
});

test('in a long list the item reached stays in view in the side panel', async () => {
  const page = await session.open();
  const p = C.newProject();
  for (let i = 0; i < 40; i++) C.addCourse(p);
  await openProjectFile(page, p);
  await openMap(page);
  await page.locator('#courseList li').first().click();
  const inView = (name) =>
    page.evaluate((name) => {
      const side = document.getElementById('side').getBoundingClientRect();
      const li = [...document.querySelectorAll('#courseList li')].find((x) => x.firstChild.textContent === name);
      const r = li.getBoundingClientRect();
      // Scrolling goes by whole pixels; an item may stick out by a fraction.
      return r.top >= side.top - 1 && r.bottom <= side.bottom + 1;
    }, name);
  assert.equal(await inView('Rata 40'), false, 'the fixture list is longer than the panel');
  await page.keyboard.press('End');
  assert.deepEqual(await seen(page), showing('Rata 40'));
  assert.equal(await inView('Rata 40'), true);
  await page.keyboard.press('Home');
  assert.equal(await inView('Kaikki rastit'), true);
});
