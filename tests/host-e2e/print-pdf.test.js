'use strict';
// "Vie PDF" in the real window: the preview's button asks for a file name in
// the system's save dialog and the window writes the PDF itself, with no
// print dialog: one A4 page at the course's scale, the overprint multiplied
// over the map, no pictures, and nothing left beside the file.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const { execFileSync } = require('node:child_process');
const { skipReason, startDisplay, openWindow, closeWindow, waitFor, sleep } = require('./driver.js');
const { tinyMap } = require('../e2e/files-host.js');
const C = require('../../web/course.js');

const SKIP = skipReason();
let display;
test.before(async () => {
  if (!SKIP) display = await startDisplay();
});
test.after(async () => display && display.stop());

function xdo(...args) {
  return execFileSync('xdotool', args, {
    env: { ...process.env, DISPLAY: display.display },
    stdio: ['ignore', 'pipe', 'ignore'],
  }).toString();
}

function windowsNamed(title) {
  try {
    return xdo('search', '--onlyvisible', '--name', '^' + title + '$')
      .split('\n')
      .filter(Boolean);
  } catch {
    return [];
  }
}

// Inflated Flate streams and the rest of the file, as text.
function pdfText(pdf) {
  const raw = pdf.toString('latin1');
  let out = raw;
  const re = /stream\r?\n/g;
  let m;
  while ((m = re.exec(raw))) {
    const start = m.index + m[0].length;
    const end = raw.indexOf('endstream', start);
    if (end < 0) break;
    try {
      out += '\n' + zlib.inflateSync(pdf.subarray(start, end)).toString('latin1');
    } catch {
      // not Flate
    }
    re.lastIndex = end;
  }
  return out;
}

// Whether the square of side 6 mm around (x, y) mm on page 1 holds the
// overprint colour (a control circle lies there).
function overprintAt(file, x, y) {
  const dpi = 300;
  const px = (v) => String(Math.round((v / 25.4) * dpi));
  const ppm = execFileSync('pdftoppm', [
    ...['-f', '1', '-l', '1', '-r', String(dpi)],
    ...['-x', px(x - 3), '-y', px(y - 3), '-W', px(6), '-H', px(6)],
    file,
  ]);
  const head = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(ppm.toString('latin1', 0, 40));
  const data = ppm.subarray(head[0].length);
  for (let i = 0; i + 2 < data.length; i += 3) if (data[i + 1] < 80 && data[i] > 120 && data[i + 2] > 100) return true;
  return false;
}

test('"Vie PDF" writes the chosen course to a PDF file with no print dialog', { skip: SKIP }, async () => {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'nevo-koti-'));
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'nevo-pdf-'));
  const mapFile = path.join(work, 'pieni.ocd');
  fs.writeFileSync(mapFile, tinyMap({ scale: 10000 }));
  // One course at 1:2000 on the 1:10000 map: 0.05 mm per map unit, the
  // page centred on (4500, 0).
  const p = C.newProject();
  Object.assign(p.map, { path: mapFile, name: 'pieni.ocd', scale: 10000 });
  const legs = [
    ['start', 3000, 0],
    ['control', 4000, 1000],
    ['control', 5000, -1000],
    ['finish', 6000, 0],
  ].map(([t, x, y]) => C.addControl(p, t, x, y).id);
  const course = C.addCourse(p, 'Lyhyt');
  course.legs = legs;
  course.printScale = 2000;
  const project = path.join(work, 'kisa.nevo');
  fs.writeFileSync(project, JSON.stringify(p));
  const pdf = path.join(work, 'Lyhyt.pdf');

  const w = await openWindow({ display: display.display, home, args: [project] });
  try {
    // The project's name in the title, and its map described in the map dialog.
    await waitFor(
      () =>
        w.run(`return document.getElementById('fileName').textContent.startsWith('kisa.nevo') &&
          document.getElementById('mapInfo').textContent.startsWith('pieni.ocd, OCAD')`),
      { what: 'the project and its map' }
    );
    // The course shown, the print dialog, its "Esikatselu…", the course.
    await w.run(`
      const row = [...document.querySelectorAll('#courseList li')].find((li) => li.textContent.includes('Lyhyt'));
      row.click();
      return true;`);
    await w.run(`
      const top = [...document.querySelectorAll('.menuTop')].find((b) => b.textContent.trim() === 'Tiedosto');
      top.click();
      const item = [...document.querySelectorAll('.menuList:not([hidden]) .menuItem')].find((i) => i.querySelector('.label').textContent === 'Tulosta / PDF…');
      setTimeout(() => item.click(), 0);
      return true;`);
    await waitFor(() => w.run('return document.getElementById("printDialog").open'), { what: 'the print dialog' });
    await w.run('document.getElementById("printPreview").click(); return true;');
    await waitFor(
      () => w.run('return !!document.getElementById("previewDialog") && document.getElementById("previewDialog").open'),
      {
        what: 'the preview',
      }
    );
    await w.run(`
      const s = document.getElementById('previewDesc'); s.value = 'tr'; s.dispatchEvent(new Event('change'));
      setTimeout(() => document.getElementById('previewPdf').click(), 0);
      return true;`);
    // The save dialog offers the course's name in the project's folder.
    const [id] = await waitFor(() => windowsNamed('Vie PDF').length > 0 && windowsNamed('Vie PDF'), {
      what: 'the save dialog "Vie PDF"',
    });
    await sleep(700);
    try {
      xdo('windowfocus', '--sync', id);
    } catch {
      // Without a window manager the dialog has the focus already.
    }
    xdo('key', '--clearmodifiers', 'Return');
    await waitFor(
      () => w.run('const b = document.getElementById("status"); return b.textContent === "PDF tallennettu: 1 sivu."'),
      {
        what: 'the PDF to be written',
        timeoutMs: 60000,
      }
    );
    assert.equal(windowsNamed('Print').length + windowsNamed('Tulosta').length, 0, 'no print dialog');
  } finally {
    await closeWindow(w);
  }

  // The file whole, and nothing beside it.
  assert.ok(fs.existsSync(pdf), 'the PDF is there');
  assert.deepEqual(fs.readdirSync(work).sort(), ['Lyhyt.pdf', 'kisa.nevo', 'pieni.ocd']);
  const info = execFileSync('pdfinfo', [pdf], { encoding: 'utf8' });
  assert.match(info, /^Pages:\s+1$/m);
  const [, pw, ph] = /^Page size:\s+([\d.]+) x ([\d.]+) pts/m.exec(info).map(Number);
  assert.ok(Math.abs(pw - 595.28) < 1 && Math.abs(ph - 841.89) < 1, `${pw} × ${ph} pt`);
  // Control 31 at (4000, 1000) is at (80, 98.5) mm; an empty place of the
  // map has no overprint.
  assert.ok(overprintAt(pdf, 80, 98.5), 'the circle of control 31');
  assert.ok(!overprintAt(pdf, 60, 250), 'nothing where the course is not');
  const text = pdfText(fs.readFileSync(pdf));
  assert.match(text, /\/BM\s*\/Multiply/);
  assert.doesNotMatch(text, /\/Subtype\s*\/Image/);
});
