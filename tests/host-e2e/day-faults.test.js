'use strict';
// Faults a desktop program must survive, in the real window under X: the
// program killed while the work is unsaved, a disk that refuses the save, and
// a save cut off between the side file and the rename.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { skipReason, startDisplay, openWindow, waitFor, sleep, closeWindow } = require('./driver.js');

const SKIP = skipReason();
let display;
test.before(async () => {
  if (!SKIP) display = await startDisplay();
});
test.after(async () => display && display.stop());

const tmpHome = () => fs.mkdtempSync(path.join(os.tmpdir(), 'nevo-koti-'));

// Some work in the open project, made through the editor's own operations:
// a course with a start, controls, a finish and one hand-placed label. The
// event name is arguments[0] followed by arguments[1] letters x, so that the
// work is as large as a case needs.
const MAKE_WORK = `
  const E = NEditor, C = NCourse, p = E.state.project;
  E.snapshot();
  p.event.name = arguments[0] + 'x'.repeat(arguments[1] || 0);
  const course = C.addCourse(p, 'Pitkä');
  const s = C.addControl(p, 'start', 1000, 1000);
  const a = C.addControl(p, 'control', 5000, 3000);
  const b = C.addControl(p, 'control', 9000, -2000);
  const f = C.addControl(p, 'finish', 1200, 800);
  a.sym = { D: '1.3' };
  course.legs = [s.id, a.id, b.id, f.id];
  course.labels[a.id] = [1.25, -3];
  E.state.courseId = course.id;
  E.refresh();
  return E.serialize();
`;

// Kills the window's process outright: no chance to save or clean up.
function killHost(w) {
  const pids = w.hostPids();
  assert.ok(pids.length > 0, 'the host process was found');
  for (const pid of pids) process.kill(pid, 'SIGKILL');
  return waitFor(() => w.hostPids().length === 0, { what: 'the host to die' });
}

// A project file named on the command line is approved for writing, so the
// page's plain "Tallenna" writes to it through the file endpoint.
function projectFile(dir, name, eventName) {
  const file = path.join(dir, name);
  const p = {
    format: 1,
    event: { name: eventName, date: '', organizer: '' },
    map: { path: '', name: '', scale: 10000 },
    controls: [],
    courses: [],
    nextId: 1,
  };
  fs.writeFileSync(file, JSON.stringify(p, null, 1));
  return file;
}

// Saves through the menu's operation; reads and closes each message the
// page shows meanwhile.
const SAVE = `
  const done = arguments[arguments.length - 1];
  const alerts = [];
  const box = document.getElementById('askDialog');
  const watch = setInterval(() => {
    if (!box.open) return;
    alerts.push(document.getElementById('askText').textContent);
    box.querySelector('#askButtons button').click();
  }, 50);
  NEditor.save(false).then(() => {
    clearInterval(watch);
    done({ alerts, dirty: NEditor.state.dirty, path: NEditor.state.path });
  });
`;

// The stored copy as the page writes it.
const STORED = 'return NEditor.autosaveText()';

test(
  'killed while unsaved: the next start asks "Palautetaanko työ?" and "Palauta" brings the work back exactly',
  { skip: SKIP },
  async () => {
    const home = tmpHome();
    let w = await openWindow({ display: display.display, home });
    let text;
    try {
      text = await w.run(MAKE_WORK, 'Yökisa');
      const stored = await w.run(STORED);
      const autosave = path.join(w.dataDir, 'autosave.nevo');
      await waitFor(() => fs.existsSync(autosave) && fs.readFileSync(autosave, 'utf8') === stored, {
        what: 'the autosave',
        timeoutMs: 10000,
      });
      await killHost(w);
    } finally {
      await closeWindow(w);
    }

    w = await openWindow({ display: display.display, home });
    try {
      await waitFor(() => w.run('return document.getElementById("restoreDialog").open'), {
        what: 'the restore question',
      });
      assert.match(await w.text('#restoreDialog h2'), /^Palautetaanko työ\?$/);
      await w.click('#restoreDialog button[value="yes"]');
      await waitFor(() => w.run('return !document.getElementById("restoreDialog").open'));
      const now = await w.run(
        'return { text: NEditor.serialize(), dirty: NEditor.state.dirty, path: NEditor.state.path }'
      );
      assert.deepEqual(JSON.parse(now.text), JSON.parse(text));
      assert.equal(now.text, text);
      assert.equal(now.dirty, true);
      assert.equal(now.path, '');
      // The restored work is autosaved again after the quiet wait.
      const stored = await w.run(STORED);
      const autosave = path.join(w.dataDir, 'autosave.nevo');
      await waitFor(() => fs.existsSync(autosave) && fs.readFileSync(autosave, 'utf8') === stored, {
        what: 'a fresh autosave',
        timeoutMs: 10000,
      });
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
    const file = projectFile(dir, 'kisa.nevo', 'Tallennettu');
    const saved = fs.readFileSync(file, 'utf8');
    let w = await openWindow({ display: display.display, home, args: [file] });
    let text;
    const autosave = () => path.join(w.dataDir, 'autosave.nevo');
    try {
      await waitFor(() => w.run('return NEditor.state.path'), { what: 'the project named on the command line' });
      text = await w.run(MAKE_WORK, 'Muutettu');
      const stored = await w.run(STORED);
      await waitFor(() => fs.existsSync(autosave()) && fs.readFileSync(autosave(), 'utf8') === stored, {
        what: 'the autosave',
        timeoutMs: 10000,
      });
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
      const now = await w.run(
        'return { text: NEditor.serialize(), dirty: NEditor.state.dirty, path: NEditor.state.path }'
      );
      assert.equal(now.text, text);
      assert.deepEqual([now.dirty, now.path], [true, file]);
      assert.match(await w.title(), /^kisa\.nevo \* – Nevo$/);
      assert.equal(fs.readFileSync(file, 'utf8'), saved);
      // "Tallenna" writes the restored work to its file, no questions asked.
      const result = await w.runAsync(SAVE);
      assert.deepEqual(result, { alerts: [], dirty: false, path: file });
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
    prepare(t, dir) {
      if (!mountOrSkip(t, dir, 'size=1m')) return false;
      return { after: () => execFileSync('umount', [dir]), readonly: true };
    },
  },
  {
    label: 'a full disk',
    prepare(t, dir) {
      if (!mountOrSkip(t, dir, 'size=64k')) return false;
      return { after: () => execFileSync('umount', [dir]) };
    },
  },
  {
    // As with "ulimit -f": past the limit the system would end the program
    // with SIGXFSZ; the host must see the write fail instead and report it.
    label: 'a file-size limit',
    prepare() {
      return { limit: 65536, after: () => {} };
    },
  },
];

for (const { label, prepare } of REFUSALS) {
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
        const file = projectFile(dir, 'kisa.nevo', 'Vanha');
        const old = fs.readFileSync(file);
        if (setup.readonly) execFileSync('mount', ['-o', 'remount,ro', dir]);
        w = await openWindow({ display: display.display, home, args: [file] });
        // Only the host's own process is limited: the web view's processes,
        // started with it, need large files for their shared memory and for the
        // body of a large request, and would stall rather than fail.
        if (setup.limit)
          for (const pid of w.hostPids()) execFileSync('prlimit', ['--pid', String(pid), `--fsize=${setup.limit}`]);
        await waitFor(() => w.run('return NEditor.state.path'), { what: 'the project named on the command line' });
        // Enough work that it cannot fit in what the small disk has left.
        await w.run(MAKE_WORK, 'Uusi ', 200000);
        const result = await w.runAsync(SAVE);
        assert.equal(result.alerts.length, 1, JSON.stringify(result.alerts));
        assert.match(result.alerts[0], /^Tallennus epäonnistui: /);
        assert.equal(result.dirty, true);
        assert.equal(result.path, file);
        assert.deepEqual(fs.readFileSync(file), old);
        assert.equal(fs.existsSync(file + '.tmp'), false, 'no side file is left behind');
        // The program lives on: the work can still be saved elsewhere.
        assert.ok(w.hostPids().length > 0, 'the host is still running');
        assert.equal(await w.run('return NEditor.state.dirty'), true);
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
  const file = projectFile(dir, 'kisa.nevo', 'Versio 0');
  // Every save writes a side file of its own, "kisa.nevo.<hex>.tmp".
  const isSide = (name) => /^kisa\.nevo\.[0-9a-f]+\.tmp$/.test(name);
  const sideFiles = () => fs.readdirSync(dir).filter(isSide).sort();
  const versions = new Set([fs.readFileSync(file, 'utf8')]);
  const home = tmpHome();
  // Each round saves a new version of a few megabytes. In the first rounds
  // the host is frozen the moment its side file appears and then killed, so
  // the kill falls between the side file and the rename; in the later rounds
  // it is killed a little later each time, before or after the rename.
  for (let round = 1; round <= 6; round++) {
    const w = await openWindow({ display: display.display, home, args: [file] });
    let watcher;
    const sidesBefore = new Set(sideFiles());
    try {
      await waitFor(() => w.run('return NEditor.state.path'), { what: 'the project' });
      const text = await w.run(MAKE_WORK, `Versio ${round} ` + String(round).repeat(3000000));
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
      await w.run('NEditor.save(false); return true;');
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
    await waitFor(() => w.run('return NEditor.state.path'), { what: 'the project' });
    const text = await w.run(MAKE_WORK, 'Viimeinen');
    const leftBefore = sideFiles();
    const result = await w.runAsync(SAVE);
    assert.deepEqual(result, { alerts: [], dirty: false, path: file });
    assert.equal(fs.readFileSync(file, 'utf8'), text);
    assert.deepEqual(sideFiles(), leftBefore, 'the finished save left no side file of its own');
  } finally {
    await closeWindow(w);
  }
});
