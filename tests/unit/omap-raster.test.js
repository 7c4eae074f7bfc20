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
