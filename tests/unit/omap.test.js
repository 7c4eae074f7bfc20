'use strict';
// OpenOrienteering Mapper maps read into the map record the scene builder draws.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { parseOmap, isOmap, OmapError } = require('../../web/omap.js');
const { SYM, OBJ, EL, FX, FY } = require('../../web/ocd.js');
const { buildScene, sceneToSvg } = require('../../web/render.js');
const NGeo = require('../../web/geo.js');
const { SKIP_REASON, refPath } = require('../support/refdata.js');

const FIXTURE = path.join(__dirname, '..', 'fixtures', 'omap', 'kinds.omap');
const text = fs.readFileSync(FIXTURE, 'utf8');
const read = (t) => parseOmap(Buffer.from(t, 'utf8'));
const kinds = read(text);

// The fixture with one piece of text replaced; the piece must be there.
function edited(from, to) {
  assert.ok(text.includes(from), `fixture holds ${from}`);
  return text.replace(from, to);
}

const pick = (obj, keys) => Object.fromEntries(keys.map((k) => [k, obj[k]]));
const points = (list) => list.map((c) => [c.x, c.y]);

test('symbols of each kind carry the fields the scene builder draws, in map units', () => {
  const s = kinds.symbols;
  const el = (e) => ({
    type: e.type,
    color: e.color,
    width: e.width,
    diam: e.diam,
    flags: e.flags,
    at: points(e.coords),
  });
  const cases = [
    [
      'point: dot, ring, line and area elements',
      s[0].elements.map(el),
      [
        { type: EL.DOT, color: 0, width: 0, diam: 100, flags: 0, at: [[0, 0]] },
        { type: EL.CIRCLE, color: 1, width: 15, diam: 130, flags: 0, at: [[0, 0]] },
        {
          type: EL.LINE,
          color: 0,
          width: 20,
          diam: 0,
          flags: 1,
          at: [
            [0, 0],
            [0, 100],
          ],
        },
        {
          type: EL.AREA,
          color: 2,
          width: 0,
          diam: 0,
          flags: 0,
          at: [
            [100, 0],
            [200, 0],
            [150, 80],
            [100, 0],
          ],
        },
      ],
    ],
    ['point is rotatable', pick(s[0], ['type', 'rotatable']), { type: SYM.POINT, rotatable: true }],
    [
      'dashed line in groups of two, half dashes at the ends, flat caps with miter joins',
      pick(s[1], ['type', 'color', 'width', 'style', 'distStart', 'distEnd', 'mainLen', 'mainGap', 'secGap', 'endLen']),
      {
        type: SYM.LINE,
        color: 2,
        width: 35,
        style: 4,
        distStart: 20,
        distEnd: 30,
        mainLen: 850,
        mainGap: 100,
        secGap: 50,
        endLen: 425,
      },
    ],
    [
      'line with mid symbols in pairs, start and end symbols and round caps',
      {
        ...pick(s[2], ['style', 'mainLen', 'mainGap', 'endLen', 'numPrim', 'primDist']),
        primary: s[2].primary.map(el),
        start: s[2].start.map((e) => e.diam),
        end: s[2].end.map((e) => e.diam),
      },
      {
        style: 1,
        mainLen: 300,
        mainGap: 0,
        endLen: 150,
        numPrim: 2,
        primDist: 60,
        primary: [{ type: EL.DOT, color: 0, width: 0, diam: 60, flags: 0, at: [[0, 0]] }],
        start: [80],
        end: [100],
      },
    ],
    [
      'dash symbol at dash points, borders as double lines at the edge',
      { corner: s[2].corner.map(el), ...pick(s[2], ['dMode', 'dWidth', 'dLeftWidth', 'dRightWidth', 'dLeftColor']) },
      {
        corner: [
          {
            type: EL.LINE,
            color: 0,
            width: 15,
            diam: 0,
            flags: 0,
            at: [
              [0, 60],
              [0, -60],
            ],
          },
        ],
        dMode: 1,
        dWidth: 10,
        dLeftWidth: 10,
        dRightWidth: 10,
        dLeftColor: 0,
      },
    ],
    [
      'area: fill, crossed hatching and a dot pattern',
      pick(s[3], [
        'type',
        'fillOn',
        'fillColor',
        'hatchMode',
        'hatchColor',
        'hatchWidth',
        'hatchDist',
        'hatchAngle1',
        'hatchAngle2',
        'structMode',
        'structW',
        'structH',
        'rotatable',
      ]),
      {
        type: SYM.AREA,
        fillOn: 1,
        fillColor: 3,
        hatchMode: 2,
        hatchColor: 1,
        hatchWidth: 10,
        hatchDist: 100,
        hatchAngle1: 450,
        hatchAngle2: -450,
        structMode: 1,
        structW: 150,
        structH: 200,
        rotatable: true,
      },
    ],
    [
      'text: font, size in tenths of a point, weight, slant and colour',
      pick(s[4], ['type', 'font', 'size', 'weight', 'italic', 'color', 'align']),
      { type: SYM.TEXT, font: 'Verdana', size: 120, weight: 700, italic: 1, color: 2, align: 0 },
    ],
  ];
  for (const [name, got, want] of cases) assert.deepEqual(got, want, name);
});

test('objects: micrometres become map units with y up, and flag bits become OCAD flags', () => {
  const o = kinds.objects;
  const by = (symbol) => o.filter((x) => x.symbol === symbol);
  const [point] = by(0);
  assert.deepEqual(pick(point, ['type', 'text']), { type: OBJ.POINT, text: '' });
  assert.deepEqual(points(point.items), [[1000, 2000]]);
  assert.ok(Math.abs(point.angle - (0.5 * 180) / Math.PI) < 1e-9, 'rotation in degrees');

  const [curve] = by(1);
  assert.equal(curve.type, OBJ.LINE);
  assert.deepEqual(points(curve.items), [
    [0, 0],
    [1000, 500],
    [2000, 500],
    [3000, 0],
    [6000, 0],
  ]);
  assert.deepEqual(
    curve.items.map((c) => c.fx),
    [0, FX.CTL1, FX.CTL2, 0, 0],
    'a curve start marks the next two points as control points'
  );

  const [dashed] = by(2);
  assert.deepEqual(
    dashed.items.map((c) => c.fy & FY.CORNER),
    [0, FY.CORNER, 0],
    'a dash point is a corner for the dash symbol'
  );

  const areas = by(3);
  assert.equal(areas.length, 2, 'the area and the area part of the combined symbol');
  const holed = areas.find((a) => a.items.length === 10);
  assert.deepEqual(
    holed.items.map((c) => c.fy & FY.HOLE),
    [0, 0, 0, 0, 0, FY.HOLE, 0, 0, 0, 0],
    'the point after a part ends starts the hole'
  );
  assert.deepEqual(holed.bbox, [4000, -4000, 8000, -1000]);
  assert.ok(Math.abs(holed.angle - (0.3 * 180) / Math.PI) < 1e-9, 'pattern rotation in degrees');

  // The combined symbol's objects: its shared area part and its private line part.
  const edge = o.find((x) => kinds.symbols[x.symbol].name === 'Edge');
  assert.equal(edge.type, OBJ.LINE);
  assert.deepEqual(edge.items, areas.find((a) => a !== holed).items);

  const texts = o.filter((x) => x.type === OBJ.TEXT || x.type === OBJ.FTEXT);
  const shown = texts.map((x) => [x.text, x.type, kinds.symbols[x.symbol].align, kinds.symbols[x.symbol].font]);
  assert.deepEqual(shown, [
    ['Metsä <3>', OBJ.TEXT, 1 | 4, 'Verdana'],
    ['Laatikko', OBJ.FTEXT, 8, 'Verdana'],
    ['A', OBJ.TEXT, 0, 'Verdana'],
  ]);
  assert.deepEqual(texts[1].bbox, [3000, 2600, 5000, 3400], 'a box text spans its box around the anchor');
});

test('colours in priority order, the scale, and a map that is not damaged', () => {
  assert.deepEqual(
    kinds.colors.map((c) => [c.num, c.name, c.css, c.order]),
    [
      [0, 'Black', 'rgb(0,0,0)', 0],
      [1, 'Blue', 'rgb(0,153,255)', 1],
      [2, 'Brown', 'rgb(209,92,0)', 2],
      [3, 'Yellow & light', 'rgb(255,204,51)', 3],
    ]
  );
  assert.equal(kinds.colorIndex[2].name, 'Brown');
  assert.deepEqual(pick(kinds, ['scale', 'scaleKnown', 'damaged', 'warnings']), {
    scale: 10000,
    scaleKnown: true,
    damaged: false,
    warnings: [],
  });
  assert.ok(isOmap(Buffer.from(text)));
});

test('the scene builder draws every kind with no format of its own', () => {
  const scene = buildScene(kinds);
  assert.deepEqual(
    scene.map((l) => l.order),
    [3, 2, 1, 0],
    'the lowest priority is drawn first'
  );
  const ops = (order) => scene.find((l) => l.order === order).ops;
  const blue = ops(1);
  assert.ok(
    blue.some((op) => op.k === 's' && op.clip && op.w === 10),
    'hatching clipped to its area'
  );
  assert.ok(
    ops(2).some((op) => op.k === 's' && op.dash && op.dash.includes(50) && op.dash.includes(100)),
    'dashes in pairs'
  );
  const text = ops(2).find((op) => op.k === 't' && op.lines[0] === 'Metsä <3>');
  assert.match(text.font, /^italic bold .*"Verdana"/);
  assert.equal(text.align, 'center');
  assert.ok(ops(0).filter((op) => op.k === 's' && op.w === 10).length >= 2, 'both border lines of the decorated line');
  const svg = sceneToSvg(scene, [-10000, -10000, 10000, 10000], (font, t) => t.length * 100);
  assert.doesNotMatch(svg, /NaN|undefined|Infinity/);
});

test('georeferencing gives grid positions; a system not known gives none', () => {
  const g = NGeo.fromMap(kinds);
  assert.deepEqual(pick(g, ['state', 'epsg', 'angle', 'scale', 'factor']), {
    state: 'ok',
    epsg: 3067,
    angle: 2,
    scale: 10000,
    factor: 0.9996,
  });
  const [e, n] = NGeo.toProjected(g, 0, 0);
  assert.ok(Math.abs(e - 385000) < 1e-6 && Math.abs(n - 6672000) < 1e-6, `${e} ${n}`);
  // 10 cm on paper up the sheet: 1000 m on the ground, shrunk by the grid factor and turned by the grivation.
  const [e2, n2] = NGeo.toProjected(g, 0, 10000);
  assert.ok(Math.abs(Math.hypot(e2 - e, n2 - n) - 999.6) < 1e-6);
  assert.ok(Math.abs((Math.atan2(e2 - e, n2 - n) * 180) / Math.PI - 2) < 1e-9);

  const unknown = NGeo.fromMap(read(edited('<parameter>3067</parameter>', '<parameter>999999</parameter>')));
  assert.equal(unknown.state, 'unknown');

  // A projection given only as PROJ text, in the element that names its language.
  const byText = NGeo.fromMap(
    read(
      edited(
        '<projected_crs id="EPSG"><parameter>3067</parameter>',
        '<projected_crs id="PROJ.4"><text language="PROJ.4">+init=epsg:3067</text>'
      )
    )
  );
  assert.deepEqual(pick(byText, ['state', 'epsg']), { state: 'ok', epsg: 3067 });
});

test('bad files: a Finnish error or a warning, never another exception', () => {
  // The line of the end tag that does not match.
  const crossed = text.slice(0, text.indexOf('</symbols>')).split('\n').length;
  const legacy = Buffer.concat([Buffer.from('OMAP'), Buffer.alloc(64, 1)]);
  const errors = [
    ['not XML', Buffer.from('ei karttaa'), /^Tiedosto ei ole OpenOrienteering Mapperin kartta/],
    ['empty', Buffer.alloc(0), /^Tiedosto ei ole OpenOrienteering Mapperin kartta/],
    ['another XML document', Buffer.from('<?xml version="1.0"?><gpx></gpx>'), /^Tiedosto ei ole OpenOrienteering/],
    ['the old binary format', legacy, /vanhassa binäärimuodossa/],
    [
      'crossed tags',
      Buffer.from(edited('</symbols>', '</symbol>')),
      new RegExp(`XML-rakenne on rikki rivillä ${crossed}\\.$`),
    ],
    ['a stray end tag', Buffer.from('<map></map></map>'), /XML-rakenne on rikki rivillä 1\./],
  ];
  for (const [name, bytes, message] of errors) {
    assert.throws(
      () => parseOmap(bytes),
      (e) => e instanceof OmapError && message.test(e.message),
      name
    );
  }
  const cut = text.indexOf('<object type="1" symbol="3">');
  const warnings = [
    ['cut short', text.slice(0, cut + 40), /^Karttatiedosto on vajaa: se katkeaa ennen loppuaan\.$/, true],
    [
      'coordinates far outside',
      edited('10000 -20000;', '10000 -20000000000;'),
      /^1 objektin koordinaatit ovat kaukana kartan ulkopuolella, ja ne jätettiin pois\.$/,
      false,
    ],
    [
      'a missing symbol',
      edited('symbol="2"><coords', 'symbol="99"><coords'),
      /^1 objektin symboli puuttuu kartasta/,
      false,
    ],
    ['an unknown object type', edited('<object type="0"', '<object type="7"'), /^1 objektia on virheellisiä/, false],
    ['a broken number', edited('0 20000;30000', '0 20000;3x000'), /^1 objektia on virheellisiä/, false],
  ];
  for (const [name, t, warning, damaged] of warnings) {
    const map = read(t);
    assert.equal(map.warnings.length, 1, `${name}: ${map.warnings}`);
    assert.match(map.warnings[0], warning, name);
    assert.equal(map.damaged, damaged, name);
    assert.ok(map.objects.length > 0, `${name}: the rest is read`);
  }
});

test("the program's own files: compact and verbose alike, odd ones refused or warned", { skip: SKIP_REASON }, () => {
  const omap = parseOmap(fs.readFileSync(refPath('omap', 'forest_sample.omap')));
  const xmap = parseOmap(fs.readFileSync(refPath('omap', 'forest_sample.xmap')));
  assert.ok(omap.objects.length > 500);
  const plain = (m) => JSON.parse(JSON.stringify(m));
  assert.deepEqual(plain(xmap), plain(omap));

  assert.throws(
    () => parseOmap(fs.readFileSync(refPath('omap', 'legacy_map.omap'))),
    (e) => e instanceof OmapError && /vanhassa binäärimuodossa/.test(e.message)
  );
  const far = parseOmap(fs.readFileSync(refPath('omap', 'issue-513-coords-outside-qint32.omap')));
  assert.deepEqual(far.warnings, ['2 objektin koordinaatit ovat kaukana kartan ulkopuolella, ja ne jätettiin pois.']);
  const orphans = parseOmap(fs.readFileSync(refPath('omap', 'undefined-objects.omap')));
  assert.equal(orphans.damaged, true);
  assert.equal(orphans.objects.length, 0);

  // Hidden and helper symbols are not drawn; the rest of that file is.
  const hidden = parseOmap(fs.readFileSync(refPath('omap', 'helper-hidden-symbols.omap')));
  const status = Object.values(hidden.symbols)
    .filter((s) => s.number < 100)
    .map((s) => [s.number, s.status]);
  assert.deepEqual(status, [
    [0, 0],
    [1, 2],
    [2, 2],
    [3, 0],
    [4, 2],
    [5, 2],
    [6, 2],
    [7, 0],
    [8, 2],
    [9, 0],
    [10, 2],
    [11, 2],
  ]);
  // The program's own example: its reference point's latitude and longitude are in the file.
  const map = parseOmap(fs.readFileSync(refPath('omap', 'templates_world-file.xmap')));
  const world = NGeo.fromMap(map);
  assert.equal(world.state, 'ok');
  assert.equal(NGeo.describe(world), 'Koordinaatisto: ETRS89 / Poland CS92 (EPSG:2180)');
  const at = NGeo.toLatLng(world, ...map.georef.mapRef);
  assert.ok(Math.abs(at.lat - map.georef.latLng[0]) < 1e-7, `${at.lat}`);
  assert.ok(Math.abs(at.lng - map.georef.latLng[1]) < 1e-7, `${at.lng}`);

  const local = NGeo.fromMap(parseOmap(fs.readFileSync(refPath('omap', 'forest_sample.omap'))));
  assert.equal(local.state, 'none');
  // Content behind a barrier of a newer version is left out.
  const barrier = parseOmap(fs.readFileSync(refPath('omap', 'barrier.omap')));
  assert.deepEqual(
    barrier.objects.map((o) => o.text),
    ['object']
  );
});

test('nesting deep enough to exhaust the stack is cut, not followed', () => {
  const head =
    '<map xmlns="http://openorienteering.org/apps/mapper/xml/v2" version="9"><georeferencing scale="10000"/>';
  const object =
    '<parts><part><objects><object type="1" symbol="0"><coords>0 0;1000 0;</coords></object></objects></part></parts>';
  let chain = '<symbol type="2" id="100000"><line_symbol color="0" line_width="100"/></symbol>';
  for (let i = 0; i < 100000; i++) {
    chain += `<symbol type="16" id="${i}"><combined_symbol parts="1"><part symbol="${i + 1}"/></combined_symbol></symbol>`;
  }
  const cases = [
    ['barriers in barriers', head + '<barrier version="6">'.repeat(100000) + '</barrier>'.repeat(100000) + '</map>'],
    ['combined symbols in a chain', `${head}<symbols>${chain}</symbols>${object}</map>`],
  ];
  for (const [name, t] of cases) {
    const map = read(t);
    assert.equal(map.objects.length, 0, name);
  }
});
