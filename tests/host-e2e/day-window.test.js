'use strict';
// The day in the real window: the first start installs and starts the
// installed copy; the day's courses, written as a project file that links
// the map, open from the command line with the map read through the host's
// file endpoint; "Tallenna" on the toolbar writes the project; the IOF
// XML, the forking table and one page as SVG leave through the host's own save
// dialogs, answered on the keyboard; "Lopeta" ends the program; the next start
// shows everything as it was; and every course and variation is printed to a
// PDF through the system print dialog, upright and then on its side, whose
// pages keep paper and scale and carry the map; the map on screen stays.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn, execFileSync } = require('node:child_process');
const {
  VERSIONED_HOST,
  skipReason,
  versionedSkipReason,
  startDisplay,
  openWindow,
  waitFor,
  sleep,
  installedExe,
  placeInstalled,
  exeOf,
} = require('./driver.js');
const { HAVE_REFDATA, refPath } = require('../support/refdata.js');
const { ocdFile } = require('../support/ocdfile.js');
const { DOMParser } = require('@xmldom/xmldom');
const NCourse = require('../../web/course.js');
const NGeo = require('../../web/geo.js');
const { parseOcd } = require('../../web/ocd.js');
// The forking table's maker joins the manager's record.
global.NManager = require('../../web/manager.js');
require('../../web/manager-forks.js');
const { NManager } = global;

const SKIP = skipReason();
// The first start installs only with a versioned build; without one the day
// starts from an installed copy of the development build.
const INSTALL_SKIP = versionedSkipReason();
let display;
test.before(async () => {
  if (!SKIP) display = await startDisplay();
});
test.after(async () => display && display.stop());

// Processes running the given executable, from /proc.
function processesOf(exe) {
  return fs
    .readdirSync('/proc')
    .filter((d) => /^\d+$/.test(d))
    .map(Number)
    .filter((pid) => exeOf(pid) === exe);
}

function largestMap(dir) {
  if (!HAVE_REFDATA) {
    // A line on a green field, so that the printed pages have ink wherever
    // the map reaches.
    const bytes = ocdFile({
      version: 12,
      scale: 10000,
      colors: [
        { num: 1, name: 'Musta', k: 100 },
        { num: 2, name: 'Vihreä', c: 60, y: 100 },
      ],
      symbols: [
        { number: 1, type: 2, color: 1, width: 30 },
        { number: 2, type: 3, fillColor: 2, fillOn: 1, borderOn: 0, hatchMode: 0, structMode: 0 },
      ],
      objects: [
        {
          symbol: 2,
          type: 3,
          items: [
            [0, 0],
            [20000, 0],
            [20000, 15000],
            [0, 15000],
          ],
        },
        {
          symbol: 1,
          type: 2,
          items: [
            [0, 0],
            [20000, 15000],
          ],
        },
      ],
    });
    fs.writeFileSync(path.join(dir, 'oma.ocd'), bytes);
    return path.join(dir, 'oma.ocd');
  }
  const src = refPath('ocd');
  const [name] = fs
    .readdirSync(src)
    .filter((f) => /^v(9|1\d|2018)_.*\.ocd$/.test(f))
    .sort((a, b) => fs.statSync(path.join(src, b)).size - fs.statSync(path.join(src, a)).size);
  // The map is read where the user keeps it; the test's folder holds a copy.
  fs.copyFileSync(path.join(src, name), path.join(dir, name));
  return path.join(dir, name);
}

// xdotool on the test's display.
function xdo(...args) {
  return execFileSync('xdotool', args, {
    env: { ...process.env, DISPLAY: display.display },
    stdio: ['ignore', 'pipe', 'ignore'],
  }).toString();
}

// The visible X windows whose name is exactly the given title.
function windowsNamed(title) {
  const pattern = '^' + title.replace(/[.*+?^${}()|[\]\\]/g, '\\$&') + '$';
  try {
    return xdo('search', '--onlyvisible', '--name', pattern).split('\n').filter(Boolean);
  } catch {
    return []; // xdotool says "none" with status 1
  }
}

// Waits for a GTK dialog of the given title and answers it on the keyboard,
// as a person would: the dialog has the focus, the keys go to it.
async function answerDialog(title, ...keys) {
  const [id] = await waitFor(() => windowsNamed(title).length > 0 && windowsNamed(title), {
    what: `the dialog "${title}"`,
  });
  // The folder is read and the name filled in after the window shows.
  await sleep(700);
  try {
    xdo('windowfocus', '--sync', id);
  } catch {
    // Without a window manager the dialog usually has the focus already.
  }
  for (const key of keys) xdo('key', '--clearmodifiers', key);
  await waitFor(() => windowsNamed(title).length === 0, { what: `the dialog "${title}" to close` });
}

// Clicks a menu entry by its labels; the click runs after the script has
// returned, since it may open a dialog that waits for the user.
const MENU = `const [top, label] = arguments;
  const t = [...document.querySelectorAll('.menuTop')].find((b) => b.textContent.trim() === top); t.click();
  const item = [...document.querySelectorAll('.menuList:not([hidden]) .menuItem')].find((i) => i.querySelector('.label').textContent === label);
  setTimeout(() => item.click(), 0); return true;`;

const statusText = (w) => w.run('const b = document.getElementById("status"); return b.hidden ? "" : b.textContent;');

// The page of one course or variation as the print dialog makes it, exported
// there as SVG with "Tallenna SVG": for each choice of course and variation
// the paper and the overprint's texts (those outside the map, not turned)
// with their anchor points in paper millimetres. These are what the print run
// below must put on paper, page by page in the order "Kaikki radat omille
// sivuilleen" prints them. The orientation is chosen in the dialog too.
const PRINT_OPEN = 'return document.getElementById("printDialog").open';
const PRINT_CHOOSE = `const [id, value] = arguments;
  const s = document.getElementById(id);
  if (value !== null) { s.value = value; s.dispatchEvent(new Event('change')); }
  return [...s.options].map((o) => o.value);`;

function svgPage(text) {
  const doc = new DOMParser().parseFromString(text, 'image/svg+xml');
  const root = doc.documentElement;
  const turned = (t) => {
    for (let e = t; e && e.nodeType === 1; e = e.parentNode) if (e.hasAttribute('transform')) return true;
    return false;
  };
  const texts = Array.from(root.getElementsByTagName('text'))
    .filter((t) => !turned(t))
    .map((t) => ({
      text: t.textContent,
      x: Number(t.getAttribute('x')),
      y: Number(t.getAttribute('y')),
      size: Number(t.getAttribute('font-size')),
      anchor: t.getAttribute('text-anchor'),
    }));
  return { w: parseFloat(root.getAttribute('width')), h: parseFloat(root.getAttribute('height')), texts };
}

async function openPrintDialog(w) {
  await w.run(MENU, 'Tiedosto', 'Tulosta / PDF…');
  await waitFor(() => w.run(PRINT_OPEN), { what: 'the print dialog' });
}

// Exports the page of the chosen course from the print dialog into `dir`
// and returns the SVG file's text; the file is moved aside so that the next
// export's name is free again.
async function exportPage(w, dir, choices) {
  await openPrintDialog(w);
  for (const [id, value] of choices) await w.run(PRINT_CHOOSE, id, value);
  const before = new Set(fs.readdirSync(dir));
  await w.run('setTimeout(() => document.getElementById("printSvg").click(), 0); return true');
  await answerDialog('Vie vektorikuvana', 'Return');
  const [file] = await waitFor(
    async () => {
      const made = fs.readdirSync(dir).filter((f) => f.endsWith('.svg') && !before.has(f));
      return made.length > 0 && (await statusText(w)) === 'SVG tallennettu.' && made;
    },
    { what: 'the SVG page' }
  );
  const text = fs.readFileSync(path.join(dir, file), 'utf8');
  fs.renameSync(path.join(dir, file), path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'nevo-sivu-')), file));
  return text;
}

async function plannedPages(w, dir, orient) {
  await openPrintDialog(w);
  const courses = (await w.run(PRINT_CHOOSE, 'printCourse', null)).filter((v) => v !== '' && v !== 'all');
  await w.run('document.getElementById("printDialog").close(); return true');
  const pages = [];
  for (const course of courses) {
    await openPrintDialog(w);
    await w.run(PRINT_CHOOSE, 'printCourse', course);
    const variants = (await w.run(PRINT_CHOOSE, 'printVariant', null)).filter((v) => v !== '');
    await w.run('document.getElementById("printDialog").close(); return true');
    for (const variant of variants.length ? variants : [null]) {
      const choices = [
        ['printCourse', course],
        ['printOrient', orient],
      ];
      if (variant !== null) choices.splice(1, 0, ['printVariant', variant]);
      pages.push(svgPage(await exportPage(w, dir, choices)));
    }
  }
  return pages;
}

// A process that has ended: no longer there, or a zombie holding nothing.
// Its main thread shows as a zombie while other threads still end and hold
// its files, so every thread must be gone.
function gone(pid) {
  try {
    return (
      /^State:\s+Z/m.test(fs.readFileSync(`/proc/${pid}/status`, 'utf8')) &&
      fs.readdirSync(`/proc/${pid}/task`).length <= 1
    );
  } catch {
    return true;
  }
}

function endProcesses(pids) {
  for (const pid of pids) {
    try {
      process.kill(pid, 'SIGTERM');
    } catch {
      // Gone already.
    }
  }
}

const MM_PER_PT = 25.4 / 72;
const pdfInfo = (file) => {
  try {
    return execFileSync('pdfinfo', ['-f', '1', '-l', '999', file], { stdio: ['ignore', 'pipe', 'ignore'] }).toString();
  } catch {
    return '';
  }
};

// Each page's share of inked paper, from a coarse grey rendering by
// poppler's pdftoppm: a blank page has next to none.
function pdfInk(file) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nevo-muste-'));
  execFileSync('pdftoppm', ['-r', '12', '-gray', file, path.join(dir, 's')]);
  return fs
    .readdirSync(dir)
    .sort((a, b) => Number(/(\d+)\.pgm$/.exec(a)[1]) - Number(/(\d+)\.pgm$/.exec(b)[1]))
    .map((name) => {
      const bytes = fs.readFileSync(path.join(dir, name));
      // P5, width, height, maximum, then one byte a pixel.
      const [, w, h, max] = /^P5\s+(\d+)\s+(\d+)\s+(\d+)\s/.exec(bytes.toString('latin1', 0, 40));
      const pixels = bytes.subarray(bytes.length - w * h);
      let inked = 0;
      for (const v of pixels) if (v < 0.8 * max) inked++;
      return inked / pixels.length;
    });
}

// The upright size and turn of each page, from poppler's pdfinfo.
const pdfBoxes = (file) =>
  [...pdfInfo(file).matchAll(/^Page\s+(\d+) size:\s+([\d.]+) x ([\d.]+) pts.*\n^Page\s+\1 rot:\s+(\d+)/gm)].map(
    (m) => ({
      wMm: m[2] * MM_PER_PT,
      hMm: m[3] * MM_PER_PT,
      rot: Number(m[4]),
    })
  );

// Share of the map stage on screen that is not white, from a grab of the
// window: a map that was dropped while printing leaves the stage blank.
function stageInk(windowId) {
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'nevo-ruutu-')), 'ikkuna.pgm');
  execFileSync('import', ['-window', windowId, '-colorspace', 'gray', '-depth', '8', file], {
    env: { ...process.env, DISPLAY: display.display },
  });
  const bytes = fs.readFileSync(file);
  const [, w, h] = /^P5\s+(\d+)\s+(\d+)\s+(\d+)\s/.exec(bytes.toString('latin1', 0, 40)).map(Number);
  const pixels = bytes.subarray(bytes.length - w * h);
  // The stage lies left of the side panels and below the toolbar.
  let inked = 0;
  let all = 0;
  for (let y = Math.round(0.2 * h); y < Math.round(0.9 * h); y += 2) {
    for (let x = Math.round(0.05 * w); x < Math.round(0.6 * w); x += 2) {
      all++;
      if (pixels[y * w + x] < 230) inked++;
    }
  }
  return inked / all;
}

// The pages of a PDF: size in mm and the words with their boxes in mm, from
// poppler's pdftotext.
function pdfPages(file) {
  const xml = execFileSync('pdftotext', ['-bbox', file, '-'], { maxBuffer: 64 << 20 }).toString();
  const unescape = (t) =>
    t
      .replace(/&lt;/g, '<')
      .replace(/&gt;/g, '>')
      .replace(/&quot;/g, '"')
      .replace(/&#39;/g, "'")
      .replace(/&amp;/g, '&');
  return xml
    .split('<page ')
    .slice(1)
    .map((chunk) => {
      const [, w, h] = /^width="([\d.]+)" height="([\d.]+)"/.exec(chunk);
      const words = [
        ...chunk.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g),
      ].map((m) => ({
        text: unescape(m[5]),
        x0: m[1] * MM_PER_PT,
        y0: m[2] * MM_PER_PT,
        x1: m[3] * MM_PER_PT,
        y1: m[4] * MM_PER_PT,
      }));
      return { wMm: w * MM_PER_PT, hMm: h * MM_PER_PT, words };
    });
}

// Finds each planned single-word text whose anchor lies on the paper among
// the PDF's words: the word of the same text nearest to where it belongs.
// A word's box starts, centres or ends at the text's anchor point as its
// anchor says; its bottom lies a descent (about 0.21 of the font size) below
// the baseline. Texts with no such word at all are listed as missing.
function textsAt(planned, words, w, h) {
  const out = [];
  for (const p of planned) {
    if (!p.text || /\s/.test(p.text) || p.x < 0 || p.x > w || p.y < 0 || p.y > h) continue;
    let best = null;
    for (const word of words) {
      if (word.text !== p.text) continue;
      const x = p.anchor === 'middle' ? (word.x0 + word.x1) / 2 : p.anchor === 'end' ? word.x1 : word.x0;
      const d = { text: p.text, dx: x - p.x, dy: word.y1 - 0.21 * p.size - p.y };
      if (!best || Math.hypot(d.dx, d.dy) < Math.hypot(best.dx, best.dy)) best = d;
    }
    out.push(best || { text: p.text, missing: true });
  }
  return out;
}

// The day's work as a project file: a normal course, a score course and a
// relay with two forks on the given map, built with the course module's own
// operations and numbered from 60 on, as the editor's tools would leave it.
function dayProject(map, mapPath) {
  const p = NCourse.newProject();
  const [x0, y0, x1, y1] = map.bounds;
  const at = (fx, fy) => [x0 + (x1 - x0) * (0.2 + 0.6 * fx), y0 + (y1 - y0) * (0.2 + 0.6 * fy)];
  Object.assign(p.event, { name: 'Kevätrastit 2026', date: '2026-05-01', organizer: 'Suunta-Seura' });
  Object.assign(p.map, { path: mapPath, name: path.basename(mapPath), scale: map.scale });
  const s = NCourse.addControl(p, 'start', ...at(0.1, 0.1));
  const ks = [
    [0.3, 0.05],
    [0.5, 0.2],
    [0.7, 0.1],
    [0.9, 0.3],
    [0.8, 0.6],
    [0.6, 0.8],
    [0.35, 0.9],
    [0.15, 0.6],
  ].map((q) => NCourse.addControl(p, 'control', ...at(...q)));
  const f = NCourse.addControl(p, 'finish', ...at(0.12, 0.15));
  ks[0].sym = { D: '2.4' };
  ks[1].sym = { C: '0.1', D: '1.3', E: '8.2' };
  const normal = NCourse.addCourse(p, 'Pitkä');
  normal.legs = [s.id, ...ks.map((k) => k.id), f.id];
  const score = NCourse.addCourse(p, 'Pisteet');
  score.kind = 'score';
  score.legs = [s.id, ks[2].id, ks[4].id, ks[6].id, f.id];
  const relay = NCourse.addCourse(p, 'Viesti');
  relay.kind = 'relay';
  relay.legs = [s.id, ks[0].id, f.id];
  NCourse.addFork(p, relay, 2).branches = [
    [ks[1].id, ks[2].id],
    [ks[3].id, ks[4].id],
  ];
  NCourse.addFork(p, relay, 2).branches = [[ks[5].id], [ks[6].id]];
  NCourse.addObject(p, 'desc', [at(0.95, 0.95)], { courses: [normal.id] });
  NCourse.addObject(p, 'title', [at(0.05, 0.95)], { courses: [normal.id] });
  NCourse.applyCodes(
    p,
    NCourse.renumberPlan(p, { mode: 'number', from: 60, step: 1, order: 'code', skipConfusable: true })
  );
  return p;
}

// Waits until the window shows the project named on the command line and has
// read its map: the title names the file, and the status no longer says the
// map is being opened nor that it was not found.
async function projectShown(w, file) {
  await waitFor(async () => (await w.title()) === `${path.basename(file)} – Nevo`, {
    what: 'the project from the command line',
    timeoutMs: 60000,
  });
  await sleep(1000);
  await waitFor(async () => !/^Avataan karttaa|ei löytynyt/i.test(await statusText(w)), {
    what: 'the map of the project',
    timeoutMs: 120000,
  });
}

test(
  'first start installs; the day is built, saved, exported, quit and reopened as it was; every course and variation prints to PDF at scale',
  { skip: SKIP, timeout: 600000 },
  async (t) => {
    const started = Date.now();
    const home = fs.mkdtempSync(path.join(os.tmpdir(), 'nevo-koti-'));
    const work = fs.mkdtempSync(path.join(os.tmpdir(), 'nevo-kisat-'));
    const env = {
      ...process.env,
      DISPLAY: display.display,
      HOME: home,
      XDG_DATA_HOME: '',
      XDG_CONFIG_HOME: '',
      XDG_RUNTIME_DIR: home,
    };

    if (INSTALL_SKIP) {
      // A development build runs where it was built and never installs itself.
      t.diagnostic(`the first-start installation is not checked: ${INSTALL_SKIP}`);
      placeInstalled(home);
    } else {
      // First start of a downloaded copy: it installs itself, starts the
      // installed copy and ends. The rest of the day runs on the installed copy.
      const downloads = path.join(work, 'Lataukset');
      fs.mkdirSync(downloads);
      const downloaded = path.join(downloads, 'Nevo');
      fs.copyFileSync(VERSIONED_HOST, downloaded);
      fs.chmodSync(downloaded, 0o755);
      const first = spawn(downloaded, [], { env, stdio: 'ignore' });
      const code = await new Promise((r) => first.once('exit', r));
      assert.equal(code, 0);
      const exe = installedExe(home);
      assert.deepEqual(fs.readFileSync(exe), fs.readFileSync(VERSIONED_HOST));
      const running = await waitFor(() => processesOf(exe).length > 0 && processesOf(exe), {
        what: 'the installed copy to start',
      });
      await waitFor(() => windowsNamed('Nevo').length > 0, { what: "the installed copy's window" });
      endProcesses(running);
      await waitFor(() => running.every(gone), { what: 'the installed copy to end' });
    }

    const mapPath = largestMap(work);
    const mapBytes = fs.readFileSync(mapPath);
    const map = parseOcd(mapBytes);
    assert.ok(map.objects.length > 0);
    const project = path.join(work, 'Kevätrastit 2026.nevo');
    fs.writeFileSync(project, JSON.stringify(dayProject(map, mapPath)));
    // Dated back, so that the save below shows as a new write.
    const written = new Date('2020-01-01T00:00:00Z');
    fs.utimesSync(project, written, written);

    let w = await openWindow({ display: display.display, home, args: [project] });
    let saved;
    try {
      await projectShown(w, project);
      // "Tallenna" on the toolbar writes the project where it came from.
      await w.click('#tbSave');
      await waitFor(
        async () =>
          fs.statSync(project).mtimeMs > written.getTime() + 60000 && (await statusText(w)) === 'Tallennettu.',
        { what: 'the save' }
      );
      saved = fs.readFileSync(project, 'utf8');
      const shown = await w.shown();
      assert.equal(saved, shown.text);
      assert.equal(shown.dirty, false);
      const record = JSON.parse(saved);
      assert.deepEqual(
        record.courses.map((c) => [c.name, c.kind]),
        [
          ['Pitkä', 'normal'],
          ['Pisteet', 'score'],
          ['Viesti', 'relay'],
        ]
      );
      assert.deepEqual(
        record.controls
          .filter((c) => c.type === 'control')
          .map((c) => c.code)
          .sort(),
        ['60', '61', '62', '63', '64', '65', '67', '70']
      );
      assert.equal(record.map.path, mapPath);
      const kept = NCourse.parseProject(saved);

      // The exports leave through the host's save dialogs. They open in the
      // project's folder with the suggested name filled in, so Return saves
      // the file beside the project.
      const xmlFile = path.join(work, 'Kevätrastit 2026.xml');
      await w.run(MENU, 'Tiedosto', 'Vie radat (IOF XML)…');
      await answerDialog('Vie radat', 'Return');
      await waitFor(
        async () => fs.existsSync(xmlFile) && (await statusText(w)) === 'Radat viety IOF XML 3.0 -muodossa.',
        { what: 'the IOF XML file' }
      );
      const xml = fs.readFileSync(xmlFile, 'utf8');
      // Byte for byte the saved project's courses placed on the map's grid,
      // the moment of its making included.
      const made = /createTime="([^"]+)"/.exec(xml)[1];
      assert.equal(xml, NCourse.iofXml(kept, made, NGeo.positioner(NGeo.fromMap(map))));
      // The map has a grid, so every control has its world position.
      assert.equal((xml.match(/<Position lng=/g) || []).length, (xml.match(/<Control type=/g) || []).length);
      // Pitkä, Pisteet and the four variations of the relay.
      assert.equal((xml.match(/<Course>/g) || []).length, 6);
      if (HAVE_REFDATA)
        execFileSync('xmllint', ['--noout', '--schema', refPath('iof', 'IOF.xsd'), xmlFile], { stdio: 'pipe' });
      else execFileSync('xmllint', ['--noout', xmlFile], { stdio: 'pipe' });

      // The relay's forking table, from the course manager with the relay
      // picked in the course list.
      const csvFile = path.join(work, 'Viesti hajonnat.csv');
      await w.click(`#courseItem${kept.courses[2].id}`);
      await w.run(MENU, 'Ratasuunnittelu', 'Hajonnat ja viesti…');
      await w.run(`const b = [...document.querySelectorAll('#managerBody button')].find((b) => b.textContent === 'Vie taulukko (CSV)…');
      setTimeout(() => b.click(), 0); return true;`);
      await answerDialog('Vie hajontataulukko', 'Return');
      await waitFor(async () => fs.existsSync(csvFile) && (await statusText(w)) === 'Hajontataulukko tallennettu.', {
        what: 'the forking table',
      });
      const csv = fs.readFileSync(csvFile, 'utf8');
      assert.equal(csv, NManager.forkingCsv(NCourse, kept.courses[2]));
      assert.match(csv, /^\uFEFFJoukkue;Osuus 1;/);
      await w.click('#managerClose');

      // The long course's page as SVG, from the print dialog.
      const svgFile = path.join(work, 'Pitkä.svg');
      await w.click(`#courseItem${kept.courses[0].id}`);
      await openPrintDialog(w);
      await w.run('setTimeout(() => document.getElementById("printSvg").click(), 0); return true');
      await answerDialog('Vie vektorikuvana', 'Return');
      await waitFor(async () => fs.existsSync(svgFile) && (await statusText(w)) === 'SVG tallennettu.', {
        what: 'the SVG page',
      });
      const svg = fs.readFileSync(svgFile, 'utf8');
      assert.match(
        svg,
        /^<\?xml version="1\.0" encoding="UTF-8"\?>\n<svg [^>]*width="210mm" height="297mm" viewBox="0 0 210 297"/
      );
      // At the map's own scale 10000 map units (100 mm of map) are 100 mm of paper.
      const [, k] = /<g transform="matrix\(([-\d.e]+) 0 0 -([-\d.e]+) /.exec(svg) || [];
      assert.ok(Math.abs(Number(k) * 10000 - 100) < 1e-9, `${k} mm per map unit`);
      // The page is the long course's: its name is printed on it.
      assert.match(svg, />[^<]*Pitkä[^<]*</);
      execFileSync('xmllint', ['--noout', svgFile], { stdio: 'pipe' });
      // Out of the way of the pages exported below under the same name.
      fs.renameSync(svgFile, path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'nevo-sivu-')), 'Pitkä.svg'));
      assert.equal((await w.shown()).dirty, false);

      // "Lopeta" from the menu: nothing unsaved, so no question, and the program ends.
      const pids = w.hostPids();
      assert.equal(
        await w.run(`const top = [...document.querySelectorAll('.menuTop')].find((b) => b.textContent.trim() === 'Tiedosto'); top.click();
      window.quitItem = [...document.querySelectorAll('.menuList:not([hidden]) .menuItem')].find((i) => i.querySelector('.label').textContent === 'Lopeta');
      return !!window.quitItem;`),
        true
      );
      // Pressed once this script has answered: the window goes away with it,
      // and on a busy machine it may go before the answer reaches the driver.
      // The program ending below is what shows the press worked.
      await w.run(`setTimeout(() => window.quitItem.click(), 0); return true;`).catch(() => {});
      await waitFor(() => pids.every(gone), { what: 'the program to end' });
      assert.equal(fs.existsSync(path.join(w.dataDir, 'autosave.nevo')), false);
    } finally {
      const left = w.hostPids();
      await w.close();
      endProcesses(left);
    }

    // The next start opens the project named on the command line, with its map.
    const opening = Date.now();
    w = await openWindow({ display: display.display, home, args: [project] });
    let expected;
    let openedMs;
    let endedPids = [];
    try {
      await projectShown(w, project);
      openedMs = Date.now() - opening;
      const back = await w.shown();
      assert.equal(back.text, saved);
      assert.equal(back.dirty, false);
      assert.match(await w.title(), /^Kevätrastit 2026\.nevo – Nevo$/);
      // What the print run below must put on paper: the page of every course
      // and variation, exported from the print dialog upright and on its side.
      expected = {
        portrait: await plannedPages(w, work, 'portrait'),
        landscape: await plannedPages(w, work, 'landscape'),
      };
      // Upright again, and saved, so that the print run starts as a fresh
      // start of the saved project would.
      await openPrintDialog(w);
      await w.run(PRINT_CHOOSE, 'printOrient', 'portrait');
      await w.run('document.getElementById("printDialog").close(); return true');
      await w.click('#tbSave');
      await waitFor(async () => !(await w.shown()).dirty, { what: 'the save' });
    } finally {
      endedPids = w.hostPids();
      await w.close();
      endProcesses(endedPids);
    }
    // Gone means gone: a process on its way out has lost its executable link
    // before it lets go of the single-instance lock.
    await waitFor(() => endedPids.every(gone), { what: 'the window to end' });

    // Printing. A page driven through WebDriver may not print (the web view
    // ignores print() under automation), so this start is a plain one, used
    // from the keyboard as a person would: Ctrl+P, "Kaikki radat omille
    // sivuilleen", "Tulosta", and in the system print dialog the file printer
    // and "Print"; then once more with "Vaaka" chosen. The PDF lands in the
    // working folder under GTK's default name.
    const printDir = fs.mkdtempSync(path.join(os.tmpdir(), 'nevo-tuloste-'));
    const pdf = path.join(printDir, 'output.pdf');
    // The dialog in English, and the file printer as its only printer, so that
    // no real printer on the test machine is ever chosen.
    const plain = { ...env, LC_ALL: 'C.UTF-8', LANGUAGE: '' };
    delete plain.WEBKIT_INSPECTOR_SERVER;
    fs.mkdirSync(path.join(home, '.config', 'gtk-3.0'), { recursive: true });
    fs.writeFileSync(path.join(home, '.config', 'gtk-3.0', 'settings.ini'), '[Settings]\ngtk-print-backends=file\n');
    const host = spawn(installedExe(home), [project], {
      env: plain,
      cwd: printDir,
      stdio: ['ignore', 'ignore', fs.openSync(path.join(printDir, 'virheet.txt'), 'w')],
    });
    let ended = null;
    host.once('exit', (code, signal) => (ended = `${code} ${signal}`));
    const printed = {};
    let stageAfter = 0;
    try {
      const [main] = await waitFor(() => windowsNamed('Nevo').length > 0 && windowsNamed('Nevo'), {
        what: 'the window',
      });
      // No hook tells when the project and its map are in: allow three times
      // what the automated start took, and try again when the keys came too
      // early (Escape closes the page's dialog if it did open).
      await sleep(Math.max(3000, 3 * openedMs));
      // The course choice has the focus with the active course "Pitkä"; one up
      // is "Kaikki radat omille sivuilleen", whose pages keep their own moves,
      // so the move fields are off. Then paper, orientation (typing "V" picks
      // "Vaaka"), descriptions, their copies, "Peruuta", "Esikatselu…",
      // "Tallenna SVG", "Tulosta".
      const runs = [
        ['portrait', ['Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Tab']],
        ['landscape', ['Tab', 'Tab', 'V', 'Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Tab']],
      ];
      for (const [orient, keys] of runs) {
        let asked = false;
        for (let attempt = 1; attempt <= 3 && !asked; attempt++) {
          const why = () => fs.readFileSync(path.join(printDir, 'virheet.txt'), 'utf8');
          assert.equal(ended, null, `the program ended before printing: ${why()}`);
          try {
            xdo('windowfocus', '--sync', main);
          } catch {
            // Without a window manager the only window has the focus already.
          }
          xdo('key', '--clearmodifiers', 'ctrl+p');
          await sleep(1000);
          xdo('key', 'Up');
          await sleep(300);
          xdo('key', '--delay', '150', ...keys);
          await sleep(300);
          xdo('key', 'Return');
          asked = await waitFor(() => windowsNamed('Print').length > 0, {
            what: 'the print dialog',
            timeoutMs: 15000,
          }).catch(() => false);
          if (!asked) xdo('key', 'Escape');
        }
        // GTK's print dialog: the first printer is the file printer.
        await answerDialog('Print', 'Down', 'Return');
        await waitFor(() => fs.existsSync(pdf) && /^Pages:/m.test(pdfInfo(pdf)), {
          what: `the ${orient} PDF`,
          timeoutMs: 300000,
        });
        // The file is written in pieces; it is done when its size stands still.
        let size = -1;
        await waitFor(
          () => {
            const now = fs.statSync(pdf).size;
            const still = now === size;
            size = now;
            return still;
          },
          { what: 'the PDF to be written', stepMs: 1000 }
        );
        printed[orient] = path.join(printDir, orient + '.pdf');
        fs.renameSync(pdf, printed[orient]);
      }
      // The map is on screen again once printing is over.
      stageAfter = await waitFor(
        () => {
          const ink = stageInk(main);
          return ink > 0.05 && ink;
        },
        { what: 'the map on screen after printing', timeoutMs: 10000, stepMs: 500 }
      ).catch(() => stageInk(main));
    } finally {
      host.kill('SIGTERM');
    }
    assert.ok(stageAfter > 0.05, `the map stage is ${(100 * stageAfter).toFixed(1)} % inked after printing`);
    for (const orient of ['portrait', 'landscape']) {
      const want = expected[orient];
      const pages = pdfPages(printed[orient]);
      const boxes = pdfBoxes(printed[orient]);
      const ink = pdfInk(printed[orient]);
      assert.equal(pages.length, want.length, `${orient}: ${pages.length} PDF pages for ${want.length} printed`);
      assert.equal(boxes.length, want.length, `${orient}: the sizes of ${boxes.length} pages for ${want.length}`);
      let matched = 0;
      pages.forEach((page, i) => {
        const at = `${orient} page ${i + 1}`;
        // Every page on the paper of the page layout, A4 upright or on its
        // side, and not turned: the paper itself lies as the page does.
        assert.ok(
          Math.abs(page.wMm - want[i].w) < 0.5 && Math.abs(page.hMm - want[i].h) < 0.5,
          `${at}: ${page.wMm} × ${page.hMm} mm`
        );
        assert.ok(
          Math.abs(boxes[i].wMm - want[i].w) < 0.5 && Math.abs(boxes[i].hMm - want[i].h) < 0.5 && boxes[i].rot === 0,
          `${at}: ${JSON.stringify(boxes[i])}`
        );
        // The map is on the page: a blank page has next to no ink.
        assert.ok(ink[i] > 0.03, `${at}: ${(100 * ink[i]).toFixed(1)} % inked`);
        // The page's texts stand where the page layout put them, in paper
        // millimetres: a page shrunk to fit the printer's margins, or moved by
        // them, is off by millimetres.
        const here = textsAt(want[i].texts, page.words, want[i].w, want[i].h);
        assert.ok(here.length >= 2, `${at}: only ${here.length} texts to look for`);
        for (const { text, dx, dy, missing } of here) {
          assert.ok(!missing, `${at}: "${text}" is not in the PDF`);
          assert.ok(
            Math.abs(dx) < 0.6 && Math.abs(dy) < 0.6,
            `${at}: "${text}" is ${dx.toFixed(2)}, ${dy.toFixed(2)} mm off`
          );
        }
        matched += here.length;
      });
      t.diagnostic(
        `${orient}: PDF ${pages.length} pages, ${matched} texts in place, ink ${ink.map((v) => (100 * v).toFixed(0) + ' %').join(' ')}`
      );
    }
    t.diagnostic(
      `map ${path.basename(mapPath)}; the day in the window took ${((Date.now() - started) / 1000).toFixed(1)} s`
    );
  }
);
