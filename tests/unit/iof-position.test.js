// IOF XML controls carry their WGS84 position when the map is georeferenced, and none otherwise.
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
const { parseOcd } = require('../../web/ocd.js');
const { ocdFile } = require('../support/ocdfile.js');
const { SKIP_REASON, refPath } = require('../support/refdata.js');

const xmllint = spawnSync('xmllint', ['--version']).status === 0;
const schemaSkip = SKIP_REASON || (xmllint ? false : 'xmllint puuttuu (libxml2-utils)');

const georef = (fields) => G.fromMap(parseOcd(ocdFile({ version: 12, scale: 15000, scaleFields: fields })));
// SWEREF 99 TM near Gothenburg, the map turned 7.1° as orienteering maps there are.
const SWEDEN = georef({ x: '319000', y: '6395000', a: '7.1', i: '13002' });

function project() {
  const p = N.newProject();
  p.map.scale = 15000;
  const list = [
    ['start', 'S1', 0, 0],
    ['control', '31', 12000, 8000],
    ['finish', 'F1', -3000, 20000],
  ].map(([type, code, x, y]) => Object.assign(N.addControl(p, type, x, y), { code }));
  N.addCourse(p, 'A').legs.push(...list.map((c) => c.id));
  return p;
}

const controlsOf = (xml) =>
  Array.from(new DOMParser().parseFromString(xml, 'application/xml').getElementsByTagName('Control')).filter((el) =>
    el.getAttribute('type')
  );
const childNames = (el) =>
  Array.from(el.childNodes)
    .filter((n) => n.nodeType === 1)
    .map((n) => n.localName);

test('each control has its latitude and longitude before its map position', () => {
  const p = project();
  const controls = controlsOf(N.iofXml(p, 0, G.positioner(SWEDEN)));
  assert.equal(controls.length, 3);
  for (const el of controls) {
    assert.deepEqual(childNames(el), ['Id', 'Position', 'MapPosition']);
    const c = p.controls.find((x) => x.code === el.getElementsByTagName('Id')[0].textContent);
    const want = G.toLatLng(SWEDEN, c.x, c.y);
    const pos = el.getElementsByTagName('Position')[0];
    assert.ok(Math.abs(Number(pos.getAttribute('lat')) - want.lat) < 1e-7);
    assert.ok(Math.abs(Number(pos.getAttribute('lng')) - want.lng) < 1e-7);
    // Gothenburg: latitude about 57.7, longitude about 12.
    assert.ok(Number(pos.getAttribute('lat')) > 57 && Number(pos.getAttribute('lng')) < 13);
  }
});

test('a map without a usable georeference gives controls no position', () => {
  for (const g of [georef({ i: '1000' }), georef({ x: '1', y: '1', i: '31337' }), null]) {
    for (const el of controlsOf(N.iofXml(project(), 0, G.positioner(g)))) {
      assert.deepEqual(childNames(el), ['Id', 'MapPosition']);
    }
  }
  for (const el of controlsOf(N.iofXml(project(), 0))) assert.deepEqual(childNames(el), ['Id', 'MapPosition']);
});

test('the export with positions is valid against the IOF schema', { skip: schemaSkip }, () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nevo-iof-'));
  const file = path.join(dir, 'radat.xml');
  try {
    fs.writeFileSync(file, N.iofXml(project(), 0, G.positioner(SWEDEN)));
    const run = spawnSync('xmllint', ['--noout', '--schema', refPath('iof', 'IOF.xsd'), file], { encoding: 'utf8' });
    assert.equal(run.status, 0, run.stderr);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
