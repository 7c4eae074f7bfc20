// The description symbol table: ids, kinds and order, names, the drawings
// whose geometry is fixed, and the well-formedness of every drawing.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const S = require('../../web/symbols.js');
const { SKIP_REASON, refPath } = require('../support/refdata.js');

const byId = new Map(S.map((s) => [s.id, s]));
const DIRS = ['N', 'NE', 'E', 'SE', 'S', 'SW', 'W', 'NW'];
const WIDE = 'WXYZV';
const BLANK = ['10.1single', '10.2single', '9.1high', '9.1deep', '9.2', '9.3high', '9.3deep', '9.4', '11.15single'];

const ORDER = {
  A: 'start',
  C: '0.1N 0.2NE 0.1E 0.2SE 0.1S 0.2SW 0.1W 0.2NW 0.3 0.4 0.5',
  D:
    '1.1 1.2 1.3 1.4 1.5 1.6 1.7 1.8 1.9 1.10 1.11 1.12 1.13 1.14 1.15 1.16 ' +
    '2.1 2.2 2.3 2.4 2.5 2.6 2.7 2.8 2.9 2.10 3.1 3.2 3.3 3.4 3.5 3.6 3.7 3.8 3.9 3.10 3.11 ' +
    '4.1 4.2 4.3 4.4 4.5 4.6 4.7 4.8 4.9 4.10 5.1 5.2 5.3 5.4 5.5 5.6 5.7 5.8 5.9 5.10 5.11 5.12 5.13 ' +
    '5.14 5.15 5.16 5.17 5.18 5.19 5.20 5.23 5.24 5.25 5.26 6.1 6.2',
  E: '8.1 8.2 8.3 8.4 8.5 8.6 8.7 8.8 8.9 8.10 8.11',
  F: '10.1 10.1single 10.2 10.2single 11.7 9.1high 9.1deep 9.2 9.3high 9.3deep 9.4',
  G:
    ['11.1', '11.2', '11.3', '11.4', '11.5', '11.6', '11.8', '11.14'].flatMap((f) => DIRS.map((d) => f + d)).join(' ') +
    ' 11.9 11.10 11.11 11.12 11.13 11.15 11.15single',
  H: '12.1 12.2 12.4',
  W: '13.1 13.2 13.5',
  X: '13.3 13.4',
  Y: '13.5control 15.6',
  V: '13.6',
  Z: '14.1 14.2 14.3',
};

test('192 symbols with unique ids, in the order of their kinds', () => {
  assert.equal(S.length, 192);
  assert.equal(byId.size, 192);
  for (const [kind, ids] of Object.entries(ORDER)) {
    assert.deepEqual(
      S.filter((s) => s.kind === kind).map((s) => s.id),
      ids.split(' '),
      kind
    );
  }
  const counts = {};
  for (const s of S) counts[s.kind] = (counts[s.kind] || 0) + 1;
  assert.deepEqual(counts, { A: 1, C: 11, D: 73, E: 11, F: 11, G: 71, H: 3, W: 3, X: 2, Y: 2, V: 1, Z: 3 });
});

test('names: Finnish as given, directional ones built from prefix and feature part, English everywhere', () => {
  const fi = (id) => byId.get(id).fi;
  for (const [id, name] of [
    ['start', 'Lähtö'],
    ['0.2SW', 'Lounainen'],
    ['1.16', 'Muurahaispesä (tai termiittikeko)'],
    ['3.4', 'Joki, puro, oja'],
    ['5.25', 'Kukkapenkki / kielletty alue'],
    ['10.2single', 'Haara (kaksi samanlaista kohdetta)'],
    ['11.1N', 'Pohjoissivu'],
    ['11.4SW', 'Lounaiskulma (sisäpuolella)'],
    ['11.14E', 'Itäjuuri'],
    ['11.6NW', 'Luoteiskärki'],
    ['11.15single', 'Välissä (kaksi samanlaista kohdetta)'],
    ['13.3', 'Pakollinen ylitys/alituspaikka tai pakolliset ylitys/alituspaikat'],
    ['15.6', 'Kartan kääntö'],
    ['14.2', 'Suunnista kokoavalle viitoitukselle, seuraa viitoitusta maaliin'],
  ])
    assert.equal(fi(id), name, id);
  for (const s of S) {
    assert.ok(typeof s.en === 'string' && s.en.trim().length > 2, `${s.id} English name`);
    assert.ok(s.fi.trim().length > 2, `${s.id} Finnish name`);
  }
  assert.equal(byId.get('2.4').en, 'Boulder');
  assert.equal(byId.get('11.1N').en, 'North side');
});

test('the fixed drawings are exactly as defined', () => {
  const l = (p, w, flat, sharp) => ({ k: 'l', p, w, flat, sharp });
  const circles = [
    { k: 'c', p: [[-700, 0]], r: 70, w: 10 },
    { k: 'c', p: [[700, 0]], r: 70, w: 10 },
    { k: 'c', p: [[700, 0]], r: 50, w: 10 },
  ];
  const want = {
    start: [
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
    '0.1N': [
      l(
        [
          [0, -65],
          [0, 65],
        ],
        12.5,
        false,
        false
      ),
      l(
        [
          [-30, 35],
          [0, 65],
          [30, 35],
        ],
        12.5,
        false,
        true
      ),
    ],
    '1.10': [{ k: 'fc', p: [[0, 0]], r: 30 }],
    2.4: [
      {
        k: 'fp',
        p: [
          [0, 50],
          [57.73, -50],
          [-57.73, -50],
        ],
      },
    ],
    8.1: [
      {
        k: 'b',
        p: [
          [-70, -10],
          [-30, 20],
          [30, 20],
          [70, -10],
        ],
        w: 12.5,
      },
    ],
    10.1: [
      l(
        [
          [70, 70],
          [-70, -70],
        ],
        12.5,
        false,
        false
      ),
      l(
        [
          [-70, 70],
          [70, -70],
        ],
        12.5,
        false,
        false
      ),
    ],
    '11.1N': [
      { k: 'c', p: [[0, -20]], r: 55, w: 10 },
      { k: 'fc', p: [[0, 65]], r: 12.5 },
    ],
    14.3: [
      ...circles,
      l(
        [
          [-555, 70],
          [-625, 0],
          [-555, -70],
        ],
        12.5,
        false,
        false
      ),
      l(
        [
          [555, 70],
          [625, 0],
          [555, -70],
        ],
        12.5,
        false,
        false
      ),
    ],
  };
  for (const [id, d] of Object.entries(want)) assert.deepEqual(byId.get(id).d, d, id);

  // The building: one filled square from (−50, −50) to (50, 50), corners in any order.
  const b = byId.get('5.11').d;
  assert.equal(b.length, 1);
  assert.equal(b[0].k, 'fp');
  assert.deepEqual(b[0].p.map(String).sort(), ['-50,-50', '-50,50', '50,-50', '50,50']);

  // First aid: a plus with 40-wide arms reaching ±60, as one filled polygon.
  const fa = byId.get('12.1').d;
  assert.equal(fa.length, 1);
  assert.equal(fa[0].k, 'fp');
  const pts = new Set(fa[0].p.map(String));
  for (const q of [
    '-20,60',
    '20,60',
    '20,20',
    '60,20',
    '60,-20',
    '20,-20',
    '20,-60',
    '-20,-60',
    '-20,-20',
    '-60,-20',
    '-60,20',
    '-20,20',
  ])
    assert.ok(pts.has(q), q);
  assert.equal(fa[0].p.length, 12);

  // Taped route to the finish: the same circles, the route a dashed line of short pieces.
  const t = byId.get('14.1').d;
  assert.deepEqual(t.slice(0, 3), circles);
  const dashes = t.slice(3).filter((e) => e.k === 'l' && e.p.length === 2 && e.p[0][1] === 0 && e.p[1][1] === 0);
  assert.ok(dashes.length >= 4);
  assert.deepEqual(dashes[0].p, [
    [-625, 0],
    [-510, 0],
  ]);
  assert.deepEqual(dashes[1].p, [
    [-480, 0],
    [-360, 0],
  ]);
});

test('11.1, 11.2 and 11.3: every direction is the north drawing turned clockwise by 45° steps', () => {
  for (const fam of ['11.1', '11.2', '11.3']) {
    const north = byId.get(fam + 'N').d;
    DIRS.forEach((dir, i) => {
      const a = (i * Math.PI) / 4;
      const got = byId.get(fam + dir).d;
      assert.equal(got.length, north.length, fam + dir);
      got.forEach((e, j) => {
        const { p, ...rest } = e;
        const { p: np, ...nrest } = north[j];
        assert.deepEqual(rest, nrest);
        p.forEach(([x, y], m) => {
          const [nx, ny] = np[m];
          assert.ok(Math.abs(x - (nx * Math.cos(a) + ny * Math.sin(a))) < 0.01, `${fam}${dir} x`);
          assert.ok(Math.abs(y - (-nx * Math.sin(a) + ny * Math.cos(a))) < 0.01, `${fam}${dir} y`);
        });
      });
    });
  }
});

test('exactly nine symbols are blank; every other drawing is well formed', () => {
  assert.deepEqual(
    S.filter((s) => s.d.length === 0).map((s) => s.id),
    BLANK
  );
  const KEYS = {
    l: 'flat k p sharp w',
    pg: 'k p sharp w',
    fp: 'k p',
    b: 'k p w',
    fb: 'k p',
    c: 'k p r w',
    fc: 'k p r',
  };
  for (const s of S) {
    const limit = WIDE.includes(s.kind) ? 800 : 100;
    for (const e of s.d) {
      const where = `${s.id} ${e.k}`;
      assert.equal(Object.keys(e).sort().join(' '), KEYS[e.k], where);
      assert.ok(
        e.p.every((q) => q.length === 2 && q.every(Number.isFinite)),
        where
      );
      if (e.w !== undefined) assert.ok([10, 12.5, 15].includes(e.w), `${where} width ${e.w}`);
      if (e.k === 'fc') assert.ok([5, 7.5, 12.5, 20, 30].includes(e.r), `${where} dot ${e.r}`);
      if (e.k === 'c' || e.k === 'fc') assert.equal(e.p.length, 1, where);
      if (e.k === 'b' || e.k === 'fb') assert.equal((e.p.length - 1) % 3, 0, where);
      if (e.k === 'l') assert.ok(e.p.length >= 2, where);
      if (e.k === 'pg' || e.k === 'fp') assert.ok(e.p.length >= 3, where);
      // Corner points stay in the symbol's box (Bézier control points may reach past it).
      if (e.k !== 'b' && e.k !== 'fb')
        for (const [x, y] of e.p) assert.ok(Math.abs(x) <= limit && Math.abs(y) <= 100, `${where} (${x}, ${y})`);
    }
  }
});

test('the table is what the conversion script makes of the drawings', { skip: SKIP_REASON }, () => {
  const conv = require('../../scripts/convert-symbols.js');
  const xml = fs.readFileSync(refPath('symbols', 'symbols.xml'), 'utf8');
  const text = conv.render(conv.buildTable(conv.readDrawings(xml)));
  assert.equal(text, fs.readFileSync(path.join(__dirname, '..', '..', 'web', 'symbols.js'), 'utf8'));
});

test('the conversion prefers the 2018 drawing and reads every element kind', () => {
  const { readDrawings } = require('../../scripts/convert-symbols.js');
  const xml = `<?xml version="1.0"?><symbols>
    <symbol kind="D" id="9.9" standard="2004"><filled-circle radius="23"><point x="0" y="0"/></filled-circle></symbol>
    <symbol kind="D" id="9.9" standard="2018"><filled-circle radius="30"><point x="1" y = "2"/></filled-circle></symbol>
    <symbol kind="D" id="9.8" standard="2018"><circle radius="5" thickness="10"><point x="0" y="0"/></circle></symbol>
    <symbol kind="D" id="9.8" standard="2004"><circle radius="6" thickness="10"><point x="0" y="0"/></circle></symbol>
    <symbol kind="D" id="9.7"><name lang="fi">x</name>
      <lines thickness="12.5" ends="flat" corners="sharp"><point x="-1" y="9.301504E-07"/><point x="1" y="0"/></lines>
      <polygon thickness="10"><point x="0" y="0"/><point x="1" y="0"/><point x="0" y="1"/></polygon>
      <filled-polygon><point x="0" y="0"/><point x="1" y="0"/><point x="0" y="1"/></filled-polygon>
      <beziers thickness="15"><point x="0" y="0"/><point x="1" y="1"/><point x="2" y="1"/><point x="3" y="0"/></beziers>
    </symbol></symbols>`;
  const d = readDrawings(xml);
  assert.deepEqual(d.get('9.9').d, [{ k: 'fc', p: [[1, 2]], r: 30 }]);
  assert.deepEqual(d.get('9.8').d, [{ k: 'c', p: [[0, 0]], r: 5, w: 10 }]);
  assert.deepEqual(d.get('9.7').d, [
    {
      k: 'l',
      p: [
        [-1, 0],
        [1, 0],
      ],
      w: 12.5,
      flat: true,
      sharp: true,
    },
    {
      k: 'pg',
      p: [
        [0, 0],
        [1, 0],
        [0, 1],
      ],
      w: 10,
      sharp: false,
    },
    {
      k: 'fp',
      p: [
        [0, 0],
        [1, 0],
        [0, 1],
      ],
    },
    {
      k: 'b',
      p: [
        [0, 0],
        [1, 1],
        [2, 1],
        [3, 0],
      ],
      w: 15,
    },
  ]);
});

test('the table loads as a page global when there is no module loader', () => {
  const vm = require('node:vm');
  const sandbox = {};
  sandbox.globalThis = sandbox;
  vm.runInNewContext(fs.readFileSync(path.join(__dirname, '..', '..', 'web', 'symbols.js'), 'utf8'), sandbox);
  assert.equal(sandbox.NSYMBOLS.length, 192);
});
