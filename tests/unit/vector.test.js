// Course overprint primitives and the two writers (SVG text; the canvas
// painter is checked by pixels in tests/e2e/symbols-paint.test.js).
'use strict';
const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const V = require('../../web/vector.js');
const C = require('../../web/course.js');

// Printed page at the map scale: 1 map unit = 0.01 mm, y flipped.
const PRINT = {
  screen: (x, y) => [x / 100, -y / 100],
  mm: 1,
  minW: 0,
  measure: (text, size, bold) => String(text).length * size * (bold ? 0.6 : 0.5),
};
const nums = (d) => d.match(/-?\d+(\.\d+)?/g).map(Number);
const close = (a, b, msg) => assert.ok(Math.abs(a - b) < 1e-3, `${msg || ''} ${a} ≉ ${b}`);

// Controls at paper-mm positions (x right, y down on paper).
function project(layout) {
  const p = C.newProject();
  const ids = {};
  for (const [name, type, xMm, yMm] of layout) ids[name] = C.addControl(p, type, xMm * 100, -yMm * 100);
  return { p, ids };
}
function courseOf(p, ids, names, extra) {
  const c = C.addCourse(p, 'Rata');
  c.legs = names.map((n) => ids[n].id);
  return Object.assign(c, extra || {});
}

describe('course symbols with default sizes on paper', () => {
  const { p, ids } = project([
    ['S', 'start', 0, 0],
    ['a', 'control', 20, 0],
    ['F', 'finish', 20, 20],
  ]);
  const course = courseOf(p, ids, ['S', 'a', 'F']);
  const prims = V.coursePrims(p, course, PRINT, C);

  test('result order: legs, then each control symbol followed by its number', () => {
    assert.deepEqual(
      prims.map((q) => q.k),
      ['path', 'path', 'path', 'path', 'text', 'path']
    );
    for (const q of prims) {
      assert.equal(q.blend, true);
      assert.equal(q.k === 'text' ? q.color : q.stroke, '#b4009e');
      if (q.k === 'path') assert.equal(q.w, 0.35);
    }
  });

  test('circle radius 2.5, start corners 3.464 out along the first leg, finish radii 2 and 3', () => {
    const circle = nums(prims[3].d);
    close(circle[0] - 20, 2.5, 'circle');
    const tri = nums(prims[2].d);
    assert.deepEqual(tri.slice(0, 2), [3.464, 0]); // first corner points right, to control a
    for (let i = 0; i < 6; i += 2) close(Math.hypot(tri[i], tri[i + 1]), 3.464, 'corner');
    const fin = nums(prims[5].d);
    const xs = fin.filter((_, i) => i % 2 === 0 && i < 2);
    close(xs[0] - 20, 2, 'inner');
    assert.match(prims[5].d, /^M22 20A2 2 0 1 0 18 20A2 2 0 1 0 22 20ZM23 20A3 3 0 1 0 17 20A3 3 0 1 0 23 20Z$/);
  });

  test('legs are cut at the symbols: from a start 3.6 mm out, to a control 2.5 mm short', () => {
    assert.equal(prims[0].d, 'M3.6 0L17.5 0');
    assert.equal(prims[1].d, 'M20 2.5L20 17');
  });

  test('number: size 4, centre 5.3 from the control, baseline 1.432 below the centre', () => {
    const t = prims[4];
    assert.equal(t.text, '1');
    assert.equal(t.size, 4);
    assert.equal(t.align, 'center');
    // Legs leave left (180°) and down (90°): up-right (-45°) is farthest from both.
    const cx = t.x;
    const cy = t.y - 1.432;
    close(Math.hypot(cx - 20, cy), 5.3);
    close(Math.atan2(cy, cx - 20), -Math.PI / 4);
  });
});

test('a straight leg needs more than the two radii: 4 mm apart no leg, 6 mm apart a 1 mm leg', () => {
  for (const [gap, d] of [
    [4, null],
    [6, 'M2.5 0L3.5 0'],
  ]) {
    const { p, ids } = project([
      ['a', 'control', 0, 0],
      ['b', 'control', gap, 0],
    ]);
    const prims = V.coursePrims(p, courseOf(p, ids, ['a', 'b']), PRINT, C);
    const legs = prims.filter((q) => q.k === 'path' && !q.d.includes('A'));
    assert.deepEqual(
      legs.map((q) => q.d),
      d ? [d] : []
    );
  }
});

test('a bent leg is drawn through its bends and left out only when an end piece is too short', () => {
  const { p, ids } = project([
    ['a', 'control', 0, 0],
    ['b', 'control', 4, 0],
  ]);
  const key = ids.a.id + '-' + ids.b.id;
  const far = courseOf(p, ids, ['a', 'b'], {
    bends: {
      [key]: [
        [0, -1000],
        [400, -1000],
      ],
    },
  });
  const legs = V.coursePrims(p, far, PRINT, C).filter((q) => !q.d?.includes('A') && q.k === 'path');
  assert.deepEqual(
    legs.map((q) => q.d),
    ['M0 2.5L0 10L4 10L4 2.5']
  );
  const near = courseOf(p, ids, ['a', 'b'], {
    bends: {
      [key]: [
        [0, -200],
        [400, -200],
      ],
    },
  });
  assert.equal(V.coursePrims(p, near, PRINT, C).filter((q) => q.k === 'path' && !q.d.includes('A')).length, 0);
});

describe('number placement', () => {
  // A control at the origin with neighbours placed around it in paper mm.
  for (const [name, around, degrees] of [
    [
      'legs right and down: up-left',
      [
        [20, 0],
        [0, 20],
      ],
      225,
    ],
    // Down (90°) beats down-right (45°) here by only 0.29°, under the 0.01 rad margin.
    [
      'legs up-right and a hair above left: the near-tie stays with down-right',
      [
        [14, -14],
        [-20, -0.1],
      ],
      45,
    ],
    ['a single leg up: down, the first of the best', [[0, -20]], 90],
  ]) {
    test(name, () => {
      const layout = [['x', 'control', 0, 0]];
      around.forEach(([x, y], i) => layout.push(['n' + i, 'control', x, y]));
      const { p, ids } = project(layout);
      const names = around.length === 1 ? ['n0', 'x'] : ['n0', 'x', 'n1'];
      const prims = V.coursePrims(p, courseOf(p, ids, names), PRINT, C);
      const label = prims.find((q) => q.k === 'text' && q.text === String(names.indexOf('x') + 1));
      const a = (Math.atan2(label.y - 1.432, label.x) * 180) / Math.PI;
      close((a + 360) % 360, degrees % 360, name);
    });
  }

  test('a hand-placed offset wins, on the course and in the all-controls view', () => {
    const { p, ids } = project([
      ['a', 'control', 10, 10],
      ['b', 'control', 30, 10],
    ]);
    const course = courseOf(p, ids, ['a', 'b'], { labels: { [ids.a.id]: [-3, 4] } });
    const t = V.coursePrims(p, course, PRINT, C).find((q) => q.text === '1');
    assert.deepEqual([t.x, t.y], [7, 14 + 1.432]);
    p.allLabels[ids.b.id] = [0, -6];
    const all = V.coursePrims(p, null, PRINT, C).find((q) => q.text === ids.b.code);
    assert.deepEqual([all.x, all.y], [30, 4 + 1.432]);
  });

  test('label boxes are collected only when a list is passed', () => {
    const { p, ids } = project([['a', 'control', 10, 10]]);
    const boxes = [];
    V.coursePrims(p, courseOf(p, ids, ['a']), PRINT, C, boxes);
    const t = V.coursePrims(p, courseOf(p, ids, ['a']), PRINT, C).find((q) => q.k === 'text');
    assert.deepEqual(boxes, [{ id: ids.a.id, x: t.x - 1, y: t.y - 1.432 - 2, w: 2, h: 4 }]);
  });
});

test('a control visited 1st and 5th is drawn once, labelled 1/5', () => {
  const { p, ids } = project([
    ['a', 'control', 0, 0],
    ['b', 'control', 20, 0],
    ['c', 'control', 20, 20],
    ['d', 'control', 0, 20],
  ]);
  const prims = V.coursePrims(p, courseOf(p, ids, ['a', 'b', 'c', 'd', 'a']), PRINT, C);
  const circles = prims.filter((q) => q.k === 'path' && q.d.includes('A'));
  assert.equal(circles.length, 4);
  assert.deepEqual(
    prims.filter((q) => q.k === 'text').map((q) => q.text),
    ['1/5', '2', '3', '4']
  );
});

test('score courses and the all-controls view show codes; the latter draws no legs and points starts up', () => {
  const { p, ids } = project([
    ['S', 'start', 0, 0],
    ['a', 'control', 20, 0],
    ['F', 'finish', 40, 0],
  ]);
  const score = courseOf(p, ids, ['S', 'a', 'F'], { kind: 'score' });
  const texts = (prims) => prims.filter((q) => q.k === 'text').map((q) => q.text);
  // Beside the code, the control's points: the tens of its code unless it has its own.
  assert.deepEqual(texts(V.coursePrims(p, score, PRINT, C)), ['31', '3 p']);
  const all = V.coursePrims(p, null, PRINT, C);
  assert.deepEqual(texts(all), ['31']);
  assert.equal(all.length, 4); // start, control, its code, finish
  assert.deepEqual(nums(all[0].d).slice(0, 2), [0, -3.464]);
  const label = all[2];
  close(Math.atan2(label.y - 1.432, label.x - 20), -Math.PI / 4, 'code up-right');
});

test('line width floor on screen: 0.35 mm is 1 px at 2 px/mm and 3.5 px at 10 px/mm', () => {
  const { p, ids } = project([['a', 'control', 0, 0]]);
  for (const [mm, w] of [
    [2, 1],
    [10, 3.5],
  ]) {
    const T = { ...PRINT, mm, minW: 1, onScreen: true };
    assert.equal(V.coursePrims(p, courseOf(p, ids, ['a']), T, C)[0].w, w);
  }
});

test('a forked course draws every branch control once with side-by-side numbers', () => {
  const { p, ids } = project([
    ['S', 'start', 0, 0],
    ['a', 'control', 20, 0],
    ['b', 'control', 20, 20],
    ['c', 'control', 40, 0],
  ]);
  const course = courseOf(p, ids, ['S']);
  const fork = C.addFork(p, course, 2);
  fork.branches = [[ids.a.id], [ids.b.id]];
  course.legs.push(ids.c.id);
  const prims = V.coursePrims(p, course, PRINT, C);
  assert.deepEqual(
    prims.filter((q) => q.k === 'text').map((q) => q.text),
    ['1', '1', '2']
  );
  assert.equal(prims.filter((q) => q.k === 'path' && !q.d.includes('A') && !q.d.includes('Z')).length, 4);
});

describe('SVG writer', () => {
  const path = (extra) => ({ k: 'path', d: 'M0 0L1 1', stroke: '#000', w: 0.25, ...extra });

  test('runs of blended primitives share one multiply group, closed at the end', () => {
    const svg = V.toSvg([path({ blend: true }), path(), path({ blend: true }), path({ blend: true })]);
    const opens = svg.match(/<g style="mix-blend-mode:multiply">/g) || [];
    assert.equal(opens.length, 2);
    assert.equal((svg.match(/<\/g>/g) || []).length, 2);
    assert.ok(svg.endsWith('</g>'));
    assert.ok(svg.indexOf('</g>') < svg.indexOf('<path', svg.indexOf('</g>')));
  });

  test('path attributes in order, opacity only when not 1, numbers rounded, fill none when unfilled', () => {
    assert.equal(
      V.toSvg([path({ w: 0.12345, dash: [2, 0.5], cap: 'round', alpha: 0.5 })]),
      '<path d="M0 0L1 1" fill="none" stroke="#000" stroke-width="0.123" stroke-linecap="round" stroke-linejoin="miter" stroke-dasharray="2 0.5" opacity="0.5"/>'
    );
    assert.equal(V.toSvg([{ k: 'path', d: 'M0 0', fill: '#fff', alpha: 1 }]), '<path d="M0 0" fill="#fff"/>');
    assert.equal(V.toSvg([{ k: 'path', d: 'M0 0' }]), '<path d="M0 0" fill="none"/>');
  });

  test('each clipped primitive gets its own clip path, numbered per call under the prefix', () => {
    const prims = [path({ clip: 'M0 0L5 0L5 5Z' }), path({ clip: 'M0 0L5 0L5 5Z' })];
    const svg = V.toSvg(prims, 'p2o');
    assert.deepEqual(svg.match(/id="[^"]+"/g), ['id="p2oc0"', 'id="p2oc1"']);
    assert.match(
      svg,
      /^<clipPath id="p2oc0"><path d="M0 0L5 0L5 5Z"\/><\/clipPath><path [^>]*clip-path="url\(#p2oc0\)"\/>/
    );
    assert.match(V.toSvg(prims), /id="oc0"/); // restarts per call, default prefix
  });

  test('text: escaping, anchor, weight, rotation only when turned', () => {
    const t = { k: 'text', x: 1.23456, y: 2, text: `a<b & "c" 'd'`, size: 4, color: '#000', align: 'center' };
    assert.equal(
      V.toSvg([t]),
      '<text x="1.235" y="2" font-family="Arial, sans-serif" font-size="4" fill="#000" text-anchor="middle">a&lt;b &amp; &quot;c&quot; \'d\'</text>'
    );
    const turned = V.toSvg([{ ...t, text: 'x', align: 'right', bold: true, angle: 30, ox: 10, oy: 20 }]);
    assert.match(turned, / font-weight="bold" fill="#000" text-anchor="end" transform="rotate\(30 10 20\)">x</);
    assert.doesNotMatch(V.toSvg([{ ...t, angle: 0, ox: 1, oy: 1 }]), /transform/);
    assert.match(V.toSvg([{ ...t, align: 'left' }]), /text-anchor="start"/);
  });

  test('esc leaves the single quote and other characters alone', () => {
    assert.equal(V.esc(`<&>"'ä`), "&lt;&amp;&gt;&quot;'ä");
  });

  test('path numbers: three decimals, halves away from zero, shortest form', () => {
    const { p, ids } = project([['a', 'control', 0, 0]]);
    p.dims.circle = 2.0005 * 2; // radius 2.0005 → 2.001
    const d = V.coursePrims(p, courseOf(p, ids, ['a']), PRINT, C)[0].d;
    assert.equal(d, 'M2.001 0A2.001 2.001 0 1 0 -2.001 0A2.001 2.001 0 1 0 2.001 0Z');
  });
});

test('the published record holds exactly the module interface', () => {
  assert.deepEqual(Object.keys(V).sort(), [
    'TYPES',
    'allPrims',
    'blockBox',
    'coursePrims',
    'descPrims',
    'esc',
    'hitObject',
    'minPoints',
    'objectPrims',
    'paint',
    'symbolPrims',
    'titlePrims',
    'toSvg',
    'visibleObjects',
  ]);
});
