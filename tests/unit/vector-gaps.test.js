// Gaps cut into control circles and legs, and legs cut where they would cross another control's
// circle: what the course primitives draw.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const V = require('../../web/vector.js');
const C = require('../../web/course.js');

// Printed page: 1 map unit = 0.01 mm, y flipped (map y up, paper y down).
const PRINT = {
  screen: (x, y) => [x / 100, -y / 100],
  mm: 1,
  minW: 0,
  measure: (text, size) => String(text).length * size * 0.5,
};
// The same page seen in a mirror (y not flipped): counter-clockwise on the map turns the other way.
const MIRRORED = Object.assign({}, PRINT, { screen: (x, y) => [x / 100, y / 100] });

// Controls at paper-mm positions (x right, y down on paper).
function project(layout) {
  const p = C.newProject();
  const ids = {};
  for (const [name, type, xMm, yMm] of layout) ids[name] = C.addControl(p, type, xMm * 100, -yMm * 100);
  return { p, ids };
}
function courseOf(p, ids, names) {
  const c = C.addCourse(p, 'Rata');
  c.legs = names.map((n) => ids[n].id);
  return c;
}

// Subpaths of path data made of M, L and A commands: each a list of commands with their numbers.
function subpaths(d) {
  const out = [];
  for (const m of d.matchAll(/([MLAZ])([^MLAZ]*)/g)) {
    const nums = (m[2].match(/-?\d+(\.\d+)?/g) || []).map(Number);
    if (m[1] === 'M') out.push([]);
    out[out.length - 1].push({ cmd: m[1], nums });
  }
  return out;
}

// The paper angles (degrees, y down, clockwise positive as atan2 gives them) that the arcs of a
// circle path around (cx, cy) cover, sampled each degree; every arc must sweep the positive way.
function coveredDegrees(d, cx, cy) {
  const covered = new Set();
  for (const sub of subpaths(d)) {
    let [x, y] = sub[0].nums;
    for (const { cmd, nums } of sub.slice(1)) {
      assert.equal(cmd, 'A');
      assert.equal(nums[3], 0, 'small arc');
      assert.equal(nums[4], 1, 'sweeps towards larger angles');
      const a0 = Math.atan2(y - cy, x - cx);
      [x, y] = nums.slice(5);
      let a1 = Math.atan2(y - cy, x - cx);
      if (a1 <= a0) a1 += 2 * Math.PI;
      for (let a = Math.ceil((a0 * 180) / Math.PI); a <= Math.floor((a1 * 180) / Math.PI); a++) {
        covered.add(((a % 360) + 360) % 360);
      }
    }
  }
  return covered;
}

test('a circle gap leaves the rest of the circle as arcs, whichever way the page turns the map', () => {
  // Gap in map degrees; where its middle lies on paper (degrees, y down); degrees drawn; strokes.
  const cases = [
    ['a quarter from east to north', PRINT, [0, 90], -45, 270, 1],
    ['across east', PRINT, [330, 390], 0, 300, 1],
    ['the same gap given below zero', PRINT, [-30, 30], 0, 300, 1],
    ['mirrored: north lies down', MIRRORED, [0, 90], 45, 270, 1],
    ['two gaps leave two arcs', PRINT, [80, 100], -90, 320, 2],
  ];
  for (const [name, T, gap, middle, drawn, strokes] of cases) {
    const { p, ids } = project([['a', 'control', 20, 10]]);
    const course = courseOf(p, ids, ['a']);
    assert.ok(C.addGap(course, 'circles', ids.a.id, gap[0], gap[1]), name);
    if (strokes === 2) C.addGap(course, 'circles', ids.a.id, 260, 280);
    const ring = V.coursePrims(p, course, T, C).find((q) => q.k === 'path');
    const covered = coveredDegrees(ring.d, 20, T === PRINT ? 10 : -10);
    const centre = T === PRINT ? [20, 10] : [20, -10];
    for (const sub of subpaths(ring.d)) {
      for (const { nums } of sub) {
        const [x, y] = nums.slice(-2);
        assert.ok(Math.abs(Math.hypot(x - centre[0], y - centre[1]) - 2.5) < 2e-3, `${name}: on the circle`);
      }
    }
    assert.equal(subpaths(ring.d).length, strokes, name);
    assert.ok(Math.abs(covered.size - drawn) <= 2, `${name}: ${covered.size} degrees drawn`);
    assert.ok(!covered.has(((middle % 360) + 360) % 360), `${name}: the gap's middle is not drawn`);
  }
});

test('a finish gets the gap in both rings; a circle cut all round draws nothing; other circles stay whole', () => {
  const { p, ids } = project([
    ['S', 'start', 0, 0],
    ['a', 'control', 20, 0],
    ['F', 'finish', 40, 0],
  ]);
  const course = courseOf(p, ids, ['S', 'a', 'F']);
  C.addGap(course, 'circles', ids.F.id, 0, 90);
  C.addGap(course, 'circles', ids.a.id, 0, 360);
  const prims = V.coursePrims(p, course, PRINT, C);
  const paths = prims.filter((q) => q.k === 'path');
  // Two legs, the start; the control's circle is gone; the finish.
  assert.equal(paths.length, 4);
  const finish = paths[3].d;
  assert.equal(subpaths(finish).length, 2);
  assert.ok(!coveredDegrees(finish, 40, 0).has(315));
  // The control's number still stands.
  assert.deepEqual(
    prims.filter((q) => q.k === 'text').map((q) => q.text),
    ['1']
  );
  // Another course over the same controls has no gaps.
  const other = courseOf(p, ids, ['S', 'a', 'F']);
  const whole = V.coursePrims(p, other, PRINT, C).filter((q) => q.k === 'path');
  assert.equal(whole.length, 5);
  assert.equal(whole[4].d.split('M').length - 1, 2, 'two whole rings');
});

// The x ranges of the stretches of a horizontal leg drawn at paper y = 0.
function stretchesOf(d) {
  return subpaths(d).map((sub) => {
    for (const { nums } of sub) assert.ok(Math.abs(nums[1]) < 1e-3);
    return [sub[0].nums[0], sub[sub.length - 1].nums[0]];
  });
}
const near = (got, want) =>
  got.length === want.length && got.every((s, i) => Math.abs(s[0] - want[i][0]) + Math.abs(s[1] - want[i][1]) < 2e-3);

test('a leg gap leaves a missing stretch; a leg stops at the circle of another control it would cross', () => {
  const chord = Math.sqrt(2.5 * 2.5 - 1);
  // Controls besides a (0, 0) and b (100, 0); the course; the gaps of leg a-b; the stretches drawn.
  const cases = [
    ['plain leg', [], ['a', 'b'], [], [[2.5, 97.5]]],
    [
      'a gap from 40 to 60 %',
      [],
      ['a', 'b'],
      [[0.4, 0.6]],
      [
        [2.5, 40],
        [60, 97.5],
      ],
    ],
    [
      'gaps given backwards and overlapping join',
      [],
      ['a', 'b'],
      [
        [0.5, 0.3],
        [0.45, 0.6],
      ],
      [
        [2.5, 30],
        [60, 97.5],
      ],
    ],
    ['a gap over the end', [], ['a', 'b'], [[0.9, 1]], [[2.5, 90]]],
    [
      'crosses the circle of c, 1 mm off the line',
      [['c', 'control', 50, 1]],
      ['a', 'b', 'c'],
      [],
      [
        [2.5, 50 - chord],
        [50 + chord, 97.5],
      ],
    ],
    ['c not on the course cuts nothing', [['c', 'control', 50, 1]], ['a', 'b'], [], [[2.5, 97.5]]],
    ['c farther than its radius cuts nothing', [['c', 'control', 50, 3]], ['a', 'b', 'c'], [], [[2.5, 97.5]]],
    [
      'a gap and a crossed circle together',
      [['c', 'control', 50, 1]],
      ['a', 'b', 'c'],
      [[0.1, 0.2]],
      [
        [2.5, 10],
        [20, 50 - chord],
        [50 + chord, 97.5],
      ],
    ],
  ];
  for (const [name, more, names, gaps, want] of cases) {
    const { p, ids } = project([['a', 'control', 0, 0], ['b', 'control', 100, 0], ...more]);
    const course = courseOf(p, ids, names);
    for (const g of gaps) C.addGap(course, 'legs', ids.a.id + '-' + ids.b.id, g[0], g[1]);
    const legs = V.coursePrims(p, course, PRINT, C).filter((q) => q.k === 'path' && !q.d.includes('A'));
    const got = stretchesOf(legs[0].d);
    assert.ok(near(got, want), `${name}: ${JSON.stringify(got)}`);
  }
});

test('a bent leg keeps its bend inside a stretch and loses it inside a gap', () => {
  const { p, ids } = project([
    ['a', 'control', 0, 0],
    ['b', 'control', 100, 0],
  ]);
  const course = courseOf(p, ids, ['a', 'b']);
  const key = ids.a.id + '-' + ids.b.id;
  // Route a → (50, 50) → b on paper: two stretches of 70.711 mm each.
  course.bends[key] = [[5000, -5000]];
  const draw = () => V.coursePrims(p, course, PRINT, C).find((q) => !q.d.includes('A')).d;
  C.addGap(course, 'legs', key, 0.1, 0.2);
  const kept = subpaths(draw());
  assert.equal(kept.length, 2);
  assert.deepEqual(kept[1][1].nums, [50, 50], 'the bend is a corner of the second stretch');
  C.clearGaps(course, 'legs', key);
  C.addGap(course, 'legs', key, 0.4, 0.6);
  const cut = subpaths(draw());
  assert.equal(cut.length, 2);
  assert.ok(
    cut.every((sub) => !sub.some((c) => c.nums[0] === 50 && c.nums[1] === 50)),
    'no corner in the gap'
  );
  // The first stretch ends 40 % along the 141.4 mm route, on the way down to the bend.
  const end = cut[0][cut[0].length - 1].nums;
  assert.ok(Math.abs(Math.hypot(end[0], end[1]) - 0.4 * 2 * Math.hypot(50, 50)) < 2e-3);
});

test('the SVG of a course with gaps holds the arcs and stretches', () => {
  const { p, ids } = project([
    ['a', 'control', 0, 0],
    ['b', 'control', 100, 0],
  ]);
  const course = courseOf(p, ids, ['a', 'b']);
  C.addGap(course, 'legs', ids.a.id + '-' + ids.b.id, 0.4, 0.6);
  C.addGap(course, 'circles', ids.b.id, 90, 270);
  const svg = V.toSvg(V.coursePrims(p, course, PRINT, C));
  assert.match(svg, /<path d="M2\.5 0L40 0M60 0L97\.5 0"/);
  // The west half of b's circle is gone: one half-turn arc from north round by east to south.
  assert.match(svg, /<path d="M100 -2\.5A2\.5 2\.5 0 0 1 100 2\.5"/);
});
