// The course manager window in Chromium, with the real course model and a
// stand-in editor context that records snapshots, toasts, failures and saves.
'use strict';
const { test, before, after, describe } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { launchBrowser } = require('../support/browser.js');
const { startServer } = require('../../scripts/serve.js');

const REPO = path.resolve(__dirname, '..', '..');
let server;
let browser;
let base;

before(async () => {
  server = await startServer(0, REPO);
  browser = await launchBrowser();
  base = `http://127.0.0.1:${server.address().port}/tests/e2e/pages/manager.html`;
});
after(async () => {
  await browser?.close();
  await new Promise((resolve) => server?.close(resolve));
});

// Map scale 1:10000, so 1000 map units are 100 m.
// S1 (0,0), 31 (1000,0), 32 (2000,0), 33 (2000,1000), 34 (3000,1000), F1 (4000,0).
function fixture() {
  const C = window.NCourse;
  const p = C.newProject();
  p.map.scale = 10000;
  const add = (type, x, y) => C.addControl(p, type, x, y);
  const s = add('start', 0, 0);
  const c31 = add('control', 1000, 0);
  const c32 = add('control', 2000, 0);
  const c33 = add('control', 2000, 1000);
  const c34 = add('control', 3000, 1000);
  const f = add('finish', 4000, 0);
  const plain = C.addCourse(p, 'Lyhyt');
  plain.legs = [s.id, c31.id, c32.id, f.id];
  plain.runners = 20;
  const forked = C.addCourse(p, 'Pitkä');
  forked.legs = [s.id, c31.id, f.id];
  const fork = C.addFork(p, forked, 2);
  fork.branches = [[c32.id], [c33.id, c34.id]];
  const score = C.addCourse(p, 'Piste');
  score.kind = 'score';
  score.legs = [s.id, c33.id, f.id];
  window.state.project = p;
}

async function openPage(build = fixture) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(base);
  await page.evaluate(build);
  page.errors = errors;
  return page;
}

const log = (page) => page.evaluate(() => window.log);
const project = (page) => page.evaluate(() => window.state.project);
const bodyText = (page) => page.locator('#managerBody').textContent();

// The text of every cell of the first grid table in the body, header first.
function tableText(page, n = 0) {
  return page.evaluate((n) => {
    const t = document.querySelectorAll('#managerBody table.grid')[n];
    if (!t) return null;
    return [...t.rows].map((r) =>
      [...r.cells].map((c) => {
        const f = c.querySelector('input[type=text],input[type=number],select');
        return f ? f.value : c.innerText.trim();
      })
    );
  }, n);
}

describe('courses view', () => {
  test('lists every course with its columns, lengths and counts', async () => {
    const page = await openPage();
    await page.evaluate(() => window.manager.open('courses'));
    assert.ok(await page.locator('#managerDialog').evaluate((d) => d.open));
    const rows = await tableText(page);
    assert.deepEqual(rows[0], [
      'Nimi',
      'Tyyppi',
      'Sarjat (pilkulla)',
      'Juoksijat',
      'Nousu m',
      'Mittakaava',
      'Rastit',
      'Pituus',
      '',
    ]);
    // Lyhyt: S1-31-32-F1 = 100 + 100 + 200 m; Pitkä forks: A 100+100+200 (=400 m),
    // B 100 + √2·100 + 100 + √2·100 = 482.8 m.
    assert.deepEqual(rows[1].slice(0, 8), ['Lyhyt', 'normal', '', '20', '', '', '2', '400 m']);
    assert.deepEqual(rows[2].slice(6, 8), ['2', '400 m–483 m']);
    assert.deepEqual(rows[3].slice(1, 8), ['score', '', '', '', '', '1', '–']);
    const tab = await page.locator('[data-tab=courses]').getAttribute('class');
    assert.match(tab, /\bon\b/);
    assert.match(await bodyText(page), /Sarjat ja juoksijamäärät viedään IOF XML -tiedostoon/);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('field edits store trimmed or clamped values, one undo step each', async () => {
    const page = await openPage();
    await page.evaluate(() => window.manager.open('courses'));
    const row = page.locator('#managerBody tbody tr').first();
    await row.locator('input').nth(0).fill('  Uusi nimi  ');
    await row.locator('input').nth(0).press('Tab');
    await row.locator('input').nth(1).fill(' H21, D21 ');
    await row.locator('input').nth(1).press('Tab');
    await row.locator('input').nth(2).fill('-5');
    await row.locator('input').nth(2).press('Tab');
    await row.locator('input').nth(3).fill('120');
    await row.locator('input').nth(3).press('Tab');
    await row.locator('input').nth(4).fill('7500');
    await row.locator('input').nth(4).press('Tab');
    const c = (await project(page)).courses[0];
    assert.equal(c.name, 'Uusi nimi');
    assert.equal(c.classes, 'H21, D21');
    assert.equal(c.runners, 0);
    assert.equal(c.climb, 120);
    assert.equal(c.printScale, 7500);
    assert.equal(await row.locator('input').nth(2).inputValue(), '');
    assert.equal((await log(page)).snapshots, 5);
    // Undo of the last step brings back the previous print scale only.
    await page.evaluate(() => window.undoOnce());
    const back = (await project(page)).courses[0];
    assert.equal(back.printScale, 0);
    assert.equal(back.climb, 120);
    await page.close();
  });

  test('kind choice re-renders; moving, copying, adding and removing courses', async () => {
    const page = await openPage();
    await page.evaluate(() => window.manager.open('courses'));
    const body = page.locator('#managerBody');
    await body.locator('tbody tr').first().locator('select').selectOption('relay');
    assert.equal((await project(page)).courses[0].kind, 'relay');

    const up = body.locator('button[title="Siirrä ylös"]');
    const down = body.locator('button[title="Siirrä alas"]');
    assert.ok(await up.first().isDisabled());
    assert.ok(await down.last().isDisabled());
    assert.ok(!(await down.first().isDisabled()));
    await down.first().click();
    assert.deepEqual(
      (await project(page)).courses.map((c) => c.name),
      ['Pitkä', 'Lyhyt', 'Piste']
    );
    assert.deepEqual(
      (await tableText(page)).slice(1).map((r) => r[0]),
      ['Pitkä', 'Lyhyt', 'Piste']
    );
    await up.nth(2).click();
    assert.deepEqual(
      (await project(page)).courses.map((c) => c.name),
      ['Pitkä', 'Piste', 'Lyhyt']
    );

    await body.locator('button[title="Tee radasta kopio"]').first().click();
    assert.deepEqual(
      (await project(page)).courses.map((c) => c.name),
      ['Pitkä', 'Pitkä kopio', 'Piste', 'Lyhyt']
    );
    await body.getByRole('button', { name: 'Uusi rata' }).click();
    assert.equal((await project(page)).courses.length, 5);

    // Removal asks first; "Peruuta" changes nothing.
    const ask = page.locator('#askDialog');
    await body.locator('button[title="Poista rata"]').nth(3).click();
    assert.equal(await page.locator('#askText').textContent(), 'Poistetaanko rata Lyhyt? Rastit säilyvät.');
    await ask.getByRole('button', { name: 'Peruuta' }).click();
    assert.equal((await project(page)).courses.length, 5);
    const before = (await log(page)).snapshots;

    // Removing the editor's course clears the editor's choice.
    await page.evaluate(() => (window.state.courseId = window.state.project.courses[3].id));
    await body.locator('button[title="Poista rata"]').nth(3).click();
    await ask.getByRole('button', { name: 'Poista' }).click();
    await ask.waitFor({ state: 'hidden' });
    const p = await project(page);
    assert.ok(!p.courses.some((c) => c.name === 'Lyhyt'));
    assert.equal(await page.evaluate(() => window.state.courseId), null);
    assert.equal((await log(page)).snapshots, before + 1);
    assert.equal((await tableText(page)).length, 5);
    await page.close();
  });

  test('"Avaa" makes the course the editor\'s and closes the window', async () => {
    const page = await openPage();
    await page.evaluate(() => window.manager.open('courses'));
    await page.locator('#managerBody button[title="Näytä kartalla"]').nth(1).click();
    const st = await page.evaluate(() => ({
      id: window.state.courseId,
      want: window.state.project.courses[1].id,
      open: document.getElementById('managerDialog').open,
    }));
    assert.equal(st.id, st.want);
    assert.equal(st.open, false);
    assert.equal((await log(page)).snapshots, 0);
    await page.close();
  });

  test('without courses the table gives way to "Ei ratoja."', async () => {
    const page = await openPage(() => {});
    await page.evaluate(() => window.manager.open('courses'));
    assert.equal(await tableText(page), null);
    assert.match(await bodyText(page), /Ei ratoja\./);
    await page.locator('#managerBody').getByRole('button', { name: 'Uusi rata' }).click();
    assert.equal((await tableText(page)).length, 2);
    await page.close();
  });
});

describe('tabs and closing', () => {
  test('tabs switch views and mark themselves; the view is kept between openings', async () => {
    const page = await openPage();
    await page.evaluate(() => window.manager.open());
    assert.match(await bodyText(page), /Nimi/);
    await page.locator('[data-tab=stats]').click();
    assert.match(await page.locator('[data-tab=stats]').getAttribute('class'), /\bon\b/);
    assert.doesNotMatch((await page.locator('[data-tab=courses]').getAttribute('class')) || '', /\bon\b/);
    assert.match(await bodyText(page), /Rastien kuormitus/);
    await page.locator('#managerClose').click();
    assert.equal(await page.locator('#managerDialog').evaluate((d) => d.open), false);
    await page.evaluate(() => window.manager.open());
    assert.match(await bodyText(page), /Rastien kuormitus/);
    await page.close();
  });
});

describe('forks view', () => {
  test('without courses it asks for one first', async () => {
    const page = await openPage(() => {});
    await page.evaluate(() => window.manager.open('forks'));
    assert.equal((await bodyText(page)).trim(), 'Tee ensin rata.');
    await page.close();
  });

  test("shows the course given, else the editor's course; forks, variations and notes", async () => {
    const page = await openPage();
    await page.evaluate(() => {
      window.state.courseId = window.state.project.courses[0].id;
      window.manager.open('forks', window.state.project.courses[1].id);
    });
    const body = page.locator('#managerBody');
    assert.equal(
      await body.locator('select').first().inputValue(),
      String(await page.evaluate(() => window.state.project.courses[1].id))
    );
    assert.match(await bodyText(page), /Hajonta 1/);
    const fields = body.locator('.branch input[type=text]');
    assert.deepEqual(await fields.evaluateAll((els) => els.map((e) => e.value)), ['32', '33 34']);
    assert.equal(await fields.first().getAttribute('placeholder'), 'rastikoodit välilyönnillä, esim. 33 41 52');
    assert.deepEqual(await tableText(page), [
      ['Hajonta', 'Rastit', 'Määrä', 'Pituus'],
      ['A', '31 32', '2', '400 m'],
      ['B', '31 33 34', '3', '483 m'],
    ]);
    assert.ok(await body.locator('.mgrNote').isHidden());

    // Opening the forks view without a course takes the editor's course.
    await page.locator('#managerClose').click();
    await page.evaluate(() => window.manager.open('forks'));
    assert.match(await bodyText(page), /Radalla ei ole hajontoja\. Hajonnan paikkaa radalla voi siirtää/);
    // The course choice switches the view without a change.
    await body.locator('select').first().selectOption({ label: 'Pitkä' });
    assert.match(await bodyText(page), /Hajonta 1/);
    assert.equal((await log(page)).snapshots, 0);
    await page.close();
  });

  test('branch fields take codes split at blanks, commas and semicolons; unknown codes change nothing', async () => {
    const page = await openPage();
    await page.evaluate(() => window.manager.open('forks', window.state.project.courses[1].id));
    const fields = page.locator('#managerBody .branch input[type=text]');
    await fields.nth(0).fill('31, 33;  34 31');
    await fields.nth(0).press('Tab');
    const ids = await page.evaluate(() => {
      const p = window.state.project;
      const code = (id) => p.controls.find((c) => c.id === id).code;
      return p.courses[1].forks[0].branches.map((b) => b.map(code));
    });
    assert.deepEqual(ids, [
      ['31', '33', '34', '31'],
      ['33', '34'],
    ]);
    assert.equal((await log(page)).snapshots, 1);

    // A start's code and unknown codes are not controls.
    await fields.nth(1).fill('31 X1 S1');
    await fields.nth(1).press('Tab');
    assert.match(await fields.nth(1).getAttribute('class'), /\bbad\b/);
    assert.match(await page.locator('#managerBody .branch').nth(1).innerText(), /Ei rastia: X1, S1/);
    assert.equal((await log(page)).snapshots, 1);
    await page.close();
  });

  test('forks and branches are added and removed within their limits', async () => {
    const page = await openPage();
    await page.evaluate(() => window.manager.open('forks', window.state.project.courses[0].id));
    const body = page.locator('#managerBody');
    await body.getByRole('button', { name: 'Lisää hajonta' }).click();
    let c = (await project(page)).courses[0];
    assert.equal(c.forks.length, 1);
    assert.deepEqual(c.forks[0].branches, [[], []]);
    // The fork stands before the finish and both branches are empty.
    assert.equal(c.legs[c.legs.length - 2], c.forks[0].id);
    assert.match(await body.locator('.mgrNote').innerText(), /Hajonnassa 1 on tyhjä haara\./);

    await body.locator('button[title="Poista haara"]').first().click();
    c = (await project(page)).courses[0];
    assert.equal(c.forks[0].branches.length, 1);
    assert.ok(await body.locator('button[title="Poista haara"]').first().isDisabled());

    const addBranch = body.getByRole('button', { name: 'Lisää haara' });
    for (let i = 1; i < 26; i++) await addBranch.click();
    assert.equal((await project(page)).courses[0].forks[0].branches.length, 26);
    assert.ok(await addBranch.isDisabled());
    assert.equal(await body.locator('.branch .letter').last().innerText(), 'Z');

    const before = (await log(page)).snapshots;
    const forkId = c.forks[0].id;
    await body.getByRole('button', { name: 'Poista hajonta' }).click();
    c = (await project(page)).courses[0];
    assert.deepEqual(c.forks, []);
    assert.ok(!c.legs.includes(forkId));
    assert.equal((await log(page)).snapshots, before + 1);
    await page.close();
  });

  test('"Kartalta" hands the branch to the map', async () => {
    const page = await openPage();
    await page.evaluate(() => window.manager.open('forks', window.state.project.courses[1].id));
    await page.locator('#managerBody button[title="Napsauta rastit kartalla"]').nth(1).click();
    const st = await page.evaluate(() => ({
      courseId: window.state.courseId,
      forkEdit: window.state.forkEdit,
      c: window.state.project.courses[1],
      open: document.getElementById('managerDialog').open,
    }));
    assert.equal(st.courseId, st.c.id);
    assert.deepEqual(st.forkEdit, { courseId: st.c.id, forkId: st.c.forks[0].id, branch: 1 });
    assert.equal(st.open, false);
    assert.deepEqual((await log(page)).tools, ['control']);
    await page.close();
  });

  test('relay settings are rounded and clamped; the relay table and its CSV', async () => {
    const page = await openPage();
    await page.evaluate(() => {
      const c = window.state.project.courses[1];
      c.name = 'Viesti/1';
      window.manager.open('forks', c.id);
    });
    const body = page.locator('#managerBody');
    await body.locator('label.check', { hasText: 'Viesti' }).locator('input').check();
    assert.equal((await project(page)).courses[1].kind, 'relay');
    const num = (label) => body.locator('label', { hasText: label }).locator('input');
    for (const [label, typed, key, want] of [
      ['Osuuksia', '25', 'legs', 20],
      ['Joukkueita', '0', 'teams', 1],
      ['Joukkueita', '2.5', 'teams', 3],
      ['Ensimmäinen numero', '', 'first', 1],
      ['Ensimmäinen numero', '101', 'first', 101],
      ['Osuuksia', '2', 'legs', 2],
    ]) {
      await num(label).fill(typed);
      await num(label).press('Tab');
      assert.equal((await project(page)).courses[1].relay[key], want, `${label} ${typed}`);
    }
    assert.deepEqual(await tableText(page, 1), [
      ['Joukkue', 'Osuus 1', 'Osuus 2'],
      ['101', 'A', 'B'],
      ['102', 'B', 'A'],
      ['103', 'A', 'B'],
    ]);
    // 2 branches and 2 legs share evenly; only the branches' unequal lengths are noted.
    assert.equal(
      await body.locator('.mgrNote').innerText(),
      'Viestiradalla hajontojen pituudet eroavat 21 %: lyhin A on 400 m, pisin B 483 m.'
    );

    await body.getByRole('button', { name: 'Vie taulukko (CSV)…' }).click();
    await page.waitForFunction(() => window.log.toasts.length > 0);
    const l = await log(page);
    assert.deepEqual(l.toasts, ['Hajontataulukko tallennettu.']);
    assert.equal(l.saves[0].kind, 'csv');
    assert.equal(l.saves[0].name, 'Viesti1 hajonnat.csv');
    assert.equal(
      l.saves[0].text,
      '\uFEFFJoukkue;Osuus 1;Osuus 2\r\n101;Viesti/1 A;Viesti/1 B\r\n102;Viesti/1 B;Viesti/1 A\r\n103;Viesti/1 A;Viesti/1 B\r\n'
    );
    await page.close();
  });

  test('a relay without forks shows "–" and its CSV names the course; save cancel and failure', async () => {
    const page = await openPage();
    await page.evaluate(() => {
      const c = window.state.project.courses[0];
      c.kind = 'relay';
      c.relay = { legs: 2, teams: 1, first: 5 };
      window.saveResult = null;
      window.manager.open('forks', c.id);
    });
    const body = page.locator('#managerBody');
    assert.deepEqual(await tableText(page), [
      ['Joukkue', 'Osuus 1', 'Osuus 2'],
      ['5', '–', '–'],
    ]);
    assert.match(
      await body.locator('.mgrNote').innerText(),
      /Viestiradalla ei ole hajontoja: kaikki osuudet juoksevat saman radan\./
    );
    const csv = body.getByRole('button', { name: 'Vie taulukko (CSV)…' });
    await csv.click();
    await page.waitForFunction(() => window.log.saves.length === 1);
    assert.equal((await log(page)).saves[0].text, '\uFEFFJoukkue;Osuus 1;Osuus 2\r\n5;Lyhyt;Lyhyt\r\n');
    assert.deepEqual((await log(page)).toasts, []);
    await page.evaluate(() => (window.saveError = 'Tallennus epäonnistui.'));
    await csv.click();
    await page.waitForFunction(() => window.log.fails.length === 1);
    assert.deepEqual((await log(page)).fails, ['Tallennus epäonnistui.']);
    await page.close();
  });
});

describe('codes view', () => {
  // Controls 40, 35, 50 (and a start S1): renumbering by code from 31 gives
  // 35 → 31, 40 → 32, 50 → 33.
  function codesFixture() {
    const C = window.NCourse;
    const p = C.newProject();
    for (const [type, code, x] of [
      ['start', 'S1', 0],
      ['control', '40', 100],
      ['control', '35', 200],
      ['control', '50', 300],
    ]) {
      C.addControl(p, type, x, 0).code = code;
    }
    const course = C.addCourse(p, 'A');
    course.legs = p.controls.map((c) => c.id);
    window.state.project = p;
  }
  const rows = async (page) => (await tableText(page)).slice(1);

  test('plans new codes from the options, sorted by current code', async () => {
    const page = await openPage(codesFixture);
    await page.evaluate(() => window.manager.open('codes'));
    const head = (await tableText(page))[0];
    assert.deepEqual(head, ['Mukana', 'Nyt', 'Uusi', 'Radat']);
    assert.deepEqual(await rows(page), [
      ['', '35', '31', 'A'],
      ['', '40', '32', 'A'],
      ['', '50', '33', 'A'],
    ]);
    const body = page.locator('#managerBody');
    await body.locator('label', { hasText: 'Alkaen' }).locator('input').fill('100');
    await body.locator('label', { hasText: 'Alkaen' }).locator('input').press('Tab');
    await body.locator('label', { hasText: 'Väli' }).locator('input').fill('10');
    await body.locator('label', { hasText: 'Väli' }).locator('input').press('Tab');
    assert.deepEqual(
      (await rows(page)).map((r) => r[2]),
      ['100', '110', '120']
    );
    await body.locator('label', { hasText: 'Järjestys' }).locator('select').selectOption('map');
    assert.deepEqual(
      (await rows(page)).map((r) => r[2]),
      ['110', '100', '120']
    );
    await body.locator('label', { hasText: 'Tapa' }).locator('select').selectOption('offset');
    assert.equal(await body.locator('label', { hasText: 'Alkaen' }).count(), 0);
    assert.deepEqual(
      (await rows(page)).map((r) => r[2]),
      ['135', '140', '150']
    );
    const off = body.locator('label', { hasText: 'Lisättävä luku' }).locator('input');
    await off.fill('-20');
    await off.press('Tab');
    assert.deepEqual(
      (await rows(page)).map((r) => r[2]),
      ['15', '20', '30']
    );
    assert.equal(
      await body.locator('.mgrNote').innerText(),
      'IOF:n sääntöjen mukaan rastikoodin pitää olla yli 30: 15, 20, 30.'
    );
    // A low code only warns.
    assert.ok(!(await body.getByRole('button', { name: 'Ota koodit käyttöön' }).isDisabled()));
    assert.equal((await log(page)).snapshots, 0);
    await page.close();
  });

  test('typed duplicates mark the fields and block applying; "Laske uudelleen" drops typed codes', async () => {
    const page = await openPage(codesFixture);
    await page.evaluate(() => window.manager.open('codes'));
    const body = page.locator('#managerBody');
    const fields = body.locator('tbody input[type=text]');
    const apply = body.getByRole('button', { name: 'Ota koodit käyttöön' });
    await fields.nth(2).fill('31');
    const bad = () => fields.evaluateAll((els) => els.map((e) => e.classList.contains('bad')));
    assert.deepEqual(await bad(), [true, false, true]);
    assert.ok(await apply.isDisabled());
    assert.equal(await body.locator('.mgrNote').innerText(), 'Sama koodi useammalla rastilla tai tyhjä koodi: 31.');
    // A start's code marks only the field that takes it.
    await fields.nth(2).fill('S1');
    assert.deepEqual(await bad(), [false, false, true]);
    await fields.nth(2).fill('  ');
    assert.deepEqual(await bad(), [false, false, true]);
    assert.equal(await body.locator('.mgrNote').innerText(), 'Sama koodi useammalla rastilla tai tyhjä koodi: tyhjä.');
    await body.getByRole('button', { name: 'Laske uudelleen' }).click();
    assert.deepEqual(
      (await rows(page)).map((r) => r[2]),
      ['31', '32', '33']
    );
    assert.ok(!(await apply.isDisabled()));
    assert.ok(await body.locator('.mgrNote').isHidden());
    await page.close();
  });

  test('unchecking "Mukana" replans without that control', async () => {
    const page = await openPage(codesFixture);
    await page.evaluate(() => window.manager.open('codes'));
    const box = page.locator('#managerBody tbody input[type=checkbox]').first();
    assert.equal(await box.getAttribute('title'), 'Mukana numeroinnissa');
    await box.uncheck();
    assert.deepEqual(
      (await rows(page)).map((r) => r[2]),
      ['35', '31', '32']
    );
    await page.close();
  });

  test('applying changes the codes in one undo step; an unchanged plan does nothing', async () => {
    const page = await openPage(codesFixture);
    await page.evaluate(() => window.manager.open('codes'));
    const body = page.locator('#managerBody');
    const fields = body.locator('tbody input[type=text]');
    for (let i = 0; i < 3; i++) await fields.nth(i).fill(['35', '40', '50'][i]);
    await body.getByRole('button', { name: 'Ota koodit käyttöön' }).click();
    assert.deepEqual((await log(page)).toasts, ['Koodit eivät muuttuneet.']);
    assert.equal((await log(page)).snapshots, 0);

    await body.getByRole('button', { name: 'Laske uudelleen' }).click();
    await fields.nth(1).fill(' 77 ');
    await body.getByRole('button', { name: 'Ota koodit käyttöön' }).click();
    const codes = (await project(page)).controls.map((c) => c.code);
    assert.deepEqual(codes, ['S1', '77', '31', '33']);
    const l = await log(page);
    assert.equal(l.snapshots, 1);
    assert.deepEqual(l.toasts, ['Koodit eivät muuttuneet.', 'Rastikoodit vaihdettu.']);
    // The plan is made afresh from the new codes.
    assert.deepEqual(
      (await rows(page)).map((r) => r[1]),
      ['31', '33', '77']
    );
    await page.evaluate(() => window.undoOnce());
    assert.deepEqual(
      (await project(page)).controls.map((c) => c.code),
      ['S1', '40', '35', '50']
    );
    await page.close();
  });

  test('without controls the table gives way to "Ei rasteja."', async () => {
    const page = await openPage(() => {});
    await page.evaluate(() => window.manager.open('codes'));
    assert.equal(await tableText(page), null);
    assert.match(await bodyText(page), /Ei rasteja\./);
    await page.close();
  });
});

describe('statistics view', () => {
  test('course figures and control load, sorted by runners then visits', async () => {
    const page = await openPage();
    await page.evaluate(() => {
      const p = window.state.project;
      p.courses[1].runners = 10;
      p.courses[1].climb = 25;
      // A control on no course.
      window.NCourse.addControl(p, 'control', 5000, 5000).code = '60';
      window.manager.open('stats');
    });
    assert.deepEqual(await tableText(page, 0), [
      ['Rata', 'Sarjat', 'Juoksijat', 'Rastit', 'Pituus', 'Nousu', 'Lyhin väli', 'Pisin väli', 'Keskim.'],
      ['Lyhyt', '', '20', '2', '400 m', '', '100 m', '200 m', '133 m'],
      ['Pitkä', '', '10', '2', '400 m', '25 m', '100 m', '200 m', '133 m'],
      ['Piste', '', '', '1', '–', '', '', '', ''],
    ]);
    // 31: Lyhyt 20 + Pitkä 10; 32: 20 + 5 (half of the fork); 33 and 34: 5 each.
    assert.deepEqual(await tableText(page, 1), [
      ['Koodi', 'Ratoja', 'Käyntejä', 'Juoksijoita', 'Radat'],
      ['31', '2', '2', '30', 'Lyhyt, Pitkä'],
      ['32', '2', '2', '25', 'Lyhyt, Pitkä'],
      ['33', '2', '2', '5', 'Pitkä, Piste'],
      ['34', '1', '1', '5', 'Pitkä'],
      ['60', '0', '0', '', ''],
    ]);
    assert.equal(await page.locator('#managerBody .mgrNote').innerText(), 'Ei millään radalla: 60.');
    assert.match(await bodyText(page), /Hajonnan haara saa tasan oman osuutensa/);
    await page.close();
  });

  test('an empty project says so twice and hides the note', async () => {
    const page = await openPage(() => {});
    await page.evaluate(() => window.manager.open('stats'));
    const text = await bodyText(page);
    assert.match(text, /Ei ratoja\.[\s\S]*Ei rasteja\./);
    assert.ok(await page.locator('#managerBody .mgrNote').isHidden());
    await page.close();
  });
});

describe('in the editor page', () => {
  test('the toolbar opens the window; a change there is one undo step of the editor', async () => {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(base.replace('tests/e2e/pages/manager.html', 'web/index.html'));
    await page.click('#tbManager');
    assert.ok(await page.locator('#managerDialog').evaluate((d) => d.open));
    await page.locator('#managerBody').getByRole('button', { name: 'Uusi rata' }).click();
    assert.match(await page.locator('#courseList').textContent(), /Rata 1/);
    assert.equal(await page.locator('#fileName').textContent(), 'nimetön *');
    await page.locator('#managerClose').click();
    await page.click('#btnUndo');
    assert.doesNotMatch(await page.locator('#courseList').textContent(), /Rata 1/);
    // F3 opens the codes view.
    await page.keyboard.press('F3');
    assert.match(await page.locator('[data-tab=codes]').getAttribute('class'), /\bon\b/);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
