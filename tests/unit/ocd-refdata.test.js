'use strict';
// Every real map in the reference data parses with the counts its README lists.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { parseOcd, OcdError } = require('../../web/ocd.js');
const { SKIP_REASON, refPath } = require('../support/refdata.js');

// Rows of the README's table: file name, header version and the counts found by walking the file.
function readmeRows() {
  const text = fs.readFileSync(refPath('README.md'), 'utf8');
  const rows = [];
  const re =
    /^\| `ocd\/([^`]+\.ocd)` \|.*\| v(\d+)\.\d+ type (\d+)(?:; (\d+) objects \(status 1\), (\d+) other-status, (\d+) symbols, (\d+) colours, scale ([\d.]+))? \|$/gm;
  for (const m of text.matchAll(re)) {
    rows.push({
      file: m[1],
      version: Number(m[2]),
      fileType: Number(m[3]),
      objects: m[4] === undefined ? null : Number(m[4]),
      symbols: Number(m[6]),
      colors: Number(m[7]),
      scale: Number(m[8]),
    });
  }
  return rows;
}

test('real maps parse with the listed counts; old versions and non-maps are refused', { skip: SKIP_REASON }, () => {
  const rows = readmeRows();
  const onDisk = fs.readdirSync(refPath('ocd')).filter((f) => f.endsWith('.ocd'));
  assert.ok(rows.length >= 30, 'the README table was found');
  assert.deepEqual(rows.map((r) => r.file).sort(), onDisk.filter((f) => !f.startsWith('notocad')).sort());
  for (const row of rows) {
    const buf = fs.readFileSync(refPath('ocd', row.file));
    if (row.version < 9) {
      assert.throws(
        () => parseOcd(buf),
        (e) =>
          e instanceof OcdError &&
          e.message === `OCAD-versiota ${row.version} ei tueta. Tallenna kartta OCADissa versiossa 9 tai uudemmassa.`,
        row.file
      );
      continue;
    }
    const map = parseOcd(buf);
    assert.deepEqual(
      [
        map.version,
        map.fileType,
        map.objects.length,
        Object.keys(map.symbols).length,
        map.colors.length,
        map.scale,
        map.warnings,
      ],
      [row.version, row.fileType, row.objects, row.symbols, row.colors, row.scale, []],
      row.file
    );
    const [x0, y0, x1, y1] = map.bounds;
    assert.ok(x0 <= x1 && y0 <= y1, `${row.file} bounds ${map.bounds}`);
  }
  assert.throws(
    () => parseOcd(fs.readFileSync(refPath('ocd', 'notocad_test-data.ocd'))),
    (e) => e instanceof OcdError && e.message === 'Tiedosto ei ole OCAD-kartta.'
  );
});

test('Lake Sammamish symbols match the independent field dump', { skip: SKIP_REASON }, () => {
  const map = parseOcd(fs.readFileSync(refPath('ocd', 'v9_Lake_Sammamish9.ocd')));
  const dump = fs.readFileSync(refPath('ocd', 'oracles', 'Lake_Sammamish9.dump.txt'), 'utf8');
  // Line symbols: "LineColor=4, LineWidth=13, LineEnds=1" under "Symbol definition for '101.0'".
  const re =
    /LineColor=(\d+), LineWidth=(\d+), LineEnds=(\d+)\s+DistFromStart=(-?\d+), DistToEnd=(-?\d+), MainLength=(-?\d+), EndLength=(-?\d+)\s+MainGap=(-?\d+), SecGap=(-?\d+)/;
  let checked = 0;
  for (const section of dump.split('Symbol definition for ').slice(1)) {
    const head = /^'(\d+)\.(\d)'/.exec(section);
    const m = re.exec(section);
    if (!head || !m) continue;
    const number = Number(head[1]) * 1000 + Number(head[2]);
    const sym = map.symbols[number];
    assert.ok(sym, `symbol ${number}`);
    assert.deepEqual(
      [sym.color, sym.width, sym.style, sym.distStart, sym.distEnd, sym.mainLen, sym.endLen, sym.mainGap, sym.secGap],
      m.slice(1, 10).map(Number),
      `symbol ${number}`
    );
    checked++;
  }
  assert.ok(checked > 20, `${checked} line symbols compared`);
});
