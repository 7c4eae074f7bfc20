'use strict';
// Damaged files end in a map (that builds a scene) or in OcdError, never in another
// error, a hang or an allocation beyond the file: truncation at many offsets and
// seeded byte corruption.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { parseOcd, OcdError, SYM, OBJ, EL } = require('../../web/ocd.js');
const { buildScene } = require('../../web/render.js');
const { ocdFile } = require('../support/ocdfile.js');
const { HAVE_REFDATA, refPath } = require('../support/refdata.js');

function rng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = Math.imul(s ^ (s >>> 15), 1 | s);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Everything the reader allocates per coordinate must be backed by 8 bytes of file.
function coordinatesHeld(map) {
  let n = 0;
  const els = (list) => (list || []).forEach((e) => (n += e.coords.length));
  for (const o of map.objects) n += o.items.length;
  for (const s of Object.values(map.symbols)) {
    for (const k of ['elements', 'primary', 'secondary', 'corner', 'start', 'end', 'pattern']) els(s[k]);
  }
  return n;
}

function check(buf, label) {
  let map;
  try {
    map = parseOcd(buf);
  } catch (e) {
    assert.ok(e instanceof OcdError, `${label}: ${e && e.stack}`);
    return;
  }
  assert.ok(coordinatesHeld(map) * 8 <= buf.length, `${label}: more coordinates than the file holds`);
  assert.ok(map.bounds.every(Number.isFinite), label);
  // Whatever was read also builds a scene.
  assert.ok(Array.isArray(buildScene(map)), label);
}

function synthetic(version) {
  const dot = { type: EL.DOT, color: 1, diam: 40, coords: [[0, 0]] };
  return ocdFile({
    version,
    colors: [{ num: 1, name: 'Musta', k: 100 }],
    symbols: [
      { number: 1, type: SYM.POINT, elements: [dot, dot] },
      { number: 2, type: SYM.LINE, width: 10, color: 1, primary: [dot], end: [dot] },
      { number: 3, type: SYM.AREA, fillOn: 1, fillColor: 1, pattern: [dot] },
      { number: 4, type: SYM.TEXT, font: 'Arial', size: 80 },
    ],
    objects: [
      { symbol: 1, type: OBJ.POINT, items: [[1, 2]] },
      {
        symbol: 2,
        type: OBJ.LINE,
        items: [
          [0, 0],
          [50, 50],
          [100, 0],
        ],
      },
      {
        symbol: 3,
        type: OBJ.AREA,
        items: [
          [0, 0],
          [50, 50],
          [100, 0],
        ],
        encrypted: 1,
      },
      { symbol: 4, type: OBJ.TEXT, items: [[0, 0]], text: 'Teksti' },
    ],
  });
}

const inputs = [9, 10, 11, 12, 2018].map((v) => [`synthetic v${v}`, synthetic(v)]);
if (HAVE_REFDATA) {
  for (const f of [
    'v9_mini.ocd',
    'v9_doublelines9.ocd',
    'v12_OCAD12-File-Sample.ocd',
    'v2018_myggfritt_byggnad2.ocd',
    'v9_isomarea9.ocd',
    'v9_corner_ends9.ocd',
  ]) {
    inputs.push([f, fs.readFileSync(refPath('ocd', f))]);
  }
}

for (const [name, original] of inputs) {
  test(`${name}: truncated at many offsets reads or fails with OcdError`, () => {
    const steps = 150;
    for (let i = 0; i <= steps; i++) {
      const cut = Math.floor((original.length * i) / steps);
      check(original.subarray(0, cut), `cut at ${cut}`);
    }
  });

  test(`${name}: corrupted bytes read or fail with OcdError`, () => {
    const rand = rng(original.length);
    for (let round = 0; round < 150; round++) {
      const buf = Buffer.from(original);
      const hits = 1 + Math.floor(rand() * 8);
      for (let h = 0; h < hits; h++) {
        // Half of the hits land in the header and index areas where pointers live.
        const at = rand() < 0.5 ? Math.floor(rand() * Math.min(buf.length, 4096)) : Math.floor(rand() * buf.length);
        const value = rand() < 0.3 ? 0xff : Math.floor(rand() * 256);
        for (let k = 0; k < 1 + Math.floor(rand() * 4) && at + k < buf.length; k++) buf[at + k] = value;
      }
      // Keep the mark and version intact in most rounds so the damage reaches the chains.
      if (round % 4 !== 0) original.copy(buf, 0, 0, 8);
      check(buf, `round ${round}`);
    }
  });
}
