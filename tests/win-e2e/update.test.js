// The update of the installed Nevo.exe under Wine, through WinHTTP: the
// installed 1.3.0 asks a loopback HTTPS server standing in for the update
// host, downloads 1.4.0, checks it and swaps it in beside itself; downloads
// that fail a check change nothing; the new version started without its
// window is not counted against it, and serving its page confirms it.
//
// The versioned test build reads the server's address and certificate from
// NEVO_UPDATE_CONNECT_TO and NEVO_UPDATE_CA_FILE, and trusts manifests signed
// with the test key of tests/fixtures/update (scripts/test.sh builds it).
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const https = require('node:https');
const path = require('node:path');
const { exe, skipReason, waitFor, WinePlace } = require('./wine');

const FIXTURES = path.join(__dirname, '..', 'fixtures', 'update');
const NEXT = process.env.NEVO_WIN_EXE_NEXT || path.join(path.dirname(exe), 'NevoNext.exe');
const UPDATE_HOST = 'nevo-update.test';
const skip = skipReason() || (!fs.existsSync(NEXT) && `${NEXT} puuttuu (NEVO_TEST_NEXT_VERSION)`) || false;

/** @type {WinePlace} */
let place;
let server;
const within = (promise, ms) => Promise.race([promise, new Promise((r) => setTimeout(() => r('aika'), ms))]);

const local = () => `${place.userFolder}\\AppData\\Local`;
const installed = () => `${local()}\\Programs\\Nevo\\Nevo.exe`;
const data = () => place.unix(`${local()}\\Nevo`);
const uninstallKey = 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Nevo';

// The manifest of an executable, signed as the release process signs it.
function signedManifest(version, bytes, url) {
  const sha256 = crypto.createHash('sha256').update(bytes).digest('hex');
  const key = crypto.createPrivateKey(fs.readFileSync(path.join(FIXTURES, 'test-signing-key.pem')));
  const signed = `nevo-update\n${version}\n${sha256}\n${bytes.length}\n`;
  const sig = crypto.sign(null, Buffer.from(signed, 'utf8'), key).toString('base64');
  return { version, url, sha256, size: bytes.length, sig };
}

// The update host on loopback; what it serves is set per case.
async function startUpdateServer() {
  const s = { files: {}, requests: [] };
  s.https = https.createServer(
    {
      key: fs.readFileSync(path.join(FIXTURES, 'test-tls-key.pem')),
      cert: fs.readFileSync(path.join(FIXTURES, 'test-tls-cert.pem')),
    },
    (req, res) => {
      s.requests.push([req.url, req.headers.host, req.headers['user-agent']]);
      const body = s.files[req.url];
      if (!body) res.writeHead(404).end();
      else res.writeHead(200, { 'content-length': body.length }).end(body);
    }
  );
  await new Promise((resolve) => s.https.listen(0, '127.0.0.1', resolve));
  s.port = s.https.address().port;
  s.offer = (version, manifestBytes, servedBytes = manifestBytes) => {
    const name = `/Nevo-${version}.exe`;
    const manifest = signedManifest(version, manifestBytes, `https://${UPDATE_HOST}${name}`);
    s.files = { '/latest.json': Buffer.from(JSON.stringify(manifest)), [name]: servedBytes };
    s.requests.length = 0;
  };
  return s;
}

/** Runs the installed copy's update command; resolves to its exit code. */
async function updateCommand({ trustTestCertificate = true } = {}) {
  const env = { NEVO_UPDATE_CONNECT_TO: `127.0.0.1:${server.port}` };
  // Wine shows the machine's root folder as drive Z.
  if (trustTestCertificate)
    env.NEVO_UPDATE_CA_FILE = `Z:${path.join(FIXTURES, 'test-tls-cert.pem')}`.replace(/\//g, '\\');
  const run = place.start(installed(), ['/paivita'], { env });
  return within(run.exited, 180000);
}

function readLog() {
  const file = path.join(data(), 'nevo.log');
  return fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : '';
}

function get(url) {
  return new Promise((resolve, reject) => {
    http
      .get(url, (res) => {
        res.resume();
        res.on('end', () => resolve(res.statusCode));
      })
      .on('error', reject);
  });
}

// What the install folder holds, by name, and whether each is the old or new program.
function installFolder(oldBytes, newBytes) {
  const dir = path.dirname(place.unix(installed()));
  const out = {};
  for (const name of fs.readdirSync(dir).sort()) {
    const bytes = fs.readFileSync(path.join(dir, name));
    out[name] = bytes.equals(oldBytes) ? '1.3.0' : bytes.equals(newBytes) ? '1.4.0' : 'muu';
  }
  return out;
}

before(async () => {
  if (skip) return;
  place = new WinePlace('paivitys');
  await place.startDisplay();
  fs.mkdirSync(path.dirname(place.unix(installed())), { recursive: true });
  fs.copyFileSync(exe, place.unix(installed()));
  server = await startUpdateServer();
});
after(async () => {
  if (server) await new Promise((r) => server.https.close(r));
  if (place) await place.close();
});

test('downloads that fail a check leave the installed copy as it was', { skip }, async () => {
  const oldBytes = fs.readFileSync(exe);
  const newBytes = fs.readFileSync(NEXT);
  const altered = Buffer.from(newBytes);
  altered[altered.length - 100] ^= 1;
  const cases = [
    {
      what: 'the test server without its certificate file: the system does not trust it',
      offer: () => server.offer('1.4.0', newBytes),
      trustTestCertificate: false,
      requests: [],
      logged: /päivitys: GET https:\/\/nevo-update\.test\/latest\.json: /,
    },
    {
      what: 'a download whose digest is not the signed one',
      offer: () => server.offer('1.4.0', newBytes, altered),
      requests: ['/latest.json', '/Nevo-1.4.0.exe'],
      logged: /päivitys: ladatun tiedoston tarkiste ei täsmää\n/,
    },
    {
      what: 'a download that does not answer with the offered version',
      offer: () => server.offer('1.4.0', oldBytes),
      requests: ['/latest.json', '/Nevo-1.4.0.exe'],
      logged: /päivitys: uusi versio ei käynnistynyt: se ilmoitti version "1\.3\.0", odotettiin 1\.4\.0\n/,
    },
  ];
  for (const c of cases) {
    c.offer();
    const logBefore = readLog();
    assert.equal(await updateCommand(c), 1, c.what);
    assert.deepEqual(
      server.requests.map((r) => r[0]),
      c.requests,
      c.what
    );
    const added = readLog().slice(logBefore.length);
    assert.match(added, c.logged, `${c.what}: ${added}`);
    assert.deepEqual(installFolder(oldBytes, newBytes), { 'Nevo.exe': '1.3.0' }, c.what);
    assert.ok(!fs.existsSync(path.join(data(), 'paivitys.json')), `${c.what}: no pending version`);
  }
});

test('an update is downloaded, checked and swapped in beside the running copy', { skip }, async () => {
  const oldBytes = fs.readFileSync(exe);
  const newBytes = fs.readFileSync(NEXT);
  server.offer('1.4.0', newBytes);
  assert.equal(await updateCommand(), 0);
  assert.deepEqual(server.requests, [
    ['/latest.json', UPDATE_HOST, 'Nevo/1.3.0'],
    ['/Nevo-1.4.0.exe', UPDATE_HOST, 'Nevo/1.3.0'],
  ]);
  assert.deepEqual(installFolder(oldBytes, newBytes), { 'Nevo.exe': '1.4.0', 'Nevo.exe.vanha': '1.3.0' });
  assert.deepEqual(JSON.parse(fs.readFileSync(path.join(data(), 'paivitys.json'), 'utf8')), {
    version: '1.4.0',
    attempts: 0,
  });
  assert.match(readLog(), /^\d{4}\/\d\d\/\d\d \d\d:\d\d:\d\d päivitetty 1\.3\.0 -> 1\.4\.0$/m);
  assert.equal(place.reg(uninstallKey, 'DisplayVersion'), '1.4.0');

  // The new version asks again and finds nothing newer.
  server.requests.length = 0;
  assert.equal(await updateCommand(), 0);
  assert.deepEqual(
    server.requests.map((r) => [r[0], r[2]]),
    [['/latest.json', 'Nevo/1.4.0']]
  );
  assert.deepEqual(installFolder(oldBytes, newBytes), { 'Nevo.exe': '1.4.0', 'Nevo.exe.vanha': '1.3.0' });
});

test(
  'the new version started without its window is not counted, and serving its page confirms it',
  { skip },
  async () => {
    const oldBytes = fs.readFileSync(exe);
    const newBytes = fs.readFileSync(NEXT);
    const pending = { version: '1.4.0', attempts: 0 };
    const run = place.start(installed());
    await place.answerBox();
    assert.ok(
      WinePlace.boxTexts(run).some((t) => t.startsWith('Nevo tarvitsee Microsoft Edge WebView2 -komponentin.')),
      JSON.stringify(WinePlace.boxTexts(run))
    );
    const url = await waitFor(() => place.browserOpened()[0], { timeout: 60000 });
    assert.match(url, /^http:\/\/127\.0\.0\.1:\d+\/$/);
    // Not counted towards a rollback, and not yet confirmed.
    assert.deepEqual(JSON.parse(fs.readFileSync(path.join(data(), 'paivitys.json'), 'utf8')), pending);
    assert.deepEqual(installFolder(oldBytes, newBytes), { 'Nevo.exe': '1.4.0', 'Nevo.exe.vanha': '1.3.0' });

    assert.equal(await get(url), 200);
    const confirmed = await waitFor(() => !fs.existsSync(place.unix(`${installed()}.vanha`)), { timeout: 30000 });
    assert.ok(confirmed, 'the previous version is dropped once the page was served');
    assert.deepEqual(JSON.parse(fs.readFileSync(path.join(data(), 'paivitys.json'), 'utf8')), {
      version: '',
      attempts: 0,
    });
    assert.deepEqual(installFolder(oldBytes, newBytes), { 'Nevo.exe': '1.4.0' });
    place.stopAll();
    await within(run.exited, 60000);
  }
);
