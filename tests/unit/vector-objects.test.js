// Map objects: the type table, their primitives, which view shows them,
// the layer order of the whole overprint, and hit testing.
'use strict';
const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const V = require('../../web/vector.js');
const C = require('../../web/course.js');

const measure = (text, size, bold) => String(text).length * size * (bold ? 0.6 : 0.5);
// Paper target: map units / 100 = mm, y flipped.
const PRINT = { screen: (x, y) => [x / 100, -y / 100], mm: 1, minW: 0, measure };
// Screen target at k px per paper mm, map units the same scale.
const screenAt = (k, course) => ({
  screen: (x, y) => [(x / 100) * k, (-y / 100) * k],
  mm: k,
  minW: 1,
  onScreen: true,
  measure,
  course,
});
const nums = (d) => d.match(/-?\d+(\.\d+)?/g).map(Number);
// Object with points in paper mm (y down).
function obj(p, type, ptsMm, props) {
  return C.addObject(
    p,
    type,
    ptsMm.map(([x, y]) => [x * 100, -y * 100]),
    props
  );
}

test('type table: names, ISOM codes, shapes and minimum points', () => {
  const rows = Object.entries(V.TYPES).map(([k, t]) => [k, t.name, t.code || '', t.shape, V.minPoints(k)]);
  assert.deepEqual(rows, [
    ['crossing', 'Ylityskohta', '710', 'point', 1],
    ['firstaid', 'Ensiapu', '712', 'point', 1],
    ['refresh', 'Juomapiste', '713', 'point', 1],
    ['marked', 'Viitoitettu reitti', '707', 'line', 2],
    ['boundary', 'Kielletty raja', '708', 'line', 2],
    ['oobroute', 'Kielletty reitti', '711', 'line', 2],
    ['oobarea', 'Kielletty alue', '709', 'area', 3],
    ['text', 'Teksti', '', 'text', 1],
    ['line', 'Viiva', '', 'line', 2],
    ['area', 'Alue', '', 'area', 3],
    ['whiteout', 'Valkoinen peite', '', 'area', 3],
    ['title', 'Radan otsikko', '', 'block', 1],
    ['desc', 'Rastimääritteet', '', 'block', 1],
  ]);
  assert.equal(V.minPoints('nosuch'), 1);
  assert.deepEqual(V.TYPES.oobarea.hatch, { spacing: 0.8, w: 0.25 });
  assert.equal(V.TYPES.line.editWidth, true);
});

describe('point symbols', () => {
  const p = C.newProject();

  test('crossing: two bows of 0.35 mm bending towards each other, turned with the object', () => {
    const prims = V.objectPrims(p, obj(p, 'crossing', [[10, 10]]), PRINT, C);
    assert.deepEqual(
      prims.map((q) => q.d),
      ['M8.5 10.75C9.5 10.475 10.5 10.475 11.5 10.75', 'M8.5 9.25C9.5 9.525 10.5 9.525 11.5 9.25']
    );
    for (const q of prims)
      assert.deepEqual([q.w, q.join, q.cap, q.blend, q.stroke], [0.35, 'round', undefined, true, '#b4009e']);
    // Turned 90° clockwise: (−1.5, 0.75) lands at (−0.75, −1.5).
    const turned = V.objectPrims(p, obj(p, 'crossing', [[10, 10]], { angle: 90 }), PRINT, C);
    assert.deepEqual(nums(turned[0].d).slice(0, 2), [9.25, 8.5]);
  });

  test('first aid: one cross 1.33 mm wide, 4 mm across', () => {
    const [q] = V.objectPrims(p, obj(p, 'firstaid', [[0, 0]]), PRINT, C);
    assert.equal(q.d, 'M-2 0L2 0M0 -2L0 2');
    assert.equal(q.w, 1.33);
  });

  test('drinking point: sides and bottom with round caps, a rim of four curves, all 0.4 mm', () => {
    const prims = V.objectPrims(p, obj(p, 'refresh', [[0, 0]]), PRINT, C);
    assert.deepEqual(
      prims.map((q) => [q.w, q.cap || 'butt', (q.d.match(/C/g) || []).length]),
      [
        [0.4, 'round', 0],
        [0.4, 'butt', 4],
        [0.4, 'round', 1],
      ]
    );
    assert.equal(prims[2].d, 'M-0.82 1.38C-0.68 1.68 0.68 1.68 0.82 1.38');
  });
});

test('text object: lines 1.2 × size apart turning about the first anchor, own colour paints opaquely', () => {
  const p = C.newProject();
  const o = obj(p, 'text', [[10, 20]], { text: 'Ylä\nAla', size: 5, bold: true, angle: 30, color: '#00ff00' });
  const prims = V.objectPrims(p, o, PRINT, C);
  assert.deepEqual(
    prims.map((q) => [q.text, q.x, q.y, q.ox, q.oy, q.angle, q.size, q.bold, q.align, q.color, q.blend]),
    [
      ['Ylä', 10, 20, 10, 20, 30, 5, true, 'left', '#00ff00', false],
      ['Ala', 10, 26, 10, 20, 30, 5, true, 'left', '#00ff00', false],
    ]
  );
});

describe('lines', () => {
  const p = C.newProject();

  test('marked route dashes 2 mm / 0.5 mm scaled to the target; a plain line takes its own width', () => {
    const [m] = V.objectPrims(
      p,
      obj(p, 'marked', [
        [0, 0],
        [10, 0],
      ]),
      screenAt(4),
      C
    );
    assert.deepEqual([m.d, m.w, m.dash], ['M0 0L40 0', 1.4, [8, 2]]);
    const [l] = V.objectPrims(
      p,
      obj(
        p,
        'line',
        [
          [0, 0],
          [10, 0],
        ],
        { w: 1 }
      ),
      PRINT,
      C
    );
    assert.deepEqual([l.w, l.dash], [1, undefined]);
    const [b] = V.objectPrims(
      p,
      obj(p, 'boundary', [
        [0, 0],
        [10, 0],
      ]),
      PRINT,
      C
    );
    assert.equal(b.w, 0.7);
  });

  test('forbidden route: crosses about every 5 mm, centred in equal stretches; the line itself not drawn', () => {
    const centres = (ptsMm) => {
      const prims = V.objectPrims(p, obj(p, 'oobroute', ptsMm), PRINT, C);
      if (!prims.length) return [];
      assert.equal(prims.length, 1);
      const v = nums(prims[0].d);
      const out = [];
      for (let i = 0; i < v.length; i += 8)
        out.push([v[i] + 1.061, v[i + 1] + 1.061].map((x) => Math.round(x * 1000) / 1000));
      return out;
    };
    assert.deepEqual(
      centres([
        [0, 0],
        [22, 0],
      ]),
      [
        [2.75, 0],
        [8.25, 0],
        [13.75, 0],
        [19.25, 0],
      ]
    );
    assert.deepEqual(
      centres([
        [0, 0],
        [1, 0],
      ]),
      [[0.5, 0]]
    );
    // Around a corner: 10 mm right then 10 mm down, 4 crosses 5 mm apart.
    assert.deepEqual(
      centres([
        [0, 0],
        [10, 0],
        [10, 10],
      ]),
      [
        [2.5, 0],
        [7.5, 0],
        [10, 2.5],
        [10, 7.5],
      ]
    );
    assert.deepEqual(
      centres([
        [3, 3],
        [3, 3],
      ]),
      []
    );
    const [one] = V.objectPrims(
      p,
      obj(p, 'oobroute', [
        [0, 0],
        [1, 0],
      ]),
      PRINT,
      C
    );
    assert.equal(one.d, 'M-0.561 -1.061L1.561 1.061M-0.561 1.061L1.561 -1.061');
  });
});

describe('areas', () => {
  const square = [
    [0, 0],
    [10, 0],
    [10, 10],
    [0, 10],
  ];

  test('overprint-coloured areas are half-transparent on screen only; own colours and white-outs are opaque', () => {
    const p = C.newProject();
    const cases = [
      ['area', {}, PRINT, 1, true, '#b4009e'],
      ['area', {}, screenAt(2), 0.5, true, '#b4009e'],
      ['area', { color: '#123456' }, screenAt(2), 1, false, '#123456'],
      ['whiteout', {}, screenAt(2), 1, false, '#ffffff'],
    ];
    for (const [type, props, T, alpha, blend, fill] of cases) {
      const prims = V.objectPrims(p, obj(p, type, square, props), T, C);
      assert.deepEqual(
        prims.map((q) => [q.alpha, q.blend, q.fill, q.stroke]),
        [[alpha, blend, fill, undefined]],
        `${type} ${JSON.stringify(props)}`
      );
    }
  });

  test('forbidden area: 45° hatching clipped to the outline, then the outline; outline false drops it', () => {
    const p = C.newProject();
    const prims = V.objectPrims(p, obj(p, 'oobarea', square), PRINT, C);
    assert.equal(prims.length, 2);
    const [hatch, outline] = prims;
    assert.equal(hatch.clip, 'M0 0L10 0L10 10L0 10Z');
    assert.equal(hatch.w, 0.25);
    const step = 0.8 * Math.SQRT2;
    const segs = hatch.d.split('M').slice(1).map(nums);
    assert.equal(segs.length, 2 * Math.ceil(20 / step - 1));
    assert.deepEqual(segs[0], [Number(step.toFixed(3)), 0, 0, Number(step.toFixed(3))]);
    assert.deepEqual(segs[1], [Number((10 - step).toFixed(3)), 0, 10, Number(step.toFixed(3))]);
    assert.deepEqual(
      [outline.d, outline.w, outline.stroke, outline.clip],
      ['M0 0L10 0L10 10L0 10Z', 0.25, '#b4009e', undefined]
    );
    const bare = V.objectPrims(p, obj(p, 'oobarea', square, { outline: false }), PRINT, C);
    assert.deepEqual(
      bare.map((q) => !!q.clip),
      [true]
    );
  });

  test('forbidden area hatching too dense for the target becomes a 35 % tint', () => {
    const p = C.newProject();
    // At 1 px per mm the step is 1.13 px, under twice the 1 px floor.
    const prims = V.objectPrims(p, obj(p, 'oobarea', square), screenAt(1), C);
    assert.deepEqual(
      prims.map((q) => [q.fill, q.alpha, !!q.stroke]),
      [
        ['#b4009e', 0.35, false],
        [undefined, undefined, true],
      ]
    );
    // And on a huge area on paper: span / step over 4000.
    const big = obj(p, 'oobarea', [
      [0, 0],
      [3000, 0],
      [3000, 3000],
    ]);
    assert.equal(V.objectPrims(p, big, PRINT, C)[0].alpha, 0.35);
  });
});

describe('views, blocks and layer order', () => {
  function setup() {
    const p = C.newProject();
    p.event.name = 'Kevätrastit';
    p.map.scale = 10000;
    const s = C.addControl(p, 'start', 0, 0);
    const a = C.addControl(p, 'control', 2000, 0);
    const b = C.addControl(p, 'control', 2000, 2000);
    const f = C.addControl(p, 'finish', 0, 2000);
    const course = C.addCourse(p, 'Pitkä');
    course.legs = [s.id, a.id, f.id];
    const fork = C.addFork(p, course, 2);
    fork.branches = [[a.id], [b.id]];
    course.legs = [s.id, fork.id, f.id];
    const other = C.addCourse(p, 'Lyhyt');
    other.legs = [s.id, f.id];
    return { p, course, other, a, b };
  }

  test('objects with a course list show only on those courses, never in the all-controls view', () => {
    const { p, course, other } = setup();
    const everywhere = obj(p, 'crossing', [[0, 0]]);
    const mine = obj(p, 'crossing', [[0, 0]], { courses: [course.id] });
    const ids = (c) => V.visibleObjects(p, c).map((o) => o.id);
    assert.deepEqual(ids(course), [everywhere.id, mine.id]);
    assert.deepEqual(ids(C.variation(course, 'B')), [everywhere.id, mine.id]);
    assert.deepEqual(ids(other), [everywhere.id]);
    assert.deepEqual(ids(null), [everywhere.id]);
  });

  test('layer order: non-block objects, course, blocks; unknown types contribute nothing', () => {
    const { p, course } = setup();
    const desc = obj(p, 'desc', [[0, 0]], { courses: [course.id] });
    const area = obj(p, 'area', [
      [0, 0],
      [5, 0],
      [5, 5],
    ]);
    obj(p, 'nosuch', [[0, 0]]);
    const text = obj(p, 'text', [[0, 0]], { text: 'x' });
    const all = V.allPrims(p, course, PRINT, C, new Map());
    const course0 = V.coursePrims(p, course, PRINT, C);
    const parts = [
      ...V.objectPrims(p, area, PRINT, C),
      ...V.objectPrims(p, text, PRINT, C),
      ...course0,
      ...V.objectPrims(p, desc, PRINT, C, new Map()),
    ];
    assert.deepEqual(all, parts);
    assert.ok(V.objectPrims(p, desc, PRINT, C, new Map()).length > 10);
    const boxes = [];
    V.allPrims(p, course, PRINT, C, null, boxes);
    assert.equal(boxes.length, 2);
  });

  test('a description block follows the target course: the printed variation, else the first variation', () => {
    const { p, course, a, b } = setup();
    const desc = obj(p, 'desc', [[0, 0]], { courses: [course.id] });
    const codes = (T) =>
      V.objectPrims(p, desc, T, C, new Map())
        .filter((q) => q.k === 'text')
        .map((q) => q.text);
    assert.ok(codes(PRINT).includes(a.code) && !codes(PRINT).includes(b.code));
    const printedB = { ...PRINT, course: C.variation(course, 'B') };
    assert.ok(codes(printedB).includes(b.code) && !codes(printedB).includes(a.code));
  });

  test('a block whose course is gone draws nothing, has no box and is never hit', () => {
    const { p, course } = setup();
    const desc = obj(p, 'desc', [[0, 0]], { courses: [course.id] });
    const title = obj(p, 'title', [[50, 0]], { courses: [course.id] });
    const box = V.blockBox(p, desc, PRINT, C, new Map());
    assert.deepEqual([box.x, box.y + 0, box.w, box.h], [0, 0, 48, 36]); // event, course, header, start, 1 control, finish
    assert.equal(V.hitObject(p, desc, PRINT, C, new Map(), 48, 36), true);
    assert.equal(V.hitObject(p, desc, PRINT, C, new Map(), 48.1, 10), false);
    const tbox = V.blockBox(p, title, PRINT, C);
    assert.equal(tbox.x, 50);
    p.courses = p.courses.filter((c) => c.id !== course.id);
    assert.deepEqual(V.objectPrims(p, desc, PRINT, C, new Map()), []);
    assert.equal(V.blockBox(p, desc, PRINT, C, new Map()), null);
    assert.equal(V.hitObject(p, desc, PRINT, C, new Map(), 1, 1), false);
    assert.deepEqual(V.objectPrims(p, obj(p, 'title', [[0, 0]]), PRINT, C), []);
  });
});

describe('hit testing (screen pixels, near = 6)', () => {
  const p = C.newProject();
  const T = screenAt(1);
  const cases = [
    ['point within 9 px', obj(p, 'firstaid', [[100, 100]]), [108, 100], true],
    ['point beyond 9 px', obj(p, 'firstaid', [[100, 100]]), [109.5, 100], false],
    [
      'line within 6 px of a segment',
      obj(p, 'line', [
        [0, 0],
        [100, 0],
      ]),
      [50, 6],
      true,
    ],
    [
      'line just beyond',
      obj(p, 'line', [
        [0, 0],
        [100, 0],
      ]),
      [50, 6.5],
      false,
    ],
    [
      'line past its end',
      obj(p, 'line', [
        [0, 0],
        [100, 0],
      ]),
      [107, 0],
      false,
    ],
    ['one-point line', obj(p, 'line', [[0, 0]]), [0, 0], false],
    [
      'area inside, far from edges',
      obj(p, 'area', [
        [0, 0],
        [300, 0],
        [0, 300],
      ]),
      [100, 100],
      true,
    ],
    [
      'area near its closing edge',
      obj(p, 'area', [
        [0, 0],
        [300, 0],
        [300, 300],
      ]),
      [145, 150],
      true,
    ],
    [
      'area outside',
      obj(p, 'area', [
        [0, 0],
        [300, 0],
        [0, 300],
      ]),
      [200, 200],
      false,
    ],
    ['text inside its box', obj(p, 'text', [[0, 100]], { text: 'abcd' }), [7, 98], true],
    ['text beyond its width', obj(p, 'text', [[0, 100]], { text: 'abcd' }), [16.5, 98], false],
    ['text second line', obj(p, 'text', [[0, 100]], { text: 'a\nb' }), [2, 104.9], true],
    ['turned text', obj(p, 'text', [[0, 100]], { text: 'abcdefgh', angle: 90 }), [0, 114], true],
    ['unknown type', obj(p, 'nosuch', [[0, 0]]), [0, 0], false],
  ];
  for (const [name, o, [sx, sy], want] of cases) {
    test(name, () => assert.equal(V.hitObject(p, o, T, C, null, sx, sy), want));
  }
  test('point hit radius grows with zoom: 2.2 mm', () => {
    const o = obj(p, 'crossing', [[10, 10]]);
    assert.equal(V.hitObject(p, o, screenAt(10), C, null, 100 + 21.9, 100), true);
    assert.equal(V.hitObject(p, o, screenAt(10), C, null, 100 + 22.1, 100), false);
  });
});

test('an object without points or of an unknown type draws nothing', () => {
  const p = C.newProject();
  assert.deepEqual(V.objectPrims(p, { id: 1, type: 'line', pts: [], courses: null }, PRINT, C), []);
  assert.deepEqual(V.objectPrims(p, { id: 2, type: 'toString', pts: [[0, 0]], courses: null }, PRINT, C), []);
});
