// Renumbering control codes, finding code conflicts, applying plans and counting control usage.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const N = require('../../web/course.js');

const NOT_UNIQUE = 'Rastikoodien pitää olla yksilöllisiä.';

// Controls given as [type, code, x, y]; returns the project and its controls in order.
function project(list) {
  const p = N.newProject();
  const cs = list.map(([type, code, x = 0, y = 0]) => Object.assign(N.addControl(p, type, x, y), { code }));
  return { p, cs };
}

// The plan as "old>new" texts, in plan order.
const show = (plan) => plan.map((e) => `${e.old}>${e.code}`);

test('renumbering in sequence', () => {
  const cases = [
    [
      'by code from 31',
      [
        ['control', '40'],
        ['control', '35'],
        ['control', '50'],
      ],
      {},
      ['35>31', '40>32', '50>33'],
    ],
    [
      'a start keeps its code out of the sequence',
      [
        ['control', '40'],
        ['control', '35'],
        ['control', '50'],
        ['start', '32'],
      ],
      { from: 31 },
      ['35>31', '40>33', '50>34'],
    ],
    [
      'confusable codes left out',
      [
        ['control', '1'],
        ['control', '2'],
        ['control', '3'],
        ['control', '4'],
        ['control', '5'],
      ],
      { from: 64, skipConfusable: true },
      ['1>64', '2>65', '3>67', '4>70', '5>71'],
    ],
    [
      'confusable codes kept without the option',
      [
        ['control', '1'],
        ['control', '2'],
        ['control', '3'],
      ],
      { from: 65 },
      ['1>65', '2>66', '3>67'],
    ],
    [
      'step 10',
      [
        ['control', '1'],
        ['control', '2'],
        ['control', '3'],
      ],
      { from: 100, step: 10 },
      ['1>100', '2>110', '3>120'],
    ],
    [
      'step 10 around a taken code',
      [
        ['control', '1'],
        ['control', '2'],
        ['control', '3'],
        ['finish', '110'],
      ],
      { from: 100, step: 10 },
      ['1>100', '2>120', '3>130'],
    ],
    [
      'missing, zero or bad from and step',
      [
        ['control', '1'],
        ['control', '2'],
      ],
      { from: 0, step: 'x' },
      ['1>31', '2>32'],
    ],
    [
      'a step below 1 is 1',
      [
        ['control', '1'],
        ['control', '2'],
      ],
      { from: 10, step: -3 },
      ['1>10', '2>11'],
    ],
    [
      'codes that are not numbers come last, ties by id',
      [
        ['control', 'B'],
        ['control', '007'],
        ['control', 'A'],
        ['control', '5'],
      ],
      { order: 'whatever' },
      ['5>31', '007>32', 'B>33', 'A>34'],
    ],
    [
      'the controls own codes are free again',
      [
        ['control', '32'],
        ['control', '31'],
      ],
      {},
      ['31>31', '32>32'],
    ],
  ];
  for (const [what, controls, opt, expected] of cases) {
    const { p } = project(controls);
    const before = JSON.stringify(p);
    assert.deepEqual(show(N.renumberPlan(p, opt)), expected, what);
    assert.equal(JSON.stringify(p), before, `${what}: project unchanged`);
  }
});

test('only the chosen controls take part and the others keep their codes taken', () => {
  const { p, cs } = project([
    ['control', '40'],
    ['control', '31'],
    ['control', '50'],
    ['start', 'S1'],
  ]);
  for (const ids of [new Set([cs[0].id, cs[2].id]), [cs[0].id, cs[2].id]]) {
    const plan = N.renumberPlan(p, { ids });
    assert.deepEqual(show(plan), ['40>32', '50>33']);
    assert.deepEqual(
      plan.map((e) => e.id),
      [cs[0].id, cs[2].id]
    );
  }
  assert.deepEqual(N.renumberPlan(p, { ids: new Set([cs[3].id]) }), []);
});

test('ordering by map runs west to east, then south to north', () => {
  const { p } = project([
    ['control', 'a', 500, 0],
    ['control', 'b', 100, 90],
    ['control', 'c', 100, -20],
    ['control', 'd', 300, 0],
  ]);
  assert.deepEqual(show(N.renumberPlan(p, { order: 'map' })), ['c>31', 'b>32', 'd>33', 'a>34']);
});

test('ordering by course follows the courses, their forks, then unused controls by code', () => {
  const { p, cs } = project([
    ['start', 'S1'],
    ['control', '90'],
    ['control', '80'],
    ['control', '70'],
    ['control', '60'],
    ['control', '50'],
    ['control', '45'],
    ['control', '40'],
    ['finish', 'F1'],
  ]);
  const [s, c90, c80, c70, c60, , , c40, f] = cs;
  const first = N.addCourse(p);
  first.legs.push(s.id, c80.id);
  const fork = N.addFork(p, first);
  fork.branches[0].push(c90.id);
  fork.branches[1].push(c60.id, c80.id);
  first.legs.push(f.id);
  const second = N.addCourse(p);
  second.legs.push(s.id, c40.id, c60.id, c70.id, f.id);
  assert.deepEqual(show(N.renumberPlan(p, { order: 'course' })), [
    '80>31',
    '90>32',
    '60>33',
    '40>34',
    '70>35',
    '45>36',
    '50>37',
  ]);
});

test('offset mode adds to numeric codes only', () => {
  const { p } = project([
    ['control', '31'],
    ['control', 'A1'],
    ['control', '007'],
    ['start', 'S1'],
  ]);
  assert.deepEqual(show(N.renumberPlan(p, { mode: 'offset', offset: 100 })), ['31>131', 'A1>A1', '007>107']);
  assert.deepEqual(show(N.renumberPlan(p, { mode: 'offset', offset: -40 })), ['31>-9', 'A1>A1', '007>-33']);
  assert.deepEqual(show(N.renumberPlan(p, { mode: 'offset' })), ['31>31', 'A1>A1', '007>7']);
});

test('conflicts list duplicated and empty codes in order of first occurrence', () => {
  const { p, cs } = project([
    ['control', '31'],
    ['control', '32'],
    ['control', '33'],
    ['start', 'S1'],
    ['finish', 'F1'],
  ]);
  const [c31, c32, c33, s1] = cs;
  for (const [what, plan, expected] of [
    [
      'a plan of new codes',
      [
        { id: c31.id, code: '41' },
        { id: c32.id, code: '42' },
      ],
      [],
    ],
    ['a kept code taken again', [{ id: c31.id, code: '33' }], ['33']],
    ['spaces only is the empty code', [{ id: c32.id, code: '   ' }], ['']],
    ['trimmed before comparing', [{ id: c31.id, code: ' 32 ' }], ['32']],
    ['the code of a start', [{ id: c33.id, code: 'S1' }], ['S1']],
    [
      'swapping two codes',
      [
        { id: c31.id, code: '32' },
        { id: c32.id, code: '31' },
      ],
      [],
    ],
    [
      'order of first occurrence',
      [
        { id: c31.id, code: '' },
        { id: c33.id, code: '32' },
        { id: s1.id, code: 'F1' },
      ],
      ['', '32', 'F1'],
    ],
    ['numbers as codes', [{ id: c31.id, code: 33 }], ['33']],
  ]) {
    assert.deepEqual(N.codeConflicts(p, plan), expected, what);
  }
});

test('applying a plan sets trimmed codes, and a conflicting plan changes nothing', () => {
  const { p, cs } = project([
    ['control', '31'],
    ['control', '32'],
    ['start', 'S1'],
  ]);
  N.applyCodes(p, [
    { id: cs[0].id, old: '31', code: ' 32' },
    { id: cs[1].id, old: '32', code: 31 },
  ]);
  assert.deepEqual(
    p.controls.map((c) => c.code),
    ['32', '31', 'S1']
  );
  const before = JSON.stringify(p);
  for (const plan of [
    [{ id: cs[0].id, code: 'S1' }],
    [{ id: cs[1].id, code: ' ' }],
    [
      { id: cs[0].id, code: '50' },
      { id: cs[1].id, code: '50' },
    ],
  ]) {
    assert.throws(() => N.applyCodes(p, plan), { message: NOT_UNIQUE });
    assert.equal(JSON.stringify(p), before);
  }
  // A whole renumbering plan applies cleanly.
  N.applyCodes(p, N.renumberPlan(p, { from: 100 }));
  assert.deepEqual(
    p.controls.map((c) => c.code),
    ['101', '100', 'S1']
  );
});

test('usage counts courses, visits and runners, with fork branches sharing a course', () => {
  const { p, cs } = project([
    ['start', 'S1'],
    ['control', '31'],
    ['control', '32'],
    ['control', '33'],
    ['control', '34'],
    ['finish', 'F1'],
    ['control', '99'],
  ]);
  const [s, c31, c32, c33, c34, f] = cs;
  const normal = Object.assign(N.addCourse(p, 'Pitkä'), { runners: 20 });
  normal.legs.push(s.id, c31.id);
  const fork = N.addFork(p, normal);
  fork.branches[0].push(c32.id);
  fork.branches[1].push(c33.id);
  normal.legs.push(c31.id, f.id);
  const relay = Object.assign(N.addCourse(p, 'Viesti'), {
    kind: 'relay',
    runners: 999,
    relay: { legs: 3, teams: 10, first: 1 },
  });
  relay.legs.push(s.id);
  const rf = N.addFork(p, relay, 3);
  rf.branches[0].push(c32.id);
  rf.branches[1].push(c33.id);
  rf.branches[2].push(c34.id);
  relay.legs.push(f.id, 12345);
  // A second course of the same name counts once in the course set.
  const again = Object.assign(N.addCourse(p, 'Pitkä'), { kind: 'score', runners: 5 });
  again.legs.push(c34.id);

  const stats = N.controlStats(p);
  assert.deepEqual(
    stats.map((r) => r.control),
    p.controls
  );
  const view = Object.fromEntries(stats.map((r) => [r.control.code, [[...r.courses].join(','), r.visits, r.runners]]));
  assert.deepEqual(view, {
    S1: ['Pitkä,Viesti', 2, 50],
    31: ['Pitkä', 2, 40],
    32: ['Pitkä,Viesti', 2, 20],
    33: ['Pitkä,Viesti', 2, 20],
    34: ['Viesti,Pitkä', 2, 15],
    F1: ['Pitkä,Viesti', 2, 50],
    99: ['', 0, 0],
  });
});
