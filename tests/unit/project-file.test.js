// Reading a project file's text, and where a moved project looks for its map.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const N = require('../../web/course.js');
// The bridge publishes its helpers on NEditor; outside a page it has no host.
require('../../web/bridge.js');
const { siblingPath } = globalThis.NEditor;

const nested = (depth, inner = '0') => '['.repeat(depth) + inner + ']'.repeat(depth);
const project = (extra) => '{"format":1,"controls":[],"courses":[]' + extra + '}';

test('nesting depth counts arrays and objects, not brackets inside strings', () => {
  for (const [text, depth] of [
    ['1', 0],
    ['{"a":[1,{"b":[]}]}', 4],
    [nested(100000), 100000],
    ['["[[[[", "\\"[[[", {}]', 2],
    ['"\\\\" ', 0],
  ])
    assert.equal(N.nestingDepth(text), depth, text);
});

test('a project nested too deep to write again is refused before parsing; a real one is read', () => {
  // Deep nesting where the record keeps whatever it is given: a control's description.
  const deepSym = (d) =>
    project('').replace(
      '"controls":[]',
      '"controls":[{"id":1,"type":"start","x":0,"y":0,"sym":{"a":' + nested(d) + '}}]'
    );
  const cases = [
    [project(',"x":' + nested(100000)), true],
    [deepSym(100000), true],
    [deepSym(20), false],
    [project(',"objects":[{"type":"text","pts":[[0,0]],"text":"' + '['.repeat(5000) + '"}]'), false],
  ];
  for (const [text, refused] of cases) {
    if (refused) {
      assert.throws(() => N.parseProject(text), { message: /sisäkkäin liian monella tasolla/ });
    } else {
      const p = N.parseProject(text);
      // What is read can be written and read back.
      assert.deepEqual(N.parseProject(JSON.stringify(p, null, 1)), p);
    }
  }
});

test('broken JSON is refused in Finnish, with the line and column or as cut short', () => {
  for (const [text, message] of [
    ['', 'Tiedosto ei ole kelvollista JSON-tekstiä: se päättyy kesken.'],
    ['{"format": 1,\n "controls": [', 'Tiedosto ei ole kelvollista JSON-tekstiä: se päättyy kesken.'],
    [
      '{"format": 1,\n "controls": [],\n x}',
      'Tiedosto ei ole kelvollista JSON-tekstiä: virhe rivillä 3, sarakkeessa 2.',
    ],
    ['{"a": 1,}', 'Tiedosto ei ole kelvollista JSON-tekstiä: virhe rivillä 1, sarakkeessa 9.'],
    ['[]', 'Tiedosto ei ole Nevo-projekti tai sen versio ei ole tuettu.'],
  ])
    assert.throws(() => N.parseProject(text), { message }, JSON.stringify(text));
});

test('the map beside a moved project is joined with the separator its path uses', () => {
  for (const [projectPath, mapName, want] of [
    ['/home/anna/kisat/kevät.nevo', 'metsä.ocd', '/home/anna/kisat/metsä.ocd'],
    ['/kevät.nevo', 'metsä.ocd', '/metsä.ocd'],
    ['C:\\kisat\\kevät.nevo', 'metsä.ocd', 'C:\\kisat\\metsä.ocd'],
    ['\\\\palvelin\\jako\\kevät.nevo', 'metsä.ocd', '\\\\palvelin\\jako\\metsä.ocd'],
    // A name stored with a folder of another system: only its last part.
    ['/home/anna/kisat/kevät.nevo', 'C:\\kartat\\metsä.ocd', '/home/anna/kisat/metsä.ocd'],
    ['C:\\kisat\\kevät.nevo', 'kartat/metsä.ocd', 'C:\\kisat\\metsä.ocd'],
    // No folder, or no name: no candidate.
    ['kevät.nevo', 'metsä.ocd', ''],
    ['/home/anna/kevät.nevo', '', ''],
  ])
    assert.equal(siblingPath(projectPath, mapName), want, projectPath + ' + ' + mapName);
});
