// Legs, lengths, control counts, control numbers and the course checks.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const N = require('../../web/course.js');

// A project at 1:10000, where 10 map units are one metre. Controls are given in metres.
function project(controls) {
  const p = N.newProject();
  p.map.scale = 10000;
  const ids = {};
  for (const [code, type, xm, ym] of controls) {
    const c = N.addControl(p, type, xm * 10, ym * 10);
    c.code = code;
    ids[code] = c.id;
  }
  return { p, ids };
}

// A course from a run of codes; an array in the run is a fork whose members are its branches,
// each a text of codes separated by spaces ("" for an empty branch).
function course(p, ids, run, props) {
  const c = N.addCourse(p);
  for (const entry of run) {
    if (Array.isArray(entry)) {
      const fork = N.addFork(p, c, entry.length);
      c.legs.splice(c.legs.indexOf(fork.id), 1);
      c.legs.push(fork.id);
      entry.forEach((branch, i) =>
        fork.branches[i].push(
          ...branch
            .split(' ')
            .filter(Boolean)
            .map((code) => ids[code])
        )
      );
    } else c.legs.push(ids[entry]);
  }
  return Object.assign(c, props);
}

const BASIC = [
  ['S1', 'start', 0, 0],
  ['31', 'control', 300, 400],
  ['32', 'control', 300, 0],
  ['33', 'control', 600, 0],
  ['34', 'control', 600, 400],
  ['35', 'control', 900, 400],
  ['F1', 'finish', 900, 0],
];

test('toMeters converts map units at the map scale', () => {
  for (const [units, scale, m] of [
    [1000, 15000, 150],
    [100000, 10000, 10000],
    [0, 4000, 0],
    [-500, 10000, -50],
  ])
    assert.equal(N.toMeters(units, scale), m);
});

test('legs and length follow the first variation at the map scale, bends do not count', () => {
  const { p, ids } = project(BASIC);
  const c = course(p, ids, ['S1', '31', ['32', '34'], 'F1'], { printScale: 4000 });
  c.bends[`${ids.S1}-${ids['31']}`] = [
    [0, 4000],
    [3000, 4000],
  ];
  const legs = N.legs(p, c);
  assert.deepEqual(
    legs.map((l) => [l.from.code, l.to.code]),
    [
      ['S1', '31'],
      ['31', '32'],
      ['32', 'F1'],
    ]
  );
  assert.deepEqual(
    legs.map((l) => l.meters),
    [500, 400, 600]
  );
  assert.equal(N.courseLength(p, c), 1500);
  assert.equal(legs[0].from, p.controls[0]);

  p.map.scale = 15000;
  assert.equal(N.courseLength(p, c), 2250);
});

test('lengths stay unrounded', () => {
  // One map unit across and one up: √2 tenths of a metre.
  const { p, ids } = project([
    ['S1', 'start', 0, 0],
    ['F1', 'finish', 0.1, 0.1],
  ]);
  const c = course(p, ids, ['S1', 'F1']);
  assert.equal(N.courseLength(p, c), Math.SQRT2 / 10);
});

test('a control visited twice in a row gives a zero-length leg and the repeat sentence', () => {
  const { p, ids } = project(BASIC);
  const c = course(p, ids, ['S1', '31', '31', '32', 'F1']);
  assert.deepEqual(
    N.legs(p, c).map((l) => l.meters),
    [500, 0, 400, 600]
  );
  assert.deepEqual(N.problems(p, c), ['Sama rasti (31) kahdesti peräkkäin.']);
});

test('a score course has no legs, no pairs and length 0, but counts its controls', () => {
  const { p, ids } = project(BASIC);
  const c = course(p, ids, ['S1', '31', '33', '35', 'F1'], { kind: 'score' });
  assert.deepEqual(N.legs(p, c), []);
  assert.deepEqual(N.pairs(c), []);
  assert.equal(N.courseLength(p, c), 0);
  assert.equal(N.controlCount(p, c), 3);
  assert.deepEqual(N.problems(p, c), []);
});

test('the control count counts visits of controls only, on the first variation', () => {
  const { p, ids } = project(BASIC);
  for (const [run, count] of [
    [['S1', '31', '32', '31', 'F1'], 3],
    [['S1', ['32', '33'], ['34', '35'], 'F1'], 2],
    [['S1', ['', '33 34'], 'F1'], 0],
    [[], 0],
  ]) {
    assert.equal(N.controlCount(p, course(p, ids, run)), count, JSON.stringify(run));
  }
  const scored = course(p, ids, ['S1', '31', '31', 'F1'], { kind: 'score' });
  assert.equal(N.controlCount(p, scored), 2);
});

test('leg pairs walk every branch of every fork', () => {
  const { p, ids } = project(BASIC);
  const code = Object.fromEntries(Object.entries(ids).map(([k, v]) => [v, k]));
  const show = (c) => N.pairs(c).map(([a, b]) => `${code[a]}-${code[b]}`);
  for (const [run, expected] of [
    [
      ['S1', '31', '32', 'F1'],
      ['S1-31', '31-32', '32-F1'],
    ],
    [
      ['S1', ['32 33', ''], '35'],
      ['S1-32', '32-33', '33-35', 'S1-35'],
    ],
    [
      ['S1', ['32', '33'], ['34', '35'], 'F1'],
      ['S1-32', 'S1-33', '32-34', '33-34', '32-35', '33-35', '34-F1', '35-F1'],
    ],
    [
      [['31', '32'], 'F1'],
      ['31-F1', '32-F1'],
    ],
    [
      ['S1', ['31', '32']],
      ['S1-31', 'S1-32'],
    ],
    [
      ['S1', '31', '32', '31', '32', 'F1'],
      ['S1-31', '31-32', '32-31', '32-F1'],
    ],
    [
      ['S1', ['31', '31 32'], 'F1'],
      ['S1-31', '31-32', '31-F1', '32-F1'],
    ],
  ]) {
    assert.deepEqual(show(course(p, ids, run)), expected, JSON.stringify(run));
  }
});

test('the same pair met twice is one pair but two legs', () => {
  const { p, ids } = project(BASIC);
  const c = course(p, ids, ['S1', '31', '32', '31', '32', 'F1']);
  assert.equal(N.pairs(c).filter(([a, b]) => a === ids['31'] && b === ids['32']).length, 1);
  assert.equal(N.legs(p, c).filter((l) => l.from.code === '31' && l.to.code === '32').length, 2);
});

test('control numbers run side by side through fork branches', () => {
  const { p, ids } = project(BASIC);
  const numbers = (c) =>
    Object.fromEntries([...N.sequence(p, c)].map(([id, list]) => [p.controls.find((x) => x.id === id).code, list]));
  assert.deepEqual(numbers(course(p, ids, ['S1', '31', ['32 33', '34'], '35', 'F1'])), {
    31: [1],
    32: [2],
    33: [3],
    34: [2],
    35: [4],
  });
  assert.deepEqual(numbers(course(p, ids, ['S1', '31', '32', '31', 'F1'])), { 31: [1, 3], 32: [2] });
  assert.deepEqual(numbers(course(p, ids, ['S1', ['31', ''], '35', 'F1'])), { 31: [1], 35: [2] });
  assert.deepEqual(numbers(course(p, ids, ['S1', 'F1'])), {});
  const c = course(p, ids, ['S1', '31', 'F1']);
  c.legs.splice(1, 0, 999);
  assert.deepEqual(numbers(c), { 31: [1] });
  // A variation is numbered plainly along its run.
  const forked = course(p, ids, ['S1', '31', ['32 33', '34'], '35', 'F1']);
  assert.deepEqual(numbers(N.variation(forked, 'B')), { 31: [1], 34: [2], 35: [3] });
});

test('every problem sentence, in its order', () => {
  const { p, ids } = project([
    ...BASIC,
    ['36', 'control', 910, 410],
    ['37', 'control', 300, 29.6],
    ['38', 'control', 1000, 1000],
    ['39', 'control', 1000, 1030],
    ['40', 'control', 450, 450],
  ]);
  // Relay branches run S1-31-F1, S1-34-F1 and S1-40-F1: 1221, 1221 and 1273 m, even enough.
  const cases = [
    ['empty', [], {}, ['Radalla ei ole rasteja.']],
    ['only empty branches', [['', '']], {}, ['Radalla ei ole rasteja.']],
    ['in order', ['S1', '31', '33', 'F1'], {}, []],
    ['no start, no finish', ['31', '33'], {}, ['Rata ei ala lähdöstä.', 'Rata ei pääty maaliin.']],
    ['empty branch', ['S1', ['31', ''], 'F1'], {}, ['Hajonnassa 1 on tyhjä haara.']],
    ['second fork numbered 2', ['S1', ['31', '33'], ['34', ''], 'F1'], {}, ['Hajonnassa 2 on tyhjä haara.']],
    [
      'uneven relay',
      ['S1', ['31', '34'], 'F1'],
      { kind: 'relay' },
      ['Hajonnassa 1 on 2 haaraa ja viestissä 3 osuutta: saman joukkueen juoksijat eivät kierrä haaroja tasan.'],
    ],
    ['three branches, three legs', ['S1', ['31', '34', '40'], 'F1'], { kind: 'relay' }, []],
    [
      'two branches, four legs',
      ['S1', ['31', '34'], 'F1'],
      { kind: 'relay', relay: { legs: 4, teams: 1, first: 1 } },
      [],
    ],
    [
      'relay without forks',
      ['S1', '31', 'F1'],
      { kind: 'relay' },
      ['Viestiradalla ei ole hajontoja: kaikki osuudet juoksevat saman radan.'],
    ],
    ['repeat', ['S1', '31', '31', 'F1'], {}, ['Sama rasti (31) kahdesti peräkkäin.']],
    ['close controls, 29.6 m', ['S1', '32', '37', 'F1'], {}, ['Rastit 32 ja 37 ovat vain 30 m päässä toisistaan.']],
    ['30 m is enough', ['S1', '38', '39', 'F1'], {}, []],
    [
      'a control met twice is compared once',
      ['S1', '35', '33', '36', '35', 'F1'],
      {},
      ['Rastit 35 ja 36 ovat vain 14 m päässä toisistaan.'],
    ],
    [
      'all at once',
      ['31', '31', ['', '35'], '36'],
      { kind: 'relay' },
      [
        'Rata ei ala lähdöstä.',
        'Rata ei pääty maaliin.',
        'Hajonnassa 1 on tyhjä haara.',
        'Hajonnassa 1 on 2 haaraa ja viestissä 3 osuutta: saman joukkueen juoksijat eivät kierrä haaroja tasan.',
        'Sama rasti (31) kahdesti peräkkäin.',
        'Rastit 35 ja 36 ovat vain 14 m päässä toisistaan.',
      ],
    ],
  ];
  for (const [what, run, props, expected] of cases) {
    assert.deepEqual(N.problems(p, course(p, ids, run, props)), expected, what);
  }
});

test('start and finish close to controls give no proximity sentence', () => {
  const { p, ids } = project([
    ['S1', 'start', 0, 0],
    ['31', 'control', 3, 4],
    ['32', 'control', 300, 0],
    ['F1', 'finish', 300, 5],
  ]);
  assert.deepEqual(N.problems(p, course(p, ids, ['S1', '31', '32', 'F1'])), []);
});

test('every variation is checked; a sentence that holds on some variations only names them', () => {
  const { p, ids } = project([...BASIC, ['36', 'control', 300, 10]]);
  for (const [what, run, expected] of [
    [
      'a repeat and a close control in branch B',
      ['S1', ['33', '32 36 36'], '31', 'F1'],
      ['Sama rasti (36) kahdesti peräkkäin (hajonta B).', 'Rastit 32 ja 36 ovat vain 10 m päässä toisistaan.'],
    ],
    ['branch B ends the run away from the finish', ['S1', '31', ['F1', '33']], ['Rata ei pääty maaliin (hajonta B).']],
    ['every variation starts wrong: no note', [['31', '33'], 'F1'], ['Rata ei ala lähdöstä.']],
    [
      'two forks, two variations end wrong',
      ['S1', ['31', '33'], ['F1', '34', '35']],
      ['Rata ei pääty maaliin (hajonnat AB, AC, BB, BC).'],
    ],
  ]) {
    assert.deepEqual(N.problems(p, course(p, ids, run)), expected, what);
  }
});

test('controls of other courses and controls on no course are compared with the course', () => {
  const { p, ids } = project([...BASIC, ['36', 'control', 300, 10], ['37', 'control', 900, 420]]);
  const long = course(p, ids, ['S1', '31', '32', 'F1']);
  const short = course(p, ids, ['S1', '36', '33', 'F1']);
  // 36 is 10 m from 32 of the other course; 37 stands on no course, 20 m from 35.
  const lone = course(p, ids, ['S1', '35', 'F1']);
  assert.deepEqual(N.problems(p, long), ['Rastit 32 ja 36 ovat vain 10 m päässä toisistaan.']);
  assert.deepEqual(N.problems(p, short), ['Rastit 36 ja 32 ovat vain 10 m päässä toisistaan.']);
  assert.deepEqual(N.problems(p, lone), ['Rastit 35 ja 37 ovat vain 20 m päässä toisistaan.']);
});

test('relay variations more than 5 % apart in length are reported', () => {
  // Branch 41 runs 1000 m straight; branch 42 bends out by h metres.
  for (const [h, expected] of [
    [160, []],
    [161, ['Viestiradalla hajontojen pituudet eroavat 5 %: lyhin A on 1000 m, pisin B 1051 m.']],
    [400, ['Viestiradalla hajontojen pituudet eroavat 28 %: lyhin A on 1000 m, pisin B 1281 m.']],
  ]) {
    const { p, ids } = project([
      ['S1', 'start', 0, 0],
      ['41', 'control', 500, 0],
      ['42', 'control', 500, h],
      ['F1', 'finish', 1000, 0],
    ]);
    const relay = { legs: 2, teams: 2, first: 1 };
    assert.deepEqual(
      N.problems(p, course(p, ids, ['S1', ['41', '42'], 'F1'], { kind: 'relay', relay })),
      expected,
      `h ${h}`
    );
    // The same fork on a normal course is no relay: its variations may differ.
    assert.deepEqual(N.problems(p, course(p, ids, ['S1', ['41', '42'], 'F1'])), [], `normal, h ${h}`);
  }
});

test('closeness over a thousand controls finds exactly the pairs a plain comparison of all pairs finds', () => {
  let seed = 7;
  const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  // 1000 controls on a 1 km square: many pairs fall under 30 m, some exactly on a line in x.
  const rows = [
    ['S1', 'start', 0, 0],
    ['F1', 'finish', 1000, 1000],
  ];
  for (let i = 0; i < 1000; i++)
    rows.push([
      String(100 + i),
      'control',
      Math.floor(random() * 1000),
      i % 50 === 0 ? 500 : Math.floor(random() * 1000),
    ]);
  const { p, ids } = project(rows);
  const run = [
    'S1',
    ...rows
      .slice(2)
      .filter((_, i) => i % 3 === 0)
      .map((r) => r[0]),
    'F1',
  ];
  const c = course(p, ids, run);
  const own = run.map((code) => p.controls.find((x) => x.id === ids[code])).filter((x) => x.type === 'control');
  const order = [...own, ...p.controls.filter((x) => x.type === 'control' && !own.includes(x))];
  const expected = [];
  for (let i = 0; i < own.length; i++) {
    for (let j = i + 1; j < order.length; j++) {
      const d = Math.hypot(order[i].x - order[j].x, order[i].y - order[j].y) / 10;
      if (d < 30)
        expected.push(`Rastit ${order[i].code} ja ${order[j].code} ovat vain ${N.round(d)} m päässä toisistaan.`);
    }
  }
  assert.ok(expected.length > 100);
  assert.deepEqual(N.problems(p, c), expected);
});

test('the fork and relay sentences are the only ones that begin with their marker words', () => {
  const { p, ids } = project([...BASIC, ['36', 'control', 300, 10]]);
  const all = [
    ...N.problems(p, course(p, ids, ['31', '31', '32', '36'], { kind: 'relay' })),
    ...N.problems(p, course(p, ids, [])),
  ];
  assert.ok(all.length >= 5);
  assert.equal(all.filter((s) => /^(Hajonnassa|Viestiradalla)/.test(s)).length, 1);
});
