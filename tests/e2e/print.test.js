// Printing on the editor page: the print dialog, page layouts, the pages
// to print, the page SVG with its layers, the print run (as PDF, checking
// paper size and scale) and the SVG export.
'use strict';
const { test, before, after, describe } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { openPageServer } = require('../support/browser.js');
const { SKIP_REASON, refPath } = require('../support/refdata.js');
const OCD = require('../../web/ocd.js');
const { tinyMap, openEditor, answerDialogs } = require('./files-host.js');
const { menu, pickThrough, chooseCourse, savedProject, watchStatus } = require('../support/editor.js');
const C = require('../../web/course.js');

const PX_PER_MM = 96 / 25.4;
let srv;
before(async () => {
  srv = await openPageServer();
});
after(async () => {
  await srv?.close();
});

// Map scale 1:15000 unless a map is loaded. S1 (0,0), 31 (2000,0),
// 32 (4000,2000), 33 (4000,-2000), F1 (6000,0).
// Pitkä: S1 31 [fork A = 32, B = 33] F1; Tyhjä: nothing; Lyhyt: S1 31 F1.
// `tweak(p, C)` changes the record before it is opened.
function fixture(tweak) {
  const p = C.newProject();
  const add = (type, x, y) => C.addControl(p, type, x, y);
  const [st, c31, c32, c33, f] = [
    add('start', 0, 0),
    add('control', 2000, 0),
    add('control', 4000, 2000),
    add('control', 4000, -2000),
    add('finish', 6000, 0),
  ];
  const long = C.addCourse(p, 'Pitkä');
  long.legs = [st.id, c31.id, f.id];
  C.addFork(p, long, 2).branches = [[c32.id], [c33.id]];
  C.addCourse(p, 'Tyhjä');
  C.addCourse(p, 'Lyhyt').legs = [st.id, c31.id, f.id];
  if (tweak) tweak(p, C);
  return p;
}

const FIXTURE = 'C:\\kisat\\kuvio.nevo';

// Opens the editor with the fixture opened from the file menu: through the
// file input in a plain browser, through the host's dialog with `native`.
async function editor({ tweak, ...opts } = {}) {
  const e = await openEditor(srv.browser, srv.base, opts);
  const { page } = e;
  const text = JSON.stringify(fixture(tweak));
  const before = await page.evaluate(() => window.__nevo.saved());
  if (opts.native) {
    e.files.set(FIXTURE, text);
    await page.evaluate((f) => window.__host.dialogs.push({ name: 'kuvio.nevo', path: f }), FIXTURE);
    await menu(page, 'Tiedosto', 'Avaa…');
  } else {
    await pickThrough(page, 'Tiedosto', 'Avaa…', {
      name: 'kuvio.nevo',
      mimeType: 'application/octet-stream',
      buffer: Buffer.from(text),
    });
  }
  await page.waitForFunction((b) => window.__nevo.saved() !== b, before);
  // The platform's print dialog is not part of these tests.
  await page.evaluate(() => {
    window.__printed = 0;
    window.print = () => window.__printed++;
  });
  return e;
}

async function openPrintDialog(page) {
  await page.keyboard.press('Control+P');
  await page.locator('#printDialog').waitFor({ state: 'visible' });
}

async function choose(page, { course, variant, paper, orient, desc } = {}) {
  if (course !== undefined) {
    if (course === '' || course === 'all') await page.selectOption('#printCourse', course);
    else await page.selectOption('#printCourse', { label: course });
  }
  if (variant !== undefined) await page.selectOption('#printVariant', variant);
  if (paper) await page.selectOption('#printPaper', paper);
  if (orient) await page.selectOption('#printOrient', orient);
  if (desc) await page.selectOption('#printDesc', desc);
}

// The course shown in the print dialog's course list.
const chosenCourse = (page) => page.$eval('#printCourse', (s) => s.selectedOptions[0].textContent);

const TITLES = ['Kaikki rastit', 'Pitkä', 'Pitkä A', 'Pitkä B', 'Tyhjä', 'Lyhyt'];

// Prints with the given choices and gives the title of each map page printed.
async function printedPages(page, choices) {
  await openPrintDialog(page);
  await choose(page, choices);
  const n = await page.evaluate(() => window.__printed);
  await page.click('#printGo');
  await page.waitForFunction((n) => window.__printed === n + 1, n);
  return page.evaluate(
    (titles) =>
      [...document.querySelectorAll('#printArea > .printPage:not(.descSheet) svg')].map(
        (svg) => [...svg.querySelectorAll('text')].map((t) => t.textContent).find((t) => titles.includes(t)) || '?'
      ),
    TITLES
  );
}

// Exports the page the print dialog would print first as SVG, with the given
// choices, and reports what the saved file holds. With `files` the stand-in
// host's save dialog answers and the file is read from there.
async function inspect(page, choices = {}, files = null) {
  await openPrintDialog(page);
  await choose(page, choices);
  let text;
  if (files) {
    const file = 'C:\\kisat\\sivu.svg';
    files.delete(file);
    await page.evaluate((f) => window.__host.dialogs.push({ name: 'sivu.svg', path: f }), file);
    await page.click('#printSvg');
    // The line may still say so of an earlier export: the file itself tells this one is written.
    for (const until = Date.now() + 30000; !files.has(file) && Date.now() < until;) {
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    assert.ok(files.has(file), 'the SVG page was not saved');
    assert.match(await page.textContent('#status'), /^SVG tallennettu/);
    text = files.get(file).toString('utf8');
  } else {
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#printSvg')]);
    text = fs.readFileSync(await download.path(), 'utf8');
  }
  return page.evaluate((text) => {
    const doc = new DOMParser().parseFromString(text, 'image/svg+xml');
    const root = doc.documentElement;
    const texts = [...doc.querySelectorAll('text')].map((t) => ({
      text: t.textContent,
      x: Number(t.getAttribute('x')),
      y: Number(t.getAttribute('y')),
    }));
    const mapGroup = [...root.children].find((e) => /^matrix/.test(e.getAttribute('transform') || ''));
    return {
      ok: !doc.querySelector('parsererror'),
      ns: root.namespaceURI,
      cls: root.getAttribute('class'),
      width: root.getAttribute('width'),
      height: root.getAttribute('height'),
      viewBox: root.getAttribute('viewBox'),
      first: root.firstElementChild.outerHTML,
      order: [...root.children].slice(0, 3).map((e) => e.tagName),
      map: mapGroup
        ? { transform: mapGroup.getAttribute('transform'), opacity: mapGroup.getAttribute('opacity') }
        : null,
      texts,
      ids: [...doc.querySelectorAll('[id]')].map((e) => e.id),
    };
  }, text);
}

// The map group's matrix(k 0 0 -k tx ty) as numbers.
const matrix = (r) => r.map.transform.match(/-?[\d.]+(e-?\d+)?/g).map(Number);

// Opens our own map from the map menu and waits until it is on screen.
async function openMap(page, buffer, name = 'pieni.ocd') {
  await pickThrough(page, 'Taustakartta', 'Avaa OCAD-kartta…', {
    name,
    mimeType: 'application/octet-stream',
    buffer,
  });
  await page.waitForFunction(() => /^Kartta avattu/.test(document.getElementById('status').textContent));
}

const dirtyMark = (page) => page.evaluate(() => document.getElementById('fileName').textContent.endsWith(' *'));

describe('page layout', () => {
  test('paper, orientation and scale give the page size and k; the centre follows the controls', async () => {
    const { page } = await editor({ tweak: (p) => (p.courses[2].printScale = 10000) });
    // A 1:15000 map of ours spanning (0, -5000) … (10000, 5000): its drawing
    // on the page shows the page's scale factor and centre.
    await openMap(page, tinyMap({ scale: 15000 }));
    const l = await inspect(page, { course: 'Lyhyt', paper: 'A4', orient: 'landscape', desc: 'none' });
    // 1:10000 on a 1:15000 map: 0.015 mm per map unit, the centre (3000, 0)
    // in the middle of 297 × 210 mm: matrix(k 0 0 −k 148.5−45 105).
    assert.deepEqual([l.width, l.height, l.viewBox], ['297mm', '210mm', '0 0 297 210']);
    const [k, , , nk, tx, ty] = matrix(l);
    assert.ok(Math.abs(k - 0.015) < 1e-12 && Math.abs(nk + 0.015) < 1e-12, l.map.transform);
    assert.ok(Math.abs(tx - 103.5) < 1e-9 && Math.abs(ty - 105) < 1e-9, l.map.transform);
    assert.equal(await page.textContent('#printInfo'), 'Mittakaava 1:10000, 297 × 210 mm.');

    const cases = {};
    for (const [key, course, variant] of [
      ['all', ''],
      ['pitkaA', 'Pitkä', 'A'],
      ['pitkaB', 'Pitkä', 'B'],
      ['empty', 'Tyhjä'],
    ]) {
      cases[key] = await inspect(page, { course, variant, paper: 'A3', orient: 'portrait' });
    }
    // 1:15000 on A3 portrait: k = 0.01, 297 × 420 mm; every control frames the all-controls page.
    assert.deepEqual(
      [cases.all.width, cases.all.height, matrix(cases.all)],
      ['297mm', '420mm', [0.01, 0, 0, -0.01, 118.5, 210]]
    );
    // A variation's page frames its own branch: 32 takes A up to y 2000, 33 B down to −2000.
    assert.deepEqual(matrix(cases.pitkaA), [0.01, 0, 0, -0.01, 118.5, 220]);
    assert.deepEqual(matrix(cases.pitkaB), [0.01, 0, 0, -0.01, 118.5, 200]);
    // No controls: the centre is the map's.
    assert.deepEqual(matrix(cases.empty), [0.01, 0, 0, -0.01, 98.5, 210]);
    await page.close();
  });

  test('a course wider than the paper less 16 mm does not fit', async () => {
    const { page } = await editor();
    // The controls span 6000 map units: 900000 / scale mm on paper, against 210 − 16 = 194 mm.
    await chooseCourse(page, 'Lyhyt');
    const fits = [];
    for (const scale of ['', '4640', '4639']) {
      await page.fill('#courseScale', scale);
      await page.press('#courseScale', 'Tab');
      await openPrintDialog(page);
      fits.push(!(await page.textContent('#printInfo')).includes('Rata ei mahdu paperille'));
      await page.click('#printDialog button[value=cancel]');
    }
    assert.deepEqual(fits, [true, true, false]);
    await page.close();
  });
});

describe('pages to print and the information line', () => {
  test('"all" skips empty courses and forks give a page per variation', async () => {
    const { page } = await editor();
    await chooseCourse(page, 'Pitkä');
    await openPrintDialog(page);
    assert.equal(await chosenCourse(page), 'Pitkä');
    assert.ok(await page.locator('#printVariantRow').isVisible());
    assert.deepEqual(
      await page.locator('#printVariant option').evaluateAll((o) => o.map((x) => [x.value, x.textContent])),
      [
        ['', 'Kaikki omille sivuilleen'],
        ['A', 'A'],
        ['B', 'B'],
      ]
    );
    assert.equal(await page.textContent('#printInfo'), '2 karttasivua. Mittakaava 1:15000, 210 × 297 mm.');
    await choose(page, { variant: 'B' });
    assert.equal(await page.textContent('#printInfo'), 'Mittakaava 1:15000, 210 × 297 mm.');
    await choose(page, { course: 'all' });
    assert.ok(await page.locator('#printVariantRow').isHidden());
    await page.click('#printDialog button[value=cancel]');

    assert.deepEqual(await printedPages(page, { course: 'Pitkä', variant: '' }), ['Pitkä A', 'Pitkä B']);
    assert.deepEqual(await printedPages(page, { course: 'Pitkä', variant: 'B' }), ['Pitkä B']);
    assert.deepEqual(await printedPages(page, { course: 'all' }), ['Pitkä A', 'Pitkä B', 'Lyhyt']);
    assert.deepEqual(await printedPages(page, { course: '' }), ['Kaikki rastit']);
    assert.deepEqual(await printedPages(page, { course: 'Tyhjä' }), ['Tyhjä']);
    await page.close();

    // A project without entries on any course prints the all-controls page.
    const bare = await editor({
      tweak: (p) => {
        for (const c of p.courses) c.legs = [];
        p.forks = [];
      },
    });
    assert.deepEqual(await printedPages(bare.page, { course: 'all' }), ['Kaikki rastit']);
    await bare.page.close();
  });

  test('the line warns of a course that does not fit, says how it is split, and names objects outside the pages', async () => {
    const { page } = await editor({
      tweak: (p, C) => {
        p.courses[2].printScale = 2000;
        C.addObject(p, 'crossing', [[900000, 0]]);
        C.addObject(p, 'text', [[0, 900000]], { text: 'kaukana' });
        C.addObject(p, 'crossing', [[-900000, 0]]);
        // A line with one point on the page is on the page.
        C.addObject(p, 'line', [
          [3000, 0],
          [900000, 900000],
        ]);
        // Shown only on another course.
        C.addObject(p, 'firstaid', [[0, -900000]], { courses: [p.courses[0].id] });
      },
    });
    await chooseCourse(page, 'Lyhyt');
    await openPrintDialog(page);
    // 6000 units at 1:2000 are 450 mm, 466 mm with the margins: three
    // 210 mm sheets that overlap by 10 mm cover 610 mm.
    assert.equal(
      await page.textContent('#printInfo'),
      '3 karttasivua. Mittakaava 1:2000, 210 × 297 mm. Rata ei mahdu paperille tässä mittakaavassa: valitse suurempi paperi tai toinen suunta.' +
        ' Rata jaetaan 3 sivulle, limitys 10 mm.' +
        ' Sivun ulkopuolella: Ylityskohta, Teksti. Tarkista paikka valinnalla Kartta > Näytä tulostusalue.'
    );
    // Landscape at the same scale: two 297 mm sheets cover 584 mm.
    await choose(page, { orient: 'landscape' });
    assert.match(
      await page.textContent('#printInfo'),
      /^2 karttasivua\. Mittakaava 1:2000, 297 × 210 mm\. Rata ei mahdu .* Rata jaetaan 2 sivulle, limitys 10 mm\./
    );
    await page.close();
  });

  test('opening the dialog preselects the shown variation and keeps a placed description sheet', async () => {
    const { page } = await editor({
      tweak: (p, C) => C.addObject(p, 'desc', [[0, 0]], { courses: [p.courses[0].id] }),
    });
    await chooseCourse(page, 'Pitkä');
    await page.selectOption('#courseVariant', 'B');
    await openPrintDialog(page);
    assert.equal(await page.inputValue('#printVariant'), 'B');
    assert.equal(await page.inputValue('#printDesc'), 'none');
    // Cancel does nothing; the choices stay for the next opening.
    await choose(page, { paper: 'A3' });
    await page.click('#printDialog button[value=cancel]');
    assert.equal(await page.evaluate(() => window.__printed), 0);
    await chooseCourse(page, null);
    await openPrintDialog(page);
    assert.equal(await page.inputValue('#printCourse'), '');
    assert.equal(await page.inputValue('#printPaper'), 'A3');
    await page.close();
  });
});

describe('one page as SVG', () => {
  test('root, paper, title and description corners', async () => {
    const { page } = await editor();
    const page0 = await inspect(page, { course: 'Lyhyt', desc: 'none' });
    assert.ok(page0.ok);
    assert.equal(page0.ns, 'http://www.w3.org/2000/svg');
    assert.deepEqual(
      [page0.cls, page0.width, page0.height, page0.viewBox],
      ['vecPage', '210mm', '297mm', '0 0 210 297']
    );
    assert.match(page0.first, /^<rect[^>]*width="210"[^>]*height="297"[^>]*fill="#ffffff"/);
    assert.equal(page0.map, null);
    const title = (r) => r.texts.find((t) => t.text === 'Lyhyt');
    assert.ok(title(page0).x < 10, 'title at the left edge');

    // Descriptions top left: the title moves to the top right.
    const tl = await inspect(page, { course: 'Lyhyt', desc: 'tl' });
    assert.ok(title(tl).x > 150, 'title at the right edge');
    const codes = (r) => r.texts.filter((t) => t.text === '31');
    // The control's code on the sheet: near the top left, one on the course number's side.
    const sheetCode = (r) => codes(r).find((t) => t.y < 80 && t.x < 60);
    assert.ok(sheetCode(tl));
    const br = await inspect(page, { course: 'Lyhyt', desc: 'br' });
    assert.ok(codes(br).some((t) => t.y > 200 && t.x > 150));
    assert.ok(title(br).x < 10);
    // Every clip id carries the page prefix, so pages never share ids.
    assert.ok(br.ids.every((id) => id.startsWith('p')));
    await page.close();
  });

  test('the all-controls page has its title and no descriptions; a placed title block replaces the title', async () => {
    const { page } = await editor({
      tweak: (p, C) => C.addObject(p, 'title', [[0, 0]], { courses: [p.courses[2].id] }),
    });
    const all = await inspect(page, { course: '', desc: 'tl' });
    assert.ok(all.texts.some((t) => t.text === 'Kaikki rastit'));
    assert.ok(!all.texts.some((t) => t.text === 'Lyhyt'));

    const placed = await inspect(page, { course: 'Lyhyt', desc: 'none' });
    // Exactly one title: the block on the map.
    assert.equal(placed.texts.filter((t) => t.text === 'Lyhyt').length, 1);
    const block = placed.texts.find((t) => t.text === 'Lyhyt');
    assert.ok(Math.abs(block.x - 105 - 2) < 40, 'the block sits at its map point, near the page centre');
    await page.close();
  });

  test('the map is drawn to scale under the overprint, hidden or faded as the project says', async () => {
    const { page } = await editor();
    // Our own 1:10000 map, opened in the browser's way.
    await openMap(page, tinyMap());
    const r = await inspect(page, { course: 'Lyhyt', desc: 'none' });
    // Centre (3000, 0), k = 0.01: matrix(k 0 0 −k 105−30 148.5).
    assert.equal(r.map.transform, 'matrix(0.01 0 0 -0.01 75 148.5)');
    assert.equal(r.map.opacity, null);
    // The map lies under the overprint: the group comes right after the paper.
    assert.deepEqual(r.order.slice(0, 2), ['rect', 'g']);

    await menu(page, 'Taustakartta', 'Peittävyys 50 %');
    assert.equal((await inspect(page, { course: 'Lyhyt', desc: 'none' })).map.opacity, '0.5');
    await menu(page, 'Taustakartta', 'Näytä taustakartta');
    assert.equal((await inspect(page, { course: 'Lyhyt', desc: 'none' })).map, null);
    await page.close();
  });
});

describe('the print run', () => {
  test('pages, description pages and the page rule', async () => {
    const { page } = await editor();
    await openPrintDialog(page);
    await choose(page, { course: 'all', paper: 'A3', orient: 'landscape', desc: 'page' });
    await page.click('#printGo');
    await page.waitForFunction(() => window.__printed === 1);
    const area = await page.evaluate(() =>
      [...document.getElementById('printArea').children].map((e) => ({
        cls: e.className,
        w: e.style.width,
        h: e.style.height,
        svg: e.querySelector('svg') ? e.querySelector('svg').getAttribute('class') : null,
      }))
    );
    assert.deepEqual(
      area.map((a) => [a.cls, a.svg]),
      [
        ['printPage', 'vecPage'],
        ['printPage descSheet', 'nDesc'],
        ['printPage', 'vecPage'],
        ['printPage descSheet', 'nDesc'],
        ['printPage', 'vecPage'],
        ['printPage descSheet', 'nDesc'],
      ]
    );
    assert.deepEqual([area[0].w, area[0].h, area[1].w], ['420mm', '297mm', '420mm']);
    const rule = await page.evaluate(
      () =>
        document.querySelectorAll('#printPageStyle').length +
        ' ' +
        document.getElementById('printPageStyle').textContent
    );
    assert.equal(rule, '1 @page { size: 420mm 297mm; margin: 0; }');
    assert.ok(await page.locator('#printArea').isHidden());
    // A second run replaces the pages and keeps one style element.
    await openPrintDialog(page);
    await choose(page, { course: 'Lyhyt', desc: 'tr', paper: 'A4', orient: 'portrait' });
    await page.click('#printGo');
    await page.waitForFunction(() => window.__printed === 2);
    assert.equal(await page.locator('#printArea > .printPage').count(), 1);
    assert.equal(
      await page.evaluate(() =>
        [...document.querySelectorAll('style#printPageStyle')].map((s) => s.textContent).join('|')
      ),
      '@page { size: 210mm 297mm; margin: 0; }'
    );
    await page.close();
  });

  // Opens the fixture with its controls moved to the middle of the map, and
  // the map; prints the forked course to PDF and checks the paper and the scale.
  async function printToPdf(mapFile, { printScale, paper = 'A4', orient = 'portrait', viewport }) {
    const bytes = mapFile.buffer || fs.readFileSync(mapFile);
    const m = OCD.parseOcd(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length));
    const cx = Math.round((m.bounds[0] + m.bounds[2]) / 2);
    const cy = Math.round((m.bounds[1] + m.bounds[3]) / 2);
    const { page } = await editor({
      viewport,
      tweak: (p) => {
        for (const c of p.controls) {
          c.x += cx;
          c.y += cy;
        }
        p.courses[0].printScale = printScale;
      },
    });
    await openMap(page, bytes, mapFile.name || path.basename(mapFile));
    await chooseCourse(page, 'Pitkä');
    await openPrintDialog(page);
    await choose(page, { paper, orient, desc: 'tr' });
    await page.click('#printGo');
    await page.waitForFunction(() => window.__printed === 1);
    await page.emulateMedia({ media: 'print' });
    // 10000 map units under the map group's transform, in the page's user
    // units (paper mm: the group is a child of the root, whose view box is the
    // paper in mm), and the laid-out page width in CSS pixels (Chromium lays
    // out lengths in steps of 1/64 px).
    const px = await page.evaluate(() => {
      const g = document.querySelector('#printArea svg.vecPage > g[transform]');
      const svg = g.ownerSVGElement;
      const m = g.transform.baseVal.consolidate().matrix;
      const a = svg.createSVGPoint();
      const b = svg.createSVGPoint();
      b.x = 10000;
      const pa = a.matrixTransform(m);
      const pb = b.matrixTransform(m);
      return {
        mm: Math.hypot(pb.x - pa.x, pb.y - pa.y),
        pagePx: svg.getBoundingClientRect().width,
        viewW: svg.viewBox.baseVal.width,
        paths: g.querySelectorAll('path').length,
      };
    });
    const pdf = await page.pdf({ preferCSSPageSize: true, printBackground: true });
    const boxes = [...pdf.toString('latin1').matchAll(/\/MediaBox\s*\[\s*0 0 ([\d.]+) ([\d.]+)\s*\]/g)].map((m) => [
      Number(m[1]),
      Number(m[2]),
    ]);
    return { page, px, boxes, pdf };
  }

  test('a forked course on our own map prints to PDF at the exact scale', async () => {
    const file = { name: 'pieni.ocd', mimeType: 'application/octet-stream', buffer: tinyMap({ scale: 10000 }) };
    const { page, px, boxes, pdf } = await printToPdf(file, { printScale: 5000 });
    // 10000 map units are 100 mm on a 1:10000 map sheet, 200 mm at 1:5000.
    assert.ok(Math.abs(px.mm - 200) < 1e-4, `${px.mm} mm`);
    assert.ok(Math.abs(px.pagePx - px.viewW * PX_PER_MM) <= 1 / 64, `${px.pagePx} px`);
    assert.ok(px.paths > 0);
    // Two variations, A4 portrait: 595.28 × 841.89 pt.
    assert.equal(boxes.length, 2);
    for (const [w, h] of boxes) {
      assert.ok(Math.abs(w - (210 / 25.4) * 72) < 0.5 && Math.abs(h - (297 / 25.4) * 72) < 0.5, `${w} × ${h}`);
    }
    fs.mkdirSync('test-results', { recursive: true });
    fs.writeFileSync('test-results/print-own-map.pdf', pdf);
    await page.close();
  });

  test('a real map prints to PDF at the exact scale', { skip: SKIP_REASON }, async () => {
    const { page, px, boxes, pdf } = await printToPdf(refPath('ocd', 'v11_map3.ocd'), {
      printScale: 7500,
      paper: 'A4',
      orient: 'landscape',
      viewport: { width: 1000, height: 1400 },
    });
    const mapScale = (await savedProject(page)).map.scale;
    const want = 100 * (mapScale / 7500);
    assert.ok(Math.abs(px.mm - want) < 1e-4, `${px.mm} mm, want ${want}`);
    assert.ok(Math.abs(px.pagePx - 297 * PX_PER_MM) <= 1 / 64, `${px.pagePx} px`);
    assert.ok(px.paths > 100, `the map is on the page: ${px.paths} paths`);
    assert.equal(boxes.length, 2);
    for (const [w, h] of boxes) assert.ok(Math.abs(w - 841.89) < 0.5 && Math.abs(h - 595.28) < 0.5, `${w} × ${h}`);
    fs.mkdirSync('test-results', { recursive: true });
    fs.writeFileSync('test-results/print-real-map.pdf', pdf);
    await page.setViewportSize({ width: 1123, height: 794 });
    await page.screenshot({ path: 'test-results/print-real-map.png' });
    await page.close();
  });
});

describe('SVG export', () => {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'nevo-svg-'));

  async function exportWith(page, choices) {
    await watchStatus(page);
    await openPrintDialog(page);
    await choose(page, choices);
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#printSvg')]);
    const file = path.join(tmp, download.suggestedFilename());
    await download.saveAs(file);
    await page.waitForFunction(() => window.__statusSeen.some(Boolean));
    const status = await page.evaluate(() => window.__statusSeen.filter(Boolean));
    return { name: download.suggestedFilename(), file, status: status[0] };
  }

  test('names, the three messages, and a file that is well-formed XML and opens in Chromium', async () => {
    const { page } = await editor({ tweak: (p) => (p.courses[2].name = 'Lyhyt/2 "B"') });
    const cases = [
      [
        { course: 'all', desc: 'page' },
        'Pitkä A.svg',
        'SVG tallennettu: siinä on vain ensimmäinen sivu. Valitse yksi rata ja hajonta, jos tarvitset muut.',
      ],
      [
        { course: 'Lyhyt/2 "B"', desc: 'page' },
        'Lyhyt2 B.svg',
        'SVG tallennettu. Omalle sivulle valitut rastimääritteet eivät ole siinä.',
      ],
      [{ course: '', desc: 'tl' }, 'kartta.svg', 'SVG tallennettu.'],
    ];
    for (const [choices, name, status] of cases) {
      const r = await exportWith(page, choices);
      assert.equal(r.name, name);
      assert.equal(r.status, status);
      const text = fs.readFileSync(r.file, 'utf8');
      assert.ok(text.startsWith('<?xml version="1.0" encoding="UTF-8"?>\n<svg '));
      execFileSync('xmllint', ['--noout', r.file]);
    }
    // The all-controls page gets the event name when there is one.
    await menu(page, 'Ratasuunnittelu', 'Tapahtuman asetukset…');
    await page.fill('#evName', 'Syys: yö');
    await page.click('#settingsClose');
    assert.equal((await exportWith(page, { course: '' })).name, 'Syys yö.svg');

    const view = await srv.browser.newPage();
    await view.goto('file://' + path.join(tmp, 'Lyhyt2 B.svg'));
    const shown = await view.evaluate(() => ({
      tag: document.documentElement.tagName,
      w: document.documentElement.getBoundingClientRect().width,
      texts: document.querySelectorAll('text').length,
    }));
    assert.equal(shown.tag, 'svg');
    assert.ok(Math.abs(shown.w - 210 * PX_PER_MM) < 1);
    assert.ok(shown.texts > 0);
    await view.close();
    await page.close();
  });

  test('a failed save is shown and says nothing of success', async () => {
    const { page } = await editor({ native: true });
    const dialogs = answerDialogs(page);
    await page.evaluate(() => window.__host.dialogs.push({ error: 'tuntematon tiedostotyyppi "svg"' }));
    await openPrintDialog(page);
    await page.click('#printSvg');
    await dialogs.wait(1);
    assert.deepEqual(dialogs.seen, [['alert', 'tuntematon tiedostotyyppi "svg"']]);
    assert.equal(await page.textContent('#status'), '');
    await page.close();
  });
});

test('nothing in the project changes when printing', async () => {
  const { page } = await editor();
  const before = [await savedProject(page), await dirtyMark(page)];
  await openPrintDialog(page);
  await page.click('#printGo');
  await page.waitForFunction(() => window.__printed === 1);
  const after = [await savedProject(page), await dirtyMark(page)];
  assert.equal(before[1], false);
  assert.deepEqual(after, before);
  await page.close();
});

describe('choices kept in the project', () => {
  const FILE = 'C:\\kisat\\tuloste.nevo';

  // What the print dialog shows: paper, orientation, the move fields and the line.
  const shown = (page) =>
    page.evaluate(() => {
      const v = (id) => document.getElementById(id).value;
      return [v('printPaper'), v('printOrient'), v('printShiftX'), v('printShiftY')];
    });

  test('paper, orientation and the move of the print area are saved with the project and come back with it', async () => {
    const files = new Map();
    const { page } = await editor({ native: true, files });
    await chooseCourse(page, 'Lyhyt');
    const before = await inspect(page, { desc: 'none' }, files);
    await openPrintDialog(page);
    await choose(page, { paper: 'A3', orient: 'landscape' });
    await page.fill('#printShiftX', '20');
    await page.fill('#printShiftY', '-5');
    await page.press('#printShiftY', 'Tab');
    assert.match(await page.textContent('#printInfo'), /^Mittakaava 1:15000, 420 × 297 mm\./);
    // The page moved 20 mm right and 5 mm down on the map: what is on it moves left and up.
    const after = await inspect(page, { desc: 'none' }, files);
    const one = (r) => r.texts.find((t) => t.text === '1');
    assert.ok(Math.abs(one(before).x - 105 - (one(after).x - 210) - 20) < 1e-6, `${one(before).x} → ${one(after).x}`);
    assert.ok(
      Math.abs(one(before).y - 148.5 - (one(after).y - 148.5) - 5) < 1e-6,
      `${one(before).y} → ${one(after).y}`
    );
    assert.equal(await dirtyMark(page), true);

    const id = (await savedProject(page)).courses.find((c) => c.name === 'Lyhyt').id;
    await page.evaluate((f) => window.__host.dialogs.push({ name: 'tuloste.nevo', path: f }), FILE);
    await menu(page, 'Tiedosto', 'Tallenna nimellä…');
    await page.waitForFunction(() => document.getElementById('status').textContent === 'Tallennettu.');
    const saved = JSON.parse(files.get(FILE).toString('utf8'));
    assert.deepEqual(saved.print, { paper: 'A3', orient: 'landscape', shift: { [id]: [20, -5] } });

    // A new project starts from A4 portrait, unmoved.
    await menu(page, 'Tiedosto', 'Uusi');
    await page.waitForFunction(() => document.getElementById('fileName').textContent === 'nimetön');
    await openPrintDialog(page);
    assert.deepEqual(await shown(page), ['A4', 'portrait', '0', '0']);
    await page.click('#printDialog button[value=cancel]');

    // Opening the saved project brings its choices back.
    await page.evaluate((f) => window.__host.dialogs.push({ name: 'tuloste.nevo', path: f }), FILE);
    await menu(page, 'Tiedosto', 'Avaa…');
    await page.waitForFunction(() => document.getElementById('fileName').textContent === 'tuloste.nevo');
    await chooseCourse(page, 'Lyhyt');
    await openPrintDialog(page);
    assert.deepEqual(await shown(page), ['A3', 'landscape', '20', '-5']);
    // With every course on its own pages each keeps its own move.
    await choose(page, { course: 'all' });
    assert.equal(await page.isDisabled('#printShiftX'), true);
    await page.close();
  });

  test('a move beyond a metre is refused with a message and changes nothing', async () => {
    const { page } = await editor();
    const seen = [];
    page.on('dialog', (d) => {
      seen.push(d.message());
      d.accept();
    });
    await chooseCourse(page, 'Lyhyt');
    const before = await savedProject(page);
    await openPrintDialog(page);
    await page.fill('#printShiftX', '5000');
    await page.press('#printShiftX', 'Tab');
    const msg = 'Tulostusalueen siirto on annettava millimetreinä väliltä −1000…1000.';
    // The message comes in the browser's alert or in the page's own message dialog.
    await page
      .waitForFunction(
        ([m, n]) => n > 0 || [...document.querySelectorAll('dialog[open]')].some((d) => d.textContent.includes(m)),
        [msg, seen.length],
        { timeout: 5000 }
      )
      .catch(() => {});
    const inPage = await page.evaluate(
      (m) => [...document.querySelectorAll('dialog[open]')].some((d) => d.textContent.includes(m)),
      msg
    );
    assert.ok(seen.includes(msg) || inPage, `seen: ${JSON.stringify(seen)}`);
    assert.deepEqual(await savedProject(page), before);
    assert.equal(await page.inputValue('#printShiftX'), '0');
    await page.close();
  });

  test('Ctrl+P does not open the print dialog over another dialog', async () => {
    const { page } = await editor();
    await page.click('#menuTop1');
    await page.click('#btnSettings');
    assert.equal(await page.evaluate(() => document.getElementById('settingsDialog').open), true);
    await page.keyboard.press('Control+P');
    const open = await page.evaluate(() => [...document.querySelectorAll('dialog[open]')].map((d) => d.id));
    assert.deepEqual(open, ['settingsDialog']);
    await page.close();
  });
});

describe('corner descriptions keep off the course', () => {
  // A4 portrait at 1:15000: the course spans 180 × 270 mm, the start near the
  // bottom-left corner and the control near the top-right one.
  // The fixture with the course Kulma: start, the top control, `extra`
  // controls and the finish; `codes.top` is the top control's code.
  function diagonal(extra = []) {
    const codes = {};
    const tweak = (p, C) => {
      const st = C.addControl(p, 'start', 0, 0);
      const top = C.addControl(p, 'control', 18000, 27000);
      const more = extra.map(([x, y]) => C.addControl(p, 'control', x, y));
      const f = C.addControl(p, 'finish', 9000, 13500);
      C.addCourse(p, 'Kulma').legs = [st.id, top.id, ...more.map((c) => c.id), f.id];
      codes.top = top.code;
    };
    return { tweak, codes };
  }

  // The box of the description sheet on the page: its control codes lie inside it.
  const codesAt = (r, codes) => r.texts.filter((t) => codes.includes(t.text));

  test('a sheet that would cover a control, or push the title onto one, goes to a free corner, and the line says so', async () => {
    const { tweak, codes } = diagonal();
    const { page } = await editor({ tweak });
    await chooseCourse(page, 'Kulma');
    await openPrintDialog(page);
    // Top right holds the control; top left would move the title onto it;
    // bottom left holds the start: bottom right is free.
    await choose(page, { desc: 'tr' });
    assert.match(
      await page.textContent('#printInfo'),
      / Rastimääritteet siirretty kulmaan oikea ala, jossa ne eivät peitä rataa\.$/
    );
    const r = await inspect(page, { desc: 'tr' });
    const [c] = codesAt(r, [codes.top]);
    assert.ok(c.x > 105 && c.y > 148.5, `the sheet's code at ${c.x}, ${c.y}`);
    // A free corner of its own stays as chosen, with nothing said.
    await openPrintDialog(page);
    await choose(page, { desc: 'br' });
    assert.doesNotMatch(await page.textContent('#printInfo'), /Rastimääritteet/);
    await page.close();
  });

  test('when every corner is taken the sheet stays where chosen and the line warns', async () => {
    // Controls near the other two corners as well.
    const { tweak, codes } = diagonal([
      [0, 27000],
      [18000, 0],
    ]);
    const { page } = await editor({ tweak });
    await chooseCourse(page, 'Kulma');
    await openPrintDialog(page);
    await choose(page, { desc: 'bl' });
    assert.match(
      await page.textContent('#printInfo'),
      / Rastimääritteet peittävät rataa jokaisessa kulmassa: siirrä tulostusaluetta tai tulosta ne omalle sivulleen\.$/
    );
    const [c] = codesAt(await inspect(page, { desc: 'bl' }), [codes.top]);
    assert.ok(c.x < 105 && c.y > 148.5, `the sheet's code at ${c.x}, ${c.y}`);
    await page.close();
  });
});
