// Opening, saving and exchanging files on the editor page, in a plain
// browser (file inputs, downloads) and with a stand-in host (bindings and
// the file endpoint).
'use strict';
const { test, before, after, describe } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { openPageServer } = require('../support/browser.js');
const { tinyMap, openEditor, hostCalls, watchStatus, statusSeen, answerDialogs } = require('./files-host.js');
const { menu, savedProject, shownCourse, fileState, undoSteps, mapInfo, mapShown } = require('../support/editor.js');

let srv;
before(async () => {
  srv = await openPageServer();
});
after(async () => {
  await srv?.close();
});

// What a person can see of the open work: the project a save would write,
// the file name and its unsaved mark, the highlighted course, the map the
// map dialog describes. How many steps the undo button takes back is read
// with undoSteps, which leaves the work marked unsaved.
async function state(page) {
  const { name, dirty } = await fileState(page);
  return {
    project: await savedProject(page),
    name,
    dirty,
    course: await shownCourse(page),
    map: (await mapInfo(page)).info,
  };
}
const statusText = (page) => page.locator('#status').textContent();

// A project record as a file would hold it.
function projectText(extra = {}) {
  const p = {
    format: 1,
    event: { name: 'Kevät', date: '', organizer: '' },
    map: { path: '', name: '', scale: 10000 },
    controls: [
      { id: 1, type: 'start', code: 'S1', x: 0, y: 0, desc: '', sym: {} },
      { id: 2, type: 'control', code: '31', x: 1000, y: 0, desc: '', sym: {} },
    ],
    courses: [{ id: 3, name: 'A', legs: [1, 2] }],
    nextId: 4,
    ...extra,
  };
  return JSON.stringify(p);
}

// Starts an operation that opens the file input and chooses the file.
async function chooseFile(page, trigger, name, buffer) {
  const chooser = page.waitForEvent('filechooser');
  await trigger();
  await (await chooser).setFiles({ name, mimeType: 'application/octet-stream', buffer });
}

const fromMenu = (page, top, entry) => () => menu(page, top, entry);
const untilStatus = (page, re) =>
  page.waitForFunction((src) => new RegExp(src).test(document.getElementById('status').textContent), re.source);

// Waits in Node until `ready()` holds.
async function until(ready, what) {
  for (let i = 0; i < 200; i++) {
    if (await ready()) return;
    await new Promise((r) => setTimeout(r, 25));
  }
  throw new Error('odotettiin turhaan: ' + what);
}

// Gives the event a name in the settings dialog.
async function nameEvent(page, name) {
  await menu(page, 'Ratasuunnittelu', 'Tapahtuman asetukset…');
  await page.fill('#evName', name);
  await page.click('#settingsClose');
}

describe('maps in a plain browser', () => {
  test('opening a map shows the status first, copies the scale and is one undo step', async () => {
    const { page, errors } = await openEditor(srv.browser, srv.base);
    await watchStatus(page);
    await chooseFile(page, () => page.click('#welcomeMap'), 'metsä.ocd', tinyMap({ scale: 10000 }));
    await untilStatus(page, /Kartta avattu/);
    const seen = await statusSeen(page);
    assert.equal(seen[0], 'Avataan karttaa metsä.ocd…');
    assert.equal(await statusText(page), 'Kartta avattu: metsä.ocd, 1:10000');
    let s = await state(page);
    assert.deepEqual([s.project.map.path, s.project.map.name, s.project.map.scale], ['', 'metsä.ocd', 10000]);
    assert.match(s.map, /^metsä\.ocd, OCAD 12\./);
    assert.equal(await undoSteps(page), 1);
    assert.ok(await page.locator('#welcome').isHidden());
    // Undo gives back the old scale while the map stays on screen, under its own name.
    await page.click('#btnUndo');
    s = await state(page);
    assert.equal(s.project.map.scale, 15000);
    assert.match(s.map, /^metsä\.ocd, OCAD 12\. 2 objektia/);
    // A second map undone: the project names the first, the second stays on screen.
    await page.click('#btnRedo');
    await chooseFile(page, fromMenu(page, 'Taustakartta', 'Avaa OCAD-kartta…'), 'suo.ocd', tinyMap({ version: 11 }));
    await untilStatus(page, /Kartta avattu: suo/);
    await page.click('#btnUndo');
    s = await state(page);
    assert.equal(s.project.map.name, 'metsä.ocd');
    assert.match(s.map, /^suo\.ocd, OCAD 11\./);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('a file the reader rejects is reported and the previous map stays', async () => {
    const { page } = await openEditor(srv.browser, srv.base);
    const dialogs = answerDialogs(page);
    const openMap = fromMenu(page, 'Taustakartta', 'Avaa OCAD-kartta…');
    await chooseFile(page, openMap, 'hyvä.ocd', tinyMap({ version: 11 }));
    await untilStatus(page, /Kartta avattu/);
    const before = { ...(await state(page)), undo: await undoSteps(page) };
    await chooseFile(page, openMap, 'huono.ocd', Buffer.from('ei kartta'));
    await dialogs.wait(1);
    await page.waitForFunction(() => document.getElementById('status').textContent === '');
    assert.equal(dialogs.seen.length, 1);
    assert.equal(dialogs.seen[0][0], 'alert');
    assert.match(dialogs.seen[0][1], /OCAD/);
    const after = { ...(await state(page)), undo: await undoSteps(page) };
    assert.match(after.map, /^hyvä\.ocd, OCAD 11\./);
    assert.deepEqual(after, before);
    await page.close();
  });

  test('removing the map asks, keeps the scale and is one undo step', async () => {
    const { page } = await openEditor(srv.browser, srv.base);
    const dialogs = answerDialogs(page);
    await chooseFile(page, fromMenu(page, 'Taustakartta', 'Avaa OCAD-kartta…'), 'metsä.ocd', tinyMap({ scale: 7500 }));
    await untilStatus(page, /Kartta avattu/);
    dialogs.answers.push(false);
    await menu(page, 'Taustakartta', 'Poista taustakartta');
    await dialogs.wait(1);
    assert.match((await state(page)).map, /^metsä\.ocd, OCAD/);
    await menu(page, 'Taustakartta', 'Poista taustakartta');
    await dialogs.wait(2);
    assert.deepEqual(
      dialogs.seen.map((d) => d[1]),
      [
        'Poistetaanko taustakartta projektista? Radat ja objektit säilyvät.',
        'Poistetaanko taustakartta projektista? Radat ja objektit säilyvät.',
      ]
    );
    await page.waitForFunction(() => document.getElementById('mapInfo').textContent === 'Ei karttaa.');
    const s = await state(page);
    assert.equal(s.map, 'Ei karttaa.');
    assert.deepEqual([s.project.map.path, s.project.map.name, s.project.map.scale], ['', '', 7500]);
    assert.equal(await undoSteps(page), 2);
    await page.close();
  });
});

describe('projects in a plain browser', () => {
  test('save downloads under the cleaned event name and clears the dirty mark', async () => {
    const { page } = await openEditor(srv.browser, srv.base);
    await nameEvent(page, 'Kevät/rastit 2024');
    assert.equal(await page.locator('#fileName').textContent(), 'nimetön *');
    const [download] = await Promise.all([page.waitForEvent('download'), menu(page, 'Tiedosto', 'Tallenna')]);
    assert.equal(download.suggestedFilename(), 'Kevätrastit 2024.nevo');
    const text = fs.readFileSync(await download.path(), 'utf8');
    assert.equal(text, await page.evaluate(() => window.__nevo.saved()));
    assert.match(text, /^\{\n "format": 1,\n "event": \{\n {2}"name": "Kevät\/rastit 2024"/);
    await untilStatus(page, /^Tallennettu\.$/);
    const s = await state(page);
    assert.equal(s.name, 'Kevätrastit 2024.nevo');
    assert.equal(s.dirty, false);
    assert.equal(await page.title(), 'Kevätrastit 2024.nevo – Nevo');
    await page.close();
  });

  test('an empty event name suggests rata.nevo and radat.xml', async () => {
    const { page } = await openEditor(srv.browser, srv.base);
    const [a] = await Promise.all([page.waitForEvent('download'), menu(page, 'Tiedosto', 'Tallenna nimellä…')]);
    assert.equal(a.suggestedFilename(), 'rata.nevo');
    const [b] = await Promise.all([page.waitForEvent('download'), menu(page, 'Tiedosto', 'Vie radat (IOF XML)…')]);
    assert.equal(b.suggestedFilename(), 'radat.xml');
    assert.match(fs.readFileSync(await b.path(), 'utf8'), /<CourseData/);
    await untilStatus(page, /^Radat viety IOF XML 3\.0 -muodossa\.$/);
    await page.close();
  });

  test('opening a project adopts it, reports its missing map and leaves it clean', async () => {
    const { page } = await openEditor(srv.browser, srv.base);
    const text = projectText({ map: { path: 'C:\\kartat\\metsä.ocd', name: 'metsä.ocd', scale: 10000 } });
    await chooseFile(page, () => page.click('#welcomeOpen'), 'kevät.nevo', Buffer.from('\uFEFF' + text));
    await untilStatus(page, /ei löytynyt/);
    const s = await state(page);
    assert.equal(s.project.courses.length, 1);
    assert.equal(s.course, 'A');
    assert.equal(s.dirty, false);
    assert.equal(s.name, 'nimetön');
    assert.equal(s.map, 'Karttaa metsä.ocd ei ole avattu.');
    assert.equal(s.project.map.path, 'C:\\kartat\\metsä.ocd');
    assert.equal(await statusText(page), 'Karttaa metsä.ocd ei löytynyt. Avaa se valikosta Taustakartta.');
    await page.close();
  });

  test('broken project files are refused in Finnish, naming the file, and change nothing', async () => {
    const { page } = await openEditor(srv.browser, srv.base);
    const dialogs = answerDialogs(page);
    const before = await state(page);
    // Nested far deeper than any project: it would parse, but never save again.
    const deep = '{"format":1,"controls":[],"courses":[],"x":' + '['.repeat(100000) + ']'.repeat(100000) + '}';
    const cases = [
      ['{ ei json', 'Tiedosto ei ole kelvollista JSON-tekstiä: virhe rivillä 1, sarakkeessa 3.'],
      ['{"format": 1,\n "controls": [', 'Tiedosto ei ole kelvollista JSON-tekstiä: se päättyy kesken.'],
      [
        JSON.stringify({ format: 2, controls: [], courses: [] }),
        'Tiedosto ei ole Nevo-projekti tai sen versio ei ole tuettu.',
      ],
      [
        projectText({ controls: [{ id: 1, type: 'start', x: '120', y: 0 }] }),
        'Projektin rastitiedot ovat virheelliset.',
      ],
      [deep, 'Tiedoston tiedot ovat sisäkkäin liian monella tasolla; se ei ole Nevo-projekti.'],
    ];
    for (const [i, [body, why]] of cases.entries()) {
      await chooseFile(page, fromMenu(page, 'Tiedosto', 'Avaa…'), 'kisa.nevo', Buffer.from(body));
      await dialogs.wait(i + 1);
      assert.deepEqual(dialogs.seen[i], ['alert', 'Projektia kisa.nevo ei voitu avata.\n' + why]);
      assert.deepEqual(await state(page), before);
      assert.equal(await undoSteps(page), 0);
    }
    // The browser's own message box, titled with the page address, never came up.
    assert.deepEqual(dialogs.raw, []);
    await page.close();
  });

  test('unsaved work is asked about; "no" keeps everything, dirty mark included', async () => {
    const { page } = await openEditor(srv.browser, srv.base);
    const dialogs = answerDialogs(page);
    await menu(page, 'Ratasuunnittelu', 'Uusi rata');
    await page.fill('#courseName', 'Pidä');
    await page.press('#courseName', 'Tab');
    dialogs.answers.push(false, false);
    await menu(page, 'Tiedosto', 'Uusi');
    await dialogs.wait(1);
    await menu(page, 'Tiedosto', 'Avaa…');
    await dialogs.wait(2);
    let s = await state(page);
    assert.deepEqual(
      s.project.courses.map((c) => c.name),
      ['Pidä']
    );
    assert.equal(s.dirty, true);
    assert.deepEqual(dialogs.seen, [
      ['confirm', 'Projektissa on tallentamattomia muutoksia. Tallennetaanko ne?'],
      ['confirm', 'Projektissa on tallentamattomia muutoksia. Tallennetaanko ne?'],
    ]);
    await menu(page, 'Tiedosto', 'Uusi');
    await dialogs.wait(3);
    await page.waitForFunction(() => document.getElementById('fileName').textContent === 'nimetön');
    s = await state(page);
    assert.equal(s.project.courses.length, 0);
    assert.equal(s.dirty, false);
    assert.equal(await page.title(), 'nimetön – Nevo');
    assert.equal(await undoSteps(page), 0);
    await page.close();
  });

  test('IOF import adds courses in one undo step and reports counts; bad XML changes nothing', async () => {
    const { page } = await openEditor(srv.browser, srv.base);
    const dialogs = answerDialogs(page);
    const importIof = fromMenu(page, 'Tiedosto', 'Tuo radat (IOF XML)…');
    const xml = `<?xml version="1.0" encoding="UTF-8"?>
<CourseData xmlns="http://www.orienteering.org/datastandard/3.0" iofVersion="3.0">
 <RaceCourseData>
  <Control type="Start"><Id>S1</Id><MapPosition x="0" y="0" unit="mm"/></Control>
  <Control><Id>31</Id><MapPosition x="10" y="5" unit="mm"/></Control>
  <Control><Id></Id><MapPosition x="1" y="1" unit="mm"/></Control>
  <Course><Name>Lyhyt</Name><CourseControl type="Start"><Control>S1</Control></CourseControl>
   <CourseControl><Control>31</Control></CourseControl><CourseControl><Control>99</Control></CourseControl></Course>
  <Course><Name>Pitkä</Name><CourseControl><Control>31</Control></CourseControl></Course>
 </RaceCourseData>
</CourseData>`;
    await chooseFile(page, importIof, 'radat.xml', Buffer.from(xml));
    await untilStatus(page, /^Tuotu/);
    let s = await state(page);
    assert.equal(await statusText(page), 'Tuotu 2 rataa ja 2 uutta rastia. 2 kohdetta ohitettiin.');
    assert.deepEqual(
      s.project.courses.map((c) => c.name),
      ['Lyhyt', 'Pitkä']
    );
    assert.equal(s.course, 'Pitkä');
    assert.equal(await undoSteps(page), 1);

    await chooseFile(page, importIof, 'rikki.xml', Buffer.from('<a><b></a>'));
    await dialogs.wait(1);
    assert.deepEqual(dialogs.seen.pop(), ['alert', 'Tiedosto ei ole kelvollista XML:ää.']);
    assert.equal(await undoSteps(page), 1);

    const before = (await state(page)).project;
    await chooseFile(page, importIof, 'muu.xml', Buffer.from('<root/>'));
    await dialogs.wait(1);
    assert.deepEqual(dialogs.seen.pop(), ['alert', 'Tiedostossa ei ole IOF XML 3.0 -ratatietoja.']);
    assert.deepEqual((await state(page)).project, before);
    await page.close();
  });
});

describe('dropping files', () => {
  // Drops files made in the page, as the platform would hand them over.
  const drop = (page, files) =>
    page.evaluate(
      async (list) => {
        const dt = new DataTransfer();
        for (const [name, b64] of list) {
          const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
          dt.items.add(new File([bytes], name));
        }
        const ev = new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true });
        document.getElementById('stage').dispatchEvent(ev);
        return ev.defaultPrevented;
      },
      files.map(([n, b]) => [n, Buffer.from(b).toString('base64')])
    );

  test('a dropped map or project opens; only the first of two counts; other kinds are refused', async () => {
    const { page } = await openEditor(srv.browser, srv.base);
    const dialogs = answerDialogs(page);
    assert.equal(
      await drop(page, [
        ['Metsä.OCD', tinyMap()],
        ['toinen.nevo', projectText()],
      ]),
      true
    );
    await untilStatus(page, /Kartta avattu/);
    let s = await state(page);
    assert.equal(s.project.map.name, 'Metsä.OCD');
    assert.equal(s.project.map.path, '');
    assert.equal(s.project.courses.length, 0);
    assert.match(s.map, /^Metsä\.OCD, OCAD 12\./);

    await drop(page, [['kevät.NEVO', projectText()]]);
    await page.waitForFunction(() => JSON.parse(window.__nevo.saved()).courses.length === 1);
    // The map of the previous work went with it; the new project is clean.
    s = await state(page);
    assert.equal(s.dirty, false);
    assert.equal(s.map, 'Ei karttaa.');
    assert.deepEqual(dialogs.seen, [['confirm', 'Projektissa on tallentamattomia muutoksia. Tallennetaanko ne?']]);

    await drop(page, [['kuva.gif', Buffer.from('x')]]);
    await dialogs.wait(2);
    assert.deepEqual(dialogs.seen.pop(), ['alert', 'Pudota OCAD-kartta (.ocd) tai Nevo-projekti (.nevo).']);
    await drop(page, []);
    assert.equal(dialogs.seen.length, 1);
    // Dragging over the page never lets the browser take the file.
    const over = await page.evaluate(() => {
      const ev = new DragEvent('dragover', { bubbles: true, cancelable: true });
      document.body.dispatchEvent(ev);
      return ev.defaultPrevented;
    });
    assert.equal(over, true);
    await page.close();
  });
});

describe('with the host', () => {
  test('save asks once for a path, then writes to it; save-as always asks; each clears the autosave', async () => {
    const files = new Map();
    const { page, posts } = await openEditor(srv.browser, srv.base, { native: true, files });
    await nameEvent(page, 'Kevät/rastit 2024');
    await page.evaluate(() => window.__host.dialogs.push({ name: 'kevät.nevo', path: 'C:\\kisat\\kevät.nevo' }));
    await menu(page, 'Tiedosto', 'Tallenna');
    await page.waitForFunction(() => document.getElementById('fileName').textContent === 'kevät.nevo');
    let calls = await hostCalls(page);
    const dialogCalls = () => calls.filter((c) => c[0] === 'nevoDialog');
    assert.deepEqual(dialogCalls(), [['nevoDialog', 'project', 'Kevätrastit 2024.nevo', '', true]]);
    assert.equal(files.get('C:\\kisat\\kevät.nevo').toString('utf8'), await page.evaluate(() => window.__nevo.saved()));
    await until(async () => (await hostCalls(page)).some((c) => c[0] === 'nevoAutosave'), 'autosave cleared');
    calls = await hostCalls(page);
    assert.deepEqual(calls.filter((c) => c[0] === 'nevoAutosave').pop(), ['nevoAutosave', '']);

    await page.click('#btnAddCourse2');
    await menu(page, 'Tiedosto', 'Tallenna');
    await until(() => posts.length === 2, 'second save');
    await page.waitForFunction(() => document.getElementById('fileName').textContent === 'kevät.nevo');
    calls = await hostCalls(page);
    assert.equal(dialogCalls().length, 1);
    assert.deepEqual(posts, ['C:\\kisat\\kevät.nevo', 'C:\\kisat\\kevät.nevo']);
    assert.equal(JSON.parse(files.get('C:\\kisat\\kevät.nevo').toString('utf8')).courses.length, 1);

    // Save-as opens the dialog in the project's folder; a cancel leaves it dirty.
    await page.click('#btnAddCourse2');
    await menu(page, 'Tiedosto', 'Tallenna nimellä…');
    await until(async () => (await hostCalls(page)).filter((c) => c[0] === 'nevoDialog').length === 2, 'dialog');
    calls = await hostCalls(page);
    assert.deepEqual(dialogCalls()[1], ['nevoDialog', 'project', 'Kevätrastit 2024.nevo', 'C:\\kisat', true]);
    assert.deepEqual(await fileState(page), { name: 'kevät.nevo', dirty: true });
    assert.equal(posts.length, 2);
    await page.close();
  });

  test('a refused write is shown and leaves the project dirty at its path', async () => {
    const path = 'C:\\suojattu\\a.nevo';
    const { page } = await openEditor(srv.browser, srv.base, {
      native: true,
      files: new Map([[path, projectText()]]),
      refused: new Set([path]),
    });
    const dialogs = answerDialogs(page);
    await page.evaluate((p) => window.__host.dialogs.push({ name: 'a.nevo', path: p }), path);
    await menu(page, 'Tiedosto', 'Avaa…');
    await page.waitForFunction(() => document.getElementById('fileName').textContent === 'a.nevo');
    await page.click('#btnAddCourse2');
    const refusal = ['alert', 'Tähän tiedostoon ei voi tallentaa. Valitse Tallenna nimellä.\n'];
    await menu(page, 'Tiedosto', 'Tallenna');
    await dialogs.wait(1);
    assert.deepEqual(dialogs.seen, [refusal]);
    assert.deepEqual(await fileState(page), { name: 'a.nevo', dirty: true });
    // The next save goes to the same file again without asking for another.
    await menu(page, 'Tiedosto', 'Tallenna');
    await dialogs.wait(2);
    assert.deepEqual(dialogs.seen, [refusal, refusal]);
    assert.equal((await hostCalls(page)).filter((c) => c[0] === 'nevoDialog').length, 1);
    await page.close();
  });

  for (const [system, dir, oldMap] of [
    ['Windows', 'C:\\kisat\\', 'C:\\vanha\\metsä.ocd'],
    ['Linux', '/home/anna/kisat/', '/media/muistitikku/metsä.ocd'],
  ]) {
    test(`an opened project finds its map in the project folder when the stored path is gone (${system})`, async () => {
      const files = new Map([
        [dir + 'kevät.nevo', projectText({ map: { path: oldMap, name: 'metsä.ocd', scale: 10000 } })],
        [dir + 'metsä.ocd', tinyMap()],
      ]);
      const { page } = await openEditor(srv.browser, srv.base, { native: true, files });
      await page.evaluate((p) => window.__host.dialogs.push({ name: 'kevät.nevo', path: p }), dir + 'kevät.nevo');
      await page.click('#welcomeOpen');
      await page.waitForFunction(() => document.getElementById('fileName').textContent === 'kevät.nevo');
      await mapShown(page);
      const s = await state(page);
      assert.match(s.map, /^metsä\.ocd, OCAD 12\./);
      // The stored path keeps its old value until the map is opened again.
      assert.equal(s.project.map.path, oldMap);
      assert.equal(s.dirty, false);
      assert.ok(await page.locator('#welcome').isHidden());
      const calls = await hostCalls(page);
      assert.deepEqual(
        calls.find((c) => c[0] === 'nevoDialog'),
        ['nevoDialog', 'project', '', '', false]
      );
      assert.deepEqual(calls.filter((c) => c[0] === 'nevoAutosave').pop(), ['nevoAutosave', '']);
      await page.close();
    });
  }

  test('an opened map keeps its path; quitting clears the autosave and ends the program', async () => {
    const files = new Map([['C:\\kartat\\metsä.ocd', tinyMap()]]);
    const { page } = await openEditor(srv.browser, srv.base, { native: true, files });
    const dialogs = answerDialogs(page);
    await page.evaluate(() => window.__host.dialogs.push({ name: 'metsä.ocd', path: 'C:\\kartat\\metsä.ocd' }));
    await menu(page, 'Taustakartta', 'Avaa OCAD-kartta…');
    await untilStatus(page, /Kartta avattu/);
    const s = await state(page);
    assert.deepEqual([s.project.map.path, s.project.map.name], ['C:\\kartat\\metsä.ocd', 'metsä.ocd']);

    dialogs.answers.push(false);
    await menu(page, 'Tiedosto', 'Lopeta');
    await dialogs.wait(1);
    assert.ok(!(await hostCalls(page)).some((c) => c[0] === 'nevoQuit'));
    await menu(page, 'Tiedosto', 'Lopeta');
    await until(async () => (await hostCalls(page)).some((c) => c[0] === 'nevoQuit'), 'quit');
    const tail = (await hostCalls(page)).slice(-2);
    assert.deepEqual(tail, [['nevoAutosave', ''], ['nevoQuit']]);
    await page.close();
  });

  test('the stored map path is tried first; a cancelled dialog changes nothing', async () => {
    const files = new Map([
      [
        'C:\\kisat\\kevät.nevo',
        projectText({ map: { path: 'C:\\kartat\\metsä.ocd', name: 'metsä.ocd', scale: 10000 } }),
      ],
      ['C:\\kartat\\metsä.ocd', tinyMap({ version: 11 })],
      ['C:\\kisat\\metsä.ocd', tinyMap({ version: 12 })],
    ]);
    const { page } = await openEditor(srv.browser, srv.base, { native: true, files });
    const dialogs = answerDialogs(page);
    const before = await state(page);
    await menu(page, 'Tiedosto', 'Avaa…');
    await until(async () => (await hostCalls(page)).some((c) => c[0] === 'nevoDialog'), 'dialog');
    assert.deepEqual(await state(page), before);
    await page.evaluate(() => window.__host.dialogs.push({ name: 'kevät.nevo', path: 'C:\\kisat\\kevät.nevo' }));
    await menu(page, 'Tiedosto', 'Avaa…');
    await page.waitForFunction(() => document.getElementById('fileName').textContent === 'kevät.nevo');
    assert.match((await state(page)).map, /^metsä\.ocd, OCAD 11\./);
    assert.deepEqual(dialogs.seen, []);
    await page.close();
  });

  test('a change made while the save dialog is open keeps the project dirty', async () => {
    const { page } = await openEditor(srv.browser, srv.base, { native: true });
    await page.click('#btnAddCourse2');
    await page.evaluate(() => {
      window.__host.dialogs.push({ name: 'a.nevo', path: 'C:\\kisat\\a.nevo' });
      // The user adds a course while the dialog is open.
      window.__host.onDialog = () => document.getElementById('btnAddCourse2').click();
    });
    await menu(page, 'Tiedosto', 'Tallenna');
    await page.waitForFunction(() => document.getElementById('fileName').textContent.startsWith('a.nevo'));
    const s = await state(page);
    assert.equal(s.project.courses.length, 2);
    assert.equal(s.dirty, true);
    assert.equal(await page.locator('#fileName').textContent(), 'a.nevo *');
    await page.close();
  });

  test("an unreadable file is reported with the bridge's message", async () => {
    const { page } = await openEditor(srv.browser, srv.base, { native: true });
    const dialogs = answerDialogs(page);
    await page.evaluate(() => window.__host.dialogs.push({ name: 'pois.nevo', path: 'C:\\pois.nevo' }));
    await menu(page, 'Tiedosto', 'Avaa…');
    await dialogs.wait(1);
    assert.deepEqual(dialogs.seen, [
      ['alert', 'Projektia pois.nevo ei voitu avata.\nTiedostoa ei voitu lukea: C:\\pois.nevo'],
    ]);
    await page.close();
  });
});
