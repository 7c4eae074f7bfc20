'use strict';
// A long working session in the page with a stand-in host: a thousand quick
// edits by mouse, undo and redo by keyboard, the autosave's timing under a
// fake clock, and a save that the host refuses.
const test = require('node:test');
const assert = require('node:assert/strict');
const { openPageServer } = require('../support/browser.js');
const { smallMap, clickMap, pagePoint, savedProject, fileState } = require('../support/editor.js');
const { openEditor, openThroughHost, answerDialogs } = require('./files-host.js');
const C = require('../../web/course.js');

const EDITS = 1000;
const UNDO_LIMIT = 100;
const QUIET_MS = 2000;
const TICK_MS = 30000;
// Pauses between edits, in fake milliseconds, used in turn: mostly quick
// clicks, now and then a pause just short of, at or past the autosave wait.
const GAPS = [40, 40, 120, 40, 1999, 40, 40, 2050, 40, 300, 40, 40, 2600, 40, 40, 40, 40, 40, 40, 40];

let srv;
test.before(async () => {
  srv = await openPageServer();
});
test.after(() => srv?.close());

// Grid points 500 map units apart (50 m at 1:10000, twice a control circle)
// over the 200 × 150 mm map.
const spot = (i) => [1000 + (i % 36) * 500, 1000 + Math.floor(i / 36) * 450];

// Records the fake time of every autosave call and of every change made.
function watchAutosave(page) {
  return page.evaluate(() => {
    window.__writes = [];
    const inner = window.nevoAutosave;
    window.nevoAutosave = (text) => {
      window.__writes.push([Date.now(), text]);
      return inner(text);
    };
  });
}

// Pointer drags on the map stage and keys as the browser delivers them, sent
// from inside the page so that a thousand of them take seconds, not minutes.
const IN_PAGE = `
  window.__poke = {
    drag(x, y, dx, dy) {
      const canvas = document.getElementById('overlayCanvas');
      const r = canvas.getBoundingClientRect();
      const at = (px, py) => ({ clientX: r.left + px, clientY: r.top + py, button: 0, bubbles: true, pointerId: 1, isPrimary: true });
      canvas.dispatchEvent(new PointerEvent('pointerdown', { ...at(x, y), buttons: 1 }));
      canvas.dispatchEvent(new PointerEvent('pointermove', { ...at(x + dx / 2, y + dy / 2), buttons: 1 }));
      canvas.dispatchEvent(new PointerEvent('pointermove', { ...at(x + dx, y + dy), buttons: 1 }));
      canvas.dispatchEvent(new PointerEvent('pointerup', at(x + dx, y + dy)));
    },
    key(key, ctrlKey) {
      document.dispatchEvent(new KeyboardEvent('keydown', { key, ctrlKey, bubbles: true }));
    },
  };
`;

// A course of a start, thirty controls and a finish, 100 m apart.
const COURSE = 30;

function longCourse(n) {
  const p = C.newProject();
  const course = C.addCourse(p, 'Pitkä');
  const s = C.addControl(p, 'start', 1000, 1000);
  const ks = Array.from({ length: n }, (_, i) =>
    C.addControl(p, 'control', 2000 + (i % 6) * 2500, 2000 + Math.floor(i / 6) * 2200)
  );
  const f = C.addControl(p, 'finish', 1000, 1500);
  course.legs = [s.id, ...ks.map((k) => k.id), f.id];
  return p;
}

// Opens the small map from the map menu through the host's dialog, and
// waits until the status says it is open.
async function openSmallMap(e) {
  await openThroughHost(e, 'Taustakartta', 'Avaa OCAD-kartta…', 'C:\\kartat\\pieni.ocd', Buffer.from(smallMap()));
  for (let i = 0; i < 200; i++) {
    if (/^Kartta avattu/.test(await e.page.locator('#status').textContent())) return;
    if (e.clocked) await e.page.clock.runFor(10);
    else await new Promise((r) => setTimeout(r, 25));
  }
  throw new Error('the map did not open');
}

test('a thousand quick edits: undo keeps the last hundred exactly and the page keeps answering', async (t) => {
  const e = await openEditor(srv.browser, srv.base, {
    native: true,
    viewport: { width: 1400, height: 900 },
  });
  const { page, errors } = e;
  await openThroughHost(e, 'Tiedosto', 'Avaa…', 'C:\\kisat\\pitkä.nevo', JSON.stringify(longCourse(COURSE)));
  await page.waitForFunction(() => document.getElementById('fileName').textContent === 'pitkä.nevo');
  await openSmallMap(e);
  await page.evaluate(IN_PAGE);
  await page.keyboard.press('v');

  // Each edit drags one control 5 px aside and waits for the next frame, as a
  // person's drags would; the project after every edit is kept to compare.
  const timing = await page.evaluate(async (edits) => {
    const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
    const states = [];
    let worst = 0;
    const t0 = performance.now();
    for (let i = 0; i < edits; i++) {
      const controls = JSON.parse(window.__nevo.saved()).controls.filter((c) => c.type === 'control');
      const c = controls[i % controls.length];
      const [x, y] = window.__nevo.toScreen(c.x, c.y);
      const a = performance.now();
      window.__poke.drag(x, y, i % 2 ? -5 : 5, i % 4 < 2 ? 5 : -5);
      await frame();
      worst = Math.max(worst, performance.now() - a);
      states.push(window.__nevo.saved());
    }
    window.__states = states;
    return { worst, total: performance.now() - t0, distinct: new Set(states).size };
  }, EDITS);
  t.diagnostic(
    `${EDITS} drags in ${(timing.total / 1000).toFixed(1)} s, the longest from drag to frame ${timing.worst.toFixed(0)} ms`
  );
  assert.equal(timing.distinct, EDITS, 'every drag changed the project');

  // Undo reaches back exactly a hundred edits, to the project as it was then,
  // and no further; redo returns to the last.
  const after = await page.evaluate((n) => {
    const out = [];
    for (let i = 1; i <= n + 5; i++) {
      window.__poke.key('z', true);
      out.push(window.__nevo.saved());
    }
    return out;
  }, UNDO_LIMIT);
  const states = await page.evaluate(() => window.__states);
  for (let k = 1; k <= UNDO_LIMIT; k++) assert.equal(after[k - 1], states[EDITS - 1 - k], `undo ${k}`);
  for (let k = UNDO_LIMIT; k <= UNDO_LIMIT + 5; k++)
    assert.equal(after[k - 1], after[UNDO_LIMIT - 1], `undo ${k} goes no further`);
  assert.equal(await page.locator('#btnUndo').isDisabled(), true);
  await page.evaluate((n) => {
    for (let i = 0; i < n; i++) window.__poke.key('y', true);
  }, UNDO_LIMIT);
  assert.equal(await page.evaluate(() => window.__nevo.saved()), states[EDITS - 1]);
  assert.equal((await fileState(page)).dirty, true);

  // A person's own drag still edits, and Ctrl+Z takes it back.
  const c0 = (await savedProject(page)).controls.find((c) => c.type === 'control');
  const [px, py] = await pagePoint(page, c0.x, c0.y);
  await page.mouse.move(px, py);
  await page.mouse.down();
  await page.mouse.move(px + 20, py + 10, { steps: 3 });
  await page.mouse.up();
  assert.notEqual(await page.evaluate(() => window.__nevo.saved()), states[EDITS - 1]);
  await page.keyboard.press('Control+z');
  assert.equal(await page.evaluate(() => window.__nevo.saved()), states[EDITS - 1]);
  assert.deepEqual(errors, []);
  await page.close();
});

test('quick edits under a fake clock: the autosave writes only after 2 s of quiet, or on its 30 s timer', async () => {
  const e = await openEditor(srv.browser, srv.base, {
    native: true,
    clock: true,
    viewport: { width: 1400, height: 900 },
  });
  const { page, errors } = e;
  await page.clock.runFor(10);
  await openSmallMap({ ...e, clocked: true });
  await watchAutosave(page);
  await page.click('#btnAddCourse2');
  await clickMap(page, 500, 500);
  await page.clock.runFor(QUIET_MS);
  await page.evaluate(() => (window.__writes.length = 0));

  // The view stays put while controls are added, so the grid's page points
  // are taken once; the fake clock moves only by the pauses.
  const edits = 3 * GAPS.length;
  const box = await page.locator('#overlayCanvas').boundingBox();
  const points = await page.evaluate(
    (pts) => pts.map(([x, y]) => window.__nevo.toScreen(x, y)),
    Array.from({ length: edits }, (_, i) => spot(i))
  );
  let now = await page.evaluate(() => Date.now());
  const editAt = [];
  for (let i = 0; i < edits; i++) {
    editAt.push(now);
    await page.mouse.click(box.x + points[i][0], box.y + points[i][1]);
    await page.clock.runFor(GAPS[i % GAPS.length]);
    now += GAPS[i % GAPS.length];
  }
  await page.clock.runFor(QUIET_MS);
  assert.equal(await page.evaluate(() => Date.now()), now + QUIET_MS);

  // Each write comes exactly 2 s after an edit with no edit since, or on the
  // 30 s timer; a pause under 2 s never writes.
  const writes = await page.evaluate(() => window.__writes.map(([t]) => t));
  const lastEditBefore = (t) => editAt.filter((e) => e <= t).pop();
  const debounced = writes.filter((t) => t - lastEditBefore(t) === QUIET_MS);
  const ticks = writes.filter((t) => !debounced.includes(t));
  const expected = editAt.filter((t, i) => (editAt[i + 1] ?? Infinity) - t >= QUIET_MS).map((t) => t + QUIET_MS);
  assert.deepEqual(debounced, expected);
  for (let i = 1; i < ticks.length; i++) assert.equal(ticks[i] - ticks[i - 1], TICK_MS, `timer writes at ${ticks}`);
  assert.ok(ticks.length <= Math.ceil((now - editAt[0]) / TICK_MS) + 1, `timer writes at ${ticks}`);
  // The last write holds the work as it is now; it was never saved to a file.
  const last = JSON.parse(await page.evaluate(() => window.__writes.at(-1)[1]));
  assert.deepEqual(last, { autosave: 1, path: '', project: await savedProject(page) });
  assert.deepEqual(errors, []);
  await page.close();
});

test('the host refuses a save: the error is shown, the work stays unsaved and its autosave stays', async () => {
  const path = 'C:\\kisat\\täysi levy.nevo';
  const e = await openEditor(srv.browser, srv.base, { native: true, clock: true });
  const { page, errors } = e;
  await page.clock.runFor(10);
  // The work was saved to this file before.
  await openThroughHost(e, 'Tiedosto', 'Avaa…', path, JSON.stringify(C.newProject()));
  await page.clock.runFor(10);
  await page.waitForFunction(() => document.title === 'täysi levy.nevo – Nevo');
  // The disk is full: the host answers 500 with its own text.
  await page.route(
    (url) => url.pathname === '/fs',
    (route) =>
      route.request().method() === 'POST'
        ? route.fulfill({
            status: 500,
            contentType: 'text/plain; charset=utf-8',
            body: 'Tallennus epäonnistui: levy on täynnä\n',
          })
        : route.fallback()
  );
  const dialogs = answerDialogs(page);
  await page.click('#btnAddCourse2');
  await page.clock.runFor(QUIET_MS);
  const copy = await page.evaluate(() => window.__host.autosave);
  assert.notEqual(copy, '');

  await page.keyboard.press('Control+s');
  // The write is a real request: wait for its answer on the wall clock.
  for (let i = 0; i < 250 && dialogs.seen.length === 0; i++) await new Promise((r) => setTimeout(r, 20));
  await page.clock.runFor(QUIET_MS);
  assert.equal(dialogs.seen.length, 1);
  assert.deepEqual(dialogs.seen[0], ['alert', 'Tallennus epäonnistui: levy on täynnä\n']);
  assert.equal(await page.evaluate(() => window.__host.autosave), copy);
  assert.equal(await page.title(), 'täysi levy.nevo * – Nevo');
  // No other file was asked for: the save went to the work's own file.
  assert.equal((await page.evaluate(() => window.__host.calls)).filter((c) => c[0] === 'nevoDialog').length, 1);
  assert.deepEqual(errors, []);
  await page.close();
});
