// Written control descriptions: the words of every symbol in both languages, a control's line,
// and the sheet showing symbols, text or both; score points in column A; copies on a page.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const T = require('../../web/desc-text.js');
const V = require('../../web/vector.js');
const C = require('../../web/course.js');
const NSYMBOLS = require('../../web/symbols.js');
const D = require('../../web/desc.js');

const measure = (text, size, bold) => String(text).length * size * (bold ? 0.6 : 0.5);

test('every symbol the editor offers has its words in Finnish and in English, and nothing else is in the table', () => {
  const ids = NSYMBOLS.map((s) => s.id);
  const missing = ids.filter((id) => !T.word(id, 'fi') || !T.word(id, 'en'));
  assert.deepEqual(missing, []);
  assert.deepEqual(
    Object.keys(T.WORDS).filter((id) => !ids.includes(id)),
    []
  );
  // The two languages are not the same text: a Finnish word left in English, or the other way.
  const same = ids.filter((id) => T.word(id, 'fi') === T.word(id, 'en'));
  assert.deepEqual(same, []);
  assert.equal(T.word('99.9', 'fi'), '');
});

test('a control line joins its columns as a written description reads', () => {
  const cases = [
    [
      { C: '0.1N', E: '8.2', D: '1.3', fText: '2', G: '11.1E' },
      'Pohjoinen laakea notko, 2 m, itäsivu',
      'Northern shallow re-entrant, 2 m, east side',
    ],
    [{ D: '2.4', G: '11.14NW' }, 'Kivi, luoteisjuuri', 'Boulder, north-west foot'],
    [{ D: '5.2', E: '3.4', F: '10.1' }, 'Polku / puro, risteys', 'Path / stream, crossing'],
    [{ D: '2.4', E: '2.4', G: '11.15' }, 'Kivi / kivi, välissä', 'Boulder / boulder, between'],
    [
      { D: '5.11', G: '11.5SW', H: '12.1' },
      'Rakennus, lounaiskulma ulkoa, ensiapu',
      'Building, south-west corner, outside, first aid post',
    ],
    [{ D: '1.9', F: '9.1high' }, 'Kukkula, korkea', 'Hill, high'],
    [{}, '', ''],
    [{ D: 'nonsense' }, '', ''],
  ];
  for (const [sym, fi, en] of cases) {
    assert.equal(T.describe(sym, 'fi'), fi);
    assert.equal(T.describe(sym, 'en'), en);
  }
  assert.equal(T.finishLine({ sym: '14.3', dist: '150' }, 'fi'), 'Suunnista 150 m maaliin');
  assert.equal(T.finishLine({ sym: '14.1', dist: '' }, 'en'), 'Follow the tapes from the last control to the finish');
});

// A course of a start, two controls (one with symbols) and a finish.
function fixture(style) {
  const p = C.newProject();
  Object.assign(p.style, style);
  const s = C.addControl(p, 'start', 0, 0);
  const a = C.addControl(p, 'control', 1000, 0);
  const b = C.addControl(p, 'control', 2000, 0);
  const f = C.addControl(p, 'finish', 3000, 0);
  a.sym = { D: '2.4', G: '11.1N' };
  b.desc = 'vanha teksti';
  const course = C.addCourse(p, 'Rata');
  course.legs = [s.id, a.id, b.id, f.id];
  course.finish = { sym: '14.3', dist: '120' };
  return { p, course, a, b };
}
const texts = (r) => r.prims.filter((q) => q.k === 'text').map((q) => q.text);

test('the sheet shows symbols, the written line, or both, in the chosen language', () => {
  const symbolsOnly = ['Rata', '2 rastia', '0,5 km', '1', '31', '2', '32', 'vanha teksti', '120 m'];
  const cases = [
    [{}, 6, symbolsOnly],
    [
      { descMode: 'text' },
      6,
      [
        'Rata',
        '2 rastia',
        '0,5 km',
        '1',
        '31',
        'Kivi, pohjoissivu',
        '2',
        '32',
        'vanha teksti',
        'Suunnista 120 m maaliin',
      ],
    ],
    [
      { descMode: 'both', descLang: 'en' },
      8,
      [
        'Rata',
        '2 rastia',
        '0,5 km',
        '1',
        '31',
        'Boulder, north side',
        '2',
        '32',
        'vanha teksti',
        '120 m',
        'Navigate 120 m to the finish',
      ],
    ],
    // A value the file should not hold reads as the default.
    [{ descMode: 'kuvat', descLang: 'sv' }, 6, symbolsOnly],
  ];
  for (const [style, rows, want] of cases) {
    const { p } = fixture(style);
    const q = C.parseProject(JSON.stringify(p));
    const r = V.descPrims(q, q.courses[0], C, 0, 0, 1, measure, new Map());
    assert.deepEqual(texts(r), want, JSON.stringify(style));
    assert.equal(r.h, rows * p.style.cell, JSON.stringify(style));
    // The read-back keeps only what the sheet understands.
    assert.equal(q.style.descMode, ['text', 'both'].includes(style.descMode) ? style.descMode : undefined);
  }
});

test('a score course gives each control its points in column A of the sheet', () => {
  const { p, course, a } = fixture({});
  course.kind = 'score';
  a.points = 12;
  const r = V.descPrims(p, course, C, 0, 0, 1, measure, new Map());
  assert.deepEqual(texts(r).slice(1, 6), ['2 rastia', '12 p', '31', '3 p', '32']);
});

test('copies of a sheet on a page: a grid centred in the margins, as many as asked or as fit', () => {
  const A4 = { pageW: 210, pageH: 297, margin: 10, gap: 4 };
  const cases = [
    // Sheet, asked; columns, rows, most per page.
    [[48, 60], 1, 1, 1, 12],
    [[48, 60], 4, 2, 2, 12],
    [[48, 60], 5, 3, 2, 12],
    [[48, 60], 50, 3, 4, 12],
    [[48, 60], 0, 1, 1, 12],
    [[190, 277], 2, 1, 1, 1],
    [[191, 60], 3, 0, 0, 0],
  ];
  for (const [[sheetW, sheetH], count, cols, rows, most] of cases) {
    const L = D.copiesLayout({ ...A4, sheetW, sheetH, count });
    const name = `${sheetW}×${sheetH} ×${count}`;
    assert.deepEqual([L.cols, L.rows, L.most], [cols, rows, most], name);
    assert.equal(L.copies.length, Math.min(Math.max(1, count), most), name);
    for (const [i, c] of L.copies.entries()) {
      assert.ok(c.x >= 10 - 1e-9 && c.x + sheetW <= 200 + 1e-9, `${name}: copy ${i} within the side margins`);
      assert.ok(c.y >= 10 - 1e-9 && c.y + sheetH <= 287 + 1e-9, `${name}: copy ${i} within top and bottom`);
      for (const o of L.copies.slice(i + 1)) {
        const apart = o.x >= c.x + sheetW + 4 - 1e-9 || o.y >= c.y + sheetH + 4 - 1e-9;
        assert.ok(apart, `${name}: copies do not overlap and leave the gap`);
      }
    }
    if (L.copies.length) {
      // Centred: as much room left of the grid as right of it.
      const right = Math.max(...L.copies.map((c) => c.x + sheetW));
      assert.ok(Math.abs(L.copies[0].x - (210 - right)) < 1e-9, name);
    }
    assert.equal(L.cuts.length, Math.max(0, cols - 1) + Math.max(0, rows - 1), name);
  }
});
