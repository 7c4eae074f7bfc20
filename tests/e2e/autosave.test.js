// The host-only part of the page with stand-in bindings and a fake clock:
// autosave timing, the start-up project, the restore offer, the version
// line and update bar, the restart; and the plain-browser version line.
'use strict';
const { test, before, after, describe } = require('node:test');
const assert = require('node:assert/strict');
const { openPageServer } = require('../support/browser.js');
const { openEditor, hostCalls, run, answerDialogs } = require('./files-host.js');

let srv;
before(async () => {
  srv = await openPageServer();
});
after(async () => {
  await srv?.close();
});

const host = (opts = {}) => openEditor(srv.browser, srv.base, { native: true, clock: true, ...opts });
const autosaves = async (page) => (await hostCalls(page)).filter((c) => c[0] === 'nevoAutosave').map((c) => c[1]);
const names = async (page) => (await hostCalls(page)).map((c) => c[0]);
const serialize = (page) => run(page, 'serialize');
// A change as a person makes one: a new course from the side panel.
const change = (page) => page.click('#btnAddCourse2');
const text = (page, id) => page.locator('#' + id).textContent();

const SAVED = JSON.stringify(
  {
    format: 1,
    event: { name: 'Palautettava', date: '', organizer: '' },
    map: { path: '', name: '', scale: 10000 },
    controls: [],
    courses: [{ id: 1, name: 'Vanha rata', legs: [] }],
    nextId: 2,
  },
  null,
  1,
);

describe('in a plain browser', () => {
  test('the version line says so and the automation hook is there', async () => {
    const { page, errors } = await openEditor(srv.browser, srv.base);
    assert.equal(await text(page, 'about'), 'Nevo, selaintesti');
    assert.ok(await page.locator('#updateBar').isHidden());
    const hook = await page.evaluate(() => {
      const h = window.__nevo;
      const live1 = h.state === window.NEditor.state;
      window.NEditor.newProject();
      return {
        live: live1 && h.state.project === window.NEditor.state.project,
        C: h.C === window.NCourse,
        manager: typeof h.manager.open,
        fns: [
          'loadMapFrom',
          'fitView',
          'refresh',
          'drawOverlay',
          'doPrint',
          'openPrint',
          'pageSvg',
          'printLayout',
          'printCourses',
          'screenPxPerMm',
        ].filter((n) => typeof h[n] !== 'function'),
        bindings: typeof window.nevoAutosave,
      };
    });
    assert.deepEqual(hook, { live: true, C: true, manager: 'function', fns: [], bindings: 'undefined' });
    // A change in the browser sets no autosave timer that could call the host.
    await change(page);
    assert.equal(await page.evaluate(() => window.__nevo.state.dirty), true);
    assert.deepEqual(errors, []);
    await page.close();
  });
});

describe('start-up in the host', () => {
  test('without autosave or start-up project: no question, version and update lines, ready', async () => {
    const { page } = await host();
    await page.clock.runFor(10);
    assert.equal(await page.locator('#restoreDialog').evaluate((d) => d.open), false);
    assert.equal(await text(page, 'about'), 'Versio 1.3.0');
    assert.equal(await text(page, 'updateInfo'), 'Päivitykset haetaan automaattisesti taustalla.');
    assert.ok(await page.locator('#updateBar').isHidden());
    const calls = await names(page);
    for (const n of ['nevoUpdateStatus', 'nevoReady', 'nevoStartupFile', 'nevoLoadAutosave']) assert.ok(calls.includes(n), n);
    assert.ok(!calls.includes('nevoAutosave'));
    await page.close();
  });

  test('a staged version shows in the lines and the bar; polls every 60 s; a failed poll keeps the texts', async () => {
    const { page } = await host();
    await page.clock.runFor(10);
    await page.evaluate(() => (window.__host.update = { current: '1.3.0', ready: '1.3.1' }));
    await page.clock.runFor(59000);
    assert.ok(await page.locator('#updateBar').isHidden());
    await page.clock.runFor(1000);
    assert.ok(await page.locator('#updateBar').isVisible());
    assert.equal(await text(page, 'updateText'), 'Uusi versio 1.3.1 on asennettu ja otetaan käyttöön seuraavassa käynnistyksessä.');
    assert.equal(await text(page, 'updateInfo'), 'Uusi versio 1.3.1 otetaan käyttöön seuraavassa käynnistyksessä.');
    assert.equal(await page.locator('#btnRestart').textContent(), 'Käynnistä uudelleen');
    await page.evaluate(() => {
      window.__host.failUpdate = true;
    });
    await page.clock.runFor(60000);
    assert.equal(await text(page, 'about'), 'Versio 1.3.0');
    assert.equal(await text(page, 'updateInfo'), 'Uusi versio 1.3.1 otetaan käyttöön seuraavassa käynnistyksessä.');
    // Once shown, the bar stays.
    await page.evaluate(() => {
      window.__host.failUpdate = false;
      window.__host.update = { current: '1.3.0', ready: '' };
    });
    await page.clock.runFor(60000);
    assert.ok(await page.locator('#updateBar').isVisible());
    const polls = (await names(page)).filter((n) => n === 'nevoUpdateStatus').length;
    assert.equal(polls, 4);
    await page.close();
  });

  test('a start-up project opens clean and the autosave is neither offered nor deleted', async () => {
    const files = new Map([['C:\\kisat\\syksy.nevo', SAVED]]);
    const { page } = await host({
      files,
      startup: { name: 'syksy.nevo', path: 'C:\\kisat\\syksy.nevo' },
      autosave: '{"format":1}',
    });
    await page.clock.runFor(10);
    await page.waitForFunction(() => window.__nevo.state.path !== '', null, { polling: 50 });
    const s = await page.evaluate(() => ({
      path: window.__nevo.state.path,
      dirty: window.__nevo.state.dirty,
      course: window.__nevo.state.project.courses[0].name,
    }));
    assert.deepEqual(s, { path: 'C:\\kisat\\syksy.nevo', dirty: false, course: 'Vanha rata' });
    assert.equal(await page.title(), 'syksy.nevo – Nevo');
    assert.equal(await page.locator('#restoreDialog').evaluate((d) => d.open), false);
    const calls = await names(page);
    assert.ok(!calls.includes('nevoLoadAutosave'));
    assert.deepEqual(await autosaves(page), []);
    await page.close();
  });

  test('an unreadable start-up project ends the flow silently, with no restore offer', async () => {
    const { page } = await host({ startup: { name: 'pois.nevo', path: 'C:\\pois.nevo' }, autosave: SAVED });
    const dialogs = answerDialogs(page);
    await page.clock.runFor(10);
    await page.waitForTimeout(200);
    assert.deepEqual(dialogs.seen, []);
    assert.equal(await page.locator('#restoreDialog').evaluate((d) => d.open), false);
    assert.ok(!(await names(page)).includes('nevoLoadAutosave'));
    await page.close();
  });
});

describe('restoring unsaved work', () => {
  test('"Palauta" brings the work back dirty and untitled; the copy is deleted and rewritten 2 s later', async () => {
    const { page } = await host({ autosave: SAVED });
    await page.clock.runFor(10);
    const dlg = page.locator('#restoreDialog');
    assert.ok(await dlg.isVisible());
    assert.match(await dlg.textContent(), /Palautetaanko työ\?[\s\S]*Edellinen istunto päättyi ilman tallennusta\./);
    await dlg.getByRole('button', { name: 'Palauta' }).click();
    await page.waitForFunction(() => window.__nevo.state.project.courses.length === 1, null, { polling: 50 });
    const s = await page.evaluate(() => ({ path: window.__nevo.state.path, dirty: window.__nevo.state.dirty }));
    assert.deepEqual(s, { path: '', dirty: true });
    assert.equal(await page.title(), 'nimetön * – Nevo');
    assert.deepEqual(await autosaves(page), ['']);
    await page.clock.runFor(2000);
    assert.deepEqual(await autosaves(page), ['', await serialize(page)]);
    await page.close();
  });

  for (const [how, act] of [
    ['"Hylkää"', (page) => page.locator('#restoreDialog').getByRole('button', { name: 'Hylkää' }).click()],
    ['Escape', (page) => page.keyboard.press('Escape')],
  ]) {
    test(`${how} starts with a new project and deletes the copy`, async () => {
      const { page } = await host({ autosave: SAVED });
      await page.clock.runFor(10);
      assert.ok(await page.locator('#restoreDialog').isVisible());
      await act(page);
      await page.waitForFunction(() => window.__host.calls.some((c) => c[0] === 'nevoAutosave'), null, {
        polling: 50,
      });
      assert.equal(await page.locator('#restoreDialog').evaluate((d) => d.open), false);
      const s = await page.evaluate(() => [window.__nevo.state.project.courses.length, window.__nevo.state.dirty]);
      assert.deepEqual(s, [0, false]);
      assert.deepEqual(await autosaves(page), ['']);
      await page.close();
    });
  }

  test('a stored copy that is no project is reported and deleted all the same', async () => {
    const { page } = await host({ autosave: '{"format":1,"controls":[],"courses":' });
    const dialogs = answerDialogs(page);
    await page.clock.runFor(10);
    await page.locator('#restoreDialog').getByRole('button', { name: 'Palauta' }).click();
    await page.waitForFunction(() => window.__host.calls.some((c) => c[0] === 'nevoAutosave'), null, { polling: 50 });
    assert.equal(dialogs.seen.length, 1);
    assert.equal(dialogs.seen[0][0], 'alert');
    assert.match(dialogs.seen[0][1], /JSON/);
    assert.deepEqual(await autosaves(page), ['']);
    assert.equal(await page.evaluate(() => window.__nevo.state.dirty), false);
    await page.close();
  });
});

describe('autosave while working', () => {
  test('2 s after the last change the project text goes to the host; a new change restarts the wait', async () => {
    const { page } = await host();
    await page.clock.runFor(10);
    await change(page);
    await page.clock.runFor(1500);
    await change(page);
    await page.clock.runFor(1999);
    assert.deepEqual(await autosaves(page), []);
    await page.clock.runFor(1);
    assert.deepEqual(await autosaves(page), [await serialize(page)]);
    assert.match((await autosaves(page))[0], /"name": "Rata 2"/);
    await page.close();
  });

  test('every 30 s a dirty project is written again, a clean one is not', async () => {
    const { page } = await host();
    await page.clock.runFor(10);
    await page.clock.runFor(30000);
    assert.deepEqual(await autosaves(page), []);
    await change(page);
    await page.clock.runFor(2000);
    assert.equal((await autosaves(page)).length, 1);
    // Nothing changed since, yet the interval writes it again.
    await page.clock.runFor(28000);
    assert.equal((await autosaves(page)).length, 2);
    await page.clock.runFor(30000);
    assert.equal((await autosaves(page)).length, 3);
    await page.close();
  });

  test('saving cancels the pending write and deletes the copy', async () => {
    const { page } = await host();
    await page.clock.runFor(10);
    await change(page);
    await page.evaluate(() => {
      window.__nevo.state.path = 'C:\\kisat\\a.nevo';
    });
    await run(page, 'save', false);
    assert.deepEqual(await autosaves(page), ['']);
    await page.clock.runFor(5000);
    assert.deepEqual(await autosaves(page), ['']);
    await page.close();
  });
});

describe('restart into an update', () => {
  const staged = { update: { current: '1.3.0', ready: '1.3.1' } };

  test('a dirty project is stored first, then the host restarts', async () => {
    const { page } = await host(staged);
    await page.clock.runFor(10);
    await change(page);
    await page.click('#btnRestart');
    await page.waitForFunction(() => window.__host.calls.some((c) => c[0] === 'nevoRestart'), null, { polling: 50 });
    const calls = (await hostCalls(page)).filter((c) => c[0] === 'nevoAutosave' || c[0] === 'nevoRestart');
    assert.deepEqual(calls, [['nevoAutosave', await serialize(page)], ['nevoRestart']]);
    await page.close();
  });

  test('a failed autosave stops the restart without a word; a clean project restarts at once', async () => {
    const { page } = await host(staged);
    const dialogs = answerDialogs(page);
    await page.clock.runFor(10);
    await change(page);
    await page.evaluate(() => (window.__host.failAutosave = true));
    await run(page, 'restart');
    assert.ok(!(await names(page)).includes('nevoRestart'));
    assert.deepEqual(dialogs.seen, []);
    await page.evaluate(() => (window.__nevo.state.dirty = false));
    await run(page, 'restart');
    assert.equal((await names(page)).filter((n) => n === 'nevoRestart').length, 1);
    await page.close();
  });
});
