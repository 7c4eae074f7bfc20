// The project record: creating, reading back from a file, ids, codes, and removal with references.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const N = require('../../web/course.js');

const NOT_PROJECT = 'Tiedosto ei ole Nevo-projekti tai sen versio ei ole tuettu.';
const BAD_CONTROLS = 'Projektin rastitiedot ovat virheelliset.';

// The project file form: one space per level, no final newline.
const fileText = (p) => JSON.stringify(p, null, 1);

test('a new project has the documented keys in order and its defaults', () => {
  const p = N.newProject();
  assert.deepEqual(Object.keys(p), [
    'format',
    'event',
    'map',
    'controls',
    'courses',
    'nextId',
    'dims',
    'style',
    'allLabels',
    'objects',
  ]);
  assert.equal(p.format, N.FORMAT);
  assert.equal(p.format, 1);
  assert.deepEqual(p.event, { name: '', date: '', organizer: '' });
  assert.deepEqual(p.map, { path: '', name: '', scale: 15000 });
  assert.deepEqual(p.dims, { circle: 5, start: 6, finishInner: 4, finishOuter: 6, line: 0.35, number: 4 });
  assert.deepEqual(p.style, { overprint: '#b4009e', desc: '#000000', cell: 6 });
  assert.equal(p.nextId, 1);
  // Two new projects share nothing.
  const q = N.newProject();
  q.dims.circle = 9;
  assert.equal(p.dims.circle, 5);
});

test('a project written as a file reads back unchanged, in the same text', () => {
  const p = N.newProject();
  const text = fileText(p);
  assert.equal(fileText(N.validate(JSON.parse(text))), text);

  // A worked project with forks, objects, labels and bends survives the round trip too.
  const s = N.addControl(p, 'start', 0, 0);
  const a = N.addControl(p, 'control', 1000, 0);
  const b = N.addControl(p, 'control', 2000, 500);
  const f = N.addControl(p, 'finish', 3000, 0);
  const course = N.addCourse(p);
  course.legs.push(s.id, a.id, f.id);
  const fork = N.addFork(p, course);
  fork.branches[0].push(b.id);
  course.labels[a.id] = [1.5, -2];
  course.bends[`${a.id}-${f.id}`] = [[1500, 200]];
  N.addObject(p, 'text', [[5, 5]], { text: 'Huom', courses: [course.id] });
  p.allLabels[b.id] = [0.25, 0.5];
  p.extraKey = { kept: true };
  const text2 = fileText(p);
  assert.equal(fileText(N.validate(JSON.parse(text2))), text2);
});

test('records that are not projects are refused with the first message', () => {
  const ok = () => N.newProject();
  for (const [what, value] of [
    ['format 2', Object.assign(ok(), { format: 2 })],
    ['format as text', Object.assign(ok(), { format: '1' })],
    [
      'missing courses',
      (() => {
        const p = ok();
        delete p.courses;
        return p;
      })(),
    ],
    ['controls not a list', Object.assign(ok(), { controls: {} })],
    ['a JSON array', []],
    ['null', null],
    ['a number', 5],
    ['a course that is not a record', Object.assign(ok(), { courses: [null] })],
  ]) {
    assert.throws(() => N.validate(value), { message: NOT_PROJECT }, what);
  }
});

test('controls without finite coordinates or a known type are refused with the second message', () => {
  const good = { id: 1, type: 'control', code: '31', x: 1, y: 2 };
  for (const [what, change] of [
    ['x as text', { x: '120' }],
    ['missing y', { y: undefined }],
    ['infinite x', { x: Infinity }],
    ['NaN y', { y: NaN }],
    ['unknown type', { type: 'crossing' }],
    ['missing type', { type: undefined }],
  ]) {
    const p = N.newProject();
    p.controls.push(Object.assign({}, good, change));
    assert.throws(() => N.validate(p), { message: BAD_CONTROLS }, what);
  }
  const p = N.newProject();
  p.controls.push('31');
  assert.throws(() => N.validate(p), { message: BAD_CONTROLS });
});

test('a refused file is left as it was read', () => {
  const p = N.newProject();
  p.controls.push({ id: 1, type: 'control', x: 'a', y: 0 });
  p.courses.push({ id: 2, legs: [1, 99] });
  delete p.dims;
  const before = JSON.stringify(p);
  assert.throws(() => N.validate(p));
  assert.equal(JSON.stringify(p), before);
});

test('validation completes settings key by key and keeps unknown keys', () => {
  const p = { format: 1, controls: [], courses: [], dims: { circle: 6, extra: 'x' }, map: { scale: 10000 } };
  N.validate(p);
  assert.deepEqual(p.dims, { circle: 6, start: 6, finishInner: 4, finishOuter: 6, line: 0.35, number: 4, extra: 'x' });
  assert.deepEqual(p.map, { path: '', name: '', scale: 10000 });
  assert.deepEqual(p.event, { name: '', date: '', organizer: '' });
  assert.deepEqual(p.style, { overprint: '#b4009e', desc: '#000000', cell: 6 });
  assert.deepEqual(p.allLabels, {});
  assert.deepEqual(p.objects, []);
  assert.equal(p.nextId, 1);
});

test('validation completes courses and controls', () => {
  const p = {
    format: 1,
    controls: [{ id: 1, type: 'start', code: 'S1', x: 0, y: 0 }],
    courses: [
      { id: 2, name: 'A', legs: [1], kind: 'sprint', runners: '12', finish: { dist: '50' }, relay: { teams: 4 } },
      { id: 3, name: 'B', kind: 'score', runners: 'paljon', classes: 'H21' },
    ],
  };
  N.validate(p);
  const [a, b] = p.courses;
  assert.equal(a.kind, 'normal');
  assert.equal(a.runners, 12);
  assert.deepEqual(a.finish, { sym: '14.3', dist: '50' });
  assert.deepEqual(a.relay, { legs: 3, teams: 4, first: 1 });
  assert.deepEqual([a.labels, a.bends, a.forks, a.classes], [{}, {}, [], '']);
  assert.equal(b.kind, 'score');
  assert.equal(b.runners, 0);
  assert.equal(b.classes, 'H21');
  assert.deepEqual(b.legs, []);
  assert.deepEqual(p.controls[0].sym, {});
});

test('validation drops references to missing controls and to forks of other courses', () => {
  const p = {
    format: 1,
    controls: [
      { id: 1, type: 'control', code: '31', x: 0, y: 0 },
      { id: 2, type: 'control', code: '32', x: 0, y: 0 },
    ],
    courses: [
      { id: 3, legs: [1, 4, 9, 6], forks: [{ id: 4, branches: [[1, 77], [2]], note: 'x' }, { id: 5 }] },
      { id: 6, legs: [2, 4], forks: 'bad' },
    ],
  };
  N.validate(p);
  assert.deepEqual(p.courses[0].legs, [1, 4]);
  assert.deepEqual(p.courses[0].forks, [
    { id: 4, branches: [[1], [2]] },
    { id: 5, branches: [] },
  ]);
  assert.deepEqual(p.courses[1].legs, [2]);
  assert.deepEqual(p.courses[1].forks, []);
});

test('validation keeps only objects with a type and finite points', () => {
  const p = N.newProject();
  p.objects = [
    { id: 1, type: 'text', pts: [[1, 2]], courses: null },
    { id: 2, type: 5, pts: [[1, 2]] },
    { id: 3, type: 'line', pts: [] },
    { id: 4, type: 'line', pts: [[1, 'a']] },
    { id: 5, type: 'line', pts: [[1, 2], [3]] },
    'text',
    { id: 6, type: 'unknown-kind', pts: [[1, 2, 3]] },
  ];
  N.validate(p);
  assert.deepEqual(
    p.objects.map((o) => o.id),
    [1, 6]
  );
});

test('validation drops bend lists that are not point lists', () => {
  const p = N.newProject();
  p.courses.push({
    id: 1,
    bends: {
      '2-3': [
        [1, 2],
        [3, 4],
      ],
      '3-4': 7,
      '4-5': [[1, 'a']],
      '5-6': [[1]],
    },
  });
  N.validate(p);
  assert.deepEqual(p.courses[0].bends, {
    '2-3': [
      [1, 2],
      [3, 4],
    ],
  });
});

test('validation keeps relay settings within the bounds the course window allows', () => {
  for (const [relay, expected] of [
    [
      { legs: 4, teams: 120, first: 101 },
      { legs: 4, teams: 120, first: 101 },
    ],
    [
      { legs: 1e9, teams: 1e9, first: 1e9 },
      { legs: 20, teams: 500, first: 99999 },
    ],
    [
      { legs: 0, teams: -5, first: 0 },
      { legs: 1, teams: 1, first: 1 },
    ],
    [
      { legs: 'kolme', teams: null, first: '7' },
      { legs: 3, teams: 1, first: 7 },
    ],
    [
      { legs: 2.5, teams: Infinity, first: NaN },
      { legs: 3, teams: 10, first: 1 },
    ],
  ]) {
    const p = N.newProject();
    p.courses.push({ id: 1, kind: 'relay', relay: { ...relay } });
    N.validate(p);
    assert.deepEqual(p.courses[0].relay, expected, JSON.stringify(relay));
  }
});

test('nextId is raised above every id in the file', () => {
  for (const [what, change, expected] of [
    [
      'course id above nextId',
      (p) => {
        p.nextId = 3;
        p.courses.push({ id: 17 });
      },
      18,
    ],
    [
      'fork id',
      (p) => {
        p.courses.push({ id: 2, forks: [{ id: 30, branches: [] }] });
      },
      31,
    ],
    [
      'object id',
      (p) => {
        p.objects.push({ id: 40, type: 't', pts: [[0, 0]] });
      },
      41,
    ],
    [
      'control id',
      (p) => {
        p.controls.push({ id: 8, type: 'start', x: 0, y: 0 });
      },
      9,
    ],
    [
      'nextId 0',
      (p) => {
        p.nextId = 0;
      },
      1,
    ],
    [
      'nextId missing',
      (p) => {
        delete p.nextId;
      },
      1,
    ],
    [
      'own value highest',
      (p) => {
        p.nextId = 50;
        p.courses.push({ id: 17 });
      },
      50,
    ],
  ]) {
    const p = N.newProject();
    change(p);
    assert.equal(N.validate(p).nextId, expected, what);
  }
  const p = N.newProject();
  p.nextId = 3;
  p.courses.push({ id: 17 });
  N.validate(p);
  assert.equal(N.addControl(p, 'control', 0, 0).id, 18);
});

test('ids come from one counter shared by every kind of record', () => {
  const p = N.newProject();
  const c = N.addControl(p, 'control', 0, 0);
  const course = N.addCourse(p);
  const fork = N.addFork(p, course);
  const obj = N.addObject(p, 'text', [[0, 0]]);
  assert.deepEqual([c.id, course.id, fork.id, obj.id], [1, 2, 3, 4]);
  N.removeObject(p, obj.id);
  N.removeControl(p, c.id);
  assert.equal(N.addControl(p, 'control', 0, 0).id, 5);
});

test('the next code is the first free one of its type', () => {
  const withCodes = (codes) => {
    const p = N.newProject();
    for (const [type, code] of codes) N.addControl(p, type, 0, 0).code = code;
    return p;
  };
  for (const [codes, type, expected] of [
    [[], 'control', '31'],
    [[], 'start', 'S1'],
    [[], 'finish', 'F1'],
    [
      [
        ['control', '31'],
        ['control', '32'],
        ['control', '34'],
      ],
      'control',
      '33',
    ],
    [
      [
        ['control', '31'],
        ['control', '32'],
        ['control', '33'],
        ['control', '34'],
        ['start', '35'],
      ],
      'control',
      '36',
    ],
    [
      [
        ['start', 'S1'],
        ['start', 'S3'],
      ],
      'start',
      'S2',
    ],
    [
      [
        ['finish', 'F1'],
        ['control', 'F2'],
      ],
      'finish',
      'F3',
    ],
    [[['control', 31]], 'control', '32'],
  ]) {
    assert.equal(N.nextCode(withCodes(codes), type), expected, JSON.stringify(codes));
  }
});

test('addControl rounds halves upwards and does not put the control on a course', () => {
  const p = N.newProject();
  const course = N.addCourse(p);
  const c = N.addControl(p, 'control', 10.5, -10.5);
  assert.deepEqual(c, { id: 2, type: 'control', code: '31', x: 11, y: -10, desc: '', sym: {} });
  assert.equal(p.controls[0], c);
  assert.deepEqual(course.legs, []);
  for (const [v, r] of [
    [2.5, 3],
    [-2.5, -2],
    [-2.6, -3],
    [0.49, 0],
  ])
    assert.equal(N.round(v), r);
});

test('removing a control removes every reference to it and leaves objects alone', () => {
  const p = N.newProject();
  for (let i = 0; i < 11; i++) N.addControl(p, 'control', i, 0); // ids 1..11
  const course = N.addCourse(p); // 12
  const c13 = N.addControl(p, 'control', 0, 0); // 13
  N.addControl(p, 'control', 0, 0); // 14
  const id = N.addControl(p, 'control', 0, 0).id; // 15
  assert.equal(id, 15);
  const fork = N.addFork(p, course); // 16
  course.legs.unshift(1, 15, 2, 15);
  fork.branches[0].push(15);
  fork.branches[1].push(15, 13);
  course.labels['15'] = [1, 1];
  course.labels['1'] = [2, 2];
  p.allLabels['15'] = [1, 1];
  course.bends = { '12-15': [[0, 0]], '15-12': [[0, 0]], '1-2': [[0, 0]], '115-2': [[0, 0]] };
  const obj = N.addObject(p, 'text', [[0, 0]], { courses: [15] });

  N.removeControl(p, 15);
  assert.equal(
    p.controls.some((c) => c.id === 15),
    false
  );
  assert.deepEqual(course.legs, [1, 2, fork.id]);
  assert.deepEqual(fork.branches, [[], [c13.id]]);
  assert.deepEqual(course.labels, { 1: [2, 2] });
  assert.deepEqual(p.allLabels, {});
  assert.deepEqual(Object.keys(course.bends).sort(), ['1-2', '115-2']);
  assert.deepEqual(p.objects, [obj]);
  assert.deepEqual(obj.courses, [15]);

  const before = JSON.stringify(p);
  N.removeControl(p, 999);
  assert.equal(JSON.stringify(p), before);
});

test('new courses are named by the count of courses before them', () => {
  const p = N.newProject();
  const r1 = N.addCourse(p);
  N.addCourse(p);
  assert.equal(r1.name, 'Rata 1');
  N.removeCourse(p, r1.id);
  assert.equal(N.addCourse(p).name, 'Rata 2');
  assert.equal(N.addCourse(p, 'Pitkä').name, 'Pitkä');
  assert.equal(N.addCourse(p, '').name, 'Rata 4');
  const c = N.addCourse(p, 'X');
  assert.deepEqual(Object.keys(c), [
    'id',
    'name',
    'climb',
    'printScale',
    'legs',
    'labels',
    'finish',
    'kind',
    'classes',
    'runners',
    'forks',
    'bends',
    'relay',
  ]);
  assert.deepEqual(c.finish, { sym: '14.3', dist: '' });
  assert.deepEqual(c.relay, { legs: 3, teams: 10, first: 1 });
  assert.equal(c.kind, 'normal');
});

test('copying a course gives it new fork ids, puts it after the source and leaves the source alone', () => {
  const p = N.newProject();
  const s = N.addControl(p, 'start', 0, 0);
  const a = N.addControl(p, 'control', 0, 0);
  const f = N.addControl(p, 'finish', 0, 0);
  const long = N.addCourse(p, 'Pitkä');
  const other = N.addCourse(p, 'Muu');
  long.legs.push(s.id, f.id);
  const f1 = N.addFork(p, long);
  const f2 = N.addFork(p, long);
  f1.branches[0].push(a.id);
  long.bends[`${s.id}-${a.id}`] = [[1, 2]];
  long.labels[a.id] = [1, 2];
  N.addObject(p, 'descBlock', [[0, 0]], { courses: [long.id] });
  const source = JSON.stringify(long);

  const copy = N.copyCourse(p, long);
  assert.equal(copy.name, 'Pitkä kopio');
  assert.deepEqual(
    p.courses.map((c) => c.id),
    [long.id, copy.id, other.id]
  );
  assert.equal(JSON.stringify(long), source);
  const newIds = copy.forks.map((x) => x.id);
  assert.equal(newIds.includes(f1.id) || newIds.includes(f2.id), false);
  assert.equal(new Set([copy.id, ...newIds]).size, 3);
  assert.deepEqual(copy.legs, [s.id, newIds[0], newIds[1], f.id]);
  assert.deepEqual(copy.forks[0].branches, [[a.id], []]);
  assert.deepEqual(copy.bends, long.bends);
  assert.notEqual(copy.bends, long.bends);
  assert.equal(p.objects.length, 1);
  assert.equal(p.nextId, Math.max(copy.id, ...newIds) + 1);
});

test('removing a course removes objects that belonged to it alone', () => {
  const p = N.newProject();
  const a = N.addCourse(p);
  const b = N.addCourse(p);
  const alone = N.addObject(p, 'descBlock', [[0, 0]], { courses: [a.id] });
  const shared = N.addObject(p, 'text', [[0, 0]], { courses: [a.id, b.id] });
  const everywhere = N.addObject(p, 'text', [[0, 0]]);
  const p2 = N.addControl(p, 'control', 0, 0);
  N.removeCourse(p, a.id);
  assert.deepEqual(p.courses, [b]);
  assert.deepEqual(p.objects, [shared, everywhere]);
  assert.deepEqual(shared.courses, [b.id]);
  assert.equal(everywhere.courses, null);
  assert.equal(alone.courses.length, 0);
  assert.deepEqual(p.controls, [p2]);

  const before = JSON.stringify(p);
  N.removeCourse(p, 12345);
  assert.equal(JSON.stringify(p), before);
});

test('addObject rounds points and lets props override the defaults', () => {
  const p = N.newProject();
  const o = N.addObject(
    p,
    'line',
    [
      [0.5, -0.5],
      [1.4, 2.6],
    ],
    { w: 0.5, courses: [7] }
  );
  assert.deepEqual(o, {
    id: 1,
    type: 'line',
    pts: [
      [1, 0],
      [1, 3],
    ],
    courses: [7],
    w: 0.5,
  });
  N.removeObject(p, 99);
  assert.deepEqual(p.objects, [o]);
  N.removeObject(p, o.id);
  assert.deepEqual(p.objects, []);
});

test('byId maps every control id to its record, afresh on each call', () => {
  const p = N.newProject();
  const a = N.addControl(p, 'start', 0, 0);
  const b = N.addControl(p, 'control', 0, 0);
  const map = N.byId(p);
  assert.equal(map.get(a.id), a);
  assert.equal(map.get(b.id), b);
  assert.equal(map.size, 2);
  N.addControl(p, 'finish', 0, 0);
  assert.equal(map.size, 2);
  assert.equal(N.byId(p).size, 3);
});
