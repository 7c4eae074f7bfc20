'use strict';
// The page's bridge to files: file inputs and downloads in a plain browser,
// and in the host the dialog table settled by nevoDialogDone and the /fs endpoint.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { editorSession, smallMap, menu, savedProject } = require('../support/editor.js');

let session;
test.before(async () => {
  session = await editorSession();
});
test.after(() => session.close());

// Host bindings as the window installs them before any page script runs.
// Dialog calls are recorded; the test settles them through nevoDialogDone.
function fakeHost() {
  window.hostCalls = [];
  const ok = (v) => Promise.resolve(v);
  window.nevoDialog = (...args) => {
    window.hostCalls.push(args);
    return window.refuseDialog ? Promise.reject('function arguments mismatch') : ok(null);
  };
  window.nevoAutosave = () => ok(null);
  window.nevoLoadAutosave = () => ok('');
  window.nevoStartupFile = () => ok(null);
  window.nevoUpdateStatus = () => ok({ current: '1.3.0', ready: '' });
  window.nevoReady = () => ok(null);
  window.nevoQuit = () => ok(null);
  window.nevoRestart = () => ok(null);
}

test('in a plain browser files come from a file input and leave as downloads', async () => {
  const page = await session.open();
  assert.equal(await page.locator('#about').textContent(), 'Nevo, selaintesti');
  const chooser = page.waitForEvent('filechooser');
  const picked = page.evaluate(async () => {
    const p = await NEditor.host.pick('map');
    const bytes = new Uint8Array(await NEditor.host.read(p));
    return { name: p.name, hasFile: !!p.file, bytes: [...bytes] };
  });
  const fc = await chooser;
  assert.equal(
    await fc.element().getAttribute('accept'),
    '.ocd,.omap,.xmap,.pdf,.png,.jpg,.jpeg,.pgw,.jgw,.pngw,.jpgw,.jpegw,.wld'
  );
  await fc.setFiles({ name: 'metsä.ocd', mimeType: 'application/octet-stream', buffer: Buffer.from([1, 2, 3]) });
  assert.deepEqual(await picked, { name: 'metsä.ocd', hasFile: true, bytes: [1, 2, 3] });

  for (const [kind, accept] of [
    ['xml', '.xml'],
    ['project', '.nevo'],
  ]) {
    const next = page.waitForEvent('filechooser');
    const name = page.evaluate((k) => NEditor.host.pick(k).then((p) => p.name), kind);
    const chosen = await next;
    assert.equal(await chosen.element().getAttribute('accept'), accept, kind);
    await chosen.setFiles({ name: 'a' + accept, mimeType: 'text/plain', buffer: Buffer.from('x') });
    assert.equal(await name, 'a' + accept);
  }

  const download = page.waitForEvent('download');
  const saved = await page.evaluate(() => NEditor.host.saveAs('project', 'Kevät 2024.nevo', '{"format":1}'));
  assert.equal(saved, 'Kevät 2024.nevo');
  const d = await download;
  assert.equal(d.suggestedFilename(), 'Kevät 2024.nevo');
  assert.equal(fs.readFileSync(await d.path(), 'utf8'), '{"format":1}');
});

test('in the host, dialogs are settled by nevoDialogDone in the order of their ids', async () => {
  const page = await session.open({ init: fakeHost, query: '?t=ab%2Bc' });
  assert.equal(await page.evaluate(() => NEditor.native), true);
  const results = await page.evaluate(async () => {
    const E = NEditor;
    const picks = [E.host.pick('map'), E.host.pick('project'), E.host.pick('xml')];
    const calls = window.hostCalls.map((c) => c.slice());
    const [a, b, c] = calls.map((c) => c[0]);
    window.nevoDialogDone(b, {});
    window.nevoDialogDone(a, { name: 'metsä.ocd', path: 'C:\\kartat\\metsä.ocd' });
    window.nevoDialogDone(c, { error: 'tuntematon tiedostotyyppi "xml"' });
    window.nevoDialogDone(a, { name: 'x', path: 'y' }); // already settled: ignored
    window.nevoDialogDone(99, {}); // unknown: ignored
    const settled = await Promise.allSettled(picks);
    return { calls, settled: settled.map((s) => (s.status === 'fulfilled' ? s.value : 'virhe: ' + s.reason.message)) };
  });
  assert.deepEqual(results.calls, [
    [1, 'map', '', '', false],
    [2, 'project', '', '', false],
    [3, 'xml', '', '', false],
  ]);
  assert.deepEqual(results.settled, [
    { name: 'metsä.ocd', path: 'C:\\kartat\\metsä.ocd' },
    null,
    'virhe: tuntematon tiedostotyyppi "xml"',
  ]);
  assert.equal(
    await page.evaluate(() => NEditor.fsUrl('C:\\a b\\ä.nevo')),
    '/fs?t=ab%2Bc&p=C%3A%5Ca%20b%5C%C3%A4.nevo'
  );
});

test('dialogs open in the folder of the project, else of the map', async () => {
  // Serves the two files the cases open; every other path is missing.
  async function withFiles(page) {
    await page.route('**/fs?*', (route) => {
      const p = new URL(route.request().url()).searchParams.get('p');
      if (p === 'C:\\kisat\\kevät.nevo') {
        const project = {
          format: 1,
          controls: [],
          courses: [],
          map: { path: 'C:\\kartat\\metsä.ocd', name: 'metsä.ocd', scale: 10000 },
        };
        return route.fulfill({ status: 200, body: JSON.stringify(project) });
      }
      if (p === 'C:\\kartat\\metsä.ocd') return route.fulfill({ status: 200, body: Buffer.from(smallMap()) });
      return route.fulfill({ status: 404, body: '' });
    });
  }
  // Opens a file from the menu, settling the host's dialog with it.
  async function openFrom(page, top, entry, name, path) {
    const n = await page.evaluate(() => window.hostCalls.length);
    await menu(page, top, entry);
    await page.waitForFunction((n) => window.hostCalls.length > n, n);
    await page.evaluate(
      ([name, path]) => window.nevoDialogDone(window.hostCalls.at(-1)[0], { name, path }),
      [name, path]
    );
  }
  // The folder the project dialog is asked to open in.
  async function projectDialogDir(page) {
    const n = await page.evaluate(() => window.hostCalls.length);
    await menu(page, 'Tiedosto', 'Avaa…');
    await page.waitForFunction((n) => window.hostCalls.length > n, n);
    const call = await page.evaluate(() => window.hostCalls.at(-1));
    await page.evaluate((id) => window.nevoDialogDone(id, {}), call[0]);
    return call[3];
  }

  const dirs = [];
  // A project saved in one folder whose map lies in another.
  let page = await session.open({ init: fakeHost });
  await withFiles(page);
  await openFrom(page, 'Tiedosto', 'Avaa…', 'kevät.nevo', 'C:\\kisat\\kevät.nevo');
  await page.waitForFunction(() => document.getElementById('fileName').textContent === 'kevät.nevo');
  dirs.push(await projectDialogDir(page));
  // Unsaved work on a map that was opened from a folder.
  page = await session.open({ init: fakeHost });
  await withFiles(page);
  await openFrom(page, 'Taustakartta', 'Avaa OCAD-kartta…', 'metsä.ocd', 'C:\\kartat\\metsä.ocd');
  await page.waitForFunction(() => /^Kartta avattu/.test(document.getElementById('status').textContent));
  dirs.push(await projectDialogDir(page));
  // Nothing opened yet.
  page = await session.open({ init: fakeHost });
  dirs.push(await projectDialogDir(page));
  assert.deepEqual(dirs, ['C:\\kisat', 'C:\\kartat', '']);
});

test('a refused binding call rejects the dialog with the same reason', async () => {
  const page = await session.open({ init: fakeHost });
  const reason = await page.evaluate(async () => {
    window.refuseDialog = true;
    try {
      await NEditor.host.pick('map');
      return 'ratkesi';
    } catch (e) {
      return e;
    }
  });
  assert.equal(reason, 'function arguments mismatch');
});

test('host reads and writes go through /fs and report refusals in Finnish', async () => {
  const page = await session.open({ init: fakeHost, query: '?t=T' });
  const seen = [];
  await page.route('**/fs?*', async (route) => {
    const req = route.request();
    const url = new URL(req.url());
    seen.push([req.method(), url.searchParams.get('t'), url.searchParams.get('p'), req.postData()]);
    const p = url.searchParams.get('p');
    if (p.endsWith('puuttuu.ocd')) return route.fulfill({ status: 404, body: '' });
    if (p.endsWith('kielletty.nevo')) {
      return route.fulfill({ status: 403, body: 'Tähän tiedostoon ei voi tallentaa. Valitse Tallenna nimellä.\n' });
    }
    if (p.endsWith('tyhja.nevo')) return route.fulfill({ status: 500, body: '' });
    return route.fulfill({ status: 200, body: Buffer.from([7, 8]) });
  });
  const out = await page.evaluate(async () => {
    const h = NEditor.host;
    const attempt = (f) =>
      f().then(
        (v) => v,
        (e) => 'virhe: ' + e.message
      );
    return {
      read: [...new Uint8Array(await h.read({ name: 'a.ocd', path: 'C:\\k\\a.ocd' }))],
      missing: await attempt(() => h.read({ name: 'puuttuu.ocd', path: 'C:\\k\\puuttuu.ocd' })),
      refused: await attempt(() => h.write('C:\\k\\kielletty.nevo', 'x')),
      empty: await attempt(() => h.write('C:\\k\\tyhja.nevo', 'x')),
      written: await attempt(() => h.write('C:\\k\\hyvä.nevo', '{"a":1}')),
    };
  });
  assert.deepEqual(out, {
    read: [7, 8],
    missing: 'virhe: Tiedostoa ei voitu lukea: C:\\k\\puuttuu.ocd',
    refused: 'virhe: Tähän tiedostoon ei voi tallentaa. Valitse Tallenna nimellä.\n',
    empty: 'virhe: Tallennus epäonnistui.',
    written: undefined,
  });
  assert.deepEqual(seen[4], ['POST', 'T', 'C:\\k\\hyvä.nevo', '{"a":1}']);
  assert.equal(seen[0][0], 'GET');
});

test('save as in the host asks for a path, writes there and returns it; a cancel writes nothing', async () => {
  const page = await session.open({ init: fakeHost });
  const posts = [];
  await page.route('**/fs?*', (route) => {
    posts.push(new URL(route.request().url()).searchParams.get('p'));
    return route.fulfill({ status: 200, body: '' });
  });
  const out = await page.evaluate(async () => {
    const h = NEditor.host;
    const first = h.saveAs('project', 'rata.nevo', 'teksti');
    const call1 = window.hostCalls[0];
    window.nevoDialogDone(call1[0], { name: 'rata.nevo', path: 'C:\\k\\rata.nevo' });
    const a = await first;
    const second = h.saveAs('svg', 'sivu.svg', '<svg/>');
    window.nevoDialogDone(window.hostCalls[1][0], {});
    return { call1, a, b: await second };
  });
  assert.deepEqual(out, { call1: [1, 'project', 'rata.nevo', '', true], a: 'C:\\k\\rata.nevo', b: null });
  assert.deepEqual(posts, ['C:\\k\\rata.nevo']);
});

test('in the host a change is autosaved 2 s after the last one; clearing cancels and empties it', async () => {
  const init = () => {
    window.saves = [];
    window.nevoAutosave = (text) => {
      window.saves.push(text);
      return Promise.resolve(null);
    };
  };
  // The clock starts 15 s before the pause, so that the periodic write, 30 s
  // after the editor starts, falls well after the waits below.
  const page = await session.open({
    init: [fakeHost, init].map((f) => `(${f})();`).join('\n'),
    clock: new Date('2027-01-01T11:59:45Z'),
  });
  await page.clock.pauseAt(new Date('2027-01-01T12:00:00Z'));
  // Changes as a person makes them: a new course from the side panel.
  await page.evaluate(() => (window.saves = []));
  await page.click('#btnAddCourse2');
  await page.clock.runFor(1500);
  await page.click('#btnAddCourse2'); // restarts the wait
  await page.clock.runFor(1900);
  assert.equal(await page.evaluate(() => window.saves.length), 0);
  await page.clock.runFor(200);
  const saves = await page.evaluate(() => window.saves);
  assert.equal(saves.length, 1);
  // The copy carries the project and where it was saved, so a restore keeps its name.
  assert.deepEqual(JSON.parse(saves[0]), {
    autosave: 1,
    path: '',
    project: await savedProject(page),
  });
  // A save in the middle of the wait cancels it and empties the copy.
  await page.click('#btnAddCourse2');
  await page.evaluate(() => {
    const answer = () => {
      const call = window.hostCalls.find((c) => c[1] === 'project' && c[4] === true);
      if (call) window.nevoDialogDone(call[0], { name: 'a.nevo', path: 'C:\\k\\a.nevo' });
      else setTimeout(answer, 0);
    };
    answer();
  });
  await page.route('**/fs?*', (route) => route.fulfill({ status: 200, body: '' }));
  await page.keyboard.press('Control+s');
  await page.clock.runFor(10);
  await page.waitForFunction(() => document.getElementById('fileName').textContent === 'a.nevo');
  await page.clock.runFor(3000);
  assert.deepEqual((await page.evaluate(() => window.saves)).slice(1), ['']);
});
