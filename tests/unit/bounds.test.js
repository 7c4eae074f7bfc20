// Records far beyond anything a course setter makes: a project file or an IOF file that holds
// one ends in a Finnish message and changes nothing, and a drawing of one is capped with a
// visible mark, never a RangeError or a stall.
'use strict';
const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const { DOMParser } = require('@xmldom/xmldom');
const C = require('../../web/course.js');
const V = require('../../web/vector.js');

const MILLION = 1000000;
// Printed page at the map scale: 1 map unit = 0.01 mm, y flipped.
const PRINT = {
  screen: (x, y) => [x / 100, -y / 100],
  mm: 1,
  minW: 0,
  measure: (text, size) => String(text).length * size * 0.5,
};
const noSymbols = () => null;

// S1, 31, 32, F1 on a 1:10000 map, and one course over them.
function base() {
  const p = C.newProject();
  p.map.scale = 10000;
  const ids = ['start', 'control', 'control', 'finish'].map((type, i) => C.addControl(p, type, i * 1000, 0).id);
  const course = C.addCourse(p, 'Iso');
  course.legs = ids.slice();
  return { p, ids, course };
}

// A project file's text, the way the editor opens it.
const reopen = (p) => C.validate(JSON.parse(JSON.stringify(p)));

describe('a project file beyond the bounds', () => {
  for (const [what, make, message] of [
    [
      'a course of 1 000 000 legs',
      ({ ids, course }) => {
        course.legs = [ids[0]];
        for (let i = 0; i < MILLION - 2; i++) course.legs.push(ids[1 + (i % 2)]);
        course.legs.push(ids[3]);
      },
      'Radalla "Iso" on 1\u00a0000\u00a0000 rastia, mutta radalla voi olla enintään 1\u00a0000.',
    ],
    [
      'a fork branch of 1 000 000 controls',
      ({ p, ids, course }) => {
        const fork = C.addFork(p, course, 2);
        for (let i = 0; i < MILLION; i++) fork.branches[0].push(ids[1 + (i % 2)]);
      },
      // Four legs and the fork's place, the fork record and the branch.
      'Radalla "Iso" on 1\u00a0000\u00a0006 rastia, mutta radalla voi olla enintään 1\u00a0000.',
    ],
    [
      'an object of 1 000 000 points',
      ({ p }) => {
        const pts = [];
        for (let i = 0; i < MILLION; i++) pts.push([i % 1000, Math.floor(i / 1000)]);
        C.addObject(p, 'oobarea', pts);
      },
      'Karttakohteessa on 1\u00a0000\u00a0000 pistettä, mutta kohteessa voi olla enintään 10\u00a0000.',
    ],
    [
      'a text of 1 000 000 lines',
      ({ p }) => C.addObject(p, 'text', [[0, 0]], { text: '\n'.repeat(MILLION - 1) }),
      'Karttakohteen tekstissä on 999\u00a0999 merkkiä, mutta tekstissä voi olla enintään 10\u00a0000.',
    ],
  ]) {
    test(`${what} is refused with a message, and the record read stays as it was`, () => {
      const b = base();
      make(b);
      const record = JSON.parse(JSON.stringify(b.p));
      const before = JSON.stringify(record);
      assert.throws(
        () => C.validate(record),
        (err) => err instanceof C.CourseError && err.message === message
      );
      assert.equal(JSON.stringify(record), before);
    });
  }

  for (const [what, make, opens] of [
    ['a course of exactly 1 000 entries', ({ ids, course }) => (course.legs = Array(1000).fill(ids[1])), true],
    ['a course of 1 001 entries', ({ ids, course }) => (course.legs = Array(1001).fill(ids[1])), false],
    [
      'a course whose fork makes it 1 001 entries',
      ({ p, ids, course }) => {
        course.legs = Array(996).fill(ids[1]);
        C.addFork(p, course, 2).branches = [[ids[1], ids[2]], [ids[2]]];
      },
      false,
    ],
    ['an object of exactly 10 000 points', ({ p }) => C.addObject(p, 'line', Array(10000).fill([1, 2])), true],
    ['an object of 10 001 points', ({ p }) => C.addObject(p, 'line', Array(10001).fill([1, 2])), false],
    ['a text of 10 000 characters', ({ p }) => C.addObject(p, 'text', [[0, 0]], { text: 'x'.repeat(10000) }), true],
    ['a text of 10 001 characters', ({ p }) => C.addObject(p, 'text', [[0, 0]], { text: 'x'.repeat(10001) }), false],
  ]) {
    test(`${what} ${opens ? 'opens' : 'is refused'}`, () => {
      const b = base();
      make(b);
      if (opens) assert.ok(reopen(b.p));
      else assert.throws(() => reopen(b.p), C.CourseError);
    });
  }
});

// A record need not come from a file: the drawing caps a text of any length on its own.
describe('drawing a text of 1 000 000 lines', () => {
  const p = C.newProject();
  const text = Array.from({ length: MILLION }, (_, i) => 'rivi ' + (i + 1)).join('\n');
  const o = C.addObject(p, 'text', [[0, 0]], { text });

  test('draws its first 99 lines and a line "…" that shows the cut', () => {
    const prims = V.objectPrims(p, o, PRINT, C, noSymbols);
    assert.equal(prims.length, 100);
    assert.deepEqual(
      prims.slice(0, 3).map((x) => x.text),
      ['rivi 1', 'rivi 2', 'rivi 3']
    );
    assert.equal(prims[98].text, 'rivi 99');
    assert.equal(prims[99].text, '…');
    // Lines keep their spacing: 1.2 × the 4 mm default size.
    assert.ok(Math.abs(prims[99].y - prims[0].y - 99 * 1.2 * 4) < 1e-9);
  });

  test('the whole overprint, its SVG and a hit test go through the capped drawing', () => {
    const all = V.allPrims(p, null, PRINT, C, noSymbols);
    assert.equal(all.filter((x) => x.k === 'text').length, 100);
    assert.equal((V.toSvg(all).match(/<text /g) || []).length, 100);
    // The hit box ends below the hundredth line, not a million lines down.
    assert.equal(V.hitObject(p, o, PRINT, C, noSymbols, 5, 99 * 4.8), true);
    assert.equal(V.hitObject(p, o, PRINT, C, noSymbols, 5, 101 * 4.8), false);
  });

  test('a text of up to 100 lines draws every line', () => {
    const q = C.newProject();
    const lines = Array.from({ length: 100 }, (_, i) => String(i));
    const t = C.addObject(q, 'text', [[0, 0]], { text: lines.join('\n') });
    assert.deepEqual(
      V.objectPrims(q, t, PRINT, C, noSymbols).map((x) => x.text),
      lines
    );
  });
});

describe('an IOF file with a course beyond the bounds', () => {
  const iof = (legs) =>
    new DOMParser().parseFromString(
      '<?xml version="1.0" encoding="UTF-8"?>' +
        '<CourseData xmlns="http://www.orienteering.org/datastandard/3.0" iofVersion="3.0">' +
        '<Event><Name>Kisa</Name></Event><RaceCourseData>' +
        '<Control><Id>31</Id><MapPosition x="10" y="20"/></Control>' +
        '<Course><Name>Iso</Name>' +
        '<CourseControl type="Control"><Control>31</Control></CourseControl>'.repeat(legs) +
        '</Course></RaceCourseData></CourseData>',
      'application/xml'
    );

  test('is refused with a message before anything is taken in', () => {
    const { p } = base();
    const before = JSON.stringify(p);
    assert.throws(
      () => C.importIof(p, iof(1001)),
      (err) =>
        err instanceof C.CourseError &&
        err.message === 'Radalla "Iso" on 1\u00a0001 rastia, mutta radalla voi olla enintään 1\u00a0000.'
    );
    assert.equal(JSON.stringify(p), before);
  });

  test('a course at the limit is taken in', () => {
    const { p } = base();
    C.importIof(p, iof(1000));
    const course = p.courses.find((c) => c.name === 'Iso' && c.legs.length === 1000);
    assert.ok(course, 'the imported course has its 1 000 legs');
  });
});
