// Damaged project files, read as the page reads them: bytes decoded as UTF-8,
// parsed as JSON, checked by validate. Allowed: the parser's SyntaxError, one of
// validate's two messages, or a record that the rest of the page can use: every
// course measures, checks, numbers, draws and exports, and the record saves and
// reads back to the same text. Not allowed: any other exception, or a hang.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const C = require('../../web/course.js');
const V = require('../../web/vector.js');
const D = require('../../web/desc.js');
const M = require('../support/mutate.js');

const REFUSED = [
  'Tiedosto ei ole Nevo-projekti tai sen versio ei ole tuettu.',
  'Projektin rastitiedot ovat virheelliset.',
];
const CORPUS = path.join(__dirname, '..', 'fixtures', 'fuzz', 'project');

const measure = (text, size, bold) => String(text).length * size * (bold ? 0.6 : 0.5);
const PRINT = { screen: (x, y) => [x / 100, -y / 100], mm: 1, minW: 0, measure };
const serialize = (p) => JSON.stringify(p, null, 1);

// What the editor does with a record after opening it, short of the DOM.
function use(p) {
  for (const course of [null, ...p.courses]) V.allPrims(p, course, PRINT, C, D.byId, []);
  for (const course of p.courses) {
    C.courseLength(p, course);
    C.controlCount(p, course);
    C.problems(p, course);
    for (const code of C.variationCodes(course)) {
      const v = C.variation(course, code);
      C.legs(p, v);
      C.descriptionRows(p, v);
    }
    if (course.kind === 'relay') C.relayTable(course);
  }
  C.controlStats(p);
  C.iofXml(p, new Date(0));
}

// Faults found here and still open in the module that owns them, each with the
// kept input that shows it. The fuzz loop counts inputs that fail and match one
// of these as known, so that it keeps looking for new faults meanwhile; when the
// owner fixes one, its kept input passes and the entry is taken out.
// (None open now. Once here: bend lists that were not points, and relay
// settings without bounds; their kept inputs stay.)
const OPEN_FAULTS = [];

function check(bytes) {
  let p;
  try {
    p = C.validate(JSON.parse(new TextDecoder('utf-8').decode(bytes)));
  } catch (e) {
    if (e instanceof SyntaxError) return 'not json';
    if (e instanceof Error && REFUSED.includes(e.message)) return 'refused';
    throw e;
  }
  const looking = !(M.workerData && M.workerData.corpus);
  // A known hang would stop the whole run: such inputs are not tried.
  const hang = OPEN_FAULTS.find((f) => f.hangs && f.matches(p));
  if (hang && looking) return 'known: ' + hang.name;
  try {
    use(p);
  } catch (e) {
    const known = OPEN_FAULTS.find((f) => f.matches(p));
    if (known && looking) return 'known: ' + known.name;
    throw e;
  }
  const text = serialize(p);
  const again = serialize(C.validate(JSON.parse(text)));
  if (again !== text) throw new Error('the saved record reads back different');
  return 'project';
}

// A project with a bit of everything: all control types, a normal course with
// bends and labels, a score course, a relay with two forks, every object type.
function richProject() {
  const p = C.newProject();
  Object.assign(p.event, { name: 'Kevätrastit', date: '2026-05-01', organizer: 'Seura' });
  Object.assign(p.map, { path: '/kartat/metsä.ocd', name: 'metsä.ocd', scale: 10000, opacity: 0.5 });
  const s = C.addControl(p, 'start', 0, 0);
  const ctl = [
    [1000, 2000],
    [3000, 2500],
    [4000, 500],
    [2000, -1500],
    [500, -800],
  ].map(([x, y]) => C.addControl(p, 'control', x, y));
  const f = C.addControl(p, 'finish', 200, 100);
  ctl[0].sym = { C: '1.1', D: '2.1', E: '8.1', F: '10.1', G: '11.1', H: '12.1', fText: '2x3' };
  ctl[1].desc = 'Kivi';
  p.allLabels[ctl[0].id] = [1.5, -2];
  const normal = C.addCourse(p, 'Pitkä');
  normal.legs = [s.id, ...ctl.map((c) => c.id), f.id];
  normal.bends[`${ctl[0].id}-${ctl[1].id}`] = [[2000, 3000]];
  normal.labels[ctl[2].id] = [0, 3];
  Object.assign(normal, { climb: 120, printScale: 7500, classes: 'H21, D21', runners: 40 });
  const score = C.addCourse(p, 'Pisteet');
  score.kind = 'score';
  score.legs = [s.id, ctl[3].id, ctl[4].id, f.id];
  const relay = C.addCourse(p, 'Viesti');
  relay.kind = 'relay';
  relay.legs = [s.id, f.id];
  const a = C.addFork(p, relay, 2);
  a.branches = [[ctl[0].id], [ctl[1].id]];
  const b = C.addFork(p, relay, 3);
  b.branches = [[ctl[2].id], [ctl[3].id, ctl[4].id], [ctl[4].id]];
  relay.relay = { legs: 3, teams: 6, first: 101 };
  const pts = {
    point: [[100, 100]],
    line: [
      [0, 0],
      [1000, 500],
      [2000, 0],
    ],
    area: [
      [0, 0],
      [1000, 0],
      [1000, 1000],
      [0, 1000],
    ],
    text: [[300, 300]],
    block: [[-2000, 2000]],
  };
  for (const [type, t] of Object.entries(V.TYPES)) {
    const props = { text: 'Huolto\nteksti', size: 4, bold: true, angle: 15, w: 0.5, outline: false, color: '#00ff00' };
    if (t.shape === 'block') props.courses = [normal.id];
    C.addObject(p, type, pts[t.shape], props);
  }
  return p;
}

function bases() {
  const list = [C.newProject(), richProject()];
  if (fs.existsSync(CORPUS)) {
    for (const f of fs.readdirSync(CORPUS).sort()) {
      try {
        list.push(JSON.parse(fs.readFileSync(path.join(CORPUS, f), 'utf8')));
      } catch {
        // Kept inputs that are not JSON seed the text mutations only.
      }
    }
  }
  return list;
}

function corpus() {
  return fs.existsSync(CORPUS)
    ? fs
        .readdirSync(CORPUS)
        .filter((f) => f.endsWith('.nevo'))
        .sort()
    : [];
}

const OPEN = Object.fromEntries(OPEN_FAULTS.map((f) => [f.file, f.reason]));

if (!M.isMainThread && M.workerData && M.workerData.fuzzName === 'project') {
  const list = bases();
  M.fuzzWorker(
    (r) => {
      const base = r.pick(list);
      let text;
      if (r.chance(0.8)) {
        text = serialize(M.mutateJson(base, r));
      } else {
        text = M.mutateText(serialize(base), r);
      }
      let bytes = Buffer.from(text, 'utf8');
      if (r.chance(0.1)) bytes = Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), bytes]);
      if (r.chance(0.1)) bytes = M.mutateBytes(bytes, r, { max: 2 });
      return { input: bytes, bytes, ext: '.nevo' };
    },
    check,
    (name) => fs.readFileSync(path.join(CORPUS, name))
  );
} else {
  const test = require('node:test');
  const assert = require('node:assert/strict');

  test('the rich project passes unchanged through save and open', () => {
    const p = richProject();
    const bytes = Buffer.from(serialize(p), 'utf8');
    assert.equal(check(bytes), 'project');
    assert.equal(serialize(C.validate(JSON.parse(bytes.toString('utf8')))), serialize(p));
  });

  test('the checker tells the allowed outcomes apart', () => {
    for (const [text, outcome] of [
      ['{"format":1', 'not json'],
      ['[]', 'refused'],
      ['{"format":1,"controls":[{"x":"120","y":0,"type":"control"}],"courses":[]}', 'refused'],
      ['\ufeff{"format":1,"controls":[],"courses":[]}', 'project'],
    ])
      assert.equal(check(Buffer.from(text, 'utf8')), outcome, text);
  });

  for (const name of corpus()) {
    test(`kept input ${name}: refused or usable, in time`, { todo: OPEN[name] }, async () => {
      const result = await M.fuzz({ script: __filename, name: 'project', corpus: name, hangMs: 3000 });
      assert.equal(result.failures.length, 0, M.report(result));
    });
  }

  test('mutated projects: refused with the documented messages or usable, no hang', { timeout: 600000 }, async (t) => {
    const result = await M.fuzz({ script: __filename, name: 'project', share: 0.2, hangMs: 5000 });
    t.diagnostic(M.summary(result));
    assert.ok(result.count > 0, 'no input was tried');
    assert.equal(result.failures.length, 0, M.report(result));
  });
}
