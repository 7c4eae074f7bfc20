// Forks inside a course, its variations, all of its controls and the relay table.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const N = require('../../web/course.js');

// A course of codes where an array is a fork of branches written as space-separated codes.
function setup(run, props) {
  const p = N.newProject();
  const ids = {};
  const id = (code) => {
    if (!(code in ids)) {
      const type = code[0] === 'S' ? 'start' : code[0] === 'F' ? 'finish' : 'control';
      ids[code] = N.addControl(p, type, 0, 0).id;
      p.controls[p.controls.length - 1].code = code;
    }
    return ids[code];
  };
  const course = Object.assign(N.addCourse(p, 'Rata 1'), props);
  for (const entry of run) {
    if (!Array.isArray(entry)) {
      course.legs.push(id(entry));
      continue;
    }
    const fork = N.addFork(p, course, entry.length);
    course.legs.splice(course.legs.indexOf(fork.id), 1);
    course.legs.push(fork.id);
    entry.forEach((b, i) => fork.branches[i].push(...b.split(' ').filter(Boolean).map(id)));
  }
  const codes = (list) => list.map((x) => p.controls.find((c) => c.id === x).code);
  return { p, course, ids, codes };
}

test('a course without forks is its own single variation', () => {
  const { course, p } = setup(['S1', '31', 'F1'], { kind: 'relay', relay: { legs: 2, teams: 3, first: 101 } });
  // A fork record that does not stand in the run takes no part.
  course.forks.push({ id: 99, branches: [[], []] });
  assert.deepEqual(N.variationCodes(course), ['']);
  const v = N.variation(course, '');
  assert.equal(v.name, 'Rata 1');
  assert.equal(v.code, '');
  assert.deepEqual(v.legs, course.legs);
  assert.notEqual(v.legs, course.legs);
  assert.deepEqual(v.forks, []);
  assert.equal(v.id, course.id);
  assert.deepEqual(N.relayTable(course), [
    { bib: 101, legs: ['', ''] },
    { bib: 102, legs: ['', ''] },
    { bib: 103, legs: ['', ''] },
  ]);
  assert.equal(p.courses[0].forks.length, 1);
});

test('variation codes count through the branches with the first fork most significant', () => {
  for (const [run, expected] of [
    [
      ['S1', ['31', '32'], ['33', '34', '35'], 'F1'],
      ['AA', 'AB', 'AC', 'BA', 'BB', 'BC'],
    ],
    [
      ['S1', ['31', '32', '']],
      ['A', 'B', 'C'],
    ],
    [['S1', [], ['31', '32']], []],
  ]) {
    assert.deepEqual(N.variationCodes(setup(run).course), expected, JSON.stringify(run));
  }
});

test('variation codes stop at 500', () => {
  const wide = Array.from({ length: 26 }, (_, i) => String(40 + i));
  const { course } = setup(['S1', wide, wide, 'F1']);
  const codes = N.variationCodes(course);
  assert.equal(codes.length, 500);
  assert.equal(codes[0], 'AA');
  assert.equal(codes[499], 'TF');
  assert.deepEqual([...codes].sort(), codes);
  // A third fork keeps the cap and the order.
  const { course: three } = setup(['S1', wide, ['31', '32'], ['33', '34'], 'F1']);
  assert.deepEqual(N.variationCodes(three).slice(0, 5), ['AAA', 'AAB', 'ABA', 'ABB', 'BAA']);
  assert.equal(N.variationCodes(three).length, 104);
});

test('a variation takes the chosen branches and falls back to the first one', () => {
  const { course, codes } = setup(['S1', '31', ['32 33', '34'], ['35', '36'], 'F1']);
  for (const [code, run] of [
    ['AA', 'S1 31 32 33 35 F1'],
    ['BB', 'S1 31 34 36 F1'],
    ['B', 'S1 31 34 35 F1'],
    ['Z', 'S1 31 32 33 35 F1'],
    ['bB', 'S1 31 32 33 36 F1'],
    ['ABAAA', 'S1 31 32 33 36 F1'],
    ['', 'S1 31 32 33 35 F1'],
    [undefined, 'S1 31 32 33 35 F1'],
  ]) {
    assert.deepEqual(codes(N.variation(course, code).legs).join(' '), run, String(code));
  }
  const v = N.variation(course, 'AB');
  assert.equal(v.name, 'Rata 1 AB');
  assert.equal(v.code, 'AB');
  assert.deepEqual(v.forks, []);
  assert.equal(v.labels, course.labels);
  assert.equal(v.relay, course.relay);
  assert.equal(course.forks.length, 2);
  assert.equal(course.code, undefined);
});

test('a fork without branches contributes nothing to a variation', () => {
  const { course, codes } = setup(['S1', [], '31', 'F1']);
  assert.deepEqual(codes(N.variation(course, 'A').legs), ['S1', '31', 'F1']);
});

test('allIds lists every control once, branches included', () => {
  const { course, codes } = setup(['S1', '31', ['32 33', '33 34'], '31', 'F1']);
  assert.deepEqual(codes(N.allIds(course)), ['S1', '31', '32', '33', '34', 'F1']);
});

test('addFork puts the fork before a closing finish, otherwise at the end', () => {
  for (const [run, branches, expectAt, expectBranches] of [
    [['S1', '31', 'F1'], undefined, 2, 2],
    [['S1', '31'], 3, 2, 3],
    [[], undefined, 0, 2],
    [['F1', '31'], 1, 2, 1],
  ]) {
    const { p, course } = setup(run);
    const fork = N.addFork(p, course, branches);
    assert.equal(course.legs.indexOf(fork.id), expectAt, JSON.stringify(run));
    assert.equal(course.legs.length, run.length + 1);
    assert.deepEqual(
      fork.branches,
      Array.from({ length: expectBranches }, () => [])
    );
    assert.equal(course.forks[course.forks.length - 1], fork);
    assert.equal(p.nextId, fork.id + 1);
  }
});

test('removing a fork leaves its controls in the project and on other courses', () => {
  const { p, course, ids } = setup(['S1', ['31', '32'], 'F1']);
  const other = N.addCourse(p);
  other.legs.push(ids['31']);
  const fork = course.forks[0];
  course.legs.push(fork.id);
  N.removeFork(course, fork.id);
  assert.deepEqual(course.legs, [ids.S1, ids.F1]);
  assert.deepEqual(course.forks, []);
  assert.equal(p.controls.length, 4);
  assert.deepEqual(other.legs, [ids['31']]);
});

test('relay tables follow the orders of each fork', () => {
  const cases = [
    [
      'one fork of 3, 3 legs',
      [['31', '32', '33']],
      3,
      7,
      ['A B C', 'A C B', 'B A C', 'B C A', 'C A B', 'C B A', 'A B C'],
    ],
    [
      'two forks of 2, 2 legs',
      [
        ['31', '32'],
        ['33', '34'],
      ],
      2,
      5,
      ['AA BB', 'BA AB', 'AB BA', 'BB AA', 'AA BB'],
    ],
    ['one fork of 2, 3 legs', [['31', '32']], 3, 2, ['A B A', 'B A B']],
    [
      'one fork of 7, 3 legs',
      [['31', '32', '33', '34', '35', '36', '37']],
      3,
      8,
      ['A B C', 'B C D', 'C D E', 'D E F', 'E F G', 'F G A', 'G A B', 'A B C'],
    ],
    ['fork of one branch', [['31']], 2, 2, ['A A', 'A A']],
  ];
  for (const [what, forks, legs, teams, expected] of cases) {
    const { course } = setup(['S1', ...forks, 'F1'], { kind: 'relay', relay: { legs, teams, first: 1 } });
    const rows = N.relayTable(course);
    assert.deepEqual(
      rows.map((r) => r.legs.join(' ')),
      expected,
      what
    );
    assert.deepEqual(
      rows.map((r) => r.bib),
      expected.map((_, i) => i + 1),
      what
    );
  }
});

test('a fork with five branches uses every order, one with six only rotations', () => {
  const five = setup(['S1', ['31', '32', '33', '34', '35'], 'F1'], { relay: { legs: 5, teams: 121, first: 1 } });
  const rows = N.relayTable(five.course);
  assert.equal(new Set(rows.slice(0, 120).map((r) => r.legs.join(''))).size, 120);
  assert.deepEqual(rows[120].legs, rows[0].legs);
  assert.deepEqual(rows[1].legs, ['A', 'B', 'C', 'E', 'D']);
  const six = setup(['S1', ['31', '32', '33', '34', '35', '36'], 'F1'], { relay: { legs: 6, teams: 7, first: 1 } });
  const sixRows = N.relayTable(six.course);
  assert.deepEqual(sixRows[1].legs, ['B', 'C', 'D', 'E', 'F', 'A']);
  assert.deepEqual(sixRows[6].legs, sixRows[0].legs);
});

test('the relay table passes over forks without branches and counts bibs from the first number', () => {
  const { course } = setup(['S1', [], ['31', '32'], 'F1'], { relay: { legs: 2, teams: 2, first: 250 } });
  assert.deepEqual(N.relayTable(course), [
    { bib: 250, legs: ['A', 'B'] },
    { bib: 251, legs: ['B', 'A'] },
  ]);
  const { course: one } = setup(['S1', 'F1'], { relay: { legs: 3, teams: 1, first: 7 } });
  assert.deepEqual(N.relayTable(one), [{ bib: 7, legs: ['', '', ''] }]);
  one.relay.first = '7';
  assert.deepEqual(N.relayTable(one), [{ bib: 7, legs: ['', '', ''] }]);
});

test('every relay team runs each branch equally often when the legs are a multiple of the branches', () => {
  const { course } = setup(['S1', ['31', '32'], ['33', '34', '35'], 'F1'], { relay: { legs: 6, teams: 12, first: 1 } });
  for (const row of N.relayTable(course)) {
    for (let f = 0; f < 2; f++) {
      const counts = {};
      for (const code of row.legs) counts[code[f]] = (counts[code[f]] || 0) + 1;
      assert.deepEqual(Object.values(counts), f === 0 ? [3, 3] : [2, 2, 2], `bib ${row.bib}`);
    }
  }
});

test('every leg of every variation is one of the leg pairs, and every pair is run by some variation', () => {
  // Small seeded generator: the same courses on every run.
  let seed = 12345;
  const rand = (n) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed % n;
  };
  for (let round = 0; round < 200; round++) {
    const run = ['S1'];
    const parts = 1 + rand(4);
    for (let i = 0; i < parts; i++) {
      if (rand(2)) run.push(String(31 + rand(8)));
      else {
        const branches = [];
        for (let b = 0, n = 1 + rand(3); b < n; b++) {
          branches.push(Array.from({ length: rand(3) }, () => String(31 + rand(8))).join(' '));
        }
        run.push(branches);
      }
    }
    if (rand(4)) run.push('F1');
    const { course } = setup(run);
    const pairs = new Set(N.pairs(course).map(([a, b]) => `${a}-${b}`));
    const run2 = new Set();
    for (const code of N.variationCodes(course)) {
      const legs = N.variation(course, code).legs;
      for (let i = 1; i < legs.length; i++) run2.add(`${legs[i - 1]}-${legs[i]}`);
    }
    assert.deepEqual(
      [...run2].filter((k) => !pairs.has(k)),
      [],
      JSON.stringify(run)
    );
    assert.deepEqual(
      [...pairs].filter((k) => !run2.has(k)),
      [],
      JSON.stringify(run)
    );
  }
});
