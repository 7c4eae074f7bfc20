// The description sheet and title block layouts, the rows of a course, and
// description symbols as primitives.
'use strict';
const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const V = require('../../web/vector.js');
const C = require('../../web/course.js');

// A measurer with a fixed advance of half the size per character (bold 0.6).
const measure = (text, size, bold) => String(text).length * size * (bold ? 0.6 : 0.5);
// A small symbol table: one filled square, one bar, one empty drawing, and a finish.
const SYMS = new Map(
  [
    {
      id: 'start',
      kind: 'A',
      d: [
        {
          k: 'pg',
          p: [
            [-56, 65],
            [-56, -65],
            [57, 0],
          ],
          w: 12.5,
          sharp: true,
        },
      ],
    },
    {
      id: '5.11',
      kind: 'D',
      d: [
        {
          k: 'fp',
          p: [
            [-50, -50],
            [50, -50],
            [50, 50],
            [-50, 50],
          ],
        },
      ],
    },
    {
      id: '8.1',
      kind: 'E',
      d: [
        {
          k: 'l',
          p: [
            [-70, 0],
            [70, 0],
          ],
          w: 12.5,
          flat: true,
          sharp: false,
        },
      ],
    },
    { id: '9.2', kind: 'F', d: [] },
    { id: '14.3', kind: 'Z', d: [{ k: 'c', p: [[700, 0]], r: 70, w: 10 }] },
  ].map((s) => [s.id, s])
);

function setup(nControls, opts = {}) {
  const p = C.newProject();
  p.map.scale = 10000;
  if (opts.event) p.event.name = opts.event;
  const s = C.addControl(p, 'start', 0, 0);
  const ctl = [];
  for (let i = 0; i < nControls; i++) ctl.push(C.addControl(p, 'control', 1000 * (i + 1), 0));
  const f = C.addControl(p, 'finish', 1000 * (nControls + 1), 0);
  const course = C.addCourse(p, opts.name || 'Rata 1');
  course.legs = [s.id, ...ctl.map((c) => c.id), f.id];
  return { p, course, s, ctl, f };
}
const texts = (prims) => prims.filter((q) => q.k === 'text').map((q) => q.text);
// Horizontal separators as [y, width] (a path "Mx yLx2 y" across the sheet).
function separators(prims, x, W) {
  return prims
    .filter((q) => q.k === 'path' && q.stroke && /^M[-\d.]+ [-\d.]+L[-\d.]+ [-\d.]+$/.test(q.d))
    .map((q) =>
      q.d
        .match(/-?[\d.]+/g)
        .map(Number)
        .concat(q.w)
    )
    .filter(([x0, y0, x1, y1]) => y0 === y1 && x0 === x && x1 === x + W)
    .map(([, y, , , w]) => [y, w]);
}

describe('sheet layout', () => {
  test('event, course, header, start, 10 controls and finish at cell 6: 15 rows, 48 by 90 mm', () => {
    const { p, course } = setup(10, { event: 'Kevätrastit' });
    const r = V.descPrims(p, course, C, 0, 0, 1, measure, SYMS);
    assert.deepEqual([r.w, r.h], [48, 90]);
    assert.deepEqual(r.prims[0], { k: 'path', d: 'M0 0L48 0L48 90L0 90Z', fill: '#ffffff' });
    assert.deepEqual(r.prims[r.prims.length - 1], {
      k: 'path',
      d: 'M0 0L48 0L48 90L0 90Z',
      stroke: '#000000',
      w: 0.5,
      join: 'miter',
    });
    // Thin lines between rows; thick under numbers 3, 6 and 9; none under the last row.
    const seps = separators(r.prims, 0, 48);
    assert.equal(seps.length, 14);
    const thick = seps.filter(([, w]) => w === 0.5).map(([y]) => y);
    assert.deepEqual(thick, [7 * 6, 10 * 6, 13 * 6]); // below the rows of controls 3, 6 and 9
    assert.ok(seps.every(([y, w]) => w === 0.5 || w === 0.15) && seps.every(([y]) => y < 90));
  });

  test('without an event the sheet starts with the course name, bold', () => {
    const { p, course } = setup(1, { name: 'Sininen' });
    const r = V.descPrims(p, course, C, 0, 0, 1, measure, SYMS);
    const first = r.prims.find((q) => q.k === 'text');
    assert.deepEqual([first.text, first.bold, first.x, first.align], ['Sininen', true, 24, 'center']);
    assert.equal(r.h, 5 * 6);
  });

  for (const [n, climb, header] of [
    [0, 0, ['0 rastia', '0,0 km']],
    [1, 120, ['1 rasti', '0,2 km', '120 m']],
    [2, 0, ['2 rastia', '0,3 km']],
  ]) {
    test(`header of ${n} controls, climb ${climb}: ${header.join(' | ')}`, () => {
      const { p, course } = setup(n);
      if (!n) course.legs = [];
      course.climb = climb;
      const all = texts(V.descPrims(p, course, C, 0, 0, 1, measure, SYMS).prims);
      assert.deepEqual(all.slice(1, 1 + header.length), header);
      if (!climb) assert.ok(!all.some((t) => / m$/.test(t)));
    });
  }

  // 1:10000, so 100 map units are 10 m; a half rounds upwards.
  for (const [units, km] of [
    [45000, '4,5 km'],
    [44500, '4,5 km'],
    [44490, '4,4 km'],
  ]) {
    test(`course of ${units / 10} m reads ${km}`, () => {
      const { p, course, ctl, f } = setup(1);
      ctl[0].x = units;
      f.x = units;
      assert.ok(texts(V.descPrims(p, course, C, 0, 0, 1, measure, SYMS).prims).includes(km));
    });
  }

  test('control rows: number and code, symbols, F text, a visit twice numbered twice', () => {
    const { p, course, ctl, s } = setup(2);
    ctl[0].sym = { D: '5.11', E: '8.1', F: '9.2' };
    ctl[1].sym = { D: '5.11', fText: '2,5' };
    s.sym = { D: '5.11' };
    course.legs.splice(3, 0, ctl[0].id);
    const r = V.descPrims(p, course, C, 10, 20, 2, measure, SYMS);
    assert.deepEqual(texts(r.prims).slice(3), ['1', '31', '2', '32', '2,5', '3', '31']);
    // Filled squares of D: start row, 1, 2, 3; cell 12 target units, square ±50 → 0.285 × 100.
    const squares = r.prims.filter((q) => q.fill === '#000000');
    assert.equal(squares.length, 4);
    const k = (5.7 * 2) / 200;
    const cy = 20 + 2 * 12 + 6; // the start row is the third
    const cx = 10 + 3.5 * 12; // D is the fourth column
    const r3 = (v) => Math.round(v * 1000) / 1000;
    const [x0, x1, y0, y1] = [cx - 50 * k, cx + 50 * k, cy + 50 * k, cy - 50 * k].map(r3);
    assert.equal(squares[0].d, `M${x0} ${y0}L${x1} ${y0}L${x1} ${y1}L${x0} ${y1}Z`);
    // The start triangle sits in column A of the start row.
    const tri = r.prims.find((q) => q.join === 'miter' && q.cap === 'round');
    assert.ok(tri.d.startsWith(`M${Math.round((16 - 56 * k) * 1000) / 1000} `));
  });

  test('a control with only a free text gets one wide cell; any symbol or F text hides it', () => {
    const { p, course, ctl } = setup(3);
    ctl[0].desc = 'Kivi';
    ctl[1].desc = 'Kuoppa';
    ctl[1].sym = { G: '11.1N' };
    ctl[2].desc = 'Kumpu';
    ctl[2].sym = { fText: '3x4' };
    const r = V.descPrims(p, course, C, 0, 0, 1, measure, SYMS);
    const all = texts(r.prims);
    assert.ok(all.includes('Kivi') && !all.includes('Kuoppa') && !all.includes('Kumpu'));
    const wide = r.prims.find((q) => q.text === 'Kivi');
    assert.equal(wide.x, 6 * 5); // centre of columns C–H
    // The free-text row has two vertical lines (before B and before the wide cell); others seven.
    const rowTop = 3 * 6; // course, header, start, then the free-text row
    const verticals = r.prims.filter(
      (q) => q.stroke && new RegExp(`^M[\\d.]+ ${rowTop}L[\\d.]+ ${rowTop + 6}$`).test(q.d)
    );
    assert.equal(verticals.length, 2);
  });

  test('finish row: the route symbol across the row, a distance on a white box over its middle', () => {
    const { p, course } = setup(0);
    course.finish = { sym: '', dist: '150' };
    let r = V.descPrims(p, course, C, 0, 0, 1, measure, SYMS);
    const tail = r.prims.slice(-4);
    assert.equal(tail[0].stroke, '#000000'); // the circle of 14.3 at the right
    const size = 0.62 * 6;
    const bw = measure('150 m', size, false) + 1;
    // Rows: course, header, start, finish; the finish row's centre is at 21.
    const r3 = (v) => Math.round(v * 1000) / 1000;
    const [x0, x1, y0, y1] = [24 - bw / 2, 24 + bw / 2, 21 - 0.6 * size, 21 + 0.6 * size].map(r3);
    assert.deepEqual(tail[1], { k: 'path', d: `M${x0} ${y0}L${x1} ${y0}L${x1} ${y1}L${x0} ${y1}Z`, fill: '#ffffff' });
    assert.deepEqual([tail[2].text, tail[2].x, tail[2].size], ['150 m', 24, size]);
    course.finish = { sym: '14.3', dist: '' };
    r = V.descPrims(p, course, C, 0, 0, 1, measure, SYMS);
    assert.ok(!texts(r.prims).some((t) => t.endsWith(' m')));
  });

  test('a course name wider than the sheet shrinks to the width less 0.6 mm', () => {
    const { p, course } = setup(0, { name: 'x'.repeat(40) });
    const t = V.descPrims(p, course, C, 0, 0, 1, measure, SYMS).prims.find((q) => q.k === 'text');
    assert.ok(Math.abs(measure(t.text, t.size, true) - (48 - 0.6)) < 1e-9);
    const short = setup(0, { name: 'Lyhyt' });
    const s = V.descPrims(short.p, short.course, C, 0, 0, 1, measure, SYMS).prims.find((q) => q.k === 'text');
    assert.equal(s.size, 0.62 * 6);
  });

  test('unknown symbols and empty drawings leave their cells empty; without a table nothing is drawn', () => {
    const { p, course, ctl } = setup(1);
    ctl[0].sym = { D: '99.9', F: '9.2' };
    const count = (syms) => V.descPrims(p, course, C, 0, 0, 1, measure, syms).prims.length;
    const blank = setup(1);
    assert.equal(count(SYMS), V.descPrims(blank.p, blank.course, C, 0, 0, 1, measure, SYMS).prims.length);
    assert.equal(count(undefined), count(SYMS) - 2); // the start triangle and the finish circle go
  });
});

describe('title block', () => {
  test('name, event, print scale and length; size from the wider text', () => {
    const { p, course } = setup(1, { event: 'Kevätrastit', name: 'A' });
    course.printScale = 7500;
    const r = V.titlePrims(p, course, C, 10, 20, 2, measure);
    const info = 'Kevätrastit, 1:7500, 0,2 km';
    const pad = 3;
    assert.deepEqual([r.w, r.h], [measure(info, 7, false) + 2 * pad, 9.2 + 7 + 2.5 * pad]);
    assert.deepEqual(
      r.prims.map((q) => [q.k, q.text, q.size, q.bold, q.color || q.fill, q.x, q.y]),
      [
        ['path', undefined, undefined, undefined, '#ffffff', undefined, undefined],
        ['text', 'A', 9.2, true, '#000000', 13, 20 + 3 + 0.8 * 9.2],
        ['text', info, 7, undefined, '#000000', 13, 20 + 3 + 9.2 + 1.5 + 0.8 * 7],
      ]
    );
  });

  test('a score course gives no length on its sheet or its title block', () => {
    const { p, course } = setup(3, { event: 'Kevätrastit', name: 'Piste' });
    course.kind = 'score';
    course.climb = 40;
    const sheet = texts(V.descPrims(p, course, C, 0, 0, 1, measure, SYMS).prims);
    assert.deepEqual(sheet.slice(0, 4), ['Kevätrastit', 'Piste', '3 rastia', '40 m']);
    assert.ok(!sheet.some((t) => /km$/.test(t)), sheet.join('|'));
    assert.deepEqual(texts(V.titlePrims(p, course, C, 0, 0, 1, measure).prims), ['Piste', 'Kevätrastit, 1:10000']);
  });

  test('all-controls view: "Kaikki rastit", the map scale, no length', () => {
    const { p } = setup(1);
    const r = V.titlePrims(p, null, C, 0, 0, 1, measure);
    assert.deepEqual(texts(r.prims), ['Kaikki rastit', '1:10000']);
    assert.equal(r.w, measure('Kaikki rastit', 4.6, true) + 3);
  });
});

describe('description rows', () => {
  test('one row per visit of the first variation, controls numbered by visit', () => {
    const { p, course, ctl, s, f } = setup(2);
    const fork = C.addFork(p, course, 2);
    fork.branches = [[ctl[1].id], []];
    course.legs = [s.id, ctl[0].id, fork.id, ctl[0].id, 9999, f.id];
    ctl[0].sym = { D: '5.11' };
    ctl[0].desc = 'talo';
    assert.deepEqual(C.descriptionRows(p, course), [
      { no: '', kind: 'start', code: '', sym: {}, desc: '' },
      { no: '1', kind: 'control', code: '31', sym: { D: '5.11' }, desc: 'talo' },
      { no: '2', kind: 'control', code: '32', sym: {}, desc: '' },
      { no: '3', kind: 'control', code: '31', sym: { D: '5.11' }, desc: 'talo' },
      { no: '', kind: 'finish', code: '', sym: {}, desc: '' },
    ]);
  });
});

describe('symbol primitives', () => {
  const k = 0.1;
  const cases = [
    [
      'open line, flat ends, sharp corners',
      {
        k: 'l',
        p: [
          [-10, 0],
          [0, 10],
          [10, 0],
        ],
        w: 10,
        flat: true,
        sharp: true,
      },
      { d: 'M4 5L5 4L6 5', stroke: 'red', w: 1, cap: 'butt', join: 'miter' },
    ],
    [
      'open line, round',
      {
        k: 'l',
        p: [
          [0, 0],
          [10, 0],
        ],
        w: 12.5,
        flat: false,
        sharp: false,
      },
      { d: 'M5 5L6 5', stroke: 'red', w: 1.25, cap: 'round', join: 'round' },
    ],
    [
      'polygon outline',
      {
        k: 'pg',
        p: [
          [0, 0],
          [10, 0],
          [0, 10],
        ],
        w: 10,
        sharp: false,
      },
      { d: 'M5 5L6 5L5 4Z', stroke: 'red', w: 1, cap: 'round', join: 'round' },
    ],
    [
      'filled polygon',
      {
        k: 'fp',
        p: [
          [0, 0],
          [10, 0],
          [0, 10],
        ],
      },
      { d: 'M5 5L6 5L5 4Z', fill: 'red' },
    ],
    [
      'bezier chain',
      {
        k: 'b',
        p: [
          [0, 0],
          [10, 10],
          [20, 10],
          [30, 0],
        ],
        w: 10,
      },
      { d: 'M5 5C6 4 7 4 8 5', stroke: 'red', w: 1, cap: 'round', join: 'round' },
    ],
    [
      'filled bezier',
      {
        k: 'fb',
        p: [
          [0, 0],
          [10, 10],
          [20, 10],
          [0, 0],
        ],
      },
      { d: 'M5 5C6 4 7 4 5 5Z', fill: 'red' },
    ],
    [
      'circle outline',
      { k: 'c', p: [[10, 0]], r: 20, w: 10 },
      { d: 'M8 5A2 2 0 1 0 4 5A2 2 0 1 0 8 5Z', stroke: 'red', w: 1 },
    ],
    ['dot', { k: 'fc', p: [[0, -10]], r: 5 }, { d: 'M5.5 6A0.5 0.5 0 1 0 4.5 6A0.5 0.5 0 1 0 5.5 6Z', fill: 'red' }],
  ];
  for (const [name, el, want] of cases) {
    test(name, () => {
      assert.deepEqual(V.symbolPrims({ id: 'x', d: [el] }, 5, 5, k, 'red'), [{ k: 'path', ...want }]);
    });
  }
});
