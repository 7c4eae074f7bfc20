'use strict';
// Every real map builds a scene whose commands are well formed and writes as SVG.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { parseOcd } = require('../../web/ocd.js');
const { buildScene, sceneToSvg } = require('../../web/render.js');
const { HAVE_REFDATA, SKIP_REASON, refPath } = require('../support/refdata.js');

const PATH_TEXT = /^(?:[MLAZ](?:-?\d+(?:\.\d)?(?: -?\d+(?:\.\d)?)*)?)*$/;
const files = HAVE_REFDATA ? fs.readdirSync(refPath('ocd')).filter((f) => /^v(9|1\d|20\d\d)_/.test(f)) : [];

test('real maps build scenes of well-formed commands in colour order', { skip: SKIP_REASON }, () => {
  assert.ok(files.length >= 30);
  for (const file of files) {
    const map = parseOcd(fs.readFileSync(refPath('ocd', file)));
    const scene = buildScene(map);
    const orders = scene.map((l) => l.order);
    assert.deepEqual(
      orders,
      [...orders].sort((a, b) => b - a),
      `${file}: layers bottom first`
    );
    let ops = 0;
    for (const layer of scene) {
      assert.equal(layer.css, map.colors[layer.order].css, file);
      assert.ok(layer.ops.length > 0, file);
      for (const op of layer.ops) {
        ops++;
        assert.ok(['f', 's', 't', 'lt'].includes(op.k), `${file}: kind ${op.k}`);
        assert.equal(op.b.length, 4);
        if (op.p) assert.match(op.p.s, PATH_TEXT, `${file}: path text`);
        if (op.clip) assert.match(op.clip.s, PATH_TEXT, `${file}: clip text`);
        if (op.k === 's') assert.ok(Number.isFinite(op.w), file);
      }
    }
    if (map.objects.length > 0) assert.ok(ops > 0, `${file} draws something`);
    const svg = sceneToSvg(scene, map.bounds, (font, text) => text.length * 100);
    assert.equal(svg.split('<g ').length - 1, scene.length, file);
    assert.equal(svg.split('</g>').length - 1, scene.length, file);
  }
});
