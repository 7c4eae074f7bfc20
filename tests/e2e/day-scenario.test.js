'use strict';
// A course setter's whole day in the page, with a stand-in host whose files
// live in memory: open the map, set the event, build a normal, a score and a
// relay course with two forks, give controls their symbols, place the
// description sheet and the title, renumber the codes, save, export IOF XML
// and the forking table, print every course and variation to PDF, export a
// page as SVG, quit, and start again from the saved project.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { openPageServer } = require('../support/browser.js');
const { menu, savedProject, fileState, mapInfo, mapShown } = require('../support/editor.js');
const OCD = require('../../web/ocd.js');
const { HAVE_REFDATA, refPath } = require('../support/refdata.js');
const { openEditor, hostCalls, answerDialogs } = require('./files-host.js');
const { smallMap } = require('../support/editor.js');

const DIR = 'C:\\kisat';
const PROJECT = DIR + '\\Kevätrastit 2026.nevo';
const PT_PER_MM = 72 / 25.4;

let srv;
test.before(async () => {
  srv = await openPageServer();
});
test.after(() => srv?.close());

// The largest real map when the reference data is here, else our own.
function theMap() {
  if (HAVE_REFDATA) {
    const dir = refPath('ocd');
    const [name] = fs
      .readdirSync(dir)
      .filter((f) => /^v(9|1\d|2018)_.*\.ocd$/.test(f))
      .sort((a, b) => fs.statSync(path.join(dir, b)).size - fs.statSync(path.join(dir, a)).size);
    return { name, bytes: fs.readFileSync(path.join(dir, name)) };
  }
  return { name: 'pieni.ocd', bytes: smallMap() };
}

// Reads the project as a save would write it.
const state = async (page, fn) => fn({ project: await savedProject(page) });

// Page point of a map point in the current view.
async function at(page, x, y) {
  const [sx, sy] = await page.evaluate(([x, y]) => window.__nevo.toScreen(x, y), [x, y]);
  const box = await page.locator('#overlayCanvas').boundingBox();
  return [box.x + sx, box.y + sy];
}
const click = async (page, x, y) => page.mouse.click(...(await at(page, x, y)));

// Tells the stand-in host what the next file dialog answers.
const answerFile = (page, name, p) =>
  page.evaluate(([name, p]) => window.__host.dialogs.push({ name, path: p }), [name, p]);

async function waitStatus(page, re) {
  await page.waitForFunction((src) => new RegExp(src).test(document.getElementById('status').textContent), re.source);
}

test(
  'the whole day: map, event, three courses, symbols, blocks, codes, files, print, and back again',
  { timeout: 900000 },
  async (t) => {
    const started = Date.now();
    const map = theMap();
    const mapPath = DIR + '\\' + map.name;
    const files = new Map([[mapPath, map.bytes]]);
    const { page, errors } = await openEditor(srv.browser, srv.base, {
      native: true,
      files,
      viewport: { width: 1500, height: 950 },
    });
    const dialogs = answerDialogs(page);

    // Open the map from the menu.
    await answerFile(page, map.name, mapPath);
    await menu(page, 'Taustakartta', 'Avaa OCAD-kartta…');
    await waitStatus(page, /^Kartta avattu: /);
    // The map's extent, read from its file by the map reader.
    const { bounds } = OCD.parseOcd(
      map.bytes.buffer.slice(map.bytes.byteOffset, map.bytes.byteOffset + map.bytes.length)
    );
    const [x0, y0, x1, y1] = bounds;
    // Points spread over the middle of the map: p(0.5, 0.5) is its centre.
    const p = (fx, fy) => [
      Math.round(x0 + (x1 - x0) * (0.2 + 0.6 * fx)),
      Math.round(y0 + (y1 - y0) * (0.2 + 0.6 * fy)),
    ];

    // The event.
    await menu(page, 'Ratasuunnittelu', 'Tapahtuman asetukset…');
    await page.fill('#evName', 'Kevätrastit 2026');
    await page.fill('#evDate', '2026-05-01');
    await page.fill('#evOrganizer', 'Suunta-Seura');
    await page.click('#settingsClose');
    assert.deepEqual(await state(page, (s) => s.project.event), {
      name: 'Kevätrastit 2026',
      date: '2026-05-01',
      organizer: 'Suunta-Seura',
    });

    // A normal course: start, eight controls, finish, placed on the map.
    await page.click('#btnAddCourse2');
    await page.fill('#courseName', 'Pitkä');
    await page.press('#courseName', 'Tab');
    const spots = [
      [0.1, 0.1],
      [0.3, 0.05],
      [0.5, 0.2],
      [0.7, 0.1],
      [0.9, 0.3],
      [0.8, 0.6],
      [0.6, 0.8],
      [0.35, 0.9],
      [0.15, 0.6],
    ];
    for (const [fx, fy] of spots) await click(page, ...p(fx, fy));
    await page.keyboard.press('m');
    await click(page, ...p(0.12, 0.15));
    const normal = await state(page, (s) => s.project.courses[0]);
    assert.equal(normal.name, 'Pitkä');
    assert.equal(normal.legs.length, 10);

    // Symbols for two controls through the picker.
    await page.keyboard.press('v');
    for (const [i, search, id] of [
      [1, 'kivi', '2.4'],
      [2, 'polku', null],
    ]) {
      await click(page, ...p(...spots[i]));
      await page.locator('#symbolGrid button').nth(1).click();
      await page.fill('#pickerSearch', search);
      const button = id
        ? page.locator(`#pickerList button[data-symbol="${id}"]`)
        : page.locator('#pickerList button').first();
      await button.click();
    }
    const symbols = await state(page, (s) =>
      s.project.controls.filter((c) => Object.keys(c.sym).length).map((c) => c.sym.D)
    );
    assert.equal(symbols.length, 2);
    assert.equal(symbols[0], '2.4');

    // The description sheet and the title on the map, from the menu.
    await menu(page, 'Kartta', 'Lisää rastimääritteet kartalle');
    await menu(page, 'Kartta', 'Lisää radan otsikko kartalle');
    assert.deepEqual(
      (await state(page, (s) => s.project.objects.map((o) => [o.type, o.courses]))).map((o) => o[0]),
      ['desc', 'title']
    );

    // A score course from the same controls, its kind chosen in the course window.
    await page.click('#btnAddCourse2');
    await page.fill('#courseName', 'Pisteet');
    await page.press('#courseName', 'Tab');
    await page.keyboard.press('v');
    for (const i of [2, 3, 5, 7]) {
      await page.keyboard.press('r');
      await click(page, ...p(...spots[i]));
    }
    await menu(page, 'Ratasuunnittelu', 'Ratahallinta…');
    await page.locator('#managerBody tbody tr').nth(1).locator('select').selectOption('score');
    await page.click('#managerClose');

    // A relay with two forks: branches from the map and by typed codes.
    await page.click('#btnAddCourse2');
    await page.fill('#courseName', 'Viesti');
    await page.press('#courseName', 'Tab');
    await page.keyboard.press('l');
    await click(page, ...p(0.05, 0.5));
    await page.keyboard.press('r');
    await click(page, ...p(...spots[0]));
    await page.keyboard.press('m');
    await click(page, ...p(0.95, 0.5));
    await menu(page, 'Ratasuunnittelu', 'Hajonnat ja viesti…');
    const body = page.locator('#managerBody');
    await body.locator('label.check', { hasText: 'Viesti' }).locator('input').check();
    await body.getByRole('button', { name: 'Lisää hajonta' }).click();
    await body.getByRole('button', { name: 'Lisää hajonta' }).click();
    const codeOf = (i) =>
      state(page, (s) => s.project.controls.filter((c) => c.type === 'control').map((c) => c.code)).then(
        (codes) => codes[i]
      );
    // Fork 1 by typing: two branches of two controls each.
    const fields = body.locator('.branch input[type=text]');
    await fields.nth(0).fill(`${await codeOf(1)} ${await codeOf(2)}`);
    await fields.nth(0).press('Tab');
    await fields.nth(1).fill(`${await codeOf(3)}, ${await codeOf(4)}`);
    await fields.nth(1).press('Tab');
    // Fork 2 from the map: each branch picked by clicking its controls.
    const managerOpen = () => page.evaluate(() => document.getElementById('managerDialog').open);
    for (const [b, i] of [
      [2, 5],
      [3, 6],
    ]) {
      if (!(await managerOpen())) await menu(page, 'Ratasuunnittelu', 'Hajonnat ja viesti…');
      await body.locator('button[title="Napsauta rastit kartalla"]').nth(b).click();
      await click(page, ...p(...spots[i]));
      await page.keyboard.press('Escape');
    }
    await menu(page, 'Ratasuunnittelu', 'Hajonnat ja viesti…');
    const relay = await state(page, (s) => s.project.courses[2]);
    assert.equal(relay.kind, 'relay');
    assert.deepEqual(
      relay.forks.map((f) => f.branches.map((b) => b.length)),
      [
        [2, 2],
        [1, 1],
      ]
    );
    const variations = await page.evaluate(() => {
      const C = window.NCourse;
      return C.variationCodes(JSON.parse(window.__nevo.saved()).courses[2]);
    });
    assert.deepEqual(variations, ['AA', 'AB', 'BA', 'BB']);

    // The forking table as CSV.
    await answerFile(page, 'Viesti hajonnat.csv', DIR + '\\Viesti hajonnat.csv');
    await body.getByRole('button', { name: 'Vie taulukko (CSV)…' }).click();
    await page.waitForFunction(() => window.__host.calls.some((c) => c[0] === 'nevoDialog' && c[1] === 'csv'));
    await waitFile(files, DIR + '\\Viesti hajonnat.csv');
    const csv = files.get(DIR + '\\Viesti hajonnat.csv').toString('utf8');
    assert.match(csv, /^\uFEFFJoukkue;Osuus 1;Osuus 2;Osuus 3\r\n1;Viesti [AB]{2};/);
    assert.equal(csv.trim().split('\r\n').length, 11);

    // New codes from 31, skipping the confusable ones.
    await page.click('#managerClose');
    await menu(page, 'Ratasuunnittelu', 'Rastikoodien vaihto…');
    await page.waitForSelector('#managerBody label:has-text("Alkaen") input');
    await body.locator('label', { hasText: 'Alkaen' }).locator('input').fill('60');
    await body.locator('label', { hasText: 'Alkaen' }).locator('input').press('Tab');
    await body.getByRole('button', { name: 'Ota koodit käyttöön' }).click();
    await page.click('#managerClose');
    const codes = await state(page, (s) => s.project.controls.filter((c) => c.type === 'control').map((c) => c.code));
    // Nine controls from 60 on: 66, 68 and 69 read the same upside down.
    assert.deepEqual([...codes].sort(), ['60', '61', '62', '63', '64', '65', '67', '70', '71']);

    // Save: the first save asks where.
    await answerFile(page, 'Kevätrastit 2026.nevo', PROJECT);
    await page.keyboard.press('Control+s');
    await waitStatus(page, /^Tallennettu\.$/);
    const saved = files.get(PROJECT).toString('utf8');
    assert.equal(saved, await page.evaluate(() => window.__nevo.saved()));
    assert.equal((await fileState(page)).dirty, false);

    // IOF XML, checked against the schema when it is here.
    await answerFile(page, 'Kevätrastit 2026.xml', DIR + '\\Kevätrastit 2026.xml');
    await menu(page, 'Tiedosto', 'Vie radat (IOF XML)…');
    await waitStatus(page, /^Radat viety IOF XML 3\.0 -muodossa\.$/);
    const xml = files.get(DIR + '\\Kevätrastit 2026.xml').toString('utf8');
    // Pitkä, Pisteet and the four relay variations.
    assert.equal((xml.match(/<Course>/g) || []).length, 6);
    const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'nevo-paiva-'));
    fs.writeFileSync(path.join(tmp, 'radat.xml'), xml);
    if (HAVE_REFDATA)
      execFileSync('xmllint', ['--noout', '--schema', refPath('iof', 'IOF.xsd'), path.join(tmp, 'radat.xml')], {
        stdio: 'pipe',
      });

    // Print every course and variation to PDF: A4 pages at the course scale.
    await menu(page, 'Tiedosto', 'Tulosta / PDF…');
    await page.selectOption('#printCourse', 'all');
    // The dialog's line counts the pages.
    const pages = Number((/^(\d+) karttasivua\./.exec(await page.textContent('#printInfo')) || [])[1]);
    // Pitkä, Pisteet, four variations of Viesti, and the all-controls page when it is offered.
    assert.ok(pages >= 6, `${pages} pages`);
    await page.evaluate(() => {
      window.print = () => {};
    });
    await page.click('#printGo');
    await page.waitForFunction(() => document.querySelectorAll('#printArea svg.vecPage').length > 0);
    // Every course prints at the map's own scale: 10000 map units are 100 mm.
    const mm = await page.evaluate(() =>
      [...document.querySelectorAll('#printArea svg.vecPage > g[transform]')].map((g) => {
        const m = g.transform.baseVal.consolidate().matrix;
        return Math.hypot(m.a, m.b) * 10000;
      })
    );
    assert.ok(mm.length >= pages, `${mm.length} pages drawn`);
    for (const v of mm) assert.ok(Math.abs(v - 100) < 1e-4, `${v} mm`);
    const mapScale = await state(page, (s) => s.project.map.scale);
    const pdf = await page.pdf({ preferCSSPageSize: true, printBackground: true });
    const boxes = [...pdf.toString('latin1').matchAll(/\/MediaBox\s*\[\s*0 0 ([\d.]+) ([\d.]+)\s*\]/g)];
    assert.ok(boxes.length >= pages, `${boxes.length} PDF pages for ${pages} printed`);
    for (const b of boxes) {
      const [w, h] = [Number(b[1]) / PT_PER_MM, Number(b[2]) / PT_PER_MM].sort((a, b) => a - b);
      assert.ok(Math.abs(w - 210) < 0.5 && Math.abs(h - 297) < 0.5, `${w} × ${h} mm`);
    }
    fs.writeFileSync(path.join(tmp, 'radat.pdf'), pdf);
    t.diagnostic(`map 1:${mapScale}, ${pages} pages, files in ${tmp}`);

    // One page as SVG.
    await menu(page, 'Tiedosto', 'Tulosta / PDF…');
    await page.selectOption('#printCourse', String(normal.id));
    await answerFile(page, 'Pitkä.svg', DIR + '\\Pitkä.svg');
    await page.click('#printSvg');
    await waitFile(files, DIR + '\\Pitkä.svg');
    const svg = files.get(DIR + '\\Pitkä.svg').toString('utf8');
    assert.match(svg, /^<\?xml|^<svg/);
    assert.match(svg, /width="210mm" height="297mm"|width="297mm" height="210mm"/);

    // Quit from the menu: nothing unsaved, the host is asked to end.
    await menu(page, 'Tiedosto', 'Lopeta');
    const calls = await hostCalls(page);
    assert.equal(calls.at(-1)[0], 'nevoQuit');
    assert.deepEqual(errors, []);
    await page.close();

    // Start again with the saved project on the command line: all as it was.
    const again = await openEditor(srv.browser, srv.base, {
      native: true,
      files,
      startup: { name: 'Kevätrastit 2026.nevo', path: PROJECT },
      viewport: { width: 1500, height: 950 },
    });
    await again.page.waitForFunction(() => document.title === 'Kevätrastit 2026.nevo – Nevo');
    await mapShown(again.page);
    assert.equal(await again.page.evaluate(() => window.__nevo.saved()), saved);
    assert.equal((await fileState(again.page)).dirty, false);
    assert.match((await mapInfo(again.page)).info, /, OCAD \d+\./, 'the map came back with the project');
    assert.deepEqual(again.errors, []);
    assert.ok(!dialogs.seen.some(([type]) => type === 'alert'), JSON.stringify(dialogs.seen));
    await again.page.close();
    t.diagnostic(`the day took ${((Date.now() - started) / 1000).toFixed(1)} s`);
  }
);

async function waitFile(files, p) {
  for (let i = 0; i < 500 && !files.has(p); i++) await new Promise((r) => setTimeout(r, 20));
  assert.ok(files.has(p), `${p} was written`);
}
