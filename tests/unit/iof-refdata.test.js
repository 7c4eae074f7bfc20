// IOF XML against the real schema and the course data written by other programs.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { DOMParser } = require('@xmldom/xmldom');
const { SKIP_REASON, refPath } = require('../support/refdata.js');
const N = require('../../web/course.js');

const xmllint = spawnSync('xmllint', ['--version']).status === 0;
const schemaSkip = SKIP_REASON || (xmllint ? false : 'xmllint puuttuu (libxml2-utils)');

// Reads the way the page does: a byte-order mark is dropped by the UTF-8 decoder.
function readDoc(file) {
  const text = new TextDecoder('utf-8').decode(fs.readFileSync(file));
  return new DOMParser().parseFromString(text, 'application/xml');
}

function validates(xml) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nevo-iof-'));
  const file = path.join(dir, 'radat.xml');
  try {
    fs.writeFileSync(file, xml);
    const run = spawnSync('xmllint', ['--noout', '--schema', refPath('iof', 'IOF.xsd'), file], { encoding: 'utf8' });
    return { ok: run.status === 0, output: run.stderr };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// Normal, score, forked and relay courses, with classes, runners, odd names and a short course.
function fullProject() {
  const p = N.newProject();
  p.event = { name: 'Kansallinen & "yö"', date: '2026-01-02', organizer: 'Nevon Rasti' };
  p.map.scale = 10000;
  const s = N.addControl(p, 'start', 100, 200);
  const cs = [];
  for (let i = 0; i < 6; i++) cs.push(N.addControl(p, 'control', 1000 + i * 700, (i % 2) * 900 - 300));
  const f = N.addControl(p, 'finish', 5000, 5000);
  N.addControl(p, 'control', -2500, 12345).code = 'A<1>';

  const normal = Object.assign(N.addCourse(p, 'Lyhyt'), { classes: 'H21, D21', runners: 12.5, climb: 35 });
  normal.legs.push(s.id, cs[0].id, cs[1].id, cs[0].id, f.id);
  Object.assign(N.addCourse(p, 'Pisteet'), { kind: 'score', classes: 'H12' }).legs.push(s.id, cs[2].id, cs[3].id, f.id);

  const forked = Object.assign(N.addCourse(p, 'Pitkä'), { classes: 'H35', runners: 40 });
  forked.legs.push(s.id, cs[0].id, f.id);
  const fk = N.addFork(p, forked, 3);
  fk.branches[0].push(cs[1].id, cs[2].id);
  fk.branches[1].push(cs[3].id);
  const relay = Object.assign(N.addCourse(p, 'Viesti'), {
    kind: 'relay',
    classes: 'H-viesti',
    relay: { legs: 3, teams: 8, first: 201 },
  });
  relay.legs.push(s.id, cs[4].id, f.id);
  const r1 = N.addFork(p, relay, 3);
  r1.branches.forEach((b, i) => b.push(cs[i].id));
  const r2 = N.addFork(p, relay, 3);
  r2.branches.forEach((b, i) => b.push(cs[i + 3].id));
  // Only a start: not exported.
  Object.assign(N.addCourse(p, 'Kesken'), { classes: 'H10' }).legs.push(s.id);
  return p;
}

test(
  'an export with normal, score, forked and relay courses validates against the IOF schema',
  { skip: schemaSkip },
  () => {
    const xml = N.iofXml(fullProject(), new Date(Date.UTC(2026, 0, 2, 3, 4, 5, 6)));
    // The fork of three branches, one of them empty, still yields three named variations.
    assert.match(xml, /<Name>Pitkä C<\/Name>/);
    assert.equal((xml.match(/<TeamCourseAssignment>/g) || []).length, 8);
    // The event's date and organiser and the score points are in, and still valid.
    assert.match(
      xml,
      /<StartTime><Date>2026-01-02<\/Date><\/StartTime><Organiser><Name>Nevon Rasti<\/Name><\/Organiser>/
    );
    assert.match(xml, /<Score>\d+<\/Score>/);
    const result = validates(xml);
    assert.ok(result.ok, result.output);
  }
);

test(
  'score points of their own, whole or not, and zero, are the Score of each control and still valid',
  { skip: schemaSkip },
  () => {
    const p = N.newProject();
    const s = N.addControl(p, 'start', 0, 0);
    const cs = [7, 2.5, 0].map((points, i) => Object.assign(N.addControl(p, 'control', 1000 * (i + 1), 0), { points }));
    const f = N.addControl(p, 'finish', 5000, 0);
    // One control without points of its own: the tens of its code.
    const plain = N.addControl(p, 'control', 4000, 500);
    Object.assign(N.addCourse(p, 'Pisteet'), { kind: 'score' }).legs.push(s.id, ...cs.map((c) => c.id), plain.id, f.id);
    // What a file read back holds: points out of range are not the control's own.
    const q = N.parseProject(
      JSON.stringify(Object.assign(p, { controls: p.controls.map((c) => (c === plain ? { ...c, points: -4 } : c)) }))
    );
    const xml = N.iofXml(q);
    const scores = [...xml.matchAll(/<Control>([^<]+)<\/Control><Score>([^<]+)<\/Score>/g)].map((m) => [m[1], m[2]]);
    assert.deepEqual(scores, [
      ['31', '7'],
      ['32', '2.5'],
      ['33', '0'],
      ['34', '3'],
    ]);
    const result = validates(xml);
    assert.ok(result.ok, result.output);
  }
);

test('the schema check itself refuses a broken document', { skip: schemaSkip }, () => {
  const xml = N.iofXml(fullProject()).replace('<Length>', '<Pituus>').replace('</Length>', '</Pituus>');
  assert.equal(validates(xml).ok, false);
});

test('an empty project exports a valid document', { skip: schemaSkip }, () => {
  const result = validates(N.iofXml(N.newProject()));
  assert.ok(result.ok, result.output);
});

// Counts made by reading each file: controls with a map position and a known type are added,
// the others skipped; course controls naming a skipped control are skipped too.
const EXAMPLES = [
  // 8 controls, 2 courses of 10 course controls; classes by course name (and family).
  [
    'iofexample_CourseData_Individual_Step2.xml',
    { controls: 8, courses: 2, skipped: 0 },
    { A: 'Men Open, Women Open', B: 'Men Open, Women Open' },
  ],
  // The same courses; competitors are assigned, classes are not.
  ['iofexample_CourseData_Individual_Step4.xml', { controls: 8, courses: 2, skipped: 0 }, { A: '', B: '' }],
  // Classes assigned by course family only, which the import passes over.
  ['iofexample_CourseData_Relay_Step2.xml', { controls: 7, courses: 3, skipped: 0 }, { A: '', B: '', C: '' }],
  ['iofexample_CourseData_Relay_Step4.xml', { controls: 7, courses: 3, skipped: 0 }, { A: '', B: '', C: '' }],
  // Geographic positions only: all 3 controls skipped, and so the 3 course controls.
  ['mapper_iof-3.0-course.xml', { controls: 0, courses: 1, skipped: 6 }, { 'Test course': '' }],
  // 43 controls of which 3 are crossing points; one course control names a crossing point.
  [
    'purplepen_mapexchange1_expected_v3.xml',
    { controls: 40, courses: 3, skipped: 4 },
    { 'Course 2': '', 'Course 4G': '', 'Course 5': 'M20, F20' },
  ],
];

for (const [file, counts, classes] of EXAMPLES) {
  test(`imports ${file}`, { skip: SKIP_REASON }, () => {
    const p = N.newProject();
    assert.deepEqual(N.importIof(p, readDoc(refPath('iof', file))), counts);
    assert.deepEqual(Object.fromEntries(p.courses.map((c) => [c.name, c.classes])), classes);
    // Whatever was read is a project the model accepts and can write again.
    const again = N.validate(JSON.parse(JSON.stringify(p)));
    assert.deepEqual(again, p);
    if (xmllint) assert.ok(validates(N.iofXml(p)).ok);
  });
}

test('positions and types of a real file arrive in map units', { skip: SKIP_REASON }, () => {
  const p = N.newProject();
  N.importIof(p, readDoc(refPath('iof', 'purplepen_mapexchange1_expected_v3.xml')));
  const xchg = p.controls.find((c) => c.code === 'XCHG1');
  assert.deepEqual([xchg.type, xchg.x, xchg.y], ['start', 11560, -1180]);
  assert.equal(
    p.controls.some((c) => c.code.startsWith('CROSS')),
    false
  );
  const c5 = p.courses.find((c) => c.name === 'Course 5');
  assert.equal(p.controls.find((c) => c.id === c5.legs[c5.legs.indexOf(xchg.id) - 1]).code, '79');
  const ex = N.newProject();
  N.importIof(ex, readDoc(refPath('iof', 'iofexample_CourseData_Individual_Step2.xml')));
  assert.equal(ex.courses[0].climb, 95);
  assert.ok(ex.controls.every((c) => c.type === 'control'));
});
