'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { parseOcd, OcdError, SYM, OBJ, EL, FX, FY } = require('../../web/ocd.js');
const { ocdFile, VERSIONS } = require('../support/ocdfile.js');
const fs = require('node:fs');
const { SKIP_REASON, refPath } = require('../support/refdata.js');

const NOT_OCAD = 'Tiedosto ei ole OCAD-kartta.';
const ENCRYPTED_MAP = 'Kartta on salattu, joten sitä ei voi avata.';
const versionMsg = (v) => `OCAD-versiota ${v} ei tueta. Tallenna kartta OCADissa versiossa 9 tai uudemmassa.`;

const BLACK = { num: 1, name: 'Musta', k: 100 };
const pointSym = (number, extra = {}) => ({
  number,
  type: SYM.POINT,
  elements: [{ type: EL.DOT, color: 1, diam: 40, coords: [[0, 0]] }],
  ...extra,
});
const pointObj = (x, y, extra = {}) => ({ symbol: 1, type: OBJ.POINT, items: [[x, y]], ...extra });
const LOST = {
  params: 'Karttatiedosto on vajaa: osa sen asetuksista (värit, mittakaava) puuttuu.',
  symbols: 'Karttatiedosto on vajaa: osa symboleista puuttuu.',
  objects: 'Karttatiedosto on vajaa: objektien hakemisto katkeaa ennen tiedoston loppua.',
  noSymbols: 'Kartasta ei voitu lukea yhtään symbolia, joten sen objekteja ei voi piirtää.',
};

test('published record holds exactly the reader and its tables', () => {
  const OCD = require('../../web/ocd.js');
  assert.deepEqual(Object.keys(OCD).sort(), ['EL', 'FX', 'FY', 'OBJ', 'OcdError', 'SYM', 'parseOcd', 'parseSteps']);
  assert.ok(new OcdError('x') instanceof Error);
  assert.deepEqual({ ...FX }, { CTL1: 1, CTL2: 2 });
  assert.deepEqual({ ...FY }, { CORNER: 1, HOLE: 2 });
});

test('a map read a block of objects at a time is the map read at once', () => {
  const OCD = require('../../web/ocd.js');
  const objects = Array.from({ length: 700 }, (_, i) => pointObj(i * 10, -i * 7, { angle: i % 360 }));
  const file = ocdFile({ version: 12, colors: [BLACK], symbols: [pointSym(1)], objects });
  const steps = OCD.parseSteps(file);
  let n = 0;
  let r;
  while (!(r = steps.next()).done) n++;
  // 700 objects fill three index blocks of 256.
  assert.ok(n >= 3, `${n} steps`);
  const once = parseOcd(file);
  const summary = (m) => [m.bounds, m.warnings, m.objects.map((o) => [o.symbol, o.angle, o.bbox, o.items])];
  assert.deepEqual(summary(r.value), summary(once));
  assert.equal(r.value.objects.length, 700);
  assert.throws(
    () => OCD.parseSteps(Buffer.alloc(64)).next(),
    (e) => e instanceof OcdError && e.message === NOT_OCAD
  );
});

test('files that are not readable maps are refused with the exact message', () => {
  const good = ocdFile({ version: 9 });
  const wrongMark = Buffer.from(good);
  wrongMark.writeUInt16LE(0x0cae, 0);
  const v8 = Buffer.from(good);
  v8.writeUInt16LE(8, 4);
  const cases = [
    ['47 bytes', good.subarray(0, 47), NOT_OCAD],
    ['empty', Buffer.alloc(0), NOT_OCAD],
    ['wrong mark', wrongMark, NOT_OCAD],
    ['version 8', v8, versionMsg(8)],
  ];
  for (const [name, buf, msg] of cases) {
    assert.throws(
      () => parseOcd(buf),
      (e) => e instanceof OcdError && e.message === msg,
      name
    );
  }
  // A 48-byte header with nothing behind it is a valid, empty map.
  const bare = good.subarray(0, 48);
  assert.equal(parseOcd(bare).objects.length, 0);
});

const UNIT_CIRCLE = [{ type: EL.CIRCLE, flags: 1, color: 2, width: 10, diam: 80, coords: [[5, -5]] }];

function everyKind(version) {
  return ocdFile({
    version,
    subversion: 3,
    fileType: 0,
    scale: 4000,
    colors: [BLACK, { num: 2, name: 'Sininen', c: 100 }],
    symbols: [
      pointSym(101000, { name: 'Kivi €ä', rotatable: true, elements: UNIT_CIRCLE }),
      {
        number: 102000,
        type: SYM.LINE,
        name: 'Polku',
        color: 1,
        width: 35,
        style: 1,
        distStart: 10,
        distEnd: -20,
        mainLen: 300,
        endLen: 150,
        mainGap: 100,
        secGap: 50,
        endGap: 7,
        minSym: -1,
        numPrim: 2,
        primDist: 60,
        dMode: 3,
        dFlags: 1,
        dColor: 2,
        dLeftColor: 1,
        dRightColor: 2,
        dWidth: 40,
        dLeftWidth: 8,
        dRightWidth: 9,
        dLen: 200,
        dGap: 60,
        decMode: 1,
        frameColor: 2,
        frameWidth: 70,
        primary: UNIT_CIRCLE,
        secondary: [],
        corner: [
          {
            type: EL.LINE,
            flags: 4,
            color: 1,
            width: 5,
            diam: 0,
            coords: [
              [0, 0],
              [0, 50],
            ],
          },
        ],
        start: [{ type: EL.DOT, color: 1, diam: 30, coords: [] }],
        end: [
          {
            type: EL.AREA,
            color: 2,
            coords: [
              [0, 0],
              [10, 0],
              [0, 10],
            ],
          },
        ],
      },
      {
        number: 103000,
        type: SYM.AREA,
        status: 2,
        border: 102000,
        fillColor: 2,
        hatchMode: 2,
        hatchColor: 1,
        hatchWidth: 12,
        hatchDist: 60,
        hatchAngle1: 450,
        hatchAngle2: -450,
        fillOn: 1,
        borderOn: 1,
        structMode: 2,
        structW: 200,
        structH: 150,
        structAngle: 300,
        pattern: UNIT_CIRCLE,
      },
      {
        number: 104000,
        type: SYM.TEXT,
        font: 'Ärial',
        color: 1,
        size: 80,
        weight: 700,
        italic: 1,
        align: 5,
        lineSpacing: 140,
      },
      { number: 106000, type: SYM.LINETEXT, font: 'Verdana', color: 2, size: 60, weight: 400, align: 2 },
      { number: 107000, type: SYM.RECT, color: 1, width: 25 },
    ],
    objects: [
      { symbol: 101000, type: OBJ.POINT, angle: 12.5, items: [[100, 200]] },
      {
        symbol: 102000,
        type: OBJ.LINE,
        items: [
          [0, 0],
          [100, 0, FX.CTL1],
          [100, 100, FX.CTL2],
          [0, 100, 0, FY.CORNER],
        ],
      },
      {
        symbol: 103000,
        type: OBJ.AREA,
        items: [
          [-50, -60],
          [50, -60],
          [0, 70],
          [-10, -10, 0, FY.HOLE],
        ],
      },
      { symbol: 104000, type: OBJ.TEXT, items: [[5, 5]], text: 'Kaksi\r\nriviä 😀' },
      {
        symbol: 106000,
        type: OBJ.LINETEXT,
        items: [
          [0, 0],
          [900, 0],
        ],
        text: 'Oja',
      },
      {
        symbol: 107000,
        type: OBJ.RECT,
        items: [
          [0, 0],
          [10, 0],
          [10, 10],
          [0, 10],
        ],
      },
    ],
  });
}

for (const version of VERSIONS) {
  test(`version ${version} layout reads every symbol and object kind`, () => {
    const map = parseOcd(everyKind(version));
    assert.equal(map.version, version);
    assert.equal(map.subversion, 3);
    assert.equal(map.scale, 4000);
    assert.deepEqual(map.warnings, []);
    const s = map.symbols;
    assert.deepEqual(Object.keys(s).map(Number), [101000, 102000, 103000, 104000, 106000, 107000]);
    const circle = {
      type: EL.CIRCLE,
      flags: 1,
      color: 2,
      width: 10,
      diam: 80,
      coords: [{ x: 5, y: -5, fx: 0, fy: 0 }],
    };
    assert.deepEqual(s[101000], {
      number: 101000,
      type: SYM.POINT,
      status: 0,
      rotatable: true,
      name: 'Kivi €ä',
      elements: [circle],
    });
    const line = s[102000];
    assert.deepEqual(
      [
        line.color,
        line.width,
        line.style,
        line.distStart,
        line.distEnd,
        line.mainLen,
        line.endLen,
        line.mainGap,
        line.secGap,
        line.endGap,
        line.minSym,
        line.numPrim,
        line.primDist,
        line.dMode,
        line.dFlags,
        line.dColor,
        line.dLeftColor,
        line.dRightColor,
        line.dWidth,
        line.dLeftWidth,
        line.dRightWidth,
        line.dLen,
        line.dGap,
        line.decMode,
        line.frameColor,
        line.frameWidth,
      ],
      [1, 35, 1, 10, -20, 300, 150, 100, 50, 7, -1, 2, 60, 3, 1, 2, 1, 2, 40, 8, 9, 200, 60, 1, 2, 70]
    );
    assert.deepEqual(line.primary, [circle]);
    assert.deepEqual(line.secondary, []);
    assert.deepEqual(
      line.corner.map((e) => [e.type, e.flags, e.coords.length]),
      [[EL.LINE, 4, 2]]
    );
    assert.deepEqual(
      line.start.map((e) => [e.type, e.diam, e.coords.length]),
      [[EL.DOT, 30, 0]]
    );
    assert.deepEqual(
      line.end.map((e) => [e.type, e.coords.length]),
      [[EL.AREA, 3]]
    );
    const area = s[103000];
    assert.equal(area.status, 2);
    assert.deepEqual(
      [
        area.border,
        area.fillColor,
        area.hatchMode,
        area.hatchColor,
        area.hatchWidth,
        area.hatchDist,
        area.hatchAngle1,
        area.hatchAngle2,
        area.fillOn,
        area.borderOn,
        area.structMode,
        area.structW,
        area.structH,
        area.structAngle,
      ],
      [102000, 2, 2, 1, 12, 60, 450, -450, 1, 1, 2, 200, 150, 300]
    );
    assert.deepEqual(area.pattern, [circle]);
    const text = s[104000];
    assert.deepEqual(
      [text.font, text.color, text.size, text.weight, text.italic, text.align, text.lineSpacing],
      ['Ärial', 1, 80, 700, 1, 5, 140]
    );
    assert.equal(s[106000].font, 'Verdana');
    assert.equal('lineSpacing' in s[106000], false);
    assert.deepEqual([s[107000].color, s[107000].width], [1, 25]);

    const o = map.objects;
    assert.deepEqual(
      o.map((x) => x.type),
      [1, 2, 3, 4, 6, 7]
    );
    assert.equal(o[0].angle, 12.5);
    assert.deepEqual(o[0].bbox, [100, 200, 100, 200]);
    assert.deepEqual(o[1].items[1], { x: 100, y: 0, fx: FX.CTL1, fy: 0 });
    assert.deepEqual(o[1].items[3], { x: 0, y: 100, fx: 0, fy: FY.CORNER });
    assert.deepEqual(o[2].bbox, [-50, -60, 50, 70]);
    assert.equal(o[3].text, 'Kaksi\r\nriviä 😀');
    assert.equal(o[1].text, '');
    assert.deepEqual(
      map.colors.map((c) => [c.num, c.name, c.css, c.order]),
      [
        [1, 'Musta', 'rgb(0,0,0)', 0],
        [2, 'Sininen', 'rgb(0,255,255)', 1],
      ]
    );
  });
}

test('raw coordinates keep their sign and give their low byte as flags', () => {
  const buf = ocdFile({ version: 12, symbols: [pointSym(1)], objects: [pointObj(7, 7)] });
  const map0 = parseOcd(buf);
  assert.deepEqual(map0.objects[0].items[0], { x: 7, y: 7, fx: 0, fy: 0 });
  // The only coordinate in the file sits in the last object record, right after its 56-byte head.
  const at = buf.indexOf(Buffer.from([0, 7, 0, 0, 0, 7, 0, 0]));
  for (const [raw, value, flags] of [
    [-256, -1, 0],
    [257, 1, 1],
    [-255, -1, 1],
    [0x7fffffff, 0x7fffff, 0xff],
  ]) {
    const copy = Buffer.from(buf);
    copy.writeInt32LE(raw, at);
    const item = parseOcd(copy).objects[0].items[0];
    assert.deepEqual([item.x, item.fx], [value, flags], `raw ${raw}`);
  }
});

test('colour strings: CMYK conversion, decimal comma, numbering and replacement', () => {
  const map = parseOcd(
    ocdFile({
      version: 11,
      params: [
        { type: 9, text: 'k\tn1\tk100' },
        { type: 9, text: 'c\tn2\tc100' },
        { type: 9, text: 'half\tn3\tc50' },
        { type: 9, text: 'comma\tn4\tk12,5' },
        { type: 9, text: 'nonum\tc10' },
        { type: 9, text: 'emptynum\tn\tm100' },
        { type: 9, text: 'again\tn1\ty100\ty0' },
        { type: 9, text: 'bad\tnx' },
        { type: 9, text: 'junkvalue\tn5\tcabc\t\tm 20 ' },
        { type: 8, text: 'other\tn9' },
        { type: 1039, text: '\tm12500,5' },
        { type: 1039, text: '\tm-3' },
      ],
    })
  );
  assert.deepEqual(
    map.colors.map((c) => [c.num, c.name, c.css, c.order]),
    [
      [1, 'k', 'rgb(0,0,0)', 0],
      [2, 'c', 'rgb(0,255,255)', 1],
      [3, 'half', 'rgb(128,255,255)', 2],
      [4, 'comma', 'rgb(223,223,223)', 3],
      [0, 'emptynum', 'rgb(255,0,255)', 4],
      [1, 'again', 'rgb(255,255,255)', 5],
      [5, 'junkvalue', 'rgb(255,204,255)', 6],
    ]
  );
  assert.equal(map.colorIndex[1].name, 'again');
  assert.equal(map.colorIndex[0].name, 'emptynum');
  assert.equal(map.scale, 12500.5);
});

test('an empty map has the default scale and bounds', () => {
  for (const objects of [[], [{ symbol: 1, type: OBJ.LINE, items: [] }]]) {
    const map = parseOcd(ocdFile({ version: 10, objects }));
    assert.equal(map.scale, 15000);
    assert.deepEqual(map.bounds, [-10000, -10000, 10000, 10000]);
    assert.equal(map.objects.length, objects.length);
  }
  const noItems = parseOcd(ocdFile({ objects: [{ symbol: 1, type: OBJ.LINE, items: [] }] })).objects[0];
  assert.deepEqual(noItems.bbox, [Infinity, Infinity, -Infinity, -Infinity]);
});

test('bounds drop the outer 0.2 % of objects only beyond 200 of them', () => {
  // Objects at x = y = 0 … n-1, written in a scrambled order.
  const cases = [
    [200, [0, 199]],
    [201, [0, 200]],
    [499, [0, 498]],
    [1000, [2, 998]],
  ];
  for (const [n, [lo, hi]] of cases) {
    const objects = [];
    for (let i = 0; i < n; i++) {
      const v = (i * 7919) % n;
      objects.push(pointObj(v, 5000 - v));
    }
    const map = parseOcd(ocdFile({ version: 9, symbols: [pointSym(1)], objects }));
    assert.equal(map.objects.length, n);
    const base = 5000 - (n - 1);
    assert.deepEqual(map.bounds, [lo, base + lo, hi, base + hi], `${n} objects`);
  }
});

test('object status, encryption and faulty records', () => {
  const symbols = [pointSym(1)];
  const mk = (version, objects) => parseOcd(ocdFile({ version, symbols, objects }));
  const hidden = mk(12, [pointObj(1, 1), pointObj(2, 2, { status: 2 }), pointObj(3, 3, { status: 0 })]);
  assert.deepEqual(
    hidden.objects.map((o) => o.items[0].x),
    [1]
  );
  assert.deepEqual(hidden.warnings, []);

  const some = mk(11, [pointObj(1, 1), pointObj(2, 2, { encrypted: 1 }), pointObj(3, 3, { encrypted: 2 })]);
  assert.equal(some.objects.length, 1);
  assert.deepEqual(some.warnings, ['2 objektia on salattu, eikä niitä voi näyttää.']);

  // Before version 11 the byte means nothing.
  assert.equal(mk(10, [pointObj(1, 1, { encrypted: 1 })]).objects.length, 1);

  for (const version of [11, 12, 2018]) {
    assert.throws(
      () => mk(version, [pointObj(1, 1, { encrypted: 1 }), pointObj(1, 1, { status: 3 })]),
      (e) => e instanceof OcdError && e.message === ENCRYPTED_MAP
    );
  }

  const faulty = mk(12, [
    pointObj(1, 1, { count: 5000001 }),
    pointObj(1, 1, { count: 100000 }),
    pointObj(1, 1, { text: 'x', textUnits: 60000 }),
    pointObj(1, 1, { encrypted: 1 }),
    pointObj(5, 5),
  ]);
  assert.deepEqual(
    faulty.objects.map((o) => o.items[0].x),
    [5]
  );
  assert.deepEqual(faulty.warnings, [
    '1 objektia on salattu, eikä niitä voi näyttää.',
    '3 objektia on virheellisiä, ja ne jätettiin pois.',
    'Kartasta luettiin vain 1 objektia, vaikka tiedoston hakemistossa on 4.',
  ]);
  assert.equal(faulty.damaged, true, 'most objects lost');
  assert.equal(hidden.damaged, false);
});

test('index entries sharing one record read no more coordinates than the file holds', () => {
  const items = Array.from({ length: 2000 }, (_, i) => [i, i % 5]);
  const buf = ocdFile({ version: 12, symbols: [pointSym(1)], objects: [{ symbol: 1, type: OBJ.LINE, items }] });
  const block = buf.readUInt32LE(12);
  // Every entry of the block now points at the one record.
  for (let i = 1; i < 256; i++) buf.copy(buf, block + 4 + i * 40, block + 4, block + 44);
  const map = parseOcd(buf);
  const coords = map.objects.reduce((n, o) => n + o.items.length, 0);
  assert.ok(coords * 8 <= buf.length, `${coords} coordinates from ${buf.length} bytes`);
  assert.equal(map.objects.length, 1);
  assert.deepEqual(map.warnings, [
    '255 objektia on virheellisiä, ja ne jätettiin pois.',
    'Kartasta luettiin vain 1 objektia, vaikka tiedoston hakemistossa on 256.',
  ]);
});

test('an object whose head lies past the file end is faulty', () => {
  const buf = ocdFile({ version: 9, symbols: [pointSym(1)], objects: [pointObj(1, 1), pointObj(2, 2)] });
  const first = buf.readUInt32LE(12);
  buf.writeUInt32LE(buf.length - 20, first + 4 + 40 + 16);
  const map = parseOcd(buf);
  assert.equal(map.objects.length, 1);
  assert.deepEqual(map.warnings, ['1 objektia on virheellisiä, ja ne jätettiin pois.']);
});

test('index chains that loop end quietly; chains that leave the file say the file is cut', () => {
  const buf = ocdFile({
    version: 12,
    colors: [BLACK],
    symbols: [pointSym(1)],
    objects: [pointObj(1, 1)],
  });
  for (const headerAt of [8, 12, 32]) buf.writeUInt32LE(buf.readUInt32LE(headerAt), buf.readUInt32LE(headerAt));
  const looped = parseOcd(buf);
  assert.deepEqual([looped.colors.length, Object.keys(looped.symbols).length, looped.objects.length], [1, 1, 1]);
  for (const headerAt of [8, 12, 32]) buf.writeUInt32LE(buf.length - 100, buf.readUInt32LE(headerAt));
  const outside = parseOcd(buf);
  assert.deepEqual([outside.colors.length, outside.objects.length], [1, 1]);
  assert.deepEqual(outside.warnings, [LOST.symbols, LOST.objects, LOST.params]);
  assert.equal(outside.damaged, true);
  assert.equal(looped.damaged, false);
  // A chain starting outside the file reads nothing.
  buf.writeUInt32LE(buf.length + 8, 12);
  assert.equal(parseOcd(buf).objects.length, 0);
});

test('symbols whose fixed fields leave the file are counted; broken element lists keep their head', () => {
  const dot = { type: EL.DOT, color: 1, diam: 40, coords: [[0, 0]] };
  const buf = ocdFile({
    version: 10,
    symbols: [pointSym(1, { elements: [dot, dot] }), pointSym(2)],
  });
  // Claim one element more than the list holds: the second falls outside its list.
  const firstSym = buf.readUInt32LE(buf.readUInt32LE(8) + 4);
  buf.writeUInt16LE(5, firstSym + 572);
  // Move the second symbol so that its common part just fits but its line part does not.
  const tail = Buffer.alloc(572 + 20);
  tail.writeUInt32LE(9, 4);
  tail.writeUInt8(SYM.LINE, 8);
  const withTail = Buffer.concat([buf, tail]);
  withTail.writeUInt32LE(buf.length, buf.readUInt32LE(8) + 8);
  const map = parseOcd(withTail);
  assert.deepEqual(Object.keys(map.symbols), ['1']);
  assert.equal(map.symbols[1].elements.length, 1);
  assert.deepEqual(map.warnings, ['1 symbolia ei voitu lukea.']);
});

test('malformed text decodes with replacement characters, never an error', () => {
  const badUtf8 = Buffer.concat([Buffer.from('a\xff', 'latin1'), Buffer.from('\tn1\0')]);
  const map = parseOcd(
    ocdFile({
      version: 12,
      params: [{ type: 9, bytes: badUtf8 }],
      symbols: [pointSym(1)],
      objects: [pointObj(1, 1, { text: 'ab' })],
    })
  );
  assert.equal(map.colors[0].name, 'a\ufffd');
  const v9 = parseOcd(ocdFile({ version: 9, params: [{ type: 9, bytes: Buffer.from([0x80, 0x81, 9, 0x6e, 0x31]) }] }));
  assert.equal(v9.colors[0].name, '€\u0081');
  // A lone surrogate in an object's text.
  const buf = ocdFile({ version: 9, symbols: [pointSym(1)], objects: [pointObj(1, 1, { text: 'ab' })] });
  const at = buf.indexOf(Buffer.from('ab', 'utf16le'));
  buf.writeUInt16LE(0xd800, at);
  assert.equal(parseOcd(buf).objects[0].text, '\ufffdb');
});

// A map written objects first and its symbols and settings last, as some
// programs save them, then cut short at the end of each part in turn.
test('a cut file says what it lost, and whether the map is too damaged to use as it is', () => {
  const objects = Array.from({ length: 300 }, (_, i) => pointObj(i * 10, i, { symbol: 1 + (i % 2) }));
  const whole = ocdFile({
    version: 12,
    scale: 10000,
    colors: [BLACK],
    symbols: [pointSym(1), pointSym(2)],
    objects,
    order: ['objects', 'symbols', 'params'],
  });
  // Where each part ends: the objects' last index block, then the symbols' block.
  const objectsEnd = whole.readUInt32LE(whole.readUInt32LE(12)) + 4 + 256 * 40;
  const symbolsEnd = whole.readUInt32LE(8) + 4 + 256 * 4;
  for (const [what, length, expected] of [
    [
      'the whole file',
      whole.length,
      { objects: 300, symbols: 2, scale: 10000, scaleKnown: true, damaged: false, warnings: [] },
    ],
    [
      'cut after the symbols: settings lost',
      symbolsEnd,
      { objects: 300, symbols: 2, scale: 15000, scaleKnown: false, damaged: true, warnings: [LOST.params] },
    ],
    [
      'cut after the objects: symbols and settings lost',
      objectsEnd,
      {
        objects: 300,
        symbols: 0,
        scale: 15000,
        scaleKnown: false,
        damaged: true,
        warnings: [LOST.noSymbols, LOST.params],
      },
    ],
    [
      'cut inside the second object index block',
      objectsEnd - 100,
      {
        objects: 256,
        symbols: 0,
        scale: 15000,
        scaleKnown: false,
        damaged: true,
        warnings: [LOST.noSymbols, LOST.objects, LOST.params],
      },
    ],
    [
      'cut inside the objects: nothing is left',
      5000,
      {
        objects: 0,
        symbols: 0,
        scale: 15000,
        scaleKnown: false,
        damaged: true,
        warnings: [LOST.symbols, LOST.objects, LOST.params],
      },
    ],
  ]) {
    const map = parseOcd(whole.subarray(0, length));
    assert.deepEqual(
      {
        objects: map.objects.length,
        symbols: Object.keys(map.symbols).length,
        scale: map.scale,
        scaleKnown: map.scaleKnown,
        damaged: map.damaged,
        warnings: map.warnings,
      },
      expected,
      what
    );
  }
});

test('objects whose symbol is missing are counted; graphic objects have none to miss', () => {
  for (const [what, symbols, expected] of [
    ['all present', [pointSym(1), pointSym(2)], { warnings: [], damaged: false }],
    [
      'one of four missing',
      [pointSym(1)],
      { warnings: ['1 objektin symboli puuttuu kartasta, eikä niitä piirretä.'], damaged: false },
    ],
    [
      'three of four missing',
      [pointSym(3)],
      { warnings: ['3 objektin symboli puuttuu kartasta, eikä niitä piirretä.'], damaged: true },
    ],
  ]) {
    const objects = [pointObj(0, 0), pointObj(1, 1), pointObj(2, 2, { symbol: 2 }), pointObj(3, 3, { symbol: -2 })];
    const map = parseOcd(ocdFile({ version: 9, scale: 10000, symbols, objects }));
    assert.deepEqual({ warnings: map.warnings, damaged: map.damaged }, expected, what);
  }
});

test('a map without a scale string is read at 15000 and says the scale is not known', () => {
  const map = parseOcd(ocdFile({ version: 11, symbols: [pointSym(1)], objects: [pointObj(1, 1)] }));
  assert.deepEqual([map.scale, map.scaleKnown, map.warnings, map.damaged], [15000, false, [], false]);
  const zero = parseOcd(ocdFile({ version: 11, scale: 0 }));
  assert.deepEqual([zero.scale, zero.scaleKnown], [15000, false]);
});

test('the large example map cut at 1 MB opens with its losses named', { skip: SKIP_REASON }, () => {
  const buf = fs.readFileSync(refPath('ocd', 'v10_example.ocd'));
  const whole = parseOcd(buf);
  assert.deepEqual([whole.objects.length, whole.scaleKnown, whole.damaged, whole.warnings], [12660, true, false, []]);
  const cut = parseOcd(buf.subarray(0, 1000000));
  assert.deepEqual(
    [cut.objects.length, Object.keys(cut.symbols).length, cut.scaleKnown, cut.damaged],
    [4549, 0, false, true]
  );
  assert.ok(cut.warnings.includes(LOST.noSymbols) && cut.warnings.includes(LOST.objects), cut.warnings.join(' '));
});
