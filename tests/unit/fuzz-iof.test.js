// Damaged IOF XML course data, read as the page reads it: the text looked at
// for a document type declaration, parsed as XML, then added to the open
// project. Allowed: a refused declaration, text that does not parse, the
// import's own message with the project unchanged, or an import whose counts
// add up and whose project still saves and reads back to the same text. Not
// allowed: any other exception, or a hang.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { DOMParser, XMLSerializer } = require('@xmldom/xmldom');
const C = require('../../web/course.js');
const { HAVE_REFDATA, refPath } = require('../support/refdata.js');
const M = require('../support/mutate.js');

const NO_COURSE_DATA = 'Tiedostossa ei ole IOF XML 3.0 -ratatietoja.';
const DOCTYPE = 'Tiedostoa ei tuotu: siinä on DOCTYPE-määrittely, jota IOF XML -tiedostoissa ei ole.';
const OWN = path.join(__dirname, '..', 'fixtures', 'iof');
const CORPUS = path.join(__dirname, '..', 'fixtures', 'fuzz', 'iof');
const serialize = (p) => JSON.stringify(p, null, 1);

// The library reports what a browser would answer with a parser-error document
// by throwing; its warnings (for example an unquoted attribute) are let through
// so that more documents reach the import.
function parse(text) {
  return new DOMParser({ onError: () => {} }).parseFromString(text, 'application/xml');
}

// The open project the file is imported into: some codes that files use too.
function openProject() {
  const p = C.newProject();
  p.map.scale = 10000;
  for (const [type, code, x, y] of [
    ['start', 'S1', 0, 0],
    ['control', '31', 1000, 1000],
    ['control', '101', 2000, 0],
    ['finish', 'F1', 0, 500],
  ]) {
    C.addControl(p, type, x, y).code = code;
  }
  const c = C.addCourse(p, 'Vanha');
  c.legs = p.controls.map((k) => k.id);
  return p;
}

// An export of our own with forks, a relay and classes, to read back in.
function ownExport() {
  const p = openProject();
  const ids = p.controls.map((c) => c.id);
  const extra = C.addControl(p, 'control', 3000, -2000);
  const relay = C.addCourse(p, 'Viesti');
  Object.assign(relay, { kind: 'relay', classes: 'H21, D21', runners: 12 });
  relay.legs = [ids[0], ids[3]];
  C.addFork(p, relay, 2).branches = [[ids[1]], [extra.id]];
  p.courses[0].classes = 'H35';
  return C.iofXml(p, new Date(0));
}

function check(bytes) {
  // As the page reads a picked file: UTF-8, a leading byte-order mark dropped.
  const text = new TextDecoder('utf-8').decode(bytes);
  let doc;
  try {
    C.checkIofText(text);
  } catch (e) {
    if (e instanceof Error && e.message === DOCTYPE) return 'doctype';
    throw e;
  }
  try {
    doc = parse(text);
  } catch (e) {
    if (e && e.name === 'ParseError') return 'not xml';
    throw e;
  }
  const p = openProject();
  const before = serialize(p);
  let counts;
  try {
    counts = C.importIof(p, doc);
  } catch (e) {
    if (e instanceof Error && e.message === NO_COURSE_DATA) {
      if (serialize(p) !== before) throw new Error('a refused import changed the project');
      return 'no course data';
    }
    throw e;
  }
  const old = JSON.parse(before);
  const added = p.controls.length - old.controls.length;
  if (counts.controls !== added) throw new Error(`${counts.controls} controls reported, ${added} added`);
  if (!(Number.isInteger(counts.skipped) && counts.skipped >= 0)) throw new Error(`skipped ${counts.skipped}`);
  if (!(counts.courses <= p.courses.length - old.courses.length)) throw new Error(`courses ${counts.courses}`);
  const ids = new Set(p.controls.map((c) => c.id));
  const known = OPEN_FAULTS.find((f) => f.matches(p));
  if (known && !(M.workerData && M.workerData.corpus)) return 'known: ' + known.name;
  for (const c of p.controls) {
    if (!Number.isInteger(c.x) || !Number.isInteger(c.y)) throw new Error(`control ${c.code} at ${c.x}, ${c.y}`);
  }
  for (const course of p.courses) {
    // A rebuilt forked course holds its own forks in its run, and controls in their branches.
    const forks = new Set(course.forks.map((f) => f.id));
    const sound =
      course.legs.every((id) => ids.has(id) || forks.has(id)) &&
      course.forks.every((f) => f.branches.every((b) => b.every((id) => ids.has(id))));
    if (!sound) throw new Error(`course ${course.name} names a missing control`);
  }
  const text2 = serialize(p);
  if (serialize(C.validate(JSON.parse(text2))) !== text2)
    throw new Error('the project reads back different after the import');
  return 'imported';
}

function bases() {
  const list = [ownExport()];
  const read = (file) => new TextDecoder('utf-8').decode(fs.readFileSync(file));
  for (const f of fs.readdirSync(OWN).filter((f) => f.endsWith('.xml'))) list.push(read(path.join(OWN, f)));
  if (HAVE_REFDATA) {
    const dir = refPath('iof');
    for (const f of fs.readdirSync(dir).filter((f) => f.endsWith('.xml'))) list.push(read(path.join(dir, f)));
  }
  return list;
}

function corpus() {
  return fs.existsSync(CORPUS)
    ? fs
        .readdirSync(CORPUS)
        .filter((f) => f.endsWith('.xml'))
        .sort()
    : [];
}

// Faults found here and still open in the module that owns them, each with the
// kept input that shows it. The fuzz loop counts imports that match one as
// known, so that it keeps looking for new faults meanwhile; when the owner
// fixes one, its kept input passes and the entry is taken out.
// (None open now. Once here: positions that overflowed map units; its kept
// input stays.)
const OPEN_FAULTS = [];
const OPEN = Object.fromEntries(OPEN_FAULTS.map((f) => [f.file, f.reason]));

if (!M.isMainThread && M.workerData && M.workerData.fuzzName === 'iof') {
  const list = bases();
  M.fuzzWorker(
    (r) => {
      let text = r.pick(list);
      if (r.chance(0.85)) text = new XMLSerializer().serializeToString(M.mutateXml(parse(text), r));
      if (r.chance(0.3)) text = M.mutateText(text, r);
      const bytes = Buffer.from(text, 'utf8');
      return { input: bytes, bytes, ext: '.xml' };
    },
    check,
    (name) => fs.readFileSync(path.join(CORPUS, name))
  );
} else {
  const test = require('node:test');
  const assert = require('node:assert/strict');

  test('the checker tells the allowed outcomes apart', () => {
    for (const [text, outcome] of [
      ['<a><b></a>', 'not xml'],
      ['<CourseData/>', 'no course data'],
      ['<!-- x --><!DOCTYPE CourseData [<!ENTITY a "b">]><CourseData/>', 'doctype'],
      [ownExport(), 'imported'],
    ])
      assert.equal(check(Buffer.from(text, 'utf8')), outcome, text.slice(0, 40));
  });

  for (const name of corpus()) {
    test(`kept input ${name}: refused or imported whole, in time`, { todo: OPEN[name] }, async () => {
      const result = await M.fuzz({ script: __filename, name: 'iof', corpus: name, hangMs: 3000 });
      assert.equal(result.failures.length, 0, M.report(result));
    });
  }

  test('mutated IOF files: not XML, no course data, or a sound import; no hang', { timeout: 600000 }, async (t) => {
    const result = await M.fuzz({ script: __filename, name: 'iof', share: 0.2, hangMs: 5000 });
    t.diagnostic(M.summary(result));
    assert.ok(result.count > 0, 'no input was tried');
    assert.equal(result.failures.length, 0, M.report(result));
  });
}
