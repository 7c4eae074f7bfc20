'use strict';
// World positions: a course setter opens a georeferenced map, sees its grid in the map dialog,
// places a course and exports GPX, KML and IOF XML; the files carry the controls' positions. A map
// without a grid says so and gives no GPX.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { DOMParser } = require('@xmldom/xmldom');
const { editorSession, openMap, mapInfo, clickMap, savedProject, menu } = require('../support/editor.js');
const { ocdFile } = require('../support/ocdfile.js');
const { parseOcd } = require('../../web/ocd.js');
const G = require('../../web/geo.js');

let session;
test.before(async () => {
  session = await editorSession();
});
test.after(() => session.close());

// A 200 × 150 mm map at 1:10 000 with one yellow field; its grid fields are the test's.
function mapFile(scaleFields) {
  return ocdFile({
    version: 12,
    scale: 10000,
    scaleFields,
    colors: [{ num: 1, name: 'Keltainen', m: 27, y: 79 }],
    symbols: [{ number: 103000, type: 3, fillColor: 1, fillOn: 1, pattern: [] }],
    objects: [
      {
        symbol: 103000,
        type: 3,
        items: [
          [0, 0],
          [20000, 0],
          [20000, 15000],
          [0, 15000],
        ],
      },
    ],
  });
}

// ETRS-TM35FIN near Espoo, the map turned 5° from grid north.
const ESPOO = { x: '370000', y: '6680000', a: '5', i: '6005', r: '1' };

async function placeCourse(page) {
  await page.click('#btnAddCourse2');
  await clickMap(page, 3000, 3000);
  await clickMap(page, 9000, 4000);
  await clickMap(page, 14000, 11000);
  await page.keyboard.press('m');
  await clickMap(page, 4000, 12000);
}

async function exported(page, entry) {
  const [download] = await Promise.all([page.waitForEvent('download'), menu(page, 'Tiedosto', entry)]);
  return {
    name: download.suggestedFilename(),
    doc: new DOMParser().parseFromString(fs.readFileSync(await download.path(), 'utf8'), 'application/xml'),
  };
}

const all = (doc, name) => Array.from(doc.getElementsByTagName(name));
const childText = (el, name) => el.getElementsByTagName(name)[0].textContent;

test('controls placed on a georeferenced map leave in GPX, KML and IOF XML at their world positions', async () => {
  const page = await session.open();
  const bytes = mapFile(ESPOO);
  await openMap(page, bytes, 'espoo.ocd');
  assert.match((await mapInfo(page)).info, /Koordinaatisto: ETRS-TM35FIN \(EPSG:3067\)/);
  await placeCourse(page);

  // Where the saved project puts the controls, and where the map's grid puts those points.
  const saved = await savedProject(page);
  const georef = G.fromMap(parseOcd(bytes));
  const want = new Map(saved.controls.map((c) => [c.code, G.toLatLng(georef, c.x, c.y)]));
  assert.deepEqual([...want.keys()], ['S1', '31', '32', 'F1']);
  const close = (lat, lng, code) => {
    const w = want.get(code);
    // 1e-6° is about 10 cm.
    assert.ok(Math.abs(lat - w.lat) < 1e-6 && Math.abs(lng - w.lng) < 1e-6, `${code}: ${lat}, ${lng}`);
    // Espoo lies near 60.2° N, 24.6° E.
    assert.ok(lat > 60 && lat < 60.5 && lng > 24 && lng < 25, `${code}: ${lat}, ${lng}`);
  };

  const gpx = await exported(page, 'Vie radat (GPX)…');
  assert.equal(gpx.name, 'radat.gpx');
  const wpts = all(gpx.doc, 'wpt');
  assert.deepEqual(
    wpts.map((w) => childText(w, 'name')),
    ['S1', '31', '32', 'F1']
  );
  for (const w of wpts) close(Number(w.getAttribute('lat')), Number(w.getAttribute('lon')), childText(w, 'name'));
  const routes = all(gpx.doc, 'rte');
  assert.equal(routes.length, 1);
  assert.deepEqual(
    all(routes[0], 'rtept').map((pt) => childText(pt, 'name')),
    ['S1', '31', '32', 'F1']
  );

  const kml = await exported(page, 'Vie radat (KML)…');
  assert.equal(kml.name, 'radat.kml');
  const marks = all(kml.doc, 'Placemark');
  const points = marks.filter((m) => m.getElementsByTagName('Point').length);
  assert.equal(points.length, 4);
  for (const m of points) {
    const [lng, lat] = childText(m, 'coordinates').split(',').map(Number);
    close(lat, lng, childText(m, 'name'));
  }
  const lines = marks.filter((m) => m.getElementsByTagName('LineString').length);
  assert.deepEqual(
    lines.map((m) => [childText(m, 'name'), childText(m, 'coordinates').trim().split(/\s+/).length]),
    [['Rata 1', 4]]
  );

  const iof = await exported(page, 'Vie radat (IOF XML)…');
  const controls = all(iof.doc, 'Control').filter((el) => el.getAttribute('type'));
  assert.equal(controls.length, 4);
  for (const el of controls) {
    const pos = el.getElementsByTagName('Position')[0];
    close(Number(pos.getAttribute('lat')), Number(pos.getAttribute('lng')), childText(el, 'Id'));
  }
  assert.deepEqual(page.errors, []);
});

test('a map without a grid says so, exports IOF XML without positions and refuses GPX and KML', async () => {
  const page = await session.open();
  await openMap(page, mapFile({ i: '1000' }), 'paperi.ocd');
  assert.match((await mapInfo(page)).info, /Kartalla ei ole koordinaatistoa/);
  await placeCourse(page);

  const iof = await exported(page, 'Vie radat (IOF XML)…');
  assert.equal(iof.doc.getElementsByTagName('Position').length, 0);
  assert.equal(iof.doc.getElementsByTagName('MapPosition').length, 4);

  let downloads = 0;
  page.on('download', () => downloads++);
  const refusal = 'Kartalla ei ole koordinaatistoa, joten rasteille ei saada maantieteellisiä sijainteja.';
  for (const entry of ['Vie radat (GPX)…', 'Vie radat (KML)…']) {
    const before = page.alerts().length;
    await menu(page, 'Tiedosto', entry);
    await waitFor(() => page.alerts().length > before, 'no message was shown');
    assert.equal(page.alerts()[before], refusal);
  }
  assert.equal(downloads, 0);

  // An unknown grid number names the number and gives no positions either.
  const other = await session.open();
  await openMap(other, mapFile({ x: '1', y: '2', i: '31337' }), 'outo.ocd');
  assert.match((await mapInfo(other)).info, /Koordinaatisto: tuntematon koordinaatisto \(OCAD-koodi 31337\)/);
});

async function waitFor(check, message) {
  for (let i = 0; i < 100; i++) {
    if (check()) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.fail(message);
}
