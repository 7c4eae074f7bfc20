// Opening, saving and exchanging files on the editor page, in a plain
// browser (file inputs, downloads) and with a stand-in host (bindings and
// the file endpoint).
'use strict';
const { test, before, after, describe } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { openPageServer } = require('../support/browser.js');
const { tinyMap, openEditor, hostCalls, run, watchStatus, statusSeen, answerDialogs } = require('./files-host.js');

let srv;
before(async () => {
  srv = await openPageServer();
});
after(async () => {
  await srv?.close();
});

const state = (page) =>
  page.evaluate(() => {
    const s = window.__nevo.state;
    return {
      project: s.project,
      path: s.path,
      dirty: s.dirty,
      hasMap: s.hasMap,
      undo: s.undo.length,
      courseId: s.courseId,
      mapVersion: s.map ? s.map.version : null,
    };
  });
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

// Starts an operation that opens the file input, chooses the file and waits
// for the operation to end.
async function chooseFile(page, trigger, name, buffer) {
  const chooser = page.waitForEvent('filechooser');
  const done = trigger();
  await (await chooser).setFiles({ name, mimeType: 'application/octet-stream', buffer });
  await done;
}

describe('maps in a plain browser', () => {
  test('opening a map shows the status first, copies the scale and is one undo step', async () => {
    const { page, errors } = await openEditor(srv.browser, srv.base);
    await watchStatus(page);
    await chooseFile(page, () => page.click('#welcomeMap'), 'metsä.ocd', tinyMap({ scale: 10000 }));
    await page.waitForFunction(() => window.__nevo.state.hasMap);
    await page.waitForFunction(() => /Kartta avattu/.test(document.getElementById('status').textContent));
    const seen = await statusSeen(page);
    assert.equal(seen[0], 'Avataan karttaa metsä.ocd…');
    assert.equal(await statusText(page), 'Kartta avattu: metsä.ocd, 1:10000');
    let s = await state(page);
    assert.deepEqual([s.project.map.path, s.project.map.name, s.project.map.scale], ['', 'metsä.ocd', 10000]);
    assert.equal(s.undo, 1);
    assert.ok(await page.locator('#welcome').isHidden());
    // Undo gives back the old scale while the map stays on screen.
    await page.evaluate(() => window.NEditor.undo());
    s = await state(page);
    assert.equal(s.project.map.scale, 15000);
    assert.equal(s.hasMap, true);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('a file the reader rejects is reported and the previous map stays', async () => {
    const { page } = await openEditor(srv.browser, srv.base);
    const dialogs = answerDialogs(page);
    await chooseFile(page, () => run(page, 'openMap'), 'hyvä.ocd', tinyMap({ version: 11 }));
    await page.waitForFunction(() => window.__nevo.state.hasMap);
    const before = await state(page);
    await chooseFile(page, () => run(page, 'openMap'), 'huono.ocd', Buffer.from('ei kartta'));
    await page.waitForFunction(() => document.getElementById('status').textContent === '');
    await dialogs.wait(1);
    assert.equal(dialogs.seen.length, 1);
    assert.equal(dialogs.seen[0][0], 'alert');
    assert.match(dialogs.seen[0][1], /OCAD/);
    const after = await state(page);
    assert.equal(after.mapVersion, 11);
    assert.deepEqual(after.project, before.project);
    assert.equal(after.undo, before.undo);
    await page.close();
  });

  test('removing the map asks, keeps the scale and is one undo step', async () => {
    const { page } = await openEditor(srv.browser, srv.base);
    const dialogs = answerDialogs(page);
    await chooseFile(page, () => run(page, 'openMap'), 'metsä.ocd', tinyMap({ scale: 7500 }));
    await page.waitForFunction(() => window.__nevo.state.hasMap);
    dialogs.answers.push(false);
    await run(page, 'closeMap');
    assert.equal((await state(page)).hasMap, true);
    await run(page, 'closeMap');
    assert.deepEqual(
      dialogs.seen.map((d) => d[1]),
      [
        'Poistetaanko taustakartta projektista? Radat ja objektit säilyvät.',
        'Poistetaanko taustakartta projektista? Radat ja objektit säilyvät.',
      ]
    );
    const s = await state(page);
    assert.equal(s.hasMap, false);
    assert.deepEqual([s.project.map.path, s.project.map.name, s.project.map.scale], ['', '', 7500]);
    assert.equal(s.undo, 2);
    await page.close();
  });
});

describe('projects in a plain browser', () => {
  test('save downloads under the cleaned event name and clears the dirty mark', async () => {
    const { page } = await openEditor(srv.browser, srv.base);
    await page.evaluate(() => {
      window.NEditor.snapshot();
      window.__nevo.state.project.event.name = 'Kevät/rastit 2024';
    });
    assert.equal(await page.locator('#fileName').textContent(), 'nimetön *');
    const [download] = await Promise.all([page.waitForEvent('download'), run(page, 'save', false)]);
    assert.equal(download.suggestedFilename(), 'Kevätrastit 2024.nevo');
    const text = fs.readFileSync(await download.path(), 'utf8');
    assert.equal(text, await run(page, 'serialize'));
    assert.match(text, /^\{\n "format": 1,\n "event": \{\n {2}"name"/);
    const s = await state(page);
    assert.equal(s.path, 'Kevätrastit 2024.nevo');
    assert.equal(s.dirty, false);
    assert.equal(await statusText(page), 'Tallennettu.');
    assert.equal(await page.title(), 'Kevätrastit 2024.nevo – Nevo');
    await page.close();
  });

  test('an empty event name suggests rata.nevo and radat.xml', async () => {
    const { page } = await openEditor(srv.browser, srv.base);
    const [a] = await Promise.all([page.waitForEvent('download'), run(page, 'save', true)]);
    assert.equal(a.suggestedFilename(), 'rata.nevo');
    const [b] = await Promise.all([page.waitForEvent('download'), run(page, 'exportIof')]);
    assert.equal(b.suggestedFilename(), 'radat.xml');
    assert.match(fs.readFileSync(await b.path(), 'utf8'), /<CourseData/);
    assert.equal(await statusText(page), 'Radat viety IOF XML 3.0 -muodossa.');
    await page.close();
  });

  test('opening a project adopts it, reports its missing map and leaves it clean', async () => {
    const { page } = await openEditor(srv.browser, srv.base);
    const text = projectText({ map: { path: 'C:\\kartat\\metsä.ocd', name: 'metsä.ocd', scale: 10000 } });
    await chooseFile(page, () => page.click('#welcomeOpen'), 'kevät.nevo', Buffer.from('\uFEFF' + text));
    await page.waitForFunction(() => window.__nevo.state.project.courses.length === 1);
    const s = await state(page);
    assert.equal(s.courseId, 3);
    assert.equal(s.dirty, false);
    assert.equal(s.path, '');
    assert.equal(s.hasMap, false);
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
      await chooseFile(page, () => run(page, 'openProject'), 'kisa.nevo', Buffer.from(body));
      await dialogs.wait(i + 1);
      assert.deepEqual(dialogs.seen[i], ['alert', 'Projektia kisa.nevo ei voitu avata.\n' + why]);
      assert.deepEqual(await state(page), before);
    }
    // The browser's own message box, titled with the page address, never came up.
    assert.deepEqual(dialogs.raw, []);
    await page.close();
  });

  test('unsaved work is asked about; "no" keeps everything, dirty mark included', async () => {
    const { page } = await openEditor(srv.browser, srv.base);
    const dialogs = answerDialogs(page);
    await page.evaluate(() => {
      window.NEditor.snapshot();
      window.NCourse.addCourse(window.__nevo.state.project, 'Pidä');
    });
    dialogs.answers.push(false, false);
    await run(page, 'newProject');
    await run(page, 'openProject');
    let s = await state(page);
    assert.equal(s.project.courses[0].name, 'Pidä');
    assert.equal(s.dirty, true);
    assert.deepEqual(dialogs.seen, [
      ['confirm', 'Projektissa on tallentamattomia muutoksia. Tallennetaanko ne?'],
      ['confirm', 'Projektissa on tallentamattomia muutoksia. Tallennetaanko ne?'],
    ]);
    await run(page, 'newProject');
    s = await state(page);
    assert.equal(s.project.courses.length, 0);
    assert.equal(s.dirty, false);
    assert.equal(s.undo, 0);
    assert.equal(await page.title(), 'nimetön – Nevo');
    await page.close();
  });

  test('IOF import adds courses in one undo step and reports counts; bad XML changes nothing', async () => {
    const { page } = await openEditor(srv.browser, srv.base);
    const dialogs = answerDialogs(page);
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
    await chooseFile(page, () => run(page, 'importIof'), 'radat.xml', Buffer.from(xml));
    await page.waitForFunction(() => window.__nevo.state.project.courses.length === 2);
    let s = await state(page);
    assert.equal(await statusText(page), 'Tuotu 2 rataa ja 2 uutta rastia. 2 kohdetta ohitettiin.');
    assert.equal(s.courseId, s.project.courses[1].id);
    assert.equal(s.undo, 1);

    await chooseFile(page, () => run(page, 'importIof'), 'rikki.xml', Buffer.from('<a><b></a>'));
    await dialogs.wait(1);
    assert.deepEqual(dialogs.seen.pop(), ['alert', 'Tiedosto ei ole kelvollista XML:ää.']);
    assert.equal((await state(page)).undo, 1);

    const before = (await state(page)).project;
    await chooseFile(page, () => run(page, 'importIof'), 'muu.xml', Buffer.from('<root/>'));
    await dialogs.wait(1);
    assert.deepEqual(dialogs.seen.pop(), ['alert', 'Tiedostossa ei ole IOF XML 3.0 -ratatietoja.']);
    s = await state(page);
    assert.deepEqual(s.project, before);
    assert.equal(s.undo, 2);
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
    await page.waitForFunction(() => window.__nevo.state.hasMap);
    let s = await state(page);
    assert.equal(s.project.map.name, 'Metsä.OCD');
    assert.equal(s.project.map.path, '');
    assert.equal(s.project.courses.length, 0);

    await drop(page, [['kevät.NEVO', projectText()]]);
    await page.waitForFunction(() => window.__nevo.state.project.courses.length === 1);
    // The map of the previous work went with it; the new project is clean.
    s = await state(page);
    assert.equal(s.dirty, false);
    assert.deepEqual(dialogs.seen, [['confirm', 'Projektissa on tallentamattomia muutoksia. Tallennetaanko ne?']]);

    await drop(page, [['kuva.png', Buffer.from('x')]]);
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
    await page.evaluate(() => {
      window.NEditor.snapshot();
      window.__nevo.state.project.event.name = 'Kevät/rastit 2024';
      window.__host.dialogs.push({ name: 'kevät.nevo', path: 'C:\\kisat\\kevät.nevo' });
    });
    await run(page, 'save', false);
    let calls = await hostCalls(page);
    const dialogCalls = () => calls.filter((c) => c[0] === 'nevoDialog');
    assert.deepEqual(dialogCalls(), [['nevoDialog', 'project', 'Kevätrastit 2024.nevo', '', true]]);
    assert.equal(files.get('C:\\kisat\\kevät.nevo').toString('utf8'), await run(page, 'serialize'));
    assert.equal((await state(page)).path, 'C:\\kisat\\kevät.nevo');
    assert.equal(await page.locator('#fileName').textContent(), 'kevät.nevo');
    assert.deepEqual(calls.filter((c) => c[0] === 'nevoAutosave').pop(), ['nevoAutosave', '']);

    await page.evaluate(() => window.NEditor.snapshot());
    await run(page, 'save', false);
    calls = await hostCalls(page);
    assert.equal(dialogCalls().length, 1);
    assert.deepEqual(posts, ['C:\\kisat\\kevät.nevo', 'C:\\kisat\\kevät.nevo']);

    // Save-as opens the dialog in the project's folder; a cancel leaves it dirty.
    await page.evaluate(() => window.NEditor.snapshot());
    await run(page, 'save', true);
    calls = await hostCalls(page);
    assert.deepEqual(dialogCalls()[1], ['nevoDialog', 'project', 'Kevätrastit 2024.nevo', 'C:\\kisat', true]);
    assert.equal((await state(page)).dirty, true);
    assert.equal(posts.length, 2);
    await page.close();
  });

  test('a refused write is shown and leaves the project dirty at its path', async () => {
    const { page } = await openEditor(srv.browser, srv.base, {
      native: true,
      refused: new Set(['C:\\suojattu\\a.nevo']),
    });
    const dialogs = answerDialogs(page);
    await page.evaluate(() => {
      window.__nevo.state.path = 'C:\\suojattu\\a.nevo';
      window.NEditor.snapshot();
    });
    await run(page, 'save', false);
    assert.deepEqual(dialogs.seen, [['alert', 'Tähän tiedostoon ei voi tallentaa. Valitse Tallenna nimellä.\n']]);
    const s = await state(page);
    assert.equal(s.dirty, true);
    assert.equal(s.path, 'C:\\suojattu\\a.nevo');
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
      await page.waitForFunction(() => window.__nevo.state.hasMap, null, { polling: 50 });
      const s = await state(page);
      assert.equal(s.path, dir + 'kevät.nevo');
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
    await run(page, 'openMap');
    const s = await state(page);
    assert.deepEqual([s.project.map.path, s.project.map.name], ['C:\\kartat\\metsä.ocd', 'metsä.ocd']);

    dialogs.answers.push(false);
    await run(page, 'quit');
    assert.ok(!(await hostCalls(page)).some((c) => c[0] === 'nevoQuit'));
    await run(page, 'quit');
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
    await run(page, 'openProject');
    assert.equal((await state(page)).project.courses.length, 0);
    await page.evaluate(() => window.__host.dialogs.push({ name: 'kevät.nevo', path: 'C:\\kisat\\kevät.nevo' }));
    await run(page, 'openProject');
    assert.equal((await state(page)).mapVersion, 11);
    assert.deepEqual(dialogs.seen, []);
    await page.close();
  });

  test('a change made while the save dialog is open keeps the project dirty', async () => {
    const { page } = await openEditor(srv.browser, srv.base, { native: true });
    await page.evaluate(() => {
      window.NEditor.snapshot();
      window.__host.dialogs.push({ name: 'a.nevo', path: 'C:\\kisat\\a.nevo' });
      window.__host.onDialog = () => {
        window.NEditor.snapshot();
        window.NCourse.addCourse(window.__nevo.state.project, 'Myöhässä');
      };
    });
    await run(page, 'save', false);
    const s = await state(page);
    assert.equal(s.path, 'C:\\kisat\\a.nevo');
    assert.equal(s.dirty, true);
    assert.equal(await page.locator('#fileName').textContent(), 'a.nevo *');
    await page.close();
  });

  test("an unreadable file is reported with the bridge's message", async () => {
    const { page } = await openEditor(srv.browser, srv.base, { native: true });
    const dialogs = answerDialogs(page);
    await page.evaluate(() => window.__host.dialogs.push({ name: 'pois.nevo', path: 'C:\\pois.nevo' }));
    await run(page, 'openProject');
    await dialogs.wait(1);
    assert.deepEqual(dialogs.seen, [
      ['alert', 'Projektia pois.nevo ei voitu avata.\nTiedostoa ei voitu lukea: C:\\pois.nevo'],
    ]);
    await page.close();
  });
});
