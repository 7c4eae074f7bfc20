// IOF XML 3.0 course data: the exported text and reading documents back into a project.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { DOMParser } = require('@xmldom/xmldom');
const N = require('../../web/course.js');

const NO_COURSE_DATA = 'Tiedostossa ei ole IOF XML 3.0 -ratatietoja.';
const NOW = new Date(Date.UTC(2026, 4, 1, 8, 30, 5, 7));

const parse = (text) => new DOMParser().parseFromString(text, 'application/xml');
const fixture = (name) => parse(fs.readFileSync(path.join(__dirname, '..', 'fixtures', 'iof', name), 'utf8'));

// Controls given as [type, code, x, y] in map units.
function project(list, scale = 10000) {
  const p = N.newProject();
  p.map.scale = scale;
  const ids = {};
  for (const [type, code, x, y] of list) {
    const c = N.addControl(p, type, x, y);
    c.code = code;
    ids[code] = c.id;
  }
  return { p, ids };
}

const lines = (xml, re) => xml.split('\n').filter((l) => re.test(l));

test('a small project exports exactly this document', () => {
  const { p, ids } = project([
    ['start', 'S1', 0, 0],
    ['control', '31', 30000, 40000],
    ['finish', 'F1', 30000, 0],
    ['control', '32', -5, 12345],
  ]);
  p.event.name = 'Kevät & "yö" <1>';
  const c = Object.assign(N.addCourse(p, 'Lyhyt'), { climb: 12.5, runners: 7.5, classes: 'H21, ,D21 ' });
  c.legs.push(ids.S1, ids['31'], ids.F1);
  assert.equal(
    N.iofXml(p, NOW),
    [
      '<?xml version="1.0" encoding="UTF-8"?>',
      '<CourseData xmlns="http://www.orienteering.org/datastandard/3.0" iofVersion="3.0" createTime="2026-05-01T08:30:05.007Z" creator="Nevo">',
      '  <Event><Name>Kevät &amp; &quot;yö&quot; &lt;1&gt;</Name></Event>',
      '  <RaceCourseData>',
      '    <Map><Scale>10000</Scale><MapPositionTopLeft x="-0.05" y="400.00" unit="mm"/><MapPositionBottomRight x="300.00" y="0.00" unit="mm"/></Map>',
      '    <Control type="Start"><Id>S1</Id><MapPosition x="0.00" y="0.00" unit="mm"/></Control>',
      '    <Control type="Control"><Id>31</Id><MapPosition x="300.00" y="400.00" unit="mm"/></Control>',
      '    <Control type="Finish"><Id>F1</Id><MapPosition x="300.00" y="0.00" unit="mm"/></Control>',
      '    <Control type="Control"><Id>32</Id><MapPosition x="-0.05" y="123.45" unit="mm"/></Control>',
      '    <Course><Name>Lyhyt</Name><Length>9000</Length><Climb>13</Climb>',
      '      <CourseControl type="Start"><Control>S1</Control></CourseControl>',
      '      <CourseControl type="Control"><Control>31</Control><LegLength>5000</LegLength></CourseControl>',
      '      <CourseControl type="Finish"><Control>F1</Control><LegLength>4000</LegLength></CourseControl>',
      '    </Course>',
      '    <ClassCourseAssignment numberOfCompetitors="8"><ClassName>H21</ClassName><CourseName>Lyhyt</CourseName></ClassCourseAssignment>',
      '    <ClassCourseAssignment numberOfCompetitors="8"><ClassName>D21</ClassName><CourseName>Lyhyt</CourseName></ClassCourseAssignment>',
      '  </RaceCourseData>',
      '</CourseData>',
      '',
    ].join('\n')
  );
});

test('an empty project exports a zero map rectangle, the default event name and no courses', () => {
  const p = N.newProject();
  N.addCourse(p);
  const xml = N.iofXml(p, NOW);
  assert.match(xml, /<Event><Name>Rata<\/Name><\/Event>/);
  assert.match(
    xml,
    /<Map><Scale>15000<\/Scale><MapPositionTopLeft x="0.00" y="0.00" unit="mm"\/><MapPositionBottomRight x="0.00" y="0.00" unit="mm"\/><\/Map>/
  );
  assert.deepEqual(lines(xml, /<Course[ >]|<Control |Assignment/), []);
  assert.ok(xml.endsWith('</CourseData>\n'));
});

test('millimetres carry exactly two decimals and whole numbers round halves upwards', () => {
  for (const [x, y, tx, ty] of [
    [12345, -678, '123.45', '-6.78'],
    [-5, 100, '-0.05', '1.00'],
    [-100, 7, '-1.00', '0.07'],
    [0.5, -0.5, '0.01', '0.00'],
  ]) {
    const { p } = project([['control', '31', 0, 0]]);
    p.controls[0].x = x;
    p.controls[0].y = y;
    assert.match(N.iofXml(p, NOW), new RegExp(`<Id>31</Id><MapPosition x="${tx}" y="${ty}" unit="mm"/>`), `${x}, ${y}`);
  }
  // A leg of 2.5 m and a climb of 2.5 both become 3; −2.5 climb becomes −2; a climb not given
  // (0 or none) writes no Climb at all.
  for (const [climb, written] of [
    [2.5, '<Climb>3</Climb>'],
    [-2.5, '<Climb>-2</Climb>'],
    ['', ''],
    [undefined, ''],
    [0, ''],
  ]) {
    const { p, ids } = project([
      ['start', 'S1', 0, 0],
      ['finish', 'F1', 25, 0],
    ]);
    Object.assign(N.addCourse(p), { climb }).legs.push(ids.S1, ids.F1);
    const xml = N.iofXml(p, NOW);
    assert.match(xml, new RegExp(`<Length>3</Length>${written}\n`), String(climb));
    assert.match(xml, /<Control>F1<\/Control><LegLength>3<\/LegLength>/);
  }
});

test('the creation time defaults to now', () => {
  const before = Date.now();
  const stamp = /createTime="([^"]+)"/.exec(N.iofXml(N.newProject()))[1];
  assert.match(stamp, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  assert.ok(Date.parse(stamp) >= before - 1 && Date.parse(stamp) <= Date.now());
});

test('courses with fewer than two controls are left out together with their classes', () => {
  const { p, ids } = project([
    ['start', 'S1', 0, 0],
    ['finish', 'F1', 100, 0],
  ]);
  Object.assign(N.addCourse(p, 'Vain lähtö'), { classes: 'H10', kind: 'relay' }).legs.push(ids.S1);
  Object.assign(N.addCourse(p, 'Tyhjä'), { classes: 'H12' });
  const ok = Object.assign(N.addCourse(p, 'Kunnon'), { classes: 'H14' });
  ok.legs.push(ids.S1, ids.F1);
  const xml = N.iofXml(p, NOW);
  assert.deepEqual(lines(xml, /<Name>/).length, 2);
  assert.match(xml, /<Course><Name>Kunnon<\/Name>/);
  assert.deepEqual(lines(xml, /ClassCourseAssignment/), [
    '    <ClassCourseAssignment><ClassName>H14</ClassName><CourseName>Kunnon</CourseName></ClassCourseAssignment>',
  ]);
  assert.deepEqual(lines(xml, /Team/), []);
});

test('a forked course exports one course per variation under its family', () => {
  const { p, ids } = project([
    ['start', 'S1', 0, 0],
    ['control', '31', 1000, 0],
    ['control', '32', 0, 1000],
    ['finish', 'F1', 1000, 1000],
  ]);
  const c = Object.assign(N.addCourse(p, 'Pitkä'), { classes: 'H21', runners: 30 });
  c.legs.push(ids.S1, ids.F1);
  const fork = N.addFork(p, c);
  fork.branches[0].push(ids['31']);
  fork.branches[1].push(ids['32']);
  const xml = N.iofXml(p, NOW);
  assert.deepEqual(lines(xml, /<Course>/), [
    '    <Course><Name>Pitkä A</Name><CourseFamily>Pitkä</CourseFamily><Length>200</Length>',
    '    <Course><Name>Pitkä B</Name><CourseFamily>Pitkä</CourseFamily><Length>200</Length>',
  ]);
  assert.deepEqual(
    lines(xml, /<Control>3\d</).map((l) => /<Control>(\d+)/.exec(l)[1]),
    ['31', '32']
  );
  assert.deepEqual(lines(xml, /ClassCourseAssignment/), [
    '    <ClassCourseAssignment numberOfCompetitors="30"><ClassName>H21</ClassName><CourseFamily>Pitkä</CourseFamily></ClassCourseAssignment>',
  ]);
});

test('a score course exports length 0 and no leg lengths', () => {
  const { p, ids } = project([
    ['start', 'S1', 0, 0],
    ['control', '31', 5000, 0],
    ['finish', 'F1', 0, 5000],
  ]);
  Object.assign(N.addCourse(p, 'Pisteet'), { kind: 'score' }).legs.push(ids.S1, ids['31'], ids.F1);
  const xml = N.iofXml(p, NOW);
  assert.match(xml, /<Name>Pisteet<\/Name><Length>0<\/Length>/);
  assert.equal(lines(xml, /<CourseControl/).length, 3);
  assert.doesNotMatch(xml, /LegLength/);
});

test('a relay exports one team assignment per team with a member per leg', () => {
  const { p, ids } = project([
    ['start', 'S1', 0, 0],
    ['control', '31', 1000, 0],
    ['control', '32', 0, 1000],
    ['finish', 'F1', 1000, 1000],
  ]);
  const c = Object.assign(N.addCourse(p, 'Viesti'), {
    kind: 'relay',
    classes: 'H, D',
    relay: { legs: 3, teams: 10, first: 101 },
  });
  c.legs.push(ids.S1, ids.F1);
  const fork = N.addFork(p, c);
  fork.branches[0].push(ids['31']);
  fork.branches[1].push(ids['32']);
  const xml = N.iofXml(p, NOW);
  const teams = lines(xml, /<TeamCourseAssignment>/);
  assert.equal(teams.length, 10);
  assert.equal(teams[0], '    <TeamCourseAssignment><BibNumber>101</BibNumber><ClassName>H</ClassName>');
  assert.match(teams[9], /<BibNumber>110</);
  assert.equal(lines(xml, /<TeamMemberCourseAssignment>/).length, 30);
  assert.equal(lines(xml, /<\/TeamCourseAssignment>/).length, 10);
  const all = xml.split('\n');
  const at = all.findIndex((l) => l.includes('<BibNumber>102</BibNumber>'));
  assert.deepEqual(all.slice(at + 1, at + 5), [
    '      <TeamMemberCourseAssignment><Leg>1</Leg><CourseName>Viesti B</CourseName></TeamMemberCourseAssignment>',
    '      <TeamMemberCourseAssignment><Leg>2</Leg><CourseName>Viesti A</CourseName></TeamMemberCourseAssignment>',
    '      <TeamMemberCourseAssignment><Leg>3</Leg><CourseName>Viesti B</CourseName></TeamMemberCourseAssignment>',
    '    </TeamCourseAssignment>',
  ]);
  // Without a class the team has no class name; without forks every member runs the course itself.
  c.classes = '';
  N.removeFork(c, fork.id);
  c.legs.splice(1, 0, ids['31']);
  const plain = N.iofXml(p, NOW);
  assert.equal(lines(plain, /<TeamCourseAssignment>/)[0], '    <TeamCourseAssignment><BibNumber>101</BibNumber>');
  assert.equal(lines(plain, /<CourseName>Viesti<\/CourseName>/).length, 30);
});

test('import reads controls, courses and class assignments written by another program', () => {
  const p = N.newProject();
  N.addCourse(p, 'Oma');
  const result = N.importIof(p, fixture('other-tool.xml'));
  assert.deepEqual(result, { controls: 4, courses: 2, skipped: 6 });
  const control = (code) => p.controls.find((c) => c.code === code);
  assert.deepEqual(
    p.controls.map((c) => [c.type, c.code, c.x, c.y]),
    [
      ['start', 'S1', 13, -12],
      ['control', '41', 5000, 6000],
      ['control', '42', 7000, 2000],
      ['finish', 'F1', 9000, 0],
    ]
  );
  assert.deepEqual(control('41').sym, {});
  const [own, first, unnamed, second] = p.courses;
  assert.equal(own.name, 'Oma');
  const codes = (c) => c.legs.map((id) => p.controls.find((x) => x.id === id).code);
  assert.deepEqual(
    [first.name, first.climb, codes(first), first.classes, first.runners],
    ['Pitkä', 35, ['S1', '41', '42', 'F1'], '', 0]
  );
  assert.deepEqual([unnamed.name, unnamed.climb, codes(unnamed), unnamed.classes], ['Rata 3', 0, ['S1', 'F1'], '']);
  // Class assignments reach the later course of a repeated name, the one remembered by name.
  assert.deepEqual(
    [second.name, codes(second), second.classes, second.runners],
    ['Pitkä', ['S1', '42'], 'H21, H35', 12]
  );
  assert.equal(p.nextId, Math.max(...p.controls.map((c) => c.id), ...p.courses.map((c) => c.id)) + 1);
});

test('import keeps existing controls and uses them, and a second import repeats the courses', () => {
  const { p } = project([
    ['finish', '41', 1, 2],
    ['control', '41', 3, 4],
    ['start', 'S1', 5, 6],
  ]);
  const first = N.importIof(p, fixture('other-tool.xml'));
  assert.deepEqual(first, { controls: 2, courses: 2, skipped: 6 });
  // The later of two controls sharing a code wins the lookup; neither one moves.
  const pitka = p.courses.find((c) => c.name === 'Pitkä');
  assert.deepEqual(pitka.legs.slice(0, 2), [p.controls[2].id, p.controls[1].id]);
  assert.deepEqual(
    p.controls.slice(0, 3).map((c) => [c.type, c.x, c.y]),
    [
      ['finish', 1, 2],
      ['control', 3, 4],
      ['start', 5, 6],
    ]
  );
  const again = N.importIof(p, fixture('other-tool.xml'));
  assert.deepEqual(again, { controls: 0, courses: 2, skipped: 6 });
  assert.equal(p.controls.length, 5);
  assert.deepEqual(
    p.courses.map((c) => c.name),
    ['Pitkä', 'Rata 2', 'Pitkä', 'Pitkä', 'Rata 5', 'Pitkä']
  );
});

test('a document without course data is refused and changes nothing', () => {
  for (const [what, doc] of [
    ['another IOF document', fixture('no-course-data.xml')],
    ['not a document', null],
    ['a plain record', {}],
  ]) {
    const p = N.newProject();
    N.addControl(p, 'start', 0, 0);
    const before = JSON.stringify(p);
    assert.throws(() => N.importIof(p, doc), { message: NO_COURSE_DATA }, what);
    assert.equal(JSON.stringify(p), before, what);
  }
});

test('an exported project reads back with its controls, its forked course whole and its classes', () => {
  const { p, ids } = project([
    ['start', 'S1', -150, 250],
    ['control', '31', 12345, -678],
    ['control', '32', 500, 500],
    ['finish', 'F1', 1000, 0],
  ]);
  p.controls[2].code = 'A&<B>';
  const c = Object.assign(N.addCourse(p, 'Pitkä "A"'), { climb: 40, classes: 'H21', runners: 9 });
  c.legs.push(ids.S1, ids['31'], ids.F1);
  const fork = N.addFork(p, c);
  fork.branches[0].push(ids['32']);
  fork.branches[1].push(ids['31']);
  const normal = Object.assign(N.addCourse(p, 'Lyhyt'), { classes: 'D21, D35', runners: 4 });
  normal.legs.push(ids.S1, ids['32'], ids.F1);

  const q = N.newProject();
  const result = N.importIof(q, parse(N.iofXml(p, NOW)));
  assert.deepEqual(result, { controls: 4, courses: 2, skipped: 0 });
  assert.deepEqual(
    q.controls.map((x) => [x.type, x.code, x.x, x.y]),
    p.controls.map((x) => [x.type, x.code, x.x, x.y])
  );
  const code = (id) => q.controls.find((x) => x.id === id).code;
  const [forked, plain] = q.courses;
  assert.deepEqual([forked.name, forked.climb, forked.classes, forked.runners], ['Pitkä "A"', 40, 'H21', 9]);
  assert.deepEqual(
    forked.forks.map((f) => f.branches.map((b) => b.map(code))),
    [[['A&<B>'], ['31']]]
  );
  assert.deepEqual(
    forked.legs.map((id) => (id === forked.forks[0].id ? 'fork' : code(id))),
    ['S1', '31', 'fork', 'F1']
  );
  assert.deepEqual([plain.name, plain.forks, plain.classes, plain.runners], ['Lyhyt', [], 'D21, D35', 4]);
  // Every id is new and the counter is past them all.
  const all = [...q.controls.map((x) => x.id), ...q.courses.map((x) => x.id), forked.forks[0].id];
  assert.equal(new Set(all).size, all.length);
  assert.equal(q.nextId, Math.max(...all) + 1);
});

test('a control whose position overflows in map units is skipped, not added', () => {
  const ns = 'http://www.orienteering.org/datastandard/3.0';
  const doc = parse(
    `<CourseData xmlns="${ns}"><RaceCourseData>` +
      '<Control><Id>31</Id><MapPosition x="1e307" y="0"/></Control>' +
      '<Control><Id>32</Id><MapPosition x="1.5" y="-2"/></Control>' +
      '</RaceCourseData></CourseData>'
  );
  const p = N.newProject();
  assert.deepEqual(N.importIof(p, doc), { controls: 1, courses: 0, skipped: 1 });
  assert.deepEqual(
    p.controls.map((c) => [c.code, c.x, c.y]),
    [['32', 150, -200]]
  );
  // What was imported still saves and opens.
  N.validate(JSON.parse(JSON.stringify(p)));
});

test('a document type declaration is refused before any parser sees the text', () => {
  const DOCTYPE = 'Tiedostoa ei tuotu: siinä on DOCTYPE-määrittely, jota IOF XML -tiedostoissa ei ole.';
  const laughs =
    '<!DOCTYPE CourseData [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">' +
    '<!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">]><CourseData><Event><Name>&c;</Name></Event></CourseData>';
  const body = '<CourseData xmlns="http://www.orienteering.org/datastandard/3.0"><RaceCourseData/></CourseData>';
  for (const [what, text, refused] of [
    ['nested entities', laughs, true],
    [
      'after the XML declaration',
      '<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE CourseData SYSTEM "x.dtd">\n' + body,
      true,
    ],
    [
      'after a byte-order mark, comments and an instruction',
      '\ufeff<?xml version="1.0"?><!-- a --> <?pi x?>\r\n<!-- b --><!DOCTYPE x>' + body,
      true,
    ],
    ['in lower case', '<!doctype CourseData>' + body, true],
    ['plain course data', '<?xml version="1.0"?>\n<!-- <!DOCTYPE in a comment -->' + body, false],
    [
      'the words inside the document',
      body.replace('<RaceCourseData/>', '<!-- <!DOCTYPE x> --><RaceCourseData/>'),
      false,
    ],
    ['an unfinished comment, left to the parser', '<!-- <!DOCTYPE x>', false],
  ]) {
    if (refused) assert.throws(() => N.checkIofText(text), { message: DOCTYPE }, what);
    else assert.doesNotThrow(() => N.checkIofText(text), what);
  }
  // A document that reaches the import with a declaration anyway is refused there too, unchanged.
  const p = N.newProject();
  const before = JSON.stringify(p);
  assert.throws(() => N.importIof(p, parse('<!DOCTYPE CourseData>' + body)), { message: DOCTYPE });
  assert.equal(JSON.stringify(p), before);
});
