// GPX and KML exports: every control at its world position, a route or line for every course and
// variation, valid XML, and no file at all from a map without a georeference.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { DOMParser } = require('@xmldom/xmldom');
const N = require('../../web/course.js');
const G = require('../../web/geo.js');
const X = require('../../web/geo-export.js');
const { parseOcd } = require('../../web/ocd.js');
const { ocdFile } = require('../support/ocdfile.js');

const xmllint = spawnSync('xmllint', ['--version']).status === 0;
const NOW = new Date(Date.UTC(2026, 4, 1, 8, 30, 5));

// A map in ETRS-TM35FIN near Espoo, 1:10 000, its up turned 3° from grid north.
const GEOREF = G.fromMap(
  parseOcd(
    ocdFile({ version: 12, scale: 10000, scaleFields: { x: '370000', y: '6680000', a: '3', i: '6005', r: '1' } })
  )
);

// S1 → 31 → fork (32 | 33) → F1, and a plain course S1 → 33 → F1.
function project() {
  const p = N.newProject();
  p.event.name = 'Iltarastit & "yö"';
  const at = {};
  for (const [type, code, x, y] of [
    ['start', 'S1', 0, 0],
    ['control', '31', 20000, 15000],
    ['control', '32', -10000, 30000],
    ['control', '33', 5000, -25000],
    ['finish', 'F1', 1000, 1000],
  ]) {
    const c = N.addControl(p, type, x, y);
    c.code = code;
    at[code] = c;
  }
  const forked = N.addCourse(p, 'A');
  forked.legs.push(at.S1.id, at['31'].id);
  const fork = N.addFork(p, forked, 2);
  fork.branches[0].push(at['32'].id);
  fork.branches[1].push(at['33'].id);
  forked.legs.push(at.F1.id);
  const plain = N.addCourse(p, 'B <lyhyt>');
  plain.legs.push(at.S1.id, at['33'].id, at.F1.id);
  return { p, at };
}

const parse = (text) => new DOMParser().parseFromString(text, 'application/xml');
const kids = (el, name) => Array.from(el.childNodes).filter((n) => n.localName === name);
const textOf = (el, name) => kids(el, name)[0].textContent;

function wellFormed(text, ext) {
  if (!xmllint) return;
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nevo-geo-'));
  const file = path.join(dir, 'radat.' + ext);
  try {
    fs.writeFileSync(file, text);
    const run = spawnSync('xmllint', ['--noout', file], { encoding: 'utf8' });
    assert.equal(run.status, 0, run.stderr);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

const near = (a, b) => Math.abs(a - b) < 1e-7;

test('GPX has a waypoint for every control and a route for every course and variation', () => {
  const { p, at } = project();
  const text = X.gpx(p, GEOREF, NOW);
  wellFormed(text, 'gpx');
  const gpx = parse(text).documentElement;
  assert.equal(gpx.namespaceURI, 'http://www.topografix.com/GPX/1/1');
  assert.equal(gpx.getAttribute('version'), '1.1');
  const meta = kids(gpx, 'metadata')[0];
  assert.equal(textOf(meta, 'name'), 'Iltarastit & "yö"');
  assert.equal(textOf(meta, 'time'), '2026-05-01T08:30:05.000Z');

  const wpts = kids(gpx, 'wpt');
  assert.deepEqual(
    wpts.map((w) => [textOf(w, 'name'), textOf(w, 'type')]),
    [
      ['S1', 'Lähtö'],
      ['31', 'Rasti'],
      ['32', 'Rasti'],
      ['33', 'Rasti'],
      ['F1', 'Maali'],
    ]
  );
  for (const w of wpts) {
    const c = at[textOf(w, 'name')];
    const want = G.toLatLng(GEOREF, c.x, c.y);
    assert.ok(near(Number(w.getAttribute('lat')), want.lat) && near(Number(w.getAttribute('lon')), want.lng));
    // Espoo: latitude about 60.2, longitude about 24.6; a swap would show.
    assert.ok(Number(w.getAttribute('lat')) > 60 && Number(w.getAttribute('lon')) < 25);
  }

  const routes = kids(gpx, 'rte').map((r) => [textOf(r, 'name'), kids(r, 'rtept').map((pt) => textOf(pt, 'name'))]);
  assert.deepEqual(routes, [
    ['A A', ['S1', '31', '32', 'F1']],
    ['A B', ['S1', '31', '33', 'F1']],
    ['B <lyhyt>', ['S1', '33', 'F1']],
  ]);
  const first = kids(kids(gpx, 'rte')[0], 'rtept')[1];
  const want = G.toLatLng(GEOREF, at['31'].x, at['31'].y);
  assert.ok(near(Number(first.getAttribute('lat')), want.lat) && near(Number(first.getAttribute('lon')), want.lng));
});

test('KML has a placemark for every control and a line for every course and variation', () => {
  const { p, at } = project();
  const text = X.kml(p, GEOREF);
  wellFormed(text, 'kml');
  const kml = parse(text).documentElement;
  assert.equal(kml.namespaceURI, 'http://www.opengis.net/kml/2.2');
  const doc = kids(kml, 'Document')[0];
  assert.equal(textOf(doc, 'name'), 'Iltarastit & "yö"');
  const [controls, courses] = kids(doc, 'Folder');
  assert.equal(textOf(controls, 'name'), 'Rastit');
  assert.equal(textOf(courses, 'name'), 'Radat');

  const coords = (text) =>
    text
      .trim()
      .split(/\s+/)
      .map((t) => t.split(',').map(Number));
  const points = kids(controls, 'Placemark');
  assert.deepEqual(
    points.map((pm) => textOf(pm, 'name')),
    ['S1', '31', '32', '33', 'F1']
  );
  for (const pm of points) {
    const c = at[textOf(pm, 'name')];
    const [[lng, lat]] = coords(textOf(kids(pm, 'Point')[0], 'coordinates'));
    const want = G.toLatLng(GEOREF, c.x, c.y);
    assert.ok(near(lat, want.lat) && near(lng, want.lng), `${lng},${lat}`);
  }

  const lines = kids(courses, 'Placemark').map((pm) => [
    textOf(pm, 'name'),
    coords(textOf(kids(pm, 'LineString')[0], 'coordinates')).length,
    textOf(pm, 'styleUrl'),
  ]);
  assert.deepEqual(lines, [
    ['A A', 4, '#rata'],
    ['A B', 4, '#rata'],
    ['B <lyhyt>', 3, '#rata'],
  ]);
  const line = coords(textOf(kids(kids(courses, 'Placemark')[2], 'LineString')[0], 'coordinates'));
  const want = ['S1', '33', 'F1'].map((code) => G.toLatLng(GEOREF, at[code].x, at[code].y));
  line.forEach(([lng, lat], i) => assert.ok(near(lat, want[i].lat) && near(lng, want[i].lng)));
});

test('a map without a georeference gives no GPX or KML, with its reason in Finnish', () => {
  const { p } = project();
  const cases = [
    [
      G.fromMap(parseOcd(ocdFile({ version: 12, scale: 10000, scaleFields: { i: '1000' } }))),
      /^Kartalla ei ole koordinaatistoa/,
    ],
    [
      G.fromMap(parseOcd(ocdFile({ version: 12, scale: 10000, scaleFields: { x: '1', y: '1', i: '4242' } }))),
      /tuntematon \(OCAD-koodi 4242\)/,
    ],
    [null, /^Avaa ensin taustakartta/],
  ];
  for (const [g, message] of cases) {
    const refused = (err) => err instanceof G.GeoError && message.test(err.message);
    assert.throws(() => X.gpx(p, g, NOW), refused);
    assert.throws(() => X.kml(p, g), refused);
  }
});

test('export file names follow the event name as the IOF export does', () => {
  const { p } = project();
  assert.equal(X.fileName(p, 'gpx'), 'Iltarastit & "yö".gpx');
  p.event.name = '';
  assert.equal(X.fileName(p, 'kml'), 'radat.kml');
});
