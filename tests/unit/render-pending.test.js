// A scene made when first needed: empty until a drawing or an SVG page asks
// for it, then the same commands as a scene built at once, whether its builder
// got part of the way meanwhile or not.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { parseOcd } = require('../../web/ocd.js');
const NRender = require('../../web/render.js');
const { smallMap } = require('../support/editor.js');

const BOX = [-100000, -100000, 100000, 100000];
const width = () => 10;

test('a pending scene fills itself on first use with the commands built at once', () => {
  const map = parseOcd(smallMap());
  const whole = NRender.sceneToSvg(NRender.buildScene(map), BOX, width);
  for (const slices of [0, 1]) {
    const scene = NRender.pendingScene(map);
    assert.equal(scene.length, 0, 'nothing is made before it is needed');
    const builder = NRender.pendingBuilder(scene);
    assert.ok(builder);
    for (let i = 0; i < slices; i++) builder.step(() => true);
    assert.equal(NRender.sceneToSvg(scene, BOX, width), whole, `after ${slices} slices`);
    assert.equal(NRender.pendingBuilder(scene), null);
    // A second use adds nothing.
    NRender.completeScene(scene);
    assert.equal(NRender.sceneToSvg(scene, BOX, width), whole);
  }
});
