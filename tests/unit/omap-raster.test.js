'use strict';
// Image backgrounds: where a scanned map lies on the map, from its world file or its scale.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {
  parseWorldFile,
  fromWorldFile,
  fromScale,
  extent,
  svgImage,
  imageType,
  worldFileNames,
  fromWorldGrid,
  imageMap,
  RasterError,
  MSG,
} = require('../../web/raster-map.js');
const { parseOmap } = require('../../web/omap.js');
const NGeo = require('../../web/geo.js');

const near = (a, b, eps, what) => assert.ok(Math.abs(a - b) < eps, `${what}: ${a} against ${b}`);

test('world files: six numbers, one a line, or a Finnish error', () => {
  assert.deepEqual(parseWorldFile('0.5\r\n0\n0\n-0.5\n385000.25\n6672099.75\n\n'), {
    A: 0.5,
    D: 0,
    B: 0,
    E: -0.5,
    C: 385000.25,
    F: 6672099.75,
  });
  assert.deepEqual(parseWorldFile('1e-1\n0\n0\n-1E-1\n+10\n.5').C, 10);
  const bad = [
    ['five numbers', '1\n0\n0\n-1\n10', MSG.badWorld],
    ['seven numbers', '1\n0\n0\n-1\n10\n20\n30', MSG.badWorld],
    ['a word', '1\n0\n0\n-1\nkymmenen\n20', MSG.badWorld],
    ['two numbers on a line', '1 0\n0\n-1\n10\n20\n5', MSG.badWorld],
    ['pixels without area', '1\n2\n2\n4\n10\n20', MSG.flatWorld],
  ];
  for (const [name, text, message] of bad) {
    assert.throws(
      () => parseWorldFile(text),
      (e) => e instanceof RasterError && e.message === message,
      name
    );
  }
});

test('an image with a world file lies where its grid positions are on the map', () => {
  const map = parseOmap(fs.readFileSync(path.join(__dirname, '..', 'fixtures', 'omap', 'kinds.omap')));
  const g = NGeo.fromMap(map);
  // Half-metre pixels whose top-left corner is at 385000 E, 6672100 N.
  const m = fromWorldFile(parseWorldFile('0.5\n0\n0\n-0.5\n385000.25\n6672099.75'), g);
  const grid = (u, v) => NGeo.toProjected(g, m[0] * u + m[2] * v + m[4], m[1] * u + m[3] * v + m[5]);
  for (const [u, v, e, n] of [
    [0, 0, 385000, 6672100],
    [200, 0, 385100, 6672100],
    [0, 400, 385000, 6671900],
    [200, 400, 385100, 6671900],
  ]) {
    const [ge, gn] = grid(u, v);
    near(ge, e, 1e-6, `easting of pixel corner ${u}, ${v}`);
    near(gn, n, 1e-6, `northing of pixel corner ${u}, ${v}`);
  }
  // 100 m on the ground at 1:10000 is 10 mm on paper: 1000 map units, less the grid factor's share.
  const [x0, y0, x1, y1] = extent(m, 200, 400);
  near(Math.hypot(m[0], m[1]) * 200, 1000 / 0.9996, 1e-6, 'width of the image');
  assert.ok(x1 - x0 > 1000 && y1 - y0 > 2000, 'the turned image spans its box');

  const paper = NGeo.fromMap(
    parseOmap(
      Buffer.from(
        fs
          .readFileSync(path.join(__dirname, '..', 'fixtures', 'omap', 'kinds.omap'), 'utf8')
          .replace('id="EPSG"', 'id="Local"')
      )
    )
  );
  assert.throws(() => fromWorldFile(parseWorldFile('1\n0\n0\n-1\n0\n0'), paper), NGeo.GeoError);
});

test('an image placed by its own scale and resolution', () => {
  const cases = [
    // A 300 dpi scan of a 1:10000 sheet: a pixel is 1/300 inch, 8.4667 map units.
    [{ imageScale: 10000, dpi: 300, mapScale: 10000 }, 2540 / 300],
    [{ imageScale: 10000, dpi: 300, mapScale: 15000 }, (2540 / 300) * (10000 / 15000)],
    [{ imageScale: 4000, dpi: 254, mapScale: 10000 }, 4],
  ];
  for (const [given, size] of cases) {
    const m = fromScale({ ...given, x: 100, y: 200 });
    assert.deepEqual(
      m.map((v) => Math.round(v * 1e9) / 1e9),
      [size, 0, 0, -size, 100, 200].map((v) => Math.round(v * 1e9) / 1e9),
      JSON.stringify(given)
    );
  }
  for (const bad of [
    { imageScale: 0, dpi: 300, mapScale: 10000 },
    { imageScale: 10000, dpi: NaN, mapScale: 10000 },
  ]) {
    assert.throws(
      () => fromScale(bad),
      (e) => e instanceof RasterError && e.message === MSG.badScale
    );
  }
  assert.equal(
    svgImage([4, 0, 0, -4, 100, 200.5], 30, 20, 'kuva "1".png'),
    '<image width="30" height="20" preserveAspectRatio="none" transform="matrix(4 0 0 -4 100 200.5)" href="kuva &quot;1&quot;.png"/>'
  );
});

test('an image as the whole map: its kind, its world file names and its place from the world file alone', () => {
  for (const [bytes, type] of [
    [[0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], 'image/png'],
    [[0xff, 0xd8, 0xff, 0xe0, 0, 0x10, 0x4a, 0x46], 'image/jpeg'],
    [[0x0c, 0x00, 0x00, 0x00, 1, 2, 3, 4], ''],
    [[0x89, 0x50], ''],
  ]) {
    assert.equal(imageType(new Uint8Array(bytes)), type, String(bytes));
  }
  for (const [name, want] of [
    ['/kartat/Metsä.PNG', ['Metsä.PGW', 'Metsä.PNGW', 'Metsä.WLD', 'Metsä.pgw', 'Metsä.pngw', 'Metsä.wld']],
    ['ilma.jpeg', ['ilma.jgw', 'ilma.jpegw', 'ilma.wld']],
    ['kuva', ['kuva.wld']],
  ]) {
    assert.deepEqual(worldFileNames(name), want, name);
  }

  // 2 m pixels, turned: the row runs north-east. At 1:10000 a metre is 10 map units.
  const w = { A: 2, D: 1, B: 1, E: -2, C: 500001, F: 7000001 };
  const { m, grid } = fromWorldGrid(w, 10000, 100, 50);
  // The image centre's grid point is the map origin; the top-left corner lies half a pixel
  // before the first pixel's centre.
  const centre = [2 * 49.5 + 1 * 24.5 + 500001, 1 * 49.5 - 2 * 24.5 + 7000001];
  near(grid[0], centre[0], 1e-9, 'grid x');
  near(grid[1], centre[1], 1e-9, 'grid y');
  const expect = [20, 10, 10, -20, (500001 - 1.5 - centre[0]) * 10, (7000001 + 0.5 - centre[1]) * 10];
  m.forEach((v, i) => near(v, expect[i], 1e-6, `m[${i}]`));
  const map = imageMap({ width: 100, height: 50, m, scale: 10000, grid });
  assert.deepEqual(map.scaleParams, { m: 10000, x: grid[0], y: grid[1], a: 0 });
  assert.deepEqual(
    map.bounds.map((v) => Math.round(v)),
    extent(m, 100, 50).map((v) => Math.round(v))
  );
  assert.throws(
    () => fromWorldGrid(w, 0, 100, 50),
    (e) => e instanceof RasterError
  );
});
