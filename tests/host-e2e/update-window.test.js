'use strict';
// An update taken into use from the real window: the installed 1.3.0 finds
// 1.4.0 on a loopback HTTPS update server, downloads it and swaps it in
// beside itself, the page shows the update bar, and its restart button ends
// the program with the unsaved work in the autosave and starts the new
// version, which confirms that it works and offers the work back.
//
// The versioned test build reads the update server's address and certificate
// from NEVO_UPDATE_CONNECT_TO and NEVO_UPDATE_CA_FILE, and trusts manifests
// signed with the test key of tests/fixtures/update.
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const https = require('node:https');
const os = require('node:os');
const path = require('node:path');
const util = require('node:util');
const {
  VERSIONED_HOST,
  versionedSkipReason,
  startDisplay,
  openWindow,
  attachWindow,
  waitFor,
  placeInstalled,
  exeOf,
} = require('./driver.js');

const FIXTURES = path.join(__dirname, '..', 'fixtures', 'update');
// The same program built to report the next version (scripts/test.sh).
const NEXT_HOST = process.env.NEVO_HOST_NEXT || path.join(path.dirname(VERSIONED_HOST), 'NevoNext');
const UPDATE_HOST = 'nevo-update.test';

const SKIP =
  versionedSkipReason() || (!fs.existsSync(NEXT_HOST) && `seuraavaa versiota ei ole käännetty (${NEXT_HOST})`);
let display;
test.before(async () => {
  if (!SKIP) display = await startDisplay();
});
test.after(async () => display && display.stop());

// The manifest of an executable, signed as the release process signs it.
// The autosave file holds the project and the path it was saved under.
function storedCopy(file) {
  const stored = JSON.parse(fs.readFileSync(file, 'utf8'));
  return { path: stored.path, project: stored.project };
}

function signedManifest(version, bytes, url) {
  const sha256 = crypto.createHash('sha256').update(bytes).digest('hex');
  const key = crypto.createPrivateKey(fs.readFileSync(path.join(FIXTURES, 'test-signing-key.pem')));
  const signed = `nevo-update\n${version}\n${sha256}\n${bytes.length}\n`;
  const sig = crypto.sign(null, Buffer.from(signed, 'utf8'), key).toString('base64');
  return { version, url, sha256, size: bytes.length, sig };
}

// The update host on loopback: the manifest and the executable it names.
async function startUpdateServer(files) {
  const requests = [];
  const server = https.createServer(
    {
      key: fs.readFileSync(path.join(FIXTURES, 'test-tls-key.pem')),
      cert: fs.readFileSync(path.join(FIXTURES, 'test-tls-cert.pem')),
    },
    (req, res) => {
      requests.push({ path: req.url, host: req.headers.host, agent: req.headers['user-agent'] });
      const body = files[req.url];
      if (!body) {
        res.writeHead(404).end();
        return;
      }
      res.writeHead(200, { 'content-length': body.length }).end(body);
    }
  );
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { port: server.address().port, requests, close: () => new Promise((r) => server.close(r)) };
}

// Processes running the given executable, from /proc.
function processesOf(exe) {
  return fs
    .readdirSync('/proc')
    .filter((d) => /^\d+$/.test(d))
    .map(Number)
    .filter((pid) => exeOf(pid) === exe);
}

function environOf(pid) {
  const text = fs.readFileSync(`/proc/${pid}/environ`, 'utf8');
  return Object.fromEntries(
    text
      .split('\0')
      .filter(Boolean)
      .map((kv) => [kv.slice(0, kv.indexOf('=')), kv.slice(kv.indexOf('=') + 1)])
  );
}

test(
  'restart from the update bar starts the new version, which offers the unsaved work back',
  { skip: SKIP, timeout: 480000 },
  async (t) => {
    const started = Date.now();
    const oldBytes = fs.readFileSync(VERSIONED_HOST);
    const newBytes = fs.readFileSync(NEXT_HOST);
    const exeName = '/nevo-1.4.0';
    const manifest = signedManifest('1.4.0', newBytes, `https://${UPDATE_HOST}${exeName}`);
    const server = await startUpdateServer({
      '/latest.json': Buffer.from(JSON.stringify(manifest)),
      [exeName]: newBytes,
    });
    const home = fs.mkdtempSync(path.join(os.tmpdir(), 'nevo-koti-'));
    const exe = placeInstalled(home, VERSIONED_HOST);
    const dataDir = path.join(home, '.local', 'share', 'Nevo');
    const env = {
      NEVO_UPDATE_CONNECT_TO: `127.0.0.1:${server.port}`,
      NEVO_UPDATE_CA_FILE: path.join(FIXTURES, 'test-tls-cert.pem'),
    };
    const windows = [];
    try {
      const w = await openWindow({ display: display.display, home, binary: exe, env });
      windows.push(w);
      assert.equal(await w.run('return document.getElementById("about").textContent'), 'Versio 1.3.0');
      const [oldPid] = w.hostPids();
      assert.ok(oldPid, 'the window process');

      // The first check comes 20 s after the start, the bar with the page's next
      // status poll (every 60 s).
      await waitFor(() => w.run('return !document.getElementById("updateBar").hidden'), {
        what: 'the update bar',
        timeoutMs: 150000,
        stepMs: 1000,
      });
      assert.equal(
        await w.run('return document.getElementById("updateText").textContent'),
        'Uusi versio 1.4.0 on asennettu ja otetaan käyttöön seuraavassa käynnistyksessä.'
      );
      assert.equal(
        await w.run('return document.getElementById("updateInfo").textContent'),
        'Uusi versio 1.4.0 otetaan käyttöön seuraavassa käynnistyksessä.'
      );
      assert.deepEqual(
        server.requests.map((r) => [r.path, r.host, r.agent]),
        [
          ['/latest.json', UPDATE_HOST, 'Nevo/1.3.0'],
          [exeName, UPDATE_HOST, 'Nevo/1.3.0'],
        ]
      );
      // Swapped while the old version runs: the new executable under the
      // installed name, the old one kept beside it until the new one works.
      assert.ok(fs.readFileSync(exe).equals(newBytes), 'the installed executable is the new version');
      assert.ok(fs.readFileSync(exe + '.vanha').equals(oldBytes), 'the old version is kept as .vanha');
      assert.equal(fs.existsSync(exe + '.uusi'), false);
      assert.equal(fs.readFileSync(path.join(dataDir, 'paivitys.json'), 'utf8'), '{"version":"1.4.0","attempts":0}');
      assert.equal(exeOf(oldPid), exe + '.vanha', 'the running process keeps its executable under the old name');

      // An unsaved change, and at once the restart: the autosave written on the
      // way out is the restart's own, not the one 2 s after the change.
      const inspector = environOf(oldPid).WEBKIT_INSPECTOR_SERVER;
      // The change as a person makes it: "Uusi rata" in the side panel.
      await w.click('#btnAddCourse2');
      const { text: work, dirty } = await w.shown();
      assert.equal(dirty, true);
      assert.deepEqual(
        JSON.parse(work).courses.map((c) => c.name),
        ['Rata 1']
      );
      // Pressed once this script has answered: the window goes away with it,
      // and on a busy machine it may go before the answer reaches the driver.
      // The old version ending below is what shows the press worked.
      await w.run(`setTimeout(() => document.getElementById('btnRestart').click(), 0); return true;`).catch(() => {});
      await waitFor(() => !fs.existsSync(`/proc/${oldPid}`) || exeOf(oldPid) === '', {
        what: 'the old version to end',
        timeoutMs: 30000,
      });
      const [newPid] = await waitFor(() => processesOf(exe).length && processesOf(exe), {
        what: 'the new version to start',
        timeoutMs: 30000,
      });
      assert.deepEqual(storedCopy(path.join(dataDir, 'autosave.nevo')), { path: '', project: JSON.parse(work) });
      await w.close();

      // The restarted program carries the automation permission of the first
      // one in its environment; a driver joins it where it listens.
      const w2 = await attachWindow({ display: display.display, home, target: inspector });
      windows.push(w2);
      // A fresh start: a new, clean project until the work is taken back.
      const fresh = await w2.shown();
      assert.deepEqual([fresh.name, fresh.dirty, JSON.parse(fresh.text).courses.length], ['nimetön', false, 0]);
      const status = await w2.runAsync(
        'const done = arguments[arguments.length - 1]; nevoUpdateStatus().then(done, (e) => done(String(e)));'
      );
      assert.deepEqual(status, { current: '1.4.0', ready: '' });
      await waitFor(() => w2.run('return document.getElementById("about").textContent === "Versio 1.4.0"'), {
        what: 'the version line',
      });
      assert.equal(await w2.run('return document.getElementById("updateBar").hidden'), true);
      // The new version's page confirmed it: the state is cleared and the old
      // executable removed.
      await waitFor(
        () => fs.readFileSync(path.join(dataDir, 'paivitys.json'), 'utf8') === '{"version":"","attempts":0}',
        { what: 'the confirmation' }
      );
      assert.equal(fs.existsSync(exe + '.vanha'), false);
      assert.equal(exeOf(newPid), exe);

      // The work is offered back.
      assert.equal(await w2.run('return document.getElementById("restoreDialog").open'), true);
      assert.equal(await w2.text('#restoreDialog h2'), 'Palautetaanko työ?');
      await w2.click('#restoreDialog button[value="yes"]');
      await waitFor(
        async () => !(await w2.run('return document.getElementById("restoreDialog").open')) && (await w2.shown()).dirty,
        { what: 'the restored work' }
      );
      assert.deepEqual(await w2.shown(), { text: work, name: 'nimetön', dirty: true });
      // The stored copy is dropped at the answer and written again 2 s after it,
      // since the restored work is unsaved.
      const autosave = path.join(dataDir, 'autosave.nevo');
      await waitFor(() => !fs.existsSync(autosave), { what: 'the stored copy to be dropped', stepMs: 50 });
      await waitFor(
        () =>
          fs.existsSync(autosave) &&
          util.isDeepStrictEqual(storedCopy(autosave), { path: '', project: JSON.parse(work) }),
        {
          what: 'a fresh autosave of the restored work',
        }
      );
      assert.equal(server.requests.filter((r) => r.path === exeName).length, 1, 'the executable is downloaded once');
    } catch (e) {
      // The host's log says how the check, the download or the start went.
      const log = path.join(dataDir, 'nevo.log');
      if (fs.existsSync(log)) e.message += `\nnevo.log:\n${fs.readFileSync(log, 'utf8').slice(-3000)}`;
      throw e;
    } finally {
      for (const w of windows.reverse()) await w.close();
      for (const pid of processesOf(exe)) process.kill(pid, 'SIGTERM');
      await waitFor(() => processesOf(exe).length === 0, { what: 'the program to end' }).catch(() => {});
      await server.close();
    }
    t.diagnostic(`update, restart and restore took ${((Date.now() - started) / 1000).toFixed(1)} s`);
  }
);
