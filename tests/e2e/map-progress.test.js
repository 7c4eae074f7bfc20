// The status line while a map opens: the file's name first, then the share
// read so far rising to 100 %, then what was opened.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { editorSession, openMap } = require('../support/editor.js');

let session;
before(async () => {
  session = await editorSession();
});
after(() => session.close());

test('opening a map shows its progress in the status line', async () => {
  const page = await session.open();
  await openMap(page, undefined, 'rinne.ocd');
  const seen = (await page.evaluate(() => window.__statusSeen)).filter((t) => t);
  const shares = seen.filter((t) => /^Avataan karttaa… \d+ %$/.test(t)).map((t) => Number(t.match(/\d+/)[0]));
  assert.equal(seen[0], 'Avataan karttaa rinne.ocd…');
  assert.ok(shares.length > 0, JSON.stringify(seen));
  assert.deepEqual(
    shares,
    [...shares].sort((a, b) => a - b),
    'the share never falls'
  );
  assert.equal(shares[shares.length - 1], 100);
  const last = seen.lastIndexOf('Avataan karttaa… 100 %');
  assert.match(seen[last + 1], /^Kartta avattu: rinne\.ocd, 1:10000$/);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
