// Gaps in circles and legs and score points in the project record: what the tool adds, what a
// file read back keeps, and what removing a control takes with it.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const N = require('../../web/course.js');

function fixture() {
  const p = N.newProject();
  const s = N.addControl(p, 'start', 0, 0);
  const a = N.addControl(p, 'control', 1000, 0);
  const b = N.addControl(p, 'control', 2000, 0);
  const f = N.addControl(p, 'finish', 3000, 0);
  const course = N.addCourse(p, 'Rata');
  course.legs = [s.id, a.id, b.id, f.id];
  return { p, s, a, b, f, course };
}

const readBack = (p) => N.parseProject(JSON.stringify(p));

test('gaps the tool adds are joined where they overlap, kept in order and bounded', () => {
  const { a, course } = fixture();
  // Circle gaps in degrees: each step adds one gap; the list after it.
  const steps = [
    [[10, 40], [[10, 40]]],
    [[30, 60], [[10, 60]]],
    [
      [350, 365],
      [
        [350, 365],
        [10, 60],
      ],
    ],
    [[-20, 15], [[340, 420]]],
    [[100, 90], [[340, 420]]], // backwards: no gap
    [[0, 720], [[0, 360]]], // more than a turn is the whole circle
  ];
  for (const [[from, to], want] of steps) {
    N.addGap(course, 'circles', a.id, from, to);
    assert.deepEqual(course.gaps.circles[a.id], want, `after ${from}…${to}`);
  }
  const key = `${a.id}-9`;
  assert.equal(N.addGap(course, 'legs', key, 0.7, 0.7), false);
  assert.ok(N.addGap(course, 'legs', key, 0.8, -1));
  assert.deepEqual(course.gaps.legs[key], [[0, 0.8]]);
  // A line takes only so many separate gaps.
  const many = `${a.id}-8`;
  for (let i = 0; i < N.MAX_GAPS_PER_LINE; i++) assert.ok(N.addGap(course, 'legs', many, i / 100, i / 100 + 0.005));
  assert.equal(N.addGap(course, 'legs', many, 0.9, 0.95), false);
  assert.equal(course.gaps.legs[many].length, N.MAX_GAPS_PER_LINE);
  assert.ok(N.clearGaps(course, 'legs', many));
  assert.equal(N.clearGaps(course, 'legs', many), false);
});

test('gaps and points survive saving and reading back; anything else a file holds there is dropped', () => {
  const { p, a, b, course } = fixture();
  N.addGap(course, 'circles', a.id, 30, 80);
  N.addGap(course, 'legs', `${a.id}-${b.id}`, 0.25, 0.5);
  a.points = 7;
  b.points = 2.5;
  const back = readBack(p);
  assert.deepEqual(back.courses[0].gaps, {
    circles: { [a.id]: [[30, 80]] },
    legs: { [`${a.id}-${b.id}`]: [[0.25, 0.5]] },
  });
  assert.deepEqual(
    back.controls.map((c) => c.points),
    [undefined, 7, 2.5, undefined]
  );
  assert.equal(N.controlPoints(back.controls[1]), 7);

  // What a file from elsewhere may hold, and what is read of it.
  const cases = [
    ['not a record', 'gaps', undefined],
    ['a list', [[1, 2]], undefined],
    ['tables of the wrong kind', { circles: [1], legs: 'x' }, undefined],
    ['an unknown control', { circles: { 999: [[0, 10]] } }, undefined],
    ['a key that only reads as a number', { circles: { [` ${a.id}`]: [[0, 10]], '1e0': [[0, 10]] } }, undefined],
    ['a leg of an unknown control', { legs: { [`${a.id}-999`]: [[0, 0.5]] } }, undefined],
    ['a leg key of another form', { legs: { [`${a.id}_${b.id}`]: [[0, 0.5]] } }, undefined],
    [
      'broken gaps among good ones',
      { circles: { [a.id]: [[1, 'x'], [5], null, [20, 10], [NaN, 4], [Infinity, 2], [-30, -10]] } },
      { circles: { [a.id]: [[330, 350]] }, legs: {} },
    ],
    [
      'angles far out, leg shares out of range',
      {
        circles: { [a.id]: [[720.04, 750]] },
        legs: {
          [`${a.id}-${b.id}`]: [
            [-5, 0.5],
            [0.9, 7],
          ],
        },
      },
      {
        circles: { [a.id]: [[0, 30]] },
        legs: {
          [`${a.id}-${b.id}`]: [
            [0, 0.5],
            [0.9, 1],
          ],
        },
      },
    ],
    [
      'overlaps joined',
      {
        legs: {
          [`${a.id}-${b.id}`]: [
            [0.1, 0.3],
            [0.2, 0.4],
            [0.5, 0.6],
          ],
        },
      },
      {
        circles: {},
        legs: {
          [`${a.id}-${b.id}`]: [
            [0.1, 0.4],
            [0.5, 0.6],
          ],
        },
      },
    ],
  ];
  for (const [name, gaps, want] of cases) {
    const q = JSON.parse(JSON.stringify(p));
    q.courses[0].gaps = gaps;
    assert.deepEqual(readBack(q).courses[0].gaps, want, name);
  }

  // Too many gaps in one line or one course: the file is read with a bounded number.
  const q = JSON.parse(JSON.stringify(p));
  const list = Array.from({ length: 100000 }, (_, i) => [i * 3e-6, i * 3e-6 + 1e-6]);
  q.courses[0].gaps = { legs: { [`${a.id}-${b.id}`]: list, [`${b.id}-${a.id}`]: list } };
  const bounded = readBack(q).courses[0].gaps.legs;
  assert.equal(bounded[`${a.id}-${b.id}`].length, N.MAX_GAPS_PER_LINE);
});

test('points a file holds are kept only when they are a number from 0 to the most the field takes', () => {
  const { p, a } = fixture();
  for (const [given, kept] of [
    [5, 5],
    [0, 0],
    [2.345, 2.35],
    [N.MAX_POINTS, N.MAX_POINTS],
    [N.MAX_POINTS + 1, undefined],
    [-1, undefined],
    ['5', undefined],
    [null, undefined],
    [{ n: 5 }, undefined],
  ]) {
    const q = JSON.parse(JSON.stringify(p));
    q.controls[1].points = given;
    const c = readBack(q).controls[1];
    assert.equal(c.points, kept, JSON.stringify(given));
    // A control without its own points has the tens of its code.
    assert.equal(N.controlPoints(c), kept === undefined ? Math.floor(Number(a.code) / 10) : kept);
  }
});

test('removing a control takes its circle gaps and the gaps of its legs along', () => {
  const { p, s, a, b, course } = fixture();
  N.addGap(course, 'circles', a.id, 0, 90);
  N.addGap(course, 'circles', b.id, 0, 90);
  N.addGap(course, 'legs', `${s.id}-${a.id}`, 0.2, 0.4);
  N.addGap(course, 'legs', `${a.id}-${b.id}`, 0.2, 0.4);
  N.addGap(course, 'legs', `${s.id}-${b.id}`, 0.2, 0.4);
  N.removeControl(p, a.id);
  assert.deepEqual(course.gaps, {
    circles: { [b.id]: [[0, 90]] },
    legs: { [`${s.id}-${b.id}`]: [[0.2, 0.4]] },
  });
  // A copied course has its own gaps.
  const copy = N.copyCourse(p, course);
  N.clearGaps(copy, 'circles', b.id);
  assert.deepEqual(course.gaps.circles, { [b.id]: [[0, 90]] });
});
