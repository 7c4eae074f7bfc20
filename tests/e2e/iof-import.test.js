'use strict';
// Importing IOF XML course data through the file menu, as a setter does.
const test = require('node:test');
const assert = require('node:assert/strict');
const { editorSession, menu } = require('../support/editor.js');

const DOCTYPE = 'Tiedostoa ei tuotu: siinä on DOCTYPE-määrittely, jota IOF XML -tiedostoissa ei ole.';

let session;
test.before(async () => {
  session = await editorSession();
});
test.after(() => session.close());

// Course data with one course of a start, a control and a finish; `prolog` goes before the root.
function courseData(prolog = '', eventName = 'Kevätkisa') {
  return `<?xml version="1.0" encoding="UTF-8"?>
${prolog}<CourseData xmlns="http://www.orienteering.org/datastandard/3.0" iofVersion="3.0">
  <Event><Name>${eventName}</Name></Event>
  <RaceCourseData>
    <Control type="Start"><Id>S1</Id><MapPosition x="10" y="10" unit="mm"/></Control>
    <Control><Id>31</Id><MapPosition x="60" y="40" unit="mm"/></Control>
    <Control type="Finish"><Id>F1</Id><MapPosition x="90" y="10" unit="mm"/></Control>
    <Course><Name>Lyhyt</Name>
      <CourseControl type="Start"><Control>S1</Control></CourseControl>
      <CourseControl><Control>31</Control></CourseControl>
      <CourseControl type="Finish"><Control>F1</Control></CourseControl>
    </Course>
  </RaceCourseData>
</CourseData>
`;
}

async function importFile(page, name, text) {
  const chooser = page.waitForEvent('filechooser');
  await menu(page, 'Tiedosto', 'Tuo radat (IOF XML)…');
  await (await chooser).setFiles({ name, mimeType: 'application/xml', buffer: Buffer.from(text) });
}

const saved = (page) => page.evaluate(() => window.__nevo.saved());
const courseList = (page) => page.locator('#courseList').innerText();

test('a file with a document type declaration is refused with a message and changes nothing', async () => {
  const page = await session.open();
  const before = await saved(page);
  const title = await page.title();
  const listBefore = await courseList(page);
  // Small entities, so that a page that parsed the file anyway would import it quickly.
  const hostile = courseData('<!DOCTYPE CourseData [<!ENTITY k "Kevät"><!ENTITY kk "&k;&k;">]>\n', '&kk;');
  await importFile(page, 'vihamielinen.xml', hostile);
  await waitFor(() => page.alerts().includes(DOCTYPE), 'the message was not shown');
  assert.deepEqual(page.alerts(), [DOCTYPE]);
  assert.equal(await saved(page), before);
  assert.equal(await page.title(), title);
  assert.equal(await courseList(page), listBefore);

  // The same course data without the declaration imports.
  await importFile(page, 'radat.xml', courseData());
  await page.locator('#status').filter({ hasText: 'Tuotu 1 rataa ja 3 uutta rastia.' }).waitFor();
  assert.match(await courseList(page), /Lyhyt/);
  assert.deepEqual(page.errors, []);
});

async function waitFor(check, message, ms = 5000) {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) assert.fail(message);
    await new Promise((r) => setTimeout(r, 20));
  }
}
