// Georeferencing: the grid a map names, map units ⇄ grid metres ⇄ WGS84, on maps we write and on
// the reference maps.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { parseOcd } = require('../../web/ocd.js');
const G = require('../../web/geo.js');
const { ocdFile } = require('../support/ocdfile.js');
const { SKIP_REASON, refPath } = require('../support/refdata.js');

const mapWith = (scaleFields, scale = 10000) => parseOcd(ocdFile({ version: 12, scale, scaleFields }));
const refMap = (name) => parseOcd(new Uint8Array(fs.readFileSync(refPath('ocd', name))).buffer);

// Metres between two WGS84 points, on a sphere: plenty for differences of a few metres.
function metresApart(a, b) {
  const R = 6371000;
  const rad = Math.PI / 180;
  const dLat = (b.lat - a.lat) * rad;
  const dLng = (b.lng - a.lng) * rad * Math.cos(((a.lat + b.lat) / 2) * rad);
  return R * Math.hypot(dLat, dLng);
}

test('the map dialog line names the grid, says when there is none and never guesses', () => {
  const at = { x: '385000', y: '6672000', a: '0' };
  const cases = [
    [{ ...at, i: '6005', r: '1' }, 'ok', 'Koordinaatisto: ETRS-TM35FIN (EPSG:3067)'],
    [{ ...at, i: '2035', r: '1' }, 'ok', 'Koordinaatisto: WGS84 / UTM-vyöhyke 35N (EPSG:32635)'],
    [{ ...at, i: '13002' }, 'ok', 'Koordinaatisto: SWEREF 99 TM (EPSG:3006)'],
    [{ x: '2633000', y: '1233000', i: '14002' }, 'ok', 'Koordinaatisto: CH1903+ / LV95 (Sveitsi) (EPSG:2056)'],
    [{ x: '633000', y: '233000', i: '14001' }, 'ok', 'Koordinaatisto: CH1903 / LV03 (Sveitsi) (EPSG:21781)'],
    [{ ...at, i: '63005' }, 'ok', 'Koordinaatisto: ETRS89 / UTM-vyöhyke 32N (EPSG:25832)'],
    // Only the EPSG number, and one we know.
    [{ ...at, e: '3006' }, 'ok', 'Koordinaatisto: SWEREF 99 TM (EPSG:3006)'],
    [{ ...at, i: '1000' }, 'none', 'Kartalla ei ole koordinaatistoa'],
    // A grid number decides even when an EPSG number is given as well.
    [{ ...at, i: '1000', e: '3006' }, 'none', 'Kartalla ei ole koordinaatistoa'],
    [{ g: '500' }, 'none', 'Kartalla ei ole koordinaatistoa'],
    [{ ...at, i: '6006' }, 'unknown', 'Koordinaatisto: tuntematon koordinaatisto (OCAD-koodi 6006)'],
    [{ ...at, i: '2061' }, 'unknown', 'Koordinaatisto: tuntematon koordinaatisto (OCAD-koodi 2061)'],
    [{ ...at, i: 'abc' }, 'unknown', 'Koordinaatisto: tuntematon koordinaatisto (OCAD-koodi abc)'],
    // A known grid without the map's place on it gives no positions either.
    [{ i: '6005', a: '0' }, 'unknown', 'Koordinaatisto: tuntematon koordinaatisto (OCAD-koodi 6005)'],
    [{ x: '0', y: '0', i: '2035' }, 'unknown', 'Koordinaatisto: tuntematon koordinaatisto (OCAD-koodi 2035)'],
  ];
  for (const [fields, state, line] of cases) {
    const g = G.fromMap(mapWith(fields));
    assert.equal(g.state, state, JSON.stringify(fields));
    assert.equal(G.describe(g), line, JSON.stringify(fields));
    assert.equal(G.positioner(g) === null, state !== 'ok', JSON.stringify(fields));
  }
  assert.equal(G.describe(G.fromMap(null)), 'Kartalla ei ole koordinaatistoa');
});

test('a map without positions refuses them in Finnish', () => {
  const cases = [
    [G.fromMap(mapWith({ i: '1000' })), /^Kartalla ei ole koordinaatistoa, joten rasteille/],
    [G.fromMap(mapWith({ x: '1', y: '2', i: '777' })), /^Kartan koordinaatisto on tuntematon \(OCAD-koodi 777\)/],
    [null, /^Avaa ensin taustakartta/],
  ];
  for (const [g, message] of cases) {
    assert.throws(
      () => G.toLatLng(g, 0, 0),
      (err) => err instanceof G.GeoError && message.test(err.message)
    );
    assert.throws(() => G.toProjected(g, 0, 0), G.GeoError);
  }
});

test('map units turn into grid metres by the scale, the offsets and the grid angle', () => {
  // Scale 1:10 000: one map unit (1/100 mm) is 0.1 m on the ground.
  const cases = [
    // angle, map point, grid offset from the origin [east, north] in metres
    ['0', [1000, 0], [100, 0]],
    ['0', [0, -2500], [0, -250]],
    // The map's up points east: its right points south.
    ['90', [0, 1000], [100, 0]],
    ['90', [1000, 0], [0, -100]],
    ['-90', [0, 1000], [-100, 0]],
    ['30', [0, 1000], [50, 100 * Math.cos(Math.PI / 6)]],
  ];
  for (const [angle, [x, y], [de, dn]] of cases) {
    const g = G.fromMap(mapWith({ x: '385000', y: '6672000', a: angle, i: '6005' }));
    const [e, n] = G.toProjected(g, x, y);
    assert.ok(Math.abs(e - 385000 - de) < 1e-6 && Math.abs(n - 6672000 - dn) < 1e-6, `${angle}: ${e}, ${n}`);
    const [bx, by] = G.fromProjected(g, e, n);
    assert.ok(Math.abs(bx - x) < 1e-6 && Math.abs(by - y) < 1e-6);
  }
  // Without a scale there is no telling where the controls lie.
  const g = G.fromMap(parseOcd(ocdFile({ version: 12, scaleFields: { x: '385000', y: '6672000', i: '6005' } })));
  assert.equal(g.state, 'unknown');
  const half = G.fromMap(mapWith({ x: '385000', y: '6672000', i: '6005' }, 5000));
  assert.deepEqual(G.toProjected(half, 1000, 0), [385050, 6672000]);
});

test('latitude and longitude go back to the same map point in every listed grid', () => {
  const places = [
    ['6005', '385000', '6672000'],
    ['2035', '651000', '6715000'],
    ['13002', '319000', '6395000'],
    ['14001', '600000', '200000'],
    ['14002', '2633000', '1233000'],
    ['63005', '480000', '5400000'],
    ['20023', '330000', '6250000'],
  ];
  for (const [i, x, y] of places) {
    const g = G.fromMap(mapWith({ x, y, a: '4.3', i }));
    const pos = G.toLatLng(g, 12345, -6789);
    const [bx, by] = G.fromLatLng(g, pos.lat, pos.lng);
    // Within 1/10 map unit, 1 cm at 1:10 000.
    assert.ok(Math.hypot(bx - 12345, by + 6789) < 0.1, `${i}: ${bx}, ${by}`);
  }
  // The Australian zones lie south of the equator.
  assert.ok(G.toLatLng(G.fromMap(mapWith({ x: '330000', y: '6250000', i: '20023' })), 0, 0).lat < -30);
});

// Each reference map that names a grid lies where its source says: Moscow, the Karelian Isthmus,
// Gothenburg, Kiruna and Switzerland.
test('the reference maps lie in their countries', { skip: SKIP_REASON }, () => {
  const cases = [
    ['v10_example.ocd', 'WGS84 / UTM-vyöhyke 37N', [55.5, 56.0], [37.3, 38.0]],
    ['v11_map3.ocd', 'WGS84 / UTM-vyöhyke 35N', [60.3, 60.8], [29.4, 30.1]],
    ['v12_basic-1.ocd', 'SWEREF 99 TM', [57.6, 57.9], [11.7, 12.1]],
    ['v12_fences.ocd', 'SWEREF 99 TM', [57.6, 57.9], [11.7, 12.1]],
    ['v12_double-line.ocd', 'SWEREF 99 TM', [67.7, 68.0], [20.0, 20.4]],
    ['v2018_myggfritt_byggnad2.ocd', 'SWEREF 99 TM', [67.7, 68.0], [20.0, 20.4]],
    ['v12_OCAD12-File-Sample.ocd', 'CH1903+ / LV95 (Sveitsi)', [45.8, 47.9], [5.9, 10.5]],
    ['v2018_jarnvag.ocd', null],
    ['v2018_test.ocd', null],
    ['v9_mini.ocd', null],
  ];
  for (const [file, name, lat, lng] of cases) {
    const g = G.fromMap(refMap(file));
    if (!name) {
      assert.equal(G.describe(g), 'Kartalla ei ole koordinaatistoa', file);
      continue;
    }
    assert.equal(g.name, name, file);
    const pos = G.toLatLng(g, 0, 0);
    assert.ok(
      pos.lat > lat[0] && pos.lat < lat[1] && pos.lng > lng[0] && pos.lng < lng[1],
      `${file}: ${pos.lat}, ${pos.lng}`
    );
  }
});

// --- The known point. The Swiss grid's fundamental point, the old observatory of Bern, is by
// definition at E 2 600 000 m, N 1 200 000 m in LV95, and at 46°57'08.66" N, 7°26'22.50" E on the
// Bessel ellipsoid of CH1903+. swisstopo publishes the datum shift CH1903+ → CHTRS95 (ETRS89) as a
// pure translation of +674.374, +15.056, +405.346 m. The expected WGS84 position is worked out here
// from those published figures with the textbook ellipsoid formulas, independently of proj4.

const BESSEL = { a: 6377397.155, f: 1 / 299.1528128 };
const GRS80 = { a: 6378137, f: 1 / 298.257222101 };

function toCartesian(el, latDeg, lngDeg, h) {
  const e2 = el.f * (2 - el.f);
  const lat = (latDeg * Math.PI) / 180;
  const lng = (lngDeg * Math.PI) / 180;
  const N = el.a / Math.sqrt(1 - e2 * Math.sin(lat) ** 2);
  return [
    (N + h) * Math.cos(lat) * Math.cos(lng),
    (N + h) * Math.cos(lat) * Math.sin(lng),
    (N * (1 - e2) + h) * Math.sin(lat),
  ];
}

function fromCartesian(el, [X, Y, Z]) {
  const e2 = el.f * (2 - el.f);
  const p = Math.hypot(X, Y);
  let lat = Math.atan2(Z, p * (1 - e2));
  for (let i = 0; i < 10; i++) {
    const N = el.a / Math.sqrt(1 - e2 * Math.sin(lat) ** 2);
    const h = p / Math.cos(lat) - N;
    lat = Math.atan2(Z, p * (1 - (e2 * N) / (N + h)));
  }
  return { lat: (lat * 180) / Math.PI, lng: (Math.atan2(Y, X) * 180) / Math.PI };
}

const dms = (d, m, s) => d + m / 60 + s / 3600;

test(
  'the old observatory of Bern placed on a Swiss reference map is where the published figures put it',
  { skip: SKIP_REASON },
  () => {
    const [X, Y, Z] = toCartesian(BESSEL, dms(46, 57, 8.66), dms(7, 26, 22.5), 0);
    const expected = fromCartesian(GRS80, [X + 674.374, Y + 15.056, Z + 405.346]);

    const g = G.fromMap(refMap('v12_OCAD12-File-Sample.ocd'));
    assert.equal(g.state, 'ok');
    // Where E 2 600 000, N 1 200 000 falls on this map (origin E 2 633 000, N 1 233 000, 1:10 000).
    const [x, y] = G.fromProjected(g, 2600000, 1200000);
    assert.deepEqual([Math.round(x), Math.round(y)], [-330000, -330000]);
    const got = G.toLatLng(g, x, y);
    assert.ok(metresApart(got, expected) < 1, `${metresApart(got, expected)} m apart`);
    // And back: the published position lands on the same map point.
    const [bx, by] = G.fromLatLng(g, expected.lat, expected.lng);
    assert.ok(Math.hypot(bx - x, by - y) < 10, `${bx}, ${by}`);
  }
);
