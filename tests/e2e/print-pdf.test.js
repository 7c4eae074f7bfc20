// The print preview and PDF files: each course's own paper, orientation and
// scale kept in the project, the print area dragged on the map and kept
// inside it, courses larger than the paper on overlapping sheets, and the
// PDF of the print layout read back (paper, ink, circle size, multiply
// blending, no pictures).
'use strict';
const { test, before, after, describe } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const { execFileSync } = require('node:child_process');
const { openPageServer } = require('../support/browser.js');
const OCD = require('../../web/ocd.js');
const C = require('../../web/course.js');
const { tinyMap, openEditor } = require('./files-host.js');
const { menu, pickThrough, savedProject, watchStatus, chooseCourse } = require('../support/editor.js');

let srv;
before(async () => {
  srv = await openPageServer();
});
after(async () => {
  await srv?.close();
});

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'nevo-pdf-'));
const PT_PER_MM = 72 / 25.4;

// A 1:10000 map of two lines, (0, -5000) … (10000, 5000) map units.
const MAP = tinyMap({ scale: 10000 });
const MAP_BOUNDS = (() => {
  const m = OCD.parseOcd(MAP.buffer.slice(MAP.byteOffset, MAP.byteOffset + MAP.length));
  return m.bounds;
})();

// Lyhyt: S (3000,0) 31 (4000,1000) 32 (5000,-1000) F (6000,0) at 1:2000,
// 150 × 100 mm on paper. Pitkä: S 31 [A = 32, B = 33] F at the map scale.
// Iso: 9000 × 8000 map units at 1:2000, 450 × 400 mm: too large for A4.
// `tweak(p)` changes the record before it is opened.
function fixture(tweak) {
  const p = C.newProject();
  p.map.scale = 10000;
  const add = (type, x, y) => C.addControl(p, type, x, y);
  const s = add('start', 3000, 0);
  const c31 = add('control', 4000, 1000);
  const c32 = add('control', 5000, -1000);
  const c33 = add('control', 5000, 1500);
  const f = add('finish', 6000, 0);
  const far = [add('control', 500, -4000), add('control', 9500, 4000)];
  const short = C.addCourse(p, 'Lyhyt');
  short.legs = [s.id, c31.id, c32.id, f.id];
  short.printScale = 2000;
  const long = C.addCourse(p, 'Pitkä');
  long.legs = [s.id, c31.id, f.id];
  C.addFork(p, long, 2).branches = [[c32.id], [c33.id]];
  const big = C.addCourse(p, 'Iso');
  big.legs = [s.id, far[0].id, far[1].id, f.id];
  big.printScale = 2000;
  if (tweak) tweak(p);
  return p;
}

// The editor with the fixture opened from the file menu, the map opened,
// and the system print dialog replaced by a counter.
async function editor({ tweak, map = true, ...opts } = {}) {
  const e = await openEditor(srv.browser, srv.base, opts);
  const { page, files } = e;
  const text = JSON.stringify(fixture(tweak));
  const was = await page.evaluate(() => window.__nevo.saved());
  // In the window files come through the host's dialog; in a browser
  // through the file input.
  const open = async (top, entry, name, buffer) => {
    if (opts.native) {
      const file = '/kisat/' + name;
      files.set(file, buffer);
      await page.evaluate(([n, f]) => window.__host.dialogs.push({ name: n, path: f }), [name, file]);
      await menu(page, top, entry);
    } else {
      await pickThrough(page, top, entry, { name, mimeType: 'application/octet-stream', buffer });
    }
  };
  await open('Tiedosto', 'Avaa…', 'kuvio.nevo', Buffer.from(text));
  await page.waitForFunction((b) => window.__nevo.saved() !== b, was);
  if (map) {
    await watchStatus(page);
    await open('Taustakartta', 'Avaa OCAD-kartta…', 'pieni.ocd', Buffer.from(MAP));
    await page.waitForFunction(() => window.__statusSeen.some((t) => t.startsWith('Kartta avattu')));
  }
  await page.evaluate(() => {
    window.__printed = 0;
    window.print = () => window.__printed++;
  });
  return e;
}

// Opens the preview the way a person does: Ctrl+P, then "Esikatselu…".
async function openPreview(page, course) {
  await page.keyboard.press('Control+P');
  await page.locator('#printDialog').waitFor({ state: 'visible' });
  await page.click('#printPreview');
  await page.locator('#previewDialog').waitFor({ state: 'visible' });
  if (course !== undefined) {
    if (course === '' || course === 'all') await page.selectOption('#previewCourse', course);
    else await page.selectOption('#previewCourse', { label: course });
  }
}

// The preview's pages: caption and paper (the page drawing's view box).
const previewPages = (page) =>
  page.$$eval('#previewPages figure', (figs) =>
    figs.map((f) => [f.querySelector('figcaption').textContent, f.querySelector('svg').getAttribute('viewBox')])
  );

// The map group's matrix(k 0 0 -k tx ty) of each printed map page.
const printedMatrices = (page) =>
  page.$$eval('#printArea > .printPage:not(.descSheet) svg.vecPage > g[transform]', (gs) =>
    gs.map((g) =>
      g
        .getAttribute('transform')
        .match(/-?[\d.]+(e-?\d+)?/g)
        .map(Number)
    )
  );

// ---- reading a PDF back -------------------------------------------------------

function pdfInfo(pdf) {
  const file = path.join(tmp, 'info.pdf');
  fs.writeFileSync(file, pdf);
  const text = execFileSync('pdfinfo', [file], { encoding: 'utf8' });
  const pages = Number(/^Pages:\s+(\d+)/m.exec(text)[1]);
  const [, w, h] = /^Page size:\s+([\d.]+) x ([\d.]+) pts/m.exec(text);
  return { pages, w: Number(w), h: Number(h) };
}

// The PDF's objects as text, every Flate stream inflated.
function pdfText(pdf) {
  let out = pdf.toString('latin1');
  const raw = pdf.toString('latin1');
  const re = /stream\r?\n/g;
  let m;
  while ((m = re.exec(raw))) {
    const start = m.index + m[0].length;
    const end = raw.indexOf('endstream', start);
    if (end < 0) break;
    try {
      out += '\n' + zlib.inflateSync(pdf.subarray(start, end)).toString('latin1');
    } catch {
      // not a Flate stream (or not whole): left as it is
    }
    re.lastIndex = end;
  }
  return out;
}

// One page of the PDF as pixels: a square of side `mm` around (x, y) mm
// from the top-left corner, at `dpi`. Gives {w, h, at(i, j) → [r, g, b]}.
function pdfPixels(pdf, pageNo, x, y, mm, dpi) {
  const file = path.join(tmp, 'pix.pdf');
  fs.writeFileSync(file, pdf);
  const px = (v) => Math.round((v / 25.4) * dpi);
  const side = px(mm);
  const ppm = execFileSync(
    'pdftoppm',
    [
      ...['-f', String(pageNo), '-l', String(pageNo), '-r', String(dpi)],
      ...['-x', String(px(x - mm / 2)), '-y', String(px(y - mm / 2)), '-W', String(side), '-H', String(side)],
      file,
    ],
    { maxBuffer: 64 << 20 }
  );
  const head = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(ppm.toString('latin1', 0, 40));
  const w = Number(head[1]);
  const h = Number(head[2]);
  const data = ppm.subarray(head[0].length);
  return {
    w,
    h,
    x0: px(x - mm / 2),
    y0: px(y - mm / 2),
    at: (i, j) => [...data.subarray((j * w + i) * 3, (j * w + i) * 3 + 3)],
  };
}

// The control circle around (x, y) mm: the mean of its outer and inner
// diameters along the row and the column through the centre, in mm, and
// the centre found, in mm.
function circleAt(pdf, pageNo, x, y) {
  const dpi = 2400;
  const mm = 6.4;
  const img = pdfPixels(pdf, pageNo, x, y, mm, dpi);
  const ink = (i, j) => img.at(i, j)[1] < 128;
  const c = Math.floor(img.w / 2);
  // Ink runs along a line of pixels: [first, last] of the ring's two sides.
  const across = (get) => {
    const n = img.w;
    const inked = [];
    for (let t = 0; t < n; t++) if (get(t)) inked.push(t);
    const gapFrom = inked.find((t, i) => inked[i + 1] - t > 1);
    const gapTo = inked[inked.indexOf(gapFrom) + 1];
    return {
      outer: inked[inked.length - 1] - inked[0] + 1,
      inner: gapTo - gapFrom - 1,
      mid: (inked[0] + inked[inked.length - 1]) / 2,
    };
  };
  const row = across((t) => ink(t, c));
  const col = across((t) => ink(c, t));
  const toMm = (p) => (p / dpi) * 25.4;
  return {
    diameters: [toMm((row.outer + row.inner) / 2), toMm((col.outer + col.inner) / 2)],
    centre: [toMm(img.x0 + row.mid + 0.5), toMm(img.y0 + col.mid + 0.5)],
  };
}

// Whether the page has overprint ink (the overprint colour, or darker where
// it multiplies with the map) in the 6 mm square around (x, y) mm: a control circle there.
function overprintAt(pdf, pageNo, x, y) {
  const img = pdfPixels(pdf, pageNo, x, y, 6, 300);
  for (let j = 0; j < img.h; j++)
    for (let i = 0; i < img.w; i++) {
      const [r, g, b] = img.at(i, j);
      if (g < 80 && r > 120 && b > 100) return true;
    }
  return false;
}

// Waits for the page's message dialog to show a text; whether it did.
async function messageShown(page, text) {
  const shown = () =>
    page.evaluate((m) => [...document.querySelectorAll('dialog[open]')].some((d) => d.textContent.includes(m)), text);
  await page
    .waitForFunction(
      (m) => [...document.querySelectorAll('dialog[open]')].some((d) => d.textContent.includes(m)),
      text,
      { timeout: 3000 }
    )
    .catch(() => {});
  return shown();
}

const pdfOf = (page) => page.pdf({ preferCSSPageSize: true, printBackground: true });

describe('the preview', () => {
  test("each course's paper, orientation and scale are its own and kept; an old file's shared choice is the default", async () => {
    const { page } = await editor({
      map: false,
      tweak: (p) => {
        // The shared choice of an older file, and a choice of its own for
        // Pitkä that no version writes.
        const long = p.courses.find((c) => c.name === 'Pitkä');
        p.print = { paper: 'A3', orient: 'landscape', shift: {}, courses: { [long.id]: { paper: 'B5', orient: 3 } } };
      },
    });
    await openPreview(page, 'all');
    const A3L = '0 0 420 297';
    const before = await previewPages(page);
    // Iso: 466 × 416 mm with its margins on 420 × 297 mm sheets is 2 × 2.
    assert.deepEqual(before, [
      ['Sivu 1/7: Lyhyt', A3L],
      ['Sivu 2/7: Pitkä A', A3L],
      ['Sivu 3/7: Pitkä B', A3L],
      ['Sivu 4/7: Iso (1/4)', A3L],
      ['Sivu 5/7: Iso (2/4)', A3L],
      ['Sivu 6/7: Iso (3/4)', A3L],
      ['Sivu 7/7: Iso (4/4)', A3L],
    ]);
    assert.match(await page.textContent('#previewInfo'), /^7 sivua, limitys 10 mm\./);

    // Lyhyt's page chosen: its fields show, and change, Lyhyt alone.
    await page.click('#previewPages figure[data-page="1"]');
    await page.click('#previewPages figure[data-page="0"]');
    assert.equal(await page.textContent('#previewWhich'), 'Valinnat koskevat rataa Lyhyt.');
    assert.equal(await page.inputValue('#previewScale'), '2000');
    await page.selectOption('#previewPaper', 'A4');
    await page.selectOption('#previewOrient', 'portrait');
    await page.fill('#previewScale', '2500');
    await page.press('#previewScale', 'Tab');
    const after = await previewPages(page);
    assert.deepEqual(after[0], ['Sivu 1/7: Lyhyt', '0 0 210 297']);
    assert.deepEqual(after[1], ['Sivu 2/7: Pitkä A', A3L]);
    assert.equal(await page.textContent('#previewInfo'), '7 sivua, limitys 10 mm. Mittakaava 1:2500.');

    // A scale that is no whole number is refused and changes nothing.
    const kept = await savedProject(page);
    await page.fill('#previewScale', '12.5');
    await page.press('#previewScale', 'Tab');
    assert.ok(
      await messageShown(page, 'Mittakaava on annettava positiivisena kokonaislukuna (tyhjä: kartan mittakaava).')
    );
    assert.deepEqual(await savedProject(page), kept);

    // What a save writes: Lyhyt's own choice beside the shared one, which
    // stays; the bad entry of Pitkä is left as the file had it.
    const saved = await savedProject(page);
    const id = (name) => saved.courses.find((c) => c.name === name).id;
    assert.equal(saved.print.paper, 'A3');
    assert.equal(saved.print.orient, 'landscape');
    assert.deepEqual(saved.print.courses[id('Lyhyt')], { paper: 'A4', orient: 'portrait' });
    assert.equal(saved.courses.find((c) => c.name === 'Lyhyt').printScale, 2500);
    await page.close();
  });

  test('the print area drags on the map and snaps back inside it', async () => {
    const { page } = await editor();
    await openPreview(page, 'Lyhyt');
    const canvas = await page.locator('#previewMap').boundingBox();
    // Lyhyt's A4 page at 1:2000 on the 1:10000 map, centred on its controls.
    const view = { w: 210, h: 297, k: 0.05, cx: 4500, cy: 0 };
    // The overview shows the page with 35 % more on each side, fitted to the
    // canvas: map units per canvas pixel.
    const unitsPerPx = Math.max((4200 * 1.7) / canvas.width, (5940 * 1.7) / canvas.height);
    const mid = [canvas.x + canvas.width / 2, canvas.y + canvas.height / 2];
    const shift = async () => {
      const p = await savedProject(page);
      const id = p.courses.find((c) => c.name === 'Lyhyt').id;
      return (p.print && p.print.shift && p.print.shift[id]) || [0, 0];
    };
    // A small drag right and up moves the area by as much on paper.
    await page.mouse.move(mid[0], mid[1]);
    await page.mouse.down();
    await page.mouse.move(mid[0] + 10, mid[1] - 6, { steps: 4 });
    await page.mouse.up();
    // The page stays inside the map, so the move is the drag, to a tenth of a mm.
    const [right, up] = await shift();
    assert.ok(Math.abs(right - 10 * unitsPerPx * view.k) <= 0.05, `moved right ${right} mm`);
    assert.ok(Math.abs(up - 6 * unitsPerPx * view.k) <= 0.05, `moved up ${up} mm`);

    // A drag far to the left and down stops with the area at the map's
    // left and bottom edges.
    await page.mouse.move(mid[0], mid[1]);
    await page.mouse.down();
    await page.mouse.move(mid[0] - 2000, mid[1] + 2000, { steps: 4 });
    await page.mouse.up();
    const [r2, u2] = await shift();
    const left = view.cx + r2 / view.k - view.w / (2 * view.k);
    const bottom = view.cy + u2 / view.k - view.h / (2 * view.k);
    const tenth = 0.1 / view.k; // map units in a tenth of a paper mm
    assert.ok(left >= MAP_BOUNDS[0] - 1e-6 && left - MAP_BOUNDS[0] < tenth, `left edge ${left} by ${MAP_BOUNDS[0]}`);
    // The A4 page is 5940 map units tall and the map 10000: it fits.
    assert.ok(
      bottom >= MAP_BOUNDS[1] - 1e-6 && bottom - MAP_BOUNDS[1] < tenth,
      `bottom edge ${bottom} by ${MAP_BOUNDS[1]}`
    );
    // The printed page follows the move: its map group's matrix.
    await page.click('#previewPrint');
    await page.waitForFunction(() => window.__printed === 1);
    const [[k, , , , tx, ty]] = await printedMatrices(page);
    assert.ok(Math.abs(k - view.k) < 1e-12);
    assert.ok(Math.abs(tx - (view.w / 2 - (view.cx + r2 / view.k) * k)) < 1e-6, `tx ${tx}`);
    assert.ok(Math.abs(ty - (view.h / 2 + (view.cy + u2 / view.k) * k)) < 1e-6, `ty ${ty}`);
    await page.close();
  });
});

describe('PDF', () => {
  test('a course larger than the paper prints on sheets that overlap by 10 mm', async () => {
    const { page } = await editor();
    await openPreview(page, 'Iso');
    // 466 × 416 mm on 210 × 297 mm sheets: 3 across, 2 down.
    assert.equal(await page.textContent('#previewInfo'), '6 sivua, limitys 10 mm. Mittakaava 1:2000.');
    await page.selectOption('#previewDesc', 'none');
    await page.click('#previewPrint');
    await page.waitForFunction(() => window.__printed === 1);
    const m = await printedMatrices(page);
    assert.equal(m.length, 6);
    // Neighbours in a row are 200 mm apart on the map, rows 287 mm.
    const tx = m.map((x) => x[4]);
    const ty = m.map((x) => x[5]);
    for (const [a, b, dx, dy] of [
      [0, 1, 200, 0],
      [1, 2, 200, 0],
      [0, 3, 0, 287],
      [2, 5, 0, 287],
    ]) {
      assert.ok(Math.abs(tx[a] - tx[b] - dx) < 1e-6 && Math.abs(ty[b] - ty[a] + dy) < 1e-6, `${a}→${b}`);
    }
    // Together the sheets hold the course: its first and last controls.
    const pdf = await pdfOf(page);
    const info = pdfInfo(pdf);
    assert.equal(info.pages, 6);
    // Control (500, -4000) on the bottom-left sheet; (9500, 4000) top-right.
    const at = (i, x, y) => [tx[i] + x * 0.05, ty[i] - y * 0.05];
    assert.ok(overprintAt(pdf, 4, ...at(3, 500, -4000)), 'first control on sheet 4');
    assert.ok(overprintAt(pdf, 3, ...at(2, 9500, 4000)), 'last control on sheet 3');
    await page.close();
  });

  test('"Vie PDF" in the window has the host write the pages; the PDF is to scale, vector, multiplied', async () => {
    const files = new Map();
    const { page } = await editor({ native: true, files });
    await watchStatus(page);
    // The window's binding, as the host offers it: answers when written.
    await page.evaluate(() => {
      window.__pdf = [];
      window.nevoPrintPdf = async (id, file, paper) => {
        window.__pdf.push([file, paper, document.querySelectorAll('#printArea > .printPage').length]);
        setTimeout(
          () => window.nevoPrintPdfDone(id, window.__pdfFails ? { error: window.__pdfFails } : { path: file }),
          0
        );
        return null;
      };
    });
    await openPreview(page, 'Lyhyt');
    await page.selectOption('#previewDesc', 'tr');
    await page.evaluate(() => window.__host.dialogs.push({ name: 'Lyhyt.pdf', path: '/kisat/Lyhyt.pdf' }));
    await page.click('#previewPdf');
    await page.waitForFunction(() => window.__statusSeen.includes('PDF tallennettu: 1 sivu.'));
    // The save dialog of kind "pdf" with the course's name, then the binding.
    const calls = await page.evaluate(() => window.__host.calls.filter((c) => c[0] === 'nevoDialog'));
    const [, kind, suggested, , save] = calls.at(-1);
    assert.deepEqual([kind, suggested, save], ['pdf', 'Lyhyt.pdf', true]);
    assert.deepEqual(await page.evaluate(() => window.__pdf), [['/kisat/Lyhyt.pdf', '210mm 297mm', 1]]);
    assert.equal(await page.evaluate(() => window.__printed), 0, 'no system print dialog');

    // What the host prints is the page's print layout: Chromium's PDF of it.
    const pdf = await pdfOf(page);
    const info = pdfInfo(pdf);
    assert.equal(info.pages, 1);
    assert.ok(
      Math.abs(info.w - 210 * PT_PER_MM) < 0.5 && Math.abs(info.h - 297 * PT_PER_MM) < 0.5,
      `${info.w} × ${info.h}`
    );
    // Control 31 at (4000, 1000): 1:2000 on a 1:10000 map is 0.05 mm per
    // unit; the page centre (4500, 0) is at (105, 148.5) mm.
    const circle = circleAt(pdf, 1, 105 - 500 * 0.05, 148.5 - 1000 * 0.05);
    for (const d of circle.diameters) assert.ok(Math.abs(d - 5) <= 0.05, `circle ${d} mm`);
    assert.ok(Math.abs(circle.centre[0] - 80) < 0.1 && Math.abs(circle.centre[1] - 98.5) < 0.1, `${circle.centre}`);
    // The map under it: its line along y = 0 crosses the page at 148.5 mm.
    const line = pdfPixels(pdf, 1, 20, 148.5, 1, 600);
    assert.ok(
      [...Array(line.h).keys()].some((j) => line.at(Math.floor(line.w / 2), j)[0] < 80),
      'map line'
    );
    const text = pdfText(pdf);
    assert.match(text, /\/BM\s*\/Multiply/);
    assert.doesNotMatch(text, /\/Subtype\s*\/Image/);

    // The host's failure reaches the person and says nothing of success.
    await page.evaluate(() => {
      window.__pdfFails = 'PDF-tiedoston kirjoitus epäonnistui: levy täynnä';
      window.__host.dialogs.push({ name: 'Lyhyt.pdf', path: '/kisat/Lyhyt.pdf' });
    });
    await openPreview(page);
    await page.click('#previewPdf');
    await page.waitForFunction(() => window.__pdf.length === 2);
    assert.ok(await messageShown(page, 'PDF-tiedoston kirjoitus epäonnistui: levy täynnä'));
    assert.equal(
      (await page.evaluate(() => window.__statusSeen)).filter((t) => t.startsWith('PDF tallennettu')).length,
      1
    );
    await page.close();
  });

  test('pages of several papers are refused in the window before any dialog; a browser prints them', async () => {
    const files = new Map();
    const { page } = await editor({
      native: true,
      files,
      tweak: (p) => (p.print = { paper: 'A3', orient: 'portrait' }),
    });
    await page.evaluate(() => (window.nevoPrintPdf = async () => null));
    // Lyhyt on A4 of its own beside the others' A3.
    await openPreview(page, 'Lyhyt');
    await page.selectOption('#previewPaper', 'A4');
    await page.selectOption('#previewCourse', 'all');
    const dialogsBefore = (await page.evaluate(() => window.__host.calls)).filter((c) => c[0] === 'nevoDialog').length;
    await page.click('#previewPdf');
    assert.ok(await messageShown(page, 'Valituilla sivuilla on eri paperikokoja'));
    const dialogsAfter = (await page.evaluate(() => window.__host.calls)).filter((c) => c[0] === 'nevoDialog').length;
    assert.equal(dialogsAfter, dialogsBefore);
    await page.close();

    // In a plain browser "Vie PDF" is the print dialog, each page on its own paper.
    const plain = await editor({ tweak: (p) => (p.print = { paper: 'A3', orient: 'portrait' }) });
    await openPreview(plain.page, 'Lyhyt');
    await plain.page.selectOption('#previewPaper', 'A4');
    await plain.page.selectOption('#previewCourse', 'all');
    await plain.page.selectOption('#previewDesc', 'none');
    await plain.page.click('#previewPdf');
    await plain.page.waitForFunction(() => window.__printed === 1);
    const pdf = await pdfOf(plain.page);
    const file = path.join(tmp, 'mixed.pdf');
    fs.writeFileSync(file, pdf);
    const sizes = execFileSync('pdfinfo', ['-f', '1', '-l', '10', file], { encoding: 'utf8' })
      .split('\n')
      .filter((l) => /^Page\s+\d+ size:/.test(l))
      .map((l) =>
        /([\d.]+) x ([\d.]+)/
          .exec(l)
          .slice(1)
          .map((v) => Math.round(Number(v) / PT_PER_MM))
      );
    // Lyhyt on A4; Pitkä A, Pitkä B on A3; Iso on A3 sheets.
    assert.deepEqual(sizes.slice(0, 3), [
      [210, 297],
      [297, 420],
      [297, 420],
    ]);
    assert.ok(
      sizes.slice(3).every(([w, h]) => w === 297 && h === 420),
      JSON.stringify(sizes)
    );
    await plain.page.close();
  });
});

test('the preview changes nothing in the project until a choice is made', async () => {
  const { page } = await editor();
  const was = await savedProject(page);
  await openPreview(page, 'all');
  await page.click('#previewPages figure[data-page="3"]');
  await page.click('#previewClose');
  assert.deepEqual(await savedProject(page), was);
  await page.close();
});

// The print-area outline on the map's overlay: the x of each dashed
// vertical edge and the y of each horizontal one, in canvas pixels, found
// as columns and rows mostly drawn in the outline's blue.
async function outlineEdges(page) {
  return page.evaluate(() => {
    const c = /** @type {HTMLCanvasElement} */ (document.getElementById('overlayCanvas'));
    const { data } = c.getContext('2d').getImageData(0, 0, c.width, c.height);
    const blue = (i, j) => {
      const o = (j * c.width + i) * 4;
      return data[o + 3] > 100 && data[o + 2] > 180 && data[o] < 80 && data[o + 1] > 60 && data[o + 1] < 160;
    };
    const lines = (n, m, at) => {
      const out = [];
      for (let a = 0; a < n; a++) {
        let count = 0;
        for (let b = 0; b < m; b++) if (at(a, b)) count++;
        // A dashed edge (8 on, 5 off) of at least 60 px; neighbouring
        // columns of one anti-aliased line are one edge.
        if (count >= 30 && !(out.length && a - out[out.length - 1] <= 2)) out.push(a);
      }
      return out;
    };
    return { xs: lines(c.width, c.height, blue), ys: lines(c.height, c.width, (j, i) => blue(i, j)) };
  });
}

test('the print-area outline shows every sheet of a course larger than the paper', async () => {
  const { page } = await editor();
  await menu(page, 'Kartta', 'Näytä tulostusalue');
  // Loitonna once: Iso's sheets reach past the map's edges.
  await menu(page, 'Kartta', 'Loitonna');
  const seen = {};
  for (const name of ['Lyhyt', 'Iso']) {
    await chooseCourse(page, name);
    await page.waitForTimeout(200);
    seen[name] = await outlineEdges(page);
  }
  // Lyhyt fits one page: its two sides. Iso is 3 × 2 overlapping sheets:
  // each sheet's two sides, 10 mm from its neighbour's.
  assert.deepEqual([seen.Lyhyt.xs.length, seen.Lyhyt.ys.length], [2, 2], JSON.stringify(seen.Lyhyt));
  assert.deepEqual([seen.Iso.xs.length, seen.Iso.ys.length], [6, 4], JSON.stringify(seen.Iso));
  // Sheets of one width W, each starting W − overlap after the one before:
  // left, left + W − overlap, left + W, left + 2(W − overlap), … .
  const [x0, x1, x2, x3] = seen.Iso.xs;
  const overlap = x2 - x1;
  assert.ok(overlap >= 3 && overlap < (x1 - x0) / 4, JSON.stringify(seen.Iso));
  assert.ok(Math.abs(x3 - x0 - 2 * (x1 - x0)) <= 2, JSON.stringify(seen.Iso));
  await page.close();
});
