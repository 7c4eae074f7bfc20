'use strict';
// Faults a desktop program must survive, in the real window under X: the
// program killed while the work is unsaved, a disk that refuses the save, and
// a save cut off between the side file and the rename.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const util = require('node:util');
const { execFileSync } = require('node:child_process');
const { skipReason, startDisplay, openWindow, waitFor, sleep, closeWindow } = require('./driver.js');

const SKIP = skipReason();
let display;
test.before(async () => {
  if (!SKIP) display = await startDisplay();
});
test.after(async () => display && display.stop());

const tmpHome = () => fs.mkdtempSync(path.join(os.tmpdir(), 'nevo-koti-'));

// The work of a case as a project file: a course with a start, controls, a
// finish, a description symbol and one hand-placed number. The event name is
// `eventName` followed by `pad` letters x, so that the work is as large as a
// case needs.
function workRecord(eventName, pad = 0) {
  return {
    format: 1,
    event: { name: eventName + 'x'.repeat(pad), date: '', organizer: '' },
    map: { path: '', name: '', scale: 10000 },
    controls: [
      { id: 1, type: 'start', code: 'S1', x: 1000, y: 1000, desc: '', sym: {} },
      { id: 2, type: 'control', code: '31', x: 5000, y: 3000, desc: '', sym: { D: '1.3' } },
      { id: 3, type: 'control', code: '32', x: 9000, y: -2000, desc: '', sym: {} },
      { id: 4, type: 'finish', code: 'M1', x: 1200, y: 800, desc: '', sym: {} },
    ],
    courses: [{ id: 5, name: 'Pitkä', legs: [1, 2, 3, 4], labels: { 2: [1.25, -3] } }],
    nextId: 6,
  };
}

// Waits until the window shows the project file it was started with. With
// `decline`, work left by an earlier kill is declined when it is offered.
const opened = (w, file, { decline = false } = {}) =>
  waitFor(
    async () => {
      if (decline && (await w.run('return document.getElementById("restoreDialog").open')))
        await w.click('#restoreDialog button[value="no"]');
      return (await w.title()) === `${path.basename(file)} – Nevo`;
    },
    { what: 'the project named on the command line', timeoutMs: 60000 }
  );

// An unsaved change as a person makes it: "Uusi rata" in the side panel.
// Resolves with the project text a save would write now.
async function change(w) {
  await w.click('#btnAddCourse2');
  await waitFor(async () => (await w.title()).endsWith(' * – Nevo'), { what: 'the unsaved mark' });
  return (await w.shown()).text;
}

// The stored copy on disk, once it holds the given project under the given path.
function storedCopy(file, text, projectPath) {
  const want = { autosave: 1, path: projectPath, project: JSON.parse(text) };
  return waitFor(
    () => {
      if (!fs.existsSync(file)) return false;
      try {
        return util.isDeepStrictEqual(JSON.parse(fs.readFileSync(file, 'utf8')), want);
      } catch {
        return false; // being written
      }
    },
    { what: 'the autosave', timeoutMs: 10000 }
  );
}

// Kills the window's process outright: no chance to save or clean up.
function killHost(w) {
  const pids = w.hostPids();
  assert.ok(pids.length > 0, 'the host process was found');
  for (const pid of pids) process.kill(pid, 'SIGKILL');
  return waitFor(() => w.hostPids().length === 0, { what: 'the host to die' });
}

// A project file named on the command line is approved for writing, so the
// page's plain "Tallenna" writes to it through the file endpoint.
function projectFile(dir, name, record) {
  const file = path.join(dir, name);
  fs.writeFileSync(file, JSON.stringify(record, null, 1));
  return file;
}

// Saves with the toolbar's save button, as a person does, and waits until
// the title loses its unsaved mark or the page shows a message. Each message
// is read and closed; then what the window shows.
async function save(w) {
  await w.click('#tbSave');
  const alerts = [];
  const CLOSE_MESSAGE = `const box = document.getElementById('askDialog');
    if (!box || !box.open) return null;
    const text = document.getElementById('askText').textContent;
    box.querySelector('#askButtons button').click();
    return text;`;
  await waitFor(async () => {
    const text = await w.run(CLOSE_MESSAGE);
    if (text !== null) alerts.push(text);
    return alerts.length > 0 || !(await w.shown()).dirty;
  });
  // A second message would follow at once.
  await sleep(1000);
  const more = await w.run(CLOSE_MESSAGE);
  if (more !== null) alerts.push(more);
  const { name, dirty } = await w.shown();
  return { alerts, name, dirty };
}

test(
  'killed while unsaved: the next start asks "Palautetaanko työ?" and "Palauta" brings the work back exactly',
  { skip: SKIP },
  async () => {
    const home = tmpHome();
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nevo-kisa-'));
    const file = projectFile(dir, 'kisa.nevo', workRecord('Yökisa'));
    const autosave = path.join(home, '.local', 'share', 'Nevo', 'autosave.nevo');
    let w = await openWindow({ display: display.display, home, args: [file] });
    let text;
    try {
      await opened(w, file);
      text = await change(w);
      await storedCopy(autosave, text, file);
      await killHost(w);
    } finally {
      await closeWindow(w);
    }

    // Started plainly this time, as from the menu.
    w = await openWindow({ display: display.display, home });
    try {
      await waitFor(() => w.run('return document.getElementById("restoreDialog").open'), {
        what: 'the restore question',
      });
      assert.match(await w.text('#restoreDialog h2'), /^Palautetaanko työ\?$/);
      await w.click('#restoreDialog button[value="yes"]');
      await waitFor(() => w.run('return !document.getElementById("restoreDialog").open'));
      const now = await w.shown();
      assert.deepEqual(JSON.parse(now.text), JSON.parse(text));
      assert.equal(now.text, text);
      // Unsaved, under the file it came from.
      assert.deepEqual([now.name, now.dirty], ['kisa.nevo', true]);
      assert.match(await w.title(), /^kisa\.nevo \* – Nevo$/);
      // The restored work is autosaved again after the quiet wait: the copy is
      // dropped at the answer and written anew.
      await waitFor(() => !fs.existsSync(autosave), { what: 'the stored copy to be dropped', stepMs: 50 });
      await storedCopy(autosave, text, file);
    } finally {
      await closeWindow(w);
    }
  }
);

test(
  'killed while unsaved, then started with the project file: the work is offered first and comes back under its file',
  { skip: SKIP },
  async () => {
    const home = tmpHome();
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nevo-kisa-'));
    const file = projectFile(dir, 'kisa.nevo', workRecord('Tallennettu'));
    const saved = fs.readFileSync(file, 'utf8');
    let w = await openWindow({ display: display.display, home, args: [file] });
    let text;
    const autosave = () => path.join(w.dataDir, 'autosave.nevo');
    try {
      await opened(w, file);
      text = await change(w);
      await storedCopy(autosave(), text, file);
      await killHost(w);
    } finally {
      await closeWindow(w);
    }
    const crashCopy = fs.readFileSync(autosave(), 'utf8');

    // As a double-click in the file manager starts it.
    w = await openWindow({ display: display.display, home, args: [file] });
    try {
      await waitFor(() => w.run('return document.getElementById("restoreDialog").open'), {
        what: 'the restore question',
      });
      assert.match(await w.text('#restoreInfo'), /kisa\.nevo/);
      // Nothing has overwritten the copy while the question waits.
      await sleep(3000);
      assert.equal(fs.readFileSync(autosave(), 'utf8'), crashCopy);
      // Enter would take the focused button: "Palauta".
      assert.equal(await w.run('return document.activeElement.textContent'), 'Palauta');
      await w.click('#restoreDialog button[value="yes"]');
      await waitFor(() => w.run('return !document.getElementById("restoreDialog").open'));
      const now = await w.shown();
      assert.equal(now.text, text);
      assert.deepEqual([now.name, now.dirty], ['kisa.nevo', true]);
      assert.match(await w.title(), /^kisa\.nevo \* – Nevo$/);
      assert.equal(fs.readFileSync(file, 'utf8'), saved);
      // "Tallenna" writes the restored work to its file, no questions asked.
      const result = await save(w);
      assert.deepEqual(result, { alerts: [], name: 'kisa.nevo', dirty: false });
      assert.equal(fs.readFileSync(file, 'utf8'), text);
    } finally {
      await closeWindow(w);
    }
  }
);

test(
  'a broken project file named on the command line is reported in Finnish, naming the file',
  { skip: SKIP },
  async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nevo-rikki-'));
    const file = path.join(dir, 'rikki.nevo');
    fs.writeFileSync(file, '{"format": 1,\n "controls": [');
    const w = await openWindow({ display: display.display, home: tmpHome(), args: [file] });
    try {
      await waitFor(() => w.run('return document.getElementById("askDialog").open'), { what: 'the message' });
      assert.equal(
        await w.run('return document.getElementById("askText").textContent'),
        'Projektia rikki.nevo ei voitu avata.\nTiedosto ei ole kelvollista JSON-tekstiä: se päättyy kesken.'
      );
    } finally {
      await closeWindow(w);
    }
  }
);

// A folder that cannot take the save: mounted read-only, or a tiny disk that
// fills up. Mounting needs the right to mount; without it the case is skipped.
function mountOrSkip(t, dir, options) {
  try {
    execFileSync('mount', ['-t', 'tmpfs', '-o', options, 'tmpfs', dir], { stdio: 'ignore' });
    return true;
  } catch {
    t.skip('tiedostojärjestelmää ei voi liittää tässä ympäristössä');
    return false;
  }
}

// Each case prepares its folder and answers what else it needs: a file-size
// limit for the host process (`limit`, bytes) and `after` to undo the set-up;
// or false when it cannot run here.
const REFUSALS = [
  {
    label: 'a read-only folder',
    pad: 0,
    prepare(t, dir) {
      if (!mountOrSkip(t, dir, 'size=1m')) return false;
      return { after: () => execFileSync('umount', [dir]), readonly: true };
    },
  },
  {
    // The old file fills well over half the disk, so its new version cannot fit beside it.
    label: 'a full disk',
    pad: 40000,
    prepare(t, dir) {
      if (!mountOrSkip(t, dir, 'size=64k')) return false;
      return { after: () => execFileSync('umount', [dir]) };
    },
  },
  {
    // As with "ulimit -f": past the limit the system would end the program
    // with SIGXFSZ; the host must see the write fail instead and report it.
    label: 'a file-size limit',
    pad: 100000,
    prepare() {
      return { limit: 65536, after: () => {} };
    },
  },
];

for (const { label, pad, prepare } of REFUSALS) {
  test(
    `${label} refuses the save: the error is shown, the work stays unsaved, the old file stays whole`,
    { skip: SKIP },
    async (t) => {
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nevo-levy-'));
      const home = tmpHome();
      const setup = prepare(t, dir);
      if (!setup) return;
      let w;
      try {
        const file = projectFile(dir, 'kisa.nevo', workRecord('Vanha', pad));
        const old = fs.readFileSync(file);
        if (setup.readonly) execFileSync('mount', ['-o', 'remount,ro', dir]);
        w = await openWindow({ display: display.display, home, args: [file] });
        // Only the host's own process is limited: the web view's processes,
        // started with it, need large files for their shared memory and for the
        // body of a large request, and would stall rather than fail.
        if (setup.limit)
          for (const pid of w.hostPids()) execFileSync('prlimit', ['--pid', String(pid), `--fsize=${setup.limit}`]);
        await opened(w, file);
        const text = await change(w);
        const result = await save(w);
        assert.equal(result.alerts.length, 1, JSON.stringify(result.alerts));
        assert.match(result.alerts[0], /^Tallennus epäonnistui: /);
        assert.deepEqual([result.name, result.dirty], ['kisa.nevo', true]);
        assert.deepEqual(fs.readFileSync(file), old);
        assert.equal(fs.existsSync(file + '.tmp'), false, 'no side file is left behind');
        // The program lives on with the work: it can still be saved elsewhere.
        assert.ok(w.hostPids().length > 0, 'the host is still running');
        assert.deepEqual(await w.shown(), { text, name: 'kisa.nevo', dirty: true });
        t.diagnostic(result.alerts[0]);
      } finally {
        if (w) await closeWindow(w);
        setup.after();
      }
    }
  );
}

test('a save cut off by a kill leaves the old or the new project, never a mix', { skip: SKIP }, async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nevo-katko-'));
  // A project of a few megabytes, so that a save takes long enough to be cut.
  const file = projectFile(dir, 'kisa.nevo', workRecord('Versio 0 ', 3000000));
  // Every save writes a side file of its own, "kisa.nevo.<hex>.tmp".
  const isSide = (name) => /^kisa\.nevo\.[0-9a-f]+\.tmp$/.test(name);
  const sideFiles = () => fs.readdirSync(dir).filter(isSide).sort();
  const versions = new Set([fs.readFileSync(file, 'utf8')]);
  const home = tmpHome();
  // Each round saves a new version, one course more. In the first rounds
  // the host is frozen the moment its side file appears and then killed, so
  // the kill falls between the side file and the rename; in the later rounds
  // it is killed a little later each time, before or after the rename.
  for (let round = 1; round <= 6; round++) {
    const w = await openWindow({ display: display.display, home, args: [file] });
    let watcher;
    const sidesBefore = new Set(sideFiles());
    try {
      // A kill during the save may leave the work's stored copy behind; the
      // file is what this test is about.
      await opened(w, file, { decline: true });
      const text = await change(w);
      versions.add(text);
      const pids = w.hostPids();
      const stopped = new Promise((resolve) => {
        if (round > 3) return resolve();
        watcher = fs.watch(dir, (event, name) => {
          if (!name || !isSide(name) || sidesBefore.has(name) || !fs.existsSync(path.join(dir, name))) return;
          for (const pid of pids) process.kill(pid, 'SIGSTOP');
          resolve();
        });
      });
      await w.click('#tbSave');
      if (round > 3) await sleep((round - 3) * 150);
      await Promise.race([stopped, sleep(20000)]);
      for (const pid of pids) process.kill(pid, 'SIGKILL');
    } finally {
      if (watcher) watcher.close();
      await closeWindow(w);
    }
    const now = fs.readFileSync(file, 'utf8');
    assert.ok(versions.has(now), `round ${round}: the file is none of the saved versions (${now.length} bytes)`);
    // A killed save's side file stays behind: nothing can tell it from a live one.
    const fresh = sideFiles().filter((name) => !sidesBefore.has(name));
    const side = fresh.length ? fs.statSync(path.join(dir, fresh[0])).size : -1;
    t.diagnostic(
      `round ${round}: ${now === [...versions].at(-1) ? 'new' : 'old'} project, side file ${side < 0 ? 'none' : side + ' bytes'}`
    );
    if (round <= 3) assert.ok(side >= 0, `round ${round}: the kill fell between the side file and the rename`);
  }
  // After all that, a save that is let finish lands whole, side file and all.
  const w = await openWindow({ display: display.display, home, args: [file] });
  try {
    await opened(w, file, { decline: true });
    const text = await change(w);
    const leftBefore = sideFiles();
    const result = await save(w);
    assert.deepEqual(result, { alerts: [], name: 'kisa.nevo', dirty: false });
    assert.equal(fs.readFileSync(file, 'utf8'), text);
    assert.deepEqual(sideFiles(), leftBefore, 'the finished save left no side file of its own');
  } finally {
    await closeWindow(w);
  }
});
