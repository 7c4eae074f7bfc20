// Relay team maps: each team's map of each leg, the variation the relay's
// assignment table gives it, with the team's bib and leg under the title,
// printed to one PDF team by team; a bad team range is refused.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { openPageServer } = require('../support/browser.js');
const C = require('../../web/course.js');
const { openEditor } = require('./files-host.js');
const { pickThrough, savedProject, chooseCourse } = require('../support/editor.js');

let srv;
before(async () => {
  srv = await openPageServer();
});
after(async () => {
  await srv?.close();
});

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'nevo-relay-'));

// Viesti: S 31 [A 32 | B 33] 34 [A 35 | B 36] F, two legs, teams 11–13, so
// that the teams' variations differ from leg to leg and team to team.
function fixture() {
  const p = C.newProject();
  const add = (type, x, y) => C.addControl(p, type, x, y);
  const s = add('start', 0, 0);
  const [c31, c32, c33, c34, c35, c36] = [
    [1000, 0],
    [2000, 1000],
    [2000, -1000],
    [3000, 0],
    [4000, 1000],
    [4000, -1000],
  ].map(([x, y]) => add('control', x, y));
  const f = add('finish', 5000, 0);
  const relay = C.addCourse(p, 'Viesti');
  relay.legs = [s.id, c31.id, f.id];
  C.addFork(p, relay, 2).branches = [[c32.id], [c33.id]];
  relay.legs.splice(relay.legs.length - 1, 0, c34.id);
  C.addFork(p, relay, 2).branches = [[c35.id], [c36.id]];
  relay.kind = 'relay';
  relay.relay = { legs: 2, teams: 3, first: 11 };
  C.addCourse(p, 'Lyhyt').legs = [s.id, c31.id, f.id];
  return p;
}

async function editor() {
  const e = await openEditor(srv.browser, srv.base, {});
  const { page } = e;
  const was = await page.evaluate(() => window.__nevo.saved());
  await pickThrough(page, 'Tiedosto', 'Avaa…', {
    name: 'viesti.nevo',
    mimeType: 'application/octet-stream',
    buffer: Buffer.from(JSON.stringify(fixture())),
  });
  await page.waitForFunction((b) => window.__nevo.saved() !== b, was);
  // The platform's print dialog is not part of these tests.
  await page.evaluate(() => {
    window.__printed = 0;
    window.print = () => window.__printed++;
  });
  await page.keyboard.press('Control+P');
  await page.locator('#printDialog').waitFor({ state: 'visible' });
  return page;
}

// The text of each page of a PDF.
function pdfPages(pdf) {
  const file = path.join(tmp, 'kartat.pdf');
  fs.writeFileSync(file, pdf);
  return execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' }).split('\f').slice(0, -1);
}

// The printed PDF holds the maps of teams `from`…13, team by team and leg
// by leg, each naming its team and leg and showing the variation the
// assignment table gives.
async function teamPagesPrinted(page, from) {
  const texts = pdfPages(await page.pdf({ preferCSSPageSize: true, printBackground: true }));
  const table = C.relayTable(fixture().courses[0]);
  const want = table
    .filter((row) => row.bib >= from)
    .flatMap((row) => row.legs.map((code, i) => ({ bib: row.bib, leg: i + 1, code })));
  // Teams × legs pages, and the table gives the legs different variations.
  assert.equal(texts.length, want.length);
  assert.ok(new Set(want.map((w) => w.code)).size > 1, JSON.stringify(want));
  want.forEach(({ bib, leg, code }, i) => {
    const t = texts[i];
    assert.ok(t.includes(`Joukkue ${bib}, osuus ${leg}`), `page ${i + 1}: ${t}`);
    assert.match(t, new RegExp(`Viesti ${code}\\b`), `page ${i + 1}`);
    for (const other of ['AA', 'AB', 'BA', 'BB'].filter((c) => c !== code)) {
      assert.ok(!t.includes(`Viesti ${other}`), `page ${i + 1} shows ${other}`);
    }
  });
}

test('team maps print each chosen team’s legs in order, each page the variation the table assigns', async () => {
  const page = await editor();
  // The choice is offered for a relay only.
  await page.selectOption('#printCourse', { label: 'Lyhyt' });
  assert.equal(await page.isVisible('#printTeams'), false);
  await page.selectOption('#printCourse', { label: 'Viesti' });
  assert.equal(await page.isVisible('#printTeams'), true);
  assert.deepEqual([await page.inputValue('#printTeamFrom'), await page.inputValue('#printTeamTo')], ['11', '13']);
  await page.check('#printTeams');
  await page.fill('#printTeamFrom', '12');
  await page.press('#printTeamFrom', 'Tab');
  await page.selectOption('#printDesc', 'none');
  assert.match(await page.textContent('#printInfo'), /^4 karttasivua\./);
  await page.click('#printGo');
  await page.waitForFunction(() => window.__printed === 1);

  await teamPagesPrinted(page, 12);
  await page.close();
});

test('"Vie PDF" in the preview prints the team maps chosen in the print dialog', async () => {
  const page = await editor();
  await page.keyboard.press('Escape');
  await chooseCourse(page, 'Viesti');
  await page.keyboard.press('Control+P');
  await page.locator('#printDialog').waitFor({ state: 'visible' });
  await page.check('#printTeams');
  await page.fill('#printTeamFrom', '12');
  await page.press('#printTeamFrom', 'Tab');
  await page.click('#printPreview');
  await page.locator('#previewDialog').waitFor({ state: 'visible' });
  assert.equal(await page.isChecked('#previewTeams'), true);
  assert.equal(await page.textContent('#previewTeamRange'), '(12–13)');
  await page.selectOption('#previewDesc', 'none');
  const captions = await page.$$eval('#previewPages figcaption', (fs) => fs.map((f) => f.textContent));
  assert.equal(captions.length, 4, JSON.stringify(captions));
  // Without a host's PDF writer the page's print makes the file.
  await page.click('#previewPdf');
  await page.waitForFunction(() => window.__printed === 1);
  await teamPagesPrinted(page, 12);
  await page.close();
});

test('a team range outside the relay’s bibs, or backwards, is refused and kept as it was', async () => {
  const page = await editor();
  await page.selectOption('#printCourse', { label: 'Viesti' });
  await page.check('#printTeams');
  const kept = await savedProject(page);
  const msg = 'Joukkueiden numerot on annettava kokonaislukuina väliltä 11–13, ensimmäinen enintään viimeinen.';
  for (const [id, text] of [
    ['#printTeamFrom', '10'],
    ['#printTeamTo', '14'],
    ['#printTeamFrom', ''],
    ['#printTeamTo', '12.5'],
  ]) {
    await page.fill('#printTeamFrom', '13');
    await page.press('#printTeamFrom', 'Tab');
    await page.fill('#printTeamTo', '13');
    await page.press('#printTeamTo', 'Tab');
    await page.fill(id, text);
    await page.press(id, 'Tab');
    const box = page.locator('dialog[open]', { hasText: msg });
    await box.waitFor({ state: 'visible' });
    await box.locator('button', { hasText: 'OK' }).click();
    const shown = [await page.inputValue('#printTeamFrom'), await page.inputValue('#printTeamTo')];
    assert.deepEqual(shown, ['13', '13'], `${id} ${text}`);
    assert.match(await page.textContent('#printInfo'), /^2 karttasivua\./, `${id} ${text}`);
  }
  // Backwards: the first after the last.
  await page.fill('#printTeamFrom', '11');
  await page.press('#printTeamFrom', 'Tab');
  await page.fill('#printTeamTo', '12');
  await page.press('#printTeamTo', 'Tab');
  await page.fill('#printTeamFrom', '13');
  await page.press('#printTeamFrom', 'Tab');
  const box = page.locator('dialog[open]', { hasText: msg });
  await box.waitFor({ state: 'visible' });
  await box.locator('button', { hasText: 'OK' }).click();
  assert.deepEqual([await page.inputValue('#printTeamFrom'), await page.inputValue('#printTeamTo')], ['11', '12']);
  assert.deepEqual(await savedProject(page), kept);
  await page.close();
});
