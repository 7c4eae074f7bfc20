// The host-only part of the page with stand-in bindings and a fake clock:
// autosave timing, the start-up project, the restore offer, the version
// line and update bar, the restart; and the plain-browser version line.
'use strict';
const { test, before, after, describe } = require('node:test');
const assert = require('node:assert/strict');
const { openPageServer } = require('../support/browser.js');
const { openEditor, hostCalls, answerDialogs } = require('./files-host.js');
const { fileState } = require('../support/editor.js');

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
// The stored copy as the page writes it: what a save would write, with the
// path the work belongs to.
const stored = async (page, path = '') =>
  JSON.stringify({ autosave: 1, path, project: JSON.parse(await page.evaluate(() => window.__nevo.saved())) }, null, 1);
const savedCourses = async (page) =>
  JSON.parse(await page.evaluate(() => window.__nevo.saved())).courses.map((c) => c.name);
const untilTitle = (page, title) => page.waitForFunction((t) => document.title === t, title, { polling: 50 });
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
  1
);

describe('in a plain browser', () => {
  test('the version line says so and the automation hook is there', async () => {
    const { page, errors } = await openEditor(srv.browser, srv.base);
    assert.equal(await text(page, 'about'), 'Nevo, selaintesti');
    assert.ok(await page.locator('#updateBar').isHidden());
    // The hook gives what a save would write and where a map point is on the stage.
    const hook = await page.evaluate(() => ({
      saved: JSON.parse(window.__nevo.saved()).format,
      point: window.__nevo.toScreen(0, 0).every(Number.isFinite),
      bindings: typeof window.nevoAutosave,
    }));
    assert.deepEqual(hook, { saved: 1, point: true, bindings: 'undefined' });
    // A change in the browser sets no autosave timer that could call the host.
    await change(page);
    assert.deepEqual(await savedCourses(page), ['Rata 1']);
    assert.equal((await fileState(page)).dirty, true);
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
    for (const n of ['nevoUpdateStatus', 'nevoReady', 'nevoStartupFile', 'nevoLoadAutosave'])
      assert.ok(calls.includes(n), n);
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
    assert.equal(
      await text(page, 'updateText'),
      'Uusi versio 1.3.1 on asennettu ja otetaan käyttöön seuraavassa käynnistyksessä.'
    );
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

  test('a start-up project without an autosave opens clean', async () => {
    const files = new Map([['C:\\kisat\\syksy.nevo', SAVED]]);
    const { page } = await host({ files, startup: { name: 'syksy.nevo', path: 'C:\\kisat\\syksy.nevo' } });
    await page.clock.runFor(10);
    await untilTitle(page, 'syksy.nevo – Nevo');
    assert.deepEqual(await savedCourses(page), ['Vanha rata']);
    assert.equal(await page.locator('#restoreDialog').evaluate((d) => d.open), false);
    assert.deepEqual(await autosaves(page), []);
    // It saves to its own file without a dialog.
    await change(page);
    await page.keyboard.press('Control+s');
    await untilTitle(page, 'syksy.nevo – Nevo');
    assert.match(files.get('C:\\kisat\\syksy.nevo').toString(), /"Rata 2"/);
    assert.ok(!(await names(page)).includes('nevoDialog'));
    await page.close();
  });

  // Work left by a crash of the same project, as the page stores it.
  const CRASHED = JSON.stringify(
    {
      autosave: 1,
      path: 'C:\\kisat\\syksy.nevo',
      project: { ...JSON.parse(SAVED), courses: [{ id: 1, name: 'Muutettu rata', legs: [] }] },
    },
    null,
    1
  );

  for (const [answer, course, dirty] of [
    ['Palauta', 'Muutettu rata', true],
    ['Hylkää', 'Vanha rata', false],
  ]) {
    test(`started with its file after a crash, the work is offered first; "${answer}"`, async () => {
      const files = new Map([['C:\\kisat\\syksy.nevo', SAVED]]);
      const { page } = await host({
        files,
        startup: { name: 'syksy.nevo', path: 'C:\\kisat\\syksy.nevo' },
        autosave: CRASHED,
      });
      await page.clock.runFor(10);
      const dlg = page.locator('#restoreDialog');
      await dlg.waitFor();
      assert.equal(
        await page.locator('#restoreInfo').textContent(),
        'Edellinen istunto päättyi ilman tallennusta. Tallentamaton työ: syksy.nevo.'
      );
      // While the question is open nothing overwrites or deletes the stored
      // copy, not even a new project asked for from the keyboard.
      await page.keyboard.press('Control+n');
      await page.clock.runFor(31000);
      assert.deepEqual(await autosaves(page), []);
      await dlg.getByRole('button', { name: answer }).click();
      await untilTitle(page, 'syksy.nevo' + (dirty ? ' *' : '') + ' – Nevo');
      assert.deepEqual(await savedCourses(page), [course]);
      assert.deepEqual(await autosaves(page), ['']);
      if (dirty) {
        // The restored work saves to its own file without a dialog.
        await page.keyboard.press('Control+s');
        await untilTitle(page, 'syksy.nevo – Nevo');
        assert.match(files.get('C:\\kisat\\syksy.nevo').toString(), /Muutettu rata/);
        assert.ok(!(await names(page)).includes('nevoDialog'));
      }
      await page.close();
    });
  }

  test('restored work of another file keeps its name; the first save asks, offering that file', async () => {
    const { page } = await host({ autosave: CRASHED });
    await page.clock.runFor(10);
    await page.locator('#restoreDialog').getByRole('button', { name: 'Palauta' }).click();
    await untilTitle(page, 'syksy.nevo * – Nevo');
    await page.evaluate(() => window.__host.dialogs.push({ name: 'syksy.nevo', path: 'C:\\kisat\\syksy.nevo' }));
    await page.keyboard.press('Control+s');
    // The stand-in dialog answers on a timer.
    await page.clock.runFor(10);
    await untilTitle(page, 'syksy.nevo – Nevo');
    const dialog = (await hostCalls(page)).find((c) => c[0] === 'nevoDialog');
    assert.deepEqual(dialog, ['nevoDialog', 'project', 'syksy.nevo', 'C:\\kisat', true]);
    await page.close();
  });

  test('an unreadable or broken start-up project is reported in Finnish, naming the file', async () => {
    const files = new Map([['C:\\kisat\\rikki.nevo', '{"format": 1,']]);
    for (const [name, why] of [
      ['pois.nevo', 'Tiedostoa ei voitu lukea: C:\\kisat\\pois.nevo'],
      ['rikki.nevo', 'Tiedosto ei ole kelvollista JSON-tekstiä: se päättyy kesken.'],
    ]) {
      const { page } = await host({ files, startup: { name, path: 'C:\\kisat\\' + name } });
      const dialogs = answerDialogs(page);
      await page.clock.runFor(10);
      await dialogs.wait(1);
      assert.deepEqual(dialogs.seen, [['alert', 'Projektia ' + name + ' ei voitu avata.\n' + why]]);
      assert.deepEqual(dialogs.raw, []);
      assert.equal(await page.title(), 'nimetön – Nevo');
      await page.close();
    }
  });
});

describe('restoring unsaved work', () => {
  test('"Palauta" brings the work back dirty and untitled; the copy is deleted and rewritten 2 s later', async () => {
    const { page } = await host({ autosave: SAVED });
    await page.clock.runFor(10);
    const dlg = page.locator('#restoreDialog');
    assert.ok(await dlg.isVisible());
    assert.match(await dlg.textContent(), /Palautetaanko työ\?[\s\S]*Edellinen istunto päättyi ilman tallennusta\./);
    // "Palauta" has the focus: Enter keeps the work.
    await page.keyboard.press('Enter');
    await untilTitle(page, 'nimetön * – Nevo');
    assert.deepEqual(await savedCourses(page), ['Vanha rata']);
    assert.deepEqual(await autosaves(page), ['']);
    await page.clock.runFor(2000);
    assert.deepEqual(await autosaves(page), ['', await stored(page)]);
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
      assert.deepEqual(await savedCourses(page), []);
      assert.equal(await page.title(), 'nimetön – Nevo');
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
    await dialogs.wait(1);
    assert.deepEqual(dialogs.seen, [['alert', 'Tiedosto ei ole kelvollista JSON-tekstiä: se päättyy kesken.']]);
    assert.deepEqual(await autosaves(page), ['']);
    assert.equal(await page.title(), 'nimetön – Nevo');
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
    assert.deepEqual(await autosaves(page), [await stored(page)]);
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

  test('a failed write is shown in the status box, not thrown', async () => {
    const { page, errors } = await host();
    await page.clock.runFor(10);
    await page.evaluate(() => (window.__host.failAutosave = true));
    await change(page);
    await page.clock.runFor(2000);
    await page.waitForFunction(() => /Automaattinen/.test(document.getElementById('status').textContent), null, {
      polling: 50,
    });
    assert.equal(
      await text(page, 'status'),
      'Automaattinen tallennus epäonnistui: Automaattinen tallennus epäonnistui.'
    );
    await page.clock.runFor(30000);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('saving cancels the pending write and deletes the copy', async () => {
    const files = new Map([['C:\\kisat\\a.nevo', SAVED]]);
    const { page } = await host({ files, startup: { name: 'a.nevo', path: 'C:\\kisat\\a.nevo' } });
    await page.clock.runFor(10);
    await untilTitle(page, 'a.nevo – Nevo');
    await change(page);
    await page.keyboard.press('Control+s');
    await untilTitle(page, 'a.nevo – Nevo');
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
    assert.deepEqual(calls, [['nevoAutosave', await stored(page)], ['nevoRestart']]);
    await page.close();
  });

  test('a failed autosave stops the restart without a word; a clean project restarts at once', async () => {
    const { page } = await host(staged);
    const dialogs = answerDialogs(page);
    await page.clock.runFor(10);
    await change(page);
    await page.evaluate(() => (window.__host.failAutosave = true));
    await page.click('#btnRestart');
    await page.waitForFunction(() => window.__host.calls.some((c) => c[0] === 'nevoAutosave'), null, { polling: 50 });
    assert.ok(!(await names(page)).includes('nevoRestart'));
    assert.deepEqual(dialogs.seen, []);
    // Saved, the project is clean.
    await page.evaluate(() => window.__host.dialogs.push({ name: 'a.nevo', path: 'C:\\kisat\\a.nevo' }));
    await page.keyboard.press('Control+s');
    await page.clock.runFor(10);
    await untilTitle(page, 'a.nevo – Nevo');
    await page.click('#btnRestart');
    await page.waitForFunction(() => window.__host.calls.some((c) => c[0] === 'nevoRestart'), null, { polling: 50 });
    assert.equal((await names(page)).filter((n) => n === 'nevoRestart').length, 1);
    await page.close();
  });
});
