// IOF XML read back by the program that wrote it: export, import into a new project, export
// again gives the same document; forks, relays, score courses, the event and the scale survive.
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

const NOW = new Date(Date.UTC(2026, 5, 6, 7, 8, 9, 10));
const parse = (text) => new DOMParser().parseFromString(text, 'application/xml');
const schemaSkip =
  SKIP_REASON || (spawnSync('xmllint', ['--version']).status === 0 ? false : 'xmllint puuttuu (libxml2-utils)');

// Start, finish and eight controls 31–38 spread over a 1:10000 map.
function base() {
  const p = N.newProject();
  p.map.scale = 10000;
  const c = {};
  c.S = N.addControl(p, 'start', 0, 0).id;
  for (let i = 0; i < 8; i++)
    c[31 + i] = N.addControl(p, 'control', 1500 + ((i * 3700) % 9000), 800 + ((i * 5300) % 7000)).id;
  c.F = N.addControl(p, 'finish', 9000, 200).id;
  return { p, c };
}

const PROJECTS = [
  [
    'normal',
    () => {
      const { p, c } = base();
      p.event = { name: 'Syysrastit', date: '2026-09-12', organizer: 'OK Nevo & co' };
      Object.assign(N.addCourse(p, 'Lyhyt'), { climb: 45, classes: 'H21, D21', runners: 30 }).legs.push(
        c.S,
        c[31],
        c[32],
        c[31],
        c.F
      );
      // No climb given: no Climb element, and 0 again after reading.
      N.addCourse(p, 'Rastiharjoitus').legs.push(c.S, c[33], c[34], c.F);
      return p;
    },
  ],
  [
    'forked',
    () => {
      const { p, c } = base();
      const course = Object.assign(N.addCourse(p, 'Pitkä'), { climb: 120, classes: 'H35', runners: 40 });
      course.legs.push(c.S, c[31], c.F);
      // Two forks: three branches, one of them empty, and two branches that share their last control.
      const a = N.addFork(p, course, 3);
      a.branches[0].push(c[32], c[33]);
      a.branches[1].push(c[34]);
      const b = N.addFork(p, course, 2);
      b.branches[0].push(c[35], c[37]);
      b.branches[1].push(c[36], c[37]);
      return p;
    },
  ],
  [
    'relay',
    () => {
      const { p, c } = base();
      const relay = Object.assign(N.addCourse(p, 'Viesti'), {
        kind: 'relay',
        classes: 'H-viesti, D-viesti',
        runners: 24,
        relay: { legs: 3, teams: 8, first: 201 },
      });
      relay.legs.push(c.S, c[38], c.F);
      const a = N.addFork(p, relay, 3);
      a.branches.forEach((br, i) => br.push(c[31 + i]));
      const b = N.addFork(p, relay, 3);
      b.branches.forEach((br, i) => br.push(c[34 + i]));
      // A relay without forks: every member runs the course itself.
      Object.assign(N.addCourse(p, 'Pikkuviesti'), { kind: 'relay', relay: { legs: 2, teams: 3, first: 1 } }).legs.push(
        c.S,
        c[37],
        c.F
      );
      return p;
    },
  ],
  [
    'score',
    () => {
      const { p, c } = base();
      p.controls.find((x) => x.id === c[35]).points = 7;
      p.controls.find((x) => x.id === c[36]).code = 'K1';
      Object.assign(N.addCourse(p, 'Pisteet'), { kind: 'score', classes: 'H12' }).legs.push(
        c.S,
        c[33],
        c[35],
        c[36],
        c.F
      );
      return p;
    },
  ],
];

// What a course means to a runner, with controls named by code. A control that every branch of a
// fork shares at its end may come back just outside the fork: the variations are the same.
function courseShape(p, course) {
  const code = (id) => p.controls.find((x) => x.id === id).code;
  return {
    name: course.name,
    kind: course.kind,
    climb: course.climb,
    classes: course.classes,
    runners: course.runners,
    forks: course.forks.map((f) => f.branches.length),
    variations: N.variationCodes(course).map((v) => [v, N.variation(course, v).legs.map(code)]),
    relay: course.kind === 'relay' ? course.relay : null,
  };
}

for (const [kind, make] of PROJECTS) {
  test(`a ${kind} project: export, import into a new project and export again give the same document`, () => {
    const p = make();
    const first = N.iofXml(p, NOW);
    const q = N.newProject();
    const result = N.importIof(q, parse(first));
    assert.deepEqual(result, { controls: p.controls.length, courses: p.courses.length, skipped: 0 });
    assert.equal(N.iofXml(q, NOW), first);
    assert.equal(q.map.scale, p.map.scale);
    assert.deepEqual(q.event, p.event.name ? p.event : { name: 'Rata', date: '', organizer: '' });
    assert.deepEqual(
      q.courses.map((x) => courseShape(q, x)),
      p.courses.map((x) => courseShape(p, x))
    );
    // The lengths a setter reads in the program are those of the original.
    assert.deepEqual(
      q.courses.map((x) => N.courseLength(q, x)),
      p.courses.map((x) => N.courseLength(p, x))
    );
    // What was read is a project the model accepts as it stands.
    assert.deepEqual(N.validate(JSON.parse(JSON.stringify(q))), q);
  });
}

test('what a round trip adds to the document: event date, organiser, score points, and no climb when not given', () => {
  const normal = N.iofXml(PROJECTS[0][1](), NOW);
  assert.match(
    normal,
    /<Event><Name>Syysrastit<\/Name><StartTime><Date>2026-09-12<\/Date><\/StartTime><Organiser><Name>OK Nevo &amp; co<\/Name><\/Organiser><\/Event>/
  );
  assert.match(normal, /<Name>Rastiharjoitus<\/Name><Length>\d+<\/Length>\n/);
  const score = N.iofXml(PROJECTS[3][1](), NOW);
  // Points: the tens of a numeric code, the control's own points, 1 for any other code.
  assert.deepEqual(
    score
      .split('\n')
      .filter((l) => l.includes('<CourseControl'))
      .map((l) => (/<Score>([^<]*)</.exec(l) || [null, '-'])[1]),
    ['-', '3', '7', '1', '-']
  );
  // A date that is not year-month-day would break the document and is left out.
  const p = N.newProject();
  p.event.date = '12.9.2026';
  assert.doesNotMatch(N.iofXml(p, NOW), /StartTime/);
});

test('import keeps the event of the project and fills in only what it lacks', () => {
  const doc = parse(N.iofXml(PROJECTS[0][1](), NOW));
  const p = N.newProject();
  p.event.name = 'Oma kisa';
  N.importIof(p, doc);
  assert.deepEqual(p.event, { name: 'Oma kisa', date: '2026-09-12', organizer: 'OK Nevo & co' });
});

test('a project with a map of another scale keeps its scale, and distances in the terrain hold', () => {
  const src = PROJECTS[0][1]();
  const doc = parse(N.iofXml(src, NOW));
  for (const [what, setup] of [
    ['a map', (p) => Object.assign(p.map, { name: 'kartta.ocd', scale: 15000 })],
    ['controls', (p) => Object.assign(N.addControl(p, 'control', 0, 0), { code: '99' }) && (p.map.scale = 15000)],
  ]) {
    const p = N.newProject();
    setup(p);
    N.importIof(p, doc);
    assert.equal(p.map.scale, 15000, what);
    const lengths = p.courses.map((x) => N.courseLength(p, x));
    src.courses.forEach((x, i) =>
      assert.ok(Math.abs(lengths[i] - N.courseLength(src, x)) < 1, `${what}: ${lengths[i]}`)
    );
  }
});

test('a forked course whose name ends in a space comes back forked under the trimmed name', () => {
  const p = PROJECTS[1][1]();
  p.courses[0].name = 'Pitkä ';
  const q = N.newProject();
  N.importIof(q, parse(N.iofXml(p, NOW)));
  assert.deepEqual(
    q.courses.map((x) => [x.name, x.forks.length, N.variationCodes(x).length]),
    [['Pitkä', 2, 6]]
  );
});

test('a family that is not one forked course comes back as one plain course per member', () => {
  const xml = N.iofXml(PROJECTS[1][1](), NOW);
  for (const [what, edit] of [
    // Another program's names for the variations.
    [
      'names without codes',
      (t) =>
        t
          .replace(/<Name>Pitkä ([A-C]+)<\/Name>/g, '<Name>Pitkä $1$1</Name>')
          .replace('<Name>Pitkä AAAA</Name>', '<Name>Pitkä 1</Name>'),
    ],
    // A variation missing: the rest is not every combination of the forks.
    ['a variation missing', (t) => t.replace(/ {4}<Course><Name>Pitkä CB<\/Name>[\s\S]*?<\/Course>\n/, '')],
    // One member, named as if it had a thousand forks of one branch each.
    [
      'a code too long for forks',
      (t) =>
        t
          .replace(/ {4}<Course><Name>Pitkä (?!AA<)[\s\S]*<\/Course>\n/, '')
          .replace('<Name>Pitkä AA</Name>', `<Name>Pitkä ${'A'.repeat(1000)}</Name>`),
    ],
    // A member whose run is not what the others imply.
    [
      'a run that does not fit',
      (t) => t.replace(/(<Name>Pitkä BB<\/Name>[\s\S]*?<Control>)3\d(<\/Control>)/, '$1S1$2'),
    ],
  ]) {
    const changed = edit(xml);
    assert.notEqual(changed, xml, what);
    const members = (changed.match(/<CourseFamily>Pitkä<\/CourseFamily><Length>/g) || []).length;
    const q = N.newProject();
    assert.equal(N.importIof(q, parse(changed)).courses, members, what);
    assert.ok(
      q.courses.every((x) => x.forks.length === 0),
      what
    );
  }
});

test('every round-tripped document still validates against the IOF schema', { skip: schemaSkip }, () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nevo-iof-'));
  try {
    for (const [kind, make] of PROJECTS) {
      const q = N.newProject();
      N.importIof(q, parse(N.iofXml(make(), NOW)));
      const file = path.join(dir, kind + '.xml');
      fs.writeFileSync(file, N.iofXml(q, NOW));
      const run = spawnSync('xmllint', ['--noout', '--schema', refPath('iof', 'IOF.xsd'), file], { encoding: 'utf8' });
      assert.equal(run.status, 0, kind + ': ' + run.stderr);
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
